// A full paint of the editor window, children included, into an image, with an
// arrangement of growing size on show. Goal: well under one 60 Hz frame (16 ms).
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// A take and an arrangement of n notes: melody on top, voicing in the middle,
// left hand below, two chords per bar.
void fillArrangement(QzVeskProcessor& p, int n)
{
    p.rawTake.clear();
    p.quantisedTake.clear();
    p.result = {};
    for (int i = 0; i < n; ++i)
    {
        const double start = i * 0.25;
        const int role = 1 + i % 3;
        const int pitch = role == 1 ? 72 + i % 12 : role == 2 ? 60 + i % 9 : 40 + i % 7;
        const qzv::Note note { start, start + 0.5, pitch, 40 + i % 80, role };
        p.result.notes.push_back(note);
        p.quantisedTake.push_back({ start, start + 0.5, pitch, note.velocity, 0 });
    }
    p.rawTake = p.quantisedTake;
    const double end = n * 0.25 + 0.5;
    for (double t = 0.0; t < end; t += 2.0)
        p.result.chords.push_back({ (int) t % 12, (int) t % 15, (int) t % 12, t, t + 2.0 });
    p.result.melodyCount = (n + 2) / 3;
    p.result.status = "Do maggiore  ·  arrangiamento di prova";
}

void BM_EditorPaint(benchmark::State& state)
{
    QzVeskProcessor processor;
    fillArrangement(processor, (int) state.range(0));
    QzVeskEditor editor(processor);
    editor.refresh();
    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(500, 400));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditorPaint)->Arg(0)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
} // namespace
