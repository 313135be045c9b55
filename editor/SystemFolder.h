#pragma once
// Shows a folder in the desktop's file browser, through the system's default
// handler for folders.

#include <juce_core/juce_core.h>

namespace qzsys
{
// Returns whether the handler could be started; an absent folder opens nothing.
bool openFolder(const juce::File& folder);
} // namespace qzsys
