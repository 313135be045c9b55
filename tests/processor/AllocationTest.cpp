// The audio thread neither allocates nor frees: recording, playback of a long
// list, pass-through, a jump, a "vesk" switch, hand-overs of new lists and
// re-arrangements, empty blocks, a re-prepare, the count-in and the click,
// long system messages, bypass and jittering block starts all run without a
// single heap allocation or free on the calling thread.
#include "AllocationCounter.h"
#include "PlayedTake.h"
#include "ProcessorFixture.h"

using namespace qzvtest;

namespace
{
// Drives blocks as the framework's standalone player does: one MIDI buffer for
// the whole run that nobody sizes, cleared and refilled with the incoming
// messages before each block. Its growth while being filled is the host's and
// is not counted; the timer runs between blocks, as the message thread would.
struct NoAllocation : ProcessorFixture
{
    juce::AudioBuffer<float> audio { 2, kBlock };
    juce::AudioBuffer<float> noSamples { 2, 0 };
    juce::MidiBuffer hostMidi;
    long allocations = 0, frees = 0;

    void countedBlock(const MidiIn& in = {}, bool empty = false, bool bypassed = false)
    {
        hostMidi.clear();
        hostMidi.addEvents(in.buffer, 0, -1, 0);
        {
            AllocationScope scope;
            if (bypassed)
                proc.processBlockBypassed(empty ? noSamples : audio, hostMidi);
            else
                proc.processBlock(empty ? noSamples : audio, hostMidi);
            allocations += scope.count();
            frees += scope.frees();
        }
        if (! empty)
            head.advance(kBlock, kRate);
    }

    void tick() { proc.timerCallback(); }
};

// A played take's notes alone.
std::vector<qzv::Note> played(int count) { return playedTake(count).notes; }
} // namespace

TEST(AllocationCounter, CountsOnlyInsideTheScope)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    struct Case
    {
        const char* name;
        void (*allocate)();
    };
    const Case cases[] = {
        { "operator new", [] { std::make_unique<std::vector<int>>(100)->at(99) = 1; } },
        { "the framework's heap blocks", [] { juce::MidiBuffer().ensureSize(1000); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.allocate(); // outside: not counted
        long inside = 0;
        {
            AllocationScope scope;
            c.allocate();
            inside = scope.count();
        }
        EXPECT_GE(inside, 1);
    }
}

TEST_F(NoAllocation, ThroughRecordingPlaybackAndHandOver)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    // A list of over 20,000 events, and the take list beside it.
    const auto full = playedTake(9000), take = playedTake(500, 7);
    install(full.notes, full.pedals, take.notes, take.pedals);
    ASSERT_GE(proc.pendingArranged->size(), 20000u);
    head.play();

    // Playback with incoming notes, controllers and a pass-through key.
    for (int b = 0; b < 40; ++b)
        countedBlock(MidiIn().on(80 + b % 10, 90, b * 5 % kBlock).add({ 0xB0, 1, 20 }, 7).off(80 + b % 10, 300));
    // A jump back and a "vesk" switch.
    head.jumpTo(0.5);
    countedBlock();
    setParam(qzvp::id::vesk, 0.0f);
    countedBlock();
    setParam(qzvp::id::vesk, 1.0f);

    // Recording, pedal included, with a key released in an empty block, then
    // the stop that finishes the take.
    proc.recordState = QzVeskProcessor::armed;
    for (int b = 0; b < 60; ++b)
    {
        countedBlock(MidiIn().on(60 + b % 12, 90, 10).pedal(b % 2 == 0, 20).off(60 + b % 12, 400).on(100, 80, 450));
        countedBlock(MidiIn().off(100, 0), true);
    }
    head.stop();
    countedBlock();
    ASSERT_EQ(proc.recordState.load(), QzVeskProcessor::finished);
    ASSERT_FALSE(proc.recordedNotes.empty());

    // The timer takes the take over and re-arranges it; the audio thread takes
    // the new lists while playing, and the replaced ones retire to the timer.
    tick();
    ASSERT_EQ(proc.recordState.load(), QzVeskProcessor::idle);
    ASSERT_TRUE(proc.swapPending.load());
    head.play();
    countedBlock();
    EXPECT_FALSE(proc.swapPending.load());
    for (int round = 0; round < 3; ++round)
    {
        setParam(qzvp::id::density, 0.2f + 0.3f * (float) round);
        tick();
        ASSERT_TRUE(proc.swapPending.load());
        for (int b = 0; b < 10; ++b)
            countedBlock();
        EXPECT_FALSE(proc.swapPending.load());
    }
    // A full list handed over and then replaced while it plays.
    install(played(10000));
    countedBlock();
    install(played(300));
    for (int b = 0; b < 20; ++b)
        countedBlock();

    // A re-prepare while notes sound: the next block releases them.
    install({ { 0.0, 1000.0, 60, 90, 1 }, { 0.0, 1000.0, 64, 90, 1 } }, { { 0.0, true } });
    head.jumpTo(0.0);
    countedBlock();
    countedBlock();
    ASSERT_TRUE(proc.sounding[60]);
    proc.prepareToPlay(kRate, kBlock);
    countedBlock();
    EXPECT_FALSE(proc.sounding[60]);

    // The own transport, when the host withholds its beat.
    head.hasBeat = false;
    proc.ownPlaying = true;
    for (int b = 0; b < 5; ++b)
        countedBlock(MidiIn().on(50, 90, 0));

    // The count-in and the click with triplets, then its tail after a stop.
    proc.ownPlaying = false;
    countedBlock();
    setParam(qzvp::id::clickMode, 2.0f);
    setParam(qzvp::id::clickSub, 2.0f);
    proc.recordState = QzVeskProcessor::armed;
    proc.ownRestart = true;
    proc.ownPlaying = true;
    for (int b = 0; b < 47; ++b) // the last block clicks beat -3
        countedBlock(MidiIn().on(60, 90, 3));
    ASSERT_LT(proc.ownPosition, 0.0);
    proc.ownPlaying = false;
    proc.ownRestart = true;
    countedBlock();
    ASSERT_GE(proc.clickToneLevel, 1e-5); // the tail is still being rendered
    for (int b = 0; b < 4; ++b)
        countedBlock();

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
}

TEST_F(NoAllocation, WhileTheReferenceSoundsAndIsReplaced)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    const auto publishReference = [this](int seconds)
    {
        auto ref = std::make_shared<qzref::Audio>();
        ref->sampleRate = 44100.0;
        ref->buffer.setSize(2, seconds * 44100);
        for (int k = 0; k < ref->buffer.getNumSamples(); ++k)
            ref->buffer.setSample(0, k, (float) std::sin(k * 0.01));
        const juce::SpinLock::ScopedLockType lock(proc.referenceTrack.audioLock);
        proc.referenceTrack.audio = std::move(ref);
    };
    install(played(200));
    publishReference(4);
    proc.referenceStart = -0.1; // starts within the first block
    head.play();
    for (int b = 0; b < 20; ++b)
        countedBlock();
    EXPECT_GT(audio.getMagnitude(0, kBlock), 0.0f);

    // A new recording, then none: the loop lets go of the old ones.
    publishReference(2);
    countedBlock();
    {
        const juce::SpinLock::ScopedLockType lock(proc.referenceTrack.audioLock);
        proc.referenceTrack.audio.reset();
    }
    countedBlock();
    EXPECT_EQ(proc.referenceAudio, nullptr);

    // Listening off, then the transport stopped.
    publishReference(2);
    proc.listenReference = false;
    countedBlock();
    proc.listenReference = true;
    head.stop();
    countedBlock();

    EXPECT_EQ(allocations, 0);
}

TEST_F(NoAllocation, ThroughSideChainListeningAndThePreviewPiano)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    // A mono side-chain behind a stereo main input, heard with "context" on.
    auto buses = proc.getBusesLayout();
    buses.inputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    buses.inputBuses.getReference(1) = juce::AudioChannelSet::mono();
    ASSERT_TRUE(proc.setBusesLayout(buses));
    proc.prepareToPlay(kRate, kBlock);
    audio.setSize(3, kBlock);
    const int sideChannel = proc.getChannelIndexInProcessBlockBuffer(true, 1, 0);
    long long sample = 0;
    auto withSideChain = [&]
    {
        for (int i = 0; i < kBlock; ++i, ++sample)
            audio.setSample(sideChannel, i, 0.5f * std::sin(2.0f * 3.14159265f * 220.0f * (float) sample / 48000.0f));
    };

    // More notes than voices, with the pedal, so voices are stolen and released.
    std::vector<qzv::Note> chords;
    for (int i = 0; i < 400; ++i)
        chords.push_back({ i * 0.05, i * 0.05 + 1.5, 36 + (i * 5) % 60, 40 + i % 80, 2 });
    install(chords, { { 0.0, true }, { 3.0, false }, { 6.0, true }, { 9.0, false } });
    head.play();
    float loudest = 0.0f;
    for (int b = 0; b < 5 * 4096 / kBlock; ++b)
    {
        withSideChain();
        countedBlock(MidiIn().on(90, 100, 17).off(90, 300));
        loudest = std::max(loudest, audio.getMagnitude(0, 0, kBlock));
    }
    // The arrangement ends: every voice releases and frees itself.
    head.jumpTo(40.0);
    for (int b = 0; b < 150; ++b)
    {
        withSideChain();
        countedBlock();
    }
    EXPECT_EQ(allocations, 0);

    // Both stages ran: the piano sounded and went quiet, the listener heard A.
    EXPECT_GT(loudest, 0.05f);
    EXPECT_EQ(audio.getMagnitude(0, 0, kBlock), 0.0f);
    const auto heard = proc.sideChain.toContext();
    EXPECT_TRUE(heard.valid);
    EXPECT_EQ(std::max_element(heard.chroma.begin(), heard.chroma.end()) - heard.chroma.begin(), 9);
}

TEST_F(NoAllocation, ForLongSystemMessagesBypassAndJitter)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    const auto sysex = [](size_t size)
    {
        std::vector<juce::uint8> bytes(size, 0x22);
        bytes.front() = 0xF0;
        bytes.back() = 0xF7;
        return bytes;
    };
    const auto withSysex = [&](size_t size) { return MidiIn().on(70, 90, 2).add(sysex(size), 5).off(70, 400); };

    // Stopped with "thru" on, everything passes, and the piano plays the key.
    setParam(qzvp::id::thru, 1.0f);
    for (int b = 0; b < 4; ++b)
        countedBlock(withSysex(6000));
    // Far more than a block's buffer holds: it is left out, the key still passes.
    countedBlock(withSysex(200000));
    const auto passed = events(hostMidi);
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_TRUE(passed[0].isNoteOn() && passed[1].isNoteOff());
    // Recording passes everything too.
    proc.recordState = QzVeskProcessor::armed;
    head.play();
    for (int b = 0; b < 4; ++b)
        countedBlock(withSysex(6000));
    head.stop();
    countedBlock();
    tick();

    // Playing with starts that jitter around the last end, new lists taken
    // over while notes sound, and a bypass in and out with long messages.
    install(played(3000), {}, played(200));
    head.play();
    for (int b = 0; b < 60; ++b)
    {
        head.beat += (b % 3 - 1) * 0.0003;
        countedBlock(withSysex(6000), false, b >= 30 && b < 36);
        if (b == 20)
            install(played(1000));
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
}
