/*
 * Checks how qzv::detectChords turns a take into a list of chords. A Take bundles melody,
 * accompaniment and settings, run() passes them on, and expectChords compares the result with
 * chords written out by hand. literal() works out the same answer a second time with plain loops,
 * and the random test demands exact agreement, so a change to the detection rules has to be made
 * in both places. Up to two accompaniment notes send a take down the melody path, which scores
 * fixed candidates per segment; from three on, chords are read at the accompaniment's onsets.
 */
#include "Chords.h"
#include "Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{
using qzv::Chord;
using qzv::Note;

// Velocity and role stay fixed at 90 and 0, since the rules in literal() read just start, end and
// pitch.
Note note(double start, double end, int pitch) { return { start, end, pitch, 90, 0 }; }

// Adds one note per pitch, all over [start, end), higher pitch first as the arranger orders them.
void block(std::vector<Note>& acc, double start, double end, std::initializer_list<int> pitches)
{
    std::vector<int> ps(pitches);
    std::sort(ps.rbegin(), ps.rend());
    for (int p : ps)
        acc.push_back(note(start, end, p));
}

// The defaults describe C major in four-four, with reharm below the 0.75 that turns substitution
// on, so a case sets only what it is about. With end left at 0 the melody loop in literal() has no
// segment to walk, and an empty Take falls through to the tonic chord.
struct Take
{
    std::vector<Note> melody, acc;
    double first = 0.0, end = 0.0;
    int key = 0;
    bool minor = false;
    double beatsPerBar = 4.0;
    float reharm = 0.3f;

    qzv::ChordList run() const { return qzv::detectChords(melody, acc, first, end, key, minor, beatsPerBar, reharm); }
};

// Fields come in the order of Chord, so { 7, 2, 11, 0, 2 } reads as G7 over B from beat 0 to beat
// 2.
struct Expect
{
    int root, quality, bass;
    double start, end;
};

void expectChords(const qzv::ChordList& got, const std::vector<Expect>& want, const char* what)
{
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // case. It has to come before the loop, which indexes got.chords by the length of want.
    ASSERT_EQ(got.chords.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
    {
        const Chord& c = got.chords[i];
        EXPECT_EQ(c.root, want[i].root) << what << ", chord " << i;
        EXPECT_EQ(c.quality, want[i].quality) << what << ", chord " << i;
        EXPECT_EQ(c.bass, want[i].bass) << what << ", chord " << i;
        EXPECT_DOUBLE_EQ(c.start, want[i].start) << what << ", chord " << i;
        EXPECT_DOUBLE_EQ(c.end, want[i].end) << what << ", chord " << i;
    }
}

// ---- A literal, slow rendering of the detection rules, to check the fast one against ----

int pc(int n) { return ((n % 12) + 12) % 12; }
bool has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }
// Leaves the times out, so a chord struck again at a later onset counts as the same one and is
// merged.
bool same(const Chord& a, const Chord& b) { return a.root == b.root && a.quality == b.quality && a.bass == b.bass; }

qzv::ChordList literal(const Take& k)
{
    // Chords are collected with end 0, because an end is known only when the next start is final.
    // Then follow the fallback, the removal of short chords, the ends and the substitution.
    // Setting the ends before the removal would leave a gap where a short chord was taken out.
    qzv::ChordList r;
    auto& out = r.chords;
    // Key -1 means no key. The melody path and the fallback read it as C through K, while the
    // scale bonus further down tests k.key itself and is dropped.
    const int K = std::max(k.key, 0);
    if (k.acc.size() <= 2)
    {
        r.melodyHarmony = true;
        struct C
        {
            int d, q;
            float b;
        };
        // Each row holds semitones above the tonic, the quality and a starting score. The tonic
        // row has the highest start in both tables, 0.35, so a segment without melody goes to the
        // tonic.
        const std::vector<C> major { { 0, 3, 0.35f }, { 2, 4, 0.10f }, { 4, 4, 0.0f },
                                     { 5, 3, 0.20f }, { 7, 2, 0.25f }, { 9, 4, 0.15f } };
        const std::vector<C> minor { { 0, 4, 0.35f },  { 5, 4, 0.15f }, { 7, 2, 0.25f }, { 8, 3, 0.15f },
                                     { 10, 2, 0.10f }, { 2, 5, 0.05f }, { 3, 3, 0.10f } };
        const auto& cands = k.minor ? minor : major;
        // Half a bar, but at least one beat: 4 beats give 2, 3 give 1.5, and 1.5 beats would give
        // 1 instead of 0.75.
        const double L = std::max(k.beatsPerBar * 0.5, 1.0);
        // Segments lie on multiples of L, so the first may begin before the take does: a first
        // onset at 2.5 with L = 2 starts at 2. The bar lengths used with literal() make L a
        // multiple of 0.25, so the repeated addition stays exact and starts can be compared with
        // ==.
        for (double t = L * std::floor(k.first / L); t < k.end; t += L)
        {
            C best = cands[0];
            float bestScore = -1e9f;
            for (const auto& c : cands)
            {
                const int root = pc(c.d + K);
                std::vector<int> tones, tens;
                for (int i : qzv::tmpl(c.q))
                    tones.push_back(pc(root + i));
                for (int i : qzv::tensionsOf(c.q, 0.2f))
                    tens.push_back(pc(root + i));
                float score = c.b;
                for (const auto& m : k.melody)
                {
                    const double overlap = std::min(t + L, m.end) - std::max(t, m.start);
                    if (overlap <= 0)
                        continue;
                    // The overlap counts for at most one beat, so a long note can't drown the
                    // others. trunc measures from the beat below: a start at 1.04 earns the factor
                    // 1.3, one at 0.98 does not.
                    const float w = (float) std::min(overlap, 1.0)
                        * (std::fabs(m.start - std::trunc(m.start)) < 0.05 ? 1.3f : 1.0f);
                    // Chord tones add their full weight, tensions a quarter, and other notes cost
                    // 0.8 of it. A note of weight 1.3 thus brings 1.3, 0.325 or -1.04.
                    if (has(tones, pc(m.pitch)))
                        score += w;
                    else if (has(tens, pc(m.pitch)))
                        score += 0.25f * w;
                    else
                        score += -0.8f * w;
                }
                // Strictly greater, so on a tie the earlier row of the table stays.
                if (score > bestScore)
                {
                    bestScore = score;
                    best = c;
                }
            }
            const Chord ch { pc(best.d + K), best.q, pc(best.d + K), t, 0 };
            if (out.empty() || ! same(out.back(), ch))
                out.push_back(ch);
        }
    }
    else
    {
        // Needs the accompaniment sorted by start. The distance is taken from the last onset kept,
        // not from the last note seen, so a chain of attacks 0.08 apart still yields a new onset
        // at 0.16.
        std::vector<double> onsets;
        for (const auto& a : k.acc)
            if (onsets.empty() || a.start - onsets.back() > 0.08)
                onsets.push_back(a.start);
        int prevBass = -1;
        for (double t : onsets)
        {
            float w[12] = {};
            int n = 0, lowest = 128;
            // Counts a note that has begun by 0.08 after the onset, which gathers a spread chord,
            // and still sounds 0.02 after it, which shuts out notes of the previous chord ending
            // right here.
            for (const auto& a : k.acc)
                if (a.start <= t + 0.08 && a.end > t + 0.02)
                {
                    w[pc(a.pitch)] += 1.0f;
                    ++n;
                    lowest = std::min(lowest, a.pitch);
                }
            if (n == 0)
                continue;
            // Melody notes only colour the reading: at most 0.35 each, for a full beat of overlap
            // with the beat after the onset, against 1.0 for an accompaniment note.
            for (const auto& m : k.melody)
                if (m.end > t && m.start < t + 1.0)
                    w[pc(m.pitch)] += 0.35f * (float) std::min(m.end - std::max(m.start, t), 1.0);
            const int B = pc(lowest);
            w[B] += 0.3f;
            // A lone note on the bass used last says nothing new, so the chord before it goes on.
            // prevBass starts at -1, which lets a lone first note through.
            if (n < 2 && B == prevBass)
                continue;
            std::vector<int> scale;
            for (int i :
                 k.minor ? std::vector<int> { 0, 2, 3, 5, 7, 8, 10 } : std::vector<int> { 0, 2, 4, 5, 7, 9, 11 })
                scale.push_back(pc(k.key + i));
            int br = 0, bq = 0;
            float bs = -1e9f;
            for (int rt = 0; rt < 12; ++rt)
                for (int q = 0; q < 15; ++q)
                {
                    const auto& T = qzv::tmpl(q);
                    // The score is summed in single precision, where the order of the additions
                    // can decide a near tie between two readings.
                    float s = qzv::kPrior[q];
                    for (int p = 0; p < 12; ++p)
                        if (w[p] > 0)
                            s += has(T, pc(p - rt)) ? w[p] : -0.75f * w[p];
                    // A missing fifth costs 0.12, another missing tone 0.5, so a chord without its
                    // fifth is still recognised, while a seventh that nobody plays is hardly
                    // assumed.
                    for (int i : T)
                        if (w[pc(rt + i)] <= 0)
                            s -= i == 7 ? 0.12f : 0.5f;
                    // The root in the bass is worth 0.9, another chord tone there 0.15. An
                    // inversion therefore wins only when the notes speak clearly for it.
                    if (rt == B)
                        s += 0.9f;
                    else if (has(T, pc(B - rt)))
                        s += 0.15f;
                    if (k.key >= 0 && has(scale, rt))
                        s += 0.12f;
                    // Roots run from 0 upwards and qualities within each root, and a tie keeps the
                    // first pair found.
                    if (s > bs)
                    {
                        bs = s;
                        br = rt;
                        bq = q;
                    }
                }
            const Chord ch { br, bq, B, t, 0 };
            if (out.empty())
            {
                // Pulls the first chord back to the take's first onset, so a melody pickup before
                // the accompaniment is covered too.
                out.push_back(ch);
                out.back().start = std::min(k.first, t);
            }
            else if (! same(out.back(), ch))
                out.push_back(ch);
            prevBass = B;
        }
    }
    if (out.empty())
        out.push_back({ K, k.minor ? 4 : 3, K, k.first, 0 });
    // Starts at 1, so the first chord stays however short it is. After an erase the index stands
    // still, as the next chord has moved into its place. Equal neighbours are not merged again: C,
    // a short F and C leave two C chords.
    for (size_t i = 1; i < out.size();)
    {
        const double next = i + 1 < out.size() ? out[i + 1].start : k.end;
        if (next - out[i].start < 0.2)
            out.erase(out.begin() + (long) i);
        else
            ++i;
    }
    for (size_t i = 0; i < out.size(); ++i)
        out[i].end = i + 1 < out.size() ? out[i + 1].start : k.end;
    // Swaps a dominant in root position that falls a fifth for the one a tritone away: G to C is 7
    // - 0 = 7, so G becomes 7 + 6 = 13, folded to 1, Db. Going forwards, the test reads the next
    // chord's root before that chord itself is swapped.
    if (k.reharm > 0.75f && out.size() >= 2)
        for (size_t i = 0; i + 1 < out.size(); ++i)
            if (out[i].quality == 2 && pc(out[i].root - out[i + 1].root) == 7 && out[i].bass == out[i].root)
                out[i].root = out[i].bass = pc(out[i].root + 6);
    return r;
}

// A played-looking take: a monophonic melody over block chords, or the melody alone.
Take randomTake(std::mt19937& rng, bool withChords)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // The range for the key includes -1, so takes without a key occur as well.
    std::uniform_int_distribution<int> pitch(60, 84), bass(36, 55), count(2, 4), keyDist(-1, 11);
    Take k;
    k.key = keyDist(rng);
    k.minor = u(rng) < 0.5;
    // Three beats in 30 percent of the takes, then 4 and 2.5 in equal parts; 2.5 gives segments of
    // 1.25 that drift against the beat.
    k.beatsPerBar = u(rng) < 0.3 ? 3.0 : (u(rng) < 0.5 ? 4.0 : 2.5);
    k.reharm = (float) u(rng);
    double t = std::round(u(rng) * 8.0) * 0.25;
    k.first = t;
    for (int i = 0; i < 40; ++i)
    {
        // Quantised or loose onsets, so both weights of the melody path occur.
        const double len = u(rng) < 0.5 ? 0.5 : 0.25 + u(rng) * 1.5;
        k.melody.push_back(note(t, t + len, pitch(rng)));
        t += u(rng) < 0.6 ? len : len + u(rng) * 0.3;
    }
    k.end = t;
    if (withChords)
    {
        double c = k.first;
        while (c < k.end)
        {
            // One chord in five lasts 0.1 to 0.3 beats, on either side of the 0.2 below which
            // chords are removed; the others last 1 to 3.
            const double len = u(rng) < 0.2 ? 0.1 + u(rng) * 0.2 : 1.0 + std::round(u(rng) * 4.0) * 0.5;
            const int root = bass(rng);
            std::vector<Note> group;
            const int n = count(rng);
            for (int j = 0; j < n; ++j)
            {
                // Slightly spread attacks test the 0.08 window.
                const double s = c + (u(rng) < 0.3 ? u(rng) * 0.12 : 0.0);
                // Three notes in ten ring one beat into the next chord, so onsets with mixed
                // harmony occur. Above the root the voices lie 6 or 7, 9 or 10, and 12 or 13
                // semitones up.
                group.push_back(note(s, c + len + (u(rng) < 0.3 ? 1.0 : 0.0),
                                     root + (j == 0 ? 0 : 3 + j * 3 + (int) (u(rng) * 2))));
            }
            for (auto& g : group)
                k.acc.push_back(g);
            c += len;
        }
        // The spread attacks break the order by start that the onset search in literal() relies
        // on; equal starts put the higher pitch first, as block() does.
        std::stable_sort(k.acc.begin(), k.acc.end(),
                         [](const Note& a, const Note& b)
                         { return a.start != b.start ? a.start < b.start : a.pitch > b.pitch; });
        // Held notes may outlast the melody, and the last chord has to reach the end of the take.
        for (const auto& a : k.acc)
            k.end = std::max(k.end, a.end);
    }
    return k;
}
} // namespace

TEST(Chords, MelodyPathHarmonisesHalfBars)
{
    struct Case
    {
        const char* what;
        Take take;
        std::vector<Expect> want;
    };
    // A second case made from the same Take is a copy with one thing changed, so the pair shows
    // what that one change does.
    std::vector<Case> cases;
    {
        Take k; // C E then F A in C major: tonic, then subdominant
        // The F and A weigh 1.3 each. Dm7 holds both too, and only the starting scores, 0.20
        // against 0.10, settle it for the F chord.
        k.melody = { note(0, 1, 72), note(1, 2, 76), note(2, 3, 77), note(3, 4, 81) };
        k.end = 4;
        cases.push_back({ "C major, two segments", k, { { 0, 3, 0, 0, 2 }, { 5, 3, 5, 2, 4 } } });
        k.key = -1; // without a key the melody is harmonised as in C major
        cases.push_back({ "no key counts as C", k, { { 0, 3, 0, 0, 2 }, { 5, 3, 5, 2, 4 } } });
    }
    {
        Take k; // A C in A minor: tonic minor seventh; segments start on a multiple of L
        k.key = 9;
        k.minor = true;
        k.melody = { note(2.5, 3.5, 69), note(3.5, 4.5, 72) };
        k.first = 2.5;
        k.end = 4.5;
        cases.push_back({ "A minor from the segment at 2", k, { { 9, 4, 9, 2, 4.5 } } });
    }
    {
        Take k; // the same chord twice in a row is one chord; an empty tail is the tonic
        k.melody = { note(0, 1, 72), note(2, 3, 76), note(4, 5, 65), note(5, 6, 69) };
        k.end = 9;
        cases.push_back({ "repeats merge", k, { { 0, 3, 0, 0, 4 }, { 5, 3, 5, 4, 6 }, { 0, 3, 0, 6, 9 } } });
    }
    {
        Take k; // three-four: L is 1.5; the F off the beat weighs 1.0, so G7's bonus beats Fmaj7's
        k.beatsPerBar = 3.0;
        k.melody = { note(0, 1.5, 72), note(1.5, 3, 77), note(3, 4.5, 79) };
        k.end = 4.5;
        cases.push_back({ "segments of 1.5", k, { { 0, 3, 0, 0, 1.5 }, { 7, 2, 7, 1.5, 3 }, { 0, 3, 0, 3, 4.5 } } });
    }
    {
        Take k; // a start within 0.05 of a beat weighs 1.3: the B then outweighs the A
        // From 1.04 the B overlaps 0.96 and weighs 0.96 x 1.3 = 1.248; from 1.05 it weighs just
        // 0.95, against 1.3 for the A.
        k.melody = { note(0, 1, 69), note(1.04, 2, 71) };
        k.end = 2;
        cases.push_back({ "B near the beat", k, { { 0, 3, 0, 0, 2 } } });
        k.melody[1].start = 1.05;
        cases.push_back({ "B off the beat", k, { { 9, 4, 9, 0, 2 } } });
    }
    {
        Take k; // two long accompaniment notes still leave the harmony to the melody
        k.melody = { note(0, 1, 77), note(1, 2, 81) };
        k.acc = { note(0, 8, 48), note(0, 8, 43) };
        k.end = 8;
        cases.push_back({ "two accompaniment notes", k, { { 5, 3, 5, 0, 2 }, { 0, 3, 0, 2, 8 } } });
    }
    for (auto& c : cases)
    {
        const auto got = c.take.run();
        EXPECT_TRUE(got.melodyHarmony) << c.what;
        expectChords(got, c.want, c.what);
    }
}

TEST(Chords, AccompanimentPathFindsChords)
{
    struct Case
    {
        const char* what;
        Take take;
        std::vector<Expect> want;
    };
    std::vector<Case> cases;
    {
        Take k;
        // Worked through for the C triad: C weighs 1 + 0.3 as the bass, E 1 + 0.35 from the
        // melody, G 1, together 3.65. Root in the bass and scale add 0.9 and 0.12, then comes the
        // prior.
        k.melody = { note(0, 4, 76) };
        block(k.acc, 0, 4, { 48, 52, 55 });
        k.end = 4;
        cases.push_back({ "C triad", k, { { 0, 0, 0, 0, 4 } } });
    }
    {
        Take k; // first chord starts at the take's first onset, even before the accompaniment
        k.melody = { note(0, 1, 76), note(1, 4, 74) };
        block(k.acc, 1, 4, { 43, 47, 50, 53 });
        k.end = 4;
        cases.push_back({ "G7 from the first onset", k, { { 7, 2, 7, 0, 4 } } });
    }
    {
        Take k; // bass on the third: an inversion
        block(k.acc, 0, 2, { 35, 50, 53, 55 });
        block(k.acc, 2, 4, { 48, 52, 55 });
        k.end = 4;
        cases.push_back({ "G7/B then C", k, { { 7, 2, 11, 0, 2 }, { 0, 0, 0, 2, 4 } } });
    }
    {
        Take k; // attacks 0.08 apart belong to one onset
        block(k.acc, 0, 4, { 48, 52, 55 });
        k.acc.push_back(note(0.08, 4, 59));
        k.end = 4;
        cases.push_back({ "0.08 apart: one onset", k, { { 0, 3, 0, 0, 4 } } });
        // Only 0.001 later, the B forms an onset of its own. The triad before it lasts 0.081 beats
        // and survives because it is the first chord.
        k.acc.back().start = 0.081;
        cases.push_back({ "0.081 apart: two onsets", k, { { 0, 0, 0, 0, 0.081 }, { 0, 3, 0, 0.081, 4 } } });
    }
    {
        Take k; // 0.08 after an onset is not a new one, so the next onset is the bass at 0.16
        block(k.acc, 0, 4, { 48, 52, 55 });
        k.acc.push_back(note(0.08, 4, 59));
        k.acc.push_back(note(0.16, 4, 33));
        k.end = 4;
        cases.push_back(
            { "onsets counted from the last one taken", k, { { 0, 3, 0, 0, 0.16 }, { 9, 4, 9, 0.16, 4 } } });
    }
    {
        Take k; // a lone bass note repeated under a held melody
        k.melody = { note(0, 8, 76) };
        for (double t : { 0.0, 2.0, 4.0, 6.0 })
            k.acc.push_back(note(t, t + 1.5, 36));
        k.end = 8;
        cases.push_back({ "repeated bass", k, { { 0, 0, 0, 0, 8 } } });
    }
    {
        Take k; // the same triad struck again is one chord lasting to the end
        block(k.acc, 0, 2, { 48, 52, 55 });
        block(k.acc, 2, 4, { 48, 52, 55 });
        k.end = 4;
        cases.push_back({ "restruck chord", k, { { 0, 0, 0, 0, 4 } } });
    }
    {
        Take k; // D Eb F# under a C: the key's scale bonus decides between the two readings
        k.melody = { note(0, 4, 84) };
        k.acc = { note(0, 4, 66), note(0, 4, 63), note(0, 4, 50) };
        k.end = 4;
        cases.push_back({ "in C the in-scale root wins", k, { { 2, 2, 2, 0, 4 } } });
        k.key = -1; // no key, no scale bonus (it is not read as C)
        cases.push_back({ "no key gives no scale bonus", k, { { 3, 14, 2, 0, 4 } } });
    }
    {
        Take k; // a chord of 0.15 beats between two others disappears
        block(k.acc, 0, 2, { 48, 52, 55 });
        block(k.acc, 2, 2.15, { 53, 57, 60 });
        block(k.acc, 2.15, 4, { 43, 47, 50 });
        k.end = 4;
        cases.push_back({ "short chord removed", k, { { 0, 0, 0, 0, 2.15 }, { 7, 0, 7, 2.15, 4 } } });
    }
    {
        Take k; // nothing sounds at any onset: the key's tonic chord
        // Each note is over 0.01 after its onset, short of the 0.02 it must still sound, so no
        // onset has any notes.
        for (double t : { 0.0, 1.0, 2.0 })
            k.acc.push_back(note(t, t + 0.01, 50));
        k.key = 2;
        k.minor = true;
        k.first = 0;
        k.end = 2.01;
        cases.push_back({ "fallback in D minor", k, { { 2, 4, 2, 0, 2.01 } } });
        k.key = -1;
        k.minor = false;
        cases.push_back({ "fallback without a key", k, { { 0, 3, 0, 0, 2.01 } } });
    }
    for (auto& c : cases)
    {
        const auto got = c.take.run();
        EXPECT_FALSE(got.melodyHarmony) << c.what;
        expectChords(got, c.want, c.what);
    }
}

TEST(Chords, TritoneSubstitution)
{
    struct Case
    {
        const char* what;
        float reharm;
        int bassOfG7;
        int root0, bass0;
    };
    // Bass 35 is a B, so root and bass differ and the dominant is left alone. The limit itself,
    // 0.75, does not substitute yet.
    const Case cases[] = {
        { "0.8 substitutes Db7 for G7", 0.8f, 43, 1, 1 },
        { "0.75 keeps G7", 0.75f, 43, 7, 7 },
        { "an inverted dominant stays", 0.8f, 35, 7, 11 },
    };
    for (const auto& c : cases)
    {
        Take k;
        k.reharm = c.reharm;
        block(k.acc, 0, 2, { c.bassOfG7, 47, 50, 53, 55 });
        block(k.acc, 2, 4, { 48, 52, 55 });
        k.end = 4;
        expectChords(k.run(), { { c.root0, 2, c.bass0, 0, 2 }, { 0, 0, 0, 2, 4 } }, c.what);
    }
}

TEST(Chords, MatchesLiteralRulesOnRandomTakes)
{
    // A fixed seed repeats the same takes from run to run. The distributions may differ between
    // standard libraries, so a take number from a failure message needn't mean the same take
    // elsewhere.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 400; ++i)
    {
        // Every fourth take is melody alone, which gives 100 takes for the melody path and 300 for
        // the accompaniment path.
        const Take k = randomTake(rng, i % 4 != 0);
        const auto want = literal(k);
        const auto got = k.run();
        ASSERT_EQ(got.melodyHarmony, want.melodyHarmony) << "take " << i;
        ASSERT_EQ(got.chords.size(), want.chords.size()) << "take " << i;
        for (size_t j = 0; j < want.chords.size(); ++j)
        {
            const Chord& a = got.chords[j];
            const Chord& b = want.chords[j];
            ASSERT_TRUE(a.root == b.root && a.quality == b.quality && a.bass == b.bass && a.start == b.start
                        && a.end == b.end)
                << "take " << i << " chord " << j << ": " << a.name() << " vs " << b.name();
        }
    }
}

// Asks for no particular chords, only that the call returns a non-empty list of reasonable length
// with values in range. literal() can't serve as the reference here: near 1e300, adding L no
// longer changes t and its loop would not end.
TEST(Chords, BadInputNeverBreaks)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        Take take;
    };
    std::vector<Case> cases;
    cases.push_back({ "nothing at all", Take {} });
    {
        Take k;
        // Pitches 300 and -5 lie outside the MIDI range, so folding to a pitch class has to cope
        // with negative numbers too.
        k.melody = { note(nan, 1, 60), note(0, inf, 64), note(-inf, 2, 67), note(0, 1, 72) };
        k.acc = { note(nan, nan, 48), note(0, 2, 52), note(0, 2, 55), note(0, 2, 300), note(0, 2, -5) };
        k.end = 2;
        cases.push_back({ "non-finite times and wild pitches", k });
    }
    {
        Take k; // the melody path across an absurd span must not walk it segment by segment
        k.melody = { note(0, 1, 60), note(1e12, 1e12 + 1, 64) };
        k.end = 1e300;
        cases.push_back({ "huge take end", k });
        k.melody = { note(0, 1e300, 60) };
        cases.push_back({ "one endless note", k });
        // Neighbouring doubles are 128 apart at 1e18, so 1e18 + 1 is 1e18 again: the notes have no
        // length, and a step of two beats doesn't move the time.
        k.melody = { note(-1e18, -1e18 + 1, 60), note(1e18, 1e18 + 1, 67) };
        k.first = -1e18;
        k.end = 1e18 + 1;
        cases.push_back({ "times beyond exact doubles", k });
    }
    {
        Take k;
        k.melody = { note(0, 1, 60) };
        k.end = inf;
        cases.push_back({ "infinite take end", k });
        k.first = nan;
        k.end = nan;
        cases.push_back({ "first onset and end not numbers", k });
        k.first = -inf;
        k.end = 4;
        cases.push_back({ "first onset at minus infinity", k });
    }
    // A lower limit of one beat on the segment length takes care of -4 and 0, but not of the other
    // three.
    for (double bpb : { nan, inf, -4.0, 0.0, 1e300 })
    {
        Take k;
        k.melody = { note(0, 1, 60), note(1, 2, 65) };
        k.end = 2;
        k.beatsPerBar = bpb;
        cases.push_back({ "odd bar length", k });
    }
    for (int key : { -7, 12, 1000 })
    {
        Take k;
        k.key = key;
        // Notes this short lead to the fallback, where the key itself becomes root and bass; an
        // unfolded 12 or 1000 would fail the range check below.
        k.acc = { note(0, 0.01, 50), note(1, 1.01, 50), note(2, 2.01, 50) };
        k.end = 2.01;
        cases.push_back({ "key out of range, fallback", k });
        k.acc.clear();
        k.melody = { note(0, 1, 60) };
        cases.push_back({ "key out of range, melody", k });
    }
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto got = c.take.run();
        ASSERT_FALSE(got.chords.empty()) << c.what;
        // Catches a result that grows with the span of the take, as one chord for every segment of
        // a huge take would.
        ASSERT_LT(got.chords.size(), 10000u) << c.what;
        for (const auto& ch : got.chords)
        {
            EXPECT_TRUE(ch.root >= 0 && ch.root < 12 && ch.bass >= 0 && ch.bass < 12) << c.what;
            EXPECT_TRUE(ch.quality >= 0 && ch.quality < 15) << c.what;
            EXPECT_FALSE(ch.name().empty()) << c.what;
        }
    }
}
