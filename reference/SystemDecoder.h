#pragma once
// The one platform difference of the reference loader: the reader for the
// compressed formats users have (MP3, M4A), where the framework has none.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace qzref
{
// A format to register after the framework's basic ones, or null where those
// already include the platform's own reader.
std::unique_ptr<juce::AudioFormat> makeSystemDecoder();
} // namespace qzref
