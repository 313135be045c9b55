#pragma once
// The standalone build's own small piano: additive voices of six slightly
// stretched partials, the upper ones decaying faster and growing with velocity.
// Voice allocation, stealing and the sustain pedal are the framework synthesiser's.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace PreviewPiano
{
// The one sound: every note on every channel.
class Sound : public juce::SynthesiserSound
{
public:
    bool appliesToNote(int midiNoteNumber) override;
    bool appliesToChannel(int midiChannel) override;
};

class Voice : public juce::SynthesiserVoice
{
public:
    static constexpr int kPartials = 6;

    bool canPlaySound(juce::SynthesiserSound* sound) override;
    void startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                   int currentPitchWheelPosition) override;
    void stopNote(float velocity, bool allowTailOff) override;
    void pitchWheelMoved(int newPitchWheelValue) override;
    void controllerMoved(int controllerNumber, int newControllerValue) override;
    void renderNextBlock(juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    double frequency = 440.0;                // fundamental in Hz
    double elapsed = 0.0;                    // seconds since the note started
    double decayTime = 3.0;                  // decay time constant in seconds
    std::array<double, kPartials> phases {}; // radians, 0..2 pi
    float velocity = 0.0f;                   // 0..1
    float brightness = 1.0f;                 // level factor of partials 2 to 6
    float releaseLevel = 1.0f;               // release envelope
    bool releasing = false;                  // the key was released with tail-off
};

// The framework's synthesiser with a voice stealer that allocates nothing:
// the framework's own rebuilds a list on the heap for every stolen voice,
// which the audio thread must not do. It keeps the same choice: the oldest
// voice playing the same note, else the oldest released one, else the oldest
// without a key down, else the oldest, sparing the lowest and the highest
// held notes as long as another voice can go.
class Synth : public juce::Synthesiser
{
protected:
    juce::SynthesiserVoice* findVoiceToSteal(juce::SynthesiserSound* soundToPlay, int midiChannel,
                                             int midiNoteNumber) const override;
};

// Partial k (0-based) of a voice: frequency over the fundamental, level before
// brightness (partials above the first follow it), and how many times faster
// than the fundamental it decays.
struct Partial
{
    double ratio;
    float level;
    bool scaledByBrightness;
    double decay;
};
extern const std::array<Partial, Voice::kPartials> kPartialTable;

// Limits of the voice, shared with the tests that check the sound against them.
inline constexpr double kMinDecaySeconds = 0.6, kMaxDecaySeconds = 9.0;
inline constexpr double kAttackSeconds = 0.002;
inline constexpr double kReleaseSeconds = 0.12;
inline constexpr float kReleaseEnd = 1.0e-4f; // -80 dB: the voice is free
inline constexpr double kPartialLimit = 0.45; // highest partial, as a share of the rate
inline constexpr float kOutputLevel = 0.16f;
} // namespace PreviewPiano
