// MIDI files and the roll with a full take: export and import of 16,384 notes
// (goal: each under 20 ms), and the roll painted in 1000 x 250 with 4,000 and
// 16,384 notes (goals: under 5 ms and under one 60 Hz frame, 16 ms).
#include "ScopedTempDirectory.h"
#include "VeskProcessor.h"
#include "VeskRoll.h"

#include <benchmark/benchmark.h>

namespace
{
// An arrangement of n notes over two chords a bar: melody on top, voicing in
// the middle, left hand below, as the arranger shapes one.
void fillArrangement(QzVeskProcessor& p, int n)
{
    p.result = {};
    p.quantisedTake.clear();
    for (int i = 0; i < n; ++i)
    {
        const double start = (i / 3) * 0.5 + (i % 3) * 0.01;
        const int role = 1 + i % 3;
        const int pitch = role == 1 ? 72 + (i * 5) % 12 : role == 2 ? 60 + (i * 7) % 9 : 40 + i % 7;
        p.result.notes.push_back({ start, start + (role == 3 ? 1.0 : 0.45), pitch, 40 + i % 80, role });
        p.quantisedTake.push_back({ start, start + 0.45, pitch, 40 + i % 80, 0 });
    }
    const double end = n > 0 ? p.result.notes.back().end : 0.0;
    for (double t = 0.0; t < end; t += 2.0)
        p.result.chords.push_back({ (int) t % 12, (int) t % 15, (int) t % 12, t, t + 2.0 });
    for (double t = 0.0; t < end; t += 2.0)
    {
        p.takePedals.push_back({ t, true });
        p.takePedals.push_back({ t + 1.9, false });
    }
}

void BM_MidiExport(benchmark::State& state)
{
    qzvtest::ScopedTempDirectory temp;
    QzVeskProcessor processor;
    fillArrangement(processor, (int) state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(processor.writeMidiFile(false));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MidiExport)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_MidiImport(benchmark::State& state)
{
    qzvtest::ScopedTempDirectory temp;
    QzVeskProcessor processor;
    fillArrangement(processor, (int) state.range(0));
    const auto file = processor.writeMidiFile(false);
    for (auto _ : state)
    {
        processor.rawTake.clear();
        processor.loadTakeFromMidiFile(file);
        benchmark::DoNotOptimize(processor.rawTake.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MidiImport)->Arg(1024)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_RollPaint(benchmark::State& state)
{
    QzVeskProcessor processor;
    fillArrangement(processor, (int) state.range(0));
    processor.isPlaying = true;
    processor.displayBeat = 10.0;
    VeskRoll roll(processor);
    roll.setSize(1000, 250);
    juce::Image image(juce::Image::ARGB, 1000, 250, true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        roll.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(500, 100));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RollPaint)->Arg(0)->Arg(4000)->Arg(16384)->Unit(benchmark::kMillisecond);
} // namespace
