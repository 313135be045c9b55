// Re-arranging a finished take, as the 50 ms tick does it: the goal is to stay
// well inside one tick for a long take of 4,000 notes.
#include "PlayedTake.h"
#include "VeskProcessor.h"

#include <benchmark/benchmark.h>

namespace
{

void reprocessTake(benchmark::State& state, bool quantise)
{
    QzVeskProcessor processor;
    processor.stopTimer();
    const auto take = qzvtest::playedTake(int(state.range(0)));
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
