/*
 * Checks the left hand of the arranger: the bass line, the notes of each playing mode, the
 * movement that bassMotion selects, humanising and the sustain pedal. Most tests go through
 * playLeft, which builds a Gen and a LeftHand from the same Params, plays the chords and returns
 * the notes with the bass and highest pitch per chord. still() switches off random spread and
 * motion, so exact times and velocities can be expected and a test turns on only what it examines.
 * Expected velocities derive from B = 0.85 x 80 = 68, the level for the default average of 80.
 */
#include "LeftHand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using qzv::Chord;
using qzv::Note;
using qzv::Params;

Chord chord(int root, int quality, int bass, double start, double end) { return { root, quality, bass, start, end }; }

// bass and highest have one entry per chord, whereas notes holds everything played.
struct Played
{
    std::vector<Note> notes;
    std::vector<int> bass, highest;
};

Params still()
{
    Params p;
    p.humanize = 0.0f; // no roll spread, no walking jitter
    p.bassMotion = 0.0f;
    return p;
}

// The mode is passed in directly, so the choice made by leftHandMode plays no part here. bass()
// and highest() are read after play().
Played playLeft(const Params& p, const std::vector<Chord>& chords, int mode, int key = 0, int average = 80)
{
    qzv::Gen gen(p, chords);
    qzv::LeftHand left(p, mode, key, average);
    Played r;
    left.play(gen, r.notes);
    r.bass = left.bass();
    r.highest = left.highest();
    return r;
}

std::vector<int> pitchesStartingBefore(const std::vector<Note>& notes, double t)
{
    // Sorted, so an expected list doesn't depend on the order in which a mode emits its notes.
    // Taking only starts before t leaves out what is struck again later.
    std::vector<int> out;
    for (const auto& n : notes)
        if (n.start < t)
            out.push_back(n.pitch);
    std::sort(out.begin(), out.end());
    return out;
}

// Bass classes: C 0, E 4, F# 6, G 7, A 9, Bb 10.
TEST(LeftHand, BassPitchFollowsThePreviousBass)
{
    struct Case
    {
        const char* what;
        std::vector<int> classes;
        std::vector<int> expected;
    };
    // The nearest candidate wins: after 30, G takes 31 (distance 1) and not 43 (13); after 40 it
    // takes 43 (3) and not 31 (9). From 34 the E is 6 away both at 28 and at 40, and 40 is chosen.
    const Case cases[] = {
        { "G after 30 takes the low candidate", { 9, 6, 7 }, { 33, 30, 31 } },
        { "G after 40 takes the middle one", { 4, 7 }, { 40, 43 } },
        { "C has a single candidate", { 4, 0, 7, 0, 9, 0 }, { 40, 36, 31, 36, 33, 36 } },
        { "a tie keeps the middle register", { 10, 4 }, { 34, 40 } },
        { "A reaches up to 45 from above", { 4, 7, 9 }, { 40, 43, 45 } },
        { "B drops to 35 from 40", { 4, 11 }, { 40, 35 } },
    };
    for (const auto& c : cases)
    {
        std::vector<Chord> chords;
        for (size_t i = 0; i < c.classes.size(); ++i)
            chords.push_back(chord(c.classes[i], 0, c.classes[i], 4.0 * i, 4.0 * i + 4.0));
        // Mode 2 without motion holds the plain root, so nothing but the choice of octave shows.
        EXPECT_EQ(playLeft(still(), chords, 2).bass, c.expected) << c.what;
    }
}

TEST(LeftHand, NoteListsOfTheModes)
{
    struct Case
    {
        const char* what;
        int mode;
        Chord c;
        float density, extensions;
        std::vector<int> pitches;
    };
    // Several rows come in pairs on either side of a limit, such as density 0.55 and 0.56 or
    // extensions 0.5 and 0.51, so a shifted limit or a changed comparison turns one of them over.
    const Case cases[] = {
        { "root only", 2, chord(0, 0, 0, 0, 2), 0.6f, 0.5f, { 36 } },
        { "root and fifth", 3, chord(0, 0, 0, 0, 2), 0.6f, 0.5f, { 36, 43 } },
        { "root, fifth and octave above 0.75", 3, chord(0, 0, 0, 0, 2), 0.8f, 0.5f, { 36, 43, 48 } },
        { "shell: sixth at extensions 0.5", 4, chord(0, 0, 0, 0, 2), 0.6f, 0.5f, { 36, 45, 52 } },
        { "shell: major seventh above 0.5", 4, chord(0, 0, 0, 0, 2), 0.6f, 0.51f, { 36, 47, 52 } },
        { "shell over E lifts the seventh", 4, chord(0, 0, 4, 0, 2), 0.6f, 0.5f, { 40, 52, 57 } },
        { "tenth", 5, chord(0, 0, 0, 0, 2), 0.55f, 0.5f, { 36, 52 } },
        { "tenth with the fifth", 5, chord(0, 0, 0, 0, 2), 0.56f, 0.5f, { 36, 43, 52 } },
        { "upper notes keep 3 above the bass", 5, chord(0, 0, 7, 0, 2), 0.6f, 0.5f, { 43, 55, 64 } },
        { "rootless major", 6, chord(0, 0, 0, 0, 2), 0.6f, 0.5f, { 52, 55, 57, 62 } },
        { "rootless m7 on D", 6, chord(2, 4, 2, 0, 2), 0.6f, 0.5f, { 53, 57, 60, 64 } },
        { "rootless m7 without the ninth", 6, chord(2, 4, 2, 0, 2), 0.6f, 0.24f, { 53, 57, 60 } },
        { "rootless dim7 keeps four notes", 6, chord(11, 6, 11, 0, 2), 0.6f, 0.1f, { 59, 62, 65, 68 } },
        { "rootless m7b5", 6, chord(9, 5, 9, 0, 2), 0.6f, 0.5f, { 48, 51, 55, 57 } },
    };
    for (const auto& c : cases)
    {
        Params p = still();
        p.density = c.density;
        p.extensions = c.extensions;
        const auto r = playLeft(p, { c.c }, c.mode);
        EXPECT_EQ(pitchesStartingBefore(r.notes, 1.0), c.pitches) << c.what;
        // The last pitch of the sorted list is the highest, which is what highest() has to report
        // for the chord.
        EXPECT_EQ(r.highest[0], c.pitches.back()) << c.what;
    }
}

TEST(LeftHand, HeldChordsPerBarWithVelocities)
{
    // B = 0.85 x 80 = 68: bass 1.05 B, upper 0.9 B, second bar x 0.82, re-attack 0.62.
    Params p = still();
    p.bassMotion = 0.2f;
    const auto r = playLeft(p, { chord(0, 0, 0, 0, 8) }, 3);
    struct Want
    {
        double start, end;
        int pitch, velocity;
    };
    // Factors are multiplied first and rounded once: the second bar's bass is 68 x 1.05 x 0.82 =
    // 58.5, so 59, while rounding to 71 in between would give 58. The upper note enters 0.0075
    // after the bass even without humanising, and notes end 0.02 before the bar line.
    const Want want[] = {
        { 0.0, 3.98, 36, 71 }, { 0.0075, 3.98, 43, 61 }, { 2.0, 3.98, 43, 42 },
        { 4.0, 7.98, 36, 59 }, { 4.0075, 7.98, 43, 50 }, { 6.0, 7.98, 43, 35 },
    };
    ASSERT_EQ(r.notes.size(), std::size(want));
    for (size_t i = 0; i < r.notes.size(); ++i)
    {
        EXPECT_NEAR(r.notes[i].start, want[i].start, 1e-9) << i;
        EXPECT_NEAR(r.notes[i].end, want[i].end, 1e-9) << i;
        EXPECT_EQ(r.notes[i].pitch, want[i].pitch) << i;
        EXPECT_EQ(r.notes[i].velocity, want[i].velocity) << i;
        EXPECT_EQ(r.notes[i].role, 3);
    }
    p.bassMotion = 0.14f; // below the re-attack threshold
    // Two bars of bass and fifth remain, without the repeated fifth in the middle of each bar.
    EXPECT_EQ(playLeft(p, { chord(0, 0, 0, 0, 8) }, 3).notes.size(), 4u);
}

TEST(LeftHand, BassMotionChoosesTheTreatment)
{
    struct Span
    {
        double start, end;
    };
    struct Case
    {
        const char* what;
        int mode;
        float motion;
        std::vector<Span> bass;
        // Rows may leave this out; only the rootless row, whose lowest voice is E at 52, sets its
        // own.
        int first = 36;
    };
    const Case cases[] = {
        { "0.29 holds", 2, 0.29f, { { 0, 3.98 } } },
        { "0.3 moves moderately", 2, 0.3f, { { 0, 1.97 }, { 2, 3.97 } } },
        { "0.64 still moderate", 2, 0.64f, { { 0, 1.97 }, { 2, 3.97 } } },
        { "0.65 plays the two-feel", 2, 0.65f, { { 0, 1.96 }, { 2, 3.96 } } },
        { "0.85 walks", 2, 0.85f, { { 0, 0.93 }, { 1, 1.93 }, { 2, 2.93 }, { 3, 3.93 } } },
        { "0.85 walks in the shell mode too", 4, 0.85f, { { 0, 0.93 }, { 1, 1.93 }, { 2, 2.93 }, { 3, 3.93 } } },
        { "the walking mode walks at 0", 7, 0.0f, { { 0, 0.93 }, { 1, 1.93 }, { 2, 2.93 }, { 3, 3.93 } } },
        { "the rootless mode never moves",
          6,
          0.9f,
          { { 0, 3.98 }, { 0.0075, 3.98 }, { 0.015, 3.98 }, { 0.0225, 3.98 } },
          52 },
    };
    for (const auto& c : cases)
    {
        Params p = still();
        p.bassMotion = c.motion;
        const auto r = playLeft(p, { chord(0, 0, 0, 0, 4) }, c.mode);
        std::vector<Note> bass;
        // Length alone would not do, as some stabs last longer than 0.9 beats, but they stay at
        // velocity 42 or below. Walking notes of 0.93 beats just pass the length limit. In the
        // rootless row all four held voices pass, hence its four spans.
        for (const auto& n : r.notes)
            if (n.end - n.start > 0.9 && n.velocity > 50) // leaves out the stabs
                bass.push_back(n);
        ASSERT_EQ(bass.size(), c.bass.size()) << c.what;
        for (size_t i = 0; i < bass.size(); ++i)
        {
            EXPECT_NEAR(bass[i].start, c.bass[i].start, 1e-9) << c.what << " " << i;
            EXPECT_NEAR(bass[i].end, c.bass[i].end, 1e-9) << c.what << " " << i;
        }
        EXPECT_EQ(bass[0].pitch, c.first) << c.what;
    }
}

TEST(LeftHand, ModerateAndTwoFeelPitches)
{
    // C then F (bass 41): the moderate line plays C, G and the approach E.
    Params p = still();
    p.bassMotion = 0.45f;
    // F lies at 41 because that is 5 away from 36, while 29 would be 7 away.
    auto r = playLeft(p, { chord(0, 0, 0, 0, 4), chord(5, 0, 5, 4, 8) }, 2);
    std::vector<int> first;
    for (const auto& n : r.notes)
        if (n.start < 4.0)
            first.push_back(n.pitch);
    // The last note is 41 - 1 = 40, a semitone below the coming bass, and takes the final half
    // beat before the change.
    EXPECT_EQ(first, (std::vector<int> { 36, 43, 40 }));
    EXPECT_NEAR(r.notes[2].start, 3.5, 1e-9);
    EXPECT_NEAR(r.notes[2].end, 3.96, 1e-9);

    // Two-feel over one bar of C: root, then the fifth above (36 is under 41).
    p.bassMotion = 0.7f;
    r = playLeft(p, { chord(0, 0, 0, 0, 4) }, 2);
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0].pitch, 36);
    EXPECT_EQ(r.notes[1].pitch, 43);
    EXPECT_EQ(r.notes[0].velocity, 68); // on the bar line
    EXPECT_EQ(r.notes[1].velocity, 58); // 0.86 B
}

TEST(LeftHand, MovingTreatmentsStabTheUpperNotes)
{
    // Two-feel in the shell mode: upper notes 45 and 52 come back as stabs, 45 raised to 50.
    Params p = still();
    p.bassMotion = 0.7f;
    const auto r = playLeft(p, { chord(0, 0, 0, 0, 4) }, 4);
    std::vector<Note> stabs;
    // The bass plays only 36 and 43 here, so pitch 50 and up separates the stabs from it.
    for (const auto& n : r.notes)
        if (n.pitch >= 50)
            stabs.push_back(n);
    ASSERT_EQ(stabs.size(), 4u);
    EXPECT_EQ(stabs[0].pitch, 50);
    EXPECT_EQ(stabs[1].pitch, 52);
    EXPECT_NEAR(stabs[0].end, 1.37, 1e-9);
    EXPECT_EQ(stabs[0].velocity, 42); // 0.62 B
    // The second pair comes on the offbeat and lasts 0.9 beats.
    EXPECT_NEAR(stabs[2].start, 1.5, 1e-9);
    EXPECT_NEAR(stabs[2].end, 2.4, 1e-9);
    EXPECT_EQ(stabs[2].velocity, 37); // 0.55 B
}

TEST(LeftHand, OneBeatChordInTheWalkingBassIsItsBass)
{
    Params p = still();
    p.bassMotion = 0.9f;
    // The only beat of the G7 is both the first beat, which belongs to the bass, and the last one
    // before a new chord, which otherwise approaches the next bass. The bass has to win, and
    // nothing else may sound.
    const auto r = playLeft(p, { chord(7, 2, 7, 0, 1), chord(0, 0, 0, 1, 5) }, 7);
    std::vector<Note> first;
    for (const auto& n : r.notes)
        if (n.start < 1.0)
            first.push_back(n);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].pitch, 43);
    EXPECT_EQ(first[0].velocity, 67); // 0.98 B on the first beat
}

TEST(LeftHand, WalkingVelocityJitterIsSummedInDouble)
{
    // Seed 1 draws u2 = 0.994369626 for the only beat: 4 h u2 + 0.98 x 68 lies a hair
    // under 67.5 in double, while the single-precision product rounds it over.
    Params p = still();
    p.bassMotion = 0.9f;
    // Written in hexadecimal to name one exact float, because a neighbouring value could round the
    // same way in both precisions. The sum is 66.64 + 0.86, just short of 67.5, so the velocity
    // stays 67.
    p.humanize = 0x1.bad02ep-3f; // 0.216217384
    const auto r = playLeft(p, { chord(0, 0, 0, 0, 1) }, 7);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].velocity, 67);
}

TEST(LeftHand, WalkingThresholdsAreFormedInDouble)
{
    // Each seed's deciding draw lies between the single- and double-precision value of
    // its threshold, at the motion given: only the double one takes the branch.
    struct Case
    {
        const char* what;
        int seed;
        float motion;
        std::vector<Chord> chords;
        std::vector<int> first;
    };
    // Motions of about 0.557 are below the 0.85 where other modes begin to walk; mode 7 walks
    // regardless. Seed and motion belong together: changing one, or the number or order of random
    // draws before the deciding one, makes a row lose its meaning.
    const Case cases[] = {
        { "approach flag: m 0.3 + 0.25 encloses the target",
          1,
          0x1.1d0d06p-1f,
          { chord(0, 0, 0, 0, 4), chord(5, 0, 5, 4, 8) },
          { 36, 38, 40, 42 } },
        { "approach draw: m 0.45 + 0.3 gives the semitone",
          3,
          0x1.1d5a2ep-1f,
          { chord(0, 0, 0, 0, 2), chord(5, 0, 5, 2, 6) },
          { 36, 40 } },
        { "skip note: (m - 0.75) 0.3 + 0.18 plays it",
          840,
          0x1.fb1644p-1f,
          { chord(0, 0, 0, 3, 4), chord(5, 0, 5, 4, 8) },
          { 36, 36 } },
    };
    for (const auto& c : cases)
    {
        Params p = still();
        p.seed = c.seed;
        p.bassMotion = c.motion;
        const auto r = playLeft(p, c.chords, 7);
        std::vector<int> first;
        // Looks at the first chord's notes alone. With the next bass at 41, the enclosure shows as
        // 40 and 42, the semitone approach as 40, and the skip note as a second 36 within the one
        // beat.
        for (const auto& n : r.notes)
            if (n.start < c.chords[1].start)
                first.push_back(n.pitch);
        EXPECT_EQ(first, c.first) << c.what;
    }
}

TEST(LeftHand, WalkingLineStaysInRangeAndApproachesTheNextBass)
{
    // A long progression: every line starts on its bass, stays within 28..50, and the
    // last beat before a new chord is one of the approach pitches, folded into range.
    const int roots[] = { 0, 9, 2, 7, 4, 5, 10, 3, 8, 1, 6, 11 };
    // Going through 12 roots, 15 qualities and lengths of 2, 3 and 4 beats in parallel brings them
    // together in changing combinations over the 24 chords.
    std::vector<Chord> chords;
    for (int i = 0; i < 24; ++i)
    {
        const int root = roots[i % 12];
        const double len = 2.0 + (i % 3);
        const double s = chords.empty() ? 0.0 : chords.back().end;
        chords.push_back(chord(root, i % 15, root, s, s + len));
    }
    // The range covers 23 semitones, more than an octave, so stepping by 12 can't jump over it and
    // both loops end. With q = 30, q - 5 = 25 becomes 37; with q = 45, q + 7 = 52 becomes 40.
    auto fold = [](int x)
    {
        while (x < 28)
            x += 12;
        while (x > 50)
            x -= 12;
        return x;
    };
    for (float motion : { 0.85f, 0.95f, 1.0f })
    {
        Params p = still();
        p.bassMotion = motion;
        const auto r = playLeft(p, chords, 7);
        for (size_t i = 0; i < chords.size(); ++i)
        {
            std::vector<Note> line;
            // Softer notes, at 35 or below, are neither checked for range nor taken for the last
            // beat.
            for (const auto& n : r.notes)
                if (n.start >= chords[i].start - 1e-9 && n.start < chords[i].end - 1e-9 && n.velocity > 35)
                    line.push_back(n);
            // Stops the test before front() and back() would be called on an empty line.
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(line.front().pitch, r.bass[i]);
            for (const auto& n : line)
                EXPECT_TRUE(n.pitch >= 28 && n.pitch <= 50) << n.pitch;
            if (i + 1 < chords.size())
            {
                // The last chord has no successor to approach, so it is left out here.
                const int q = r.bass[i + 1];
                const int last = line.back().pitch;
                const int allowed[] = { q - 1, q + 1, q - 2, q + 2, q - 5, q + 7 };
                EXPECT_TRUE(std::any_of(std::begin(allowed), std::end(allowed), [&](int a) { return fold(a) == last; }))
                    << "chord " << i << " ends on " << last << " before " << q;
            }
        }
    }
}

TEST(LeftHand, ModeOneAndTheTonicPedal)
{
    Params p = still();
    p.leftHand = 1;
    const std::vector<Chord> chords { chord(0, 0, 0, 0, 4), chord(5, 0, 9, 4, 8), chord(7, 2, 11, 8, 12) };
    auto r = playLeft(p, chords, 1);
    EXPECT_TRUE(r.notes.empty());
    // A silent left hand still reports one entry per chord, with 0 standing for no note.
    EXPECT_EQ(r.highest, (std::vector<int> { 0, 0, 0 }));

    // A tonic pedal on G keeps every bass on 43 whatever the motion; even mode 1 plays it.
    for (int mode : { 1, 4, 7 })
    {
        p.pedal = true;
        p.bassMotion = 0.95f;
        p.density = 0.7f;
        r = playLeft(p, chords, mode, 7);
        EXPECT_EQ(r.bass, (std::vector<int> { 43, 43, 43 })) << mode;
        ASSERT_FALSE(r.notes.empty()) << mode;
        for (const auto& n : r.notes)
            EXPECT_TRUE(n.pitch == 43 || n.pitch == 50) << mode << " " << n.pitch;
        EXPECT_EQ(r.notes.size(), 9u) << mode; // held: bass, fifth, fifth again per chord
    }
}

TEST(LeftHand, ModeChoice)
{
    struct Case
    {
        const char* what;
        int leftHand, style;
        bool valid;
        float bass;
        int mode;
    };
    // An explicit leftHand comes first, then a valid context whose bass exceeds 0.35, and only
    // then the style; the value 0 leaves the choice open.
    const Case cases[] = {
        { "context bass 0.4 goes rootless", 0, 1, true, 0.4f, 6 },
        { "context bass 0.35 leaves it to the style", 0, 1, true, 0.35f, 3 },
        { "an invalid context is ignored", 0, 4, false, 0.9f, 3 },
        { "block chords play shells", 0, 0, false, 0.0f, 4 },
        { "upper structure plays shells", 0, 2, false, 0.0f, 4 },
        { "open style plays tenths", 0, 3, false, 0.0f, 5 },
        { "lush style root and fifth", 0, 4, false, 0.0f, 3 },
        { "Rolf Ashgrove plays the root", 0, 5, false, 0.0f, 2 },
        { "an unknown style plays shells", 0, 9, false, 0.0f, 4 },
        { "a chosen mode wins over the context", 7, 0, true, 0.9f, 7 },
    };
    for (const auto& c : cases)
    {
        Params p;
        p.leftHand = c.leftHand;
        p.style = c.style;
        qzv::Context ctx;
        ctx.valid = c.valid;
        ctx.bass = c.bass;
        EXPECT_EQ(qzv::leftHandMode(p, ctx), c.mode) << c.what;
    }
    EXPECT_EQ(qzv::averageVelocity({}), 80);
    // The mean of 100 and 51 is 75.5 and comes out as 75, cut off and not rounded. With no notes
    // the result is 80, the average playLeft assumes by default.
    EXPECT_EQ(qzv::averageVelocity({ { 0, 1, 40, 100, 0 }, { 0, 1, 41, 51, 0 } }), 75);
}

TEST(LeftHand, HumanisingSpreadsTimingByStyleAndKeepsTheMelodyInPlace)
{
    std::vector<Note> notes;
    // Every third note has role 1, the melody; the others have role 2, so both kinds go through
    // the same call.
    for (int i = 0; i < 40; ++i)
        notes.push_back({ 1.0 + i, 1.5 + i, 60 + i % 12, 80, i % 3 == 0 ? 1 : 2 });
    Params p;
    p.humanize = 1.0f;
    const std::vector<Chord> none;
    auto block = notes, other = notes;
    p.style = 0;
    // Each run gets a fresh Gen with the same seed, so both styles draw the same random numbers
    // and their offsets can be compared note by note. Sharing one Gen would carry on with later
    // draws.
    qzv::Gen g0(p, none);
    qzv::humanize(block, p, g0);
    p.style = 3;
    qzv::Gen g1(p, none);
    qzv::humanize(other, p, g1);

    // All checks on the offsets would also pass if every offset were zero, so at least one note
    // has to move.
    bool moved = false;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double d0 = block[i].start - notes[i].start, d1 = other[i].start - notes[i].start;
        if (notes[i].role == 1)
        {
            EXPECT_EQ(block[i].start, notes[i].start);
            EXPECT_EQ(block[i].end, notes[i].end);
            EXPECT_LE(std::abs(block[i].velocity - 80), 4);
            continue;
        }
        // Style 3 spreads three times as far as style 0, up to 0.012 beats against 0.004. Start
        // and end shift together, which keeps the length at 0.5.
        EXPECT_NEAR(d1, 3.0 * d0, 1e-12);
        EXPECT_LE(std::abs(d1), 0.012 + 1e-12);
        EXPECT_NEAR(block[i].end - block[i].start, 0.5, 1e-12);
        EXPECT_LE(std::abs(block[i].velocity - 80), 10);
        moved = moved || d0 != 0.0;
    }
    EXPECT_TRUE(moved);

    // Without humanising nothing changes at all.
    p.humanize = 0.0f;
    auto same = notes;
    qzv::Gen g2(p, none);
    qzv::humanize(same, p, g2);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(same[i].start, notes[i].start);
        EXPECT_EQ(same[i].velocity, notes[i].velocity);
    }
}

TEST(LeftHand, AutomaticPedal)
{
    struct Change
    {
        double time;
        bool down;
    };
    struct Case
    {
        const char* what;
        std::vector<Chord> chords;
        float motion;
        int mode;
        std::vector<Change> want;
    };
    // The pedal goes down 0.09 after a change and up 0.02 before the next one, so harmonies don't
    // blur, and the final release waits half a beat past the end. A chord ending at 4.2 has only
    // 0.2 beats left after the bar line at 4, too little for another change, so the pedal stays
    // down until 4.7.
    const Case cases[] = {
        { "a change per chord",
          { chord(0, 0, 0, 0, 4), chord(5, 0, 5, 4, 8) },
          0.2f,
          4,
          { { 0.09, true }, { 3.98, false }, { 4.09, true }, { 8.5, false } } },
        { "a change per bar of a long chord",
          { chord(0, 0, 0, 0, 8) },
          0.2f,
          4,
          { { 0.09, true }, { 3.98, false }, { 4.09, true }, { 8.5, false } } },
        { "a bar line in the last quarter beat is not a change",
          { chord(0, 0, 0, 0, 4.2) },
          0.2f,
          4,
          { { 0.09, true }, { 4.7, false } } },
        { "a chord a hair before the bar line is one change",
          { chord(0, 0, 0, 0, 3.995), chord(5, 0, 5, 3.995, 8) },
          0.2f,
          4,
          { { 0.09, true }, { 3.975, false }, { 4.085, true }, { 8.5, false } } },
        { "no pedal from the two-feel on", { chord(0, 0, 0, 0, 4) }, 0.65f, 4, {} },
        { "no pedal under a walking bass", { chord(0, 0, 0, 0, 4) }, 0.0f, 7, {} },
    };
    for (const auto& c : cases)
    {
        Params p;
        p.bassMotion = c.motion;
        p.sustain = 2;
        const auto got = qzv::pedalOutput(p, c.mode, c.chords, {}, c.chords.back().end);
        // Has to hold before the loop, which indexes want by the size of got.
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_NEAR(got[i].time, c.want[i].time, 1e-9) << c.what << " " << i;
            EXPECT_EQ(got[i].down, c.want[i].down) << c.what << " " << i;
            if (i > 0)
            {
                // The times must not run backwards, or a release could be sent after the press
                // that follows it.
                EXPECT_LE(got[i - 1].time, got[i].time) << c.what;
            }
        }
    }

    Params p;
    // Sustain 1 hands on the recorded pedal and 0 gives none at all, even though a recording is
    // there; 2, used above, derives it from the chords.
    const std::vector<qzv::Pedal> recorded { { 1.0, true }, { 2.0, false } };
    p.sustain = 1;
    EXPECT_EQ(qzv::pedalOutput(p, 4, { chord(0, 0, 0, 0, 4) }, recorded, 4.0).size(), 2u);
    p.sustain = 0;
    EXPECT_TRUE(qzv::pedalOutput(p, 4, { chord(0, 0, 0, 0, 4) }, recorded, 4.0).empty());
}
} // namespace
