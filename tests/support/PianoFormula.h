#pragma once
// The preview piano's voice written out term by term, six sines and six
// exponentials per sample, as a yardstick for the voice's faster rendering.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qzvtest
{
// One note started at sample 0 and released (with tail-off) at `releaseAt`
// (never when negative), rendered for `length` samples at `rate`.
inline std::vector<float> pianoFormula(int note, float velocity, double rate, int length, int releaseAt = -1)
{
    // Frequency over the fundamental, level (times brightness above the first) and decay factor.
    const double ratio[6] = { 1.0, 2.0 * 1.0004, 3.0 * 1.0016, 4.0 * 1.0036, 5.0 * 1.0064, 6.0 * 1.01 };
    const float levels[6] = { 1.0f, 0.42f, 0.22f, 0.12f, 0.06f, 0.03f };
    const double decay[6] = { 1.0, 1.8, 2.6, 3.4, 4.2, 5.0 };
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    const double frequency = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const double decayTime = std::clamp(9.0 * std::pow(2.0, -(note - 36) / 18.0), 0.6, 9.0);
    const float brightness = 0.65f * velocity + 0.35f;
    double phases[6] = {};
    double elapsed = 0.0;
    float releaseLevel = 1.0f;
    bool releasing = false;

    const double dt = 1.0 / rate;
    const double releaseFactor = std::exp(-dt / 0.12);
    const double limit = 0.45 * rate;

    std::vector<float> out((size_t) length, 0.0f);
    for (int i = 0; i < length; ++i)
    {
        if (i == releaseAt)
            releasing = true;
        float sum = 0.0f;
        for (int k = 0; k < 6; ++k)
        {
            const double hz = frequency * ratio[k];
            if (hz > limit)
                break;
            const float level = k == 0 ? levels[k] : levels[k] * brightness;
            const float envelope = (float) std::exp(-decay[k] * elapsed / decayTime);
            sum += (float) std::sin(phases[k]) * level * envelope;
            phases[k] += twoPi * hz * dt;
            if (phases[k] > twoPi)
                phases[k] -= twoPi;
        }
        if (releasing)
        {
            releaseLevel = (float) (releaseLevel * releaseFactor);
            if (releaseLevel < 1.0e-4f)
                break;
        }
        out[(size_t) i] = sum * (float) std::min(elapsed / 0.002, 1.0) * releaseLevel * velocity * 0.16f;
        elapsed += dt;
    }
    return out;
}
} // namespace qzvtest
