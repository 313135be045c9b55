#include "ContextAnalyser.h"
#include "HeldFft.h"

#include <cmath>

namespace
{
// What the listener hears and how quickly it forgets.
constexpr double kSilenceMeanSquare = 1.0e-7; // quieter frames change nothing
constexpr float kBassBelowHz = 150.0f;
constexpr float kPitchLowHz = 55.0f, kPitchHighHz = 2000.0f; // bins that count towards the chroma
constexpr float kKeep = 0.92f;                               // smoothing: about twelve frames
constexpr float kTake = 1.0f - kKeep;
constexpr float kPeakFloor = 1.0e-9f;
// A context is heard once chroma and energy rise above these.
constexpr float kValidChromaSum = 0.001f;
constexpr float kValidEnergy = 0.0001f;
constexpr float kBassScale = 2.5f; // bass share of the energy that counts as a full bass

int pitchClassOf(float hz)
{
    // Nearest MIDI pitch, ties to even, brought into 0..11.
    const int pitch = (int) std::nearbyint(12.0f * std::log2(hz / 440.0f) + 69.0f);
    return ((pitch % 12) + 12) % 12;
}
} // namespace

ContextAnalyser::ContextAnalyser(std::atomic<bool>* flag) : fft(qzref::heldFft(kFftOrder)), reprocessFlag(flag)
{
    double sum = 0.0;
    for (int i = 0; i < kFrame; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (kFrame - 1));
        window[(size_t) i] = (float) w;
        sum += w;
    }
    // Scaled so the window sums to the frame length.
    const float scale = (float) (kFrame / sum);
    for (auto& w : window)
        w *= scale;

    for (auto& c : chroma)
        c.store(0.0f);
}

void ContextAnalyser::prepare(double rate)
{
    sampleRate = rate;
    ringIndex = 0;
}

void ContextAnalyser::push(const float* const* channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0)
        return;
    for (int i = 0; i < numSamples; ++i)
    {
        float mono = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            mono += channels[c][i];
        ring[(size_t) ringIndex] = mono / (float) numChannels;
        if (++ringIndex == kFrame)
        {
            analyseFrame();
            ringIndex = 0;
        }
    }
}

void ContextAnalyser::analyseFrame()
{
    std::copy(ring.begin(), ring.end(), fftData.begin());
    std::fill(fftData.begin() + kFrame, fftData.end(), 0.0f);

    double squares = 0.0;
    for (float s : ring)
        squares += (double) s * s;
    // Silence neither adds nor decays anything. A frame that is not finite
    // (a broken source) would poison every smoothed value: it is not heard either.
    const double meanSquare = squares / kFrame;
    if (! (meanSquare >= kSilenceMeanSquare) || ! std::isfinite(meanSquare))
        return;

    for (int i = 0; i < kFrame; ++i)
        fftData[(size_t) i] *= window[(size_t) i];
    fft.performRealOnlyForwardTransform(fftData.data(), true);

    // Magnitudes of bins 0..N/2, in place: bin k is read from 2k and 2k + 1 before k is written.
    constexpr int nyquist = kFrame / 2;
    for (int k = 0; k <= nyquist; ++k)
        fftData[(size_t) k] = std::hypot(fftData[(size_t) (2 * k)], fftData[(size_t) (2 * k + 1)]);
    std::fill(fftData.begin() + nyquist + 1, fftData.end(), 0.0f);

    float total = 0.0f, bass = 0.0f;
    std::array<float, 12> weights {};
    const float rate = (float) sampleRate;
    for (int k = 1; k < nyquist; ++k)
    {
        const float f = rate * (float) k / (float) kFrame;
        const float magnitude = fftData[(size_t) k];
        const float e = magnitude * magnitude;
        total += e;
        if (f < kBassBelowHz)
            bass += e;
        if (f > kPitchLowHz && f < kPitchHighHz)
            weights[(size_t) pitchClassOf(f)] += magnitude;
    }

    float peak = kPeakFloor;
    for (float w : weights)
        peak = std::max(peak, w);

    for (size_t p = 0; p < 12; ++p)
        chroma[p].store(kKeep * chroma[p].load() + kTake * weights[p] / peak);
    bassEnergy.store(kKeep * bassEnergy.load() + kTake * bass);
    totalEnergy.store(kKeep * totalEnergy.load() + kTake * total);
}

void ContextAnalyser::reset()
{
    for (auto& c : chroma)
        c.store(0.0f);
    bassEnergy.store(0.0f);
    totalEnergy.store(0.0f);
    if (reprocessFlag != nullptr)
        reprocessFlag->store(true);
}

qzv::Context ContextAnalyser::toContext() const
{
    qzv::Context context;
    float sum = 0.0f;
    for (size_t p = 0; p < 12; ++p)
    {
        context.chroma[p] = chroma[p].load();
        sum += context.chroma[p];
    }
    const float total = totalEnergy.load();
    context.valid = sum > kValidChromaSum && total > kValidEnergy;
    if (total > 0.0f)
    {
        const float presence = kBassScale * bassEnergy.load() / total;
        context.bass = presence > 0.0f ? std::fmin(presence, 1.0f) : 0.0f; // NaN counts as no bass
    }
    return context;
}
