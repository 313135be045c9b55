// The audio thread allocates nothing: recording, playback, pass-through, a
// jump, a "vesk" switch, a hand-over of new lists, the count-in and the click
// all run without a single heap allocation on the calling thread.
#include "AllocationCounter.h"
#include "ProcessorFixture.h"

using namespace qzvtest;

namespace
{
struct NoAllocation : ProcessorFixture
{
    juce::AudioBuffer<float> audio { 2, kBlock };
    long allocations = 0;

    // Everything that allocates (building the incoming MIDI, the host's
    // buffer) happens before the counted call, as it would in a host.
    void countedBlock(const MidiIn& in = {})
    {
        juce::MidiBuffer midi;
        midi.ensureSize(4096);
        midi.addEvents(in.buffer, 0, -1, 0);
        {
            AllocationScope scope;
            proc.processBlock(audio, midi);
            allocations += scope.count();
        }
        head.advance(kBlock, kRate);
    }
};

std::vector<qzv::Note> dense(double from, int count)
{
    std::vector<qzv::Note> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back({ from + i * 0.01, from + i * 0.01 + 0.3, 30 + i % 70, 90, 1 });
    return notes;
}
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
    install(dense(0.0, 2000), { { 0.0, true }, { 4.0, false } }, dense(0.0, 500), { { 1.0, true } });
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

    // Recording, pedal included, then the stop that finishes the take.
    proc.recordState = 1;
    for (int b = 0; b < 60; ++b)
        countedBlock(MidiIn().on(60 + b % 12, 90, 10).pedal(b % 2 == 0, 20).off(60 + b % 12, 400).on(100, 80, 450));
    head.stop();
    countedBlock();
    ASSERT_EQ(proc.recordState.load(), 3);
    ASSERT_FALSE(proc.recordedNotes.empty());

    // A hand-over of new lists while playing, the old ones freed here.
    proc.recordState = 0;
    install(dense(0.0, 300));
    head.play();
    countedBlock();
    EXPECT_FALSE(proc.swapPending.load());
    for (int b = 0; b < 20; ++b)
        countedBlock();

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
}

TEST_F(NoAllocation, WhileTheReferenceSoundsAndIsReplaced)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    const auto publishReference = [this](int seconds) {
        auto ref = std::make_shared<qzref::Audio>();
        ref->sampleRate = 44100.0;
        ref->buffer.setSize(2, seconds * 44100);
        for (int k = 0; k < ref->buffer.getNumSamples(); ++k)
            ref->buffer.setSample(0, k, (float) std::sin(k * 0.01));
        const juce::SpinLock::ScopedLockType lock(proc.referenceTrack.audioLock);
        proc.referenceTrack.audio = std::move(ref);
    };
    install(dense(0.0, 200));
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
