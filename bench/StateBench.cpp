// Writing and reading the plug-in state with takes of several sizes, up to
// the recording limit of 16,384 notes (with half as many pedal changes).
#include "VeskProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// Times saving a processor's state to a memory block and restoring it from one. Both benchmarks
// start from the same computed take, filled in before the timed loop, so that only the state calls
// are measured.
void fill(QzVeskProcessor& p, int notes)
{
    p.presetName = "Prova";
    p.rawTake.clear();
    p.takePedals.clear();
    for (int i = 0; i < notes; ++i)
    {
        const double start = i * 0.1234567;
        // Pitches stay within 21 to 108 and velocities within 1 to 127: note 13 gets pitch 24 and
        // velocity 43.
        p.rawTake.push_back({ start, start + 0.4321, 21 + (i * 7) % 88, 1 + (i * 13) % 127, 0 });
        if (i % 2 == 0)
            p.takePedals.push_back({ start, (i / 2) % 2 == 0 });
    }
}

void BM_WriteState(benchmark::State& state)
{
    QzVeskProcessor p;
    fill(p, (int) state.range(0));
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        p.getStateInformation(block);
        benchmark::DoNotOptimize(block.getData());
    }
    state.counters["bytes"] = (double) block.getSize();
}

void BM_ReadState(benchmark::State& state)
{
    QzVeskProcessor source;
    fill(source, (int) state.range(0));
    juce::MemoryBlock block;
    source.getStateInformation(block);
    // A second, unfilled processor, so the notes counted at the end can only have come from the
    // block.
    QzVeskProcessor p;
    for (auto _ : state)
    {
        p.setStateInformation(block.getData(), (int) block.getSize());
        benchmark::DoNotOptimize(p.rawTake.data());
    }
    if (p.rawTake.size() != source.rawTake.size())
        state.SkipWithError("the take did not come back whole");
}
} // namespace

BENCHMARK(BM_WriteState)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadState)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
