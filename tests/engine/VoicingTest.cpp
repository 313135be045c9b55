/*
 * Exercises the choice of notes placed under a melody note, first through the downward walk that
 * picks pitches from a set of pitch classes and then through each playing style. Most tests build
 * settings and a single chord, hand them to a generator and compare the exact pitches, listed
 * highest first. Two wide sweeps then check only general rules, such as staying under the top
 * note, over ordinary and extreme inputs. The last tests cover the generator itself: its random
 * draws and the different ways of constructing it.
 */
#include "Voicing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
using Pitches = std::vector<int>;

// Puts the bass on the root, so no case here is an inversion; the start and end are the same for
// every chord.
qzv::Chord chordOf(int root, int quality)
{
    qzv::Chord c;
    c.root = root;
    c.quality = quality;
    c.bass = root;
    c.start = 0.0;
    c.end = 4.0;
    return c;
}

// Rows in the tables below give only the leading fields: { 0, 0.2f } is style 0 at density 0.2 and
// keeps extensions 0.5 and reharm 0.3. Changing these defaults changes the expected notes of those
// rows.
struct Settings
{
    int style = 0;
    float density = 0.6f;
    float extensions = 0.5f;
    float reharm = 0.3f;
};

Pitches voiceWith(const Settings& s, int top, const qzv::Chord& chord, double span, int floor)
{
    qzv::Params p;
    p.style = s.style;
    p.density = s.density;
    p.extensions = s.extensions;
    p.reharm = s.reharm;
    // The generator's p and chords members are pointers, so the settings and the list are named
    // locals that live until voice has returned.
    const std::vector<qzv::Chord> chords { chord };
    const qzv::Gen gen(p, chords);
    return gen.voice(top, chord, span, floor);
}

constexpr int C = 0, G = 7;
constexpr int kMajor = 0, kDom7 = 2, kMaj7 = 3;
} // namespace

TEST(NotesBelow, WalksDownFromTheTop)
{
    struct Case
    {
        const char* what;
        int top;
        Pitches pcs;
        int count, firstGap, floor;
        Pitches expected;
    };
    // For top 67, set { 0, 4, 7 } and first gap 2, the walk takes 64 and 60, passes over 55
    // because it shares the top's class, and goes on to 52. For top 64 and first gap 3, 62 is too
    // close, but 50 and 48 may follow each other because the gap binds only the first note.
    // Pitches below zero still map to classes 0 to 11, so -7 counts as 5.
    const Case cases[] = {
        { "floor at the top gives nothing", 60, { 0, 4, 7 }, 3, 1, 60, {} },
        { "floor above the top gives nothing", 60, { 0, 4, 7 }, 3, 1, 70, {} },
        { "floor just under the top allows that one pitch", 60, { 11 }, 3, 1, 59, { 59 } },
        { "floor just under the top, pitch not in the set", 60, { 4 }, 3, 1, 59, {} },
        { "top's own class is skipped, first gap met by E", 67, { 0, 4, 7 }, 3, 2, 40, { 64, 60, 52 } },
        { "only the first note keeps the gap", 64, { 0, 2 }, 3, 3, 40, { 60, 50, 48 } },
        { "a note may land on the floor, not under it", 67, { 0 }, 3, 1, 48, { 60, 48 } },
        { "count zero gives nothing", 67, { 0, 4 }, 0, 1, 40, {} },
        { "a set of only the top's class gives nothing", 60, { 0 }, 3, 1, -1000000, {} },
        { "a huge first gap is met at once, not walked to", INT_MAX, { 0, 5 }, 3, INT_MAX, INT_MIN, { 0, -7, -12 } },
        { "a first gap wider than the room above the floor takes nothing", 60, { 0, 5 }, 3, 20, 45, {} },
        { "a first gap reaching the floor exactly may take it", 60, { 5 }, 3, 19, 41, { 41 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qzv::notesBelow(c.top, c.pcs, c.count, c.firstGap, c.floor), c.expected) << c.what;
}

TEST(Voicing, BlockChords)
{
    struct Case
    {
        const char* what;
        Settings s;
        int root, quality, top;
        double span;
        int floor;
        Pitches expected;
    };
    // Cmaj7 at extensions 0.5 uses the set { 0, 4, 7, 11 }, so under 72 the notes are 71, 67 and
    // 64. Density 0.65 adds 60, the top less an octave; density 0.92 moves 71 down to 59 instead.
    // With the floor at 65, 64 is out of reach and neither 59 nor 60 is allowed, which leaves 71
    // and 67. In the diminished rows the notes continue down from the top in threes: 65, then 62,
    // 59 and 56.
    const Case cases[] = {
        { "density 0.2 gives two notes", { 0, 0.2f }, C, kMaj7, 72, 1.0, 46, { 71, 67 } },
        { "density 0.3 gives three", { 0, 0.3f }, C, kMaj7, 72, 1.0, 46, { 71, 67, 64 } },
        { "density 0.65 doubles the top an octave down", { 0, 0.65f }, C, kMaj7, 72, 1.0, 46, { 71, 67, 64, 60 } },
        { "density 0.92 drops the highest note instead", { 0, 0.92f }, C, kMaj7, 72, 1.0, 46, { 67, 64, 59 } },
        { "no drop and no doubling against a high floor", { 0, 0.95f }, C, kMaj7, 72, 1.0, 65, { 71, 67 } },
        { "foreign top over C7 gives the diminished chord on F",
          { 0, 0.6f, 0.5f, 0.5f },
          C,
          kDom7,
          65,
          1.0,
          40,
          { 62, 59, 56 } },
        { "foreign top without reharm keeps the block set, gap two",
          { 0, 0.6f, 0.5f, 0.1f },
          C,
          kDom7,
          65,
          1.0,
          40,
          { 60, 58, 57 } },
        { "short chord tone also passes through the diminished chord",
          { 0, 0.6f, 0.5f, 0.5f },
          C,
          kDom7,
          67,
          0.25,
          40,
          { 64, 61, 58 } },
        { "long chord tone keeps the block set", { 0, 0.6f, 0.5f, 0.5f }, C, kDom7, 67, 1.0, 40, { 64, 60, 58 } },
        { "style 6 voices as Block Chords", { 6, 0.3f }, C, kMaj7, 72, 1.0, 46, { 71, 67, 64 } },
        { "style -1 voices as Block Chords", { -1, 0.3f }, C, kMaj7, 72, 1.0, 46, { 71, 67, 64 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(voiceWith(c.s, c.top, chordOf(c.root, c.quality), c.span, c.floor), c.expected) << c.what;
}

TEST(Voicing, QuarteModali)
{
    struct Case
    {
        const char* what;
        float density;
        int root, quality, top, floor;
        Pitches expected;
    };
    // Over Cmaj7 the first step from 71 to 67 is four semitones and the later ones are five: 62,
    // 57, 52. Density sets how many notes are wanted: two at 0, three at 0.5 and four at 1. With
    // the floor at 60 the third note, 57, does not fit, so the whole stack is given up and the
    // fallback supplies 67 and 62.
    const Case cases[] = {
        { "third then fourths over Cmaj7", 0.5f, C, kMaj7, 71, 30, { 67, 62, 57 } },
        { "density 0 gives two", 0.0f, C, kMaj7, 71, 30, { 67, 62 } },
        { "density 1 gives four", 1.0f, C, kMaj7, 71, 30, { 67, 62, 57, 52 } },
        { "stack leaving the chord falls back to free steps", 0.5f, C, kDom7, 70, 30, { 64, 58, 52 } },
        { "floor abandons the stack; the fallback stops at it", 0.5f, C, kMaj7, 71, 60, { 67, 62 } },
        { "negative density still plays one note", -3.0f, C, kMaj7, 71, 30, { 67 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(voiceWith({ 1, c.density }, c.top, chordOf(c.root, c.quality), 1.0, c.floor), c.expected) << c.what;
}

TEST(Voicing, UpperStructure)
{
    struct Case
    {
        const char* what;
        Settings s;
        int root, quality, top, floor;
        Pitches expected;
    };
    // Over C7 the top 69 is an A, which belongs to D major, so the rest of that triad goes below
    // it as 66 and 62. G minor does not contain A, so all three of its notes are placed, starting
    // two semitones down at 67. The guide tone added at density 0.8 is 58, the chord's seventh.
    const Case cases[] = {
        { "C7 top A: D major holds the A", { 2, 0.6f, 0.5f, 0.5f }, C, kDom7, 69, 40, { 66, 62 } },
        { "without reharm only G minor: three notes, gap two",
          { 2, 0.6f, 0.5f, 0.2f },
          C,
          kDom7,
          69,
          40,
          { 67, 62, 58 } },
        { "density above 0.7 adds a guide tone", { 2, 0.8f, 0.5f, 0.5f }, C, kDom7, 69, 40, { 66, 62, 58 } },
        { "Cmaj7 top G sits in the G major triad", { 2, 0.6f, 0.5f, 0.3f }, C, kMaj7, 67, 40, { 62, 59 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(voiceWith(c.s, c.top, chordOf(c.root, c.quality), 1.0, c.floor), c.expected) << c.what;

        // The same notes must come from calling upper directly. This generator keeps the default
        // style and has an empty chord list, so the result may rest only on the three amounts and
        // the arguments.
        qzv::Params p;
        p.density = c.s.density;
        p.extensions = c.s.extensions;
        p.reharm = c.s.reharm;
        const std::vector<qzv::Chord> chords;
        EXPECT_EQ(qzv::Gen(p, chords).upper(c.top, chordOf(c.root, c.quality), c.floor), c.expected) << c.what;
    }
}

TEST(Voicing, ApertoLirico)
{
    struct Case
    {
        const char* what;
        Settings s;
        int top;
        Pitches expected;
    };
    // All over G major with a low floor.
    const Case cases[] = {
        { "a high top takes a third under it", { 3, 0.3f, 0.5f }, 74, { 71 } },
        { "top 72 already counts as high", { 3, 0.3f, 0.5f }, 72, { 69 } },
        { "top 71 takes a sixth under it", { 3, 0.3f, 0.5f }, 71, { 62 } },
        { "no third fits: one chord note, gap three", { 3, 0.3f, 0.1f }, 72, { 67 } },
        { "density above 0.35 adds a root, fifth or ninth below", { 3, 0.5f, 0.5f }, 74, { 71, 62 } },
        { "density above 0.75 adds one more chord note", { 3, 0.8f, 0.5f }, 74, { 71, 62, 59 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(voiceWith(c.s, c.top, chordOf(G, kMajor), 1.0, 30), c.expected) << c.what;
}

TEST(Voicing, LushOrchestrale)
{
    struct Case
    {
        const char* what;
        float density;
        int floor;
        Pitches expected;
    };
    // Cmaj7 with extensions, top C 72: the search finds 67, 64, 62.
    const Case cases[] = {
        { "the highest note drops an octave", 0.6f, 50, { 64, 62, 55 } },
        { "dense: the second note drops too", 0.8f, 50, { 64, 55, 50 } },
        { "no room for drops under a high floor", 0.8f, 60, { 67, 64, 62 } },
        { "notes found under the floor are left out", 0.6f, 64, { 67, 64 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(voiceWith({ 4, c.density, 0.5f }, 72, chordOf(C, kMaj7), 1.0, c.floor), c.expected) << c.what;
}

TEST(Voicing, RolfAshgrove)
{
    struct Case
    {
        const char* what;
        Settings s;
        int top, floor;
        Pitches expected;
    };
    // C7: an inner note, the melody's octave, then the rootless placement with the
    // highest top that stays 13 under the melody and above 45 (bases reach root + 36).
    const Case cases[] = {
        { "pattern B on 36 is the only placement that fits", { 5, 0.6f, 0.5f }, 84, 46, { 79, 72, 57, 52, 50, 46 } },
        { "low density drops its lowest note", { 5, 0.4f, 0.5f }, 84, 46, { 79, 72, 57, 52, 50 } },
        { "few extensions: three-note patterns", { 5, 0.6f, 0.2f }, 84, 46, { 79, 72, 52, 50, 46 } },
        { "placement top exactly 13 under the melody", { 5, 0.6f, 0.5f }, 70, 46, { 64, 58, 57, 52, 50, 46 } },
        { "one semitone lower nothing fits under the melody", { 5, 0.6f, 0.5f }, 69, 46, { 64, 57 } },
        { "a floor of 59 lifts the left limit over every placement", { 5, 0.6f, 0.5f }, 84, 59, { 79, 72 } },
        { "inner note and octave stay even under the floor", { 5, 0.6f, 0.5f }, 60, 100, { 55, 48 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(voiceWith(c.s, c.top, chordOf(C, kDom7), 1.0, c.floor), c.expected) << c.what;
}

// Over every style and quality: pitches lie under the top, and the floor holds
// except where a style says otherwise (Block Chords' dropped note, Rolf Ashgrove).
TEST(Voicing, StaysUnderTheTopAndOverTheFloor)
{
    // The amounts fall on both sides of the points where styles change their note count or drop
    // notes, so each branch gets mixed with many chords and tops.
    const float densities[] = { 0.0f, 0.3f, 0.65f, 0.8f, 0.95f, 1.0f };
    const float amounts[] = { 0.0f, 0.2f, 0.5f, 0.9f };
    for (int style = 0; style < 6; ++style)
        for (int q = 0; q < qzv::kNumQualities; ++q)
            for (int root = 0; root < 12; root += 5)
                for (float d : densities)
                    for (float a : amounts)
                        for (int top = 55; top <= 96; top += 7)
                        {
                            const int floor = 46;
                            const Pitches r = voiceWith({ style, d, a, a }, top, chordOf(root, q), 0.75, floor);
                            const std::string where = "style " + std::to_string(style) + " quality " + std::to_string(q)
                                + " top " + std::to_string(top);
                            for (size_t i = 0; i < r.size(); ++i)
                            {
                                EXPECT_LT(r[i], top) << where;
                                if (i > 0)
                                {
                                    // Equal neighbours are allowed: the rule is that the list does
                                    // not rise, not that its pitches differ.
                                    EXPECT_LE(r[i], r[i - 1]) << where << ": highest first";
                                }
                                if (style == 0)
                                {
                                    // A dropped note may end up as much as five semitones under
                                    // the floor, so with the floor at 46 the lowest pitch accepted
                                    // here is 41.
                                    EXPECT_GE(r[i], floor - 5) << where;
                                }
                                else if (style != 5)
                                {
                                    EXPECT_GE(r[i], floor) << where;
                                }
                            }
                            if (style == 5)
                            {
                                // The inner note and the melody's octave are present even when no
                                // left-hand placement fits.
                                EXPECT_GE(r.size(), 2u) << where;
                            }
                        }
}

TEST(Voicing, SurvivesBadInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each value is used for density, extensions and reharm at once, and the span is NaN
    // throughout, so counts and thresholds worked out from them must stay bounded.
    const float values[] = { nan, inf, -inf, -1.0f, 2.0f, 1e30f };
    const int tops[] = { INT_MIN, -1000, 0, 127, 1000, INT_MAX };
    const int floors[] = { INT_MIN, -50, 46, INT_MAX };
    const int qualities[] = { -1, 0, 2, 15, 1000 };
    // Roots outside 0 to 11, up to the limits of int, must be brought into range without
    // overflowing.
    const int roots[] = { INT_MIN, -7, 3, 40, INT_MAX };
    for (int style : { -5, 0, 1, 2, 3, 4, 5, 99 })
        for (float v : values)
            for (int top : tops)
                for (int floor : floors)
                    for (int q : qualities)
                        for (int root : roots)
                        {
                            const Pitches r = voiceWith({ style, v, v, v }, top, chordOf(root, q), nan, floor);
                            // The documented contract: nothing for a chord without a
                            // quality, else a bounded list under the top, highest first.
                            if (q < 0 || q >= 15)
                            {
                                ASSERT_TRUE(r.empty());
                                continue;
                            }
                            // The sweep uses ASSERT so that the first failure ends the test
                            // instead of being repeated over thousands of combinations. The size
                            // limit catches a density such as 1e30 turning into an enormous note
                            // count.
                            ASSERT_LE(r.size(), 1024u);
                            // Tops beyond 16777216 in either direction are treated as that limit,
                            // so for INT_MAX the notes must lie under 16777216, and for INT_MIN
                            // under -16777216.
                            const int bound = std::clamp(top, -(1 << 24), 1 << 24);
                            for (size_t i = 0; i < r.size(); ++i)
                            {
                                ASSERT_LT(r[i], bound) << "style " << style << " top " << top;
                                if (i > 0)
                                {
                                    ASSERT_LE(r[i], r[i - 1]) << "style " << style << " top " << top;
                                }
                            }
                        }
    EXPECT_TRUE(voiceWith({}, 60, chordOf(0, 15), 1.0, 46).empty());
}

TEST(Gen, DrawsInSinglePrecision)
{
    qzv::Params p;
    p.seed = 1;
    const std::vector<qzv::Chord> chords;
    // Floats of this size are 128 apart, which is why the draw rounds. Taking 2147483648 from
    // 1791095808 gives -356387840, and dividing by 2147483648 gives about -0.166; working in
    // double would give a slightly different number.
    qzv::Gen a(p, chords);
    // MT19937 seeded with 1 first gives 1791095845, which rounds to 1791095808 as a float.
    EXPECT_EQ(a.draw(), -356387840.0f / 2147483648.0f);

    // Both start from the same seed, so their streams stay in step only as long as draw and draw01
    // each consume one number per call.
    qzv::Gen b(p, chords), c(p, chords);
    for (int i = 0; i < 1000; ++i)
    {
        const float u = b.draw();
        const float w = c.draw01();
        EXPECT_EQ(w, (u + 1.0f) * 0.5f);
        EXPECT_GE(u, -1.0f);
        // The upper end is included: the largest 32-bit outputs round up to 4294967296 as floats,
        // which maps to exactly 1.
        EXPECT_LE(u, 1.0f);
    }
}

TEST(Gen, EveryWayOfBuildingItVoicesAlike)
{
    qzv::Params p;
    p.style = 4;
    p.seed = 9;
    const std::vector<qzv::Chord> chords { chordOf(2, 4) };

    const qzv::Gen byReference(p, chords);
    // This form receives its random engine ready-made, so the 9 has to be repeated to match
    // p.seed.
    const qzv::Gen byMembers(&p, &chords, std::mt19937(9));
    qzv::Gen assigned;
    assigned.p = &p;
    assigned.chords = &chords;
    assigned.rng.seed(9);

    const auto expected = byReference.voice(77, chords[0], 1.0, 46);
    // Guards the comparisons below, which would also hold if all three generators returned
    // nothing.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(byMembers.voice(77, chords[0], 1.0, 46), expected);
    EXPECT_EQ(assigned.voice(77, chords[0], 1.0, 46), expected);
    // The generators are const, so the numbers are drawn from temporary copies; this also shows
    // that copying carries the engine's state along.
    EXPECT_EQ(qzv::Gen(byMembers).rng(), qzv::Gen(byReference).rng()); // same seed, same stream

    // Without settings there is nothing to voice.
    const qzv::Gen empty;
    EXPECT_TRUE(empty.voice(77, chords[0], 1.0, 46).empty());
    EXPECT_TRUE(empty.upper(77, chords[0], 46).empty());
}
