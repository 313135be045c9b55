// The real-time loop: following the transport, playing a list, all-notes-off,
// the "vesk" switch, pass-through rules and bad input from the host.
#include "ProcessorFixture.h"

#include <cmath>
#include <limits>
#include <random>

using namespace qzvtest;

namespace
{
using Loop = ProcessorFixture;

// Builds notes that start one beat apart and last half a beat, each a semitone above the one
// before. The pitch therefore tells the start: with first 0.0 and pitch0 60, the note at beat 10
// has pitch 70. A count of 0 gives an empty list.
std::vector<qzv::Note> scale(double first, int count, int pitch0)
{
    std::vector<qzv::Note> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back({ first + i, first + i + 0.5, pitch0 + i, 100, 1 });
    return notes;
}

// Checks the beginning of a block's output: the pedal-up first if asked for, then the note-offs in
// the order the caller lists the pitches, all at offset 0. Events after that prefix are accepted,
// so a test that wants nothing more must check the size as well.
bool isAllOffAtZero(const std::vector<Sent>& sent, bool pedal, std::vector<int> pitches)
{
    size_t i = 0;
    if (pedal)
    {
        if (sent.empty() || ! sent[0].isPedal() || sent[0].data2() != 0 || sent[0].offset != 0)
            return false;
        ++i;
    }
    for (int p : pitches)
    {
        // Comparing the whole status byte also fixes the channel: a note-off on channel 3 would be
        // 0x82 and fail here.
        if (i >= sent.size() || ! sent[i].isNoteOff() || sent[i].data1() != p || sent[i].offset != 0
            || sent[i].status() != 0x80)
            return false;
        ++i;
    }
    return true;
}

// Each event adds 0 or 1, the truth value of the two tests. Offsets don't matter, so this also
// works on the joined output of many blocks.
int countNoteOffs(const std::vector<Sent>& sent, int pitch)
{
    int k = 0;
    for (const auto& e : sent)
        k += e.isNoteOff() && e.data1() == pitch;
    return k;
}
} // namespace

// Joining a list in the middle sends what starts from the block's first sample on. Notes that
// began earlier are neither caught up nor released.
TEST_F(Loop, PlaybackStartsAtTheFirstEventNotBeforeTheBlock)
{
    struct Case
    {
        const char* name;
        double start;
        std::vector<std::pair<int, int>> ons; // pitch, offset
    };
    // All cases play the scale of 20 notes from beat 0, whose last note-off is at 19.5. Half a
    // sample is cut off, not rounded up: 0.0078125 beats at 24000 samples a beat is 187.5, sent at
    // 187. At 10.25 the note of beat 10 has already begun and the next event, its note-off at
    // 10.5, lies behind the block.
    const Case cases[] = {
        { "block starting on an event", 10.0, { { 70, 0 } } },
        { "event inside the block", 10.0 - 0.0078125, { { 70, 187 } } }, // 187.5 samples before it
        { "between events", 10.25, {} },
        { "past the last event", 40.0, {} },
        { "before the first", -3.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor for each case, so that no sounding note or last position from the case
        // before can cause an all-notes-off here.
        PreparedProcessor prepared;
        auto& p = prepared.proc;
        auto& h = prepared.head;
        p.publish(QzVeskProcessor::buildSeq(scale(0.0, 20, 60), {}), nullptr);
        h.jumpTo(c.start);
        h.play();
        const auto sent = runBlock(p, &h, kBlock);
        ASSERT_EQ(sent.size(), c.ons.size());
        for (size_t i = 0; i < sent.size(); ++i)
        {
            EXPECT_EQ(sent[i].bytes, (std::vector<juce::uint8> { 0x90, (juce::uint8) c.ons[i].first, 100 }));
            EXPECT_EQ(sent[i].offset, c.ons[i].second);
        }
    }
}

TEST_F(Loop, ARetriggerIsPrecededByANoteOff)
{
    // Both notes have pitch 60 and overlap. The second starts at 0.015625 beats, which is sample
    // 375 of the first block (0.015625 x 24000), while the first still sounds. The loop has to
    // release the pitch before striking it again, at the same offset and in that order.
    install({ { 0.0, 1.0, 60, 90, 1 }, { 0.015625, 0.5, 60, 80, 1 } });
    head.play();
    const auto first = block();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0].bytes, (std::vector<juce::uint8> { 0x90, 60, 90 }));
    EXPECT_EQ(first[0].offset, 0);
    EXPECT_EQ(first[1].bytes, (std::vector<juce::uint8> { 0x80, 60, 0 }));
    EXPECT_EQ(first[1].offset, 375);
    EXPECT_EQ(first[2].bytes, (std::vector<juce::uint8> { 0x90, 60, 80 }));
    EXPECT_EQ(first[2].offset, 375);

    // The first of the two note-offs ends the sound; the second finds nothing sounding.
    const auto rest = playUntil(1.1);
    // The list holds note-offs at beats 0.5 and 1.0 for the one pitch. The one at 0.5 is sent and
    // clears the sounding flag, so the one at 1.0 sends nothing.
    EXPECT_EQ(countNoteOffs(rest, 60), 1);
    EXPECT_FALSE(proc.sounding[60]);
}

TEST(LoopJumps, AJumpOfMoreThanTwoHundredthsOfABeatSilencesFirst)
{
    struct Case
    {
        const char* name;
        double jump;
        bool silenced;
    };
    // The limit of 0.02 beats is 480 samples at 120 BPM. The slips of 0.015 and 0.019 are 360 and
    // 456 samples and count as jitter; 0.021 is 504 samples and counts as a jump. The direction
    // makes no difference.
    const Case cases[] = {
        { "back to the start", -1.0, true },      { "forward a beat", 1.0, true },
        { "a small forward slip", 0.015, false }, { "a small backward slip", -0.019, false },
        { "just over the limit", 0.021, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreparedProcessor prepared;
        auto& p = prepared.proc;
        auto& h = prepared.head;
        p.publish(QzVeskProcessor::buildSeq({ { 0.0, 8.0, 60, 90, 1 }, { 0.0, 8.0, 64, 90, 1 } }, { { 0.0, true } }),
                  nullptr);
        h.play();
        // Plays past beat 1 so that the jump back by one beat still lands at or after beat 0. The
        // notes last until beat 8, so both keep sounding through all the cases.
        while (h.beat < 1.0)
            runBlock(p, &h, kBlock);
        ASSERT_TRUE(p.sounding[60] && p.sounding[64] && p.pedalDown);
        // After a block the head stands at that block's end, which is where the loop expects the
        // next one to start. The jump is therefore measured from the expected position, not from
        // the last block's start.
        h.jumpTo(h.beat + c.jump);
        const auto sent = runBlock(p, &h, kBlock);
        EXPECT_EQ(isAllOffAtZero(sent, true, { 60, 64 }), c.silenced);
        EXPECT_EQ(p.sounding[60], ! c.silenced);
        EXPECT_EQ(p.pedalDown, ! c.silenced);
        // A tolerated slip must leave no trace. The list has no event near here, so the block has
        // to be completely empty, without note-offs or restarted notes.
        if (! c.silenced)
        {
            EXPECT_TRUE(sent.empty());
        }
    }
}

TEST_F(Loop, AJumpBackReplaysAfterTheNoteOffs)
{
    install({ { 0.0, 8.0, 60, 90, 1 } }, { { 0.0, true } });
    head.play();
    playUntil(1.0);
    head.jumpTo(0.0);
    const auto sent = block();
    // The four events are the pedal-up and the note-off from the jump, then the pedal-down and the
    // note-on that the list holds at beat 0. All belong to the same instant, so the order in the
    // buffer decides: with the releases last, the restarted note would be cut at once.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(isAllOffAtZero(sent, true, { 60 }));
    EXPECT_TRUE(sent[2].isPedal() && sent[2].data2() == 127);
    EXPECT_TRUE(sent[3].isNoteOn() && sent[3].data1() == 60);
}

TEST_F(Loop, StoppingSilencesOnce)
{
    install({ { 0.0, 8.0, 60, 90, 1 } }, { { 0.0, true } });
    head.play();
    playUntil(0.5);
    head.stop();
    // The release goes out in the first block after the stop, and it clears the sounding state.
    // The block after that finds nothing left to release and stays empty.
    EXPECT_TRUE(isAllOffAtZero(block(), true, { 60 }));
    EXPECT_FALSE(proc.isPlaying.load());
    EXPECT_TRUE(block().empty());
}

TEST_F(Loop, SwitchingVeskSilencesOnceAndPlaysTheOtherListFromHere)
{
    // The first list is the one heard with "vesk" on, the last one with it off. In the second, 48
    // starts before the switch at about beat 0.2 and 50 after it, which shows that the new list is
    // joined at the current beat and not replayed from its start.
    install({ { 0.0, 4.0, 60, 90, 1 } }, {}, { { 0.0, 4.0, 48, 70, 0 }, { 0.5, 1.0, 50, 71, 0 } });
    head.play();
    const auto before = playUntil(0.2);
    EXPECT_TRUE(sentNoteOn(before, 60));
    EXPECT_FALSE(sentNoteOn(before, 48));

    setParam(qzvp::id::vesk, 0.0f);
    const auto switched = block();
    ASSERT_FALSE(switched.empty());
    // No pedal-up is expected, as neither list has a pedal event. A stray one would come first and
    // make this check fail.
    EXPECT_TRUE(isAllOffAtZero(switched, false, { 60 }));
    const auto after = playUntil(1.2);
    EXPECT_FALSE(sentNoteOn(after, 48)); // started before the switch: not restarted
    EXPECT_TRUE(sentNoteOn(after, 50));
    EXPECT_EQ(countNoteOffs(after, 60), 0); // silenced once only
    EXPECT_EQ(countNoteOffs(after, 50), 1);
}

// When lists are replaced during playback, the loop compares what sounds with what the new list
// holds at this beat. Pitches held by both sound on, the others are released, and a note that the
// new list began earlier isn't struck late.
TEST_F(Loop, NewListsKeepOnlyWhatTheyHoldThemselves)
{
    install({ { 0.0, 8.0, 60, 90, 1 }, { 0.0, 8.0, 64, 90, 1 } }, { { 0.0, true } });
    head.play();
    playUntil(0.5);
    // The new lists hold 64 and a 40 that started before, but not 60, nor the pedal.
    install({ { 2.0, 3.0, 60, 80, 1 }, { 0.0, 8.0, 40, 80, 1 }, { 0.25, 6.0, 64, 70, 1 } });
    // At about beat 0.5 the old list sounds 60, 64 and the pedal. The new one holds 64 (0.25 to 6)
    // and 40 (0 to 8) but reaches 60 only at beat 2. So the pedal and 60 are released, two events
    // in all, and 64 isn't touched.
    const auto takeOver = block();
    EXPECT_TRUE(isAllOffAtZero(takeOver, true, { 60 }));
    EXPECT_EQ(takeOver.size(), 2u);
    EXPECT_TRUE(proc.sounding[64]); // held by both lists: it sounds on
    const auto untilRetrigger = playUntil(1.9);
    EXPECT_TRUE(untilRetrigger.empty()) << "40 started before: it is not restarted";
    const auto retrigger = playUntil(2.1);
    ASSERT_EQ(retrigger.size(), 1u);
    EXPECT_TRUE(retrigger[0].isNoteOn() && retrigger[0].data1() == 60 && retrigger[0].data2() == 80);
    // 64 ends where the new list says, at beat 6, not at the old list's beat 8. Pitch 40 was not
    // struck, so its note-off at beat 8 finds nothing sounding.
    const auto rest = playUntil(8.5);
    EXPECT_EQ(countNoteOffs(rest, 64), 1);
    for (bool s : proc.sounding)
        EXPECT_FALSE(s);
}

TEST_F(Loop, AnOffsetRoundedUpToTheBlockLengthGoesToItsLastSample)
{
    // A start where (time - start) x samplesPerBeat of the last representable
    // time before the block end rounds up to the block length.
    const double start = -0.014910188621708044;
    // The largest double below the block's end: the event still belongs to this block by its time,
    // although its computed offset reaches the block length.
    const double time = std::nextafter(start + kBlock / kSamplesPerBeat120, -1.0);
    // Guards the test's own premise. If the block size or tempo constants change and the product
    // no longer rounds up to kBlock, the start value above must be searched anew, or the test
    // would pass without reaching the edge case.
    ASSERT_GE((time - start) * kSamplesPerBeat120, (double) kBlock);

    proc.publish(std::make_shared<const std::vector<QzVeskProcessor::Ev>>(
                     std::vector<QzVeskProcessor::Ev> { { time, 1, 72, 99, 0 } }),
                 nullptr);
    head.jumpTo(start);
    head.play();
    const auto sent = block();
    ASSERT_EQ(sent.size(), 1u);
    // An offset equal to the block length would lie outside the block, so the event is held back
    // to the last sample instead of being lost or moved to the next block.
    EXPECT_EQ(sent[0].offset, kBlock - 1);
}

TEST_F(Loop, HandMadeListsStayInRange)
{
    using Ev = QzVeskProcessor::Ev;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Published directly, without buildSeq, so that the loop itself meets values out of range. Of
    // the eight events three are sent: the entries at minus infinity, infinity and not-a-number
    // give nothing, and neither do pitches 200 and 250, which have no place among the 128 MIDI
    // notes.
    proc.publish(
        std::make_shared<const std::vector<Ev>>(std::vector<Ev> { { -inf, 1, 61, 50, 0 },
                                                                  { 0.0, 1, 200, 50, 0 },   // no such pitch
                                                                  { 0.0, 1, 62, 0, 0 },     // note-on without velocity
                                                                  { 0.0, 1, 63, 255, 0 },   // velocity beyond MIDI
                                                                  { 0.001, 0, 64, 200, 1 }, // pedal value beyond MIDI
                                                                  { nan, 1, 65, 50, 0 },
                                                                  { 0.01, 0, 250, 0, 0 },
                                                                  { inf, 1, 66, 50, 0 } }),
        nullptr);
    head.play();
    const auto sent = playUntil(0.1);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, (std::vector<juce::uint8> { 0x90, 62, 0 })); // sent as the list says
    EXPECT_EQ(sent[1].bytes, (std::vector<juce::uint8> { 0x90, 63, 127 }));
    EXPECT_EQ(sent[2].bytes, (std::vector<juce::uint8> { 0xB0, 64, 72 })); // 200's low seven bits
}

// A pedal event sends its value's low seven bits and sets the pedal state from
// the value itself; only flags equal to 1 make a pedal change or a note-on, and
// a note-on carries its value as the velocity, limited to 127.
TEST(LoopEvents, PedalValuesAndEventFlags)
{
    using Ev = QzVeskProcessor::Ev;
    using Bytes = std::vector<juce::uint8>;
    struct Case
    {
        const char* name;
        // The fields of an event are, in order, its time in beats, the note-on flag, the pitch,
        // the value (velocity or pedal position) and the pedal flag.
        std::vector<Ev> list;
        std::vector<Bytes> sent;
        bool pedalDown;
    };
    // The pedal counts as down from 64 up, judged before the value is cut to seven bits: 130 is
    // sent as 2, which a receiver may read as up, yet the state is down. Pedal events are sent
    // even if they change nothing, as "pedal up" shows. A note-off needs a sounding pitch, so the
    // event with pedal flag 2 sends nothing, and the case with on flag 2 strikes 60 first.
    const Case cases[] = {
        { "pedal down", { { 0.0, 0, 64, 127, 1 } }, { { 0xB0, 64, 127 } }, true },
        { "pedal up", { { 0.0, 0, 64, 0, 1 } }, { { 0xB0, 64, 0 } }, false },
        { "pedal at the threshold", { { 0.0, 0, 64, 64, 1 } }, { { 0xB0, 64, 64 } }, true },
        { "pedal just below it", { { 0.0, 0, 64, 63, 1 } }, { { 0xB0, 64, 63 } }, false },
        { "pedal value 200", { { 0.0, 0, 64, 200, 1 } }, { { 0xB0, 64, 72 } }, true },
        { "pedal value 130", { { 0.0, 0, 64, 130, 1 } }, { { 0xB0, 64, 2 } }, true },
        { "pedal flag 2 is a note event", { { 0.0, 0, 64, 127, 2 } }, {}, false },
        { "on flag 2 is a note-off",
          { { 0.0, 1, 60, 90, 0 }, { 0.001, 2, 60, 50, 0 } },
          { { 0x90, 60, 90 }, { 0x80, 60, 0 } },
          false },
        // A note-on's velocity is the event's value, limited only above.
        { "note-on velocity 0",
          { { 0.0, 1, 60, 0, 0 }, { 0.001, 0, 60, 0, 0 } },
          { { 0x90, 60, 0 }, { 0x80, 60, 0 } },
          false },
        { "note-on velocity 1", { { 0.0, 1, 60, 1, 0 } }, { { 0x90, 60, 1 } }, false },
        { "note-on velocity 127", { { 0.0, 1, 60, 127, 0 } }, { { 0x90, 60, 127 } }, false },
        { "note-on velocity 128", { { 0.0, 1, 60, 128, 0 } }, { { 0x90, 60, 127 } }, false },
        { "note-on velocity 255", { { 0.0, 1, 60, 255, 0 } }, { { 0x90, 60, 127 } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreparedProcessor prepared;
        auto& p = prepared.proc;
        auto& h = prepared.head;
        p.publish(std::make_shared<const std::vector<Ev>>(c.list), nullptr);
        h.play();
        const auto sent = runBlock(p, &h, kBlock);
        ASSERT_EQ(sent.size(), c.sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].bytes, c.sent[i]);
        EXPECT_EQ(p.pedalDown, c.pedalDown);
    }
}

// Tries each message in each situation on a new processor. Incoming notes are held back while a
// list plays or "thru" is off, controllers and pitch-bend pass throughout, and recording lets all
// well-formed messages pass.
TEST(LoopPassThrough, WhatPassesWhen)
{
    // The order carries meaning: each value is an index into a message's passes array, and the
    // transport runs from playingList on. A new situation needs a column in the table and a place
    // on the right side of that boundary.
    enum Situation
    {
        stoppedThruOn,
        stoppedThruOff,
        playingList,
        playingEmptyList,
        playingNoThruEmpty,
        recording
    };
    struct Message
    {
        const char* name;
        std::vector<juce::uint8> bytes;
        bool passes[6]; // by situation, in the order above
    };
    // The channel messages use channel 3, while the loop's own events are on channel 1, so a match
    // also shows that the channel was kept. Program change, poly pressure and sysex follow the
    // same rule as notes. The malformed ones have a data byte above 127 (160 and 200) and are
    // dropped in all six situations.
    const Message messages[] = {
        { "note-on", { 0x92, 60, 100 }, { true, false, false, true, false, true } },
        { "note-off of a key never passed", { 0x82, 61, 0 }, { true, false, false, true, false, true } },
        { "modulation", { 0xB2, 1, 20 }, { true, true, true, true, true, true } },
        { "sustain pedal", { 0xB2, 64, 127 }, { true, true, true, true, true, true } },
        { "pitch-bend", { 0xE2, 0, 80 }, { true, true, true, true, true, true } },
        { "program change", { 0xC2, 5 }, { true, false, false, true, false, true } },
        { "poly pressure", { 0xA2, 60, 9 }, { true, false, false, true, false, true } },
        { "sysex", { 0xF0, 0x7E, 0x01, 0xF7 }, { true, false, false, true, false, true } },
        { "malformed note-on", { 0x92, 160, 100 }, { false, false, false, false, false, false } },
        { "malformed controller", { 0xB2, 1, 200 }, { false, false, false, false, false, false } },
    };
    for (int s = stoppedThruOn; s <= recording; ++s)
        for (const auto& m : messages)
        {
            SCOPED_TRACE(std::string(m.name) + " in situation " + std::to_string(s));
            PreparedProcessor prepared;
            auto& p = prepared.proc;
            auto& h = prepared.head;
            const bool thru = s != stoppedThruOff && s != playingNoThruEmpty;
            auto* thruParam = p.parameters.getParameter(qzvp::id::thru);
            thruParam->setValueNotifyingHost(thru ? 1.0f : 0.0f);
            const bool emptyList = s == playingEmptyList || s == playingNoThruEmpty;
            // The scale starts at beat 100, far beyond the two blocks run here. The list counts as
            // not empty, but adds no events that could be mistaken for the message under test.
            p.publish(QzVeskProcessor::buildSeq(emptyList ? std::vector<qzv::Note> {} : scale(100.0, 2, 30), {}),
                      nullptr);
            h.playing = s >= playingList;
            if (s == recording)
            {
                p.recordState = 1;
                thruParam->setValueNotifyingHost(0.0f); // recording passes everything whatever "thru" says
            }
            runBlock(p, &h, kBlock); // takes the lists over
            MidiIn in;
            in.add(m.bytes, 17);
            const auto sent = runBlock(p, &h, kBlock, in.buffer);
            // Byte-for-byte equality and the unchanged offset 17 are required: a message that
            // arrives altered or moved counts as not passed.
            const bool passed = ! sent.empty() && sent.back().bytes == m.bytes && sent.back().offset == 17;
            EXPECT_EQ(passed, m.passes[s]);
        }
}

// A key passed through as a note-on keeps its note-off even when playback
// starts before the key is let go.
TEST_F(Loop, APassedKeyGetsItsNoteOffAfterPlaybackStarts)
{
    // The list isn't empty, so incoming notes are blocked once playback runs, but its first note
    // at beat 100 keeps it from sending anything itself. Keys 65 and 66 go in while the transport
    // is stopped, on channels 1 and 3.
    install(scale(100.0, 2, 30));
    block(MidiIn().on(65, 90, 0).on(66, 90, 0, 3));
    head.play();
    block();
    // Four messages go in and two come out. 65 and 66 were passed earlier and get their note-offs
    // on their own channels; 67 was not passed, so its note-off is dropped, and the new key 68 is
    // blocked by the playing list.
    const auto sent = block(MidiIn().off(65, 5).off(66, 6, 3).off(67, 7).on(68, 90, 8));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, (std::vector<juce::uint8> { 0x80, 65, 0 }));
    EXPECT_EQ(sent[1].bytes, (std::vector<juce::uint8> { 0x82, 66, 0 }));
    EXPECT_TRUE(block(MidiIn().off(65, 5)).empty()); // only once
}

// Recording silences the arrangement, so what it was sounding must be released.
TEST_F(Loop, RecordingStartedDuringPlaybackReleasesTheArrangement)
{
    // 60 sounds when recording starts and must be released. 62 at beat 3 lies ahead and shows, by
    // its absence up to beat 4.5, that the arrangement stays silent while recording.
    install({ { 0.0, 8.0, 60, 90, 1 }, { 3.0, 4.0, 62, 90, 1 } }, { { 0.0, true } });
    head.play();
    playUntil(0.5);
    proc.recordState = 1;
    const auto sent = block(MidiIn().on(70, 90, 100));
    EXPECT_TRUE(isAllOffAtZero(sent, true, { 60 }));
    EXPECT_TRUE(sentNoteOn(sent, 70)); // the played key passes while recording
    EXPECT_FALSE(sentNoteOn(playUntil(4.5), 62));
}

TEST_F(Loop, HostTransportIsPublished)
{
    head.jumpTo(3.5);
    head.bpm = 90.0;
    head.play();
    block();
    EXPECT_TRUE(proc.isPlaying.load());
    EXPECT_DOUBLE_EQ(proc.currentBpm.load(), 90.0);
    EXPECT_DOUBLE_EQ(proc.displayBeat.load(), 3.5);
    EXPECT_FALSE(proc.ownTransport.load());
    // At 90 BPM a beat is 32000 samples, so the block ends at 3.5 + kBlock / 32000. The displayed
    // beat is the block's start; this one is its end, against which the next block's start is
    // compared to find jumps.
    EXPECT_DOUBLE_EQ(proc.lastBlockEndBeat, 3.5 + kBlock / (kRate * 60.0 / 90.0));

    head.stop();
    head.jumpTo(7.0);
    block();
    EXPECT_FALSE(proc.isPlaying.load());
    EXPECT_DOUBLE_EQ(proc.displayBeat.load(), 3.5); // kept while stopped

    head.recording = true; // a host that records counts as playing
    block();
    EXPECT_TRUE(proc.isPlaying.load());
}

TEST(LoopTempo, TempoAndTimeSignatureFromTheHost)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        std::optional<std::pair<int, int>> signature;
        double publishedBpm, beatsPerBlock, quarters;
    };
    // A missing tempo or one that is not a number becomes 120. Zero and negative tempos are
    // published as they come, but the block's length is counted at 1 BPM, 2880000 samples a beat,
    // which avoids dividing by zero or running backwards. Quarters per bar are numerator x 4 /
    // denominator: 6/8 gives 3. A denominator of 0 counts as 1, so 7/0 gives 28, and a numerator
    // of 0 leaves the 4 in place.
    const Case cases[] = {
        { "no tempo", std::nullopt, std::nullopt, 120.0, kBlock / 24000.0, 4.0 },
        { "tempo 0", 0.0, std::pair { 3, 4 }, 0.0, kBlock / (kRate * 60.0), 3.0 },
        { "negative tempo", -30.0, std::pair { 6, 8 }, -30.0, kBlock / (kRate * 60.0), 3.0 },
        { "not a number", nan, std::pair { 5, 1 }, 120.0, kBlock / 24000.0, 20.0 },
        { "denominator 0", 60.0, std::pair { 7, 0 }, 60.0, kBlock / 48000.0, 28.0 },
        { "numerator 0 is ignored", 240.0, std::pair { 0, 4 }, 240.0, kBlock / 12000.0, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreparedProcessor prepared;
        auto& p = prepared.proc;
        auto& h = prepared.head;
        h.bpm = c.bpm;
        h.timeSignature = c.signature;
        h.jumpTo(2.0);
        h.play();
        runBlock(p, nullptr, kBlock);
        const double published = p.currentBpm.load();
        EXPECT_DOUBLE_EQ(published, c.publishedBpm);
        EXPECT_DOUBLE_EQ(p.lastBlockEndBeat, 2.0 + c.beatsPerBlock);
        EXPECT_DOUBLE_EQ(p.quartersPerBar.load(), c.quarters);
    }
}

// The standalone build follows its own transport even when something gives it
// a beat position: its play and tempo controls are the only clock.
TEST(LoopOwnTransport, TheStandaloneAlwaysUsesItsOwn)
{
    // The framework's standalone shell marks the processor it creates so.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Standalone);
    // The framework hands the wrapper type to a processor when it is constructed, so this line
    // must stand between the two calls. Setting the type back keeps processors made later in the
    // same run from being standalone ones too.
    QzVeskProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ(p.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    TestPlayHead head;
    head.jumpTo(10.0);
    head.play();
    head.bpm = 90.0;
    p.setPlayHead(&head);
    p.prepareToPlay(kRate, kBlock);
    // The two notes tell the clocks apart: 70 at beat 10 would sound if the host's position were
    // followed, 60 at beat 0 sounds when the own transport starts.
    p.publish(QzVeskProcessor::buildSeq({ { 0.0, 0.5, 60, 90, 1 }, { 10.0, 10.5, 70, 90, 1 } }, {}),
              QzVeskProcessor::buildSeq({}, {}));

    auto sent = runBlock(p, &head, kBlock);
    EXPECT_TRUE(p.ownTransport.load());
    EXPECT_FALSE(p.isPlaying.load()) << "the host plays, the own transport does not";
    EXPECT_FALSE(sentNoteOn(sent, 70));

    p.transportBpm = 60.0;
    p.ownPlaying = true;
    sent = runBlock(p, &head, kBlock);
    EXPECT_TRUE(p.isPlaying.load());
    EXPECT_DOUBLE_EQ(p.currentBpm.load(), 60.0);
    EXPECT_TRUE(sentNoteOn(sent, 60));
    EXPECT_FALSE(sentNoteOn(sent, 70));
    EXPECT_DOUBLE_EQ(p.ownPosition, kBlock / kRate); // one beat a second
}

// Four ways for the host to leave the beat unknown, each of which must lead to the own transport.
// The host claims to play in each, which must not start it.
TEST(LoopOwnTransport, UsedWhenTheHostGivesNoBeat)
{
    enum Host
    {
        noPlayHead,
        noPosition,
        noBeat,
        nanBeat
    };
    for (int host = noPlayHead; host <= nanBeat; ++host)
    {
        SCOPED_TRACE(host);
        QzVeskProcessor p;
        TestPlayHead h;
        h.hasPosition = host != noPosition;
        h.hasBeat = host != noBeat;
        h.beat = host == nanBeat ? std::numeric_limits<double>::quiet_NaN() : 5.0;
        h.timeSignature = std::pair { 3, 4 };
        h.play();
        p.setPlayHead(host == noPlayHead ? nullptr : &h);
        p.prepareToPlay(kRate, kBlock);
        p.transportBpm = 90.0;
        // Any position other than 0 will do here: it makes the rewind in the first block visible.
        p.ownPosition = 9.0;

        runBlock(p, nullptr, kBlock); // own transport stopped; its first block rewinds
        EXPECT_TRUE(p.ownTransport.load());
        EXPECT_FALSE(p.ownRestart.load());
        EXPECT_FALSE(p.isPlaying.load());
        EXPECT_DOUBLE_EQ(p.ownPosition, 0.0);
        EXPECT_DOUBLE_EQ(p.currentBpm.load(), 90.0);
        // The signature is still taken from a host that gives a position without a usable beat, so
        // 3/4 yields 3. With no play head or no position there is nothing to read, and 4 stays.
        EXPECT_DOUBLE_EQ(p.quartersPerBar.load(), host == noBeat || host == nanBeat ? 3.0 : 4.0);

        p.ownPlaying = true;
        runBlock(p, nullptr, kBlock);
        runBlock(p, nullptr, kBlock);
        const double perBlock = kBlock / (kRate * 60.0 / 90.0);
        EXPECT_TRUE(p.isPlaying.load());
        EXPECT_DOUBLE_EQ(p.ownPosition, 2 * perBlock);
        // The displayed beat is where the latest block began, while ownPosition already stands at
        // its end. After two blocks they are therefore one block apart.
        EXPECT_DOUBLE_EQ(p.displayBeat.load(), perBlock);

        p.ownPlaying = false;
        p.ownRestart = true;
        runBlock(p, nullptr, kBlock);
        // The restart request rewinds even though the transport is stopped. The next block leaves
        // the position at 0, because a stopped transport doesn't advance.
        EXPECT_DOUBLE_EQ(p.ownPosition, 0.0);
        runBlock(p, nullptr, kBlock);
        EXPECT_DOUBLE_EQ(p.ownPosition, 0.0);
    }
}

// A host that prepares again (a new rate or block size) while notes and the
// pedal sound: the instrument has heard no note-offs, so the next block sends
// them first, once, whether the host plays on or has stopped.
TEST(LoopPrepare, ARePrepareReleasesWhatSoundsInTheNextBlock)
{
    struct Case
    {
        const char* name;
        bool playsOn;
        bool pedal;
    };
    const Case cases[] = {
        { "host plays on", true, true },
        { "host stopped", false, true },
        { "no pedal", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreparedProcessor prepared;
        auto& p = prepared.proc;
        std::vector<qzv::Pedal> pedals;
        if (c.pedal)
            pedals.push_back({ 0.0, true });
        // The notes last until beat 100, so a note-off seen in the blocks below can't come from
        // the list and must be the release after the new prepare.
        p.publish(QzVeskProcessor::buildSeq({ { 0.0, 100.0, 60, 90, 1 }, { 0.0, 100.0, 64, 90, 1 } }, pedals),
                  QzVeskProcessor::buildSeq({}, {}));
        prepared.head.play();
        runBlock(p, &prepared.head, kBlock);
        runBlock(p, &prepared.head, kBlock);

        // The prepare has no MIDI output of its own, so what was sounding must be remembered
        // across it until a block can carry the note-offs. Rate and block size change too, as they
        // may in a real host.
        p.prepareToPlay(44100.0, 256);
        prepared.head.playing = c.playsOn;
        const auto first = runBlock(p, &prepared.head, 256, {}, 44100.0);
        EXPECT_TRUE(isAllOffAtZero(first, c.pedal, { 60, 64 }));
        EXPECT_EQ(countNoteOffs(first, 60), 1);
        EXPECT_FALSE(p.sounding[60] || p.sounding[64]);
        EXPECT_FALSE(p.pedalDown);

        const auto next = runBlock(p, &prepared.head, 256, {}, 44100.0);
        EXPECT_EQ(countNoteOffs(next, 60), 0) << "released once only";
    }
}

// A block of no samples moves nothing on, but what it brings in counts: a
// key released in it is released at the instrument and in the take.
TEST_F(Loop, AnEmptyBlockPlaysNothingButPassesAndRecordsWhatComesIn)
{
    struct Case
    {
        const char* name;
        int state;
        bool recorded; // the note-off closes the note at the recording's end
    };
    const Case cases[] = {
        { "idle", QzVeskProcessor::idle, false },
        { "recording", QzVeskProcessor::recording, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreparedProcessor fresh;
        auto& p = fresh.proc;
        fresh.head.play();
        // Recording is entered through the armed state, and the first block with a running
        // transport turns it into recording. The case's state is thus what is expected after that
        // block, not what is set here.
        p.recordState = c.state == QzVeskProcessor::recording ? QzVeskProcessor::armed : c.state;
        runBlock(p, &fresh.head, kBlock, MidiIn().on(61, 90, 100).buffer);
        const double endBeat = fresh.head.beat;
        // Published only now, after the first block, so that the hand-over is still waiting when
        // the empty block comes. The note at beat 0 would show up if that block generated
        // anything.
        p.publish(QzVeskProcessor::buildSeq({ { 0.0, 8.0, 60, 90, 1 } }, {}), QzVeskProcessor::buildSeq({}, {}));

        const auto sent = runBlock(p, &fresh.head, 0, MidiIn().off(61, 0).buffer);
        ASSERT_EQ(sent.size(), 1u) << "only the incoming note-off, nothing generated";
        EXPECT_TRUE(sent[0].isNoteOff());
        EXPECT_EQ(sent[0].data1(), 61);
        EXPECT_EQ(sent[0].offset, 0);
        EXPECT_TRUE(p.swapPending.load()) << "no hand-over in a block of no time";
        EXPECT_FALSE(p.sounding[60]);
        EXPECT_DOUBLE_EQ(p.lastBlockEndBeat, endBeat);
        EXPECT_EQ(p.recordState.load(), c.state);

        // A normal block runs before the stop so that the two possible ends differ: a note closed
        // by its note-off ends at endBeat, one closed by the stop would end a whole block later.
        runBlock(p, &fresh.head, kBlock);
        fresh.head.stop();
        runBlock(p, &fresh.head, kBlock);
        if (c.recorded)
        {
            ASSERT_EQ(p.recordedNotes.size(), 1u);
            EXPECT_DOUBLE_EQ(p.recordedNotes[0].start, at(0.0, 100));
            EXPECT_DOUBLE_EQ(p.recordedNotes[0].end, endBeat) << "closed by the note-off, not by the stop";
        }
        else
        {
            EXPECT_TRUE(p.recordedNotes.empty());
        }
    }
}

// Random hosts: any block size, tempo, position and MIDI bytes. The loop must
// survive, keep its buffers and send only events that fit the block and MIDI.
TEST(LoopBadInput, RandomHostsAndMidi)
{
    // The fixed seed makes a failing run repeatable. Adding, removing or reordering draws changes
    // all the random input that follows.
    std::mt19937 rng(2024);
    // Gives 0 to n - 1. n must be above 0, as the remainder by zero is undefined; where a block
    // length is passed on, the caller raises it to at least 1.
    const auto pick = [&](int n) { return (int) (rng() % (unsigned) n); };
    const double specials[] = { 0.0,
                                -0.0,
                                -5.0,
                                1e12,
                                -1e12,
                                std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                1e-300 };

    PreparedProcessor prepared;
    auto& p = prepared.proc;
    auto& h = prepared.head;
    // The address of the notes' storage, taken before the first block. If the vector ever grew
    // beyond its reserve during a block it would move, and the comparison in the loop would show
    // it.
    const auto* notes = p.recordedNotes.data();
    // The scale runs from pitch 0 to 399 and so leaves the MIDI range after 128 notes. The other
    // list has a note that starts before beat 0, held at the top pitch and velocity.
    p.publish(QzVeskProcessor::buildSeq(scale(0.0, 400, 0), { { 0.25, true }, { 3.0, false } }),
              QzVeskProcessor::buildSeq({ { -2.0, 50.0, 127, 127, 0 } }, {}));

    for (int b = 0; b < 4000; ++b)
    {
        // One block in eight has 0, 1 or 2 samples, the others 1 to 2048, so sizes change from
        // block to block without a new prepare.
        const int n = pick(8) == 0 ? pick(3) : 1 + pick(2048);
        h.playing = pick(4) != 0;
        h.hasBeat = pick(10) != 0;
        h.hasPosition = pick(20) != 0;
        if (pick(10) == 0)
            h.bpm = pick(2) ? std::optional<double> {} : std::optional<double> { specials[pick(9)] };
        else if (pick(10) == 0)
            h.bpm = 30.0 + pick(300);
        if (pick(10) == 0)
            h.jumpTo(pick(3) == 0 ? specials[pick(9)] : pick(500) - 50.0);
        // Both numbers range from -3 to 16, so zero and negative numerators and denominators
        // occur.
        if (pick(30) == 0)
            h.timeSignature = std::pair { pick(20) - 3, pick(20) - 3 };
        if (pick(50) == 0)
            p.recordState = pick(4);
        if (pick(50) == 0)
            p.stopRequest = true;
        if (pick(40) == 0)
            p.parameters.getParameter(qzvp::id::vesk)->setValueNotifyingHost((float) pick(2));
        if (pick(40) == 0)
            p.parameters.getParameter(qzvp::id::thru)->setValueNotifyingHost((float) pick(2));
        if (pick(200) == 0)
            p.transportBpm = specials[pick(9)];
        p.ownPlaying = pick(2) != 0;

        juce::MidiBuffer in;
        for (int k = pick(12); k > 0; --k)
        {
            juce::uint8 bytes[4] = { (juce::uint8)(rng() & 0xFF), (juce::uint8)(rng() & 0xFF),
                                     (juce::uint8)(rng() & 0xFF), (juce::uint8)(rng() & 0xFF) };
            if (pick(2))
                bytes[0] = (juce::uint8)(0x80 | pick(0x70)); // mostly channel messages
            // One event in four gets a position up to 4999, often behind the block's end. The
            // length of 1 to 4 bytes is drawn apart from the status byte, so messages can also be
            // too short or too long for their kind.
            in.addEvent(bytes, 1 + pick(4), pick(4) == 0 ? pick(5000) : pick(std::max(1, n)));
        }

        const auto sent = runBlock(p, &h, n, in);
        if (n == 0)
        {
            // Generates nothing: at most what came in passes, at position 0.
            EXPECT_LE(sent.size(), (size_t) in.getNumEvents());
        }
        for (const auto& e : sent)
        {
            ASSERT_GE(e.offset, 0);
            // An empty block has no valid sample, yet messages may pass in it at position 0; hence
            // the limit of at least 1.
            ASSERT_LT(e.offset, std::max(n, 1));
            ASSERT_FALSE(e.bytes.empty());
            const int status = e.bytes[0];
            ASSERT_GE(status, 0x80);
            // Only channel messages are held to data bytes below 0x80. System messages are left
            // out because a sysex ends with 0xF7, which would fail the same test.
            if (status < 0xF0)
            {
                for (size_t i = 1; i < e.bytes.size(); ++i)
                {
                    ASSERT_LT(e.bytes[i], 0x80);
                }
            }
        }
        ASSERT_LE(p.recordedNotes.size(), (size_t) QzVeskProcessor::kMaxNotes);
        ASSERT_EQ(p.recordedNotes.data(), notes);
    }
    for (const auto& note : p.recordedNotes)
    {
        EXPECT_TRUE(note.pitch >= 0 && note.pitch <= 127);
        EXPECT_TRUE(note.velocity >= 1 && note.velocity <= 127);
    }
}

// The loop's own events are all on channel 1 and inside MIDI's ranges.
TEST_F(Loop, GeneratedMidiIsOnChannelOne)
{
    // Two ordinary notes at the edges of the range, and two whose pitch (-5 and 300) and velocity
    // (0 and 900) lie outside it and have to be brought inside by buildSeq or the loop.
    install({ { 0.0, 0.3, 0, 1, 1 }, { 0.1, 0.6, 127, 127, 2 }, { 0.2, 0.4, -5, 0, 3 }, { 0.2, 0.5, 300, 900, 3 } },
            { { 0.05, true }, { 0.5, false } });
    setParam(qzvp::id::thru, 0.0f);
    head.play();
    auto sent = playUntil(1.0);
    head.stop();
    for (auto& e : block())
        sent.push_back(e);
    // Four note-ons, four note-offs and two pedal changes make ten, so the two notes out of range
    // are sent, not dropped. The last event of the list is at beat 0.6, so the block after the
    // stop has nothing left to release.
    ASSERT_EQ(sent.size(), 10u);
    for (const auto& e : sent)
    {
        ASSERT_EQ(e.bytes.size(), 3u);
        EXPECT_TRUE(e.status() == 0x90 || e.status() == 0x80 || e.status() == 0xB0);
        if (e.isNoteOn())
        {
            EXPECT_TRUE(e.data2() >= 1 && e.data2() <= 127);
        }
        if (e.status() == 0x80)
        {
            EXPECT_EQ(e.data2(), 0);
        }
    }
}
