#pragma once
// Listens to the side-chain: twelve smoothed pitch-class weights, the bass
// energy and the total energy, updated on the audio thread once per frame of
// 4096 samples and read on the message thread as a harmonic context.

#include "Records.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

class ContextAnalyser
{
public:
    static constexpr int kFftOrder = 12;
    static constexpr int kFrame = 1 << kFftOrder; // 4096 samples, one transform each

    // `reprocessFlag`, when given, is raised by reset so the take is re-arranged.
    explicit ContextAnalyser(std::atomic<bool>* reprocessFlag = nullptr);

    // Message thread, from prepareToPlay: the side-chain's rate; the frame restarts.
    void prepare(double rate);
    // Audio thread: `numChannels` channels of `numSamples` samples each.
    void push(const float* const* channels, int numChannels, int numSamples);
    // Message thread: forgets what was heard (the frame being filled stays).
    void reset();
    // Message thread: what was heard, valid once above the noise floor.
    qzv::Context toContext() const;

    juce::dsp::FFT fft { kFftOrder };
    std::array<float, kFrame> window {};
    std::array<float, kFrame> ring {};
    std::array<float, 2 * kFrame> fftData {};
    int ringIndex = 0;
    double sampleRate = 48000.0;
    std::array<std::atomic<float>, 12> chroma;
    std::atomic<float> bassEnergy { 0.0f };
    std::atomic<float> totalEnergy { 0.0f };

private:
    void analyseFrame();

    std::atomic<bool>* reprocessFlag = nullptr;

    JUCE_DECLARE_NON_COPYABLE(ContextAnalyser)
};
