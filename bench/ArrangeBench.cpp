// Quantising and arranging a finished take, the engine's share of one re-arrangement:
// the goal is a 16,384-note take (the recording buffer's capacity) inside one 50 ms tick.
#include "Arranger.h"
#include "Quantize.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
struct Take
{
    std::vector<qzv::Note> notes;
    std::vector<qzv::Pedal> pedals;
};

// A played theme: a loose eighth-and-quarter melody over a voiced chord every half bar,
// moving round the cycle of fifths, with the pedal changed on every chord.
Take played(int size)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> loose(-0.04, 0.04);
    std::uniform_int_distribution<int> step(-4, 4), coin(0, 1), vel(55, 100);
    static const int shapes[2][4] = { { 0, 10, 16, 21 }, { 0, 7, 11, 16 } };
    Take take;
    take.notes.reserve(static_cast<size_t>(size));
    int melody = 74;
    int root = 0;
    double t = 0.0;
    for (int half = 0; static_cast<int>(take.notes.size()) < size; ++half)
    {
        const double s = half * 2.0;
        root = (root + 5) % 12;
        const int* shape = shapes[half % 2];
        take.pedals.push_back({ s + 0.03, true });
        take.pedals.push_back({ s + 1.92, false });
        for (int i = 0; i < 4 && static_cast<int>(take.notes.size()) < size; ++i)
            take.notes.push_back({ s + loose(rng), s + 1.85 + loose(rng), 40 + root + shape[i], vel(rng), 0 });
        while (t < s + 2.0 && static_cast<int>(take.notes.size()) < size)
        {
            const double len = coin(rng) ? 0.5 : 1.0;
            melody = std::clamp(melody + step(rng), 64, 90);
            take.notes.push_back({ t + loose(rng), t + len * 0.9, melody, vel(rng), 0 });
            t += len;
        }
    }
    return take;
}

void quantiseThenArrange(benchmark::State& state)
{
    const Take take = played(static_cast<int>(state.range(0)));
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
    const Take take = played(16384);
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
