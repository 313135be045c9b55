#pragma once
// The reference recording as decoded, and what its analysis found in it.

#include "Records.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace qzref
{
// The decoded recording, shared between the reference thread and the audio thread.
struct Audio
{
    juce::AudioBuffer<float> buffer; // always 2 channels; a mono file is copied into both
    double sampleRate = 44100.0;
};

// The analysis result; a default record is also what every analysis starts from.
struct Analysis
{
    bool ok = false;
    juce::String message;
    double durationSeconds = 0.0;
    double bpm = 120.0;
    double tempoConfidence = 0.0;
    double firstDownbeatSeconds = 0.0;
    bool rubato = false;
    bool tempoDoubled = false;
    bool tempoHalved = false;
    double swingRatio = 0.5;
    bool swingDetected = false;
    float bassOnsetsPerBeat = 0.0f;
    float onsetsPerBeat = 1.0f;
    float densityEstimate = 0.5f;
    float extensionShare = 0.5f;
    float dynamicsDb = 0.3f;
    int keyRoot = -1;
    bool keyMinor = false;
    std::vector<juce::String> chordNames; // one per bar, "-" for a silent bar
    qzv::Context harmonicContext;
    std::vector<float> waveform;   // 1600 peaks of the whole recording
    std::vector<double> beatTimes; // seconds
    int downbeatPhase = 0;
    int suggestedStyle = 3;
    int suggestedLeftHand = 0;
    int suggestedGrid = 5;
    int suggestedSustain = 2;
    float suggestedBassMotion = 0.45f;
    float suggestedHumanize = 0.3f;
    bool suggestedQuantise = true;
    juce::String styleText;
    juce::String bassText;
};
} // namespace qzref
