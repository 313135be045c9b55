// Re-arranging a finished take, as the 50 ms tick does it: the goal is to stay
// well inside one tick for a long take of 4,000 notes.
#include "VeskProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
// A played theme: a swung eighth-note melody over two four-note chords per bar
// moving through ii-V-I in changing keys, with loose timing and dynamics and
// the pedal changed on every chord. Sixteen notes a bar.
struct Take
{
    std::vector<qzv::Note> notes;
    std::vector<qzv::Pedal> pedals;
};

Take playedTheme(int noteCount)
{
    static const int progression[4][4] = {
        { 2, 5, 9, 12 },  // ii7
        { 7, 11, 14, 17 }, // V7
        { 0, 4, 7, 11 },  // Imaj7
        { 9, 12, 16, 19 }, // vi7
    };
    static const int scale[8] = { 0, 2, 4, 5, 7, 9, 11, 12 };

    std::uint32_t seed = 12345u;
    auto jitter = [&seed](double amount) {
        seed = seed * 1664525u + 1013904223u;
        return ((seed >> 8) / double(1u << 24) - 0.5) * 2.0 * amount;
    };

    Take take;
    take.notes.reserve(size_t(noteCount));
    for (int bar = 0; (int) take.notes.size() < noteCount; ++bar)
    {
        const int key = (bar / 8 * 5) % 12; // up a fourth every eight bars
        const double barStart = bar * 4.0;
        for (int half = 0; half < 2; ++half)
        {
            const double t = barStart + half * 2.0;
            const int* chord = progression[(bar * 2 + half) % 4];
            take.pedals.push_back({ t + 0.02 + jitter(0.02), true });
            take.pedals.push_back({ t + 1.9 + jitter(0.03), false });
            for (int i = 0; i < 4 && (int) take.notes.size() < noteCount; ++i)
                take.notes.push_back({ t + jitter(0.03), t + 1.8 + jitter(0.1), 48 + key + chord[i],
                                       60 + int(jitter(15.0)), 0 });
        }
        for (int eighth = 0; eighth < 8 && (int) take.notes.size() < noteCount; ++eighth)
        {
            const double t = barStart + eighth / 2 + (eighth % 2 == 0 ? 0.0 : 0.64) + jitter(0.04);
            const int pitch = 72 + key % 5 + scale[(bar * 3 + eighth * 5) % 8];
            take.notes.push_back({ t, t + 0.3 + jitter(0.05), pitch, 85 + int(jitter(20.0)), 0 });
        }
    }
    return take;
}

void reprocessTake(benchmark::State& state, bool quantise)
{
    QzVeskProcessor processor;
    processor.stopTimer();
    const Take take = playedTheme(int(state.range(0)));
    processor.rawTake = take.notes;
    processor.takePedals = take.pedals;
    processor.parameters.getRawParameterValue(qzvp::id::qOn)->store(quantise ? 1.0f : 0.0f);

    for (auto _ : state)
    {
        processor.reprocess();
        benchmark::DoNotOptimize(processor.result.notes.data());
    }
    state.counters["arranged"] = double(processor.result.notes.size());
    state.SetComplexityN(state.range(0));
}

void BM_Reprocess(benchmark::State& state) { reprocessTake(state, false); }
void BM_ReprocessQuantised(benchmark::State& state) { reprocessTake(state, true); }
} // namespace

BENCHMARK(BM_Reprocess)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_ReprocessQuantised)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();
