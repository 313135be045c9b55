#include "MessageRound.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace qzl
{
#if JUCE_LINUX || JUCE_BSD
// The framework's Linux loop collects the callbacks of every ready descriptor
// at the start of a round and then calls them all; its message queue is one of
// them and is drained until empty, so a message posted now still runs in this
// round, before callbacks collected with it (the VST3 run loop's among them).
// A descriptor registered now, already readable, is collected in the next one.
void afterThisRound(std::function<void()> fn)
{
    const int fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
    {
        juce::MessageManager::callAsync(std::move(fn));
        return;
    }
    auto work = std::make_shared<std::function<void()>>(std::move(fn));
    juce::LinuxEventLoop::registerFdCallback(fd,
                                             [work](int descriptor)
                                             {
                                                 const auto run = std::move(*work);
                                                 juce::LinuxEventLoop::unregisterFdCallback(
                                                     descriptor); // this callback is kept alive until it returns
                                                 close(descriptor);
                                                 if (run)
                                                     run();
                                             });
}
#else
// Elsewhere the framework's message loop hands each message on by itself.
void afterThisRound(std::function<void()> fn) { juce::MessageManager::callAsync(std::move(fn)); }
#endif
} // namespace qzl
