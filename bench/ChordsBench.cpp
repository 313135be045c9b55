// Chord detection and key estimation on takes of the sizes the processor records.
#include "Chords.h"
#include "Key.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace
{
// Times qzv::detectChords on a full take and on its melody alone, and qzv::estimateKey on one
// fixed chroma. Takes are built before the timed loops from a constant seed, so the same size
// gives the same notes each time. Melody and accompaniment travel as two sorted lists with the
// span that covers both.
struct Split
{
    std::vector<qzv::Note> melody, acc;
    double first = 0.0, end = 0.0;
};

// A played-looking take: a melody of eighths and quarters over a three- or four-note chord
// per half bar, played a little loose. About a quarter of the notes are melody.
Split take(int size)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.03, 0.03);
    std::uniform_int_distribution<int> step(-3, 3), root(36, 47), extra(0, 1);
    Split s;
    int mel = 72;
    double t = 0.0, chordAt = 0.0;
    int total = 0;
    while (total < size)
    {
        // t can jump past a chord's beat, from 1.5 to 2.5 for example; the chord due at 2.0 is
        // then still added with its start at 2.0.
        if (t >= chordAt)
        {
            const int r = root(rng);
            const int pitches[] = { r, r + 7, r + 10 + extra(rng), r + 16 };
            const int n = 3 + extra(rng);
            // Counting down adds the latest of the staggered starts first, so the list is out of
            // order until it is sorted below.
            for (int i = n - 1; i >= 0 && total < size; --i, ++total)
                s.acc.push_back({ chordAt + 0.01 * i, chordAt + 1.9, pitches[i], 70, 3 });
            chordAt += 2.0;
        }
        const double len = extra(rng) ? 0.5 : 1.0;
        mel = std::clamp(mel + step(rng), 60, 88);
        if (total < size)
        {
            s.melody.push_back({ t + jitter(rng), t + len, mel, 90, 1 });
            ++total;
        }
        t += len;
    }
    auto byStart = [](const qzv::Note& a, const qzv::Note& b)
    { return a.start != b.start ? a.start < b.start : a.pitch > b.pitch; };
    std::sort(s.melody.begin(), s.melody.end(), byStart);
    std::sort(s.acc.begin(), s.acc.end(), byStart);
    // front() needs a note in both lists: a size of five or more ensures it, as the first chord
    // takes at most four.
    s.first = std::min(s.melody.front().start, s.acc.front().start);
    for (const auto* v : { &s.melody, &s.acc })
        for (const auto& n : *v)
            s.end = std::max(s.end, n.end);
    return s;
}

void BM_DetectChords(benchmark::State& state)
{
    const Split s = take((int) state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(qzv::detectChords(s.melody, s.acc, s.first, s.end, 0, false, 4.0, 0.8f));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DetectChords)->Arg(500)->Arg(4000)->Arg(16384)->Unit(benchmark::kMillisecond)->Complexity();

// The melody alone: harmonised half a bar at a time.
void BM_DetectChordsFromMelody(benchmark::State& state)
{
    Split s = take((int) state.range(0) * 4 / 3);
    // first and end were set before this, so the span still includes the accompaniment's.
    s.acc.clear();
    for (auto _ : state)
        benchmark::DoNotOptimize(qzv::detectChords(s.melody, s.acc, s.first, s.end, 9, true, 4.0, 0.3f));
    // The melody's share of a take is random, so the fit uses the real count.
    state.SetComplexityN((int64_t) s.melody.size());
}
BENCHMARK(BM_DetectChordsFromMelody)->Arg(500)->Arg(4000)->Arg(16384)->Unit(benchmark::kMillisecond)->Complexity();

void BM_EstimateKey(benchmark::State& state)
{
    const std::array<float, 12> chroma = { 3.0f, 0.5f, 1.0f, 0.0f, 2.5f, 1.5f, 0.2f, 2.8f, 0.1f, 1.2f, 0.3f, 0.9f };
    int key;
    bool minor;
    for (auto _ : state)
    {
        qzv::estimateKey(chroma, key, minor);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_EstimateKey);
} // namespace
