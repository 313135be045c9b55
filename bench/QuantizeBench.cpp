// Cost of quantising whole takes of the sizes the processor can record.
#include "Quantize.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
// A played take in recording order: per beat a melody note (often repeated
// pitches), on every other beat a three-note chord struck within ~15 ms, and a
// bass note, all a little off the grid.
std::vector<qzv::Note> playedTake(std::size_t size)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-0.08, 0.08), spread(0.0, 0.03), length(0.1, 1.8);
    std::uniform_int_distribution<int> step(-3, 3), velocity(40, 115);
    std::vector<qzv::Note> take;
    take.reserve(size);
    int melody = 72;
    auto add = [&](double start, int pitch) {
        if (take.size() < size)
            take.push_back({ start, start + length(rng), pitch, velocity(rng), 0 });
    };
    for (int beat = 0; take.size() < size; ++beat)
    {
        melody = std::clamp(melody + step(rng), 64, 88);
        add(beat + jitter(rng), melody);
        add(beat + 0.5 + 0.12 + jitter(rng), melody);
        if (beat % 2 == 0)
        {
            const double on = beat + jitter(rng);
            for (int k : { 3, 7, 10 })
                add(on + spread(rng), melody - 12 - k);
            add(beat + 0.5 + jitter(rng), 36 + (beat / 2) % 12);
        }
    }
    return take;
}

void quantizeTake(benchmark::State& state, int presetIndex)
{
    const auto take = playedTake((std::size_t) state.range(0));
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
