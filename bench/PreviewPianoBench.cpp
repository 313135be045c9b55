// The preview piano with all 24 voices sounding at 48 kHz in 512-sample blocks,
// beside the same voices computed term by term (six sines and six exponentials
// per voice and sample), and the side-chain listener on a block stream.
#include "ContextAnalyser.h"
#include "PianoFormula.h"
#include "PreviewPiano.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kVoices = 24;
constexpr int kRestrikeBlocks = 200; // the chord is struck again about every two seconds

void realtimeCounter(benchmark::State& state)
{
    // Seconds of audio per second taken; its inverse is the share of one core.
    state.counters["x_realtime"] = benchmark::Counter((double) state.iterations() * kBlock / kRate,
                                                      benchmark::Counter::kIsRate);
}

void BM_PreviewPiano24Voices(benchmark::State& state)
{
    PreviewPiano::Synth synth;
    for (int i = 0; i < kVoices; ++i)
        synth.addVoice(new PreviewPiano::Voice());
    synth.addSound(new PreviewPiano::Sound());
    synth.setCurrentPlaybackSampleRate(kRate);

    juce::MidiBuffer chord, none;
    for (int i = 0; i < kVoices; ++i)
        chord.addEvent(juce::MidiMessage::noteOn(1, 36 + 2 * i, (juce::uint8) 100), 0);
    juce::AudioBuffer<float> audio(2, kBlock);
    const juce::ScopedNoDenormals noDenormals; // as the block loop renders it
    int block = 0;
    for (auto _ : state)
    {
        audio.clear();
        synth.renderNextBlock(audio, block++ % kRestrikeBlocks == 0 ? chord : none, 0, kBlock);
        benchmark::DoNotOptimize(audio.getReadPointer(0)[kBlock - 1]);
    }
    int sounding = 0;
    for (int i = 0; i < kVoices; ++i)
        sounding += synth.getVoice(i)->isVoiceActive() ? 1 : 0;
    if (sounding != kVoices)
        state.SkipWithError("not every voice was sounding");
    realtimeCounter(state);
}

void BM_PianoFormulaAsWritten(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < kVoices; ++i)
            benchmark::DoNotOptimize(qzvtest::pianoFormula(36 + 2 * i, 100.0f / 127.0f, kRate, kBlock).back());
    realtimeCounter(state);
}

void BM_SideChainListener(benchmark::State& state)
{
    ContextAnalyser listener;
    listener.prepare(kRate);
    const int channels = (int) state.range(0);
    // A stretch of a 220 Hz sine, handed over block by block, round and round.
    constexpr int kStretch = 64 * kBlock;
    juce::AudioBuffer<float> audio(channels, kStretch);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < kStretch; ++i)
            audio.setSample(c, i, 0.4f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * i / kRate));
    std::vector<const float*> block((size_t) channels);
    int offset = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            block[(size_t) c] = audio.getReadPointer(c, offset);
        listener.push(block.data(), channels, kBlock);
        offset = (offset + kBlock) % kStretch;
    }
    benchmark::DoNotOptimize(listener.totalEnergy.load());
    realtimeCounter(state);
}
} // namespace

BENCHMARK(BM_PreviewPiano24Voices);
BENCHMARK(BM_PianoFormulaAsWritten);
BENCHMARK(BM_SideChainListener)->Arg(1)->Arg(2);
