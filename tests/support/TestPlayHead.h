#pragma once
// A host transport for processor tests: it plays, stops and jumps, with a
// settable tempo and time signature, and can withhold its beat position or
// its whole position. `runBlock` drives one block through a processor.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace qzvtest
{
class TestPlayHead : public juce::AudioPlayHead
{
public:
    double beat = 0.0;
    bool playing = false;
    bool recording = false;
    std::optional<double> bpm = 120.0;                // nullopt: the host gives no tempo
    std::optional<std::pair<int, int>> timeSignature; // nullopt: none given
    bool hasBeat = true;                              // false: a position without a beat
    bool hasPosition = true;                          // false: no position at all

    void play() { playing = true; }
    void stop() { playing = false; }
    void jumpTo(double newBeat) { beat = newBeat; }

    // Moves on by one block while playing, as a host does between blocks.
    void advance(int numSamples, double sampleRate)
    {
        if (playing)
            beat += numSamples / (sampleRate * 60.0 / (bpm && *bpm > 1.0 ? *bpm : 120.0));
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        info.setIsRecording(recording);
        if (hasBeat)
            info.setPpqPosition(beat);
        if (bpm)
            info.setBpm(*bpm);
        if (timeSignature)
            info.setTimeSignature(TimeSignature { timeSignature->first, timeSignature->second });
        return info;
    }
};

// One MIDI event as the processor sent it.
struct Sent
{
    int offset = 0;
    std::vector<juce::uint8> bytes;

    int status() const { return bytes.empty() ? 0 : bytes[0]; }
    bool isNoteOn() const { return bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0; }
    bool isNoteOff() const
    {
        return bytes.size() == 3 && ((bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0));
    }
    bool isPedal() const { return bytes.size() == 3 && (bytes[0] & 0xF0) == 0xB0 && bytes[1] == 64; }
    int data1() const { return bytes.size() > 1 ? bytes[1] : -1; }
    int data2() const { return bytes.size() > 2 ? bytes[2] : -1; }
};

inline std::vector<Sent> events(const juce::MidiBuffer& midi)
{
    std::vector<Sent> out;
    for (const auto m : midi)
        out.push_back({ m.samplePosition, std::vector<juce::uint8>(m.data, m.data + m.numBytes) });
    return out;
}

// Incoming MIDI for a block, built message by message.
struct MidiIn
{
    juce::MidiBuffer buffer;

    MidiIn& add(std::vector<juce::uint8> bytes, int offset)
    {
        buffer.addEvent(bytes.data(), (int) bytes.size(), offset);
        return *this;
    }
    MidiIn& on(int pitch, int velocity, int offset, int channel = 1)
    {
        return add({ (juce::uint8)(0x90 | (channel - 1)), (juce::uint8) pitch, (juce::uint8) velocity }, offset);
    }
    MidiIn& off(int pitch, int offset, int channel = 1)
    {
        return add({ (juce::uint8)(0x80 | (channel - 1)), (juce::uint8) pitch, 0 }, offset);
    }
    MidiIn& pedal(bool down, int offset) { return add({ 0xB0, 64, (juce::uint8)(down ? 127 : 0) }, offset); }
};

// Runs one block of `numSamples` through the processor, then moves the play
// head on; returns what the processor sent.
inline std::vector<Sent> runBlock(juce::AudioProcessor& proc, TestPlayHead* head, int numSamples,
                                  const juce::MidiBuffer& in = {}, double sampleRate = 48000.0)
{
    juce::AudioBuffer<float> audio(2, numSamples);
    juce::MidiBuffer midi(in);
    proc.processBlock(audio, midi);
    if (head != nullptr)
        head->advance(numSamples, sampleRate);
    return events(midi);
}
} // namespace qzvtest
