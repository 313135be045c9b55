/*
 * Makes the system decoder on Linux an FfmpegFormat, owned by the caller.
 */
#include "SystemDecoder.h"

#include "FfmpegFormat.h"

namespace qzref
{
std::unique_ptr<juce::AudioFormat> makeSystemDecoder() { return std::make_unique<FfmpegFormat>(); }
} // namespace qzref
