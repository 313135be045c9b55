/*
 * Runs qzv::process on small hand-made takes and compares the notes, chords, pedals, key and
 * status text it returns with values worked out beforehand. Most exact checks start from plain(),
 * which turns off humanising, the left hand and the pedal, and then switch back on just the part
 * under test. Later tests use generated takes and check rules instead of values: repeatability,
 * order and ranges. The last one feeds in seeded garbage and asks for finite, in-range output.
 * Times are in beats, and roles in the result are 1 for melody, 2 for voicing and 3 for the left
 * hand.
 */
#include "Arranger.h"
#include "PlayedTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

namespace
{
using qzv::Note;
using qzv::Params;
using qzv::Pedal;

// Role 0 marks a played note; the arranger hands out roles 1 to 3 in its result.
Note note(double start, double end, int pitch, int velocity = 90) { return { start, end, pitch, velocity, 0 }; }

// No humanising, no left hand, no pedal: what is left is the right hand.
Params plain()
{
    // Members not set here keep their defaults, so a test that depends on style, density or accent
    // sets it itself.
    Params p;
    p.humanize = 0.0f;
    p.leftHand = 1;
    p.sustain = 0;
    return p;
}

// Takes the pedals before the context, the other way round from process, so that tests with a
// pedal can leave the context out. The default settings are plain(), not a default Params.
qzv::Result run(const std::vector<Note>& take, const Params& p = plain(), const std::vector<Pedal>& pedals = {},
                const qzv::Context& ctx = {})
{
    return qzv::process(take, p, ctx, pedals);
}

// Keeps the result's order, by start and then by pitch, so front() is the earliest note of that
// role and the lowest at its start.
std::vector<Note> withRole(const qzv::Result& r, int role)
{
    std::vector<Note> out;
    for (const auto& n : r.notes)
        if (n.role == role)
            out.push_back(n);
    return out;
}

// A playable take of `bars` bars from the shared generator.
std::vector<Note> tune(int bars, unsigned seed = 3) { return qzvtest::playedTake(16 * bars, seed).notes; }

TEST(Arranger, NothingUsableGivesOnlyTheStatus)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        std::vector<Note> take;
    };
    // Each take consists solely of notes that must be dropped, so it has to end up like the empty
    // one. The short note lasts 0.00005 beats.
    const Case cases[] = {
        { "empty", {} },
        { "too short", { note(1.0, 1.00005, 60) } },
        { "ends before it starts", { note(2.0, 1.0, 60) } },
        { "pitch below range", { note(0.0, 1.0, -1) } },
        { "pitch above range", { note(0.0, 1.0, 128) } },
        { "times not finite", { note(nan, 1.0, 60), note(0.0, nan, 62), note(-inf, inf, 64), note(0.0, inf, 65) } },
    };
    for (const auto& c : cases)
    {
        const auto r = run(c.take);
        EXPECT_EQ(r.status, "Nessuna nota catturata.") << c.what;
        EXPECT_TRUE(r.notes.empty() && r.chords.empty() && r.pedals.empty()) << c.what;
        // -1 stands for no key, as 0 is already C.
        EXPECT_EQ(r.key, -1) << c.what;
        EXPECT_EQ(r.melodyCount, 0) << c.what;
    }
}

TEST(Arranger, StatusText)
{
    struct Case
    {
        const char* what;
        std::vector<Note> take;
        const char* status;
    };
    // The escapes are UTF-8 bytes. A hex escape swallows all hex digits after it, so a letter from
    // A to F or a digit must not directly follow one. In the last case the second bar has E (40)
    // under A and C, which makes the chord Am/E.
    const Case cases[] = {
        { "chords from the accompaniment",
          { note(0, 4, 48), note(0, 4, 52), note(0, 4, 55), note(0, 4, 72) },
          "Tonalit\xC3\xA0: C maggiore  \xC2\xB7  accordi: C" },
        { "a melody alone",
          { note(0, 4, 72) },
          "Tonalit\xC3\xA0: C maggiore  \xC2\xB7  armonia ricavata dalla melodia: Cmaj7" },
        { "a minor key and an inversion",
          { note(0, 4, 45), note(0, 4, 48), note(0, 4, 52), note(0, 4, 69), note(4, 8, 40), note(4, 8, 45),
            note(4, 8, 48), note(4, 8, 72) },
          "Tonalit\xC3\xA0: A minore  \xC2\xB7  accordi: Am Am/E" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.take).status, c.status) << c.what;
}

TEST(Arranger, ThirteenChordsShowTwelveNames)
{
    // Thirteen bars alternating C and F triads under a held melody: one chord per bar.
    std::vector<Note> take;
    // 72 is a C and belongs to both triads, so the held melody does not disturb either chord.
    // Notes end 0.1 beats before the next bar.
    for (int b = 0; b < 13; ++b)
    {
        const int root = b % 2 ? 53 : 48;
        for (int i : { 0, 4, 7 })
            take.push_back(note(4.0 * b, 4.0 * b + 3.9, root + i));
        take.push_back(note(4.0 * b, 4.0 * b + 3.9, 72));
    }
    const auto r = run(take);
    ASSERT_EQ(r.chords.size(), 13u);
    EXPECT_EQ(r.status, "Tonalit\xC3\xA0: C maggiore  \xC2\xB7  accordi: C F C F C F C F C F C F ...");

    // Removes the four notes of the last bar. Twelve chords fit the list exactly, so the dots must
    // go.
    take.resize(take.size() - 4);
    EXPECT_EQ(run(take).status, "Tonalit\xC3\xA0: C maggiore  \xC2\xB7  accordi: C F C F C F C F C F C F");
}

TEST(Arranger, MelodyExtraction)
{
    struct Melody
    {
        double start, end;
        int pitch;
    };
    struct Case
    {
        const char* what;
        std::vector<Note> take;
        std::vector<Melody> melody;
    };
    // The inner voices at 70 and 71 show the limit: two semitones under a sounding melody note
    // stays below, one semitone takes over. In the fourth case the upper note has just 0.04 beats
    // left when the lower one enters. In the last, 0.07 is more than 0.05 from the cluster's first
    // note at 0, so 71 sings by itself; cutting 72 there would leave 0.03 beats, so it ends at
    // 0.04 + 0.05 = 0.09 and overlaps a little.
    const Case cases[] = {
        { "notes 0.05 apart form one cluster: only the higher sings",
          { note(0, 1, 67), note(0.05, 1, 72) },
          { { 0.05, 1, 72 } } },
        { "an inner voice under a sounding melody note stays below",
          { note(0, 2, 72), note(0.5, 1.5, 70) },
          { { 0, 2, 72 } } },
        { "a semitone lower is the next melody note and cuts the first",
          { note(0, 2, 72), note(0.5, 1.5, 71) },
          { { 0, 0.5, 72 }, { 0.5, 1.5, 71 } } },
        { "a melody note that ends in time lets a lower note sing",
          { note(0, 0.54, 72), note(0.5, 1.5, 60) },
          { { 0, 0.5, 72 }, { 0.5, 1.5, 60 } } },
        { "a cut note keeps at least 0.05 beats",
          { note(0, 1, 60), note(0.04, 1, 72), note(0.07, 1, 71) },
          { { 0.04, 0.09, 72 }, { 0.07, 1, 71 } } },
    };
    for (const auto& c : cases)
    {
        const auto r = run(c.take);
        const auto m = withRole(r, 1);
        // melodyCount has to agree with the number of role 1 notes, which the next line checks
        // against the same list.
        EXPECT_EQ(r.melodyCount, static_cast<int>(c.melody.size())) << c.what;
        ASSERT_EQ(m.size(), c.melody.size()) << c.what;
        for (size_t i = 0; i < m.size(); ++i)
        {
            EXPECT_EQ(m[i].pitch, c.melody[i].pitch) << c.what;
            EXPECT_NEAR(m[i].start, c.melody[i].start, 1e-12) << c.what;
            EXPECT_NEAR(m[i].end, c.melody[i].end, 1e-12) << c.what;
        }
    }
}

TEST(Arranger, RecordedSustainLengthensTheChord)
{
    // The chord's end is the take's end: the automatic pedal lifts half a beat after it.
    const std::vector<Note> take { note(0, 1, 48), note(0, 1, 52), note(0, 1, 55), note(0, 1, 72) };
    struct Case
    {
        const char* what;
        std::vector<Pedal> pedals;
        double takeEnd;
    };
    // The last note ends at 1.0. A pedal still down then carries the take to its release, here
    // 3.0, or four beats on to 5.0 if no release comes. A pedal lifted earlier or pressed later
    // changes nothing. The changes are put in time order first, and one with a NaN time is
    // ignored.
    const Case cases[] = {
        { "no pedal", {}, 1.0 },
        { "held past the end, released two beats later", { { 0.5, true }, { 3.0, false } }, 3.0 },
        { "never released", { { 0.5, true } }, 5.0 },
        { "released before the end", { { 0.2, true }, { 0.8, false } }, 1.0 },
        { "pressed after the end", { { 1.5, true }, { 2.0, false } }, 1.0 },
        { "unsorted changes", { { 3.0, false }, { 0.5, true } }, 3.0 },
        { "changes that are not finite are left out",
          { { std::numeric_limits<double>::quiet_NaN(), false }, { 0.5, true }, { 2.0, false } },
          2.0 },
    };
    for (const auto& c : cases)
    {
        Params p = plain();
        // Setting 2 turns on the automatic pedal, whose last change makes the take's end visible a
        // second time.
        p.sustain = 2;
        p.bassMotion = 0.0f;
        const auto r = run(take, p, c.pedals);
        ASSERT_FALSE(r.chords.empty()) << c.what;
        EXPECT_NEAR(r.chords.back().end, c.takeEnd, 1e-12) << c.what;
        ASSERT_FALSE(r.pedals.empty()) << c.what;
        EXPECT_NEAR(r.pedals.back().time, c.takeEnd + 0.5, 1e-12) << c.what;
        // The melody is never extended.
        EXPECT_NEAR(withRole(r, 1).at(0).end, 1.0, 1e-12) << c.what;
    }
}

TEST(Arranger, DuplicatesCollapseAndTheMelodyWins)
{
    // A low melody note meets the left hand's bass on the same pitch.
    struct Kept
    {
        double start, end;
        int role;
    };
    struct Case
    {
        const char* what;
        Note melody;
        std::vector<Kept> kept;
    };
    // The bass starts at 0 even when the melody comes in later. Within 0.03 beats the two count as
    // one strike, and the survivor keeps the melody's own start, 0.02. At 0.5 both remain, and the
    // bass ends 0.005 beats earlier, at 0.495, so that the pitch is released before it is struck
    // again.
    const Case cases[] = {
        { "same start: one note, the melody", note(0, 4, 36), { { 0, 4, 1 } } },
        { "within 0.03: still one note", note(0.02, 4, 36), { { 0.02, 4, 1 } } },
        { "later: the bass is cut before it", note(0.5, 3.9, 36), { { 0, 0.495, 3 }, { 0.5, 3.9, 1 } } },
    };
    for (const auto& c : cases)
    {
        Params p = plain();
        // Left hand 2 plays the chord's root, which for a lone C lands on 36, the pitch of the
        // melody.
        p.leftHand = 2;
        const auto r = run({ c.melody }, p);
        // Gathers whatever sounds at 36 whatever its role, so a duplicate left behind would show
        // up in the count.
        std::vector<Note> at36;
        for (const auto& n : r.notes)
            if (n.pitch == 36)
                at36.push_back(n);
        ASSERT_EQ(at36.size(), c.kept.size()) << c.what;
        for (size_t i = 0; i < at36.size(); ++i)
        {
            EXPECT_NEAR(at36[i].start, c.kept[i].start, 1e-12) << c.what;
            EXPECT_NEAR(at36[i].end, c.kept[i].end, 1e-12) << c.what;
            EXPECT_EQ(at36[i].role, c.kept[i].role) << c.what;
        }
    }
}

TEST(Arranger, EachStyleDecidesWhenTheRightHandRevoices)
{
    // A held Cmaj7 under a melody note of one beat, then a second melody note on the same chord.
    struct Case
    {
        const char* what;
        int style;
        float density;
        double start, length;
        int pitch;
        bool revoiced;
    };
    // Each pair of cases sits on either side of one style's rule. Quartal accepts 2.04 as on the
    // beat and a length of 0.5, but not a quarter-beat note at 1.5. Upper structure wants an even
    // beat, so 1.0 fails and 2.02 passes. Open voicing goes by length: 0.5 is too short, 0.95 is
    // enough. The last case breaks that length rule on purpose, because melody pitch 60 collides
    // with the held voicing.
    const Case cases[] = {
        { "block chords voice every note", 0, 0.6f, 1.5, 0.25, 74, true },
        { "quartal keeps the chord under a short off-beat note", 1, 0.6f, 1.5, 0.25, 74, false },
        { "quartal revoices near a whole beat", 1, 0.6f, 2.04, 0.25, 74, true },
        { "quartal revoices a note of half a beat", 1, 0.6f, 1.5, 0.5, 74, true },
        { "upper structure keeps the chord on an odd beat", 2, 0.6f, 1.0, 0.25, 74, false },
        { "upper structure revoices near an even beat", 2, 0.6f, 2.02, 0.25, 74, true },
        { "open voicing keeps the chord under half a beat", 3, 0.6f, 1.5, 0.5, 74, false },
        { "open voicing revoices a note of 0.95 beats", 3, 0.6f, 1.5, 0.95, 74, true },
        { "lush keeps the chord at density 0.8", 4, 0.8f, 1.5, 0.25, 74, false },
        { "lush revoices every note above density 0.8", 4, 0.9f, 1.5, 0.25, 74, true },
        { "Rolf Ashgrove voices every note", 5, 0.6f, 1.5, 0.25, 74, true },
        { "a melody note that meets the held chord revoices it", 3, 0.6f, 1.5, 0.25, 60, true },
    };
    for (const auto& c : cases)
    {
        Params p = plain();
        p.style = c.style;
        p.density = c.density;
        // 48, 52, 55 and 59 sound for all four beats, so the harmony stays one chord and a second
        // voicing can come from the melody note alone.
        const std::vector<Note> take { note(0, 4, 48), note(0, 4, 52), note(0, 4, 55),
                                       note(0, 4, 59), note(0, 1, 72), note(c.start, c.start + c.length, c.pitch) };
        const auto r = run(take, p);
        ASSERT_EQ(r.chords.size(), 1u) << c.what;
        std::vector<Note> first, second;
        // The exact comparison with 0.0 works because humanising is off and starts are not moved.
        for (const auto& n : withRole(r, 2))
            (n.start == 0.0 ? first : second).push_back(n);
        // An empty first voicing would let the loop over it pass without checking anything.
        ASSERT_FALSE(first.empty()) << c.what;
        EXPECT_EQ(! second.empty(), c.revoiced) << c.what;
        // Block chords end with the melody note; the others hold to the chord's end unless revoiced.
        const double firstEnd = c.style == 0 ? 1.0 : c.revoiced ? c.start : 4.0;
        // For block chords the note at 1.5 of length 0.25 ends its voicing at 1.75; in the other
        // styles the new voicing holds to the chord's end at 4.
        const double secondEnd = c.style == 0 ? c.start + c.length : 4.0;
        for (const auto& n : first)
            EXPECT_DOUBLE_EQ(n.end, firstEnd) << c.what;
        for (const auto& n : second)
        {
            EXPECT_DOUBLE_EQ(n.start, c.start) << c.what;
            EXPECT_DOUBLE_EQ(n.end, secondEnd) << c.what;
        }
    }
}

TEST(Arranger, AccentSetsMelodyVoicingAndChordVelocities)
{
    // C then F under one long melody note: the F is struck on its own, at the accompaniment's
    // truncated mean velocity (490 / 6 = 81), which leaves the melody out.
    const std::vector<Note> take { note(0, 4, 48, 80), note(0, 4, 52, 81), note(0, 4, 55, 84), note(4, 8, 53, 80),
                                   note(4, 8, 57, 81), note(4, 8, 60, 84), note(0, 8, 72, 100) };
    struct Case
    {
        const char* what;
        int style;
        float accent;
        int melody, voicing, chord;
        double chordEnd;
    };
    // In these cases full accent adds 30 to the melody and takes 30 from the voicing and 20 from
    // the struck chord. At half accent 100 becomes 115, 88 becomes 73 and 73 becomes 63; at full
    // accent the melody would reach 130 and stops at 127. In block style the F struck at 4 ends at
    // 5, although the melody sounds until 8.
    const Case cases[] = {
        { "no accent", 3, 0.0f, 100, 88, 73, 8.0 },
        { "half accent", 3, 0.5f, 115, 73, 63, 8.0 },
        { "full accent clamps the melody", 3, 1.0f, 127, 58, 53, 8.0 },
        { "block chords strike one beat under a sounding melody note", 0, 0.5f, 115, 73, 63, 5.0 },
    };
    for (const auto& c : cases)
    {
        Params p = plain();
        p.style = c.style;
        p.accent = c.accent;
        const auto r = run(take, p);
        ASSERT_EQ(r.chords.size(), 2u) << c.what;
        const auto melody = withRole(r, 1);
        ASSERT_EQ(melody.size(), 1u) << c.what;
        EXPECT_EQ(melody[0].velocity, c.melody) << c.what;
        // Both groups are counted, so a missing voicing or a missing struck chord fails below
        // instead of leaving its checks unrun.
        int atStart = 0, struck = 0;
        for (const auto& n : withRole(r, 2))
        {
            if (n.start == 0.0)
            {
                ++atStart;
                EXPECT_EQ(n.velocity, c.voicing) << c.what;
                EXPECT_DOUBLE_EQ(n.end, 4.0) << c.what; // cut where the F is struck
            }
            else
            {
                ++struck;
                EXPECT_DOUBLE_EQ(n.start, 4.0) << c.what;
                EXPECT_EQ(n.velocity, c.chord) << c.what;
                EXPECT_DOUBLE_EQ(n.end, c.chordEnd) << c.what;
            }
        }
        EXPECT_GT(atStart, 0) << c.what;
        EXPECT_GT(struck, 0) << c.what;
    }
}

TEST(Arranger, OctaveShiftMovesOnlyTheRightHand)
{
    // Block chords over a root-only left hand: the voicing keeps its shape an octave away.
    auto take = tune(8);
    // Raises the upper part by an octave beforehand, so the shift of -1 brings those notes back to
    // the pitch they were generated at.
    for (auto& n : take)
        if (n.pitch >= 60)
            n.pitch += 12;
    Params p;
    p.style = 0;
    p.leftHand = 2;
    const auto base = run(take, p);
    // Role comes first because the result is ordered by start and pitch across both hands, and
    // moving one hand changes how they interleave. Within a role all pitches move by the same
    // amount, so after sorting, equal positions hold the same note before and after the shift.
    auto key = [](const Note& n) { return std::make_tuple(n.role, n.start, n.pitch, n.end, n.velocity); };
    auto sorted = [&](std::vector<Note> v)
    {
        std::sort(v.begin(), v.end(), [&](const Note& a, const Note& b) { return key(a) < key(b); });
        return v;
    };
    for (int octave : { 1, -1 })
    {
        p.octave = octave;
        const auto shifted = run(take, p);
        const auto a = sorted(base.notes), b = sorted(shifted.notes);
        ASSERT_EQ(a.size(), b.size()) << octave;
        for (size_t i = 0; i < a.size(); ++i)
        {
            // The left hand stays where it is; melody and voicing both move 12 semitones per
            // octave.
            const int expected = a[i].role == 3 ? a[i].pitch : a[i].pitch + 12 * octave;
            EXPECT_EQ(b[i].pitch, expected) << octave << " " << i;
            EXPECT_EQ(b[i].start, a[i].start);
            EXPECT_EQ(b[i].velocity, a[i].velocity);
        }
    }
}

TEST(Arranger, ModeOneLeavesTheRightHandItsFloor)
{
    // Under a low melody the voicing stops at 46 when the left hand is silent.
    const std::vector<Note> take { note(0, 4, 55), note(0, 4, 48), note(0, 4, 52), note(0, 4, 43) };
    const auto r = run(take);
    EXPECT_TRUE(withRole(r, 3).empty());
    const auto voicing = withRole(r, 2);
    // Needed because the loop below would also pass on a voicing with no notes at all.
    ASSERT_FALSE(voicing.empty());
    for (const auto& n : voicing)
        EXPECT_GE(n.pitch, 46);
}

TEST(Arranger, ContextChoosesTheRootlessLeftHandAndColoursTheKey)
{
    const std::vector<Note> take { note(0, 4, 69), note(4, 8, 71), note(8, 12, 72) };
    // Starts from the default Params and not from plain(), which would silence the left hand this
    // test looks at.
    Params p;
    p.humanize = 0.0f;
    qzv::Context ctx;
    ctx.valid = true;
    // One weight per pitch class, counted from C: entries 0, 4 and 9 are C, E and A. The expected
    // key 9 below uses the same numbering.
    ctx.chroma = { 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0 }; // A minor triad
    // The context's bass strength decides whether the left hand leaves out its own bass note: 0.4
    // is enough, while 0.35 further down is not.
    ctx.bass = 0.4f;
    const auto withContext = run(take, p, {}, ctx);
    EXPECT_EQ(withContext.key, 9);
    EXPECT_TRUE(withContext.minor);
    for (const auto& n : withRole(withContext, 3))
        EXPECT_GE(n.pitch, 48); // no bass note under the rootless voicing

    ctx.bass = 0.35f;
    // front() is the lowest note at the left hand's first strike, so a bass note there shows as a
    // pitch under 48.
    EXPECT_LT(withRole(run(take, p, {}, ctx), 3).front().pitch, 48);

    // A context that is not valid, or holds nothing usable, leaves the take's own key.
    const auto alone = run(take, p);
    // The chroma still describes A minor; the flag alone must keep it from being used.
    ctx.valid = false;
    EXPECT_EQ(run(take, p, {}, ctx).key, alone.key);
    ctx.valid = true;
    // Every entry is made unusable in one way or another: NaN, a negative weight or infinity. The
    // context is still marked valid, so the values themselves have to be rejected.
    ctx.chroma.fill(std::numeric_limits<float>::quiet_NaN());
    ctx.chroma[3] = -5.0f;
    ctx.chroma[5] = std::numeric_limits<float>::infinity();
    const auto junk = run(take, p, {}, ctx);
    EXPECT_EQ(junk.key, alone.key);
    EXPECT_EQ(junk.minor, alone.minor);
}

TEST(Arranger, SameInputSameArrangement)
{
    const auto take = tune(16, 11);
    const std::vector<Pedal> pedals { { 3.0, true }, { 5.0, false }, { 9.0, true }, { 12.0, false } };
    // The steps of bassMotion reach different amounts of movement in the left hand, each of which
    // has to repeat exactly.
    for (int style = 0; style < 6; ++style)
        for (float motion : { 0.1f, 0.5f, 0.7f, 0.9f })
        {
            Params p;
            p.style = style;
            p.bassMotion = motion;
            // Strong humanising brings the random draws into play; without them the seed check
            // further down would have nothing to tell apart.
            p.humanize = 0.8f;
            p.sustain = 1 + style % 2;
            // The second call also shows that nothing is carried over from the first, such as a
            // generator that goes on where it stopped.
            const auto a = run(take, p, pedals), b = run(take, p, pedals);
            ASSERT_EQ(a.notes.size(), b.notes.size());
            for (size_t i = 0; i < a.notes.size(); ++i)
            {
                // Exact equality on doubles is intended: the same input must give the same values,
                // not just close ones.
                EXPECT_EQ(a.notes[i].start, b.notes[i].start);
                EXPECT_EQ(a.notes[i].end, b.notes[i].end);
                EXPECT_EQ(a.notes[i].pitch, b.notes[i].pitch);
                EXPECT_EQ(a.notes[i].velocity, b.notes[i].velocity);
                EXPECT_EQ(a.notes[i].role, b.notes[i].role);
            }
            ASSERT_EQ(a.pedals.size(), b.pedals.size());
            for (size_t i = 0; i < a.pedals.size(); ++i)
                EXPECT_EQ(a.pedals[i].time, b.pedals[i].time);
            EXPECT_EQ(a.status, b.status);

            // The seed is what the randomness hangs on.
            p.seed = 8;
            // Seed 8 has to differ from the default seed that a and b ran with, or all three
            // results would be equal.
            const auto c = run(take, p, pedals);
            bool differs = c.notes.size() != a.notes.size();
            // Indexing c.notes with a's size is valid because the loop is entered only when both
            // sizes are equal. One different start or velocity is enough.
            for (size_t i = 0; ! differs && i < a.notes.size(); ++i)
                differs = c.notes[i].start != a.notes[i].start || c.notes[i].velocity != a.notes[i].velocity;
            EXPECT_TRUE(differs) << style;
        }
}

TEST(Arranger, ResultIsOrderedAndInRange)
{
    const auto take = tune(12, 5);
    for (int style = 0; style < 6; ++style)
        for (int leftHand = 0; leftHand < 8; ++leftHand)
        {
            Params p;
            p.style = style;
            p.leftHand = leftHand;
            // Spreads the settings over their range along with the modes: bassMotion goes from 0
            // to 0.84 and density from 0.15 to 0.9.
            p.bassMotion = 0.12f * static_cast<float>(leftHand);
            p.density = 0.15f * static_cast<float>(style + 1);
            const auto r = run(take, p);
            ASSERT_FALSE(r.notes.empty());
            EXPECT_EQ(r.melodyCount, static_cast<int>(withRole(r, 1).size()));
            for (size_t i = 0; i < r.notes.size(); ++i)
            {
                const auto& n = r.notes[i];
                EXPECT_GT(n.end, n.start);
                EXPECT_GE(n.start, 0.0);
                EXPECT_TRUE(n.velocity >= 1 && n.velocity <= 127);
                // Role 0 belongs to the input, so a note that still has it was passed through
                // without being arranged.
                EXPECT_TRUE(n.role >= 1 && n.role <= 3);
                if (i > 0)
                {
                    const auto& m = r.notes[i - 1];
                    // Ordered by start, then by pitch. Equal pitches at equal starts are let
                    // through here.
                    EXPECT_TRUE(m.start < n.start || (m.start == n.start && m.pitch <= n.pitch));
                }
            }
            for (size_t i = 1; i < r.pedals.size(); ++i)
            {
                EXPECT_LE(r.pedals[i - 1].time, r.pedals[i].time);
                // Pedal changes must alternate, since two presses or two releases in a row would
                // make the second one pointless.
                EXPECT_NE(r.pedals[i - 1].down, r.pedals[i].down);
            }
        }
}

TEST(Arranger, BadInputNeverBreaksTheArrangement)
{
    // Generated garbage: times, pitches, velocities, settings and context out of every range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double oddTimes[] = { nan, inf, -inf, 1e300, -1e300, -3.0, 0.0, 1e-300, 5e4, 2e5 };
    const float oddKnobs[] = { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               -1.0f,
                               2.5f,
                               0.0f,
                               1.0f,
                               0.5f };
    const double oddBars[] = { nan, inf, -4.0, 0.0, 0.5, 3.0, 7.0, 1e300 };
    // The fixed seed makes each round repeatable. Values are taken with % rather than through the
    // standard distributions, whose results may differ between libraries.
    std::mt19937 rng(99);
    // Takes the array by reference, because std::size needs the array itself and not a pointer to
    // it.
    auto pick = [&](auto& arr) { return arr[rng() % std::size(arr)]; };
    auto unit = [&]() { return static_cast<double>(rng() % 10000) / 10000.0; };

    for (int round = 0; round < 300; ++round)
    {
        std::vector<Note> take;
        // From 0 to 59 notes, so empty takes occur too.
        const int count = static_cast<int>(rng() % 60);
        for (int i = 0; i < count; ++i)
        {
            Note n;
            n.start = rng() % 7 == 0 ? pick(oddTimes) : unit() * 40.0 - 2.0;
            // The length runs from -0.2 to just under 3.8 beats, so some notes end before they
            // start. A start that is NaN passes into the end.
            n.end = rng() % 7 == 0 ? pick(oddTimes) : n.start + unit() * 4.0 - 0.2;
            // Most pitches fall in 20..109; about one in nine comes from -150..249, which goes
            // past both ends of the MIDI range.
            n.pitch = rng() % 9 == 0 ? static_cast<int>(rng() % 400) - 150 : 20 + static_cast<int>(rng() % 90);
            // The unreduced draw covers the whole int range, negative values included, to reach
            // any arithmetic done before clamping.
            n.velocity = rng() % 9 == 0 ? static_cast<int>(rng()) : 1 + static_cast<int>(rng() % 127);
            n.role = static_cast<int>(rng() % 5) - 1;
            take.push_back(n);
        }
        std::vector<Pedal> pedals;
        for (int i = 0; i < static_cast<int>(rng() % 8); ++i)
            pedals.push_back({ rng() % 4 == 0 ? pick(oddTimes) : unit() * 40.0, rng() % 2 == 0 });

        Params p;
        // Reaches two below zero and past the last style, 5; the other selectors also run beyond
        // their ends.
        p.style = static_cast<int>(rng() % 10) - 2;
        p.leftHand = static_cast<int>(rng() % 12) - 2;
        p.octave = static_cast<int>(rng() % 7) - 3;
        p.sustain = static_cast<int>(rng() % 5) - 1;
        p.pedal = rng() % 3 == 0;
        p.density = rng() % 3 == 0 ? pick(oddKnobs) : static_cast<float>(unit());
        p.extensions = rng() % 3 == 0 ? pick(oddKnobs) : static_cast<float>(unit());
        p.reharm = rng() % 3 == 0 ? pick(oddKnobs) : static_cast<float>(unit());
        p.humanize = rng() % 3 == 0 ? pick(oddKnobs) : static_cast<float>(unit());
        p.accent = rng() % 3 == 0 ? pick(oddKnobs) : static_cast<float>(unit());
        p.bassMotion = rng() % 3 == 0 ? pick(oddKnobs) : static_cast<float>(unit());
        p.beatsPerBar = rng() % 3 == 0 ? pick(oddBars) : 4.0;
        p.seed = static_cast<int>(rng());

        qzv::Context ctx;
        ctx.valid = rng() % 2 == 0;
        for (auto& x : ctx.chroma)
            x = rng() % 4 == 0 ? pick(oddKnobs) : static_cast<float>(unit());
        // Always drawn from the odd values, so the bass threshold regularly meets NaN and
        // infinity.
        ctx.bass = pick(oddKnobs);

        const auto r = qzv::process(take, p, ctx, pedals);
        EXPECT_FALSE(r.status.empty());
        EXPECT_TRUE(r.key >= -1 && r.key < 12);
        for (const auto& n : r.notes)
        {
            // ASSERT stops at the first time that is not finite, because the comparisons after it
            // say little about NaN. The round number in the message tells which generated input
            // failed.
            ASSERT_TRUE(std::isfinite(n.start) && std::isfinite(n.end)) << round;
            EXPECT_GT(n.end, n.start) << round;
            EXPECT_TRUE(n.pitch >= 0 && n.pitch <= 127) << round;
            EXPECT_TRUE(n.velocity >= 1 && n.velocity <= 127) << round;
        }
        for (const auto& c : r.pedals)
            ASSERT_TRUE(std::isfinite(c.time)) << round;
        for (const auto& c : r.chords)
        {
            // Root and bass are pitch classes and must already be reduced to 0..11, and quality
            // must stay below the number of known qualities.
            EXPECT_TRUE(c.root >= 0 && c.root < 12 && c.bass >= 0 && c.bass < 12);
            EXPECT_TRUE(c.quality >= 0 && c.quality < qzv::kNumQualities);
        }
    }
}
} // namespace
