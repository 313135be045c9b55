/*
 * Turns an audio buffer into a musical description: tempo, beats, bar phase, swing, key, a chord
 * per bar, density, dynamics and suggested playing settings. The audio is averaged down to the
 * mono signal v, which feeds two spectral passes: long frames for harmony and loudness, short
 * frames for attacks. Attack curves give the tempo and beat grid, and the harmonic frames are then
 * summed over those beats to find bars and chords. Stages pass results through members such as
 * lag, beatPositions and frameChroma as well as the Analysis, so their order in analyse matters.
 * The last stage reads just the finished Analysis and maps it to settings through fixed
 * thresholds.
 */
#include "Analyser.h"

#include "HeldFft.h"
#include "Key.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace qzref
{
namespace
{
namespace text
{
// These strings hold UTF-8 accented letters, so they must reach juce::String through fromUTF8, not
// the plain char pointer constructor.
const char* const tooShortSeconds = "Il file è troppo corto (servono almeno 4 secondi)";
const char* const tooShort = "Il file è troppo corto";
const char* const rateTooLow = "Frequenza di campionamento troppo bassa (servono almeno 512 Hz)";
const char* const noTempo = "Non trovo un tempo nel file";
} // namespace text

// The analysis constants, in the order the stages use them.
constexpr double kMinSeconds = 4.0;
constexpr int kOverviewSlots = 1600;
constexpr double kTargetRate = 11025.0;
constexpr int kMinDownSampled = 18431;     // this many samples or fewer are too short
constexpr double kMinAnalysisRate = 512.0; // below it the shortest tempo lag is 0 frames
// At 11025 Hz a harmonic frame lasts about 186 ms with bins 5.4 Hz apart, fine enough to tell low
// notes from each other; frames start 23 ms apart.
constexpr int kHarmonicOrder = 11, kHarmonicSize = 1 << kHarmonicOrder, kHarmonicHop = 256;
constexpr int kHarmonicBins = kHarmonicSize / 2;
constexpr int kHarmonicStopEvery = 256;
constexpr double kLowEnergyHz = 150.0, kChromaLowHz = 60.0, kBassSplitHz = 130.0, kChromaHighHz = 2000.0;
// Onset frames trade pitch detail for timing: at 11025 Hz they last 46 ms and start every 11.6 ms.
// Beat positions and lag are measured in these hops, not in harmonic ones.
constexpr int kOnsetOrder = 9, kOnsetSize = 1 << kOnsetOrder, kOnsetHop = 128;
constexpr int kOnsetBins = kOnsetSize / 2; // bins 1..255 count
constexpr int kOnsetStopEvery = 1024;
constexpr double kLowFluxHz = 120.0;
constexpr double kFluxCompression = 100.0;
constexpr double kFastestBpm = 240.0, kSlowestBpm = 50.0, kPreferredBpm = 120.0, kPreferenceOctaves = 0.9;
constexpr double kRubatoConfidence = 1.35;
constexpr double kCombBassWeight = 1.5, kEps = 1e-9;
// In onset frames, so the grid's start is searched in quarter-frame steps.
constexpr double kPhaseStep = 0.25;
constexpr float kDoubleBassRate = 1.7f;
constexpr double kMaxDoubledBpm = 320.0;
constexpr int kHalveMinBeats = 17;
constexpr float kHalveBassRate = 0.3f, kHalveOnsetRate = 0.85f;
constexpr double kHalveMinBpm = 110.0;
constexpr int kMinBeats = 8;
constexpr double kBarChangeWeight = 4.0, kBarBassWeight = 0.15;
constexpr double kBarBeats = 4.0, kDownbeatSlack = 0.02;
constexpr double kSwingThreshold = 1.3, kSwingSearch = 0.1, kOffBeatFrom = 0.45, kOffBeatTo = 0.78;
constexpr int kSwingBins = 41;
constexpr double kSwingBinStart = 0.4, kSwingBinOffset = 0.36, kMinSwing = 0.5, kMaxSwing = 0.75;

// Intervals are semitones above the root. Only the first count entries are read, so the fourth 0
// in a triad is padding and not a doubled root.
struct Template
{
    int quality;
    std::array<int, 4> intervals;
    int count;
};
// Bar-chord templates, in the order ties are settled.
constexpr std::array<Template, 8> kTemplates { {
    { 0, { 0, 4, 7, 0 }, 3 },
    { 1, { 0, 3, 7, 0 }, 3 },
    { 2, { 0, 4, 7, 10 }, 4 },
    { 3, { 0, 4, 7, 11 }, 4 },
    { 4, { 0, 3, 7, 10 }, 4 },
    { 5, { 0, 3, 6, 10 }, 4 },
    { 6, { 0, 3, 6, 9 }, 4 },
    { 12, { 0, 4, 7, 9 }, 4 },
} };
// Must stay equal to the quality of the { 0, 3, 6, 9 } row, because barChord uses it to pick which
// template gets the extra penalty.
constexpr int kDiminishedSeventh = 6;
constexpr double kFirstBeatBass = 2.0, kOtherBeatBass = 0.5, kBassScore = 0.5;
constexpr double kNotePenalty = 0.02, kDiminishedPenalty = 0.15;
constexpr double kOutsideFloor = 0.12, kOutsideSpan = 0.3;
constexpr float kNoBarExtension = 0.6f, kNoFrameDensity = 0.25f;
constexpr float kDensityBinShare = 0.35f;

float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

template <typename T>
T clampTo(T x, T lo, T hi)
{
    // The argument order matters for floating point: a NaN x loses the comparison in std::max and
    // comes out as lo.
    return std::min(hi, std::max(lo, x));
}

// Largest absolute value, with non-finite samples as silence.
float peakOf(const float* d, int count)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax(d, count);
    float peak = std::max(std::abs(range.getStart()), std::abs(range.getEnd()));
    // The vectorised scan is enough for ordinary audio. The slower sample-by-sample pass runs only
    // when a NaN or infinity reached the result, so one bad sample doesn't spoil the whole slot.
    if (std::isfinite(peak))
        return peak;
    peak = 0.0f;
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(finiteOrZero(d[i])));
    return peak;
}

std::vector<float> hann(int size)
{
    std::vector<float> w((size_t) size);
    // Dividing by size - 1 makes the window symmetric, with zero at both ends; size must be at
    // least 2.
    for (int i = 0; i < size; ++i)
        w[(size_t) i] = (float) (0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (size - 1)));
    return w;
}

// Mean of x over k - u .. k + u (clipped), subtracted and rectified.
std::vector<float> localNovelty(const std::vector<float>& x, int u)
{
    const int n = (int) x.size();
    // Prefix sums make each mean two lookups whatever u is. They are doubles so that small values
    // aren't lost when added to a long running total.
    std::vector<double> prefix((size_t) n + 1, 0.0);
    for (int i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + x[(size_t) i];
    std::vector<float> out((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        // Near the ends the window shrinks and the divisor shrinks with it, so edges aren't pulled
        // towards zero. For x = 0, 0, 6, 0, 0 and u = 1, the middle mean is 2 and the output is 0,
        // 0, 4, 0, 0.
        const int lo = std::max(0, k - u), hi = std::min(n - 1, k + u);
        const double mean = (prefix[(size_t) hi + 1] - prefix[(size_t) lo]) / (hi - lo + 1);
        out[(size_t) k] = (float) std::max(0.0, x[(size_t) k] - mean);
    }
    return out;
}

double meanOf(const std::vector<float>& x)
{
    return x.empty() ? 0.0 : std::accumulate(x.begin(), x.end(), 0.0) / (double) x.size();
}

// Second difference of three neighbours. It is zero when they lie on a line, so callers test it
// before vertexOffset divides by it.
double curvatureOf(double y0, double y1, double y2) { return y0 - 2.0 * y1 + y2; }

// Vertex offset of the parabola through three neighbours, within half a frame.
double vertexOffset(double y0, double y1, double y2)
{
    // For heights 1, 3, 2 the curvature is -3 and the offset is 0.5 * (1 - 2) / -3, about 0.17 of
    // a frame towards the higher neighbour.
    return clampTo(0.5 * (y0 - y2) / curvatureOf(y0, y1, y2), -0.5, 0.5);
}
} // namespace

Analyser::Analyser(StopCheck check) : shouldStop(std::move(check)) {}

// An empty callback means the analysis can't be interrupted.
bool Analyser::stopped() const { return shouldStop && shouldStop(); }

// Returns early when a stage fails, keeping what earlier stages wrote; ok becomes true only at the
// very end. A run ended by the stop check writes no message, unlike one rejected for its length,
// rate or beat count.
Analysis Analyser::analyse(const Audio& audio)
{
    Analysis a;
    // A borrowed pointer, read only up to downSample. Later stages work from v and the members
    // derived from it.
    input = &audio;
    if (! checkLength(a))
        return a;
    overview(a);
    if (! downSample(a) || ! harmonicFrames() || ! onsetFrames())
        return a;
    novelty();
    tempo(a);
    beats(a);
    attackRates(a);
    doubleOrHalve(a);
    // Tested after doubleOrHalve because that changes the number of beats. The later stages rely
    // on it: firstDownbeat indexes beatTimes with a phase of up to 3, and barPhase needs 8 beats
    // to score each phase at least once.
    if ((int) beatPositions.size() < kMinBeats)
    {
        a.message = juce::String::fromUTF8(text::noTempo);
        return a;
    }
    computeBeatChroma();
    barPhase(a);
    firstDownbeat(a);
    swing(a);

    harmonicContext(a);
    barChords(a);
    density(a);
    dynamics(a);
    suggest(a);
    a.ok = true;
    return a;
}

// ---- Length and overview ---------------------------------------------------

bool Analyser::checkLength(Analysis& a)
{
    // A missing sample rate is read as 44100. downSample applies the same fallback, and the two
    // must agree or the duration and the beat times would use different clocks.
    const double rate = input->sampleRate > 0.0 ? input->sampleRate : 44100.0;
    a.durationSeconds = input->buffer.getNumSamples() / rate;
    if (! (a.durationSeconds >= kMinSeconds))
    {
        a.message = juce::String::fromUTF8(text::tooShortSeconds);
        return false;
    }
    return true;
}

void Analyser::overview(Analysis& a)
{
    const auto& buffer = input->buffer;
    const juce::int64 n = buffer.getNumSamples();
    const int channels = std::min(2, buffer.getNumChannels());
    // Filled before the early return, so a cleared buffer or one without channels still yields a
    // full-length flat waveform.
    a.waveform.assign(kOverviewSlots, 0.0f);
    if (buffer.hasBeenCleared() || channels == 0)
        return;
    for (int i = 0; i < kOverviewSlots; ++i)
    {
        // 64-bit: slot index times length overflows 32 bits on long files.
        const juce::int64 from = (juce::int64) i * n / kOverviewSlots;
        // Each slot covers at least one sample, even when there are fewer samples than slots. With
        // 1200 samples, slots 0 and 1 both read sample 0.
        const juce::int64 to = std::min(n, std::max(from + 1, (juce::int64)(i + 1) * n / kOverviewSlots));
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
            peak = std::max(peak, peakOf(buffer.getReadPointer(c, (int) from), (int) (to - from)));
        a.waveform[(size_t) i] = peak;
    }
}

// ---- Front end -----------------------------------------------------------------

bool Analyser::downSample(Analysis& a)
{
    const auto& buffer = input->buffer;
    const double rate = input->sampleRate > 0.0 ? input->sampleRate : 44100.0;
    const int n = buffer.getNumSamples();
    // Whole-number decimation, so the resulting rate is only near the target: 44100 gives d = 4
    // and 11025 Hz, 48000 gives d = 4 and 12000 Hz, and 8000 stays as it is. Everything later must
    // use fs, not kTargetRate.
    const int d = std::max(1, (int) std::lround(rate / kTargetRate));
    const int m = n / d;
    fs = rate / d;
    // The shortest accepted signal, 18432 samples, gives 64 harmonic frames and 140 onset frames,
    // so the frame loops below start from full frames.
    if (m <= kMinDownSampled)
    {
        a.message = juce::String::fromUTF8(text::tooShort);
        return false;
    }
    if (fs < kMinAnalysisRate)
    {
        a.message = juce::String::fromUTF8(text::rateTooLow);
        return false;
    }
    const int channels = buffer.getNumChannels();
    const float* left = channels > 0 ? buffer.getReadPointer(0) : nullptr;
    // Mono input is read as both channels, so the same divisor of 2 * d is right for mono and
    // stereo. Channels past the second are ignored.
    const float* right = channels > 1 ? buffer.getReadPointer(1) : left;
    v.assign((size_t) m, 0.0f);
    // A buffer without channels goes on as silence instead of failing here.
    if (left == nullptr)
        return true;
    const float scale = 1.0f / (2.0f * (float) d);
    for (int k = 0; k < m; ++k)
    {
        float sum = 0.0f;
        // Averaging d samples also softens the high frequencies that would otherwise fold down.
        // Non-finite samples are zeroed here because a single one would spread through every FFT
        // bin of its frames.
        for (int i = k * d, end = i + d; i < end; ++i)
            sum += finiteOrZero(left[i]) + finiteOrZero(right[i]);
        v[(size_t) k] = sum * scale;
    }
    return true;
}

bool Analyser::harmonicFrames()
{
    const int m = (int) v.size();
    // The last frame starts early enough to fit wholly inside v. The floor of 1 keeps later
    // indexing by H - 1 valid.
    H = std::max(1, (m - kHarmonicSize) / kHarmonicHop);
    frameRms.assign((size_t) H, 0.0f);
    frameChroma.assign((size_t) H, {});
    frameBassChroma.assign((size_t) H, {});
    // The totals are accumulated over all frames, so they must be cleared for an Analyser that is
    // used again.
    chromaTotal = {};
    bassChromaTotal = {};
    lowEnergy = totalEnergy = 0.0;

    const double binHz = fs / kHarmonicSize;
    // The chroma range, limited to the spectrum: at low rates 2000 Hz lies past Nyquist.
    const int chromaFrom = std::max(1, (int) (kChromaLowHz / binHz));
    const int chromaTo = std::min(kHarmonicBins, (int) (kChromaHighHz / binHz));
    std::vector<int> pitchClass((size_t) kHarmonicBins + 1, 0);
    for (int k = chromaFrom; k <= chromaTo; ++k)
    {
        // Converts frequency to the nearest MIDI note, where 440 Hz is 69, and keeps its pitch
        // class with C as 0. So 440 Hz gives 69 % 12 = 9, and 261.6 Hz gives 60 % 12 = 0.
        const long pc = std::lround(12.0 * std::log2(k * binHz / 440.0) + 69.0) % 12;
        pitchClass[(size_t) k] = (int) (pc < 0 ? pc + 12 : pc);
    }
    // Rounding up makes k < bassBelow mean strictly under the split. At 11025 Hz the split is at
    // bin 25, so chroma bins 11 to 24 are bass and 25 to 371 are harmony.
    const int bassBelow = (int) std::ceil(kBassSplitHz / binHz); // bins under 130 Hz
    const int lowBelow = (int) std::ceil(kLowEnergyHz / binHz);  // bins under 150 Hz

    auto fft = heldFft(kHarmonicOrder);
    const auto window = hann(kHarmonicSize);
    // JUCE's real-only transform works in place and needs twice the FFT size, for interleaved real
    // and imaginary parts.
    std::vector<float> scratch((size_t) kHarmonicSize * 2);
    std::vector<float> magnitude((size_t) kHarmonicBins + 1);
    for (int j = 0; j < H; ++j)
    {
        // Polled once per 256 frames, including the first, which keeps the callback cheap while
        // still ending a long run soon.
        if (j % kHarmonicStopEvery == 0 && stopped())
            return false;
        const float* frame = v.data() + (size_t) j * kHarmonicHop;
        const int available = std::min(kHarmonicSize, m - j * kHarmonicHop);
        double squares = 0.0;
        for (int i = 0; i < available; ++i)
        {
            // Loudness is taken from the raw samples, before the window, so frameRms is a true
            // level and not one scaled by the window's shape.
            squares += (double) frame[i] * frame[i];
            scratch[(size_t) i] = frame[i] * window[(size_t) i];
        }
        // The buffer still holds the previous frame's spectrum, so what the new samples don't
        // overwrite is cleared.
        std::fill(scratch.begin() + available, scratch.end(), 0.0f);
        frameRms[(size_t) j] = (float) std::sqrt(squares / kHarmonicSize);

        fft.performRealOnlyForwardTransform(scratch.data(), true);
        for (int k = 0; k <= kHarmonicBins; ++k)
        {
            const float re = scratch[(size_t) k * 2], im = scratch[(size_t) k * 2 + 1];
            magnitude[(size_t) k] = std::sqrt(re * re + im * im);
        }
        double low = 0.0, total = 0.0;
        // Leaves out bin 0 and the Nyquist bin, so a constant offset in the recording doesn't
        // count as low energy.
        for (int k = 1; k < kHarmonicBins; ++k)
        {
            const double e = (double) magnitude[(size_t) k] * magnitude[(size_t) k];
            total += e;
            if (k < lowBelow)
                low += e;
        }
        lowEnergy += low;
        totalEnergy += total;
        auto& chroma = frameChroma[(size_t) j];
        auto& bass = frameBassChroma[(size_t) j];
        for (int k = chromaFrom; k <= chromaTo; ++k)
        {
            // A bin goes to exactly one of the two chromas. This lets barChord judge the notes
            // from the upper one and use the bass one only to favour a root.
            if (k < bassBelow)
                bass[(size_t) pitchClass[(size_t) k]] += magnitude[(size_t) k];
            else
                chroma[(size_t) pitchClass[(size_t) k]] += magnitude[(size_t) k];
        }
        for (int pc = 0; pc < 12; ++pc)
        {
            chromaTotal[(size_t) pc] += chroma[(size_t) pc];
            bassChromaTotal[(size_t) pc] += bass[(size_t) pc];
        }
    }
    return true;
}

bool Analyser::onsetFrames()
{
    const int m = (int) v.size();
    O = std::max(1, (m - kOnsetSize) / kOnsetHop);
    flux.assign((size_t) O, 0.0f);
    lowFlux.assign((size_t) O, 0.0f);
    // At 11025 Hz, 120 / 21.5 gives bin 5, so the low band is bins 2 to 5. Higher rates widen the
    // bins, and the floor of 3 keeps at least bins 2 and 3 in the band.
    int lowTop = (int) (kLowFluxHz / (fs / kOnsetSize));
    if (lowTop < 4)
        lowTop = 3;
    lowTop = std::min(lowTop, kOnsetBins - 1);

    auto fft = heldFft(kOnsetOrder);
    const auto window = hann(kOnsetSize);
    std::vector<float> scratch((size_t) kOnsetSize * 2);
    // previous starts at zero, so frame 0 counts its whole spectrum as a rise.
    std::array<float, kOnsetBins> previous {}, current {};
    for (int k = 0; k < O; ++k)
    {
        if (k % kOnsetStopEvery == 0 && stopped())
            return false;
        const float* frame = v.data() + (size_t) k * kOnsetHop;
        const int available = std::min(kOnsetSize, m - k * kOnsetHop);
        for (int i = 0; i < available; ++i)
            scratch[(size_t) i] = frame[i] * window[(size_t) i];
        std::fill(scratch.begin() + available, scratch.end(), 0.0f);
        fft.performRealOnlyForwardTransform(scratch.data(), true);
        float full = 0.0f, low = 0.0f;
        for (int b = 1; b < kOnsetBins; ++b)
        {
            const float re = scratch[(size_t) b * 2], im = scratch[(size_t) b * 2 + 1];
            // Log compression makes a rise count by ratio more than by size: going from magnitude
            // 1 to 2 adds ln(201 / 101) = 0.69, and from 10 to 20 also adds 0.69. Quiet attacks
            // therefore stay visible next to loud ones.
            current[(size_t) b] = std::log(1.0f + (float) kFluxCompression * std::sqrt(re * re + im * im));
            // Only increases count, so notes dying away don't register as attacks.
            const float rise = std::max(0.0f, current[(size_t) b] - previous[(size_t) b]);
            full += rise;
            if (b >= 2 && b <= lowTop)
                low += rise;
        }
        flux[(size_t) k] = full;
        lowFlux[(size_t) k] = low;
        std::swap(previous, current);
    }
    return true;
}

void Analyser::novelty()
{
    const double framesPerSecond = fs / kOnsetHop;
    // A quarter of a second to each side: at 86.1 frames per second, u is 21. Subtracting this
    // local mean leaves attacks that stand out from their surroundings, whatever the overall
    // level.
    int u = (int) (0.25 * framesPerSecond);
    if (0.25 * framesPerSecond < 2.0)
        u = 1;
    noveltyCurve = localNovelty(flux, u);
    bassNovelty = localNovelty(lowFlux, u);
    // These means serve as the unit for the curves later on, in the comb, the bar phase and the
    // swing threshold.
    meanNovelty = meanOf(noveltyCurve);
    meanBassNovelty = meanOf(bassNovelty);
}

// ---- Time grid -------------------------------------------------------------------

void Analyser::tempo(Analysis& a)
{
    // Dividing this by a lag in frames gives beats per minute. At 11025 Hz it is about 5168, so
    // the search runs from lag 21 (240 bpm) to lag 104 (50 bpm).
    const double perMinute = fs / kOnsetHop * 60.0;
    const int shortest = std::max(1, (int) std::floor(perMinute / kFastestBpm));
    const int longest = (int) std::ceil(perMinute / kSlowestBpm);
    // One lag beyond the longest is computed so that a peak at the slow end still has a right
    // neighbour for the parabola.
    const int lastComputed = std::min(longest + 1, O - 1);
    std::vector<double> ac((size_t) std::max(lastComputed + 1, 0), 0.0);
    const float* nov = noveltyCurve.data();
    for (int l = shortest; l <= lastComputed; ++l)
    {
        double sum = 0.0;
        for (int i = 0, end = O - l; i < end; ++i)
            sum += (double) nov[i] * nov[i + l];
        // Divided by the number of products, since longer lags have fewer and would otherwise
        // score lower for that alone.
        ac[(size_t) l] = sum / (O - l);
    }
    int best = shortest;
    double bestScore = -1.0, acSum = 0.0;
    int considered = 0;
    for (int l = shortest; l <= longest && l < O; ++l)
    {
        // A bell curve over octaves around 120 bpm: weight 1 at 120 and about 0.54 at both 60 and
        // 240. It settles the choice between a tempo and its double or half, which autocorrelate
        // almost equally well.
        const double weight = std::exp(-0.5
                                       * std::pow(std::log2(perMinute / l / kPreferredBpm) / kPreferenceOctaves, 2.0));
        // A true beat also repeats after two beats, so half of that correlation is added. Where
        // twice the lag was not computed it counts as 0.
        const double twice = (2 * l <= longest + 1 && 2 * l <= lastComputed) ? ac[(size_t) (2 * l)] : 0.0;
        const double score = weight * (ac[(size_t) l] + 0.5 * twice);
        // The strict comparison keeps the shorter lag on a tie. In silence every score is 0, so
        // the shortest lag wins.
        if (score > bestScore)
        {
            bestScore = score;
            best = l;
        }
        acSum += ac[(size_t) l];
        ++considered;
    }
    lag = best;
    // Refines the lag to a fraction of a frame, because a whole-frame error would add up over
    // hundreds of beats. The shortest lag is excluded as the entry before it was never computed.
    if (best > shortest && best + 1 <= lastComputed)
    {
        const double y0 = ac[(size_t) best - 1], y1 = ac[(size_t) best], y2 = ac[(size_t) best + 1];
        if (std::abs(curvatureOf(y0, y1, y2)) > 1e-12)
            lag += vertexOffset(y0, y1, y2);
    }
    a.bpm = perMinute / lag;
    const double mean = considered > 0 ? acSum / considered : 0.0;
    const double peak = best <= lastComputed ? ac[(size_t) best] : 0.0;
    // How far the chosen lag stands above the average lag. An even curve gives about 1, below the
    // rubato limit of 1.35, and silence gives 0, which also counts as rubato.
    a.tempoConfidence = mean > 0.0 ? peak / mean : 0.0;
    a.rubato = a.tempoConfidence < kRubatoConfidence;
}

float Analyser::interpolate(const std::vector<float>& x, double position)
{
    const double lower = std::floor(position);
    // Both neighbours must exist, so the exact last index returns 0 as well as anything outside
    // the curve. With x[2] = 4 and x[3] = 8, position 2.25 gives 5.
    if (lower < 0.0 || lower + 1.0 >= (double) x.size())
        return 0.0f;
    const auto k = (size_t) lower;
    const double f = position - lower;
    return (float) (x[k] + f * (x[k + 1] - x[k]));
}

float Analyser::combAt(double position) const
{
    // Each curve is divided by its own mean so that the bass weight compares like with like; kEps
    // avoids a division by zero when a curve is all silence.
    return (float) (kCombBassWeight * interpolate(bassNovelty, position) / (meanBassNovelty + kEps)
                    + interpolate(noveltyCurve, position) / (meanNovelty + kEps));
}

void Analyser::rebuildBeatTimes(Analysis& a) const
{
    a.beatTimes.clear();
    a.beatTimes.reserve(beatPositions.size());
    for (double p : beatPositions)
        a.beatTimes.push_back((kOnsetHop * p + kOnsetSize / 2) / fs);
}

void Analyser::beats(Analysis& a)
{
    // The comb sampled once per frame, so each phase sums interpolated values cheaply.
    std::vector<float> comb((size_t) O);
    for (int k = 0; k < O; ++k)
        comb[(size_t) k] = (float) (kCombBassWeight * bassNovelty[(size_t) k] / (meanBassNovelty + kEps)
                                    + noveltyCurve[(size_t) k] / (meanNovelty + kEps));
    // interpolate needs a following frame, so positions stop before the last one.
    const double end = O - 1;
    double bestPhase = 0.0, bestSum = -std::numeric_limits<double>::infinity();
    // Tries every start within one beat and keeps the one whose evenly spaced grid collects the
    // most attack strength. A lag of 43 frames means 172 tries; ties keep the earliest start.
    for (double phase = 0.0; phase < lag; phase += kPhaseStep)
    {
        double sum = 0.0;
        for (double p = phase; p < end; p += lag)
            sum += interpolate(comb, p);
        if (sum > bestSum)
        {
            bestSum = sum;
            bestPhase = phase;
        }
    }
    beatPositions.clear();
    // The grid is strictly regular: beats are not moved to nearby attacks, even when the tempo was
    // judged free.
    for (double p = bestPhase; p < end; p += lag)
        beatPositions.push_back(p);
    rebuildBeatTimes(a);
}

// Counts local maxima that reach 35% of a typical strong peak and lie a minimum distance apart.
// Three values are needed on each side, hence the limit of 7 samples.
int Analyser::countPeaks(const float* x, int n, double beatLag)
{
    if (n < 7 || x == nullptr)
        return 0;
    auto isPeak = [x](int i)
    {
        // Equal neighbours are allowed, so every point inside a flat top can pass; the gap below
        // stops it from being counted several times.
        for (int o = 1; o <= 3; ++o)
            if (x[i] < x[i - o] || x[i] < x[i + o])
                return false;
        return true;
    };
    std::vector<float> heights;
    for (int i = 3; i <= n - 4; ++i)
        if (x[i] > 0.0f && isPeak(i))
            heights.push_back(x[i]);
    if (heights.empty())
        return 0;
    std::sort(heights.begin(), heights.end());
    // Uses the 99th percentile as reference so that one freak attack doesn't raise the threshold
    // for the rest. With 200 peaks it is index 198, the second highest; with 100 or fewer it is
    // simply the highest.
    const auto index = std::min(heights.size() - 1, (size_t) (0.99 * (double) heights.size()));
    const float reference = heights[index];
    // A quarter of a beat: lag 43 gives 10 frames. Very short beats fall back to 2.
    int gap = (int) (0.25 * beatLag);
    if (gap < 3)
        gap = 2;
    // Far enough in the past for the first peak to pass the distance test, yet small enough that
    // the subtraction can't overflow.
    int count = 0, last = -1000000;
    for (int j = 3; j <= n - 4; ++j)
        if (x[j] >= 0.35f * reference && isPeak(j) && j - last >= gap)
        {
            ++count;
            last = j;
        }
    return count;
}

void Analyser::attackRates(Analysis& a)
{
    // Avoids dividing by zero when no beat was placed.
    const int beatCount = std::max(1, (int) beatPositions.size());
    a.onsetsPerBeat = (float) countPeaks(noveltyCurve.data(), O, lag) / (float) beatCount;
    a.bassOnsetsPerBeat = (float) countPeaks(bassNovelty.data(), O, lag) / (float) beatCount;
}

void Analyser::doubleOrHalve(Analysis& a)
{
    // More than 1.7 bass attacks per beat suggests that the bass moves at twice the found tempo.
    // For example, 100 bpm with 2 bass attacks per beat becomes 200 bpm with 1. Tempos above 160
    // are never doubled.
    if (a.bassOnsetsPerBeat > kDoubleBassRate && 2.0 * a.bpm <= kMaxDoubledBpm)
    {
        a.bpm *= 2.0;
        lag *= 0.5;
        std::vector<double> doubled;
        doubled.reserve(beatPositions.size() * 2);
        for (size_t i = 0; i < beatPositions.size(); ++i)
        {
            doubled.push_back(beatPositions[i]);
            // A midpoint goes between neighbours only, so n beats become 2n - 1 and none is placed
            // past the last.
            if (i + 1 < beatPositions.size())
                doubled.push_back(0.5 * (beatPositions[i] + beatPositions[i + 1]));
        }
        beatPositions = std::move(doubled);
        a.onsetsPerBeat *= 0.5f;
        a.bassOnsetsPerBeat *= 0.5f;
        a.tempoDoubled = true;
        rebuildBeatTimes(a);
    }
    else if ((int) beatPositions.size() >= kHalveMinBeats && a.bassOnsetsPerBeat < kHalveBassRate
             && a.bpm > kHalveMinBpm && a.onsetsPerBeat < kHalveOnsetRate)
    {
        // Halving must drop every other beat, so the set with the stronger attacks is kept. 17
        // beats leave 9 or 8, which is why kHalveMinBeats keeps this step from going below
        // kMinBeats.
        double even = 0.0, odd = 0.0;
        for (size_t i = 0; i < beatPositions.size(); ++i)
            (i % 2 == 0 ? even : odd) += combAt(beatPositions[i]);
        std::vector<double> halved;
        for (size_t i = even >= odd ? 0 : 1; i < beatPositions.size(); i += 2)
            halved.push_back(beatPositions[i]);
        beatPositions = std::move(halved);
        a.bpm *= 0.5;
        lag *= 2.0;
        // The attack count hasn't changed but each beat now spans twice the time, so the rates are
        // rescaled instead of counted again.
        a.onsetsPerBeat *= 2.0f;
        a.bassOnsetsPerBeat *= 2.0f;
        a.tempoHalved = true;
        rebuildBeatTimes(a);
    }
}

int Analyser::harmonicFrameOf(double onsetPosition) const
{
    // Aligns frame centres, since the two passes use different sizes and hops. Onset position 10
    // has its centre at sample 1536; minus 1024 that leaves 512, which is harmonic frame 2.
    const double centre = kOnsetHop * onsetPosition + kOnsetSize / 2 - kHarmonicSize / 2;
    const double frame = centre / kHarmonicHop;
    // Positions before the first harmonic centre map to frame 0, and the negated test sends a NaN
    // there too.
    if (! (frame > 0.0))
        return 0;
    return (int) std::min((double) (H - 1), std::trunc(frame));
}

void Analyser::computeBeatChroma()
{
    const size_t count = beatPositions.size();
    beatChroma.assign(count, {});
    for (size_t i = 0; i < count; ++i)
    {
        const int from = harmonicFrameOf(beatPositions[i]);
        // The last beat has no successor, so its end is taken one lag later.
        const double next = i + 1 < count ? beatPositions[i + 1] : beatPositions[i] + lag;
        // Every beat gets at least one frame, even if it is shorter than the harmonic hop. from
        // never exceeds H - 1, so the cap at H can't empty the range.
        const int to = std::min(H, std::max(from + 1, harmonicFrameOf(next)));
        for (int j = from; j < to; ++j)
            for (int pc = 0; pc < 12; ++pc)
                beatChroma[i][(size_t) pc] += frameChroma[(size_t) j][(size_t) pc];
    }
}

// Finds which beat in four starts the bar, on the idea that harmony tends to change on the
// downbeat. Each beat adds its chord change and bass attack to the score of its index modulo 4.
void Analyser::barPhase(Analysis& a)
{
    auto addNormalised = [](std::array<double, 12>& sum, const std::array<float, 12>& x)
    {
        double total = 0.0;
        for (float e : x)
            total += e;
        // Each beat is scaled to sum to 1, so a loud beat doesn't outweigh its quiet partner. A
        // silent beat adds nothing.
        if (total > 0.0)
            for (int pc = 0; pc < 12; ++pc)
                sum[(size_t) pc] += x[(size_t) pc] / total;
    };
    std::array<double, 4> s {};
    const int count = (int) beatPositions.size();
    // The bounds keep the two beats before and the two from i on inside the list. With the minimum
    // of 8 beats, i runs from 2 to 5 and meets each phase once.
    for (int i = 2; i <= count - 3; ++i)
    {
        std::array<double, 12> prev {}, next {};
        addNormalised(prev, beatChroma[(size_t) i - 2]);
        addNormalised(prev, beatChroma[(size_t) i - 1]);
        addNormalised(next, beatChroma[(size_t) i]);
        addNormalised(next, beatChroma[(size_t) i + 1]);
        double dot = 0.0, pp = 0.0, nn = 0.0;
        for (int pc = 0; pc < 12; ++pc)
        {
            dot += prev[(size_t) pc] * next[(size_t) pc];
            pp += prev[(size_t) pc] * prev[(size_t) pc];
            nn += next[(size_t) pc] * next[(size_t) pc];
        }
        // One minus the cosine similarity: 0 for the same harmony, 1 when no pitch class is
        // shared. If either side is silent, no change is counted.
        const double change = (pp > 0.0 && nn > 0.0) ? 1.0 - dot / std::sqrt(pp * nn) : 0.0;
        const double bass = kBarBassWeight * interpolate(bassNovelty, beatPositions[(size_t) i])
            / (meanBassNovelty + kEps);
        // A complete change adds 4 while an average bass attack adds 0.15, so the bass mostly
        // decides where the harmony stands still.
        s[(size_t) (i % 4)] += kBarChangeWeight * change + bass;
    }
    a.downbeatPhase = 0;
    for (int k = 1; k < 4; ++k)
        if (s[(size_t) k] > s[(size_t) a.downbeatPhase])
            a.downbeatPhase = k;
}

void Analyser::firstDownbeat(Analysis& a)
{
    const double bar = kBarBeats * 60.0 / a.bpm;
    double t = a.beatTimes[(size_t) a.downbeatPhase];
    // Steps back in whole bars to the earliest downbeat. At 120 bpm a bar is 2 s, so 4.01 goes to
    // 0.01. The slack accepts a downbeat just before the start: 1.99 goes to -0.01, which is then
    // reported as 0.
    while (bar > 0.0 && t - bar >= -kDownbeatSlack)
        t -= bar;
    a.firstDownbeatSeconds = std::max(t, 0.0);
}

void Analyser::swing(Analysis& a)
{
    const double threshold = kSwingThreshold * meanNovelty;
    std::array<double, kSwingBins> histogram {};
    int found = 0;
    const int count = (int) beatPositions.size();
    const float* nov = noveltyCurve.data();
    for (int i = 0; i + 1 < count; ++i)
    {
        const double b = beatPositions[(size_t) i];
        double q = b;
        float qHeight = -1.0f;
        // Looks for the real attack within a tenth of a beat of the grid, so that the off-beat
        // distance is measured from what was played. If no frame is in range, q stays on the grid.
        for (int r = (int) (b - kSwingSearch * lag), end = (int) (b + kSwingSearch * lag); r <= end; ++r)
            if (r >= 0 && r < O && nov[r] > qHeight)
            {
                qHeight = nov[r];
                q = r;
            }
        double bestPosition = 0.0;
        float bestHeight = 0.0f;
        // Searches for the strongest off-beat peak from 0.45 to 0.78 of a beat after q, a span
        // that takes in both even eighths at 0.5 and triplet swing at 0.67.
        for (int r = (int) std::ceil(q + kOffBeatFrom * lag), end = (int) (q + kOffBeatTo * lag); r <= end; ++r)
        {
            // The peak test reads two frames on each side.
            if (r <= 1 || r + 2 >= O)
                continue;
            const float y = nov[r];
            if (y < nov[r - 1] || y < nov[r + 1] || y < nov[r - 2] || y < nov[r + 2])
                continue;
            if (y > bestHeight)
            {
                bestHeight = y;
                const bool curved = std::abs(curvatureOf(nov[r - 1], y, nov[r + 1])) >= 1e-9;
                bestPosition = r + (curved ? vertexOffset(nov[r - 1], y, nov[r + 1]) : 0.0);
            }
        }
        if (bestHeight > 0.0f && bestHeight > threshold)
        {
            const double ratio = (bestPosition - q) / lag;
            // One bin is a hundredth of a beat, so a ratio of 0.66 lands in bin 26. Votes are
            // weighted by peak height, which lets clear attacks outweigh faint ones.
            const int bin = clampTo((int) std::lround((ratio - kSwingBinStart) * 100.0), 0, kSwingBins - 1);
            histogram[(size_t) bin] += bestHeight;
            ++found;
        }
    }
    a.swingRatio = swingRatioOf(histogram);
    // More than a fifth of the beats must have an off-beat attack. Even eighths pass this as well,
    // so users of the flag must also look at the ratio.
    a.swingDetected = found > count / 5;
    if (! a.swingDetected)
        a.swingRatio = kMinSwing;
}

double Analyser::swingRatioOf(const std::array<double, kSwingBins>& histogram)
{
    constexpr std::array<double, 5> kernel { 1.0, 2.0, 3.0, 2.0, 1.0 };
    int best = 0;
    double bestValue = -1.0;
    for (int k = 0; k < kSwingBins; ++k)
    {
        double value = 0.0;
        for (int o = -2; o <= 2; ++o)
            if (k + o >= 0 && k + o < kSwingBins)
                value += kernel[(size_t) (o + 2)] * histogram[(size_t) (k + o)];
        // Smoothing favours a cluster over a lone spike: three neighbouring bins of 2 score 14 in
        // the middle, a single bin of 4 scores 12. Ties keep the lowest bin.
        if (value > bestValue)
        {
            bestValue = value;
            best = k;
        }
    }
    return clampTo(kSwingBinOffset + best / 100.0, kMinSwing, kMaxSwing);
}

// ---- Harmony, density, dynamics --------------------------------------------------

void Analyser::harmonicContext(Analysis& a)
{
    auto& context = a.harmonicContext;
    context.valid = true;
    std::array<double, 12> sum {};
    double largest = 0.0;
    for (int pc = 0; pc < 12; ++pc)
    {
        // The bass counts half, so it supports the key estimate without dominating it.
        sum[(size_t) pc] = chromaTotal[(size_t) pc] + 0.5 * bassChromaTotal[(size_t) pc];
        largest = std::max(largest, sum[(size_t) pc]);
    }
    // Scaled so that the strongest pitch class is 1; silence gives all zeros instead of a division
    // by zero.
    for (int pc = 0; pc < 12; ++pc)
        context.chroma[(size_t) pc] = largest > 0.0 ? (float) (sum[(size_t) pc] / largest) : 0.0f;
    // The share of energy below 150 Hz, multiplied by 4 and capped: a quarter of the energy or
    // more already reads as 1.
    context.bass = totalEnergy > 0.0 ? (float) clampTo(4.0 * lowEnergy / totalEnergy, 0.0, 1.0) : 0.0f;
    // Both outputs are given definite values before estimateKey gets them.
    a.keyRoot = -1;
    a.keyMinor = false;
    qzv::estimateKey(context.chroma, a.keyRoot, a.keyMinor);
}

// Scores every root and template by cosine similarity to the chroma, plus a bonus for bass on the
// root, and names the best match. outsideShare may be null; otherwise it receives the part of the
// chroma that the chosen chord doesn't explain.
juce::String Analyser::barChord(const std::array<float, 12>& chroma, const std::array<float, 12>& bass,
                                float* outsideShare)
{
    double total = 0.0, squares = 0.0, bassMax = 0.0;
    for (int pc = 0; pc < 12; ++pc)
    {
        total += chroma[(size_t) pc];
        squares += (double) chroma[(size_t) pc] * chroma[(size_t) pc];
        bassMax = std::max(bassMax, (double) bass[(size_t) pc]);
    }
    if (! (total > 0.0))
    {
        if (outsideShare != nullptr)
            *outsideShare = 0.0f;
        // barChords compares against this exact text to recognise a silent bar, so the two must
        // change together.
        return "-";
    }
    int bestRoot = 0;
    const Template* bestTemplate = &kTemplates[0];
    double bestScore = -std::numeric_limits<double>::infinity();
    for (int r = 0; r < 12; ++r)
        for (const auto& t : kTemplates)
        {
            double dot = 0.0;
            for (int n = 0; n < t.count; ++n)
                dot += chroma[(size_t) ((r + t.intervals[(size_t) n]) % 12)];
            // Equal C, E and G give 3 / sqrt(3 * 3) = 1 for the major triad, but 3 / sqrt(3 * 4) =
            // 0.87 for a four-note chord containing it, so a missing note costs score.
            const double cosine = dot / std::sqrt(squares * t.count);
            // Separates chords with the same notes: C, E, G, A fits both a sixth chord on C and a
            // minor seventh on A, and the stronger bass note decides. With no bass they tie, and
            // root 0 wins because it is tried first.
            const double bassBonus = bassMax > 0.0 ? kBassScore * bass[(size_t) r] / bassMax : 0.0;
            const double score = cosine + bassBonus - kNotePenalty * t.count
                - (t.quality == kDiminishedSeventh ? kDiminishedPenalty : 0.0);
            if (score > bestScore)
            {
                bestScore = score;
                bestRoot = r;
                bestTemplate = &t;
            }
        }
    if (outsideShare != nullptr)
    {
        double inside = 0.0;
        for (int n = 0; n < bestTemplate->count; ++n)
            inside += chroma[(size_t) ((bestRoot + bestTemplate->intervals[(size_t) n]) % 12)];
        *outsideShare = (float) (1.0 - inside / total);
    }
    const qzv::Chord chord { bestRoot, bestTemplate->quality, bestRoot, 0.0, 0.0 };
    return juce::String(chord.name());
}

void Analyser::barChords(Analysis& a)
{
    a.chordNames.clear();
    const int count = (int) beatPositions.size();
    double outsideSum = 0.0;
    int counted = 0;
    // Beats before the downbeat phase belong to no bar, and the last bar may have fewer than four.
    // Entry k of chordNames therefore starts at beat downbeatPhase + 4k.
    for (int first = a.downbeatPhase; first < count; first += (int) kBarBeats)
    {
        std::array<float, 12> chroma {}, bass {};
        for (int i = first; i < std::min(count, first + (int) kBarBeats); ++i)
        {
            // The bass on the first beat weighs four times as much as on the others, since that is
            // where the root is most likely played.
            const double weight = i == first ? kFirstBeatBass : kOtherBeatBass;
            const int from = harmonicFrameOf(beatPositions[(size_t) i]);
            const int to = std::min(H, std::max(from + 1, harmonicFrameOf(beatPositions[(size_t) i] + lag)));
            for (int pc = 0; pc < 12; ++pc)
            {
                chroma[(size_t) pc] += beatChroma[(size_t) i][(size_t) pc];
                double b = 0.0;
                for (int j = from; j < to; ++j)
                    b += frameBassChroma[(size_t) j][(size_t) pc];
                bass[(size_t) pc] += (float) (weight * b);
            }
        }
        float outside = 0.0f;
        const auto name = barChord(chroma, bass, &outside);
        // Silent bars stay in the chord list to keep its positions right, but are left out of the
        // average.
        if (name != "-")
        {
            outsideSum += outside;
            ++counted;
        }
        a.chordNames.push_back(name);
    }
    // An average outside share of 0.27 gives (0.27 - 0.12) / 0.3 = 0.5. The first 12% is treated
    // as the normal residue of overtones and passing notes.
    a.extensionShare = counted > 0 ? (float) clampTo((outsideSum / counted - kOutsideFloor) / kOutsideSpan, 0.1, 1.0)
                                   : kNoBarExtension;
}

void Analyser::density(Analysis& a)
{
    // Works on a copy because nth_element reorders its input, while frameRms must stay in time
    // order for the loop below and for dynamics.
    std::vector<float> sorted = frameRms;
    const auto middle = sorted.begin() + (std::ptrdiff_t)(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const float median = *middle;
    double countSum = 0.0;
    int frames = 0;
    for (int j = 0; j < H; ++j)
    {
        // Only frames at least as loud as the median count, so pauses and fading tails don't make
        // the playing seem sparse.
        if (! (frameRms[(size_t) j] >= median))
            continue;
        const auto& chroma = frameChroma[(size_t) j];
        const float largest = std::max(0.0f, *std::max_element(chroma.begin(), chroma.end()));
        // Counts pitch classes above 35% of the frame's strongest. A silent frame counts 0, as 0
        // is not greater than 0.
        int bins = 0;
        for (float e : chroma)
            bins += e > kDensityBinShare * largest ? 1 : 0;
        countSum += bins;
        ++frames;
    }
    // An average of 4 sounding pitch classes gives 0.5 and 6 gives 1; 2 or fewer ends at the floor
    // of 0.2.
    a.densityEstimate = frames > 0 ? (float) clampTo(0.25 * (countSum / frames - 2.0), 0.2, 1.0) : kNoFrameDensity;
}

// Measures dynamics as the standard deviation of the level per beat, in decibels. Two beats at -20
// and -14 dB have a mean of -17 and give 3.
void Analyser::dynamics(Analysis& a)
{
    std::vector<double> levels;
    levels.reserve(beatPositions.size());
    for (size_t i = 0; i + 1 < beatPositions.size(); ++i)
    {
        const int from = harmonicFrameOf(beatPositions[i]);
        const int to = harmonicFrameOf(beatPositions[i + 1]);
        // Beats past the last harmonic frame all map to H - 1, and very short ones can share a
        // frame; neither has a span to measure.
        if (to <= from)
            continue;
        double sum = 0.0;
        for (int j = from; j < to; ++j)
            sum += frameRms[(size_t) j];
        // A silent beat would enter as -180 dB because of kEps and swamp the deviation, so it is
        // skipped.
        if (sum > 0.0)
            levels.push_back(20.0 * std::log10(sum / (to - from) + kEps));
    }
    double deviation = 0.0;
    if (! levels.empty())
    {
        const double mean = std::accumulate(levels.begin(), levels.end(), 0.0) / (double) levels.size();
        double squares = 0.0;
        for (double l : levels)
            squares += (l - mean) * (l - mean);
        deviation = std::sqrt(squares / (double) levels.size());
    }
    a.dynamicsDb = (float) deviation;
}

// ---- Suggestions -------------------------------------------------------------------

namespace
{
// One kind of bass playing: the left-hand setting and motion amount it suggests, and the text
// shown for it.
struct BassRow
{
    int leftHand;
    float motion;
    const char* text;
};
const BassRow kWalking { 7, 0.9f, "walking (un basso per quarto)" };
const BassRow kInTwo { 0, 0.7f, "in due (1 e 3)" };
const BassRow kBallad { 0, 0.45f, "ballad (basso sui cambi, poco movimento)" };
const BassRow kStill { 0, 0.2f, "quasi fermo / tenuto" };
constexpr float kWalkingRate = 0.75f, kInTwoRate = 0.4f, kBalladRate = 0.2f;
constexpr float kRootlessBass = 0.35f, kRootlessRate = 0.4f;
constexpr int kRootless = 6;

constexpr double kSwungRatio = 0.57, kFastSwingBpm = 210.0;
constexpr int kGridEighths = 1, kGridSixteenths = 3, kGridJazz = 5;
constexpr int kSustainOff = 0, kSustainAuto = 2;

// kManyExtensions equals the fallback kNoBarExtension and is tested with a strict comparison, so a
// file with no usable bar doesn't select the extensions style.
constexpr float kFullChords = 0.6f, kManyExtensions = 0.6f, kSustainedOnsets = 0.9f;
constexpr double kMediumSwing = 0.58;
} // namespace

void Analyser::suggest(Analysis& a)
{
    // A deviation of 3 dB gives 0.25; the result is held between 0.15 and 0.6.
    a.suggestedHumanize = clampTo(a.dynamicsDb / 12.0f, 0.15f, 0.6f);

    const bool walking = ! a.rubato && a.bassOnsetsPerBeat >= kWalkingRate;
    // The thresholds are tested from the busiest bass down. In free time the per-beat rates mean
    // little, so the first two rows are ruled out and at most kBallad can be chosen.
    const BassRow& row = walking                            ? kWalking
        : (! a.rubato && a.bassOnsetsPerBeat >= kInTwoRate) ? kInTwo
        : a.bassOnsetsPerBeat >= kBalladRate                ? kBallad
                                                            : kStill;
    a.suggestedLeftHand = row.leftHand;
    a.suggestedBassMotion = row.motion;
    // Replaces only the left-hand setting; motion and text still come from the row. The bass limit
    // of 0.35 means that 8.75% of the energy lies below 150 Hz.
    if (! walking && a.harmonicContext.bass > kRootlessBass && a.bassOnsetsPerBeat >= kRootlessRate)
        a.suggestedLeftHand = kRootless;

    a.suggestedQuantise = ! a.rubato;
    const bool swung = a.swingDetected && a.swingRatio > kSwungRatio;
    // Swing needs both the flag and a ratio above 0.57, since the flag alone is also set by even
    // eighths. Swung music above 210 bpm gets the eighths grid, and unswung music gets sixteenths
    // at any tempo.
    a.suggestedGrid = swung ? (a.bpm > kFastSwingBpm ? kGridEighths : kGridJazz) : kGridSixteenths;
    a.suggestedSustain = walking ? kSustainOff : kSustainAuto;

    struct StyleRow
    {
        bool applies;
        int style;
        const char* text;
    };
    // Order is priority: the first row that applies wins, so free time overrides everything else.
    // The last row always applies, which guarantees that a style and its text are set.
    const StyleRow rules[] = {
        { a.rubato, 3, "tempo libero (rubato): aperto e lirico, alla Tessler" },
        { walking && a.densityEstimate >= kFullChords, 0, "swing con walking e accordi pieni: block chords" },
        { a.extensionShare > kManyExtensions, 2, "tante estensioni (9, 11, 13): upper structure, alla Brodwin" },
        { a.onsetsPerBeat < kSustainedOnsets && a.densityEstimate >= kFullChords, 4,
          "accordi pieni e tenuti: lush, alla Falvetti" },
        { a.swingDetected && a.swingRatio > kMediumSwing, 5, "swing medio e fraseggio leggero: Rolf Ashgrove" },
        { true, 3, "fraseggio arioso: aperto e lirico" },
    };
    for (const auto& rule : rules)
        if (rule.applies)
        {
            a.suggestedStyle = rule.style;
            a.styleText = juce::String::fromUTF8(rule.text);
            break;
        }
    a.bassText = juce::String::fromUTF8(row.text);
}
} // namespace qzref
