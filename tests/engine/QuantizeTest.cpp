/*
 * Exercises qzq::quantize and the presets by passing in short lists of notes with a parameter set
 * and reading back starts, ends, velocities and order. Note times are in beats while push and
 * alignment are in milliseconds, so many expected values depend on the tempo. Small helpers build
 * notes and parameter sets that switch some stages off, which lets a table row show one stage
 * alone. The later tests feed seeded random takes and deliberately broken values, and check
 * general guarantees such as count, order and ranges. Each test builds its own takes and settings,
 * so they can run in any order.
 */
#include "Quantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using qzv::Note;

// Nothing is checked or reordered here, so a test can build a reversed note, a NaN time or a pitch
// of 300 and hand it on as it is.
Note note(double start, double end, int pitch, int velocity = 90)
{
    Note n;
    n.start = start;
    n.end = end;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

// Quantiser on with the defaults, at 120 BPM (0.002 beats per millisecond).
qzq::Params on()
{
    qzq::Params p;
    p.on = true;
    return p;
}

// On, but nothing moves toward the grid: shows grouping, alignment and push alone.
qzq::Params noGrid()
{
    auto p = on();
    // Only the two strengths are cleared. Alignment and push keep the values from on(), so a test
    // that depends on them sets them after this call.
    p.melodyStrength = 0.0f;
    p.chordStrength = 0.0f;
    return p;
}

// Full-strength snap with no dead zone, to read grid targets directly.
qzq::Params snap(int grid, float swing)
{
    auto p = on();
    p.grid = grid;
    p.swing = swing;
    // At strength 1 a note lands on its target, so the expected value in a table is the grid
    // position itself and not a point part of the way there.
    p.melodyStrength = 1.0f;
    p.chordStrength = 1.0f;
    // With a tolerance above 0, a note close to its target would stay where it was played. The
    // range is left alone, so a note must still lie inside the capture window to move.
    p.tolerance = 0.0f;
    return p;
}

// Two notes equal in both start and pitch count as sorted. Comparisons with NaN are false, so a
// NaN start would pass unnoticed here; the tests with broken input check for NaN separately.
bool sortedByStartThenPitch(const std::vector<Note>& v)
{
    // Counting from 1 and looking back keeps an empty list out of the loop, where size() - 1 would
    // wrap around.
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i].start < v[i - 1].start || (v[i].start == v[i - 1].start && v[i].pitch < v[i - 1].pitch))
            return false;
    return true;
}

// Gives the first match only, so the takes searched with it use each pitch once. The pointer leads
// into v and is valid only while that vector lives unchanged; it is null when the pitch is absent.
const Note* find(const std::vector<Note>& v, int pitch)
{
    for (const auto& n : v)
        if (n.pitch == pitch)
            return &n;
    return nullptr;
}
} // namespace

TEST(Quantize, OffOrEmptyReturnsTheTakeAsItIs)
{
    // The take is out of order, and its last note is reversed with pitch 200 and velocity 0.
    // Sorting, a minimum length or velocity clamping would therefore show up as a difference.
    const std::vector<Note> take { note(2.0, 2.5, 70), note(0.55, 0.9, 50), note(1.0, 0.5, 200, 0) };
    qzq::Params p = on();
    p.on = false;
    const auto out = qzq::quantize(take, p);
    // ASSERT leaves the test on a mismatch, which keeps the indexing below within bounds.
    ASSERT_EQ(out.size(), take.size());
    for (std::size_t i = 0; i < take.size(); ++i)
    {
        // Exact comparison is right here because an untouched time goes through no arithmetic.
        EXPECT_EQ(out[i].start, take[i].start);
        EXPECT_EQ(out[i].end, take[i].end);
        EXPECT_EQ(out[i].pitch, take[i].pitch);
        EXPECT_EQ(out[i].velocity, take[i].velocity);
    }
    EXPECT_TRUE(qzq::quantize({}, on()).empty());
}

// Lone notes, default settings at 120 BPM: below pitch 60 a note is accompaniment
// (chord strength 0.85, no push), from 60 up it is melody (strength 0.5 plus push).
TEST(Quantize, LoneNotesAtDefaults)
{
    // 120 BPM: 10 ms are 0.02 beats. The swung eighth sits at 0.62, the dead zone
    // reaches 0.0375 beats and the capture 0.25 beats from it.
    struct Case
    {
        const char* what;
        double start;
        int pitch;
        float pushMs;
        double expected;
    };
    // From 0.55 the swung eighth is 0.07 away: accompaniment goes to 0.55 + 0.85 * 0.07 = 0.6095,
    // melody to 0.55 + 0.5 * 0.07 + 0.02 = 0.605. In the last row 0.01 is inside the dead zone,
    // and the push of -0.08 beats would give -0.07, which becomes 0.
    const Case cases[] = {
        { "inside the dead zone (0.02 <= 0.0375)", 0.60, 50, 0.0f, 0.60 },
        { "moves 0.85 of the way to the swung eighth", 0.55, 50, 0.0f, 0.6095 },
        { "nearest candidate outside the capture", 0.30, 50, 0.0f, 0.30 },
        { "59 is accompaniment and is not pushed", 0.55, 59, 10.0f, 0.6095 },
        { "60 is melody: half way plus the push", 0.55, 60, 10.0f, 0.605 },
        { "melody pushed ahead is clamped at 0", 0.01, 72, -40.0f, 0.0 },
    };
    for (const auto& c : cases)
    {
        auto p = on();
        p.pushMs = c.pushMs;
        const auto out = qzq::quantize({ note(c.start, c.start + 0.4, c.pitch) }, p);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_NEAR(out[0].start, c.expected, 1e-6) << c.what; // the swing is a float
        EXPECT_NEAR(out[0].end - out[0].start, 0.4, 1e-9) << c.what << ": length kept";
    }
}

// Each grid kind's target, read with a full-strength snap of a lone low note.
TEST(Quantize, GridTargets)
{
    struct Case
    {
        const char* what;
        int grid;
        float swing;
        double x;
        double expected;
    };
    // Targets built from the swing are written with the same float, because 0.62f widened to
    // double differs from 0.62 by more than the 1e-12 allowed. Sixteenths swing inside each half
    // beat: at 0.6 the off sixteenth lies at 0.6 / 2 = 0.3, and in the half starting at 1.5 it
    // lies at 1.8. The jazz tie is real: 0.875 is 0.125 away from both 0.75 and 1.0.
    const Case cases[] = {
        { "1/4 rounds halves away from zero", 0, 0.62f, 0.5, 1.0 },
        { "1/4 down", 0, 0.62f, 0.4, 0.0 },
        { "1/8 swung off-beat", 1, 0.62f, 0.55, 0.62f },
        { "1/8 next beat", 1, 0.62f, 0.9, 1.0 },
        { "1/8 beat", 1, 0.62f, 2.1, 2.0 },
        { "1/8 terzina", 2, 0.62f, 0.30, 1.0 / 3 },
        { "1/16 swung", 3, 0.6f, 0.28, 0.3f },
        { "1/16 straight half", 3, 0.5f, 0.42, 0.5 },
        { "1/16 swung in the second half", 3, 0.6f, 1.77, 1.5 + 0.6f / 2 },
        { "1/16 terzina", 4, 0.62f, 0.15, 1.0 / 6 },
        { "jazz: swung eighth nearer", 5, 0.62f, 0.6, 0.62f },
        { "jazz: third nearer", 5, 0.62f, 0.35, 1.0 / 3 },
        { "jazz: tie goes to the swung eighth", 5, 0.75f, 0.875, 0.75 },
        { "1/16 + terzine: sixth nearer", 6, 0.5f, 0.16, 1.0 / 6 },
        { "1/16 + terzine: tie goes to the sixteenth", 6, 0.5f, 1.0 / 12, 0.0 },
        { "unknown kind leaves the note", 9, 0.62f, 0.4, 0.4 },
        { "negative kind leaves the note", -1, 0.62f, 0.4, 0.4 },
    };
    for (const auto& c : cases)
    {
        // A lone note at pitch 40 is accompaniment, so it follows the chord strength and gets no
        // push that could blur the target.
        const auto out = qzq::quantize({ note(c.x, c.x + 1.0, 40) }, snap(c.grid, c.swing));
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_NEAR(out[0].start, c.expected, 1e-12) << c.what;
    }
}

// The capture window and the dead zone, on the 1/4 grid (half-width 1/2).
TEST(Quantize, CaptureWindowAndDeadZone)
{
    struct Case
    {
        const char* what;
        float tolerance;
        float range;
        double x;
        double expected;
    };
    // Tolerance and range are fractions of the half-width: 0.25 * 0.5 puts the dead zone's edge at
    // 0.125, and 0.5 * 0.5 puts the window's edge at 0.25. Both limits include the edge itself.
    // These values are exact in binary, so the edge rows do not hang on rounding.
    const Case cases[] = {
        { "on the dead zone's edge stays", 0.25f, 1.0f, 0.125, 0.125 },
        { "just outside the dead zone moves", 0.25f, 1.0f, 0.126, 0.0 },
        { "outside a half-size window stays", 0.0f, 0.5f, 0.3, 0.3 },
        { "on a half-size window's edge moves", 0.0f, 0.5f, 0.25, 0.0 },
        { "no window at range 0", 0.0f, 0.0f, 0.1, 0.1 },
        { "a negative range counts as 0", 0.0f, -1.0f, 0.1, 0.1 },
    };
    for (const auto& c : cases)
    {
        auto p = snap(0, 0.5f);
        p.tolerance = c.tolerance;
        p.range = c.range;
        const auto out = qzq::quantize({ note(c.x, c.x + 1.0, 40) }, p);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_NEAR(out[0].start, c.expected, 1e-12) << c.what;
    }
}

// The push of a lone melody note serves as the ruler: with the grid off, its shift in beats is the
// converted push and nothing else.
TEST(Quantize, TempoTurnsMillisecondsIntoBeats)
{
    struct Case
    {
        double bpm;
        double pushBeats;
    };
    // 100 ms at 120 BPM are 100 * 120 / 60000 = 0.2 beats. A literal 1 BPM would give about
    // 0.0017, so the 0.2 in that row shows that the fallback also covers a positive but very low
    // tempo.
    const Case cases[] = {
        { 120.0, 0.2 }, { 60.0, 0.1 }, { 180.0, 0.3 },
        { 1.0, 0.2 },   { 0.0, 0.2 },  { -90.0, 0.2 }, // unknown tempo: 120 BPM
    };
    for (const auto& c : cases)
    {
        auto p = noGrid();
        p.pushMs = 100.0f;
        p.bpm = c.bpm;
        const auto out = qzq::quantize({ note(1.0, 2.0, 72) }, p);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].start, 1.0 + c.pushBeats, 1e-9) << "bpm " << c.bpm;
    }
}

// Onset groups, melody choice and chord alignment, with the grid out of the way
// so that the push marks the melody and alignment shows on the other notes.
TEST(Quantize, GroupsMelodyAndAlignment)
{
    // Results are looked up by pitch and not by position, because push and alignment can change
    // the order of the output.
    struct Expect
    {
        int pitch;
        double start;
    };
    struct Case
    {
        const char* what;
        float alignMs;
        std::vector<Note> take;
        std::vector<Expect> expected;
    };
    // At 120 BPM the 10 ms push is the separate + 0.02 term, an alignment of 30 ms reaches 0.06
    // beats and one of 10 ms reaches 0.02. In the fifth row note 55 starts 0.035 after the melody
    // but only 0.015 after note 50, so it is in reach only when measured from 50.
    const Case cases[] = {
        { "20 ms apart: one group; 50 ms later a lone note starts a group of its own",
          30.0f,
          { note(0.0, 1.0, 64), note(0.04, 1.0, 72), note(0.10, 1.0, 62) },
          { { 64, 0.0 }, { 72, 0.04 + 0.02 }, { 62, 0.10 + 0.02 } } },
        { "window of 25 ms even for a 10 ms alignment; 20 ms is too late to align",
          10.0f,
          { note(0.0, 1.0, 50), note(0.02, 1.0, 70), note(0.04, 1.0, 55) },
          { { 50, 0.0 }, { 70, 0.02 + 0.02 }, { 55, 0.04 } } },
        { "a 30 ms alignment pulls the late chord note onto the first",
          30.0f,
          { note(0.0, 1.0, 50), note(0.02, 1.0, 70), note(0.04, 1.0, 55) },
          { { 50, 0.0 }, { 70, 0.02 + 0.02 }, { 55, 0.0 } } },
        { "alignment target is the earliest accompaniment note, not the melody",
          30.0f,
          { note(0.0, 1.0, 72), note(0.02, 1.0, 50), note(0.05, 1.0, 55) },
          { { 72, 0.0 + 0.02 }, { 50, 0.02 }, { 55, 0.02 } } },
        { "with a short alignment the distance counts from the first accompaniment note",
          10.0f,
          { note(0.0, 1.0, 72), note(0.02, 1.0, 50), note(0.035, 1.0, 55) },
          { { 72, 0.0 + 0.02 }, { 50, 0.02 }, { 55, 0.02 } } },
        { "the group's top is melody even below pitch 60",
          30.0f,
          { note(0.0, 1.0, 40), note(0.01, 1.0, 45) },
          { { 40, 0.0 }, { 45, 0.01 + 0.02 } } },
        { "alignment 0 aligns nothing",
          0.0f,
          { note(0.0, 1.0, 50), note(0.03, 1.0, 55), note(0.04, 1.0, 70) },
          { { 50, 0.0 }, { 55, 0.03 }, { 70, 0.04 + 0.02 } } },
    };
    for (const auto& c : cases)
    {
        auto p = noGrid();
        p.alignMs = c.alignMs;
        p.pushMs = 10.0f;
        const auto out = qzq::quantize(c.take, p);
        ASSERT_EQ(out.size(), c.take.size()) << c.what;
        for (const auto& e : c.expected)
        {
            const Note* n = find(out, e.pitch);
            // Must stop the test here, since the next line dereferences the pointer.
            ASSERT_NE(n, nullptr) << c.what;
            EXPECT_NEAR(n->start, e.start, 1e-12) << c.what << ", pitch " << e.pitch;
        }
    }
}

// When two notes share the top pitch of a group, one alone may count as melody. The take lists the
// later one first, so the choice has to follow the start time and not the input order.
TEST(Quantize, EqualTopPitchesPushOnlyTheFirst)
{
    auto p = noGrid();
    p.pushMs = 50.0f; // 0.1 beats
    const auto out = qzq::quantize({ note(0.02, 0.5, 72), note(0.0, 0.5, 72), note(0.01, 0.5, 48) }, p);
    ASSERT_EQ(out.size(), 3u);
    std::vector<double> starts72;
    for (const auto& n : out)
        if (n.pitch == 72)
            starts72.push_back(n.start);
    // The earlier 72 is the melody; the later one is aligned to the bass at 0.01.
    ASSERT_EQ(starts72.size(), 2u);
    // The output is sorted by the new starts, so the two notes have changed places: the one played
    // first is pushed from 0.0 to 0.1 and now comes second.
    EXPECT_NEAR(starts72[0], 0.01, 1e-12);
    EXPECT_NEAR(starts72[1], 0.10, 1e-12);
}

// Note ends: kept length, optional quantising with the note's own strength, 0.03 minimum.
TEST(Quantize, NoteEnds)
{
    struct Case
    {
        const char* what;
        int ends;
        float melodyStrength;
        float chordStrength;
        Note n;
        double start;
        double end;
    };
    // Snapping the start from 0.1 to 0 shifts the note by -0.1, so a kept length ends at 0.85,
    // while a quantised end goes to beat 1. In the half-way row the start is already on a beat and
    // the end goes to 1.9 + 0.5 * 0.1 = 1.95. Pitch 72 takes the melody strength and pitch 40 the
    // chord strength, for the end as for the start.
    const Case cases[] = {
        { "length kept", 0, 1.0f, 1.0f, note(0.1, 0.95, 40), 0.0, 0.85 },
        { "end quantised too", 1, 1.0f, 1.0f, note(0.1, 0.95, 40), 0.0, 1.0 },
        { "no chord strength, no end move", 1, 1.0f, 0.0f, note(0.1, 0.95, 40), 0.1, 0.95 },
        { "melody end uses the melody strength", 1, 0.0f, 1.0f, note(0.1, 0.95, 72), 0.1, 0.95 },
        { "melody end moves half way", 1, 0.5f, 0.0f, note(1.0, 1.9, 72), 1.0, 1.95 },
        { "a very short note lasts 0.03", 0, 0.0f, 0.0f, note(0.5, 0.51, 40), 0.5, 0.53 },
        { "a reversed note lasts 0.03", 0, 0.0f, 0.0f, note(0.5, 0.2, 40), 0.5, 0.53 },
    };
    for (const auto& c : cases)
    {
        auto p = snap(0, 0.5f);
        p.ends = c.ends;
        p.melodyStrength = c.melodyStrength;
        p.chordStrength = c.chordStrength;
        const auto out = qzq::quantize({ c.n }, p);
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_NEAR(out[0].start, c.start, 1e-12) << c.what;
        EXPECT_NEAR(out[0].end, c.end, 1e-12) << c.what;
    }
}

TEST(Quantize, Dynamics)
{
    struct Case
    {
        const char* what;
        float dynamics;
        std::vector<int> in;
        std::vector<int> out;
    };
    // Each velocity becomes mean + (1 - dynamics) * (velocity - mean), then is rounded and
    // clamped. For 60, 80, 101 the mean is 80.33, so at 0.5 the results 70.17, 80.17 and 90.67
    // round to 70, 80 and 91. The mean itself is not rounded first: 10 and 5 are pulled toward
    // 7.5.
    const Case cases[] = {
        { "0 changes nothing, out-of-range values included", 0.0f, { 60, 80, 101, 0, 300 }, { 60, 80, 101, 0, 300 } },
        { "1 gives the rounded mean", 1.0f, { 60, 80, 101 }, { 80, 80, 80 } },
        { "the mean's half rounds away from zero", 1.0f, { 80, 81 }, { 81, 81 } },
        { "half way toward the mean", 0.5f, { 60, 80, 101 }, { 70, 80, 91 } },
        { "clamped up to 1", 1.0f, { 0, 0 }, { 1, 1 } },
        { "clamped down to 127", 0.5f, { 200, 200 }, { 127, 127 } },
        // 1 - 0.2f in double is just under 0.8, so the exact halves 9.5 and 5.5 fall inward.
        { "the keep factor is taken in double", 0.2f, { 10, 5 }, { 9, 6 } },
    };
    for (const auto& c : cases)
    {
        std::vector<Note> take;
        // Notes two beats apart on different pitches never form a group or a repeat, and they stay
        // in input order, so the velocities can be compared by index.
        for (std::size_t i = 0; i < c.in.size(); ++i)
            take.push_back(note(2.0 * (double) i, 2.0 * (double) i + 0.5, 40 + (int) i, c.in[i]));
        auto p = noGrid();
        p.dynamics = c.dynamics;
        const auto out = qzq::quantize(take, p);
        ASSERT_EQ(out.size(), c.out.size()) << c.what;
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].velocity, c.out[i]) << c.what << ", note " << i;
    }
}

// Overlapping repeated notes: the earlier one is cut 0.005 before its next
// same-pitch note, but never below 0.02.
TEST(Quantize, RepeatedNotes)
{
    struct Case
    {
        const char* what;
        qzq::Params p;
        std::vector<Note> take;
        std::vector<double> ends;
    };
    // The ends are listed in output order, by start and then pitch, not in the order of the take.
    // In the last row the two pitches interleave: 0.0, 0.2, 0.5, 0.7. The cut at 1.01 - 0.005 =
    // 1.005 would leave only 0.005 of the note at 1.0, so its end is raised to 1.02.
    const Case cases[] = {
        { "no strength: cut before the second", noGrid(), { note(0.0, 1.0, 62), note(0.5, 1.5, 62) }, { 0.495, 1.5 } },
        { "defaults: the second moves first, then the cut",
          on(),
          { note(0.0, 1.0, 62), note(0.5, 1.5, 62) },
          { 0.555, 0.56 + 1.0 } },
        { "touching notes are left alone", noGrid(), { note(0.0, 1.0, 62), note(1.0, 2.0, 62) }, { 1.0, 2.0 } },
        { "other pitches in between do not count",
          noGrid(),
          { note(0.0, 3.0, 62), note(0.5, 2.5, 64), note(1.0, 1.2, 62), note(2.0, 4.0, 62) },
          { 0.995, 2.5, 1.2, 4.0 } },
        { "a cut never leaves less than 0.02", noGrid(), { note(1.0, 2.0, 62), note(1.01, 2.0, 62) }, { 1.02, 2.0 } },
        { "out-of-range pitches are repaired the same way",
          noGrid(),
          { note(0.0, 1.0, 300), note(0.5, 1.5, 300), note(0.2, 1.0, -5), note(0.7, 1.0, -5) },
          { 0.495, 0.695, 1.5, 1.0 } },
    };
    for (const auto& c : cases)
    {
        const auto out = qzq::quantize(c.take, c.p);
        ASSERT_EQ(out.size(), c.ends.size()) << c.what;
        // The looser tolerance is for the row with the defaults, whose expected ends use 0.56
        // while the swing is the float 0.62f.
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i].end, c.ends[i], 1e-6) << c.what << ", note " << i;
    }
    const auto moved = qzq::quantize({ note(0.0, 1.0, 62), note(0.5, 1.5, 62) }, on());
    // The same start is checked twice: here with the float swing, to rounding error, and below
    // against the plain figure 0.56 used in the table.
    EXPECT_NEAR(moved[1].start, 0.5 + (0.62f - 0.5) * 0.5f, 1e-12);
    EXPECT_NEAR(moved[1].start, 0.56, 1e-6);
}

TEST(Quantize, Presets)
{
    const auto& rows = qzq::presets();
    const char* const names[] = {
        "Swing medio",      "Swing pesante (terzina)",  "Bebop (crome strette)", "Ballad (respiro)",
        "Latin / straight", "Solo gli accordi a tempo", "Tutto sulla griglia",
    };
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].name, names[i]);
    EXPECT_EQ(&rows, &qzq::presets()); // one static list

    const auto& ballad = rows[3];
    EXPECT_EQ(ballad.grid, 5);
    // The f suffix matters in these exact comparisons: 0.66 as a double is not equal to the
    // nearest float.
    EXPECT_EQ(ballad.swing, 0.66f);
    EXPECT_EQ(ballad.melodyStrength, 0.3f);
    EXPECT_EQ(ballad.chordStrength, 0.7f);
    EXPECT_EQ(ballad.tolerance, 0.25f);
    EXPECT_EQ(ballad.range, 0.8f);
    EXPECT_EQ(ballad.alignMs, 40.0f);
    EXPECT_EQ(ballad.pushMs, 15.0f);
    EXPECT_EQ(ballad.ends, 0);
    EXPECT_EQ(ballad.dynamics, 0.0f);
    EXPECT_EQ(rows[4].ends, 1);
    EXPECT_EQ(rows[4].dynamics, 0.1f);
    EXPECT_EQ(rows[6].grid, 3);
    EXPECT_EQ(rows[6].melodyStrength, 1.0f);

    // Applying a row sets its ten settings and leaves the switch and the tempo alone.
    qzq::Params p;
    p.on = true;
    // A tempo other than 120 makes it visible if applying a preset were to reset it.
    p.bpm = 96.0;
    qzq::applyPreset(p, ballad);
    EXPECT_TRUE(p.on);
    EXPECT_EQ(p.bpm, 96.0);
    EXPECT_EQ(p.grid, ballad.grid);
    EXPECT_EQ(p.swing, ballad.swing);
    EXPECT_EQ(p.melodyStrength, ballad.melodyStrength);
    EXPECT_EQ(p.chordStrength, ballad.chordStrength);
    EXPECT_EQ(p.tolerance, ballad.tolerance);
    EXPECT_EQ(p.range, ballad.range);
    EXPECT_EQ(p.alignMs, ballad.alignMs);
    EXPECT_EQ(p.pushMs, ballad.pushMs);
    EXPECT_EQ(p.ends, ballad.ends);
    EXPECT_EQ(p.dynamics, ballad.dynamics);
    // The ballad row has 0 for ends and dynamics, which p might have held already. A second row
    // with other values shows that both are really copied.
    qzq::applyPreset(p, rows[4]);
    EXPECT_EQ(p.ends, 1);
    EXPECT_EQ(p.dynamics, 0.1f);
}

namespace
{
// A played take: chords struck within 10 ms with a melody note on top, lone bass
// notes below middle C between them, all jittered off the grid.
struct Take
{
    std::vector<Note> notes;
    // Copied before the notes are shuffled, so these stay in chord order and are matched with the
    // output by value, not by index.
    std::vector<Note> tops; // the chord tops: the melody notes
};

// The same seed repeats the same take on one toolchain. The standard leaves the distributions'
// algorithms to the library, so takes may differ elsewhere, and the tests using them rely on
// properties and not on fixed numbers.
Take playedTake(unsigned seed, int chords)
{
    std::mt19937 rng(seed);
    // Chords fall near whole beats and bass notes near the half beats. With 0.12 of jitter each
    // way and 0.02 of spread they stay at least 0.24 beats apart, 120 ms at 120 BPM, so a bass
    // note does not join a chord's group.
    std::uniform_real_distribution<double> jitter(-0.12, 0.12);
    std::uniform_real_distribution<double> spread(0.0, 0.02);
    // Both bounds are included. A lone bass note reaches 59 at most and so is never melody.
    std::uniform_int_distribution<int> low(36, 59), high(62, 90), vel(30, 120), size(1, 3);
    // The range runs from below the 0.03 minimum to longer than a beat, so both the minimum length
    // and the repeated-note cut get work.
    std::uniform_real_distribution<double> length(0.005, 1.5);
    Take t;
    double beat = 0.0;
    for (int c = 0; c < chords; ++c)
    {
        // Stepping before the first chord puts it near beat 1, so jitter cannot make a start
        // negative.
        beat += 1.0;
        const double on = beat + jitter(rng);
        const int top = high(rng);
        const Note topNote = note(on, on + length(rng), top, vel(rng));
        t.notes.push_back(topNote);
        t.tops.push_back(topNote);
        const int under = size(rng);
        for (int k = 0; k < under; ++k)
        {
            const double s = on + spread(rng);
            // Chord notes lie 3, 7 and 11 below the top and never start before it, so the top
            // stays the highest note of its group even when the others are above 60.
            t.notes.push_back(note(s, s + length(rng), top - 3 - 4 * k, vel(rng)));
        }
        const double b = beat + 0.5 + jitter(rng);
        t.notes.push_back(note(b, b + length(rng), low(rng), vel(rng)));
    }
    // Sorting is thus left to the quantiser.
    std::shuffle(t.notes.begin(), t.notes.end(), rng);
    return t;
}
} // namespace

// Each of the 40 takes runs through every preset, so no fixed result is expected, only what must
// hold whatever the settings are.
TEST(Quantize, PropertiesOverPlayedTakes)
{
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        const auto take = playedTake(seed, 60);
        for (const auto& preset : qzq::presets())
        {
            qzq::Params p;
            p.on = true;
            qzq::applyPreset(p, preset);
            const auto out = qzq::quantize(take.notes, p);
            ASSERT_EQ(out.size(), take.notes.size()) << preset.name;
            EXPECT_TRUE(sortedByStartThenPitch(out)) << preset.name << " seed " << seed;
            for (std::size_t i = 0; i < out.size(); ++i)
            {
                EXPECT_GE(out[i].start, 0.0);
                EXPECT_GE(out[i].velocity, 1);
                EXPECT_LE(out[i].velocity, 127);
                // Only the repeated-note repair may leave a note under 0.03 (down to 0.02).
                bool cut = false;
                // The output is sorted, so a note that could have caused a cut stands later in the
                // list. Finding the pitch again only allows the lower limit; it does not prove
                // that a cut was made.
                for (std::size_t j = i + 1; j < out.size() && ! cut; ++j)
                    cut = out[j].pitch == out[i].pitch;
                EXPECT_GE(out[i].end - out[i].start, (cut ? 0.02 : 0.03) - 1e-12) << preset.name << " seed " << seed;
            }
        }
    }
}

// With grid and alignment off, an output note has two permitted places: where it was played, or
// 0.04 beats later if it is a chord top.
TEST(Quantize, PushesOnlyTheMelody)
{
    for (unsigned seed = 1; seed <= 40; ++seed)
    {
        const auto take = playedTake(seed, 40);
        auto p = noGrid();
        p.alignMs = 0.0f;
        p.pushMs = 20.0f; // 0.04 beats
        const auto out = qzq::quantize(take.notes, p);
        ASSERT_EQ(out.size(), take.notes.size());
        std::size_t pushed = 0;
        for (const auto& n : out)
        {
            // The pushed start went through arithmetic and needs a small margin, while an unmoved
            // start can be compared exactly below.
            const bool isTop = std::any_of(
                take.tops.begin(), take.tops.end(),
                [&](const Note& t) { return t.pitch == n.pitch && std::abs(t.start + 0.04 - n.start) < 1e-12; });
            const bool unmoved = std::any_of(take.notes.begin(), take.notes.end(),
                                             [&](const Note& t) { return t.pitch == n.pitch && t.start == n.start; });
            EXPECT_TRUE(isTop || unmoved) << "seed " << seed << " pitch " << n.pitch << " at " << n.start;
            // A note that fits both descriptions by chance is not counted, so the total below
            // cannot be reached with a note that stayed in place.
            pushed += isTop && ! unmoved;
        }
        // The loop alone would accept a push that never happened; this count shows that every
        // chord top was moved.
        EXPECT_EQ(pushed, take.tops.size()) << "seed " << seed;
    }
}

// Garbage in any field must neither crash nor hang; notes with non-finite times
// are left out, everything else is kept, in order and with finite, non-negative starts.
TEST(Quantize, BadInputIsSurvived)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    // The first four notes have a NaN or infinite time and must go, leaving 8 of 12. Among the
    // rest, the length of the notes at 1e308 and -1e308 overflows to infinity, 1e300 + 1.0 equals
    // 1e300 and so has no length, and the last two notes are identical yet both must be kept.
    const std::vector<Note> take {
        note(nan, 1.0, 60),           note(0.0, nan, 61),          note(inf, inf, 62),
        note(-inf, 1.0, 63),          note(1e308, -1e308, 64),     note(-1e308, 1e308, 65),
        note(1e300, 1e300 + 1.0, 66), note(-5.0, -6.0, -300, -40), note(0.5, 0.5, 1000, 100000),
        note(2.0, 1.0, 70, 0),        note(0.25, 0.75, 127, 127),  note(0.25, 0.75, 127, 127),
    };
    const std::size_t finite = 8;

    std::vector<qzq::Params> settings;
    const float floats[] = { fnan, finf, -finf, 1e30f, -1e30f, -1.0f, 2.0f };
    for (float f : floats)
        for (int field = 0; field < 9; ++field)
        {
            auto p = on();
            p.ends = 1;
            p.dynamics = 0.5f;
            // One setting is spoiled at a time. The tempo is a double and cannot sit in this array
            // of float pointers, so the ninth entry points at the swing again, and that round
            // changes swing and tempo together.
            float* fields[] = { &p.swing,   &p.melodyStrength, &p.chordStrength, &p.tolerance, &p.range,
                                &p.alignMs, &p.pushMs,         &p.dynamics,      &p.swing };
            *fields[field] = f;
            if (field == 8)
                p.bpm = (double) f;
            settings.push_back(p);
        }
    // Mixes known grid kinds with numbers below and above them, under a push and tempo that are
    // huge but finite.
    for (int grid : { -7, 0, 3, 5, 6, 7, 1 << 30 })
    {
        auto p = snap(grid, 0.62f);
        p.ends = 1;
        p.pushMs = 1e6f;
        p.bpm = 1e300;
        settings.push_back(p);
    }

    for (const auto& p : settings)
    {
        const auto out = qzq::quantize(take, p);
        ASSERT_EQ(out.size(), finite);
        EXPECT_TRUE(sortedByStartThenPitch(out));
        for (const auto& n : out)
        {
            EXPECT_FALSE(std::isnan(n.start));
            EXPECT_FALSE(std::isnan(n.end));
            EXPECT_GE(n.start, 0.0);
            // Velocities are clamped only when dynamics acts. At 0 they pass through unchanged,
            // and the take contains -40 and 100000.
            if (p.dynamics > 0.0f)
            {
                EXPECT_GE(n.velocity, 1);
                EXPECT_LE(n.velocity, 127);
            }
        }
    }

    // When no note is usable the result is an empty list, just as for an empty take.
    const std::vector<Note> unusable { note(nan, nan, 60), note(inf, 1.0, 60) };
    EXPECT_TRUE(qzq::quantize(unusable, on()).empty());
}

// Generated garbage takes and settings: the same guarantees on every one.
TEST(Quantize, GeneratedGarbageIsSurvived)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double times[] = { 0.0,
                             -0.0,
                             0.5,
                             1.0 / 3,
                             -2.0,
                             1e-300,
                             1e9,
                             -1e9,
                             1e308,
                             -1e308,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             inf,
                             -inf,
                             nan };
    const float settings[] = { 0.0f,
                               0.5f,
                               1.0f,
                               -1.0f,
                               0.62f,
                               40.0f,
                               -40.0f,
                               1e38f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN() };
    // The extreme values matter for arithmetic as well as for range checks: two velocities at the
    // int maximum already add up to more than an int can hold.
    const int ints[] = {
        0, 1, 60, 127, 128, -1, 1 << 20, -(1 << 20), std::numeric_limits<int>::max(), std::numeric_limits<int>::min()
    };
    std::mt19937 rng(2024);
    // Captures the generator by reference, so each draw advances the one shared sequence. The - 1
    // is needed because the distribution includes its upper bound.
    auto pick = [&rng](const auto& pool)
    { return pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(rng)]; };
    std::uniform_real_distribution<double> plain(-1.0, 8.0);
    std::uniform_int_distribution<int> coin(0, 3), count(0, 40);

    for (int run = 0; run < 3000; ++run)
    {
        std::vector<Note> take((std::size_t) count(rng));
        std::size_t finite = 0;
        for (auto& n : take)
        {
            // The coin is 0 in one draw of four, so about a quarter of the values come from the
            // extreme pools and the rest stay plausible. Purely extreme takes would seldom reach
            // grouping or repeats.
            n.start = coin(rng) ? plain(rng) : pick(times);
            // The added length can be as low as -1, which produces reversed notes, and a
            // non-finite start carries over into the end.
            n.end = coin(rng) ? n.start + plain(rng) : pick(times);
            // Only 40, 50, 60 and 70 come from the ordinary branch, so repeated pitches are
            // frequent and both sides of the melody limit at 60 occur.
            n.pitch = coin(rng) ? 40 + coin(rng) * 10 : pick(ints);
            n.velocity = coin(rng) ? 64 : pick(ints);
            // Counted after both times are set, since one bad time is enough for the note to be
            // left out.
            finite += std::isfinite(n.start) && std::isfinite(n.end);
        }
        qzq::Params p;
        p.on = true;
        // The sum of two coins runs from 0 to 6, which covers the grid kinds tested above; the
        // pool adds numbers outside them.
        p.grid = coin(rng) ? coin(rng) + coin(rng) : pick(ints);
        float* fields[] = { &p.swing, &p.melodyStrength, &p.chordStrength, &p.tolerance,
                            &p.range, &p.alignMs,        &p.pushMs,        &p.dynamics };
        for (float* f : fields)
            if (coin(rng) == 0)
                *f = pick(settings);
        p.ends = coin(rng) % 2;
        p.bpm = coin(rng) ? 120.0 : pick(times);

        const auto out = qzq::quantize(take, p);
        ASSERT_EQ(out.size(), finite) << "run " << run;
        ASSERT_TRUE(sortedByStartThenPitch(out)) << "run " << run;
        for (const auto& n : out)
        {
            ASSERT_FALSE(std::isnan(n.start) || std::isnan(n.end)) << "run " << run;
            ASSERT_GE(n.start, 0.0) << "run " << run;
            // Only the order of start and end is checked, not the 0.03 minimum: near 1e308 adding
            // 0.03 to a double changes nothing, so such a note may end where it starts.
            ASSERT_GE(n.end, n.start) << "run " << run;
        }
    }
}
