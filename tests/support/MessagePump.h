#pragma once
// Runs the messages posted to the message thread, as the application's loop
// would between two events (modal loops, and so the framework's own timed
// loop, are switched off in this build).

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace qzvtest
{
// Dispatches what is pending, for at most `milliseconds`.
inline void pumpMessages(int milliseconds = 50)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}
} // namespace qzvtest
