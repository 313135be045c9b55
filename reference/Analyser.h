#pragma once
// The numeric analysis of a decoded reference recording: time grid (tempo,
// beats, bar phase, swing), then harmony, density and the suggested settings.
// Works on plain buffers; the worker thread hands it a stop check.

#include "Analysis.h"

#include <array>
#include <functional>
#include <vector>

namespace qzref
{
class Analyser
{
public:
    using StopCheck = std::function<bool()>;

    explicit Analyser(StopCheck shouldStop = {});

    // The whole analysis; returns early with ok false on a failure or a stop.
    Analysis analyse(const Audio& audio);

    // Attacks in curve x (length n) at least a quarter of the beat lag apart.
    static int countPeaks(const float* x, int n, double lag);
    // Best bar chord for a bar's chroma and bass chroma; outside share through the pointer.
    static juce::String barChord(const std::array<float, 12>& chroma, const std::array<float, 12>& bass,
                                 float* outsideShare = nullptr);
    // Swing ratio from the histogram of off-beat positions (bin k holds the
    // heights found at 0.4 + k / 100 of the beat), before the detection check.
    static double swingRatioOf(const std::array<double, 41>& histogram);
    // Humanise, left hand, bass motion, quantiser, grid, sustain and style with
    // their texts, from the fields already measured.
    static void suggest(Analysis& a);

private:
    bool stopped() const;
    bool checkLength(Analysis& a);
    void overview(Analysis& a);
    bool downSample(Analysis& a);
    bool harmonicFrames();
    bool onsetFrames();
    void novelty();
    void tempo(Analysis& a);
    void beats(Analysis& a);
    void attackRates(Analysis& a);
    void doubleOrHalve(Analysis& a);
    void computeBeatChroma();
    void barPhase(Analysis& a);
    void firstDownbeat(Analysis& a);
    void swing(Analysis& a);
    void harmonicContext(Analysis& a);
    void barChords(Analysis& a);
    void density(Analysis& a);
    void dynamics(Analysis& a);

    int harmonicFrameOf(double onsetPosition) const;
    float combAt(double position) const;
    static float interpolate(const std::vector<float>& x, double position);
    void rebuildBeatTimes(Analysis& a) const;

    StopCheck shouldStop;
    const Audio* input = nullptr;
    std::vector<float> v;
    double fs = 0.0;
    int H = 0, O = 0;
    std::vector<float> frameRms;
    std::vector<std::array<float, 12>> frameChroma, frameBassChroma;
    std::array<double, 12> chromaTotal {}, bassChromaTotal {};
    double lowEnergy = 0.0, totalEnergy = 0.0;
    std::vector<float> flux, lowFlux, noveltyCurve, bassNovelty;
    double meanNovelty = 0.0, meanBassNovelty = 0.0;
    double lag = 0.0;
    std::vector<double> beatPositions;
    std::vector<std::array<float, 12>> beatChroma;
};
} // namespace qzref
