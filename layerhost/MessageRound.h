#pragma once
// Work that must wait until the framework's current round of message-thread
// callbacks has returned, such as deleting a hosted instance that one of those
// callbacks may still reach.

#include <functional>

namespace qzl
{
// Message thread. Runs `fn` on the message thread in a later round of the
// message loop than the one now running; never inside this call.
void afterThisRound(std::function<void()> fn);
} // namespace qzl
