/*
 * Chooses the notes that sound under a melody note for a given chord. Gen::voice clamps the
 * pitches, folds the root to 0..11 and hands over to one builder per style. The builders turn the
 * interval tables into pitch-class sets, then either walk down from the melody with notesBelow or
 * test fixed steps against the set. The melody note itself is never part of a result, and a result
 * may be shorter than asked for, or empty, when the chord or the floor leaves no room. Gen reads
 * its settings through the pointer p, and its random draws advance rng.
 */
#include "Voicing.h"

#include "Tables.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace qzv
{
namespace
{
// Pitches far outside MIDI are meaningless; keeping them within this bound lets
// the interval arithmetic below never overflow, whatever the caller passes.
constexpr int kPitchBound = 1 << 24;
// The most notes any one voicing may ask for; bounds the walks on absurd settings.
constexpr int kMaxCount = 1024;

// The remainder takes the sign of n, so -1 gives -1 and must be lifted to 11; a negative result
// would break the shift in bit(). The wide parameter lets callers add an interval to any int
// without overflow.
int pc(long long n)
{
    const int r = static_cast<int>(n % 12);
    return r < 0 ? r + 12 : r;
}

int bounded(int v)
{
    return std::clamp(v, -kPitchBound, kPitchBound);
}

bool validQuality(int q)
{
    return q >= 0 && q < kNumQualities;
}

// A pitch-class set as a 12-bit mask: membership is all the styles ask of it.
using PcMask = unsigned;

PcMask bit(int pitchClass)
{
    return 1u << pitchClass;
}

bool has(PcMask set, int pitchClass)
{
    return (set & bit(pitchClass)) != 0;
}

PcMask chordSet(int root, const std::vector<int>& intervals)
{
    PcMask m = 0;
    for (int iv : intervals)
        m |= bit(pc(static_cast<long long>(root) + iv));
    return m;
}

std::vector<int> maskToList(PcMask m)
{
    std::vector<int> out;
    for (int c = 0; c < 12; ++c)
        if (has(m, c))
            out.push_back(c);
    return out;
}

void sortHighestFirst(std::vector<int>& v)
{
    std::sort(v.begin(), v.end(), std::greater<int>());
}

// The list must not be empty, since the end iterator would be dereferenced; callers test for that
// first.
int lowestOf(const std::vector<int>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Third and seventh above the root that carry the chord's colour (styles 2 and 5).
struct Guide
{
    int third;
    int seventh;
};

// Gives semitones above the root. Only the plain major triad depends on the setting: its second
// tone is the major seventh above 0.5 and the sixth otherwise.
Guide guideTones(int q, float extensions)
{
    switch (q)
    {
        case 1:
        case 4:
        case 5: return { 3, 10 };
        case 13: return { 3, 9 };
        case 14: return { 3, 11 };
        case 6:
        case 7: return { 3, 9 };
        case 9:
        case 11: return { 5, 10 };
        case 10: return { 2, 10 };
        case 3: return { 4, 11 };
        case 12: return { 4, 9 };
        case 2:
        case 8: return { 4, 10 };
        default: return { 4, extensions > 0.5f ? 11 : 9 }; // 0, the plain major triad
    }
}

// A melody note inside the block set takes the nearest block notes below it: top 72 over C with
// the set 0, 4, 7, 9 gives 69, 67, 64. At density 0.65 the melody's lower octave, 60, joins them;
// from 0.92 the 69 moves to 57 instead, if there is room.
std::vector<int> blockChords(const Params& p, int top, const Chord& chord, int root, double span, int floor)
{
    const int q = chord.quality;
    const PcMask block = chordSet(root, blockSet(q, p.extensions));
    const std::vector<int> blockList = maskToList(block);
    const int n = p.density < 0.3f ? 2 : 3;
    const int topPc = pc(top);

    std::vector<int> r;
    if (has(block, topPc))
    {
        r = notesBelow(top, blockList, n, 1, floor);
    }
    else
    {
        // The tensions that count as harmonic grow with reharm, so a higher setting makes some
        // melody notes, such as the altered ones over a dominant, harmonic instead of foreign.
        const bool harmonic = has(chordSet(root, tensionsOf(q, p.reharm)), topPc)
            || has(chordSet(root, tmpl(q)), topPc);
        // A foreign or short melody note gets a diminished passing chord built on itself.
        if (p.reharm > 0.15f && (!harmonic || span < 0.5))
        {
            const std::vector<int> dim = { topPc, pc(top + 3), pc(top + 6), pc(top + 9) };
            r = notesBelow(top, dim, n, 1, floor);
        }
        else
        {
            // The first gap of 2 keeps a semitone clash from forming directly under a melody note
            // that is not in the block.
            r = notesBelow(top, blockList, n, 2, floor);
        }
    }

    if (p.density >= 0.92f && !r.empty() && r.front() - 7 >= floor)
    {
        // Drop-2 style spread: the highest added note moves an octave down.
        const int highest = r.front();
        r.erase(r.begin());
        r.push_back(highest - 12);
    }
    else if (p.density >= 0.65f && top - 12 >= floor)
    {
        // notesBelow leaves out the melody's pitch class, so this octave cannot duplicate a note
        // already in r.
        r.push_back(top - 12);
    }
    sortHighestFirst(r);
    return r;
}

// Two notes plus twice the density, rounded: 0.6 gives 1.2, hence 3 notes, and 1.0 gives 4.
// Infinity and NaN are answered before lround, which has no defined result for them, and the clamp
// keeps huge finite values within its range.
int quartalCount(float density)
{
    const float x = density * 2.0f;
    if (!std::isfinite(x))
        return x > 0.0f ? kMaxCount : (std::isnan(x) ? 2 : 1);
    const double clamped = std::clamp(static_cast<double>(x), -4.0 * kMaxCount, 4.0 * kMaxCount);
    const long n = std::lround(clamped) + 2;
    return static_cast<int>(std::clamp(n, 1L, static_cast<long>(kMaxCount)));
}

std::vector<int> quartal(const Params& p, int top, const Chord& chord, int root, int floor)
{
    const int q = chord.quality;
    // The amount is at least 0.45, just over the 0.4 threshold in tensionsOf, so a dominant has
    // its altered tensions here even with reharm at zero.
    const PcMask s = chordSet(root, tmpl(q)) | chordSet(root, tensionsOf(q, std::max(p.reharm, 0.45f)));
    const int n = quartalCount(p.density);

    // A major third under the top, then perfect fourths.
    static constexpr int kSteps[4] = { 4, 5, 5, 5 };
    // Top 76 over Cmaj7 with n = 3 gives 72, 67, 62, all in the set. The strict stack is returned
    // only when it reaches the full count; a partial one is thrown away.
    std::vector<int> r;
    int prev = top;
    for (int i = 0;; ++i)
    {
        const int next = prev - kSteps[i % 4];
        if (!has(s, pc(next)) || next < floor)
            break;
        r.push_back(next);
        if (static_cast<int>(r.size()) == n)
            return r;
        prev = next;
    }

    // The strict stack left the chord: take whichever fourth-like step fits.
    r.clear();
    // Starts again from the melody and prefers a perfect fourth, then a tritone, then a major
    // third. Top 72 over C fails the strict stack at 68 and gets 67, 62, 57 here. It stops at the
    // first step that does not fit, so fewer than n notes can come back.
    int c = top;
    for (int i = 0; i < n; ++i)
    {
        bool found = false;
        for (int step : { 5, 6, 4 })
        {
            const int cand = c - step;
            if (has(s, pc(cand)) && cand >= floor)
            {
                r.push_back(cand);
                c = cand;
                found = true;
                break;
            }
        }
        if (!found)
            break;
    }
    return r;
}

// Builds up to three widely spaced notes, each placed below the lowest so far. Top 76 over a C
// triad with the ninth takes 72, since 73 is not in the set, then 67 as the anchor, then 64 when
// density is above 0.75.
std::vector<int> open(const Params& p, int top, const Chord& chord, int root, int floor)
{
    PcMask s = chordSet(root, tmpl(chord.quality));
    if (p.extensions > 0.2f)
        s |= bit(pc(root + 2));
    const std::vector<int> sList = maskToList(s);

    std::vector<int> r;
    // A third under a high melody, a sixth under a lower one.
    const int tries[2] = { top > 71 ? top - 3 : top - 8, top > 71 ? top - 4 : top - 9 };
    for (int t : tries)
    {
        if (t >= floor && has(s, pc(t)))
        {
            r.push_back(t);
            break;
        }
    }
    if (r.empty())
        r = notesBelow(top, sList, 1, 3, floor);

    if (p.density > 0.35f && !r.empty())
    {
        const int low = lowestOf(r);
        // Anchors are root, perfect fifth and ninth, but they must also be in the chord set: a
        // chord with a flat fifth never gets a perfect one, and the ninth needs extensions above
        // 0.2.
        const PcMask anchors = bit(pc(root)) | bit(pc(root + 7)) | bit(pc(root + 2));
        const int stop = std::max(low - 9, floor);
        for (int c = low - 5; c >= stop; --c)
        {
            if (has(anchors & s, pc(c)))
            {
                r.push_back(c);
                break;
            }
        }
    }
    if (p.density > 0.75f && !r.empty())
    {
        const std::vector<int> more = notesBelow(lowestOf(r), sList, 1, 3, floor);
        r.insert(r.end(), more.begin(), more.end());
    }
    return r;
}

// The order inside each list does not matter, because the caller turns it into a pitch-class mask.
// In the rich sets the ninth replaces the root, and the dominant also trades its fifth for the
// thirteenth.
std::vector<int> lushIntervals(int q, float extensions)
{
    const bool rich = extensions > 0.35f;
    switch (q)
    {
        case 0:
        case 3: return rich ? std::vector<int> { 4, 7, 11, 2 } : std::vector<int> { 0, 4, 7, 11 };
        case 1:
        case 4: return rich ? std::vector<int> { 3, 7, 10, 2 } : std::vector<int> { 0, 3, 7, 10 };
        case 2: return rich ? std::vector<int> { 4, 9, 10, 2 } : std::vector<int> { 0, 4, 7, 10 };
        case 12: return rich ? std::vector<int> { 4, 7, 9, 2 } : std::vector<int> { 0, 4, 7, 9 };
        case 11: return { 5, 7, 10, 2 };
        case 13: return { 3, 7, 9, 2 };
        case 14: return { 3, 7, 11, 2 };
        default: return blockSet(q, extensions); // 5 to 10
    }
}

std::vector<int> lush(const Params& p, int top, const Chord& chord, int root, int floor)
{
    const std::vector<int> set = maskToList(chordSet(root, lushIntervals(chord.quality, p.extensions)));
    // The search may reach an octave under the floor; the drops below bring notes back up.
    std::vector<int> v = notesBelow(top, set, 3, 2, floor - 12);

    // Opens the close voicing by dropping its highest note an octave. Top 72 over Cmaj7 with the
    // rich set starts as 67, 64, 62 and becomes 64, 62, 55.
    if (v.size() >= 2 && v[0] - 12 >= floor)
    {
        const int first = v[0];
        v.erase(v.begin());
        v.push_back(first - 12);
    }
    // After the first drop, v[1] is the note that was third, so 64, 62, 55 becomes 64, 55, 50. If
    // the first drop did not happen, v[1] is still the original second note.
    if (p.density > 0.7f && v.size() >= 3 && v[1] - 12 >= floor)
    {
        const int second = v[1];
        v.erase(v.begin() + 1);
        v.push_back(second - 12);
    }

    // Notes still under the floor are discarded, so fewer than three can remain.
    std::vector<int> r;
    for (int n : v)
        if (n >= floor)
            r.push_back(n);
    sortHighestFirst(r);
    return r;
}

std::vector<int> octaves(const Params& p, int top, const Chord& chord, int root, int floor)
{
    const int q = chord.quality;
    const PcMask s = chordSet(root, tmpl(q)) | chordSet(root, tensionsOf(q, p.reharm));

    // The steps are tried in order of preference, not size. When none of them lands on a chord
    // tone or tension, the fourth below the melody stays, even though it is outside the set.
    int inner = top - 5;
    for (int d : { 5, 4, 6, 3, 7 })
    {
        if (has(s, pc(top - d)))
        {
            inner = top - d;
            break;
        }
    }
    // The melody's octave and an inner note ignore the floor: they are the sound of the style.
    std::vector<int> r = { inner, top - 12 };

    // Two inversions of the same left-hand chord: a starts on the third, b on the seventh with the
    // third and the fifth-like tone an octave higher. Low extensions remove the last entry of
    // each, the ninth from a but the upper tone from b.
    std::vector<int> a, b;
    if (q == 6 || q == 7)
    {
        a = { 0, 3, 6, 9 };
        b = { 6, 9, 12, 15 };
    }
    else
    {
        const Guide g = guideTones(q, p.extensions);
        const int fifth = (q == 2 || q == 12 || q == 13) ? 9 : (q == 5 ? 6 : 7);
        const int ninth = q == 5 ? 12 : 14;
        const int last = (q == 2 || q == 12 || q == 13) ? 21 : (q == 5 ? 18 : 19);
        a = { g.third, fifth, g.seventh, ninth };
        b = { g.seventh, ninth, g.third + 12, last };
        if (p.extensions < 0.25f)
        {
            a.resize(3);
            b.resize(3);
        }
    }

    // The left hand may reach 45, or higher with a floor above 57, and must stay under the
    // melody's lower octave. The highest placement that fits wins; on a tie the earlier one, from
    // a, is kept. Top 76 over Cmaj7 with floor 50 allows 45..63 and ends with b at 47, 50, 52, 55.
    // If nothing fits, only the first two notes are returned.
    const int leftLimit = std::max(floor, 57) - 12;
    const int ceiling = top - 13;
    std::vector<int> best;
    int bestTop = 0;
    for (const std::vector<int>* pattern : { &a, &b })
    {
        for (int base = root - 24; base <= root + 36; base += 12)
        {
            std::vector<int> placed;
            for (int iv : *pattern)
                placed.push_back(base + iv);
            const int hi = *std::max_element(placed.begin(), placed.end());
            const int lo = *std::min_element(placed.begin(), placed.end());
            if (hi > ceiling || lo < leftLimit)
                continue;
            if (best.empty() || hi > bestTop)
            {
                best = placed;
                bestTop = hi;
            }
        }
    }

    // Sorting first makes pop_back remove the lowest note when the density thins the chord.
    sortHighestFirst(best);
    if (p.density < 0.5f && best.size() == 4)
        best.pop_back();
    r.insert(r.end(), best.begin(), best.end());
    return r;
}
} // namespace

// Takes one value from rng, so adding or reordering draws changes the ones that follow. The cast
// keeps 32 bits: 0 maps to -1 and 2^31 to 0. The largest values round up in float, so 1 is a
// possible result.
float Gen::draw()
{
    const std::uint32_t x = static_cast<std::uint32_t>(rng());
    const float scaled = static_cast<float>(x) * 2.3283064365386963e-10f; // 2^-32
    return scaled * 2.0f - 1.0f;
}

float Gen::draw01()
{
    return (draw() + 1.0f) * 0.5f;
}

// Returns up to count notes from pcs, highest first, without the top's pitch class. firstGap
// applies only between the top and the first note; later notes may lie a semitone apart. The floor
// itself may be taken.
std::vector<int> notesBelow(int top, const std::vector<int>& pcs, int count, int firstGap, int floor)
{
    std::vector<int> out;
    if (floor >= top || count <= 0)
        return out;

    const int topPc = pc(top);
    PcMask set = 0;
    for (int c : pcs)
        if (c >= 0 && c < 12)
            set |= bit(c);
    // The top's pitch class is removed so that no octave of the melody appears; callers that want
    // one add it themselves.
    set &= ~bit(topPc);
    if (set == 0)
        return out; // nothing could ever be taken; spare the walk down to the floor

    count = std::min(count, kMaxCount);
    // No candidate closer to the top than the first gap can be taken, so the walk
    // starts there; a gap wider than the room above the floor takes nothing.
    const long long first = static_cast<long long>(top) - std::max(firstGap, 1);
    if (first < floor)
        return out;
    // A wide counter lets the walk go below a floor near the smallest int without overflow. As the
    // set is not empty, a note turns up at least every 12 steps, so count also limits the walk.
    long long prev = top;
    for (long long c = first;; --c)
    {
        if (has(set, pc(c)) && (!out.empty() || prev - c >= firstGap))
        {
            out.push_back(static_cast<int>(c));
            prev = c;
            if (static_cast<int>(out.size()) == count)
                break;
        }
        if (c <= floor)
            break;
    }
    return out;
}

// Places a major or minor triad, chosen relative to the chord's root, under the melody. The first
// candidate containing the melody wins: top 74 over Cmaj7 matches the G triad and adds only 71 and
// 67, as the melody supplies the third tone. Without a match the first candidate is used whole, so
// top 77 gives 74, 71, 67.
std::vector<int> Gen::upper(int top, const Chord& chord, int floor) const
{
    if (p == nullptr)
        return {};
    struct Tri
    {
        int offset;
        bool minor;
    };

    const int q = chord.quality;
    if (!validQuality(q))
        return {};
    top = bounded(top);
    floor = bounded(floor);
    const int root = pc(chord.root);
    const float reharm = p->reharm;

    // At most five candidates (the dominant with strong reharmonisation).
    Tri cands[5] {};
    int count = 0;
    // There is no bounds check, so a new candidate may need a larger array. Each case must add at
    // least one, because cands[0] is the fallback.
    auto add = [&](int offset, bool minor) { cands[count++] = Tri { offset, minor }; };
    switch (q)
    {
        case 0:
        case 3:
        case 12:
            add(7, false);
            add(4, true);
            if (reharm > 0.45f)
                add(2, false);
            break;
        case 1:
        case 4:
        case 13:
            add(3, false);
            add(7, true);
            if (reharm > 0.4f)
            {
                add(5, false);
                add(10, false);
            }
            break;
        case 2:
            add(7, true);
            if (reharm > 0.3f)
            {
                add(2, false);
                add(9, false);
            }
            if (reharm > 0.6f)
            {
                add(8, false);
                add(6, false);
            }
            break;
        case 5:
            add(3, true);
            add(8, false);
            break;
        case 6:
        case 7:
        case 14: add(0, true); break;
        default: // 8, 9, 10, 11
            add(0, false);
            break;
    }

    auto triadOf = [root](const Tri& t)
    {
        const int r = pc(root + t.offset);
        return std::vector<int> { r, pc(r + (t.minor ? 3 : 4)), pc(r + 7) };
    };

    const int topPc = pc(top);
    std::vector<int> chosen = triadOf(cands[0]);
    int n = 3;
    int gap = 2;
    for (int i = 0; i < count; ++i)
    {
        const std::vector<int> tri = triadOf(cands[i]);
        if (std::find(tri.begin(), tri.end(), topPc) != tri.end())
        {
            chosen = tri;
            n = 2;
            gap = 1;
            break;
        }
    }

    std::vector<int> r = notesBelow(top, chosen, n, gap, floor);
    // Triads can leave out the chord's third or seventh, so dense settings add the nearest of
    // these below: 71, 67 over Cmaj7 gains 64.
    if (p->density > 0.7f && !r.empty())
    {
        const Guide g = guideTones(q, p->extensions);
        const std::vector<int> guide = { pc(root + g.third), pc(root + g.seventh) };
        const std::vector<int> more = notesBelow(lowestOf(r), guide, 1, 2, floor);
        r.insert(r.end(), more.begin(), more.end());
    }
    return r;
}

// An unknown style falls back to block chords, the one style that uses span. The quality check
// comes first because the builders rely on it.
std::vector<int> Gen::voice(int top, const Chord& chord, double span, int floor) const
{
    if (p == nullptr || !validQuality(chord.quality))
        return {};
    top = bounded(top);
    floor = bounded(floor);
    const int root = pc(chord.root);
    const Params& s = *p;

    switch (s.style)
    {
        case 1: return quartal(s, top, chord, root, floor);
        case 2: return upper(top, chord, floor);
        case 3: return open(s, top, chord, root, floor);
        case 4: return lush(s, top, chord, root, floor);
        case 5: return octaves(s, top, chord, root, floor);
        default: return blockChords(s, top, chord, root, span, floor);
    }
}
} // namespace qzv
