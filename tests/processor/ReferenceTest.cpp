// The processor's side of the reference recording: its start on the
// transport, loading on the worker thread and the completion that follows,
// playback in time inside the block loop, and its harmony as context.
#include "Arranger.h"
#include "KeptAfterDestruction.h"
#include "ProcessorFixture.h"
#include "ReferenceSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace qzvtest;

namespace
{
// Counts delivered change messages. JUCE's ChangeBroadcaster delivers asynchronously, so the tests
// dispatch pending messages before they read count. Each counter is declared after its processor
// and therefore dies first, so it must be removed as a listener before its scope ends.
struct MessageCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};

// A finished analysis, as the worker leaves it, without running one.
void markReady(QzVeskProcessor& proc, double bpm, double firstDownbeat)
{
    // Starts from a fresh Analysis so that nothing from an earlier load, such as a failure
    // message, survives into the faked result.
    proc.referenceTrack.analysis = qzref::Analysis();
    proc.referenceTrack.analysis.ok = true;
    proc.referenceTrack.analysis.bpm = bpm;
    proc.referenceTrack.analysis.firstDownbeatSeconds = firstDownbeat;
    // Callers that need another state overwrite this afterwards, which leaves them a fully filled
    // analysis under a state that is not ready.
    proc.referenceTrack.state = qzref::Track::ready;
}
} // namespace

// When ready, the expected start is firstDownbeat + beatShift * 60 / (tempo * factor) + nudge, in
// seconds. At 100 BPM a beat lasts 0.6 s, so 1.2 + 2 * 0.6 + 0.05 = 2.45; with factor 2 the beat
// is 0.3 s and the sum 1.85. In any other state only the nudge counts.
TEST(ReferenceOffset, StartFollowsTheAnalysisOnlyOnceItIsReady)
{
    struct Case
    {
        const char* name;
        int state;
        double bpm, firstDownbeat;
        int beatShift;
        double nudge, tempoFactor, start;
    };
    const Case cases[] = {
        { "ready at 100 BPM", qzref::Track::ready, 100.0, 1.2, 2, 0.05, 1.0, 2.45 },
        { "doubled tempo halves the beat", qzref::Track::ready, 100.0, 1.2, 2, 0.05, 2.0, 1.85 },
        { "halved tempo", qzref::Track::ready, 100.0, 1.2, 2, 0.05, 0.5, 3.65 },
        { "beats earlier than the downbeat", qzref::Track::ready, 120.0, 1.0, -3, 0.0, 1.0, -0.5 },
        { "tempo under 1 counts as 1", qzref::Track::ready, 0.5, 0.0, 1, 0.0, 1.0, 60.0 },
        { "zero tempo counts as 1", qzref::Track::ready, 0.0, 0.25, 2, 0.0, 1.0, 120.25 },
        { "still analysing: the nudge alone", qzref::Track::loading, 100.0, 1.2, 2, 0.05, 1.0, 0.05 },
        { "failed: the nudge alone", qzref::Track::failed, 100.0, 1.2, 2, -0.03, 1.0, -0.03 },
        { "no reference: the nudge alone", qzref::Track::noReference, 100.0, 1.2, 2, 0.0, 1.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QzVeskProcessor proc;
        // Keeps the processor's own timer from firing while messages are dispatched, so the one
        // change message counted below can only come from the offset update.
        proc.stopTimer();
        MessageCounter messages;
        proc.addChangeListener(&messages);
        markReady(proc, c.bpm, c.firstDownbeat);
        // The analysis stays filled in for the loading, failed and empty states too, so these
        // cases fail if the update reads it without checking the state.
        proc.referenceTrack.state = c.state;
        proc.referenceBeatShift = c.beatShift;
        proc.referenceNudge = c.nudge;
        proc.referenceTempoFactor = c.tempoFactor;
        // A value no case expects: an update that left the start alone would fail even where the
        // right answer is 0.0.
        proc.referenceStart = 99.0;

        proc.updateReferenceOffset();
        EXPECT_NEAR(proc.referenceStart.load(), c.start, 1e-12);
        proc.dispatchPendingMessages();
        EXPECT_EQ(messages.count, c.state == qzref::Track::ready ? 1 : 0) << "change message only when ready";
        proc.removeChangeListener(&messages);
    }
}

TEST(ReferenceLoad, ResetsTheAlignmentEvenForTheSameFile)
{
    // Declared before the processor and so destroyed after it: the folder with the test file
    // outlives the worker that reads from it.
    ReferenceFolder folder;
    const auto file = folder.write("tune.wav", "not audio");
    QzVeskProcessor proc;
    proc.stopTimer();
    // The second round loads the same file again with the alignment changed in between, so
    // skipping the reset for an unchanged path would show up here.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        proc.referenceBeatShift = 3;
        proc.referenceNudge = 0.2;
        proc.referenceTempoFactor = 2.0;
        MessageCounter messages;
        proc.addChangeListener(&messages);

        proc.loadReference(file);
        // Checked before any waiting or dispatching: the reset belongs to the loadReference call
        // itself, not to the completion that follows the worker.
        EXPECT_EQ(proc.referenceBeatShift, 0);
        EXPECT_EQ(proc.referenceNudge, 0.0);
        EXPECT_EQ(proc.referenceTempoFactor, 1.0);
        EXPECT_EQ(proc.referenceTrack.file, file);
        EXPECT_TRUE(proc.referenceTrack.onDone != nullptr);
        proc.dispatchPendingMessages();
        // Only a lower bound, since the number of messages a load sends is not part of what is
        // tested.
        EXPECT_GE(messages.count, 1);
        proc.removeChangeListener(&messages);
        // Lets this round's worker end before the next round changes the alignment and loads
        // again.
        waitForWorker(proc);
    }
}

TEST(ReferenceLoad, AFailedLoadLeavesTakeAndArrangementAndPublishesNoAudio)
{
    ReferenceFolder folder;
    QzVeskProcessor proc;
    proc.stopTimer();
    proc.rawTake = {
        { 0.0, 1.0, 60, 90, 0 }, { 0.0, 1.0, 64, 80, 0 }, { 0.0, 1.0, 67, 80, 0 }, { 1.0, 2.0, 72, 100, 0 }
    };
    proc.reprocess();
    const auto take = proc.rawTake;
    const auto arranged = proc.result.notes;
    ASSERT_FALSE(arranged.empty());

    // Cleared after the manual reprocess, so a true value further down can only have been set by
    // the load.
    proc.reprocessPending = false;
    // The name ends in .wav but the content is plain text, so the load gets past the extension and
    // fails on the data.
    proc.loadReference(folder.write("text.wav", "this is not a recording"));
    waitForCompletion(proc);

    EXPECT_EQ(proc.referenceTrack.state.load(), qzref::Track::failed);
    EXPECT_EQ(proc.referenceTrack.analysis.message, "Formato non riconosciuto (usa WAV, AIFF, MP3, M4A o FLAC)");
    EXPECT_EQ(proc.referenceTrack.audio, nullptr);
    // The load set the nudge to 0, and a failed reference contributes nothing else to the start.
    EXPECT_EQ(proc.referenceStart.load(), 0.0);
    // Depends on referenceAsContext being on by default; with it off the completion requests no
    // re-arrangement, as ReArrangesOnlyWhenTheReferenceIsContext checks.
    EXPECT_TRUE(proc.reprocessPending.load()) << "the completion asks for a re-arrangement";

    // Runs the timer's work by hand with the request pending. A failed reference gives no context,
    // so the notes must come out as they were before the load.
    proc.timerCallback();
    ASSERT_EQ(proc.rawTake.size(), take.size());
    ASSERT_EQ(proc.result.notes.size(), arranged.size());
    for (size_t i = 0; i < arranged.size(); ++i)
    {
        EXPECT_EQ(proc.result.notes[i].pitch, arranged[i].pitch);
        EXPECT_EQ(proc.result.notes[i].start, arranged[i].start);
    }

    // Nothing to hear: a playing transport sounds nothing and the position says so.
    PreparedProcessor playing;
    playing.proc.referenceTrack.state = qzref::Track::failed;
    playing.head.play();
    // JUCE leaves the samples of a new AudioBuffer undefined, so the silence expected below
    // depends on processBlock writing the zeros.
    juce::AudioBuffer<float> audio(2, kBlock);
    juce::MidiBuffer midi;
    playing.proc.processBlock(audio, midi);
    EXPECT_EQ(playing.proc.referenceAudio, nullptr);
    EXPECT_EQ(audio.getMagnitude(0, kBlock), 0.0f);
}

TEST(ReferenceLoad, ASecondLoadReplacesARunningOne)
{
    ReferenceFolder folder;
    // Forty seconds of clicks give the worker real work, so the second load is likely to arrive
    // while the first is still being decoded or analysed.
    const auto first = folder.writeWav("long.wav", clickTrack(44100.0, 120.0, 40.0));
    const auto second = folder.write("second.wav", "no audio here");
    QzVeskProcessor proc;
    proc.stopTimer();

    proc.loadReference(first);
    proc.loadReference(second);
    waitForCompletion(proc);

    // File, state and message must all belong to the second load; a late result from the first
    // would show as a ready state or as published audio.
    EXPECT_EQ(proc.referenceTrack.file, second);
    EXPECT_EQ(proc.referenceTrack.state.load(), qzref::Track::failed);
    EXPECT_EQ(proc.referenceTrack.analysis.message, "Formato non riconosciuto (usa WAV, AIFF, MP3, M4A o FLAC)");
    EXPECT_EQ(proc.referenceTrack.audio, nullptr) << "the first file's audio is never left published";
}

TEST(ReferenceCompletion, DoesNothingOnceTheProcessorIsGone)
{
    // Lives outside the inner block so that the completion can be called after the processor and
    // the folder are gone.
    std::function<void()> late;
    // Keeps the processor's memory after destroy(), so that a write by the late completion can be
    // detected afterwards through untouched().
    KeptAfterDestruction<QzVeskProcessor> proc;
    {
        ReferenceFolder folder;
        proc->stopTimer();
        proc->loadReference(folder.write("x.wav", "text"));
        waitForWorker(*proc);
        // Copied out because the member itself is destroyed with the processor. Calling the copy
        // later stands for a completion message that arrives after the destruction.
        late = proc->referenceTrack.onDone;
        proc.destroy();
    }
    ASSERT_TRUE(late != nullptr);
    late();
    EXPECT_TRUE(proc.untouched()) << "the completion wrote into the destroyed processor";
}

TEST(ReferenceCompletion, ReArrangesOnlyWhenTheReferenceIsContext)
{
    for (bool asContext : { true, false })
    {
        SCOPED_TRACE(asContext);
        ReferenceFolder folder;
        QzVeskProcessor proc;
        proc.stopTimer();
        // The load is needed because it installs onDone. Its own result does not matter and is
        // replaced by markReady once the worker has ended and no longer writes to the track.
        proc.loadReference(folder.write("x.wav", "text"));
        waitForWorker(proc);

        markReady(proc, 100.0, 1.2);
        proc.referenceBeatShift = 2;
        proc.referenceNudge = 0.05;
        proc.referenceAsContext = asContext;
        proc.reprocessPending = false;
        MessageCounter messages;
        proc.addChangeListener(&messages);

        proc.referenceTrack.onDone();
        // The start is updated whether or not the reference is context: 1.2 + 2 * 0.6 + 0.05 =
        // 2.45. Only the request to re-arrange depends on the choice.
        EXPECT_NEAR(proc.referenceStart.load(), 2.45, 1e-12);
        EXPECT_EQ(proc.reprocessPending.load(), asContext);
        proc.dispatchPendingMessages();
        EXPECT_GE(messages.count, 1);
        proc.removeChangeListener(&messages);
    }
}

TEST(ReferenceContext, TheAnalysedHarmonyGuidesTheArrangementWhenChosen)
{
    // A take of bare fifths says little about its key; an A minor context does.
    qzv::Context aMinor;
    aMinor.valid = true;
    // One weight per pitch class counted from C: the strongest are A (index 9, 1.0), E (index 4,
    // 0.7) and C (index 0, 0.6), the notes of the A minor chord.
    aMinor.chroma = { 0.6f, 0, 0.4f, 0, 0.7f, 0.3f, 0, 0.3f, 0, 1.0f, 0, 0.2f };
    aMinor.bass = 0.9f;

    struct Case
    {
        const char* name;
        int state;
        bool asContext;
        bool used;
    };
    const Case cases[] = {
        { "ready and chosen", qzref::Track::ready, true, true },
        { "ready but not chosen", qzref::Track::ready, false, false },
        { "still analysing", qzref::Track::loading, true, false },
        { "failed", qzref::Track::failed, true, false },
    };

    const std::vector<qzv::Note> take = {
        { 0.0, 2.0, 57, 90, 0 }, { 0.0, 2.0, 64, 90, 0 }, { 2.0, 4.0, 72, 90, 0 }, { 2.0, 4.0, 76, 90, 0 }
    };
    // Compares key, mode, and the pitch and start of each note; ends and velocities are not looked
    // at. The sizes are compared first, so indexing b in the loop stays in range.
    const auto same = [](const qzv::Result& a, const qzv::Result& b)
    {
        if (a.key != b.key || a.minor != b.minor || a.notes.size() != b.notes.size())
            return false;
        for (size_t i = 0; i < a.notes.size(); ++i)
            if (a.notes[i].pitch != b.notes[i].pitch || a.notes[i].start != b.notes[i].start)
                return false;
        return true;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QzVeskProcessor proc;
        proc.stopTimer();
        proc.rawTake = take;
        // Set in every case, so only the state and the asContext flag decide whether the harmony
        // is used.
        proc.referenceTrack.analysis.harmonicContext = aMinor;
        proc.referenceTrack.state = c.state;
        proc.referenceAsContext = c.asContext;
        proc.reprocess();

        // Both expected results are computed from the quantised take, parameters and pedals that
        // reprocess() left behind, so they differ in the context alone.
        const auto with = qzv::process(proc.quantisedTake, proc.engineParams(), aMinor, proc.takePedals);
        const auto without = qzv::process(proc.quantisedTake, proc.engineParams(), {}, proc.takePedals);
        // Without this guard the test would prove nothing: if both results were equal, the next
        // check would pass whichever context had been used.
        ASSERT_FALSE(same(with, without)) << "the context must make a difference for this take";
        EXPECT_TRUE(same(proc.result, c.used ? with : without));
    }
}

namespace
{
// A prepared processor playing on the host's transport with a recording it
// can hear: channel 0 rises by 1e-5 per sample, channel 1 falls as much.
struct ReferencePlayer : PreparedProcessor
{
    static constexpr double kRefRate = 24000.0;
    // On a straight ramp linear interpolation is exact up to rounding, and each level stands for
    // one position: 0.36 is sample 36000, or 1.5 s into the recording. Opposite signs on the two
    // channels reveal a swap.
    static constexpr float kSlope = 1.0e-5f;
    // Reused for each block without clearing, so a block meant to be silent must overwrite the
    // sound left by the one before.
    juce::AudioBuffer<float> audio { 2, kBlock };

    void publish(int samples)
    {
        auto ref = std::make_shared<qzref::Audio>();
        ref->sampleRate = kRefRate;
        ref->buffer.setSize(2, samples);
        for (int k = 0; k < samples; ++k)
        {
            ref->buffer.setSample(0, k, (float) k * kSlope);
            ref->buffer.setSample(1, k, -(float) k * kSlope);
        }
        // The recording is filled before the lock is taken, so the lock that processBlock also
        // uses is held only while the pointer is moved.
        const juce::SpinLock::ScopedLockType lock(proc.referenceTrack.audioLock);
        proc.referenceTrack.audio = std::move(ref);
    }

    void run()
    {
        juce::MidiBuffer midi;
        proc.processBlock(audio, midi);
        // Moves the transport after the block, so a test that needs the block's start must read
        // head.beat before calling run().
        head.advance(kBlock, kRate);
    }

    // What the recording holds at time t (seconds), interpolated; 0 outside.
    static float expected(double t, int samples)
    {
        const double p = t * kRefRate;
        // Interpolation needs a following sample, so sound ends at position samples - 1: with
        // 24000 samples, 23998.5 still sounds and 23999 is already silent.
        return p >= 0.0 && p < samples - 1 ? (float) (p * kSlope) : 0.0f;
    }
};

struct ReferencePlayback : ::testing::Test, ReferencePlayer
{
};
} // namespace

TEST_F(ReferencePlayback, SoundsInTimeWithTheTransport)
{
    struct Case
    {
        const char* name;
        double bpm, beat, start, gainDb;
        int samples;
    };
    // A block lasts about 10.7 ms, so a start of -0.005 leaves the first 5 ms silent, and a start
    // of 0.995 in a one-second recording goes silent after 5 ms.
    const Case cases[] = {
        { "at 120 BPM from beat 2", 120.0, 2.0, 0.5, 0.0, 240000 },
        { "at 90 BPM, quieter", 90.0, 3.0, 0.25, -6.0, 240000 },
        { "starts within the block", 120.0, 0.0, -0.005, 0.0, 240000 },
        { "ends within the block", 120.0, 0.0, 0.995, 0.0, 24000 },
        { "before the start: silent", 120.0, 0.0, -10.0, 0.0, 240000 },
        { "past the end: silent", 120.0, 8.0, 0.0, 0.0, 24000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReferencePlayer player;
        auto& proc = player.proc;
        auto& head = player.head;
        auto& audio = player.audio;
        player.publish(c.samples);
        head.bpm = c.bpm;
        head.jumpTo(c.beat);
        head.play();
        proc.referenceStart = c.start;
        proc.referenceGainDb = (float) c.gainDb;
        const float g = std::pow(10.0f, (float) c.gainDb / 20.0f);

        // Three blocks in a row: the recording follows the beat without a seam.
        for (int b = 0; b < 3; ++b)
        {
            const double blockStart = head.beat;
            player.run();
            // Transport time of the block's first sample plus the start offset: beat 2 at 120 BPM
            // is 1.0 s, plus 0.5 gives 1.5 s. The position must report this value even where it
            // lies before or after the recording.
            const double t0 = blockStart * 60.0 / c.bpm + c.start;
            EXPECT_NEAR(proc.referencePlayPosition.load(), t0, 1e-9);
            int wrong = 0;
            for (int i = 0; i < kBlock; ++i)
            {
                // The limit of 2e-6 is a fifth of the ramp's step per sample, so at full gain an
                // error of 0.2 recording samples already counts. Counting gives one failure per
                // block instead of one per sample.
                const float want = g * expected(t0 + i / kRate, c.samples);
                wrong += std::abs(audio.getSample(0, i) - want) > 2e-6f ? 1 : 0;
                wrong += std::abs(audio.getSample(1, i) + want) > 2e-6f ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0) << "block " << b;
        }
    }
}

TEST_F(ReferencePlayback, IsSilentWhenStoppedMutedOrRenderedOffline)
{
    publish(240000);
    head.jumpTo(1.0);
    head.play();
    run();
    // Sound has to be there first, or the silence checks that follow would pass for a processor
    // that never plays.
    ASSERT_GT(audio.getMagnitude(0, kBlock), 0.0f);
    const double heard = proc.referencePlayPosition.load();
    ASSERT_GE(heard, 0.0);

    proc.listenReference = false;
    run();
    EXPECT_EQ(audio.getMagnitude(0, kBlock), 0.0f);
    // The transport moved on with the block, so an exactly equal value shows that the position was
    // not updated.
    EXPECT_EQ(proc.referencePlayPosition.load(), heard) << "listening off keeps the last position";

    proc.listenReference = true;
    proc.setNonRealtime(true);
    run();
    EXPECT_EQ(audio.getMagnitude(0, kBlock), 0.0f);
    proc.setNonRealtime(false);

    head.stop();
    run();
    EXPECT_EQ(audio.getMagnitude(0, kBlock), 0.0f);
    // A stopped transport reports -1.0, unlike listening off, which leaves the last position
    // standing.
    EXPECT_EQ(proc.referencePlayPosition.load(), -1.0);
}

TEST_F(ReferencePlayback, ABusyLockKeepsThePreviousRecording)
{
    publish(240000);
    head.jumpTo(1.0);
    head.play();
    run();
    const auto* first = proc.referenceAudio.get();
    ASSERT_NE(first, nullptr);

    publish(240000);
    {
        // This thread holds the lock while it runs the block itself. juce::SpinLock is not
        // re-entrant, so processBlock may only try the lock; waiting for it would hang the test
        // here.
        const juce::SpinLock::ScopedLockType lock(proc.referenceTrack.audioLock);
        run();
        EXPECT_EQ(proc.referenceAudio.get(), first);
        EXPECT_GT(audio.getMagnitude(0, kBlock), 0.0f) << "the old recording plays on";
    }
    run();
    EXPECT_EQ(proc.referenceAudio.get(), proc.referenceTrack.audio.get());
}

TEST_F(ReferencePlayback, TheAudioThreadNeverFreesTheRecording)
{
    head.jumpTo(1.0);
    head.play();
    // As many replacements as there are places to retire them, before the
    // message thread has freed any: every recording let go of lives on.
    std::vector<std::weak_ptr<const qzref::Audio>> played;
    // Rounds two to four each displace a recording, and the block after the reset lets go of the
    // last one: four to retire with no timer call in between.
    for (int round = 0; round < 4; ++round)
    {
        publish(48000);
        run();
        played.push_back(proc.referenceAudio);
    }
    {
        // The processor still shares this recording through referenceAudio, so the reset does not
        // free it; the next block finds no recording and gives up its share.
        const juce::SpinLock::ScopedLockType lock(proc.referenceTrack.audioLock);
        proc.referenceTrack.audio.reset();
    }
    run();
    EXPECT_EQ(proc.referenceAudio, nullptr);
    // A weak_ptr keeps nothing alive, so one that has not expired proves that the processor still
    // holds the recording somewhere.
    for (const auto& w : played)
        EXPECT_FALSE(w.expired()) << "what the loop let go of waits for the message thread";

    // The message thread frees them.
    proc.timerCallback();
    for (const auto& w : played)
        EXPECT_TRUE(w.expired());
    run();
    EXPECT_EQ(audio.getMagnitude(0, kBlock), 0.0f);
}

TEST_F(ReferencePlayback, TheNewestRecordingPlaysEvenWithEveryRetirePlaceTaken)
{
    // Replaced block after block without a timer tick in between (a host that
    // drives blocks while the message thread is held): each block plays the
    // recording published last, whatever the loop still has to give back.
    struct Case
    {
        const char* name;
        int replacements;
    };
    // The first round displaces nothing, so twelve rounds ask for eleven retirements against four
    // places, and no timer call empties them.
    const Case cases[] = { { "as many as there are places", 4 }, { "one more", 5 }, { "many more", 12 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ReferencePlayer player;
        player.head.jumpTo(1.0);
        player.head.play();
        for (int round = 0; round < c.replacements; ++round)
        {
            player.publish(48000 + round);
            player.run();
            ASSERT_EQ(player.proc.referenceAudio.get(), player.proc.referenceTrack.audio.get()) << "round " << round;
            EXPECT_GT(player.audio.getMagnitude(0, kBlock), 0.0f);
        }
    }
}

TEST(ReferenceConcurrency, BlocksPlayWhileTheRecordingIsReplacedRemovedAndFreed)
{
    PreparedProcessor prepared;
    auto& proc = prepared.proc;
    auto& head = prepared.head;
    proc.stopTimer();
    head.play();

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> loud { 0 };
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            midi.ensureSize(4096);
            // Runs until the main thread is done but for at least 300 blocks, so the final count
            // holds even if the 80 rounds finish early.
            for (int b = 0; ! done.load() || b < 300; ++b)
            {
                midi.clear();
                proc.processBlock(buffer, midi);
                // The recordings peak at 0.5, so a block above 1.0 would point to samples that did
                // not come from them.
                loud += buffer.getMagnitude(0, kBlock) > 1.0f ? 1 : 0;
                head.advance(kBlock, kRate);
                // Going back after beat 4, 2 s at 120 BPM, with a start of at most 0.79 s keeps
                // playback inside the three-second recordings.
                if (head.beat > 4.0)
                    head.jumpTo(0.0);
                ++blocks;
            }
        });

    // The message thread replaces the recording, sometimes removes it, and
    // lets its timer free what the loop has let go of.
    for (int round = 0; round < 80; ++round)
    {
        std::shared_ptr<qzref::Audio> next;
        // Rounds 3, 10, 17 and so on leave next null, so the swap below removes the recording: 11
        // of the 80 rounds.
        if (round % 7 != 3)
        {
            next = std::make_shared<qzref::Audio>();
            next->sampleRate = 44100.0;
            next->buffer.setSize(2, 44100 * 3);
            next->buffer.clear();
            for (int k = 0; k < next->buffer.getNumSamples(); k += 50)
                next->buffer.setSample(0, k, 0.5f);
        }
        auto& track = proc.referenceTrack;
        while (! track.audioLock.tryEnter())
            std::this_thread::yield();
        // The swap puts the old recording into next, so the reset after exit() drops it with the
        // lock already released and the audio thread is not kept out while memory is freed.
        std::swap(track.audio, next);
        track.audioLock.exit();
        next.reset();
        proc.referenceStart = round * 0.01;
        proc.timerCallback();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Must come before join(), as the audio loop ends only once it sees the flag.
    done = true;
    audio.join();

    EXPECT_GE(blocks.load(), 300);
    EXPECT_EQ(loud.load(), 0);
    // The audio thread has ended, so these calls can clear what its last blocks left to be freed.
    for (int i = 0; i < 4; ++i)
        proc.timerCallback();
}

TEST(ReferenceRoad, AClickTrackIsAnalysedLinedUpAndHeardOnItsBeats)
{
    ReferenceFolder folder;
    // The first click a little after the file's start, so lining up matters.
    const auto clicks = clickTrack(44100.0, 120.0, 20.0);
    // 0.23 s is 10143 samples of silence before the first click. Played from the file's start,
    // every click would fall 230 ms after a beat.
    const int lead = (int) (0.23 * 44100.0);
    juce::AudioBuffer<float> late(2, clicks.getNumSamples() + lead);
    late.clear();
    for (int c = 0; c < 2; ++c)
        late.copyFrom(c, lead, clicks, c, 0, clicks.getNumSamples());
    const auto file = folder.writeWav("clicks.wav", late);
    ReferencePlayer player;
    auto& proc = player.proc;
    proc.stopTimer();
    // Sets the gain to unity so that the clicks keep their level and pass the 0.3 threshold used
    // to find them.
    proc.referenceGainDb = 0.0f;
    proc.loadReference(file);
    waitForCompletion(proc);

    const auto& track = proc.referenceTrack;
    ASSERT_EQ(track.state.load(), qzref::Track::ready) << track.analysis.message;
    EXPECT_NEAR(track.analysis.bpm, 120.0, 1.0);
    // Loading set shift and nudge to 0, so the start is the first downbeat alone.
    EXPECT_NEAR(proc.referenceStart.load(), track.analysis.firstDownbeatSeconds, 1e-12);
    EXPECT_TRUE(proc.reprocessPending.load());

    // Played from beat 0, the clicks come on the transport's beats (every 0.5 s).
    player.head.play();
    std::vector<float> heard;
    for (int b = 0; b < 300; ++b) // 3.2 s
    {
        player.run();
        for (int i = 0; i < kBlock; ++i)
            heard.push_back(player.audio.getSample(0, i));
    }
    // A sample above 0.3 opens a new onset only when more than 0.25 s, half a beat, has passed
    // since the last one, so the several loud samples of one click count once.
    std::vector<double> onsets;
    for (size_t i = 1; i < heard.size(); ++i)
        if (std::abs(heard[i]) > 0.3f && (onsets.empty() || i / kRate - onsets.back() > 0.25))
            onsets.push_back(i / kRate);
    ASSERT_GE(onsets.size(), 4u);
    // Within the analysis's own precision (a few ms), far from the 230 ms lead-in.
    for (double t : onsets)
    {
        // Distance to the nearest beat, early or late: 1.496 s leaves 0.496, which folds to 0.004,
        // and 2.003 s gives 0.003. A click 230 ms late would give 0.23. Whole beats of shift are
        // not noticed.
        double phase = std::fmod(t, 0.5);
        phase = std::min(phase, 0.5 - phase);
        EXPECT_LT(phase, 0.01) << "a click at " << t << " s is off the beat";
    }
}
