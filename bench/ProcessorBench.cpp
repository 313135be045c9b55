// processBlock at 48 kHz in 512-sample blocks (10.7 ms of real time each):
// playing arrangements of several sizes with MIDI coming in, and recording.
#include "TestPlayHead.h"
#include "VeskProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// An arrangement of `events` events: notes eight to a beat, with a pedal
// change every bar.
std::vector<qzv::Note> arrangement(int events, std::vector<qzv::Pedal>& pedals)
{
    std::vector<qzv::Note> notes;
    const int count = events / 2;
    for (int i = 0; i < count; ++i)
    {
        const double start = i * 0.125;
        notes.push_back({ start, start + 0.5, 36 + (i * 7) % 60, 40 + i % 80, 1 + i % 3 });
        if (i % 32 == 0)
            pedals.push_back({ start, (i / 32) % 2 == 0 });
    }
    return notes;
}

struct Rig
{
    QzVeskProcessor proc;
    qzvtest::TestPlayHead head;
    juce::AudioBuffer<float> audio { 2, kBlock };
    juce::MidiBuffer midi, played;
    double lastBeat = 0.0;

    explicit Rig(int events)
    {
        proc.setPlayHead(&head);
        proc.prepareToPlay(kRate, kBlock);
        std::vector<qzv::Pedal> pedals;
        auto notes = arrangement(events, pedals);
        lastBeat = notes.empty() ? 1.0 : notes.back().end;
        proc.publish(QzVeskProcessor::buildSeq(notes, pedals), QzVeskProcessor::buildSeq(notes, {}));
        midi.ensureSize(4096);
        // A player's block: two keys, their releases and the pedal.
        const juce::uint8 on1[3] = { 0x90, 60, 90 }, on2[3] = { 0x90, 64, 80 };
        const juce::uint8 off1[3] = { 0x80, 60, 0 }, off2[3] = { 0x80, 64, 0 };
        const juce::uint8 pedalDown[3] = { 0xB0, 64, 127 }, pedalUp[3] = { 0xB0, 64, 0 };
        played.addEvent(on1, 3, 10);
        played.addEvent(pedalDown, 3, 40);
        played.addEvent(on2, 3, 100);
        played.addEvent(off1, 3, 300);
        played.addEvent(pedalUp, 3, 350);
        played.addEvent(off2, 3, 400);
        head.play();
    }

    void run(benchmark::State& state)
    {
        for (auto _ : state)
        {
            midi.clear();
            midi.addEvents(played, 0, -1, 0);
            proc.processBlock(audio, midi);
            head.advance(kBlock, kRate);
            if (head.beat > lastBeat)
                head.jumpTo(0.0); // loop the arrangement
            if (proc.recordState.load() == 2 && proc.recordedNotes.size() > 16000)
            {
                proc.recordedNotes.clear(); // keep recording below the buffer's limit
                proc.recordedPedals.clear();
            }
            benchmark::DoNotOptimize(midi.getNumEvents());
        }
        // Seconds of audio processed per second taken: how many times faster
        // than real time (its inverse is the share of the block's budget).
        state.counters["x_realtime"] = benchmark::Counter((double) state.iterations() * kBlock / kRate,
                                                          benchmark::Counter::kIsRate);
    }
};

void BM_PlayArrangement(benchmark::State& state)
{
    Rig rig((int) state.range(0));
    rig.run(state);
}

// Recording silences playback, but the arrangement stays loaded.
void BM_RecordWhileArrangementLoaded(benchmark::State& state)
{
    Rig rig((int) state.range(0));
    rig.proc.recordState = 1;
    rig.run(state);
}

// New lists taken over while the arrangement plays, deep into it: the block
// that takes them releases what they do not hold.
void BM_TakeOverWhilePlaying(benchmark::State& state)
{
    Rig rig((int) state.range(0));
    std::vector<qzv::Pedal> pedals;
    const auto list = QzVeskProcessor::buildSeq(arrangement((int) state.range(0), pedals), pedals);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.proc.publish(list, nullptr);
        rig.proc.releaseRetiredLists();
        rig.head.jumpTo(rig.lastBeat * 0.9);
        state.ResumeTiming();
        rig.midi.clear();
        rig.proc.processBlock(rig.audio, rig.midi);
        rig.head.advance(kBlock, kRate);
        benchmark::DoNotOptimize(rig.midi.getNumEvents());
    }
}
} // namespace

BENCHMARK(BM_PlayArrangement)->Arg(2000)->Arg(20000)->Arg(200000);
BENCHMARK(BM_TakeOverWhilePlaying)->Arg(2000)->Arg(20000)->Arg(200000);
BENCHMARK(BM_RecordWhileArrangementLoaded)->Arg(20000);
