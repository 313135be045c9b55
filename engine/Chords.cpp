#include "Chords.h"

#include "Tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

namespace qzv
{
namespace
{
int pc(int n)
{
    const int m = n % 12;
    return m < 0 ? m + 12 : m;
}

// Bit i set when interval class i is a tone of the quality.
uint16_t toneMask(int quality)
{
    uint16_t m = 0;
    for (int i : tmpl(quality))
        m = (uint16_t) (m | (1u << pc(i)));
    return m;
}

bool sameChord(const Chord& a, const Chord& b)
{
    return a.root == b.root && a.quality == b.quality && a.bass == b.bass;
}

// Notes whose times are not finite or whose pitch is outside MIDI cannot be placed in time
// or on the keyboard; they are dropped. The order is made certain (the arranger already
// delivers it, so this keeps its order).
std::vector<Note> usable(const std::vector<Note>& in, bool higherFirst)
{
    std::vector<Note> out;
    out.reserve(in.size());
    for (const auto& n : in)
        if (std::isfinite(n.start) && std::isfinite(n.end) && (unsigned) n.pitch <= 127u)
            out.push_back(n);
    std::stable_sort(out.begin(), out.end(),
                     [higherFirst](const Note& a, const Note& b)
                     {
                         if (a.start != b.start)
                             return a.start < b.start;
                         return higherFirst && a.pitch > b.pitch;
                     });
    return out;
}

struct Candidate
{
    int degree;
    int quality;
    float bonus;
};

constexpr Candidate kMajorCandidates[] = {
    { 0, 3, 0.35f }, { 2, 4, 0.10f }, { 4, 4, 0.0f }, { 5, 3, 0.20f }, { 7, 2, 0.25f }, { 9, 4, 0.15f },
};
constexpr Candidate kMinorCandidates[] = {
    { 0, 4, 0.35f },  { 5, 4, 0.15f }, { 7, 2, 0.25f }, { 8, 3, 0.15f },
    { 10, 2, 0.10f }, { 2, 5, 0.05f }, { 3, 3, 0.10f },
};

// Segments past this many are skipped with one multiplication instead of one addition
// each, so that absurd time spans cannot stall the arranger.
constexpr long kStepBudget = 1L << 22;

void melodyPath(const std::vector<Note>& mel, double firstOnset, double takeEnd, int K, bool minor, double beatsPerBar,
                std::vector<Chord>& out)
{
    const Candidate* cands = minor ? kMinorCandidates : kMajorCandidates;
    const int numCands = minor ? 7 : 6;

    struct Prepared
    {
        int root;
        uint16_t tones;
        uint16_t tensions;
    };
    Prepared prep[7] {};
    for (int c = 0; c < numCands; ++c)
    {
        const int root = pc(cands[c].degree + K);
        uint16_t tones = 0, tensions = 0;
        for (int i : tmpl(cands[c].quality))
            tones = (uint16_t) (tones | (1u << pc(root + i)));
        for (int i : tensionsOf(cands[c].quality, 0.2f))
            tensions = (uint16_t) (tensions | (1u << pc(root + i)));
        prep[c] = { root, tones, tensions };
    }

    if (!std::isfinite(beatsPerBar))
        beatsPerBar = 4.0;
    const double half = beatsPerBar * 0.5;
    const double L = half > 1.0 ? half : 1.0;

    // Notes that may overlap the current segment, kept in melody order (the score sums in it).
    std::vector<size_t> active;
    size_t next = 0;
    long steps = 0;
    double t = L * std::floor(firstOnset / L);

    while (t < takeEnd)
    {
        const double segEnd = t + L;
        while (next < mel.size() && mel[next].start < segEnd)
            active.push_back(next++);
        active.erase(std::remove_if(active.begin(), active.end(), [&](size_t i) { return mel[i].end <= t; }),
                     active.end());

        int best = 0;
        float bestScore = -1e9f;
        for (int c = 0; c < numCands; ++c)
        {
            float score = cands[c].bonus;
            for (size_t i : active)
            {
                const Note& m = mel[i];
                const double overlap = std::min(segEnd, m.end) - std::max(t, m.start);
                if (overlap <= 0.0)
                    continue;
                // Notes that fall on a beat weigh more.
                const bool onBeat = std::fabs(m.start - std::trunc(m.start)) < 0.05;
                const float w = (float) std::min(overlap, 1.0) * (onBeat ? 1.3f : 1.0f);
                const uint16_t bit = (uint16_t) (1u << pc(m.pitch));
                if (prep[c].tones & bit)
                    score += w;
                else if (prep[c].tensions & bit)
                    score += 0.25f * w;
                else
                    score += -0.8f * w;
            }
            if (score > bestScore)
            {
                bestScore = score;
                best = c;
            }
        }

        const Chord chord { prep[best].root, cands[best].quality, prep[best].root, t, 0.0 };
        if (out.empty() || !sameChord(out.back(), chord))
            out.push_back(chord);

        // Following segments that see the same notes, each covering the whole segment, score
        // exactly like this one and add nothing: step over them.
        double limit = next < mel.size() ? mel[next].start : std::numeric_limits<double>::infinity();
        bool constant = true;
        for (size_t i : active)
        {
            if (mel[i].start > t || mel[i].end < segEnd)
            {
                constant = false;
                break;
            }
            limit = std::min(limit, mel[i].end);
        }

        double nt = segEnd;
        if (!(nt > t))
            break; // times so large that a segment no longer advances
        t = nt;
        if (!constant)
            continue;
        while (t < takeEnd && t + L <= limit)
        {
            if (++steps > kStepBudget)
            {
                // Land on the last segments of the stretch that are certainly inside it.
                double k = std::floor((std::min(limit - L, takeEnd) - t) / L) - 1.0;
                k = std::min(k, 0x1p62); // an endless stretch (infinite take end) is still finite steps
                while (k >= 1.0)
                {
                    const double jt = t + k * L;
                    if (jt > t && jt < takeEnd && jt + L <= limit)
                    {
                        t = jt;
                        break;
                    }
                    k = std::floor(k * 0.5);
                }
            }
            nt = t + L;
            if (!(nt > t))
                return;
            t = nt;
        }
    }
}

void accompanimentPath(const std::vector<Note>& mel, const std::vector<Note>& acc, double firstOnset, int key,
                       bool minor, std::vector<Chord>& out)
{
    std::array<uint16_t, 15> masks {};
    for (int q = 0; q < 15; ++q)
        masks[(size_t) q] = toneMask(q);

    uint16_t scale = 0;
    if (key >= 0)
    {
        static const int major[7] = { 0, 2, 4, 5, 7, 9, 11 };
        static const int minorSteps[7] = { 0, 2, 3, 5, 7, 8, 10 };
        for (int i : minor ? minorSteps : major)
            scale = (uint16_t) (scale | (1u << pc(key + i)));
    }

    // Sounding accompaniment, kept as counts per pitch and per class; notes leave in end order.
    std::array<int, 128> pitchCount {};
    std::array<int, 12> classCount {};
    int sounding = 0;
    using Ending = std::pair<double, size_t>;
    std::priority_queue<Ending, std::vector<Ending>, std::greater<Ending>> endings;
    size_t nextAcc = 0;

    std::vector<size_t> melActive;
    size_t nextMel = 0;

    int prevBass = -1;
    double lastOnset = 0.0;
    bool haveOnset = false;

    for (size_t a = 0; a < acc.size(); ++a)
    {
        const double t = acc[a].start;
        if (haveOnset && !(t - lastOnset > 0.08))
            continue;
        haveOnset = true;
        lastOnset = t;

        const double reach = t + 0.08;
        while (nextAcc < acc.size() && acc[nextAcc].start <= reach)
        {
            const Note& n = acc[nextAcc];
            ++pitchCount[(size_t) n.pitch];
            ++classCount[(size_t) pc(n.pitch)];
            ++sounding;
            endings.push({ n.end, nextAcc });
            ++nextAcc;
        }
        const double gone = t + 0.02;
        while (!endings.empty() && !(endings.top().first > gone))
        {
            const Note& n = acc[endings.top().second];
            --pitchCount[(size_t) n.pitch];
            --classCount[(size_t) pc(n.pitch)];
            --sounding;
            endings.pop();
        }
        if (sounding == 0)
            continue;

        std::array<float, 12> w {};
        for (int p = 0; p < 12; ++p)
            w[(size_t) p] = (float) classCount[(size_t) p];

        const double melReach = t + 1.0;
        while (nextMel < mel.size() && mel[nextMel].start < melReach)
            melActive.push_back(nextMel++);
        melActive.erase(std::remove_if(melActive.begin(), melActive.end(), [&](size_t i) { return !(mel[i].end > t); }),
                        melActive.end());
        for (size_t i : melActive)
        {
            const Note& m = mel[i];
            w[(size_t) pc(m.pitch)] += 0.35f * (float) std::min(m.end - std::max(m.start, t), 1.0);
        }

        int lowest = 0;
        while (pitchCount[(size_t) lowest] == 0)
            ++lowest;
        const int B = pc(lowest);
        w[(size_t) B] += 0.3f;

        // A lone repeated bass note makes no new chord.
        if (sounding < 2 && B == prevBass)
            continue;

        // The classes that sound, in class order (the score sums in it), with both of their
        // possible contributions ready.
        int present[12];
        float contribution[12][2]; // [k][0] not a tone, [k][1] a tone
        int numPresent = 0;
        unsigned presentMask = 0;
        for (int p = 0; p < 12; ++p)
            if (w[(size_t) p] > 0.0f)
            {
                present[numPresent] = p;
                contribution[numPresent][0] = -0.75f * w[(size_t) p];
                contribution[numPresent][1] = w[(size_t) p];
                ++numPresent;
                presentMask |= 1u << p;
            }

        int bestRoot = 0, bestQuality = 0;
        float bestScore = -1e9f;
        for (int r = 0; r < 12; ++r)
        {
            const bool inScale = key >= 0 && (scale & (1u << r));
            const int bassInterval = pc(B - r);
            // Sounding classes as intervals above r.
            int rel[12];
            for (int k = 0; k < numPresent; ++k)
                rel[k] = pc(present[k] - r);
            const unsigned presentRel = ((presentMask >> r) | (presentMask << (12 - r))) & 0xfffu;
            for (int q = 0; q < 15; ++q)
            {
                const unsigned mask = masks[(size_t) q];
                float s = kPrior[q];
                for (int k = 0; k < numPresent; ++k)
                    s += contribution[k][(mask >> rel[k]) & 1u]; // indexed, not branched: tones are unpredictable
                // A missing fifth costs little, any other missing tone much. Templates ascend,
                // so the bits in ascending order are the template's order.
                for (unsigned missing = mask & ~presentRel; missing != 0; missing &= missing - 1)
                    s -= (missing & (0u - missing)) == (1u << 7) ? 0.12f : 0.5f;
                if (r == B)
                    s += 0.9f;
                else if (mask & (1u << bassInterval))
                    s += 0.15f;
                if (inScale)
                    s += 0.12f;
                // Strictly greater: the lower root, then the lower quality, wins a tie.
                if (s > bestScore)
                {
                    bestScore = s;
                    bestRoot = r;
                    bestQuality = q;
                }
            }
        }

        const Chord chord { bestRoot, bestQuality, B, t, 0.0 };
        if (out.empty())
        {
            out.push_back(chord);
            out.back().start = std::min(firstOnset, t);
        }
        else if (!sameChord(out.back(), chord))
        {
            out.push_back(chord);
        }
        prevBass = B;
    }
}
} // namespace

ChordList detectChords(const std::vector<Note>& melodyIn, const std::vector<Note>& accompanimentIn, double firstOnset,
                       double takeEnd, int key, bool minor, double beatsPerBar, float reharm)
{
    const std::vector<Note> melody = usable(melodyIn, false);
    const std::vector<Note> accompaniment = usable(accompanimentIn, true);

    ChordList result;
    auto& chords = result.chords;
    const int K = std::max(key, 0);

    if (accompaniment.size() <= 2)
    {
        result.melodyHarmony = true;
        melodyPath(melody, firstOnset, takeEnd, K, minor, beatsPerBar, chords);
    }
    else
    {
        accompanimentPath(melody, accompaniment, firstOnset, key, minor, chords);
    }

    if (chords.empty())
    {
        const int root = pc(K);
        chords.push_back({ root, minor ? 4 : 3, root, firstOnset, 0.0 });
    }

    // Chords shorter than 0.2 beats are dropped (never the first). Whether a chord goes
    // depends only on its own start and its successor's, so one pass decides them all.
    {
        std::vector<Chord> kept;
        kept.reserve(chords.size());
        kept.push_back(chords[0]);
        for (size_t i = 1; i < chords.size(); ++i)
        {
            const double next = i + 1 < chords.size() ? chords[i + 1].start : takeEnd;
            if (!(next - chords[i].start < 0.2))
                kept.push_back(chords[i]);
        }
        chords.swap(kept);
    }

    for (size_t i = 0; i < chords.size(); ++i)
        chords[i].end = i + 1 < chords.size() ? chords[i + 1].start : takeEnd;

    // Tritone substitution of root-position dominants that fall a fifth.
    if (reharm > 0.75f && chords.size() >= 2)
    {
        for (size_t i = 0; i + 1 < chords.size(); ++i)
        {
            Chord& c = chords[i];
            if (c.quality == 2 && pc(c.root - chords[i + 1].root) == 7 && c.bass == c.root)
                c.root = c.bass = pc(c.root + 6);
        }
    }
    return result;
}
} // namespace qzv
