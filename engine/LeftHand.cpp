/*
 * Turns a chord list into left-hand notes, and later humanises a finished note list and writes its
 * pedal changes. The constructor reduces the parameters to a few flags. play() then fixes the bass
 * pitch of the whole list, because the moving lines aim at the next chord's bass, and hands each
 * chord to held, moderate, twoFeel or walking, with stabs over the last two outside mode 7. Notes
 * leave through emit, which also records the highest pitch per chord. Random draws come from one
 * shared generator, so adding, dropping or reordering a draw changes the ones that follow.
 */
#include "LeftHand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qzv
{
namespace
{
// Range of a walking line; the two-feel may climb a little higher.
constexpr int kWalkLow = 28;
constexpr int kWalkHigh = 50;
constexpr int kTwoFeelHigh = 55;

// The second step folds negative input, which % leaves negative: -3 gives -3 + 12 = 9.
int pc(int n)
{
    return ((n % 12) + 12) % 12;
}

// Position inside a cycle of length m, always in 0..m (times may be negative).
double cyc(double x, double m)
{
    return x - m * std::floor(x / m);
}

// Limits before narrowing the long that std::lround returns. The floor is 1 because a MIDI note-on
// with velocity 0 means note off.
int clampVelocity(long v)
{
    return static_cast<int>(std::clamp(v, 1L, 127L));
}

// Semitones above the root of the tone in the third's place. Some qualities put 5 or 2 there, so
// the voicings need no special case for them.
int third(int q)
{
    switch (q)
    {
        case 1:
        case 4:
        case 5:
        case 6:
        case 7:
        case 13:
        case 14: return 3;
        case 9:
        case 11: return 5;
        case 10: return 2;
        default: return 4;
    }
}

int fifth(int q)
{
    switch (q)
    {
        case 5:
        case 6:
        case 7: return 6;
        case 8: return 8;
        default: return 7;
    }
}

// Only quality 0 depends on the extensions: up to 0.5 it takes the sixth, 9, and above that the
// major seventh, 11.
int seventh(int q, float extensions)
{
    switch (q)
    {
        case 6:
        case 7:
        case 12:
        case 13: return 9;
        case 3:
        case 14: return 11;
        case 0: return extensions > 0.5f ? 11 : 9;
        default: return 10;
    }
}

// Pitch classes above the root that a walking line may pass through.
std::vector<int> walkScale(int q)
{
    switch (q)
    {
        case 1:
        case 4:
        case 13: return { 0, 2, 3, 5, 7, 9, 10 };
        case 2:
        case 11: return { 0, 2, 4, 5, 7, 9, 10 };
        case 5: return { 0, 1, 3, 5, 6, 8, 10 };
        case 6:
        case 7: return { 0, 2, 3, 5, 6, 8, 9, 11 };
        case 8: return { 0, 2, 4, 6, 8, 10 };
        case 14: return { 0, 2, 3, 5, 7, 9, 11 };
        default: return { 0, 2, 4, 5, 7, 9, 11 };
    }
}

// Moves by octaves, so the pitch class survives. The range 28..50 is wider than an octave, so
// folding down cannot drop out at the bottom: 51 becomes 39.
int foldWalk(int x)
{
    while (x < kWalkLow)
        x += 12;
    while (x > kWalkHigh)
        x -= 12;
    return x;
}

// The nearest pitch of class `cls` strictly below (or above) p; a whole octave when p has it.
int below(int p, int cls)
{
    // cls may exceed 11, as a root plus a fifth can, because pc reduces the difference. For p = 33
    // and class 4, d is 5 and the result 28.
    const int d = pc(p - cls);
    return p - (d == 0 ? 12 : d);
}

int above(int p, int cls)
{
    const int d = pc(cls - p);
    return p + (d == 0 ? 12 : d);
}

// Pitch of class `cls` nearest to `centre` within a fifth either way, inside the walking
// range; scanning upward keeps the lower of two equally near. -1 when there is none.
int nearestInWalk(int cls, int centre)
{
    // Near an end of the range the window is cut and a class can be missing: around 50 only 43..50
    // remain, so class 3 gives -1. Around 36, class 6 ties at 30 and 42, and 30 stays.
    int best = -1;
    int bestDist = 1000;
    for (int c = centre - 7; c <= centre + 7; ++c)
    {
        if (c < kWalkLow || c > kWalkHigh || pc(c) != pc(cls))
            continue;
        const int dist = std::abs(c - centre);
        if (dist < bestDist)
        {
            best = c;
            bestDist = dist;
        }
    }
    return best;
}
} // namespace

int leftHandMode(const Params& p, const Context& ctx)
{
    // Any value outside 1..7 counts as automatic, not just 0. The automatic choice never yields 1
    // or 7, so those two have to be set explicitly.
    if (p.leftHand >= 1 && p.leftHand <= 7)
        return p.leftHand;
    if (ctx.valid && ctx.bass > 0.35f)
        return 6; // a bass is already playing: leave the bottom to it
    switch (p.style)
    {
        case 1: return 3;
        case 2: return 4;
        case 3: return 5;
        case 4: return 3;
        case 5: return 2;
        default: return 4;
    }
}

int averageVelocity(const std::vector<Note>& accompaniment)
{
    if (accompaniment.empty())
        return 80;
    long long sum = 0;
    for (const auto& n : accompaniment)
        sum += n.velocity;
    return static_cast<int>(sum / static_cast<long long>(accompaniment.size()));
}

// Asked by both the constructor and pedalOutput, so notes and pedal agree on when the bass walks.
// A NaN motion counts as 0.
bool walkingBass(const Params& p, int mode)
{
    const float m = std::isnan(p.bassMotion) ? 0.0f : std::clamp(p.bassMotion, 0.0f, 1.0f);
    return mode == 7 || m >= 0.85f;
}

// Params is held by reference and read again while playing, so it must outlive this object.
LeftHand::LeftHand(const Params& params, int leftHandMode, int key, int averageVelocity)
    : p(params), mode(leftHandMode), keyClass(std::max(key, 0))
{
    base = 0.85 * averageVelocity;
    motion = std::isnan(p.bassMotion) ? 0.0f : std::clamp(p.bassMotion, 0.0f, 1.0f);
    // At least one beat, and 4 when not finite: cyc and segments divide by it, and segments steps
    // along the take with it.
    bar = std::isfinite(p.beatsPerBar) ? std::max(p.beatsPerBar, 1.0) : 4.0;
    walkingLine = walkingBass(p, mode);
    // Mode 6 plays no bass and a tonic pedal has to stay put, so both are played held however high
    // the motion is.
    moving = (walkingLine || motion >= 0.3f) && mode != 6 && !p.pedal;
    // Together with the flags above this splits the motion range: below 0.3 held, then moderate up
    // to 0.65, two-feel up to 0.85, and walking from there.
    moderateLine = !walkingLine && motion >= 0.3f && motion < 0.65f;
    reattack = mode != 6 && motion >= 0.15f;
    roll = p.humanize * 0.03 + 0.015;
    // With an average velocity of 80 the base is 68, which gives 31 for ghosts, 42 for the first
    // stab and 37 for the second.
    ghost = velocity(0.45, base);
    stab = velocity(0.62, base);
    secondStab = velocity(0.55, base);
}

int LeftHand::velocity(double factor, double v) const
{
    return clampVelocity(std::lround(factor * v));
}

// The floors catch starts pushed below zero by jitter and rolled starts that pass their own end,
// so a note lasts at least 0.05 beats. i must index highestPitch, which play() sizes.
void LeftHand::emit(int i, double s, double e, int pitch, int vel, std::vector<Note>& out)
{
    Note n;
    n.start = std::max(s, 0.0);
    n.end = std::max(e, n.start + 0.05);
    n.pitch = pitch;
    n.velocity = vel;
    n.role = 3;
    out.push_back(n);
    highestPitch[static_cast<size_t>(i)] = std::max(highestPitch[static_cast<size_t>(i)], pitch);
}

// The chord list is borrowed from gen, not copied. Both result vectors are reset, so a second call
// starts afresh.
void LeftHand::play(Gen& gen, std::vector<Note>& out)
{
    chords = gen.chords;
    const auto& cs = *chords;
    bassPitch.assign(cs.size(), 0);
    highestPitch.assign(cs.size(), 0);

    // Smooth voice leading: each bass takes the candidate nearest to the one before.
    for (size_t i = 0; i < cs.size(); ++i)
    {
        const int cls = p.pedal ? keyClass : cs[i].bass;
        // a counts semitones above A, and 33 is an A, so the first choice lies in 33..44. High
        // values of a may drop to 28..32 and the lowest three may rise to 45..47. After 33, class
        // 4 has a = 7 and takes 28, 5 away, over 40, 7 away.
        const int a = pc(cls - 9);
        int pitch = a + 33;
        if (i > 0)
        {
            const int prev = bassPitch[i - 1];
            const int dist = std::abs(pitch - prev);
            if (a >= 7 && std::abs(a + 21 - prev) < dist)
                pitch = a + 21;
            if (a <= 2 && std::abs(a + 45 - prev) < dist)
                pitch = a + 45;
        }
        bassPitch[i] = pitch;
    }

    // Needs the finished bassPitch, since a chord's line may read the entry after its own.
    for (size_t i = 0; i < cs.size(); ++i)
        playChord(gen, static_cast<int>(i), out);
}

// Outside mode 6 the first entry only stands for the bass: playChord drops it and the rhythms play
// bassPitch instead. In mode 6 the whole list is the chord.
std::vector<int> LeftHand::noteList(const Chord& c) const
{
    const int cls = p.pedal ? keyClass : c.bass;
    const int a = pc(cls - 9);
    const int q = c.quality;
    // Turns an interval above the root into one above the bass, so a chord over another bass keeps
    // its tones. With root 0 and bass 4, the fifth 7 becomes 3.
    auto rel = [&](int x) { return pc(x + c.root - cls); };
    const int t3 = third(q), t5 = fifth(q), t7 = seventh(q, p.extensions);

    // Comes before the mode, so under a pedal the chord's own tones play no part.
    if (p.pedal)
    {
        if (p.density > 0.6f)
            return { a + 33, a + 40 };
        return { a + 33 };
    }
    switch (mode)
    {
        case 1: return {};
        case 3:
            if (p.density > 0.75f)
                return { a + 33, a + 40, a + 45 };
            return { a + 33, a + 40 };
        case 4:
        {
            // The seventh must lie at least 7 semitones above the bass or it goes up an octave.
            // With root 0 over bass 10, a is 1 and a seventh of 10 falls on the bass at 34, so it
            // moves to 46.
            int s = a + 33 + rel(t7);
            if (s < a + 40)
                s += 12;
            return { a + 33, s, a + 45 + rel(t3) };
        }
        case 5:
            if (p.density > 0.55f)
                return { a + 33, a + 33 + rel(t5), a + 45 + rel(t3) };
            return { a + 33, a + 45 + rel(t3) };
        case 6:
        {
            std::vector<int> form;
            if (q == 6 || q == 7)
                form = { 0, 3, 6, 9 };
            else
            {
                // The form rises from the tone in the third's place, so form[0] is the lowest
                // note, as the placement below expects. Few extensions drop the top note.
                const int x = (q == 2 || q == 12 || q == 13) ? 9 : q == 5 ? 6 : 7;
                const int n = q == 5 ? 12 : 14;
                form = { t3, x, t7, n };
                if (p.extensions < 0.25f)
                    form.pop_back();
            }
            // Placed on the root at the lowest octave whose bottom note reaches 48. The
            // register search over root - 24 .. root + 24 never lands inside 48..65, so
            // this placement is the one that sounds.
            const int need = 48 - c.root - form[0];
            // Division by 12 rounded up, for either sign of need. Root 7 with a lowest tone of 4
            // needs 37, so k = 4 and the bottom note is 59; k = 3 would give 47, just short.
            const int k = need > 0 ? (need + 11) / 12 : -((-need) / 12);
            for (auto& x : form)
                x += c.root + 12 * k;
            return form;
        }
        default: return { a + 33 }; // 2 and 7
    }
}

std::vector<LeftHand::Segment> LeftHand::segments(const Chord& c) const
{
    std::vector<Segment> segs;
    std::vector<double> starts { c.start };
    // Begins at the first bar line after the chord's start, so a chord on a line gets no empty
    // segment. With a bar of 4, a chord from 3.5 to 8.2 is cut at 4 but not at 8, since 8 is not
    // below 7.95; the short tail stays with the last segment.
    for (double k = std::floor(c.start / bar) + 1.0;; k += 1.0)
    {
        const double line = bar * k;
        if (!(line < c.end - 0.25))
            break;
        starts.push_back(line);
    }
    for (size_t j = 0; j < starts.size(); ++j)
        segs.push_back({ starts[j], j + 1 < starts.size() ? starts[j + 1] : c.end });
    return segs;
}

void LeftHand::playChord(Gen& gen, int i, std::vector<Note>& out)
{
    const Chord& c = (*chords)[static_cast<size_t>(i)];
    // A tonic pedal sounds even in mode 1.
    if (mode == 1 && !p.pedal)
        return; // "Spenta": no left hand at all

    const int bassP = bassPitch[static_cast<size_t>(i)];
    std::vector<int> list = noteList(c);
    std::vector<int> upper;
    if (mode == 6)
        upper = list;
    else if (list.size() > 1)
        upper.assign(list.begin() + 1, list.end());
    // noteList builds around a + 33, but play() may have put the bass an octave higher. A bass of
    // 45 with an upper note of 40 would cross, so the note goes up to 52.
    if (mode != 6)
        for (auto& u : upper)
            while (u < bassP + 3)
                u += 12;

    const auto segs = segments(c);
    if (!moving)
        held(i, segs, upper, out);
    else if (moderateLine)
        moderate(gen, i, segs, upper, out);
    else
    {
        if (walkingLine)
            walking(gen, i, out);
        else
            twoFeel(gen, i, out);
        if (mode != 7)
            stabs(segs, upper, i, out);
    }
}

void LeftHand::held(int i, const std::vector<Segment>& segs, const std::vector<int>& upper, std::vector<Note>& out)
{
    const int bassP = bassPitch[static_cast<size_t>(i)];
    for (size_t j = 0; j < segs.size(); ++j)
    {
        const double s = segs[j].start, e = segs[j].end;
        // The bass and chord are struck again at each bar line inside the chord, softer than on
        // the chord itself.
        const double v = base * (j == 0 ? 1.0 : 0.82);
        if (mode != 6)
            emit(i, s, e - 0.02, bassP, velocity(1.05, v), out);
        const int lead = mode == 6 ? 0 : 1; // the rootless voicing has no bass to roll up from
        for (size_t k = 0; k < upper.size(); ++k)
            emit(i, s + static_cast<double>(k + static_cast<size_t>(lead)) * roll * 0.5, e - 0.02, upper[k],
                 velocity(0.9, v), out);
        // Repeats the chord softly two beats in. In a segment shorter than three beats the repeat
        // would last less than a beat.
        if (e - s >= 3.0 && reattack)
            for (int u : upper)
                emit(i, s + 2.0, e - 0.02, u, velocity(0.62, v), out);
    }
}

void LeftHand::moderate(Gen& gen, int i, const std::vector<Segment>& segs, const std::vector<int>& upper,
                        std::vector<Note>& out)
{
    const auto idx = static_cast<size_t>(i);
    const int bassP = bassPitch[idx];
    const bool hasNext = idx + 1 < bassPitch.size();
    const int q = hasNext ? bassPitch[idx + 1] : 0;
    // Both choices have the pitch class a fifth above the bass; a bass from 46 up takes the lower
    // one to stay in the low register.
    const int f = bassP < 46 ? 7 : -5;
    // A semitone short of the next bass, on the side the line comes from: from 36 to 41 it is 40.
    const int approachPitch = bassP < q ? q - 1 : q + 1;

    for (size_t j = 0; j < segs.size(); ++j)
    {
        const double s = segs[j].start, e = segs[j].end;
        // The approach note takes the last half beat of the chord, so it needs a following chord,
        // a segment of at least two beats and a bass that really moves. mainEnd shortens the note
        // before it to make room.
        const bool approach = j + 1 == segs.size() && hasNext && std::abs(q - bassP) >= 2 && motion >= 0.42f
            && e - s >= 2.0;
        const double mainEnd = approach ? e - 0.5 : e;
        const double v = base * (j == 0 ? 1.0 : 0.85);
        if (e - s >= 3.0)
        {
            emit(i, s, s + 2.0 - 0.03, bassP, velocity(1.05, v), out);
            // Drawn before the motion is looked at, so the number of draws here does not depend on
            // the motion.
            const float u = gen.draw();
            const int second = (u > 0.0f && motion > 0.5f) ? bassP + 12 : bassP + f;
            emit(i, s + 2.0, mainEnd - 0.03, second, velocity(0.78, v), out);
        }
        else
            emit(i, s, mainEnd - 0.03, bassP, velocity(1.05, v), out);
        // The chord answers after the bass: a quarter of the segment later, at most half a beat,
        // so 0.25 for one beat and 0.5 for four.
        const double delay = std::min(0.25 * (e - s), 0.5);
        for (size_t k = 0; k < upper.size(); ++k)
            emit(i, s + delay + static_cast<double>(k) * roll, e - 0.03, upper[k], velocity(0.72, v), out);
        if (approach)
            emit(i, e - 0.5, e - 0.04, approachPitch, velocity(0.7, v), out);
    }
}

void LeftHand::twoFeel(Gen& gen, int i, std::vector<Note>& out)
{
    const auto idx = static_cast<size_t>(i);
    const Chord& c = (*chords)[idx];
    const int bassP = bassPitch[idx];
    const bool hasNext = idx + 1 < bassPitch.size();
    const int q = hasNext ? bassPitch[idx + 1] : 0;
    const int fifthCls = c.root + fifth(c.quality);

    int count = 1;
    // One note every two beats; a remainder of 0.1 beats or less joins the last note. Five beats
    // give three notes, the last one a beat long.
    while (c.start + 2.0 * count < c.end - 0.1)
        ++count;

    int prev = bassP;
    for (int h = 0; h < count; ++h)
    {
        const double t = c.start + 2.0 * h;
        const double next = h + 1 < count ? c.start + 2.0 * (h + 1) : c.end;
        const double f = cyc(t, bar);
        const bool onBar = f < 0.05;
        const bool last = h + 1 == count;
        int pitch;
        if (h == 0)
            pitch = bassP;
        else if (onBar)
        {
            // The root or the fifth, sought downward from 40 up and upward below that, so the line
            // swings around the middle of its range.
            const float u = gen.draw();
            const int cls = u > 0.3f ? c.root : fifthCls;
            pitch = prev >= 40 ? below(prev, cls) : above(prev, cls);
        }
        else if (!last || !hasNext || std::abs(prev - q) <= 1)
            pitch = prev >= 41 ? below(prev, fifthCls) : above(prev, fifthCls);
        else
        {
            // The last note leads to the next bass, mostly by a semitone from the near side,
            // otherwise from the fifth above it in the closer octave: from 36 to 38 that is 33,
            // not 45.
            const float u = gen.draw();
            if (u > 0.2f)
                pitch = prev < q ? q - 1 : q + 1;
            else
                pitch = std::abs(q - 5 - prev) < std::abs(q + 7 - prev) ? q - 5 : q + 7;
        }
        pitch = std::clamp(pitch, kWalkLow, kTwoFeelHigh);

        emit(i, t, next - 0.04, pitch, velocity(onBar ? 1.0 : 0.86, base), out);
        // High motion may add a quiet repeat a third of a beat before the next note. The draw is
        // taken only when the note is long enough.
        if (motion > 0.72f && next - t >= 1.9)
        {
            const float u = gen.draw();
            if (u > 0.55f)
                emit(i, next - 1.0 / 3.0, next - 0.04, pitch, ghost, out);
        }
        prev = pitch;
    }
}

void LeftHand::walking(Gen& gen, int i, std::vector<Note>& out)
{
    const auto idx = static_cast<size_t>(i);
    const Chord& c = (*chords)[idx];
    const int bassP = bassPitch[idx];
    const bool known = idx + 1 < bassPitch.size();
    const int q = known ? bassPitch[idx + 1] : 0;
    const int root = c.root;
    const int t3 = third(c.quality), t5 = fifth(c.quality), t7 = seventh(c.quality, p.extensions);
    const auto scale = walkScale(c.quality);
    const float m = motion;

    // One note per beat, with a tail of 0.1 beats or less joined to the last. The line is chosen
    // completely before any of it is emitted.
    int n = 1;
    while (c.start + 1.0 * n < c.end - 0.1)
        ++n;

    // The draws are single precision; the thresholds they meet are formed in double.
    bool flag = false;
    // Enclosing the next bass uses up the last two beats, and the first belongs to the chord's own
    // bass, so it takes at least three. The threshold grows from 0.4 at m = 0.5 to 0.55 at m = 1.
    if (known && n >= 3 && m >= 0.5f)
        flag = gen.draw01() < m * 0.3 + 0.25;

    // The line's direction, upward from a low start. It turns at the edges of the range further
    // down.
    int d = bassP < 39 ? 1 : -1;
    int prev = bassP;
    std::vector<int> line(static_cast<size_t>(n), bassP);

    auto rotate = [&](int x) { return x == 0 ? t5 : x == t5 ? t3 : 0; };

    for (int b = 1; b < n; ++b)
    {
        const double t = c.start + 1.0 * b;
        const double f = cyc(t, bar);
        const bool lastBeat = b == n - 1;
        const bool secondToLast = b == n - 2;
        // -1000 matches no pitch, so the second beat has nothing to avoid.
        const int twoBack = b >= 2 ? line[static_cast<size_t>(b - 2)] : -1000;
        int pitch;

        if ((lastBeat && known) || (secondToLast && flag))
        {
            // With an enclosure, prev = 40 and q = 36 give 37 or 38 first and then 35, so the
            // target is met from both sides. Without one, m = 0.85 takes a semitone neighbour
            // below 0.6825, the fifth of the target below 0.8825, and a whole tone otherwise.
            const float r = gen.draw01();
            if (flag)
            {
                // The two last beats enclose the target from both sides.
                if ((prev > q) == secondToLast)
                    pitch = r < 0.6f ? q + 1 : q + 2;
                else
                    pitch = q - 1;
            }
            else if (r < m * 0.45 + 0.3)
                pitch = std::abs(q + 1 - prev) < std::abs(q - 1 - prev) ? q + 1 : q - 1;
            else if (r < m * 0.45 + 0.5)
                pitch = std::abs(q - 5 - prev) < std::abs(q + 7 - prev) ? q - 5 : q + 7;
            else
                pitch = prev < q ? q - 2 : q + 2;
            // Avoids a repeated note by taking the target's other side: with prev = 35 and q = 36
            // the nearest neighbour is 35 itself, so 37 is played.
            if (pitch == prev)
                pitch = prev < q ? q + 1 : q - 1;
            if (pitch == prev)
                pitch = q + 2;
        }
        else if (cyc(t, 2.0) < 0.05 || f < 0.05)
        {
            // Stronger beats get a chord tone: the root is favoured on a bar line, the fifth
            // elsewhere.
            const float r = gen.draw01();
            int x;
            if (f < 0.05)
                x = r < 0.55f ? 0 : r < 0.85f ? t5 : t3;
            else
                x = r < 0.6f ? t5 : r < 0.8f ? 0 : t3;
            pitch = nearestInWalk(root + x, prev);
            if (pitch < 0)
                pitch = prev;
            if (pitch == prev || pitch == twoBack)
            {
                // A pitch that repeats the last beat or the one before it would stall the line.
                // Another chord tone is sought three semitones further along, and if the range
                // holds none the centre itself is used.
                const int centre = prev + 3 * d;
                pitch = nearestInWalk(root + rotate(x), centre);
                if (pitch < 0)
                    pitch = foldWalk(centre);
                if (pitch == twoBack && pitch + 12 * d >= kWalkLow && pitch + 12 * d <= kWalkHigh)
                    pitch += 12 * d;
            }
        }
        else
        {
            bool leap = false;
            pitch = prev;
            if (b == 1 && m > 0.6f)
            {
                // The octave leap is kept to basses below 39, so it reaches 50 at most, the top of
                // the range.
                const float r = gen.draw01();
                if (r < 0.12f && bassP < 39)
                {
                    pitch = bassP + 12;
                    leap = true;
                }
            }
            if (!leap)
            {
                // The last beat before a known chord is handled above, so here only the one before
                // it heads for q; other beats drift along d.
                const int target = (known && b >= n - 2) ? q : prev + 4 * d;
                const int e = target > prev ? 1 : target < prev ? -1 : d;
                // Played if no candidate passes the filter below.
                pitch = prev + 2 * e;
                double best = -1e9;
                for (int cand = prev - 4; cand <= prev + 4; ++cand)
                {
                    if (cand == prev || cand < kWalkLow || cand > kWalkHigh)
                        continue;
                    const int x = pc(cand - root);
                    const bool chordTone = x == 0 || x == t3 || x == t5 || x == t7;
                    const bool scaleTone = std::find(scale.begin(), scale.end(), x) != scale.end();
                    if (!chordTone && (!scaleTone || (lastBeat && !known)))
                        continue;
                    // One draw per accepted candidate, so the count depends on the chord's scale
                    // and the position in the range. Direction outweighs the rest: with u = 0, a
                    // scale tone one step the right way scores 1.1, and a chord tone four steps
                    // the right way 0.3.
                    const float u = gen.draw();
                    const int step = cand - prev;
                    const double score = (chordTone ? 0.3 : 0.2) + (step * e > 0 ? 1.2 : -0.5) - 0.3 * std::abs(step)
                        + 0.35 * u;
                    if (score > best)
                    {
                        best = score;
                        pitch = cand;
                    }
                }
            }
        }

        // Approach notes such as q + 7 can leave the range; folding keeps their pitch class.
        pitch = foldWalk(pitch);
        line[static_cast<size_t>(b)] = pitch;
        prev = pitch;
        if (pitch >= 48)
            d = -1;
        else if (pitch < 32)
            d = 1;
    }

    // The walking jitter is summed in double; only the humanising stage works in single precision.
    const double hum = p.humanize;
    for (int b = 0; b < n; ++b)
    {
        const double t = c.start + 1.0 * b;
        const double next = b + 1 < n ? c.start + 1.0 * (b + 1) : c.end;
        // Both draws are taken even when humanize is 0, so that setting does not shift later
        // draws.
        const float u1 = gen.draw();
        const float u2 = gen.draw();
        // After the first beat, odd positions are louder than even ones: t = 5 gives 0.9 and t = 6
        // gives 0.84.
        const double w = b == 0 ? 0.98 : cyc(t, 2.0) >= 0.95 ? 0.9 : 0.84;
        const int pitch = line[static_cast<size_t>(b)];
        emit(i, t + u1 * hum * 0.004, next - 0.07, pitch, clampVelocity(std::lround(hum * 4.0 * u2 + w * base)), out);
        // A quiet repeat may lead over the bar line into the next chord. The threshold at m = 1 is
        // 0.255.
        if (next - t >= 0.9 && cyc(next, bar) < 0.05 && known && m > 0.75f)
            if (gen.draw01() < (m - 0.75) * 0.3 + 0.18)
                emit(i, t + 2.0 / 3.0, next - 0.04, pitch, ghost, out);
    }
}

void LeftHand::stabs(const std::vector<Segment>& segs, const std::vector<int>& upper, int i, std::vector<Note>& out)
{
    for (const auto& seg : segs)
    {
        const double s = seg.start, e = seg.end;
        for (size_t k = 0; k < upper.size(); ++k)
            emit(i, s + static_cast<double>(k) * roll * 0.4, std::min(e, s + 1.4) - 0.03, std::max(upper[k], 50), stab,
                 out);
        // The first stab ends by s + 1.37, so the second at s + 1.5 is clearly separate; it needs
        // a segment of three beats.
        if (e - s >= 3.0)
            for (int u : upper)
                emit(i, s + 1.5, s + 2.4, std::max(u, 50), secondStab, out);
    }
}

void humanize(std::vector<Note>& notes, const Params& p, Gen& gen)
{
    const float hum = p.humanize;
    // Block chords are tight: a third of the others' timing spread.
    const double amplitude = p.humanize * (p.style == 0 ? 0.004 : 0.012);
    for (auto& n : notes)
    {
        // Melody notes use one draw and others two, so both the order and the roles of the notes
        // affect the result.
        if (n.role == 1)
        {
            const float u = gen.draw();
            n.velocity = clampVelocity(std::lround(static_cast<float>(n.velocity) + u * 4.0f * hum));
            continue;
        }
        const float u1 = gen.draw();
        const double shift = u1 * amplitude;
        // Start and end move by the same amount, which keeps the length unless a floor applies.
        // The list is not sorted again, so close notes may end up out of start order.
        n.start = std::max(n.start + shift, 0.0);
        n.end = std::max(n.end + shift, n.start + 0.03);
        const float u2 = gen.draw();
        n.velocity = clampVelocity(std::lround(static_cast<float>(n.velocity) + u2 * 10.0f * hum));
    }
}

std::vector<Pedal> pedalOutput(const Params& p, int mode, const std::vector<Chord>& chords,
                               const std::vector<Pedal>& recorded, double takeEnd)
{
    if (p.sustain == 1)
        return recorded;
    // The empty check also protects times.front() below.
    if (p.sustain != 2 || chords.empty())
        return {};
    const float m = std::isnan(p.bassMotion) ? 0.0f : std::clamp(p.bassMotion, 0.0f, 1.0f);
    if (walkingBass(p, mode) || m >= 0.65f)
        return {}; // a moving bass would be blurred by the pedal

    const double bar = std::isfinite(p.beatsPerBar) ? std::max(p.beatsPerBar, 1.0) : 4.0;
    std::vector<double> times;
    times.reserve(chords.size() * 2);
    for (const auto& c : chords)
    {
        times.push_back(c.start);
        // The same bar lines and quarter-beat margin as in LeftHand::segments, so the pedal
        // changes where a held bass is struck again.
        for (double k = std::floor(c.start / bar) + 1.0;; k += 1.0)
        {
            const double line = bar * k;
            if (!(line < c.end - 0.25))
                break;
            times.push_back(line);
        }
    }
    std::sort(times.begin(), times.end());

    std::vector<Pedal> out;
    out.reserve(times.size() * 2 + 1);
    // Pressed shortly after the chord starts, so the pedal does not catch what sounded before it.
    out.push_back({ times.front() + 0.09, true });
    double prev = times.front();
    for (size_t k = 1; k < times.size(); ++k)
    {
        const double t = times[k];
        // A chord struck a hair before a bar line is one change, not two: releasing
        // after the next press would leave the pedal up for the whole bar.
        if (t - prev < 0.01)
            continue;
        // Normally just before the change: from 4 to 8 the release is at 7.98 and the next press
        // at 8.09. For close changes the bounds keep it after the last press and no later than the
        // next: from 4 to 4.05 it is 4.1, between 4.09 and 4.14.
        const double release = std::min(std::max(prev + 0.1, t - 0.02), t + 0.09);
        out.push_back({ release, false });
        out.push_back({ t + 0.09, true });
        prev = t;
    }
    // Closes the last press, so the pedal does not stay down after the take.
    out.push_back({ takeEnd + 0.5, false });
    return out;
}
} // namespace qzv
