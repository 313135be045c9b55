// Quantising and arranging a finished take, the engine's share of one re-arrangement:
// the goal is a 16,384-note take (the recording buffer's capacity) inside one 50 ms tick.
#include "Arranger.h"
#include "PlayedTake.h"
#include "Quantize.h"

#include <benchmark/benchmark.h>

namespace
{
void quantiseThenArrange(benchmark::State& state)
{
    const auto take = qzvtest::playedTake(static_cast<int>(state.range(0)));
    qzq::Params q;
    q.on = true;
    q.bpm = 132.0;
    qzv::Params p;
    p.seed = 7;
    p.style = 4;
    p.bassMotion = 0.9f; // the walking bass is the left hand's busiest treatment
    p.sustain = 1;
    const qzv::Context ctx;
    for (auto _ : state)
    {
        const auto notes = qzq::quantize(take.notes, q);
        const auto r = qzv::process(notes, p, ctx, take.pedals);
        benchmark::DoNotOptimize(r.notes.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(quantiseThenArrange)->Arg(500)->Arg(4000)->Arg(16384)->Unit(benchmark::kMillisecond)->Complexity();

// The same take under each style with the automatic pedal and a moderate bass.
void arrangeEachStyle(benchmark::State& state)
{
    const auto take = qzvtest::playedTake(16384);
    qzq::Params q;
    q.on = true;
    const auto notes = qzq::quantize(take.notes, q);
    qzv::Params p;
    p.seed = 7;
    p.style = static_cast<int>(state.range(0));
    const qzv::Context ctx;
    for (auto _ : state)
    {
        const auto r = qzv::process(notes, p, ctx, take.pedals);
        benchmark::DoNotOptimize(r.notes.data());
    }
}
BENCHMARK(arrangeEachStyle)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
} // namespace
