// Cost of quantising whole takes of the sizes the processor can record.
#include "PlayedTake.h"
#include "Quantize.h"

#include <benchmark/benchmark.h>

namespace
{
void quantizeTake(benchmark::State& state, int presetIndex)
{
    const auto take = qzvtest::playedTake((int) state.range(0)).notes;
    qzq::Params p;
    p.on = true;
    qzq::applyPreset(p, qzq::presets()[(std::size_t) presetIndex]);
    for (auto _ : state)
    {
        auto out = qzq::quantize(take, p);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetComplexityN(state.range(0));
}

// "Swing medio" is the default; "Latin / straight" also quantises ends and dynamics.
void BM_QuantizeSwing(benchmark::State& state) { quantizeTake(state, 0); }
void BM_QuantizeLatin(benchmark::State& state) { quantizeTake(state, 4); }
} // namespace

BENCHMARK(BM_QuantizeSwing)->Arg(500)->Arg(4000)->Arg(16384)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_QuantizeLatin)->Arg(500)->Arg(4000)->Arg(16384)->Unit(benchmark::kMicrosecond)->Complexity();
