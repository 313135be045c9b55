// The block loop's side-chain and preview-piano stages: the side-chain bus
// feeds the context listener, the generated MIDI plays the preview piano.
// The instrument build's only: the MIDI effect hears no side-chain and sounds nothing.
#include "VeskProcessor.h"

#include <algorithm>

void QzVeskProcessor::feedSideChain(const juce::AudioBuffer<float>& audio, int numSamples)
{
    if (getBusCount(true) < 2 || contextValue == nullptr || ! (contextValue->load() > 0.5f))
        return;
    const int channels = getChannelCountOfBus(true, 1);
    const int first = getChannelIndexInProcessBlockBuffer(true, 1, 0);
    // A host that hands over fewer channels than the layout promises gives
    // the listener nothing rather than another bus's audio.
    if (channels <= 0 || first < 0 || first + channels > audio.getNumChannels())
        return;
    sideChain.push(audio.getArrayOfReadPointers() + first, channels, numSamples);
}

void QzVeskProcessor::renderPreviewPiano(juce::AudioBuffer<float>& audio, int numSamples)
{
    if (getBusCount(false) < 1)
        return;
    const int channels = std::min(getChannelCountOfBus(false, 0), audio.getNumChannels());
    if (channels <= 0)
        return;
    // A view of the main output's channels; it refers to the host's buffer
    // and allocates nothing.
    juce::AudioBuffer<float> output(audio.getArrayOfWritePointers(), channels, 0, numSamples);
    // The piano hears only the channel messages it can play: the synthesiser
    // would copy a long system message onto the heap to look at it. Only a
    // block that carries one is copied without it.
    const auto playable = [](const juce::MidiMessageMetadata& m)
    { return m.numBytes >= 1 && m.numBytes <= 3 && m.data[0] >= 0x80 && m.data[0] < 0xF0; };
    const juce::MidiBuffer* heard = &generatedMidi;
    if (! std::all_of(generatedMidi.cbegin(), generatedMidi.cend(), playable))
    {
        pianoMidi.clear();
        for (const auto m : generatedMidi)
            if (playable(m))
                pianoMidi.addEvent(m.data, m.numBytes, m.samplePosition);
        heard = &pianoMidi;
    }
    piano.renderNextBlock(output, *heard, 0, numSamples);
}
