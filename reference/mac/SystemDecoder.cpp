#include "SystemDecoder.h"

namespace qzref
{
// The framework's basic formats include the Core Audio reader here.
std::unique_ptr<juce::AudioFormat> makeSystemDecoder() { return nullptr; }
} // namespace qzref
