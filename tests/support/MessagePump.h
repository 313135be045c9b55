#pragma once
// Runs the messages posted to the message thread, as the application's loop
// would between two events (modal loops, and so the framework's own timed
// loop, are switched off in this build). Messages run in the order they were
// posted.

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace qzvtest
{
// Runs the message loop until `done` or the time is up; true when done.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

// Dispatches what comes, for `milliseconds`: for windows, clicks and timers,
// whose messages come from elsewhere.
inline void pumpFor(int milliseconds = 50)
{
    pumpUntil([] { return false; }, milliseconds);
}

// Runs what is queued now, and what that queues, until the queue is empty.
inline void runPostedMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Runs everything posted before this call, `rounds` times over: each round
// also runs what the previous round's messages posted. True unless the time
// was up first.
inline bool runPostedRounds(int rounds = 1, int timeoutMs = 10000)
{
    for (int r = 0; r < rounds; ++r)
    {
        auto reached = std::make_shared<bool>(false);
        juce::MessageManager::callAsync([reached] { *reached = true; });
        if (! pumpUntil([&] { return *reached; }, timeoutMs))
            return false;
    }
    return true;
}
} // namespace qzvtest
