#pragma once
// The thirty automatable parameters: identifiers and the layout the processor
// builds its value-tree state from.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <optional>

namespace qzvp
{
namespace id
{
inline constexpr const char* style = "style";
inline constexpr const char* density = "density";
inline constexpr const char* extensions = "extensions";
inline constexpr const char* reharm = "reharm";
inline constexpr const char* leftHand = "lefthand";
inline constexpr const char* pedal = "pedal";
inline constexpr const char* octave = "octave";
inline constexpr const char* humanize = "humanize";
inline constexpr const char* accent = "accent";
inline constexpr const char* vesk = "vesk";
inline constexpr const char* thru = "thru";
inline constexpr const char* context = "context";
inline constexpr const char* volume = "volume";
inline constexpr const char* bassMotion = "bassmotion";
inline constexpr const char* sustain = "sustain";
inline constexpr const char* qOn = "q_on";
inline constexpr const char* qGrid = "q_grid";
inline constexpr const char* qSwing = "q_swing";
inline constexpr const char* qMel = "q_mel";
inline constexpr const char* qChords = "q_chords";
inline constexpr const char* qTol = "q_tol";
inline constexpr const char* qRange = "q_range";
inline constexpr const char* qAlign = "q_align";
inline constexpr const char* qPush = "q_push";
inline constexpr const char* qEnds = "q_ends";
inline constexpr const char* qDyn = "q_dyn";
inline constexpr const char* clickMode = "click_mode";
inline constexpr const char* clickBeats = "click_beats";
inline constexpr const char* clickSub = "click_sub";
inline constexpr const char* clickVol = "click_vol";
} // namespace id

juce::AudioProcessorValueTreeState::ParameterLayout layout();

// Value texts shared by the layout and the editor's text boxes.
juce::String percentText(float value);      // 0.6 -> "60 %"
juce::String swingText(float value);        // 62 -> "62.0 %"
juce::String millisecondsText(float value); // 30 -> "30 ms"
juce::String signedMsText(float value);     // 8 -> "+8 ms"

// Plain values read back from typed texts: the shown text, or the bare number
// in the shown unit; nothing when the text is no number.
std::optional<float> percentValue(const juce::String& text);      // "70 %" or "70" -> 0.7
std::optional<float> swingValue(const juce::String& text);        // "62.5 %" or "62.5" -> 62.5
std::optional<float> millisecondsValue(const juce::String& text); // "30 ms", "+8 ms", "-5" (signed too)
std::optional<float> decibelValue(const juce::String& text);      // "-6.0 dB" or "-6" -> -6

// Text written in UTF-8 in the source (the Italian names and texts) as a string.
inline juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

// Sets a parameter to a plain value as a person would, so host and listeners
// hear of it; an unknown identifier does nothing.
void setPlain(juce::AudioProcessorValueTreeState& state, const char* paramId, float plain);

// A parameter's index or switch from its plain value.
int roundedIndex(float value); // nearest integer, an exact half to the even one

// The own transport's tempo: where it starts and the range every writer keeps
// it in (the state's stored tempo, the tempo control, the reference's tempo).
inline constexpr double kDefaultTransportBpm = 120.0;
inline constexpr double kMinTransportBpm = 30.0, kMaxTransportBpm = 320.0;
inline double limitedTransportBpm(double bpm) { return juce::jlimit(kMinTransportBpm, kMaxTransportBpm, bpm); }

// The reference's playback gain before a state or the panel sets one.
inline constexpr float kDefaultReferenceGainDb = -6.0f;

// Decibels to gain: silence at or below -100 dB (a NaN too), else 10^(dB/20),
// formed in the precision of the argument.
template <typename T>
T dbToGain(T db)
{
    return db > T(-100) ? std::pow(T(10), db / T(20)) : T(0);
}
} // namespace qzvp
