// Recording on the audio thread: arming, the take's notes and pedal changes,
// stopping, and the limits of the preallocated buffers.
#include "ProcessorFixture.h"

using namespace qzvtest;

namespace
{
struct Recording : ProcessorFixture
{
    void arm() { proc.recordState = 1; }
};

void expectNote(const qzv::Note& n, double start, double end, int pitch, int velocity)
{
    EXPECT_DOUBLE_EQ(n.start, start);
    EXPECT_DOUBLE_EQ(n.end, end);
    EXPECT_EQ(n.pitch, pitch);
    EXPECT_EQ(n.velocity, velocity);
    EXPECT_EQ(n.role, 0);
}
} // namespace

TEST_F(Recording, ArmedWithHostStoppedStartsOnFirstPlayingBlockAndClosesAtLastBlockEnd)
{
    arm();
    block(MidiIn().on(60, 90, 0));
    block(MidiIn().off(60, 10));
    EXPECT_EQ(proc.recordState.load(), 1);
    EXPECT_TRUE(proc.recordedNotes.empty());

    head.jumpTo(8.0);
    head.play();
    block(MidiIn().on(62, 80, 0).on(64, 70, 240));
    EXPECT_EQ(proc.recordState.load(), 2);
    block(MidiIn().off(62, 120));
    const double lastEnd = at(8.0, 2 * kBlock);
    head.stop();
    block(MidiIn().on(65, 100, 0)); // stopped: the take is finished, nothing new recorded
    EXPECT_EQ(proc.recordState.load(), 3);

    ASSERT_EQ(proc.recordedNotes.size(), 2u);
    expectNote(proc.recordedNotes[0], 8.0, at(8.0, kBlock + 120), 62, 80);
    expectNote(proc.recordedNotes[1], at(8.0, 240), lastEnd, 64, 70);
    EXPECT_DOUBLE_EQ(proc.recordEndBeat, lastEnd);
}

// Pre-roll and count-in notes sit at negative beats; -1.0 is one of them and
// must not read as "no open note".
TEST_F(Recording, NotesAtNegativeBeatsAreRecorded)
{
    head.jumpTo(-1.0);
    head.play();
    arm();
    block(MidiIn().on(60, 90, 0).on(67, 50, 0));
    block(MidiIn().off(60, 0).on(67, 60, 100));
    head.stop();
    block();

    ASSERT_EQ(proc.recordedNotes.size(), 3u);
    expectNote(proc.recordedNotes[0], -1.0, at(-1.0, kBlock), 60, 90);
    expectNote(proc.recordedNotes[1], -1.0, at(-1.0, kBlock + 100), 67, 50); // closed by its re-strike
    expectNote(proc.recordedNotes[2], at(-1.0, kBlock + 100), at(-1.0, 2 * kBlock), 67, 60);
}

TEST(RecordingCases, OneBlockTakes)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<juce::uint8>> midi; // all at the offsets below
        std::vector<int> offsets;
        std::vector<qzv::Note> notes; // times as sample offsets from beat 0
        std::vector<std::pair<int, bool>> pedals;
    };
    const double e = kBlock; // the block's end, where open notes close
    const Case cases[] = {
        { "retrigger closes the first note",
          { { 0x90, 60, 90 }, { 0x90, 60, 70 }, { 0x80, 60, 0 } },
          { 0, 100, 200 },
          { { 0, 100, 60, 90, 0 }, { 100, 200, 60, 70, 0 } },
          {} },
        { "note-off without note-on", { { 0x80, 61, 0 }, { 0x90, 61, 0 } }, { 50, 60 }, {}, {} },
        { "velocity 0 ends a note", { { 0x90, 60, 90 }, { 0x90, 60, 0 } }, { 0, 300 }, { { 0, 300, 60, 90, 0 } }, {} },
        { "any channel", { { 0x94, 72, 33 }, { 0x84, 72, 0 } }, { 0, 10 }, { { 0, 10, 72, 33, 0 } }, {} },
        { "open note closed at the block end", { { 0x90, 40, 20 } }, { 5 }, { { 5, e, 40, 20, 0 } }, {} },
        { "pedal down down up up",
          { { 0xB0, 64, 127 }, { 0xB0, 64, 100 }, { 0xB0, 64, 0 }, { 0xB3, 64, 10 } },
          { 0, 10, 20, 30 },
          {},
          { { 0, true }, { 20, false } } },
        { "pedal threshold 64", { { 0xB0, 64, 63 }, { 0xB0, 64, 64 } }, { 0, 1 }, {}, { { 0, false }, { 1, true } } },
        { "other controllers are not recorded",
          { { 0xB0, 1, 127 }, { 0xE0, 0, 64 }, { 0xC0, 5 } },
          { 0, 1, 2 },
          {},
          {} },
        { "malformed data bytes are ignored",
          { { 0x90, 200, 100 }, { 0x90, 60, 200 }, { 0xB0, 64, 255 } },
          { 0, 1, 2 },
          {},
          {} },
        { "a truncated note-on is ignored", { { 0x90, 60 }, { 0x80, 60, 0 } }, { 0, 10 }, {}, {} },
        { "events past the block end count at its last sample",
          { { 0x90, 50, 10 }, { 0x80, 50, 0 } },
          { 0, 9000 },
          { { 0, e - 1, 50, 10, 0 } },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QzVeskProcessor proc;
        TestPlayHead head;
        proc.setPlayHead(&head);
        proc.prepareToPlay(kRate, kBlock);
        proc.recordState = 1;
        head.play();
        MidiIn in;
        for (size_t i = 0; i < c.midi.size(); ++i)
            in.add(c.midi[i], c.offsets[i]);
        runBlock(proc, &head, kBlock, in.buffer);
        head.stop();
        runBlock(proc, &head, kBlock);
        EXPECT_EQ(proc.recordState.load(), 3);

        ASSERT_EQ(proc.recordedNotes.size(), c.notes.size());
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            const auto& want = c.notes[i];
            expectNote(proc.recordedNotes[i], want.start / kSamplesPerBeat120, want.end / kSamplesPerBeat120,
                       want.pitch, want.velocity);
        }
        ASSERT_EQ(proc.recordedPedals.size(), c.pedals.size());
        for (size_t i = 0; i < c.pedals.size(); ++i)
        {
            EXPECT_DOUBLE_EQ(proc.recordedPedals[i].time, c.pedals[i].first / kSamplesPerBeat120);
            EXPECT_EQ(proc.recordedPedals[i].down, c.pedals[i].second);
        }
        EXPECT_TRUE(std::all_of(proc.noteOnBeat.begin(), proc.noteOnBeat.end(), [](double b) { return b == -1.0; }));
    }
}

TEST_F(Recording, BuffersStopAtCapacityWithoutGrowing)
{
    const auto* notes = proc.recordedNotes.data();
    const auto* pedals = proc.recordedPedals.data();
    head.play();
    arm();
    int sentNotes = 0, sentPedals = 0;
    while (sentNotes < QzVeskProcessor::kMaxNotes + 1 || sentPedals < QzVeskProcessor::kMaxPedals + 1)
    {
        MidiIn in;
        for (int i = 0; i < 64; ++i, ++sentNotes)
            in.on(i, 100, i * 8).off(i, i * 8 + 4);
        for (int i = 0; i < 32; ++i, ++sentPedals)
            in.pedal(sentPedals % 2 == 0, i * 16);
        block(in);
    }
    EXPECT_EQ(proc.recordedNotes.size(), (size_t) QzVeskProcessor::kMaxNotes);
    EXPECT_EQ(proc.recordedPedals.size(), (size_t) QzVeskProcessor::kMaxPedals);
    EXPECT_EQ(proc.recordedNotes.data(), notes);
    EXPECT_EQ(proc.recordedPedals.data(), pedals);
    EXPECT_EQ(proc.recordState.load(), 2);

    // A note still open at the stop finds the buffer full: the take keeps what it had.
    block(MidiIn().on(100, 100, 0));
    head.stop();
    block();
    EXPECT_EQ(proc.recordState.load(), 3);
    EXPECT_EQ(proc.recordedNotes.size(), (size_t) QzVeskProcessor::kMaxNotes);
}

TEST_F(Recording, StopRequestWhilePlayingFinishesInThatBlock)
{
    head.play();
    arm();
    block(MidiIn().on(60, 90, 0));
    proc.stopRequest = true;
    block(MidiIn().on(62, 91, 100));
    EXPECT_EQ(proc.recordState.load(), 3);
    EXPECT_FALSE(proc.stopRequest.load());
    ASSERT_EQ(proc.recordedNotes.size(), 2u);
    expectNote(proc.recordedNotes[0], 0.0, at(0.0, 2 * kBlock), 60, 90);
    expectNote(proc.recordedNotes[1], at(0.0, kBlock + 100), at(0.0, 2 * kBlock), 62, 91);

    // Finished takes are left alone until the timer collects them.
    block(MidiIn().on(64, 90, 0));
    EXPECT_EQ(proc.recordState.load(), 3);
    EXPECT_EQ(proc.recordedNotes.size(), 2u);
}

TEST_F(Recording, StopRequestWhileArmedAndStoppedDisarms)
{
    arm();
    proc.stopRequest = true;
    block();
    EXPECT_EQ(proc.recordState.load(), 0);
    EXPECT_FALSE(proc.stopRequest.load());
    head.play();
    block(MidiIn().on(60, 90, 0));
    EXPECT_EQ(proc.recordState.load(), 0);
}

TEST_F(Recording, ArmingAgainEmptiesThePreviousTake)
{
    head.play();
    arm();
    block(MidiIn().on(60, 90, 0).off(60, 10).pedal(true, 20));
    head.stop();
    block();
    ASSERT_EQ(proc.recordedNotes.size(), 1u);
    proc.recordState = 0; // the timer's take-over

    arm();
    head.play();
    block(MidiIn().on(70, 90, 0));
    EXPECT_EQ(proc.recordState.load(), 2);
    EXPECT_TRUE(proc.recordedNotes.empty());
    EXPECT_TRUE(proc.recordedPedals.empty());
}

TEST_F(Recording, OwnTransportRecordsWhenTheHostGivesNoBeat)
{
    head.hasBeat = false;
    proc.transportBpm = 60.0;
    proc.ownPlaying = true;
    arm();
    block(MidiIn().on(60, 90, 0));
    block(MidiIn().off(60, 480));
    ASSERT_EQ(proc.recordState.load(), 2);
    proc.ownPlaying = false;
    block();
    EXPECT_EQ(proc.recordState.load(), 3);
    ASSERT_EQ(proc.recordedNotes.size(), 1u);
    // Armed, the first block starts the count-in bar at beat -4; one beat per second.
    expectNote(proc.recordedNotes[0], -4.0, -4.0 + (kBlock + 480) / kRate, 60, 90);
}

// The user disarms while the host starts: the audio thread reads "armed" at
// the start of its block and the timer disarms before the audio thread moves
// on. Both orders are stepped by hand; in neither is the disarm lost, so no
// take goes on recording after it.
TEST_F(Recording, ADisarmRacingTheFirstPlayingBlockIsNeverLost)
{
    struct Case
    {
        const char* name;
        bool timerFirst;
        bool started;   // the audio thread's move from armed to recording
        int afterTimer; // record state once the timer has run
        int afterBlock; // record state after the next playing block
    };
    const Case cases[] = {
        { "the timer disarms between the read and the start", true, false, QzVeskProcessor::idle,
          QzVeskProcessor::idle },
        { "the start comes first and the request stops the take", false, true, QzVeskProcessor::recording,
          QzVeskProcessor::finished },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreparedProcessor prepared;
        auto& p = prepared.proc;
        p.reprocessPending = false;
        p.recordState = QzVeskProcessor::armed;
        p.stopRequest = true; // REC pressed again while armed, the host still stopped

        // The audio thread's block has read "armed"; now the two threads step.
        bool started = false;
        if (c.timerFirst)
        {
            p.timerCallback();
            started = p.startRecording();
        }
        else
        {
            started = p.startRecording();
            p.timerCallback();
        }
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(p.recordState.load(), c.afterTimer);

        prepared.head.play();
        runBlock(p, &prepared.head, kBlock, MidiIn().on(60, 90, 0).off(60, 100).buffer);
        EXPECT_EQ(p.recordState.load(), c.afterBlock);
        EXPECT_FALSE(p.stopRequest.load()) << "the request is answered";
        runBlock(p, &prepared.head, kBlock);
        EXPECT_NE(p.recordState.load(), QzVeskProcessor::recording);
    }
}
