#pragma once
// Replacing a file whole: what is written goes to a hidden sibling first and is
// moved over the target only once complete, so a failed write never leaves
// half a file under the target's name.

#include <juce_core/juce_core.h>

#include <functional>

namespace qzvp
{
// `write` fills the sibling it is handed and says whether that went well; only
// then does the sibling replace `target`. No sibling is left behind either way.
bool writeThroughSibling(const juce::File& target, const std::function<bool(const juce::File& sibling)>& write);
} // namespace qzvp
