// The own transport and the click: the count-in bar when armed, Play and Stop
// rewinding, the click's events (beat filters, subdivisions, the limit of
// sixteen a block, when it sounds) and its voice with the tail after a stop.
#include "ProcessorFixture.h"

#include <cmath>

using namespace qzvtest;

namespace
{
constexpr double kClickGain = 0.25118864315095801; // "click_vol" starts at -12 dB
constexpr double kFirst = 1750.0, kOther = 1250.0, kSub = 900.0;

struct Heard
{
    long sample; // since the first block
    double frequency, amplitude;
};

struct Block
{
    long firstSample;
    double start, end;
    int n;
};

// A processor on its own transport (the play head gives no beat), run block by
// block while every click event is kept with its place in the whole run.
struct ClickRun
{
    QzVeskProcessor proc;
    TestPlayHead head;
    juce::AudioBuffer<float> audio;
    std::vector<Block> blocks; // those that played
    std::vector<Heard> heard;
    long samples = 0;
    double rate;

    explicit ClickRun(double sampleRate = kRate) : rate(sampleRate)
    {
        head.hasBeat = false;
        proc.setPlayHead(&head);
        proc.prepareToPlay(rate, kBlock);
    }

    void set(const char* id, float plain) { setPlain(proc, id, plain); }

    // What the editor's Play button does.
    void pressPlay()
    {
        if (proc.ownPlaying.load())
        {
            proc.ownPlaying = false;
            proc.ownRestart = true;
        }
        else
        {
            proc.ownRestart = true;
            proc.ownPlaying = true;
        }
    }

    void run(int n = kBlock)
    {
        audio.setSize(2, n, false, false, true);
        juce::MidiBuffer midi;
        proc.processBlock(audio, midi);
        head.advance(n, rate);
        if (proc.isPlaying.load())
            blocks.push_back({ samples, proc.displayBeat.load(), proc.lastBlockEndBeat, n });
        for (const auto& e : proc.clickEvents)
            heard.push_back({ samples + e.offset, e.frequency, e.amplitude });
        samples += n;
    }

    void runUntilBeat(double beat)
    {
        const double perBlock = kBlock / (rate * 60.0 / proc.transportBpm.load());
        while (proc.ownPosition + perBlock <= beat)
            run();
    }

    // Where the loop puts a click on `beat`: in the block that holds it, at
    // the integer part of its distance from that block's start (the block
    // starts are sums of block lengths, so this can be one sample before the
    // exact sample of the beat). A beat less than 1e-9 beats before a block
    // boundary belongs to the block after it.
    long loopSample(double beat) const
    {
        for (const auto& b : blocks)
            if (beat >= b.start - 1e-9 && beat < b.end - 1e-9)
            {
                const double spb = rate * 60.0 / proc.currentBpm.load();
                const double d = (beat - b.start) * spb;
                return b.firstSample + (d > 0.0 ? std::min((long) d, (long) b.n - 1) : 0);
            }
        return -1;
    }

    float peak(int from = 0) const
    {
        float m = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = from; i < audio.getNumSamples(); ++i)
                m = std::max(m, std::abs(audio.getSample(c, i)));
        return m;
    }
};

struct Expected
{
    double beat, frequency, amplitude;
};

void expectHeard(const std::vector<Heard>& heard, const std::vector<Expected>& expected, const ClickRun& run)
{
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].beat);
        EXPECT_EQ(heard[i].sample, run.loopSample(expected[i].beat));
        EXPECT_DOUBLE_EQ(heard[i].frequency, expected[i].frequency);
        EXPECT_NEAR(heard[i].amplitude, expected[i].amplitude * kClickGain, 1e-12);
    }
}
} // namespace

TEST(Click, ArmedPlayCountsInOneBarThroughEachBeatFilter)
{
    struct Case
    {
        const char* name;
        int beats;
        int quarters; // time signature n/4, or n/denominator
        std::vector<Expected> clicks;
        int denominator = 4;
    };
    const Case cases[] = {
        { "every beat",
          0,
          4,
          { { -4, kFirst, 1.0 },
            { -3, kOther, 0.7 },
            { -2, kOther, 0.7 },
            { -1, kOther, 0.7 },
            { 0, kFirst, 1.0 },
            { 1, kOther, 0.7 },
            { 2, kOther, 0.7 },
            { 3, kOther, 0.7 },
            { 4, kFirst, 1.0 },
            { 5, kOther, 0.7 },
            { 6, kOther, 0.7 },
            { 7, kOther, 0.7 } } },
        // The count-in's indices 0, -3, -2, -1 are none of them a positive odd number.
        { "2 and 4 leave the count-in silent",
          1,
          4,
          { { 1, kOther, 0.7 }, { 3, kOther, 0.7 }, { 5, kOther, 0.7 }, { 7, kOther, 0.7 } } },
        { "first only", 2, 4, { { -4, kFirst, 1.0 }, { 0, kFirst, 1.0 }, { 4, kFirst, 1.0 } } },
        { "every beat in 3/4",
          0,
          3,
          { { -3, kFirst, 1.0 },
            { -2, kOther, 0.7 },
            { -1, kOther, 0.7 },
            { 0, kFirst, 1.0 },
            { 1, kOther, 0.7 },
            { 2, kOther, 0.7 },
            { 3, kFirst, 1.0 },
            { 4, kOther, 0.7 },
            { 5, kOther, 0.7 },
            { 6, kFirst, 1.0 },
            { 7, kOther, 0.7 } } },
        { "2 and 4 in 3/4: the second beat only",
          1,
          3,
          { { 1, kOther, 0.7 }, { 4, kOther, 0.7 }, { 7, kOther, 0.7 } } },
        // 5/8 is 2.5 quarters, which round to 2 (ties to even): the index in the
        // bar counts in two, so beats 2 and 7 (positions 2 in their bars) are first beats.
        { "every beat in 5/8",
          0,
          5,
          { { -2, kFirst, 1.0 },
            { -1, kOther, 0.7 },
            { 0, kFirst, 1.0 },
            { 1, kOther, 0.7 },
            { 2, kFirst, 1.0 },
            { 3, kFirst, 1.0 },
            { 4, kOther, 0.7 },
            { 5, kFirst, 1.0 },
            { 6, kOther, 0.7 },
            { 7, kFirst, 1.0 } },
          8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClickRun r;
        r.head.timeSignature = std::pair { c.quarters, c.denominator };
        r.set(qzvp::id::clickMode, 1.0f); // only while recording
        r.set(qzvp::id::clickBeats, (float) c.beats);
        r.proc.recordState = QzVeskProcessor::armed;
        r.pressPlay();
        r.runUntilBeat(8.0);
        ASSERT_FALSE(r.blocks.empty());
        EXPECT_DOUBLE_EQ(r.blocks.front().start, -c.quarters * 4.0 / c.denominator);
        EXPECT_EQ(r.proc.recordState.load(), QzVeskProcessor::recording);
        expectHeard(r.heard, c.clicks, r);
    }
}

// Offsets are compared with the loop's own computation from each block's start;
// against the exact sample of the beat plus the subdivision they may be one
// sample early, never more.
TEST(Click, SubdivisionsAt120BpmAnd48kHz)
{
    struct Case
    {
        const char* name;
        int sub;
        std::vector<double> offsets; // in beats
        std::vector<long> samplesAfterBeat;
    };
    const Case cases[] = {
        { "eighths", 1, { 0.5 }, { 12000 } },
        { "triplets", 2, { 1.0 / 3.0, 2.0 / 3.0 }, { 8000, 16000 } },
        { "swung eighths", 3, { 2.0 / 3.0 }, { 16000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClickRun r;
        r.set(qzvp::id::clickMode, 2.0f);
        r.set(qzvp::id::clickSub, (float) c.sub);
        r.pressPlay();
        r.runUntilBeat(8.0);

        std::vector<Expected> expected;
        for (int b = 0; b < 8; ++b)
        {
            expected.push_back({ (double) b, b % 4 == 0 ? kFirst : kOther, b % 4 == 0 ? 1.0 : 0.7 });
            for (double o : c.offsets)
                expected.push_back({ b + o, kSub, 0.35 });
        }
        expectHeard(r.heard, expected, r);

        const size_t perBeat = 1 + c.offsets.size();
        ASSERT_EQ(r.heard.size(), 8 * perBeat);
        for (size_t i = 0; i < r.heard.size(); ++i)
        {
            const long beat = (long) (i / perBeat);
            const size_t k = i % perBeat;
            const long exact = beat * 24000 + (k == 0 ? 0 : c.samplesAfterBeat[k - 1]);
            EXPECT_GE(r.heard[i].sample, exact - 1) << i;
            EXPECT_LE(r.heard[i].sample, exact) << i;
        }
    }
}

TEST(Click, ABlockShorterThanABeatClicksWhatFallsInsideIt)
{
    struct Case
    {
        const char* name;
        double start;
        int n;
        int sub;
        std::vector<Expected> clicks;
    };
    const double oneSample = 1.0 / 24000.0;
    const Case cases[] = {
        { "the swung eighth just after beat 1", 1.65, 1000, 3, { { 1.0 + 2.0 / 3.0, kSub, 0.35 } } },
        { "both triplets after beat 1",
          1.2,
          12000,
          2,
          { { 1.0 + 1.0 / 3.0, kSub, 0.35 }, { 1.0 + 2.0 / 3.0, kSub, 0.35 } } },
        { "the eighth of beat 2, not the beat", 2.1, 12000, 1, { { 2.5, kSub, 0.35 } } },
        { "a block that starts on beat 3 clicks it", 3.0, 100, 0, { { 3.0, kOther, 0.7 } } },
        { "one sample after the beat it is past", 3.0 + oneSample, 100, 0, {} },
        { "a block that ends on the subdivision leaves it to the next", 1.5 - 100 * oneSample, 100, 1, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClickRun r;
        r.set(qzvp::id::clickMode, 2.0f);
        r.set(qzvp::id::clickSub, (float) c.sub);
        r.run(); // takes the first restart
        r.proc.ownPosition = c.start;
        r.proc.ownPlaying = true;
        r.samples = 0;
        r.heard.clear();
        r.run(c.n);
        ASSERT_EQ(r.blocks.size(), 1u);
        ASSERT_EQ(r.blocks[0].start, c.start);
        ASSERT_EQ(r.heard.size(), c.clicks.size());
        for (size_t i = 0; i < c.clicks.size(); ++i)
        {
            // The loop's offset: integer part of the distance from the block start.
            EXPECT_EQ(r.heard[i].sample, (long) ((c.clicks[i].beat - c.start) * 24000.0));
            EXPECT_DOUBLE_EQ(r.heard[i].frequency, c.clicks[i].frequency);
        }
    }
}

TEST(Click, AtMostSixteenEventsABlockInTimeOrder)
{
    struct Case
    {
        const char* name;
        double rate, bpm;
        int numerator;
        int beats, sub;
        size_t count;
        double beat = 0.0; // where the host starts the block
    };
    const Case cases[] = {
        { "4096 samples at 320 BPM and 48 kHz", 48000.0, 320.0, 4, 0, 2, 2 },
        { "4096 samples at 320 BPM and 1 kHz: 66 asked for", 1000.0, 320.0, 4, 0, 2, 16 },
        { "a host at a million BPM, first beats only", 48000.0, 1e6, 4, 2, 0, 16 },
        // One click in a bar of a million, and beats where adding one no longer
        // moves on: the block ends without spinning.
        { "an absurd tempo and bar", 48000.0, 1e300, 1000000, 2, 0, 1 },
        { "a beat past whole-beat precision is clicked once", 48000.0, 1e9, 4, 0, 0, 1, 1e17 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QzVeskProcessor p;
        TestPlayHead h;
        h.bpm = c.bpm;
        h.beat = c.beat;
        h.timeSignature = std::pair { c.numerator, 4 };
        h.play();
        p.setPlayHead(&h);
        p.prepareToPlay(c.rate, 4096);
        setPlain(p, qzvp::id::clickMode, 2.0f);
        setPlain(p, qzvp::id::clickBeats, (float) c.beats);
        setPlain(p, qzvp::id::clickSub, (float) c.sub);

        runBlock(p, &h, 4096, {}, c.rate);
        ASSERT_EQ((size_t) p.clickEvents.size(), c.count);
        for (int i = 1; i < p.clickEvents.size(); ++i)
            EXPECT_LE(p.clickEvents[i - 1].offset, p.clickEvents[i].offset);
        EXPECT_EQ(p.clickEvents[0].offset, 0);
        EXPECT_DOUBLE_EQ(p.clickEvents[0].frequency, kFirst);
    }

    // With 66 events asked for, the first sixteen in time order are kept:
    // beats 0 to 4 with their triplets, then beat 5 (187.5 samples a beat).
    QzVeskProcessor p;
    TestPlayHead h;
    h.bpm = 320.0;
    h.play();
    p.setPlayHead(&h);
    p.prepareToPlay(1000.0, 4096);
    setPlain(p, qzvp::id::clickMode, 2.0f);
    setPlain(p, qzvp::id::clickSub, 2.0f);
    runBlock(p, &h, 4096, {}, 1000.0);
    ASSERT_EQ(p.clickEvents.size(), 16);
    for (int i = 0; i < 16; ++i)
    {
        const int b = i / 3, k = i % 3;
        const double beat = b + (k == 0 ? 0.0 : k == 1 ? 1.0 / 3.0 : 2.0 / 3.0);
        EXPECT_EQ(p.clickEvents[i].offset, (int) (beat * 187.5)) << i;
        EXPECT_DOUBLE_EQ(p.clickEvents[i].frequency, k != 0 ? kSub : b % 4 == 0 ? kFirst : kOther) << i;
    }
}

TEST(Click, WhenTheClickSounds)
{
    struct Case
    {
        const char* name;
        int mode;
        bool armed, offline;
        bool clicks;
    };
    const Case cases[] = {
        { "off, even while recording", 0, true, false, false },
        { "while recording, only playing", 1, false, false, false },
        { "while recording, recording", 1, true, false, true },
        { "always, only playing", 2, false, false, true },
        { "always, but rendering offline", 2, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClickRun r;
        r.proc.setNonRealtime(c.offline);
        r.set(qzvp::id::clickMode, (float) c.mode);
        if (c.armed)
            r.proc.recordState = QzVeskProcessor::armed;
        r.pressPlay();
        float loudest = 0.0f;
        for (int b = 0; b < 100; ++b) // about two beats
        {
            r.run();
            loudest = std::max(loudest, r.peak());
        }
        EXPECT_EQ(! r.heard.empty(), c.clicks);
        EXPECT_EQ(loudest > 0.0f, c.clicks);
    }
}

TEST(OwnTransport, PlayAndStopRewind)
{
    ClickRun r;
    const double perBlock = kBlock / 24000.0;
    r.pressPlay();
    r.run();
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_DOUBLE_EQ(r.blocks.back().start, 0.0);
    for (int b = 0; b < 9; ++b)
        r.run();
    EXPECT_NEAR(r.proc.ownPosition, 10 * perBlock, 1e-12);

    r.pressPlay(); // Stop: rewinds at the next block, then stays
    r.run();
    EXPECT_FALSE(r.proc.isPlaying.load());
    EXPECT_DOUBLE_EQ(r.proc.ownPosition, 0.0);
    r.run();
    EXPECT_DOUBLE_EQ(r.proc.ownPosition, 0.0);

    // Armed, Play starts a bar early; Stop while recording finishes the take
    // and rewinds to 0, the state no longer armed.
    r.proc.recordState = QzVeskProcessor::armed;
    r.pressPlay();
    r.run();
    EXPECT_DOUBLE_EQ(r.blocks.back().start, -4.0);
    for (int b = 0; b < 4; ++b)
        r.run();
    EXPECT_DOUBLE_EQ(r.blocks.back().start, -4.0 + 4 * perBlock);
    r.pressPlay();
    r.run();
    EXPECT_EQ(r.proc.recordState.load(), QzVeskProcessor::finished);
    EXPECT_DOUBLE_EQ(r.proc.ownPosition, 0.0);

    // A stopped own transport keeps a position it was given until the next restart.
    r.proc.ownPosition = 3.0;
    r.run();
    EXPECT_DOUBLE_EQ(r.proc.ownPosition, 3.0);
}

TEST(Click, TheTailDecaysAfterAStopOrWithTheClickSwitchedOff)
{
    enum Ending
    {
        stop,
        switchedOff
    };
    for (Ending ending : { stop, switchedOff })
    {
        SCOPED_TRACE(ending == stop ? "stop" : "switched off");
        ClickRun r;
        r.set(qzvp::id::clickMode, 2.0f);
        r.pressPlay();
        r.run(); // beat 0 clicks at sample 0
        ASSERT_EQ(r.heard.size(), 1u);
        if (ending == stop)
            r.pressPlay();
        else
            r.set(qzvp::id::clickMode, 0.0f);

        float previous = r.peak(kBlock / 2);
        int silentFrom = -1;
        for (int b = 0; b < 40 && silentFrom < 0; ++b)
        {
            r.run();
            EXPECT_TRUE(r.proc.clickEvents.empty());
            const float now = r.peak();
            if (now == 0.0f)
                silentFrom = b;
            else
                EXPECT_LT(now, previous) << b;
            previous = now;
        }
        // Decays to the rendering threshold of 1e-5 in about 0.2 s (tone time
        // constant 18 ms), then stays silent.
        ASSERT_GT(silentFrom, 10);
        EXPECT_LT(silentFrom, 25);
        for (int b = 0; b < 5; ++b)
        {
            r.run();
            EXPECT_EQ(r.peak(), 0.0f);
        }
    }
}

// The voice against its formula, sample for sample and bit for bit, over
// several clicks that cut into each other's tails: a decaying sine with a
// noise burst from the same generator, on both channels, after the volume
// (which does not touch it); the phase steps by frequency times 2 pi times dt
// in that order, and is never wrapped.
TEST(Click, VoiceFollowsItsFormulaExactly)
{
    struct Case
    {
        const char* name;
        double rate, bpm;
        int sub;
        float db;
    };
    const Case cases[] = {
        { "beats at 120 BPM and 48 kHz", 48000.0, 120.0, 0, -12.0f },
        { "triplets at 44.1 kHz", 44100.0, 137.5, 2, -3.0f },
        { "eighths at 96 kHz, full volume", 96000.0, 96.0, 1, 0.0f },
        { "swung eighths, quiet, fast", 22050.0, 301.0, 3, -37.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClickRun r(c.rate);
        r.set(qzvp::id::volume, -100.0f); // only the click is left
        r.set(qzvp::id::clickMode, 2.0f);
        r.set(qzvp::id::clickSub, (float) c.sub);
        r.set(qzvp::id::clickVol, c.db);
        r.proc.transportBpm = c.bpm;
        r.proc.clickRandom.setSeed(77);
        juce::Random noise(77);
        r.pressPlay();

        const double dt = 1.0 / c.rate;
        double phase = 0.0, frequency = 1000.0, tone = 0.0, burst = 0.0;
        const long total = (long) (c.rate * 60.0 / c.bpm * 2.5); // two and a half beats
        for (long done = 0; done < total; done += kBlock)
        {
            r.run();
            if (done == 0)
            {
                // The first click, at once: the accented pitch at the click level.
                ASSERT_FALSE(r.proc.clickEvents.empty());
                EXPECT_EQ(r.proc.clickEvents[0].offset, 0);
                EXPECT_DOUBLE_EQ(r.proc.clickEvents[0].frequency, kFirst);
                EXPECT_NEAR(r.proc.clickEvents[0].amplitude, std::pow(10.0, c.db / 20.0), 1e-9);
            }
            for (int i = 0; i < kBlock; ++i)
            {
                for (const auto& e : r.proc.clickEvents)
                    if (e.offset == i)
                    {
                        frequency = e.frequency;
                        tone = burst = e.amplitude;
                        phase = 0.0;
                    }
                float expected = 0.0f;
                if (tone >= 1e-5 || burst >= 1e-5)
                {
                    const double u = noise.nextFloat();
                    expected = (float) (std::sin(phase) * tone * 0.55 + (2.0 * u - 1.0) * burst * 0.25);
                    phase += frequency * juce::MathConstants<double>::twoPi * dt;
                    tone *= std::exp(-dt / 0.018);
                    burst *= std::exp(-dt / 0.002);
                }
                ASSERT_EQ(r.audio.getSample(0, i), expected) << "sample " << done + i;
                ASSERT_EQ(r.audio.getSample(1, i), expected) << "sample " << done + i;
            }
            // The voice's state carries into the next block exactly as computed.
            ASSERT_EQ(r.proc.clickPhase, phase) << "block from " << done;
            ASSERT_EQ(r.proc.clickFrequency, frequency);
            ASSERT_EQ(r.proc.clickToneLevel, tone);
            ASSERT_EQ(r.proc.clickNoiseLevel, burst);
        }
        EXPECT_GE(r.heard.size(), 3u);
    }
}
