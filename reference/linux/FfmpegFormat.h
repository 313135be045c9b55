#pragma once
// MP3 and M4A (AAC, ALAC) files read through the system's FFmpeg libraries,
// gapless: the encoder's delay and padding are not part of the audio.

#include <juce_audio_formats/juce_audio_formats.h>

namespace qzref
{
class FfmpegFormat : public juce::AudioFormat
{
public:
    FfmpegFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;
    juce::AudioFormatReader* createReaderFor(juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;
    // Reading only.
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override;
};
} // namespace qzref
