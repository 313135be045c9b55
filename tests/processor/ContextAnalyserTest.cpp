// The side-chain listener on synthetic sines: where the chroma peaks, how the
// bass presence moves, the silence floor, stereo averaging, frames counted
// across blocks, reset, and the context it reports.
#include "ContextAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;
constexpr int kFrame = ContextAnalyser::kFrame;

// A sine of `hz` at `amplitude`, continuing its phase across calls.
struct Sine
{
    double hz, rate, amplitude = 0.5;
    long long sample = 0;

    std::vector<float> next(int n)
    {
        std::vector<float> out((size_t) n);
        for (auto& s : out)
            s = (float) (amplitude * std::sin(2.0 * kPi * hz * (double) sample++ / rate));
        return out;
    }
};

void pushMono(ContextAnalyser& a, const std::vector<float>& samples)
{
    const float* channels[] = { samples.data() };
    a.push(channels, 1, (int) samples.size());
}

// `frames` whole frames of the sine, in blocks of `block` samples.
void listen(ContextAnalyser& a, Sine& sine, int frames, int block = 512)
{
    for (int done = 0; done < frames * kFrame; done += block)
        pushMono(a, sine.next(std::min(block, frames * kFrame - done)));
}

int peakIndex(const qzv::Context& c)
{
    return (int) (std::max_element(c.chroma.begin(), c.chroma.end()) - c.chroma.begin());
}

struct Snapshot
{
    std::array<float, 12> chroma;
    float bass, total;
    explicit Snapshot(const ContextAnalyser& a) : bass(a.bassEnergy.load()), total(a.totalEnergy.load())
    {
        for (size_t p = 0; p < 12; ++p)
            chroma[p] = a.chroma[p].load();
    }
    bool operator==(const Snapshot& o) const { return chroma == o.chroma && bass == o.bass && total == o.total; }
};
} // namespace

TEST(ContextAnalyser, WindowIsAHannScaledToTheFrameLength)
{
    ContextAnalyser a;
    double sum = 0.0;
    for (float w : a.window)
        sum += w;
    EXPECT_NEAR(sum, 4096.0, 1e-2);
    EXPECT_EQ(a.window[0], 0.0f);
    EXPECT_NEAR(a.window[4095], 0.0f, 1e-6);
    EXPECT_NEAR(a.window[2048], 4096.0 / 2047.5, 1e-3); // the peak of a Hann of sum 4096
    EXPECT_EQ(a.ringIndex, 0);
    EXPECT_EQ(a.sampleRate, 48000.0);
    EXPECT_FALSE(a.toContext().valid);
}

TEST(ContextAnalyser, SinesPeakAtTheirPitchClass)
{
    struct Case
    {
        const char* name;
        double rate, hz;
        int peak;
        float bassFrom, bassTo; // range of the bass presence
    };
    const Case cases[] = {
        { "440 Hz at 48 kHz: A, no bass", 48000.0, 440.0, 9, 0.0f, 0.01f },
        { "110 Hz at 44.1 kHz: A, a full bass", 44100.0, 110.0, 9, 0.99f, 1.0f },
        // At 48 kHz 110 Hz falls between bins 9 (105.5 Hz, nearest G#) and
        // 10 (117.2 Hz, A#): the nearer, stronger bin wins.
        { "110 Hz at 48 kHz: between bins, G#", 48000.0, 110.0, 8, 0.99f, 1.0f },
        { "220 Hz at 48 kHz: A below the bass band", 48000.0, 220.0, 9, 0.0f, 0.01f },
        { "261.6 Hz at 48 kHz: C", 48000.0, 261.63, 0, 0.0f, 0.01f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContextAnalyser a;
        a.prepare(c.rate);
        Sine sine { c.hz, c.rate };
        listen(a, sine, 6, 441);
        const auto heard = a.toContext();
        EXPECT_TRUE(heard.valid);
        EXPECT_EQ(peakIndex(heard), c.peak);
        EXPECT_GE(heard.bass, c.bassFrom);
        EXPECT_LE(heard.bass, c.bassTo);
        // Normalised to each frame's peak and smoothed: 1 - 0.92^6 after six frames.
        EXPECT_NEAR(heard.chroma[(size_t) c.peak], 1.0 - std::pow(0.92, 6), 1e-4);
    }

    // A 440 Hz sine leaves next to nothing below 150 Hz.
    ContextAnalyser a;
    Sine sine { 440.0, 48000.0 };
    listen(a, sine, 4);
    EXPECT_LT(a.bassEnergy.load(), 1e-6f * a.totalEnergy.load());
}

// One frame of two sines centred on bins, so each lies in bins k - 1, k, k + 1
// with magnitudes 1/2, 1, 1/2 of its peak. The reference tone is the frame's
// loudest pitch class; the other class is compared with it.
TEST(ContextAnalyser, BandEdgesAndMagnitudesSetThePitchClassWeights)
{
    struct Tone
    {
        double hz, amplitude;
    };
    struct Case
    {
        const char* name;
        double rate;
        Tone reference, other;
        int referenceClass;
        std::vector<std::pair<int, float>> shares; // pitch class, weight relative to the reference's
    };
    const Case cases[] = {
        // Bins of 7.8125 Hz: F# 750 Hz (bin 96) and B 1000 Hz (bin 128), a quarter as loud.
        { "weights add magnitudes, not energies", 32000.0, { 750.0, 0.4 }, { 1000.0, 0.1 }, 6, { { 11, 0.25f } } },
        // 2000 Hz is bin 256 itself: only bin 255 (B) below it counts.
        { "2000 Hz is past the band", 32000.0, { 750.0, 0.4 }, { 2000.0, 0.4 }, 6, { { 11, 0.25f } } },
        // Bins of 6.875 Hz: E 330 Hz (bin 48); 55 Hz (A) is bin 8 itself, only
        // bin 9 (61.9 Hz, B) above it counts.
        { "55 Hz is below the band", 28160.0, { 330.0, 0.4 }, { 55.0, 0.4 }, 4, { { 9, 0.0f }, { 11, 0.25f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContextAnalyser a;
        a.prepare(c.rate);
        Sine reference { c.reference.hz, c.rate, c.reference.amplitude },
            other { c.other.hz, c.rate, c.other.amplitude };
        auto frame = reference.next(kFrame);
        const auto second = other.next(kFrame);
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] += second[i];
        pushMono(a, frame);
        const float top = a.chroma[(size_t) c.referenceClass].load();
        ASSERT_NEAR(top, 0.08f, 1e-6f); // the frame's peak, after one frame of smoothing
        for (auto [pitchClass, share] : c.shares)
            EXPECT_NEAR(a.chroma[(size_t) pitchClass].load() / top, share, 0.02f) << "class " << pitchClass;
    }
}

TEST(ContextAnalyser, TheDcBinIsNotHeard)
{
    // A DC offset under a 440 Hz sine: bin 0 would count as bass and as energy;
    // left out, only the offset's leakage into bin 1 does.
    struct Case
    {
        const char* name;
        float offset, presenceFrom, presenceTo;
    };
    const Case cases[] = {
        { "no offset", 0.0f, 0.0f, 0.001f },
        { "an offset of 0.1", 0.1f, 0.04f, 0.09f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContextAnalyser a;
        Sine sine { 440.0, 48000.0, 0.5 };
        auto frame = sine.next(kFrame);
        for (auto& s : frame)
            s += c.offset;
        pushMono(a, frame);
        const auto heard = a.toContext();
        EXPECT_GE(heard.bass, c.presenceFrom);
        EXPECT_LE(heard.bass, c.presenceTo);
        EXPECT_EQ(peakIndex(heard), 9);
    }
}

TEST(ContextAnalyser, BassPresenceRisesWithABassUnderTheBand)
{
    // A band at 440 Hz, then a 110 Hz bass as loud joins: half the energy is
    // bass, so the presence climbs frame by frame to its limit of 1.
    ContextAnalyser a;
    a.prepare(44100.0);
    Sine band { 440.0, 44100.0, 0.5 }, bass { 110.0, 44100.0, 0.5 };
    listen(a, band, 4);
    float last = a.toContext().bass;
    EXPECT_LT(last, 0.01f);
    for (int frame = 0; frame < 30; ++frame)
    {
        auto upper = band.next(kFrame), lower = bass.next(kFrame);
        for (size_t i = 0; i < upper.size(); ++i)
            upper[i] += lower[i];
        pushMono(a, upper);
        const float now = a.toContext().bass;
        EXPECT_GE(now, last) << frame;
        last = now;
    }
    EXPECT_GT(last, 0.99f);
    EXPECT_LE(last, 1.0f);
    EXPECT_GT(a.chroma[9].load(), 0.9f); // both sines are A
}

TEST(ContextAnalyser, FramesAreCountedAcrossBlocks)
{
    ContextAnalyser a;
    Sine sine { 440.0, 48000.0 };
    pushMono(a, sine.next(kFrame - 1));
    EXPECT_EQ(a.ringIndex, kFrame - 1);
    EXPECT_EQ(a.totalEnergy.load(), 0.0f); // not a whole frame yet
    pushMono(a, sine.next(2));
    EXPECT_EQ(a.ringIndex, 1);
    const float afterOne = a.totalEnergy.load();
    EXPECT_GT(afterOne, 0.0f);
    pushMono(a, sine.next(kFrame - 2));
    EXPECT_EQ(a.totalEnergy.load(), afterOne);
    pushMono(a, sine.next(1));
    EXPECT_GT(a.totalEnergy.load(), afterOne);

    // Preparation restarts the frame and keeps what was heard.
    pushMono(a, sine.next(100));
    const Snapshot heard(a);
    a.prepare(48000.0);
    EXPECT_EQ(a.ringIndex, 0);
    EXPECT_TRUE(Snapshot(a) == heard);
}

TEST(ContextAnalyser, BelowTheEnergyFloorNothingChanges)
{
    struct Case
    {
        const char* name;
        double amplitude; // mean square is amplitude^2 / 2
        bool changes;
    };
    const Case cases[] = {
        { "digital silence", 0.0, false },         { "mean square 5e-9", 1.0e-4, false },
        { "mean square 9.8e-8", 4.427e-4, false }, { "mean square 1.02e-7", 4.52e-4, true },
        { "a normal level", 0.3, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContextAnalyser a;
        Sine loud { 330.0, 48000.0 };
        listen(a, loud, 3);
        const Snapshot before(a);
        Sine quiet { 523.25, 48000.0, c.amplitude };
        listen(a, quiet, 3);
        EXPECT_EQ(! (Snapshot(a) == before), c.changes);
    }
}

TEST(ContextAnalyser, StereoIsAveragedIntoMono)
{
    Sine left { 440.0, 48000.0, 0.4 }, right { 659.26, 48000.0, 0.2 };
    ContextAnalyser stereo, mono;
    for (int b = 0; b < 3 * kFrame / 512; ++b)
    {
        const auto l = left.next(512), r = right.next(512);
        const float* pair[] = { l.data(), r.data() };
        stereo.push(pair, 2, 512);
        std::vector<float> mix(512);
        for (size_t i = 0; i < mix.size(); ++i)
            mix[i] = (l[i] + r[i]) / 2.0f;
        pushMono(mono, mix);
    }
    EXPECT_TRUE(Snapshot(stereo) == Snapshot(mono));
    EXPECT_GT(stereo.totalEnergy.load(), 0.0f);

    // Opposite channels cancel: silence, which changes nothing.
    ContextAnalyser cancelled;
    Sine s { 440.0, 48000.0 };
    for (int b = 0; b < 2 * kFrame / 512; ++b)
    {
        const auto l = s.next(512);
        std::vector<float> r(l.size());
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = -l[i];
        const float* pair[] = { l.data(), r.data() };
        cancelled.push(pair, 2, 512);
    }
    EXPECT_EQ(cancelled.totalEnergy.load(), 0.0f);
}

TEST(ContextAnalyser, AfterResetTheContextIsInvalidUntilAFrameIsHeard)
{
    std::atomic<bool> reprocess { false };
    ContextAnalyser a(&reprocess);
    Sine sine { 440.0, 48000.0 };
    listen(a, sine, 5);
    pushMono(a, sine.next(1000)); // a frame part-filled
    ASSERT_TRUE(a.toContext().valid);

    a.reset();
    EXPECT_TRUE(reprocess.load());
    const auto cleared = a.toContext();
    EXPECT_FALSE(cleared.valid);
    EXPECT_EQ(cleared.bass, 0.0f);
    for (float c : cleared.chroma)
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(a.ringIndex, 1000); // the ring is kept

    // The kept part of the frame counts: the context returns when it is full.
    pushMono(a, sine.next(kFrame - 1001));
    EXPECT_FALSE(a.toContext().valid);
    pushMono(a, sine.next(1));
    const auto heard = a.toContext();
    EXPECT_TRUE(heard.valid);
    EXPECT_EQ(peakIndex(heard), 9);
    EXPECT_NEAR(heard.chroma[9], 0.08f, 1e-6f);
}

TEST(ContextAnalyser, ContextFromTheSmoothedValues)
{
    struct Case
    {
        const char* name;
        float chromaEach, bass, total;
        bool valid;
        float presence;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "nothing heard", 0.0f, 0.0f, 0.0f, false, 0.0f },
        { "bass a fifth of the energy", 0.1f, 2.0f, 10.0f, true, 0.5f },
        { "bass half the energy: limited to 1", 0.1f, 5.0f, 10.0f, true, 1.0f },
        { "chroma sum at the floor", 0.001f / 12.0f, 0.0f, 10.0f, false, 0.0f },
        { "energy at the floor", 0.1f, 0.0f, 0.0001f, false, 0.0f },
        { "energy just above the floor", 0.1f, 0.0f, 0.00011f, true, 0.0f },
        { "no positive total: no bass", 0.1f, 3.0f, -1.0f, false, 0.0f },
        { "a broken bass value counts as none", 0.1f, nan, 10.0f, true, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ContextAnalyser a;
        for (auto& v : a.chroma)
            v = c.chromaEach;
        a.bassEnergy = c.bass;
        a.totalEnergy = c.total;
        const auto context = a.toContext();
        EXPECT_EQ(context.valid, c.valid);
        EXPECT_FLOAT_EQ(context.bass, c.presence);
        for (float v : context.chroma)
            EXPECT_EQ(v, c.chromaEach);
    }
}

TEST(ContextAnalyser, ABrokenFrameIsNotHeard)
{
    // One NaN or infinite sample would otherwise poison every smoothed value for good.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        ContextAnalyser a;
        Sine sine { 440.0, 48000.0 };
        listen(a, sine, 3);
        const Snapshot before(a);
        auto frame = sine.next(kFrame);
        frame[100] = bad;
        pushMono(a, frame);
        EXPECT_TRUE(Snapshot(a) == before);
        listen(a, sine, 1);
        EXPECT_TRUE(std::isfinite(a.totalEnergy.load()));
        EXPECT_TRUE(a.toContext().valid);
    }
}
