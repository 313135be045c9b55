// The analysis on synthetic recordings: time grid, harmony and suggestions.
#include "Analyser.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

using qzref::Analyser;
using qzref::Analysis;
using qzreftest::Piece;

namespace
{
// Each call builds a fresh Analyser, so no result can depend on the recording analysed before it.
Analysis analyse(const Piece& p) { return Analyser().analyse(qzreftest::renderAudio(p)); }

// Flattens the main results into one line for SCOPED_TRACE, so a failed check also shows the
// tempo, grid, key and chords it came from.
std::string describe(const Analysis& a)
{
    std::string s = "ok " + std::to_string(a.ok) + " msg '" + a.message.toStdString() + "' bpm " + std::to_string(a.bpm)
        + " conf " + std::to_string(a.tempoConfidence) + " dbl " + std::to_string(a.tempoDoubled) + " hlv "
        + std::to_string(a.tempoHalved) + " onsets " + std::to_string(a.onsetsPerBeat) + " bass "
        + std::to_string(a.bassOnsetsPerBeat) + " swing " + std::to_string(a.swingRatio) + "/"
        + std::to_string(a.swingDetected) + " down " + std::to_string(a.firstDownbeatSeconds) + " phase "
        + std::to_string(a.downbeatPhase) + " key " + std::to_string(a.keyRoot) + (a.keyMinor ? "m" : "") + " chords";
    // Twelve chord names at most keep the trace readable on long recordings; the size check covers
    // analyses that failed early and have fewer.
    for (size_t i = 0; i < a.chordNames.size() && i < 12; ++i)
        s += " " + a.chordNames[i].toStdString();
    return s;
}
} // namespace

// Clicks have low end too, one bass attack per beat: a first estimate of half
// the tempo is doubled back. Two bass attacks a beat double the tempo, unless
// the double would pass the limit.
TEST(ReferenceTempo, TempoOfClickTracksAndTheirBass)
{
    // One table drives both the plain click tracks and the ones with bass. expectedBpm is kept
    // apart from bpm because doubling makes the reported tempo differ from the rendered one.
    struct Case
    {
        const char* what;
        double bpm;
        float bass;
        int bassPerBeat;
        double expectedBpm;
        bool doubled;
        float minBassOnsetsPerBeat; // 0: not checked
    };
    const Case cases[] = {
        { "72 BPM", 72.0, 0.0f, 0, 72.0, false, 0.0f },
        { "100 BPM", 100.0, 0.0f, 0, 100.0, false, 0.0f },
        { "120 BPM", 120.0, 0.0f, 0, 120.0, false, 0.0f },
        { "140 BPM", 140.0, 0.0f, 0, 140.0, false, 0.0f },
        { "200 BPM, first found at half", 200.0, 0.0f, 0, 200.0, true, 0.0f },
        // The attack rates are per new beat, and a beat sits between each two old ones.
        { "bass on every half beat doubles 90 to 180", 90.0, 0.8f, 2, 180.0, true, 0.85f },
        { "170 stays: 340 is past the limit", 170.0, 0.8f, 2, 170.0, false, 1.7f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Piece p;
        p.bpm = c.bpm;
        p.seconds = 24.0;
        p.bass = c.bass;
        p.bassPerBeat = c.bassPerBeat;
        const auto a = analyse(p);
        SCOPED_TRACE(describe(a));
        // ASSERT leaves the whole test, not just this case, so one failed analysis also skips the
        // later rows. That is the price of not reading fields which mean nothing without ok.
        ASSERT_TRUE(a.ok);
        // Clicks alone allow one percent, so 0.72 at 72 BPM and 2.0 at 200. With bass the margin
        // is a flat 2 BPM, because bpm may be half of expectedBpm there and a percentage of it
        // would be misleading.
        EXPECT_NEAR(a.bpm, c.expectedBpm, c.bass > 0.0f ? 2.0 : c.bpm * 0.01);
        EXPECT_FALSE(a.rubato);
        EXPECT_EQ(a.tempoDoubled, c.doubled);
        EXPECT_FALSE(a.tempoHalved);
        // The small subtraction turns the strict comparison into "at least": a row with 0 passes
        // at a rate of exactly 0, since 0 is greater than -0.000001.
        EXPECT_GT(a.bassOnsetsPerBeat, c.minBassOnsetsPerBeat - 1e-6f);
        ASSERT_GE(a.beatTimes.size(), 3u);
        // The beat grid has to follow the corrected tempo, not just the number in bpm. For 90
        // doubled to 180 the first two beats must lie 0.333 s apart; a grid left at the old tempo
        // would give 0.667 s.
        EXPECT_NEAR(a.beatTimes[1] - a.beatTimes[0], 60.0 / c.expectedBpm, 0.01);
    }
}

TEST(ReferenceSwing, OffBeatsAtTwoThirdsAreSwungAndHalvesStraight)
{
    Piece swung;
    swung.bpm = 140.0;
    swung.offBeat = 0.25f;
    swung.offBeatAt = 2.0 / 3.0;
    const auto a = analyse(swung);
    SCOPED_TRACE(describe(a));
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.swingDetected);
    // The ratio comes out 0.04 below the place of the off-beat: 0.67 less 0.04 is 0.63. The margin
    // of 0.021 allows for two histogram steps of 0.01 either way.
    EXPECT_NEAR(a.swingRatio, 0.63, 0.021);

    Piece straight = swung;
    straight.offBeatAt = 0.5;
    const auto b = analyse(straight);
    SCOPED_TRACE(describe(b));
    ASSERT_TRUE(b.ok);
    // Exact equality holds because 0.50 less 0.04 is 0.46, which is raised to the floor of 0.5,
    // and small timing errors vanish in that clamp. swingDetected is not tested here, as straight
    // off-beats set it too.
    EXPECT_EQ(b.swingRatio, 0.5);
}

TEST(ReferenceHarmony, ChordsPerBar)
{
    Piece p;
    p.bpm = 120.0;
    p.seconds = 24.0;
    p.lead = 0.3;
    p.downbeatClick = 0.3f;
    // One chord per bar as MIDI notes, repeated in a cycle of four: C, C minor, F and G seventh.
    p.bars = { { 60, 64, 67 }, { 60, 63, 67 }, { 65, 69, 72 }, { 67, 71, 74, 77 } };
    // Sixteen notes, four to a bar, so the bass always plays the root of the chord above it: 48 is
    // C under the first two bars, 41 is F and 43 is G. Changing the bars without this line would
    // pull the chord roots apart.
    p.bassLine = { 48, 48, 48, 48, 48, 48, 48, 48, 41, 41, 41, 41, 43, 43, 43, 43 };
    const auto a = analyse(p);
    SCOPED_TRACE(describe(a));
    ASSERT_TRUE(a.ok);
    EXPECT_NEAR(a.bpm, 120.0, 1.2);
    EXPECT_NEAR(a.firstDownbeatSeconds, 0.3, 0.03);
    const std::vector<juce::String> cycle { "C", "Cm", "F", "G7" };
    // A bar lasts 2 s at 120 BPM, so 24 s with a lead of 0.3 s hold a little under twelve bars.
    // Ten leaves room for an incomplete last one.
    ASSERT_GE(a.chordNames.size(), 10u);
    // The last bar is left out because the recording may end inside it. Writing the bound as bar +
    // 1 also avoids unsigned wrap-around if the list were empty.
    for (size_t bar = 0; bar + 1 < a.chordNames.size(); ++bar)
        EXPECT_EQ(a.chordNames[bar], cycle[bar % 4]) << "bar " << bar;
    EXPECT_EQ(a.keyRoot, 0);
}

TEST(ReferenceTempo, FirstDownbeatIsNeverNegativeAndUnderOneBar)
{
    struct Case
    {
        double bpm, lead;
    };
    // The leads cover none at all, less than a bar and more than a bar. At 150 BPM a bar is 1.6 s,
    // so a lead of 3.7 s spans two whole bars and the first downbeat is expected at 0.5 s; at 96
    // BPM the 2.2 s still fit in one bar of 2.5 s.
    for (const auto& c :
         { Case { 120.0, 0.0 }, Case { 120.0, 0.9 }, Case { 96.0, 2.2 }, Case { 150.0, 3.7 }, Case { 84.0, 0.05 } })
    {
        Piece p;
        p.bpm = c.bpm;
        p.lead = c.lead;
        p.seconds = 22.0;
        p.downbeatClick = 0.3f;
        p.bars = { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 57, 60, 64 } };
        const auto a = analyse(p);
        SCOPED_TRACE(describe(a));
        ASSERT_TRUE(a.ok);
        // Four beats of 60 / bpm seconds. The measured tempo is used for the range check, as the
        // downbeat has to fit the bar the analysis itself found, while the position check further
        // down uses the rendered tempo.
        const double bar = 240.0 / a.bpm;
        EXPECT_GE(a.firstDownbeatSeconds, 0.0);
        EXPECT_LT(a.firstDownbeatSeconds, bar);
        // The chords change on the bar lines, so the first one is the lead modulo a bar.
        EXPECT_NEAR(a.firstDownbeatSeconds, std::fmod(c.lead, 240.0 / c.bpm), 0.03);
        ASSERT_FALSE(a.beatTimes.empty());
        // The phase picks one of the four beats of a bar, hence 0 to 3.
        EXPECT_GE(a.downbeatPhase, 0);
        EXPECT_LE(a.downbeatPhase, 3);
    }
}

TEST(ReferenceLength, LengthChecksAndTheirTexts)
{
    struct Case
    {
        // Two separate limits with different texts are covered. 3.9 s fails the one in seconds;
        // 4.5 s at 4000 Hz passes that one but, with 18000 samples, gets the shorter message. 60 s
        // at 600 Hz, 36000 samples, is accepted.
        const char* name;
        double rate, seconds;
        const char* message; // empty: the analysis succeeds
    };
    const Case cases[] = {
        { "3.9 s", 44100.0, 3.9, "Il file è troppo corto (servono almeno 4 secondi)" },
        // Passes both length checks; at 120 BPM four seconds hold too few beats.
        { "4 s at 44.1 kHz", 44100.0, 4.0, "Non trovo un tempo nel file" },
        { "4.5 s at 4000 Hz", 4000.0, 4.5, "Il file è troppo corto" },
        // Under 4000 Hz the chroma range is cut at the last bin of the spectrum.
        { "20 s at 3000 Hz", 3000.0, 20.0, "" },
        { "60 s at 600 Hz", 600.0, 60.0, "" },
        { "60 s at 500 Hz", 500.0, 60.0, "Frequenza di campionamento troppo bassa (servono almeno 512 Hz)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Piece p;
        p.rate = c.rate;
        p.seconds = c.seconds;
        p.bars = { { 48, 52, 55 } };
        const auto a = analyse(p);
        // The texts contain accented letters, which take more than one byte in UTF-8, so the
        // expected string must be decoded explicitly to compare equal.
        EXPECT_EQ(a.message, juce::String::fromUTF8(c.message));
        // A message and success exclude each other: ok must be true exactly when the expected text
        // is empty.
        EXPECT_EQ(a.ok, *c.message == 0);
        // The margin is one sample, since a length in seconds may not fall on a whole number of
        // samples.
        EXPECT_NEAR(a.durationSeconds, c.seconds, 1.0 / c.rate);
        // The waveform is filled before the later checks can fail: every case of 4 s or more has
        // its 1600 points even when it ends in an error, and only the 3.9 s file has none.
        EXPECT_EQ(a.waveform.size(), c.seconds < 4.0 ? 0u : 1600u);
    }
}

// Silence, DC, clipping and non-finite samples: every result finite, every index in range.
TEST(ReferenceRobustness, DegenerateSignalsGiveFiniteResults)
{
    struct Case
    {
        const char* name;
        std::function<float(int)> sample;
    };
    // The square flips every 100 samples, a period of 200 or 220.5 Hz. The next case is a sine of
    // 0.37 radians a sample scaled by 40 and clamped, so nearly all its samples sit at the limits.
    // In the last one two samples of three are not finite and the third is zero, so no usable
    // signal remains.
    const Case cases[] = {
        { "silence", [](int) { return 0.0f; } },
        { "DC", [](int) { return 0.5f; } },
        { "clipped square", [](int i) { return (i / 100) % 2 == 0 ? 1.0f : -1.0f; } },
        { "full-scale noise clipped", [](int i) { return std::clamp(std::sin(i * 0.37f) * 40.0f, -1.0f, 1.0f); } },
        { "NaN and infinity",
          [](int i)
          {
              return i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                  : i % 3 == 1  ? std::numeric_limits<float>::infinity()
                                : 0.0f;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Twelve seconds are well past the 4 s minimum, so the signals get beyond the length check
        // and reach the actual analysis.
        std::vector<float> x(44100 * 12);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = c.sample((int) i);
        const auto a = Analyser().analyse(qzreftest::toAudio(x, 44100.0));
        // float and double results are gathered as double so that one loop can check them;
        // widening keeps NaN and infinity as they are. ok is not asserted for these signals, so
        // the fields have to be finite whatever it says.
        const double numbers[] = { a.bpm,
                                   a.tempoConfidence,
                                   a.firstDownbeatSeconds,
                                   a.swingRatio,
                                   a.bassOnsetsPerBeat,
                                   a.onsetsPerBeat,
                                   a.densityEstimate,
                                   a.extensionShare,
                                   a.dynamicsDb,
                                   a.suggestedBassMotion,
                                   a.suggestedHumanize,
                                   a.harmonicContext.bass };
        for (double v : numbers)
            EXPECT_TRUE(std::isfinite(v));
        for (float v : a.harmonicContext.chroma)
            EXPECT_TRUE(std::isfinite(v));
        for (float v : a.waveform)
            EXPECT_TRUE(std::isfinite(v));
        for (double t : a.beatTimes)
            EXPECT_TRUE(std::isfinite(t));
        EXPECT_GE(a.firstDownbeatSeconds, 0.0);
        // -1 stands for no key found; otherwise the root is a pitch class from 0 to 11.
        EXPECT_GE(a.keyRoot, -1);
        EXPECT_LE(a.keyRoot, 11);
        EXPECT_GE(a.swingRatio, 0.5);
        EXPECT_LE(a.swingRatio, 0.75);
    }
    // Silence has no chords: every bar is "-" and the extension share keeps its default.
    const auto silent = Analyser().analyse(qzreftest::toAudio(std::vector<float>(44100 * 12, 0.0f), 44100.0));
    // Silence is a valid recording rather than an error: the analysis succeeds and still lays out
    // bars, but names no chord and no key.
    ASSERT_TRUE(silent.ok);
    ASSERT_FALSE(silent.chordNames.empty());
    for (const auto& name : silent.chordNames)
        EXPECT_EQ(name, "-");
    EXPECT_FLOAT_EQ(silent.extensionShare, 0.6f);
    EXPECT_EQ(silent.keyRoot, -1);
}

TEST(ReferenceHarmony, SilentBarsAfterMusicAreDashesAndDoNotCount)
{
    Piece p;
    p.bpm = 120.0;
    p.seconds = 12.0;
    p.downbeatClick = 0.3f;
    p.bars = { { 60, 64, 67 } };
    // The same rendered samples serve both analyses, so any difference between them comes from the
    // added silence alone.
    auto x = qzreftest::render(p);
    // The baseline without silence. Its share must itself be above the floor of 0.1, or the
    // comparison at the end would say nothing about the silent bars.
    const auto only = Analyser().analyse(qzreftest::toAudio(x, p.rate));
    x.resize(x.size() * 2, 0.0f); // then as long again in silence
    const auto a = Analyser().analyse(qzreftest::toAudio(x, p.rate));
    SCOPED_TRACE(describe(a));
    ASSERT_TRUE(a.ok);
    // Also guards the loop below, where size() - 4 would wrap around for a list shorter than four.
    ASSERT_GE(a.chordNames.size(), 10u);
    EXPECT_EQ(a.chordNames.front(), "C");
    // The music ends after 12 of 24 s, so with bars of 2 s the last four lie entirely in the
    // silence, clear of the bar where the sound stops.
    for (size_t bar = a.chordNames.size() - 4; bar < a.chordNames.size(); ++bar)
        EXPECT_EQ(a.chordNames[bar], "-") << "bar " << bar;
    // Counted as bars with nothing outside, the five silent bars would pull
    // the share down to its floor of 0.1.
    EXPECT_GT(only.extensionShare, 0.1f);
    EXPECT_GT(a.extensionShare, 0.2f);
}

namespace
{
// Builds a chroma with pitch class 0 as C. Classes not listed stay 0, and one listed twice keeps
// its last weight. The index is not checked, so callers must stay within 0 to 11.
std::array<float, 12> chromaOf(std::initializer_list<std::pair<int, float>> tones)
{
    std::array<float, 12> c {};
    for (auto [pc, weight] : tones)
        c[(size_t) pc] = weight;
    return c;
}
} // namespace

// barChord is called directly with hand-made chroma, so the scoring rules are tested without
// tempo, bar finding or spectrum in the way.
TEST(ReferenceHarmony, BarChordTemplatesTiesAndTheDiminishedPenalty)
{
    struct Case
    {
        const char* name;
        std::array<float, 12> chroma, bass;
        const char* chord;
    };
    const auto bassC = chromaOf({ { 0, 1.0f } });
    // Worked cosines for the close cases. Weak A: Cdim7 has 3.5 / (2 * 1.803) = 0.971 and Cm7b5
    // has 0.832, a lead of 0.139, short of 0.15. Bb at 0.5: C7 has 0.971 against 0.961 for C, less
    // than the 0.02 the extra note costs; at 0.6 it is 0.982 against 0.945. All twelve equal: a
    // triad reaches 0.50 and four notes 0.58, so the larger size wins.
    const Case cases[] = {
        { "C E G over C", chromaOf({ { 0, 1 }, { 4, 1 }, { 7, 1 } }), bassC, "C" },
        { "C Eb G over C", chromaOf({ { 0, 1 }, { 3, 1 }, { 7, 1 } }), bassC, "Cm" },
        { "D F A C over D", chromaOf({ { 2, 1 }, { 5, 1 }, { 9, 1 }, { 0, 1 } }), chromaOf({ { 2, 1 } }), "Dm7" },
        { "G B D F over G", chromaOf({ { 7, 1 }, { 11, 1 }, { 2, 1 }, { 5, 1 } }), chromaOf({ { 7, 1 } }), "G7" },
        { "C E G B, no bass", chromaOf({ { 0, 1 }, { 4, 1 }, { 7, 1 }, { 11, 1 } }), {}, "Cmaj7" },
        { "C Eb Gb A over C", chromaOf({ { 0, 1 }, { 3, 1 }, { 6, 1 }, { 9, 1 } }), bassC, "Cdim7" },
        // With A weaker the diminished seventh still has the best cosine, but
        // not by the 0.15 it must win by.
        { "C Eb Gb and a weak A", chromaOf({ { 0, 1 }, { 3, 1 }, { 6, 1 }, { 9, 0.5f } }), bassC, "Cm7b5" },
        // Each template note costs 0.02: a seventh at half weight does not pay
        // for its note (its cosine wins by 0.01), at 0.6 it does.
        { "C E G and a Bb at half", chromaOf({ { 0, 1 }, { 4, 1 }, { 7, 1 }, { 10, 0.5f } }), bassC, "C" },
        { "C E G and a Bb at 0.6", chromaOf({ { 0, 1 }, { 4, 1 }, { 7, 1 }, { 10, 0.6f } }), bassC, "C7" },
        // Every pitch class equal: all roots tie, the lower root and the
        // earliest template of the best size win.
        { "all twelve equal",
          chromaOf({ { 0, 1 },
                     { 1, 1 },
                     { 2, 1 },
                     { 3, 1 },
                     { 4, 1 },
                     { 5, 1 },
                     { 6, 1 },
                     { 7, 1 },
                     { 8, 1 },
                     { 9, 1 },
                     { 10, 1 },
                     { 11, 1 } }),
          {},
          "C7" },
        { "nothing sounding", {}, bassC, "-" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Analyser::barChord(c.chroma, c.bass), c.chord) << c.name;

    // Starts at a value no share can have, so the check also fails if barChord leaves the output
    // untouched.
    float outside = -1.0f;
    // Four equal tones of which C, E and G belong to the chord found: the D holds 1 of 4 parts of
    // the weight, giving 0.25. The bass chroma does not enter this share.
    Analyser::barChord(chromaOf({ { 0, 1 }, { 4, 1 }, { 7, 1 }, { 2, 1 } }), bassC, &outside);
    EXPECT_NEAR(outside, 0.25f, 1e-6f); // D is outside C major
}

// suggest() reads the measured fields of an Analysis and writes the suggested ones into the same
// object, so each case only fills the inputs it needs and leaves the rest at their defaults.
TEST(ReferenceSuggestions, LeftHandBassAndSustainTable)
{
    struct Case
    {
        bool rubato;
        float bassRate, contextBass;
        int leftHand;
        float motion;
        const char* text;
        int sustain;
    };
    // The rows pin the order of the rules. Rubato comes first, so a bass rate of 1.0 gives a
    // ballad there and walking elsewhere. Walking starts at 0.75 inclusive, two to the bar holds
    // at 0.5, 0.3 is a ballad and 0.1 almost still. The context bass chooses between left hands 0
    // and 6 only for rubato and two to the bar; walking stays 7 and the two slowest rates stay 0
    // even at 0.9.
    const Case cases[] = {
        { false, 1.0f, 0.1f, 7, 0.9f, "walking (un basso per quarto)", 0 },
        { false, 0.75f, 0.9f, 7, 0.9f, "walking (un basso per quarto)", 0 },
        { false, 0.5f, 0.1f, 0, 0.7f, "in due (1 e 3)", 2 },
        { false, 0.5f, 0.5f, 6, 0.7f, "in due (1 e 3)", 2 },
        { true, 1.0f, 0.1f, 0, 0.45f, "ballad (basso sui cambi, poco movimento)", 2 },
        { true, 1.0f, 0.36f, 6, 0.45f, "ballad (basso sui cambi, poco movimento)", 2 },
        { false, 0.3f, 0.9f, 0, 0.45f, "ballad (basso sui cambi, poco movimento)", 2 },
        { false, 0.1f, 0.9f, 0, 0.2f, "quasi fermo / tenuto", 2 },
    };
    for (const auto& c : cases)
    {
        Analysis a;
        a.rubato = c.rubato;
        a.bassOnsetsPerBeat = c.bassRate;
        a.harmonicContext.bass = c.contextBass;
        Analyser::suggest(a);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(a.suggestedLeftHand, c.leftHand);
        EXPECT_FLOAT_EQ(a.suggestedBassMotion, c.motion);
        EXPECT_EQ(a.bassText, c.text);
        EXPECT_EQ(a.suggestedSustain, c.sustain);
        // Quantising follows rubato alone, whatever the bass does.
        EXPECT_EQ(a.suggestedQuantise, ! c.rubato);
    }
}

TEST(ReferenceSuggestions, GridHumaniseAndStyleTables)
{
    struct GridCase
    {
        bool detected;
        double ratio, bpm;
        int grid;
    };
    // Grid 5 needs detected swing, a high enough ratio and a tempo that is not too fast. 0.6 is
    // enough and 0.57 is not; 210 BPM still gives 5 while 220 gives 1. Without detection the ratio
    // is ignored and the result is 3, as for a low ratio.
    for (const auto& c :
         { GridCase { true, 0.66, 180.0, 5 }, GridCase { true, 0.66, 220.0, 1 }, GridCase { true, 0.57, 180.0, 3 },
           GridCase { false, 0.66, 180.0, 3 }, GridCase { true, 0.6, 210.0, 5 } })
    {
        Analysis a;
        a.swingDetected = c.detected;
        a.swingRatio = c.ratio;
        a.bpm = c.bpm;
        Analyser::suggest(a);
        EXPECT_EQ(a.suggestedGrid, c.grid) << c.ratio << " at " << c.bpm;
    }

    struct HumaniseCase
    {
        float db, humanise;
    };
    // The amount is dB / 12 held between 0.15 and 0.6: 1.8 lands exactly on the lower limit, 6
    // gives 0.5, 9 would give 0.75 and is cut to 0.6, and 0 is raised to 0.15.
    for (const auto& c : { HumaniseCase { 1.8f, 0.15f }, HumaniseCase { 6.0f, 0.5f }, HumaniseCase { 9.0f, 0.6f },
                           HumaniseCase { 0.0f, 0.15f } })
    {
        Analysis a;
        a.dynamicsDb = c.db;
        Analyser::suggest(a);
        EXPECT_FLOAT_EQ(a.suggestedHumanize, c.humanise) << c.db;
    }

    struct StyleCase
    {
        const char* name;
        bool rubato;
        float bassRate, density, extensions, onsets;
        bool swing;
        double ratio;
        int style;
        const char* text;
    };
    // The first rule that matches wins, and the rows are built to match later ones too. The rubato
    // row would also pass as walking, and the walking row as extensions. Lowering density to 0.5
    // rules out walking; extensions count at 0.61 but not at 0.6; swing counts at a ratio of 0.59
    // but not at 0.58, which falls through to the last text.
    const StyleCase cases[] = {
        { "rubato first", true, 1.0f, 0.9f, 0.9f, 0.5f, true, 0.7, 3,
          "tempo libero (rubato): aperto e lirico, alla Tessler" },
        { "walking and full", false, 1.0f, 0.6f, 0.9f, 0.5f, true, 0.7, 0,
          "swing con walking e accordi pieni: block chords" },
        { "extensions", false, 1.0f, 0.5f, 0.61f, 0.5f, true, 0.7, 2,
          "tante estensioni (9, 11, 13): upper structure, alla Brodwin" },
        { "full and sustained", false, 0.2f, 0.6f, 0.6f, 0.89f, true, 0.7, 4,
          "accordi pieni e tenuti: lush, alla Falvetti" },
        { "medium swing", false, 0.2f, 0.5f, 0.5f, 2.0f, true, 0.59, 5,
          "swing medio e fraseggio leggero: Rolf Ashgrove" },
        { "otherwise", false, 0.2f, 0.5f, 0.5f, 2.0f, true, 0.58, 3, "fraseggio arioso: aperto e lirico" },
    };
    for (const auto& c : cases)
    {
        Analysis a;
        a.rubato = c.rubato;
        a.bassOnsetsPerBeat = c.bassRate;
        a.densityEstimate = c.density;
        a.extensionShare = c.extensions;
        a.onsetsPerBeat = c.onsets;
        a.swingDetected = c.swing;
        a.swingRatio = c.ratio;
        Analyser::suggest(a);
        EXPECT_EQ(a.suggestedStyle, c.style) << c.name;
        EXPECT_EQ(a.styleText, c.text) << c.name;
        // The rubato row has a bass rate of 1.0, enough for walking, yet the left hand must not be
        // 7: the style and the bass rules have to agree that there is no steady pulse.
        if (c.rubato)
        {
            EXPECT_FALSE(a.suggestedQuantise);
            EXPECT_TRUE(a.suggestedLeftHand == 0 || a.suggestedLeftHand == 6);
        }
    }
}

TEST(ReferenceSuggestions, WalkingBassUnderSustainedChordsSuggestsWalkingAndBlockChords)
{
    Piece p;
    p.bpm = 132.0;
    p.seconds = 24.0;
    // Without clicks the tempo has to come from the bass notes and the soft off-beats.
    p.click = 0.0f;
    p.offBeat = 0.12f;
    p.offBeatAt = 2.0 / 3.0;
    // Sixteen quarter notes over four bars, each different from the one before, also where the
    // line repeats, so every beat brings a new bass note.
    p.bassLine = { 36, 40, 43, 45, 41, 45, 48, 50, 43, 47, 50, 53, 36, 38, 40, 43 };
    p.bassLineLevel = 0.45f;
    p.bars = { { 60, 64, 67, 70, 74, 77 }, { 65, 69, 72, 75, 79 }, { 67, 71, 74, 77, 81 }, { 60, 64, 67, 69, 74 } };
    // The chords are kept at a ninth of the bass level, so their attacks do not hide those of the
    // walking line.
    p.chordLevel = 0.05f;
    const auto a = analyse(p);
    SCOPED_TRACE(describe(a) + " density " + std::to_string(a.densityEstimate));
    ASSERT_TRUE(a.ok);
    EXPECT_NEAR(a.bpm, 132.0, 1.5);
    EXPECT_FALSE(a.rubato);
    // 0.75 is the rate from which the suggestion table calls the bass walking; the checks below
    // depend on it being reached.
    EXPECT_GE(a.bassOnsetsPerBeat, 0.75f);
    EXPECT_EQ(a.suggestedLeftHand, 7);
    EXPECT_EQ(a.bassText, "walking (un basso per quarto)");
    EXPECT_EQ(a.suggestedSustain, 0);
    EXPECT_TRUE(a.swingDetected);
    EXPECT_EQ(a.suggestedGrid, 5);
}

namespace
{
// Broadband clicks at the given times (seconds), as a drummer out of time plays them.
std::vector<float> clicksAt(const std::vector<double>& times, double seconds, double rate)
{
    std::vector<float> out((size_t) std::lround(seconds * rate), 0.0f);
    qzreftest::Noise noise;
    for (double t : times)
    {
        const auto from = (size_t) std::lround(t * rate);
        // Each click is 12 ms of noise falling with a time constant of 3 ms, so it is down to
        // about 2% where it is cut. The size check drops whatever passes the end of the buffer,
        // and adding instead of assigning lets clicks overlap.
        for (size_t i = 0; i < (size_t) (0.012 * rate) && from + i < out.size(); ++i)
            out[from + i] += 0.5f * noise.next() * (float) std::exp(-(double) i / (0.003 * rate));
    }
    return out;
}

// A steady beat at `bpm` whose every beat is moved by up to `jitter` seconds.
std::vector<double> jitteredBeats(double bpm, double jitter, double seconds)
{
    qzreftest::Noise noise;
    std::vector<double> times;
    // The jitter is added to the stored time and not to t, so the errors do not build up and the
    // underlying tempo stays exact. The margins at both ends keep every moved beat and its click
    // inside the recording.
    for (double t = 0.2; t < seconds - 0.5; t += 60.0 / bpm)
        times.push_back(t + jitter * noise.next());
    return times;
}

// Clicks 0.05 to 0.15 s apart at random, with a steady beat of 120 BPM at
// `beat` times their level under them: the more beat, the more a tempo stands out.
std::vector<float> denseClicksOverABeat(float beat)
{
    qzreftest::Noise noise;
    std::vector<double> times;
    // With noise from -1 to 1 the step runs from 0.05 to 0.15 s. Here the random part does add up
    // from click to click, so no regular pulse survives.
    for (double t = 0.2; t < 23.5; t += 0.05 + 0.05 * (1.0 + noise.next()))
        times.push_back(t);
    auto x = clicksAt(times, 24.0, 44100.0);
    // Zero jitter gives the plain beat. Length and rate must equal those of the dense clicks,
    // because the loop below indexes both buffers with the same i.
    const auto steady = clicksAt(jitteredBeats(120.0, 0.0, 24.0), 24.0, 44100.0);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += beat * steady[i];
    return x;
}
} // namespace

TEST(ReferenceTempo, RubatoWhenTheTempoDoesNotStandOut)
{
    // Rubato below a confidence of 1.35: the best lag's autocorrelation over the mean of all lags.
    struct Case
    {
        const char* name;
        std::vector<float> x;
        // The range keeps each case on its side of the limit and close to a known value: the soft
        // beat must end within 1.25 to 1.35 and the loud one within 1.4 to 1.6. An upper end of
        // 1e9 means there is none.
        double confidenceFrom, confidenceTo;
        bool rubato;
    };
    const Case cases[] = {
        { "a steady beat", clicksAt(jitteredBeats(120.0, 0.0, 24.0), 24.0, 44100.0), 4.0, 1e9, false },
        { "a beat moved by up to 60 ms", clicksAt(jitteredBeats(120.0, 0.06, 24.0), 24.0, 44100.0), 3.0, 1e9, false },
        { "dense clicks out of time", denseClicksOverABeat(0.0f), 1.0, 1.2, true },
        { "dense clicks over a soft beat", denseClicksOverABeat(0.5f), 1.25, 1.35, true },
        { "dense clicks over a beat as loud", denseClicksOverABeat(1.0f), 1.4, 1.6, false },
    };
    for (const auto& c : cases)
    {
        const auto a = Analyser().analyse(qzreftest::toAudio(c.x, 44100.0));
        SCOPED_TRACE(std::string(c.name) + ": " + describe(a));
        ASSERT_TRUE(a.ok);
        EXPECT_GE(a.tempoConfidence, c.confidenceFrom);
        EXPECT_LE(a.tempoConfidence, c.confidenceTo);
        EXPECT_EQ(a.rubato, c.rubato);
        // Rubato has to reach the suggestions as well: quantising goes off and the style becomes
        // 3.
        EXPECT_EQ(a.suggestedQuantise, ! c.rubato);
        if (c.rubato)
        {
            EXPECT_EQ(a.suggestedStyle, 3);
        }
    }
}

TEST(ReferenceTempo, HalvingATempoThatCountsEveryAttackTwice)
{
    // Hats without low end on every beat of a slow tempo, at 11025 Hz so that
    // nothing is averaged away, and a bass thump every eighth beat: the first
    // estimate is twice as fast, half its beats hold no attack and few a bass.
    struct Case
    {
        const char* name;
        double bpm, seconds;
        int thumpEvery; // 1: a broadband click with low end on every beat instead of hats
        double wantBpm;
        bool halved;
    };
    const Case cases[] = {
        { "hats at 56: 112 halved", 56.0, 24.0, 8, 56.0, true },
        { "hats at 54: 108 is not above 110", 54.0, 24.0, 8, 108.0, false },
        { "hats at 56 for 8 s: too few beats", 56.0, 8.0, 8, 112.0, false },
        { "clicks with low end at 56: the bass attacks keep 112", 56.0, 24.0, 1, 112.0, false },
    };
    for (const auto& c : cases)
    {
        Piece p;
        p.rate = 11025.0;
        p.bpm = c.bpm;
        p.seconds = c.seconds;
        p.lead = 0.25;
        // Either the click with low end or the hats sound, not both. The hats are the off-beat
        // voice, which offBeatAt = 0.0 moves onto the beat itself.
        p.click = c.thumpEvery == 1 ? 0.5f : 0.0f;
        p.offBeat = c.thumpEvery == 1 ? 0.0f : 0.5f;
        p.offBeatAt = 0.0;
        auto x = qzreftest::render(p);
        // At 56 BPM eight beats last 8.57 s, so 24 s hold three thumps, at 0.25, 8.82 and 17.39 s.
        // Each is a 65.4 Hz sine of 0.2 s with a decay of 50 ms, cut at the end of the buffer.
        if (c.thumpEvery > 1)
            for (double at = p.lead; at < p.seconds; at += c.thumpEvery * 60.0 / c.bpm)
                for (int i = 0; i < (int) (0.2 * p.rate) && (size_t) (at * p.rate) + (size_t) i < x.size(); ++i)
                    x[(size_t) (at * p.rate) + (size_t) i] += 0.5f
                        * (float) (std::exp(-i / (0.05 * p.rate)) * std::sin(2.0 * M_PI * 65.4 * i / p.rate));
        const auto a = Analyser().analyse(qzreftest::toAudio(x, p.rate));
        SCOPED_TRACE(std::string(c.name) + ": " + describe(a));
        ASSERT_TRUE(a.ok);
        // A margin of 1.5% is far too narrow for half or double the tempo to pass.
        EXPECT_NEAR(a.bpm, c.wantBpm, c.wantBpm * 0.015);
        EXPECT_EQ(a.tempoHalved, c.halved);
        EXPECT_FALSE(a.tempoDoubled);
        // The beats kept are those on the attacks (the others lie half a period away).
        ASSERT_FALSE(a.beatTimes.empty());
        // The period of the attacks as rendered, not of the tempo found, so the check means the
        // same whether or not the tempo was halved.
        const double period = 60.0 / c.bpm;
        // Adding one period keeps the argument of fmod positive when the first beat falls just
        // before the lead. Taking the smaller of phase and period - phase then gives the distance
        // to the nearest attack: 1.05 s in a period of 1.07 s counts as 0.02 s.
        const double phase = std::fmod(a.beatTimes[0] - p.lead + period, period);
        EXPECT_LT(std::min(phase, period - phase), 0.1);
    }
}

TEST(ReferenceSwing, OffBeatsCountOnlyInsideTheirWindowAndOnEnoughBeats)
{
    struct Case
    {
        const char* name;
        double at;
        // Off-beats follow every n-th beat. One in four is 25% of the beats and passes the limit
        // of a fifth; one in six is 17% and does not.
        int every;
        bool detected;
        double ratio; // the bin's position minus 0.04
    };
    const Case cases[] = {
        { "at 0.40, before the window", 0.40, 1, false, 0.5 },
        { "at 0.50, straight", 0.50, 1, true, 0.5 },
        { "at 2/3", 2.0 / 3.0, 1, true, 0.63 },
        { "at 0.74, near the window's end", 0.74, 1, true, 0.70 },
        { "at 0.85, past the window", 0.85, 1, false, 0.5 },
        // Found on more than a fifth of the beats, or not at all.
        { "at 2/3 after every fourth beat", 2.0 / 3.0, 4, true, 0.63 },
        { "at 2/3 after every sixth beat", 2.0 / 3.0, 6, false, 0.5 },
    };
    for (const auto& c : cases)
    {
        Piece p;
        p.bpm = 140.0;
        p.offBeat = 0.25f;
        p.offBeatAt = c.at;
        p.offBeatEvery = c.every;
        const auto a = analyse(p);
        SCOPED_TRACE(std::string(c.name) + ": " + describe(a));
        ASSERT_TRUE(a.ok);
        EXPECT_EQ(a.swingDetected, c.detected);
        // When no off-beat is found the ratio is still 0.5, so callers always get a usable number
        // and must look at swingDetected to tell the two apart.
        EXPECT_NEAR(a.swingRatio, c.ratio, 0.021);
    }
}

TEST(ReferenceSwing, RatioFromTheHistogramOfOffBeats)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, double>> bins; // bin, height
        double ratio;
    };
    // Bin n stands for 0.40 + n / 100 of a beat and the ratio is 0.04 less, held within 0.5 to
    // 0.75. Bin 27 is 0.67 and gives 0.63; bin 10 gives 0.46, raised to 0.5; bin 40 gives 0.76,
    // cut to 0.75. An empty histogram falls to bin 0, 0.36, and is raised as well.
    const Case cases[] = {
        { "nothing found: the lowest bin, raised to 0.5", {}, 0.5 },
        { "straight eighths (bin 10) are 0.5", { { 10, 1.0 } }, 0.5 },
        { "two thirds (bin 27)", { { 27, 1.0 } }, 0.63 },
        { "bin 38", { { 38, 1.0 } }, 0.74 },
        { "0.8 or later is 0.75", { { 40, 1.0 } }, 0.75 },
        { "three neighbours: the middle one", { { 26, 1.0 }, { 27, 1.0 }, { 28, 1.0 } }, 0.63 },
        // Smoothed 1, 2, 3, 2, 1: three bins of 1 outweigh one of 1.5.
        { "a spread outweighs a taller single bin", { { 20, 1.5 }, { 30, 1.0 }, { 31, 1.0 }, { 32, 1.0 } }, 0.67 },
        { "equal peaks: the earlier", { { 15, 1.0 }, { 30, 1.0 } }, 0.51 },
    };
    for (const auto& c : cases)
    {
        std::array<double, 41> histogram {};
        for (auto [bin, height] : c.bins)
            histogram[(size_t) bin] = height;
        // The ratio depends only on which bin wins, so the margin covers rounding and nothing
        // more; a peak off by one bin fails.
        EXPECT_NEAR(Analyser::swingRatioOf(histogram), c.ratio, 1e-9) << c.name;
    }
}

namespace
{
// A piece of clicks and one sustained chord, with steady sines mixed in and
// every bar's level set by `barGains` (cycled).
Analysis analyseMixed(const Piece& p, const std::vector<std::pair<double, float>>& sines,
                      const std::vector<float>& barGains = { 1.0f })
{
    // Sines are added before the bar gain, so the gain scales clicks, chord and sines together and
    // leaves their balance unchanged. barGains must not be empty, as its size is the divisor
    // below.
    auto x = qzreftest::render(p);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / p.rate;
        for (auto [hz, level] : sines)
            x[i] += level * (float) std::sin(2.0 * M_PI * hz * t);
        // The bar is counted from the lead with 240 / bpm seconds each: at 120 BPM and a lead of
        // 0.1, t = 2.2 gives 1.05 and so bar 1. Time before the lead would be negative, which must
        // not reach the unsigned cast, so it counts as bar 0.
        const auto bar = (size_t) std::max(0.0, std::floor((t - p.lead) * p.bpm / 240.0));
        x[i] *= barGains[bar % barGains.size()];
    }
    return Analyser().analyse(qzreftest::toAudio(x, p.rate));
}
} // namespace

TEST(ReferenceHarmony, ContextBassDensityAndDynamicsOfRecordings)
{
    struct Case
    {
        const char* name;
        std::vector<int> chord;
        std::vector<std::pair<double, float>> sines;
        std::vector<float> barGains;
        float bassFrom, bassTo, densityFrom, densityTo, dynamicsFrom, dynamicsTo;
    };
    // The chord tones sound at 0.08 each, 0.0192 of energy for three. A bass of 0.1 beside a sine
    // of 0.3 has 0.01 / 0.119, a twelfth, and four times that is 0.34. At 0.2 and 0.2 the share is
    // 0.40 and the weight of 1.6 is capped at 1. The 523.25 Hz sine is another C and adds no pitch
    // class. Three classes give a density of 0.25, four 0.5, seven 1.25 cut to 1, and one is
    // raised to 0.2.
    const Case cases[] = {
        // The bass weight is four times the share of energy under 150 Hz: with
        // the chord's, the bass has a twelfth of it here.
        { "no bass", { 84, 88, 91 }, { { 523.25, 0.2f } }, { 1.0f }, 0.0f, 0.02f, 0.2f, 0.3f, 0.0f, 0.3f },
        { "a bass with a twelfth of the energy",
          { 84, 88, 91 },
          { { 523.25, 0.3f }, { 65.41, 0.1f } },
          { 1.0f },
          0.32f,
          0.36f,
          0.2f,
          0.3f,
          0.0f,
          0.3f },
        { "a bass with half the energy",
          { 84, 88, 91 },
          { { 523.25, 0.2f }, { 65.41, 0.2f } },
          { 1.0f },
          1.0f,
          1.0f,
          0.2f,
          0.3f,
          0.0f,
          0.3f },
        // Density: a quarter of (pitch classes sounding - 2), from 0.2 to 1.
        { "a single tone", { 84 }, {}, { 1.0f }, 0.0f, 0.02f, 0.2f, 0.2f, 0.0f, 0.3f },
        { "four pitch classes", { 84, 88, 91, 94 }, {}, { 1.0f }, 0.0f, 0.02f, 0.45f, 0.55f, 0.0f, 0.3f },
        { "seven pitch classes", { 84, 86, 88, 90, 91, 93, 94 }, {}, { 1.0f }, 0.0f, 0.02f, 1.0f, 1.0f, 0.0f, 0.3f },
        // A class counts above 0.35 of the frame's loudest: a fourth tone at 0.28 of
        // the others does not, at 0.45 it does.
        { "three classes and a soft Bb",
          { 84, 88, 91 },
          { { 1864.66, 0.0224f } },
          { 1.0f },
          0.0f,
          0.02f,
          0.2f,
          0.3f,
          0.0f,
          0.3f },
        { "three classes and a Bb at 0.45",
          { 84, 88, 91 },
          { { 1864.66, 0.036f } },
          { 1.0f },
          0.0f,
          0.02f,
          0.45f,
          0.55f,
          0.0f,
          0.3f },
        // Dynamics: the spread of the beats' levels in dB; bars at 0 and -6 dB spread 3 dB.
        { "bars at 0 and -6 dB", { 84, 88, 91 }, {}, { 1.0f, 0.5f }, 0.0f, 0.02f, 0.2f, 0.3f, 2.4f, 3.1f },
        { "bars at 0 and -12 dB", { 84, 88, 91 }, {}, { 1.0f, 0.25f }, 0.0f, 0.02f, 0.2f, 0.3f, 5.0f, 6.1f },
    };
    for (const auto& c : cases)
    {
        Piece p;
        p.bpm = 120.0;
        p.seconds = 16.0;
        // analyseMixed counts its gain bars from this lead, so the level changes fall on the bar
        // lines.
        p.lead = 0.1;
        p.click = 0.1f;
        p.bars = { c.chord };
        const auto a = analyseMixed(p, c.sines, c.barGains);
        SCOPED_TRACE(std::string(c.name) + ": " + describe(a) + " context bass "
                     + std::to_string(a.harmonicContext.bass) + " density " + std::to_string(a.densityEstimate)
                     + " dynamics " + std::to_string(a.dynamicsDb));
        ASSERT_TRUE(a.ok);
        EXPECT_NEAR(a.bpm, 120.0, 1.5);
        EXPECT_GE(a.harmonicContext.bass, c.bassFrom);
        EXPECT_LE(a.harmonicContext.bass, c.bassTo);
        EXPECT_GE(a.densityEstimate, c.densityFrom);
        EXPECT_LE(a.densityEstimate, c.densityTo);
        EXPECT_GE(a.dynamicsDb, c.dynamicsFrom);
        EXPECT_LE(a.dynamicsDb, c.dynamicsTo);
        // The humanise amount must be derived from the dynamics measured here: about 3 dB gives
        // 0.25, while an even recording stays at the lower limit of 0.15.
        EXPECT_FLOAT_EQ(a.suggestedHumanize, std::clamp(a.dynamicsDb / 12.0f, 0.15f, 0.6f));
    }
}
