// The standalone with a hosted instrument, at 48 kHz in 512-sample blocks
// (10.7 ms each): processBlock playing an arrangement through the fixture
// instrument, against the same instrument playing the same MIDI alone; and a
// start with 500 known plug-ins in the list file, up to a painted window.
#include "TestPlayHead.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <benchmark/benchmark.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 256; // the MIDI of this many blocks is replayed in turn

#ifdef QZV_FIXTURE_VST3_BINARY_DIR
juce::PluginDescription fixture()
{
    const auto bundle = juce::File(QZV_FIXTURE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    return types.isEmpty() ? juce::PluginDescription() : *types[0];
}

// Four-note chords on every beat, a melody note on every eighth.
std::vector<qzv::Note> arrangement()
{
    std::vector<qzv::Note> notes;
    for (int beat = 0; beat < 64; ++beat)
    {
        for (int p : { 48, 55, 60, 64 })
            notes.push_back({ (double) beat, beat + 0.9, p + beat % 5, 80, 2 });
        notes.push_back({ beat + 0.0, beat + 0.45, 72 + beat % 7, 96, 1 });
        notes.push_back({ beat + 0.5, beat + 0.95, 74 + beat % 5, 90, 1 });
    }
    return notes;
}

struct HostedRig
{
    QzVeskProcessor proc;
    qzvtest::TestPlayHead head;
    juce::AudioBuffer<float> audio { 2, kBlock };
    juce::MidiBuffer midi;
    std::vector<juce::MidiBuffer> generated; // what the loop sent, block by block

    HostedRig()
    {
        proc.setPlayHead(&head);
        proc.prepareToPlay(kRate, kBlock);
        proc.loadInstrument(fixture(), {});
        for (int i = 0; i < 20000 && proc.instrumentSlot.loading.load(); ++i)
            if (! juce::dispatchNextMessageOnSystemQueue(true))
                juce::Thread::sleep(1);
        const auto notes = arrangement();
        proc.publish(QzVeskProcessor::buildSeq(notes, {}), QzVeskProcessor::buildSeq(notes, {}));
        midi.ensureSize(4096);
        head.play();
        for (int b = 0; b < kBlocks; ++b)
        {
            block();
            generated.push_back(midi);
        }
        head.jumpTo(0.0);
    }

    void block()
    {
        midi.clear();
        proc.processBlock(audio, midi);
        head.advance(kBlock, kRate);
        if (head.beat >= 60.0)
            head.jumpTo(0.0);
    }
};
#endif

void BM_ProcessBlockWithHostedInstrument(benchmark::State& state)
{
#ifdef QZV_FIXTURE_VST3_BINARY_DIR
    HostedRig rig;
    if (rig.proc.instrumentSlot.instance == nullptr)
    {
        state.SkipWithError("the fixture instrument did not load");
        return;
    }
    for (auto _ : state)
        rig.block();
#else
    state.SkipWithError("built without the fixture instrument");
#endif
}

void BM_HostedInstrumentAlone(benchmark::State& state)
{
#ifdef QZV_FIXTURE_VST3_BINARY_DIR
    // The same MIDI the loop sent, into an instance of the same instrument.
    HostedRig rig;
    juce::VST3PluginFormat format;
    juce::String error;
    auto alone = format.createInstanceFromDescription(fixture(), kRate, kBlock, error);
    if (alone == nullptr)
    {
        state.SkipWithError("the fixture instrument did not load");
        return;
    }
    alone->prepareToPlay(kRate, kBlock);
    juce::AudioBuffer<float> audio(2, kBlock);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    size_t b = 0;
    for (auto _ : state)
    {
        midi.clear();
        midi.addEvents(rig.generated[b], 0, kBlock, 0);
        b = (b + 1) % rig.generated.size();
        audio.clear();
        alone->processBlock(audio, midi);
    }
    alone->releaseResources();
#else
    state.SkipWithError("built without the fixture instrument");
#endif
}

// A list file of 500 known VST3 plug-ins, then everything a start does up to
// a window that has painted itself once.
void BM_StartWithFiveHundredKnownPlugins(benchmark::State& state)
{
    juce::KnownPluginList known;
    for (int i = 0; i < 500; ++i)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = "Strumento " + juce::String(i);
        d.manufacturerName = "Fabbrica " + juce::String(i % 40);
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/usr/lib/vst3/Strumento" + juce::String(i) + ".vst3";
        d.uniqueId = d.deprecatedUid = d.fileOrIdentifier.hashCode();
        d.isInstrument = i % 4 != 0;
        d.version = "1.0." + juce::String(i);
        known.addType(d);
    }
    const auto listFile = qzl::PluginCatalog::listFile();
    for (auto _ : state)
    {
        state.PauseTiming();
        known.createXml()->writeTo(listFile);
        state.ResumeTiming();
        {
            QzVeskProcessor proc;
            proc.prepareToPlay(kRate, kBlock);
            QzVeskEditor editor(proc);
            juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
            juce::Graphics g(image);
            editor.paintEntireComponent(g, true);
            benchmark::DoNotOptimize(proc.catalogue->instruments().size());
            state.PauseTiming(); // the shutdown is not part of the start
        }
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK(BM_ProcessBlockWithHostedInstrument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostedInstrumentAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartWithFiveHundredKnownPlugins)->Unit(benchmark::kMillisecond);
