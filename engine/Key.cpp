/*
 * Finds the key by turning the twelve-bin input to each possible tonic and correlating it with a
 * major and a minor profile. The profiles are centred and their squared deviations summed at
 * compile time, so estimateKey only centres the rotated input and keeps the highest of the 24
 * correlations. No state is kept between calls.
 */
#include "Key.h"

#include <cmath>

namespace qzv
{
namespace
{
// Krumhansl-Kessler probe-tone profiles, index 0 = tonic.
constexpr float kMajor[12] = { 6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f, 2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f };
constexpr float kMinor[12] = { 6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f, 2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f };

struct Profile
{
    float dev[12]; // p[i] - mean
    float ss;      // sum of squared deviations
};

constexpr Profile makeProfile(const float (&p)[12])
{
    float sum = 0.0f;
    for (int i = 0; i < 12; ++i)
        sum += p[i];
    const float mean = sum / 12.0f;
    Profile r {};
    for (int i = 0; i < 12; ++i)
        r.dev[i] = p[i] - mean;
    for (int i = 0; i < 12; ++i)
        r.ss += r.dev[i] * r.dev[i];
    return r;
}

constexpr Profile kProfiles[2] = { makeProfile(kMajor), makeProfile(kMinor) };
} // namespace

void estimateKey(const std::array<float, 12>& chroma, int& key, bool& minor)
{
    key = -1;
    minor = false;

    float total = 0.0f;
    for (int i = 0; i < 12; ++i)
        total += chroma[(size_t) i];
    // An empty profile has no key, so the -1 and the major mode set above stand.
    if (total <= 0.0f)
        return;

    // A correlation lies in -1..1, so -2 lets the first candidate in whatever its score.
    float best = -2.0f;
    for (int k = 0; k < 12; ++k)
    {
        float x[12];
        float sum = 0.0f;
        for (int i = 0; i < 12; ++i)
        {
            // Puts candidate tonic k at index 0, where the profiles have theirs: with k = 7, i = 5
            // reads bin 12 - 12 = 0.
            x[i] = chroma[(size_t) (k + i < 12 ? k + i : k + i - 12)];
            sum += x[i];
        }
        const float mean = sum / 12.0f;
        float dx[12];
        float sxx = 0.0f;
        for (int i = 0; i < 12; ++i)
        {
            dx[i] = x[i] - mean;
            sxx += dx[i] * dx[i];
        }

        for (int mode = 0; mode < 2; ++mode)
        {
            const Profile& p = kProfiles[mode];
            float num = 0.0f;
            for (int i = 0; i < 12; ++i)
                num += dx[i] * p.dev[i];
            const float prod = sxx * p.ss;
            // The floor keeps a flat profile (zero variance) from dividing by zero.
            const float r = num / std::sqrt(prod > 1e-9f ? prod : 1e-9f);
            // Strictly greater: the lower tonic, then major, wins a tie.
            if (r > best)
            {
                best = r;
                key = k;
                minor = mode == 1;
            }
        }
    }
}
} // namespace qzv
