#include "FileWriting.h"

namespace qzvp
{
bool writeThroughSibling(const juce::File& target, const std::function<bool(const juce::File& sibling)>& write)
{
    juce::TemporaryFile sibling(target, juce::TemporaryFile::useHiddenFile);
    // The framework's move of a sibling that is not there falls back on a copy
    // that empties the target: a write that made no file leaves it alone.
    return write(sibling.getFile()) && sibling.getFile().existsAsFile() && sibling.getFile().replaceFileIn(target);
}
} // namespace qzvp
