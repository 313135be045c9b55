// The reference worker: reading, the 12-minute cap, publishing and its states.
#include "TrackFixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using qzref::Track;
using namespace qzreftest;

namespace
{
// The tests compare these texts with track.analysis.message as a whole, so a change of wording in
// the worker has to be made here too. They go through fromUTF8 because of the accented letters.
const juce::String kFormat = juce::String::fromUTF8("Formato non riconosciuto (usa WAV, AIFF, MP3, M4A o FLAC)");
const juce::String kShortSeconds = juce::String::fromUTF8("Il file è troppo corto (servono almeno 4 secondi)");
// Expected where the length in seconds is sufficient but the low rate leaves too few samples, so
// naming four seconds would mislead.
const juce::String kShort = juce::String::fromUTF8("Il file è troppo corto");
const juce::String kLowRate = juce::String::fromUTF8("Frequenza di campionamento troppo bassa (servono almeno 512 Hz)");

// Mono clicks on a bare beat grid, with no bass or chords. The rate given here must also go to
// writeWav, which stores the samples without resampling: 6 s at 44100 Hz is 264600 samples holding
// 12 clicks at 120 BPM.
std::vector<float> clicks(double rate, double seconds, double bpm = 120.0)
{
    Piece p;
    p.rate = rate;
    p.seconds = seconds;
    p.bpm = bpm;
    return render(p);
}

void writeBytes(const juce::File& f, const void* data, size_t size)
{
    f.deleteFile();
    f.replaceWithData(data, size);
}
} // namespace

using ReferenceTrack = TrackFixture;

// The fixture's setup registers formats but starts no thread, so this sees the state a Track has
// from construction.
TEST_F(ReferenceTrack, ThreadIsNamedAndIdleAtStart)
{
    EXPECT_EQ(track.getThreadName(), "Qz Vesk riferimento");
    EXPECT_FALSE(track.isThreadRunning());
    EXPECT_EQ(track.state.load(), Track::noReference);
    EXPECT_EQ(published(), nullptr);
    EXPECT_FALSE(track.analysis.ok);
}

TEST_F(ReferenceTrack, BadFilesFailWithTheFormatMessageAndPublishNothing)
{
    // A valid WAV to damage.
    const auto good = writeWav(folder.getChildFile("good.wav"), clicks(44100.0, 6.0), 44100.0, 1);
    juce::MemoryBlock goodBytes;
    good.loadFileAsData(goodBytes);

    // The file is made by a function, so it comes into being inside the loop, after the good load.
    // The functions capture `good` and `goodBytes` by reference, so both must outlive the loop.
    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
    };
    const std::vector<Case> cases {
        { "text named .wav",
          [&]
          {
              auto f = folder.getChildFile("text.wav");
              f.replaceWithText("not a sound, only words\n");
              return f;
          } },
        { "empty .wav",
          [&]
          {
              auto f = folder.getChildFile("empty.wav");
              f.create();
              return f;
          } },
        { "header only",
          [&]
          {
              auto f = folder.getChildFile("header.wav");
              // Twelve bytes hold the RIFF tag, its size and the WAVE tag, so no chunk follows.
              writeBytes(f, goodBytes.getData(), 12);
              return f;
          } },
        { "zero channels",
          [&]
          {
              auto bytes = goodBytes;
              const int fmt = bytes.toString().indexOf("fmt ");
              static_cast<char*>(bytes.getData())[fmt + 10] = 0; // channel count in the format chunk
              auto f = folder.getChildFile("nochannels.wav");
              writeBytes(f, bytes.getData(), bytes.getSize());
              return f;
          } },
        { "three channels",
          [&] { return writeWav(folder.getChildFile("three.wav"), clicks(44100.0, 6.0), 44100.0, 3); } },
        { "six scripted channels", [&] { return script("six", 44100.0, 44100 * 10, 6); } },
        { "rate beyond any audio", [&] { return script("fast", 4.0e9, 1000000, 2); } },
        { "noise named .mp3",
          [&]
          {
              juce::MemoryBlock noise(4096);
              // A fixed seed gives the same bytes on every run.
              juce::Random r(3);
              r.fillBitsRandomly(noise.getData(), noise.getSize());
              auto f = folder.getChildFile("noise.mp3");
              writeBytes(f, noise.getData(), noise.getSize());
              return f;
          } },
        { "WAV named .m4a",
          [&]
          {
              // The bytes are a valid WAV, yet the load must fail: good content does not make up
              // for a name that promises another format.
              auto f = folder.getChildFile("wav.m4a");
              good.copyFileTo(f);
              return f;
          } },
        { "unknown extension",
          [&]
          {
              auto f = folder.getChildFile("good.xyz");
              good.copyFileTo(f);
              return f;
          } },
        { "folder",
          [&]
          {
              auto f = folder.getChildFile("folder.wav");
              f.createDirectory();
              return f;
          } },
        { "vanished", [&] { return folder.getChildFile("gone.wav"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A good load first, so a failure visibly takes the audio away.
        ASSERT_EQ(load(good), Track::ready);
        ASSERT_NE(published(), nullptr);
        // The good load has already counted one completion, so the counter restarts to show that
        // the failing load reports exactly once.
        done = 0;
        EXPECT_EQ(load(c.make()), Track::failed);
        EXPECT_EQ(track.analysis.message, kFormat);
        EXPECT_FALSE(track.analysis.ok);
        EXPECT_EQ(published(), nullptr);
        EXPECT_EQ(done, 1);
    }
}

TEST_F(ReferenceTrack, AnalysisFailuresKeepTheirMessageAndPublishNothing)
{
    struct Case
    {
        const char* name;
        juce::File file;
        juce::String message;
    };
    // Unlike the list above, these files are all written before the first load. The low-rate cases
    // separate length from rate: 18000 samples at 4000 Hz are 4.5 s, more than four seconds but
    // still too short to analyse, while 511 Hz lasts ten minutes and fails for its rate, one below
    // the 512 Hz limit.
    const std::vector<Case> cases {
        { "3.9 seconds", writeWav(folder.getChildFile("short.wav"), clicks(44100.0, 3.9), 44100.0, 2), kShortSeconds },
        { "4.5 seconds at 4000 Hz", script("low", 4000.0, 18000, 1), kShort },
        { "long file at 100 Hz", script("verylow", 100.0, 100 * 600, 1), kLowRate },
        { "long file at 511 Hz", script("under512", 511.0, 511 * 600, 1), kLowRate },
        // Lies about its length: the header promises far more than the file holds.
        { "truncated",
          [&]
          {
              const auto f = writeWav(folder.getChildFile("cut.wav"), clicks(44100.0, 3.0), 44100.0, 1);
              juce::MemoryBlock bytes;
              f.loadFileAsData(bytes);
              bytes.setSize(bytes.getSize() / 2);
              f.replaceWithData(bytes.getData(), bytes.getSize());
              return f;
          }(),
          kShortSeconds },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        done = 0;
        EXPECT_EQ(load(c.file), Track::failed);
        EXPECT_EQ(track.analysis.message, c.message);
        EXPECT_EQ(published(), nullptr);
        EXPECT_EQ(done, 1);
    }
}

TEST_F(ReferenceTrack, TwentyMinutesAreCutToTwelveAtEveryRate)
{
    // The scripted file is one line of text and its reader makes silence on demand, so twenty
    // minutes cost no disk space. At 48000 Hz, 57600000 samples are offered and 34560000 kept.
    // Silence still has to end as ready.
    for (double rate : { 11025.0, 48000.0 })
    {
        SCOPED_TRACE(rate);
        ASSERT_EQ(load(script("long" + juce::String((int) rate), rate, (juce::int64)(rate * 1200.0), 2, 2)),
                  Track::ready);
        EXPECT_NEAR(track.analysis.durationSeconds, 720.0, 1.0 / rate);
        const auto audio = published();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->buffer.getNumSamples(), (int) (rate * 720.0));
        EXPECT_EQ(audio->sampleRate, rate);
    }
}

TEST_F(ReferenceTrack, RateZeroReadsAs44100AndMonoIsCopiedToBothChannels)
{
    // The scripted reader also takes 44100 Hz for its click spacing when the rate is 0, so 441000
    // samples come out as 10 s.
    ASSERT_EQ(load(script("norate", 0.0, 44100 * 10, 1)), Track::ready);
    auto audio = published();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sampleRate, 44100.0);
    EXPECT_NEAR(track.analysis.durationSeconds, 10.0, 1e-9);

    ASSERT_EQ(load(writeWav(folder.getChildFile("mono.wav"), clicks(22050.0, 8.0), 22050.0, 1)), Track::ready);
    audio = published();
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->buffer.getNumChannels(), 2);
    float peak = 0.0f;
    for (int i = 0; i < audio->buffer.getNumSamples(); ++i)
    {
        ASSERT_EQ(audio->buffer.getSample(0, i), audio->buffer.getSample(1, i)) << i;
        peak = std::max(peak, std::abs(audio->buffer.getSample(0, i)));
    }
    // Two silent channels would also be equal, so the peak shows that sound really arrived.
    EXPECT_GT(peak, 0.1f);
}

TEST_F(ReferenceTrack, NonFiniteSamplesArePublishedAndAnalysedAsSilence)
{
    // Content 1 spoils one sample in seven, between the clicks as well as in them: at position 3
    // of a beat an infinity, at position 10 a NaN.
    ASSERT_EQ(load(script("broken", 44100.0, 44100 * 12, 2, 1)), Track::ready);
    const auto audio = published();
    ASSERT_NE(audio, nullptr);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio->buffer.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(audio->buffer.getSample(c, i))) << i;
    for (float w : track.analysis.waveform)
        EXPECT_TRUE(std::isfinite(w));
    // The tempo must survive the lost samples: the clicks are 22050 samples apart, which is 120
    // BPM.
    EXPECT_NEAR(track.analysis.bpm, 120.0, 1.5);
}

TEST_F(ReferenceTrack, ASecondLoadReplacesARunningOne)
{
    // Content 3 sleeps 10 ms in each read, so this load is still running after the 30 ms pause.
    // Its 100 BPM and 8000 Hz differ from the second file's 140 BPM and 44100 Hz, so a leftover of
    // the first load would show in the checks below.
    start(script("first", 8000.0, 8000 * 720, 2, 3, 100.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(track.isThreadRunning());
    // start() stops the running thread before it changes the file and state, so the two loads
    // never overlap.
    ASSERT_EQ(load(writeWav(folder.getChildFile("second.wav"), clicks(44100.0, 10.0, 140.0), 44100.0, 2)),
              Track::ready);
    // One completion for two starts: the replaced load must not report.
    EXPECT_EQ(done, 1);
    EXPECT_NEAR(track.analysis.durationSeconds, 10.0, 1e-3);
    EXPECT_NEAR(track.analysis.bpm, 140.0, 1.5);
    const auto audio = published();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->sampleRate, 44100.0);
}

TEST_F(ReferenceTrack, AStoppedLoadPublishesNothing)
{
    ASSERT_EQ(load(writeWav(folder.getChildFile("ok.wav"), clicks(44100.0, 8.0), 44100.0, 2)), Track::ready);
    done = 0;
    // Holding this pointer keeps the old recording alive, so its address cannot be reused and the
    // comparison at the end really means the same recording.
    const auto before = published();
    start(script("long", 8000.0, 8000 * 720, 2, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(track.stopThread(4000));
    // A completion posted by the stopped worker would run here and raise `done`.
    runPostedMessages();
    // A stopped load leaves the state as start() set it; it becomes neither ready nor failed.
    EXPECT_EQ(track.state.load(), Track::loading);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(published(), before);
}

TEST_F(ReferenceTrack, AFailedAnalysisTakesThePublishedAudioAway)
{
    ASSERT_EQ(load(writeWav(folder.getChildFile("ok.wav"), clicks(44100.0, 8.0), 44100.0, 2)), Track::ready);
    ASSERT_NE(published(), nullptr);
    EXPECT_EQ(load(writeWav(folder.getChildFile("short.wav"), clicks(44100.0, 2.0), 44100.0, 2)), Track::failed);
    EXPECT_EQ(published(), nullptr);
    EXPECT_EQ(track.analysis.message, kShortSeconds);
    // The measured length stays in the analysis even though the load failed.
    EXPECT_NEAR(track.analysis.durationSeconds, 2.0, 1e-3);
}

TEST_F(ReferenceTrack, NothingWaitsForALongLoad)
{
    ASSERT_EQ(load(writeWav(folder.getChildFile("ok.wav"), clicks(44100.0, 8.0), 44100.0, 2)), Track::ready);
    start(script("long", 8000.0, 8000 * 720, 2, 3));
    // The audio thread's try of the lock and the window's reads go through
    // while the worker decodes: the lock guards only the pointer hand-over.
    int taken = 0;
    // The loop ends early if the load does, and the count below then falls short, so the test also
    // needs the slow load to outlast it.
    for (int i = 0; i < 1000 && track.state.load() == Track::loading; ++i)
    {
        // Released at the end of each turn. The pointer is read directly below because published()
        // would wait for this same lock, which is not re-entrant.
        const juce::SpinLock::ScopedTryLockType lock(track.audioLock);
        if (! lock.isLocked())
            continue;
        ++taken;
        EXPECT_NE(track.audio, nullptr); // the previous recording plays on until the new one is ready
    }
    // Of 1000 tries, one may meet the lock while it is taken.
    EXPECT_GE(taken, 999);
    EXPECT_TRUE(track.stopThread(4000));
}

namespace
{
// A WAV's header with the data chunk's size replaced, as a lying header has
// it, and only the first `keepBytes` of its samples.
juce::File withDataSize(const juce::File& wav, juce::uint32 claimed, size_t keepBytes, const juce::File& to)
{
    // Finds the chunk by its tag, followed by four size bytes and then the samples. Without a
    // "data" tag nothing is written and `to` comes back as it was.
    juce::MemoryBlock bytes;
    wav.loadFileAsData(bytes);
    const auto* begin = static_cast<const char*>(bytes.getData());
    const auto* found = std::search(begin, begin + bytes.getSize(), "data", "data" + 4);
    if (found == begin + bytes.getSize())
        return to;
    // Kept as an offset, because setSize may move the block and leave `begin` and `found`
    // dangling; the pointer is fetched again afterwards.
    const auto data = (size_t) (found - begin);
    // The minimum keeps a `keepBytes` larger than the file from growing it.
    bytes.setSize(std::min(bytes.getSize(), data + 8 + keepBytes));
    auto* d = static_cast<juce::uint8*>(bytes.getData());
    // WAV sizes are little-endian: 0xfffffff0 is stored as f0 ff ff ff.
    for (int i = 0; i < 4; ++i)
        d[data + 4 + i] = (juce::uint8)(claimed >> (8 * i));
    writeBytes(to, bytes.getData(), bytes.getSize());
    return to;
}

// The part of a published recording from `from` to `to` seconds, as RMS of the
// difference between two of them.
double rmsDifference(const qzref::Audio& a, const qzref::Audio& b, double from, double to)
{
    // Compares the left channels by index, so both recordings need the same rate and at least `to`
    // seconds of samples. An empty range gives 0.
    double sum = 0.0;
    int n = 0;
    for (int i = (int) (from * a.sampleRate); i < (int) (to * a.sampleRate); ++i, ++n)
    {
        const double d = a.buffer.getSample(0, i) - b.buffer.getSample(0, i);
        sum += d * d;
    }
    return n > 0 ? std::sqrt(sum / n) : 0.0;
}
} // namespace

// A named pipe blocks whoever opens it until a writer comes, and a device
// never ends: neither is a recording, and neither may hold the worker.
TEST_F(ReferenceTrack, PipesAndDevicesFailAtOnceWithTheFormatMessage)
{
    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
    };
    const std::vector<Case> cases {
        { "named pipe .wav",
          [&]
          {
              auto f = folder.getChildFile("pipe.wav");
              // Nothing ever opens the pipe for writing, so a plain open for reading would not
              // return.
              mkfifo(f.getFullPathName().toRawUTF8(), 0600);
              return f;
          } },
        { "named pipe .mp3",
          [&]
          {
              auto f = folder.getChildFile("pipe.mp3");
              mkfifo(f.getFullPathName().toRawUTF8(), 0600);
              return f;
          } },
        { "device .mp3",
          [&]
          {
              auto f = folder.getChildFile("zero.mp3");
              juce::File("/dev/zero").createSymbolicLink(f, true);
              return f;
          } },
        { "device .flac",
          [&]
          {
              auto f = folder.getChildFile("zero.flac");
              juce::File("/dev/zero").createSymbolicLink(f, true);
              return f;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = c.make();
        ASSERT_TRUE(file.existsAsFile()); // what the window lets through
        done = 0;
        // finish() gives up after about 30 s, and a worker still stuck in its open would then
        // leave the state at loading, not failed.
        EXPECT_EQ(load(file), Track::failed);
        EXPECT_EQ(track.analysis.message, kFormat);
        EXPECT_EQ(done, 1);
    }
}

// Destroying the worker (closing the plug-in, quitting) while its open blocks
// or runs waits for it to end rather than killing it, which aborts the process.
TEST_F(ReferenceTrack, ADestroyedWorkerEndsWhateverItIsOpening)
{
    // In this style the child starts the test program afresh and runs this test from its beginning
    // instead of forking a process that already has threads. It therefore makes its own folder,
    // WAV, MP3 and pipe before it reaches the block below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto wav = writeWav(folder.getChildFile("long.wav"), clicks(22050.0, 90.0), 22050.0, 1);
    const auto mp3 = folder.getChildFile("long.mp3");
    juce::ChildProcess lame;
    ASSERT_TRUE(
        lame.start(juce::StringArray { "lame", "--quiet", "-b", "32", wav.getFullPathName(), mp3.getFullPathName() }));
    lame.waitForProcessToFinish(60000);
    ASSERT_GT(mp3.getSize(), 0);
    const auto pipe = folder.getChildFile("pipe.mp3");
    mkfifo(pipe.getFullPathName().toRawUTF8(), 0600);

    EXPECT_EXIT(
        {
            for (const auto& file : { pipe, mp3, wav, pipe.withFileExtension("wav") })
                for (int pause : { 0, 20, 60 })
                {
                    // The pipe ending in .wav does not exist before its first turn; later turns
                    // reuse it.
                    if (! file.exists())
                        mkfifo(file.getFullPathName().toRawUTF8(), 0600);
                    auto worker = std::make_unique<Track>();
                    qzref::registerFormats(worker->formats);
                    worker->file = file;
                    worker->state.store(Track::loading);
                    worker->startThread(juce::Thread::Priority::low);
                    // The pauses let destruction meet the worker at different moments: with 0 ms
                    // it may not have reached the file yet, with 60 ms it may be well into opening
                    // or reading it.
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    // The destructor has to end the thread by itself, as nothing here calls
                    // stopThread first.
                    worker.reset();
                }
            folder.deleteRecursively();
            std::fputs("ended", stderr);
            std::_Exit(0); // the child leaves without the framework's shutdown
        },
        ::testing::ExitedWithCode(0), endedCleanly("ended"));
}

// A WAV whose header claims more than the file holds is read at the length the
// file has: a header alone is too short, and a huge claim gives the real length.
TEST_F(ReferenceTrack, AWavIsReadAtTheLengthTheFileHolds)
{
    const auto good = writeWav(folder.getChildFile("good.wav"), clicks(44100.0, 10.0), 44100.0, 2);
    // The header makes this larger than the sample data, so withDataSize cuts nothing off.
    const size_t all = (size_t) good.getSize(); // more than its samples
    struct Case
    {
        const char* name;
        juce::uint32 claimed;
        size_t keep;
        double seconds; // expected length, 0: too short
    };
    // A second of 16-bit stereo at 44100 Hz takes 44100 * 4 bytes, so keeping six seconds means
    // 1058400 bytes whatever the header claims.
    const std::vector<Case> cases {
        { "header alone claiming 30 s", 44100u * 4u * 30u, 0, 0.0 },
        { "4 GB claimed, 10 s held", 0xffffffffu, all, 10.0 },
        { "4 GB claimed, 6 s held", 0xfffffff0u, 44100 * 4 * 6, 6.0 },
        { "twice the data claimed", 44100u * 4u * 20u, all, 10.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = withDataSize(good, c.claimed, c.keep, folder.getChildFile("lying.wav"));
        if (c.seconds == 0.0)
        {
            EXPECT_EQ(load(file), Track::failed);
            EXPECT_EQ(track.analysis.message, kShortSeconds);
            EXPECT_EQ(track.analysis.durationSeconds, 0.0);
            continue;
        }
        ASSERT_EQ(load(file), Track::ready);
        EXPECT_NEAR(track.analysis.durationSeconds, c.seconds, 1.0 / 44100.0);
        const auto audio = published();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->buffer.getNumSamples(), (int) (c.seconds * 44100.0));
    }
}

// A file faster than 96 kHz is held at an integer fraction of its rate, so no
// file makes the loader hold more than twelve minutes at 96 kHz take; its
// length and timing stay.
TEST_F(ReferenceTrack, AFastFileIsHeldAtAFractionOfItsRate)
{
    struct Case
    {
        double rate, held;
    };
    // The divisor is the smallest whole number that brings the rate to 96 kHz or below: 176400 is
    // halved to 88200, 352800 and 384000 are divided by four, and 96000 itself stays.
    for (const auto& c : { Case { 96000.0, 96000.0 }, Case { 176400.0, 88200.0 }, Case { 192000.0, 96000.0 },
                           Case { 352800.0, 88200.0 }, Case { 384000.0, 96000.0 } })
    {
        SCOPED_TRACE(c.rate);
        ASSERT_EQ(load(script("fast" + juce::String((int) c.rate), c.rate, (juce::int64)(c.rate * 10.0), 2, 0, 100.0)),
                  Track::ready);
        const auto audio = published();
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->sampleRate, c.held);
        // At 384000 Hz, 3840000 samples are read and 960000 held, which is still 10 s.
        EXPECT_EQ(audio->buffer.getNumSamples(), (int) (c.held * 10.0));
        EXPECT_NEAR(track.analysis.durationSeconds, 10.0, 1.0 / c.held);
        EXPECT_NEAR(track.analysis.bpm, 100.0, 1.5);
    }
}

// Before its rate is divided, a fast file is filtered: a tone above what the
// new rate holds vanishes instead of folding down into the heard band, and a
// tone in that band passes unchanged.
TEST_F(ReferenceTrack, AFastFileIsFilteredBeforeItsRateIsDivided)
{
    constexpr double rate = 384000.0, seconds = 8.0;
    // Rendered once and shared, so each tone file and the reference hold identical clicks and
    // their difference is the tone alone.
    const auto plain = clicks(rate, seconds);
    const auto withTone = [&](double hz)
    {
        auto mono = plain;
        // Clicks at half level peak at 0.25 and the tone at 0.3, so the sum stays below full scale
        // and is not clipped.
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = 0.5f * mono[i]
                + 0.3f * (float) std::sin(2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
        return mono;
    };
    auto halved = plain;
    for (auto& v : halved)
        v *= 0.5f;
    ASSERT_EQ(load(writeWav(folder.getChildFile("plain.wav"), halved, rate, 1, 24)), Track::ready);
    // The shared pointer keeps this recording alive while later loads replace the published one.
    const auto reference = published();
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(reference->sampleRate, 96000.0);

    struct Case
    {
        const char* name;
        double hz;
        double low, high; // RMS of what the tone adds
    };
    // A sine of amplitude 0.3 has an RMS of about 0.212. Passing tones must come within 5 % of
    // that, and tones to be removed must drop to a thousandth of it, which is 60 dB down.
    const double toneRms = 0.3 / std::sqrt(2.0);
    // Dividing 384 kHz by four leaves 96 kHz, which holds tones up to 48 kHz. Unfiltered, 100 kHz
    // would land at 100 - 96 = 4 kHz and 170 kHz at 192 - 170 = 22 kHz.
    for (const auto& c : { Case { "1 kHz passes", 1000.0, toneRms * 0.95, toneRms * 1.05 },
                           Case { "15 kHz passes", 15000.0, toneRms * 0.95, toneRms * 1.05 },
                           Case { "100 kHz would fold to 4 kHz", 100000.0, 0.0, toneRms * 0.001 },
                           Case { "170 kHz would fold to 22 kHz", 170000.0, 0.0, toneRms * 0.001 } })
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load(writeWav(folder.getChildFile("tone.wav"), withTone(c.hz), rate, 1, 24)), Track::ready);
        const auto audio = published();
        ASSERT_NE(audio, nullptr);
        // Leaves out the first and last second, where the filter meets the ends of the file, and
        // compares the six seconds between.
        const double added = rmsDifference(*audio, *reference, 1.0, seconds - 1.0);
        EXPECT_GE(added, c.low);
        EXPECT_LE(added, c.high);
    }
}
