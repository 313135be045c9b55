// The reference analysis of a 12-minute stereo recording at 44.1 kHz on one
// core: the analysis alone, and decoding plus analysis for WAV and MP3.
#include "Analyser.h"
#include "Signals.h"
#include "TrackFixture.h"

#include <benchmark/benchmark.h>

namespace
{
// Times the analysis of one synthetic piece, first from samples in memory, then from a file that a
// qzref::Track loads on its own thread. Both routes render the same description, so their times
// can be compared. Rendering, writing and encoding happen before the timed loops, and
// function-level statics keep the samples and the folder for later calls.
constexpr double kRate = 44100.0;
constexpr double kSeconds = 720.0;

qzreftest::Piece twelveMinutes()
{
    qzreftest::Piece p;
    p.rate = kRate;
    p.seconds = kSeconds;
    p.bpm = 132.0;
    p.offBeat = 0.2f;
    p.offBeatAt = 2.0 / 3.0;
    p.bars = { { 62, 65, 69, 72 }, { 67, 71, 74, 77 }, { 60, 64, 67, 71 }, { 57, 60, 64, 67 } };
    // Four bass notes to a bar, each bar spelling its chord: 38, 41, 45, 48 is the first chord two
    // octaves down, while the last chord is only one octave down.
    p.bassLine = { 38, 41, 45, 48, 43, 47, 50, 53, 36, 40, 43, 47, 45, 48, 52, 55 };
    return p;
}

const qzref::Audio& recording()
{
    static const qzref::Audio audio = qzreftest::renderAudio(twelveMinutes());
    return audio;
}

void analysisOnly(benchmark::State& state)
{
    const auto& audio = recording();
    for (auto _ : state)
    {
        auto a = qzref::Analyser().analyse(audio);
        benchmark::DoNotOptimize(a);
        if (! a.ok)
            state.SkipWithError("analysis failed");
    }
}
BENCHMARK(analysisOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// The file on disk, written once per run into a temporary folder.
juce::File recordingFile(const juce::String& extension)
{
    // Removed again when the run ends: the recordings take a few hundred megabytes.
    struct Folder
    {
        juce::File file = juce::File::getSpecialLocation(juce::File::tempDirectory)
                              .getChildFile("qzref-bench-"
                                            + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        Folder() { file.createDirectory(); }
        ~Folder() { file.deleteRecursively(); }
    };
    static const Folder scratch;
    const juce::File& folder = scratch.file;
    const auto wav = folder.getChildFile("recording.wav");
    // The WAV is written whatever the extension, because the MP3 is encoded from it.
    if (! wav.existsAsFile())
        qzreftest::writeWav(wav, qzreftest::render(twelveMinutes()), kRate, 2);
    const auto file = folder.getChildFile("recording" + extension);
    if (extension == ".mp3" && ! file.existsAsFile())
    {
        juce::ChildProcess lame;
        // Needs the lame program on the path; if it can't start, the returned file does not exist.
        // The wait is limited to ten minutes.
        if (lame.start(
                juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), file.getFullPathName() }))
            lame.waitForProcessToFinish(600000);
    }
    return file;
}

void decodeAndAnalyse(benchmark::State& state, const char* extension)
{
    const auto file = recordingFile(extension);
    qzref::Track track;
    qzref::registerFormats(track.formats);
    for (auto _ : state)
    {
        track.file = file;
        // Reset before the thread starts, so that a ready left by the previous iteration can't
        // pass for this one's result.
        track.state.store(qzref::Track::loading);
        track.startThread(juce::Thread::Priority::normal);
        while (track.isThreadRunning())
            juce::Thread::sleep(1);
        if (track.state.load() != qzref::Track::ready)
            state.SkipWithError("load failed");
    }
}
// The work runs on the track's thread while this one sleeps, so wall-clock time is measured
// instead of this thread's CPU time.
BENCHMARK_CAPTURE(decodeAndAnalyse, wav, ".wav")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_CAPTURE(decodeAndAnalyse, mp3, ".mp3")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
} // namespace
