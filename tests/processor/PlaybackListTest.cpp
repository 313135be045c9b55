// Playback lists: how notes and pedal changes become sorted events, and how
// new lists reach the audio thread without it ever waiting.
#include "AllocationCounter.h"
#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

using namespace qzvtest;

namespace
{
using Ev = QzVeskProcessor::Ev;

// Written in braces in the order time, on, pitch, value, pedal. A pedal change has on 0, pedal 1,
// the MIDI sustain controller number 64 as its pitch, and 127 or 0 as its value.
struct Want
{
    double time;
    int on, pitch, value, pedal;
};

// The size assertion leaves only this helper, not the calling test, but it does keep the loop from
// indexing past want.
void expectList(const std::vector<Ev>& got, const std::vector<Want>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE(i);
        // This comparison allows a few units in the last place, so a note-off moved to the next
        // double after 1.0 still matches a written 1.0. Its place after the note-on is proved by
        // the position in the list.
        EXPECT_DOUBLE_EQ(got[i].time, want[i].time);
        EXPECT_EQ(got[i].on, want[i].on);
        EXPECT_EQ(got[i].pitch, want[i].pitch);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].pedal, want[i].pedal);
    }
}
} // namespace

TEST(PlaybackList, Building)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<qzv::Note> notes;
        std::vector<qzv::Pedal> pedals;
        std::vector<Want> list;
    };
    // At one beat the pedal comes first, then note-offs, then note-ons; an off placed after a new
    // on of the same pitch would cut the new note. Velocity is held to 1 to 127, since a MIDI
    // note-on with velocity 0 means note-off: 0 and -9 become 1, 200 becomes 127. Pitch -3 becomes
    // 0 and 300 becomes 127. NaN times have to go before sorting, because they compare false with
    // everything and break the sort's ordering.
    const Case cases[] = {
        { "pedal, note-off, note-on at one beat",
          { { 1.0, 2.0, 62, 80, 1 }, { 0.0, 1.0, 60, 90, 1 } },
          { { 1.0, true } },
          { { 0.0, 1, 60, 90, 0 },
            { 1.0, 0, 64, 127, 1 },
            { 1.0, 0, 60, 0, 0 },
            { 1.0, 1, 62, 80, 0 },
            { 2.0, 0, 62, 0, 0 } } },
        { "note-ons at one beat keep their order",
          { { 0.5, 1.0, 67, 50, 2 }, { 0.5, 1.0, 48, 60, 3 }, { 0.5, 1.0, 55, 70, 2 } },
          {},
          { { 0.5, 1, 67, 50, 0 },
            { 0.5, 1, 48, 60, 0 },
            { 0.5, 1, 55, 70, 0 },
            { 1.0, 0, 67, 0, 0 },
            { 1.0, 0, 48, 0, 0 },
            { 1.0, 0, 55, 0, 0 } } },
        { "velocities and pitches are limited",
          { { 0.0, 1.0, 60, 0, 1 }, { 0.0, 1.0, 61, 200, 1 }, { 0.0, 1.0, -3, 64, 1 }, { 0.0, 1.0, 300, -9, 1 } },
          {},
          { { 0.0, 1, 60, 1, 0 },
            { 0.0, 1, 61, 127, 0 },
            { 0.0, 1, 0, 64, 0 },
            { 0.0, 1, 127, 1, 0 },
            { 1.0, 0, 60, 0, 0 },
            { 1.0, 0, 61, 0, 0 },
            { 1.0, 0, 0, 0, 0 },
            { 1.0, 0, 127, 0, 0 } } },
        { "pedal changes alone",
          {},
          { { 2.0, true }, { 0.5, false } },
          { { 0.5, 0, 64, 0, 1 }, { 2.0, 0, 64, 127, 1 } } },
        { "negative beats", { { -4.0, -3.5, 50, 90, 0 } }, {}, { { -4.0, 1, 50, 90, 0 }, { -3.5, 0, 50, 0, 0 } } },
        { "times that are not numbers are left out",
          { { nan, 1.0, 60, 90, 1 }, { 0.0, nan, 61, 90, 1 }, { 0.0, 1.0, 62, 90, 1 } },
          { { nan, true } },
          { { 0.0, 1, 62, 90, 0 }, { 1.0, 0, 62, 0, 0 } } },
        { "a note that does not end after it starts ends right after its start",
          { { 1.0, 1.0, 60, 90, 0 }, { 2.0, 1.5, 61, 90, 0 }, { 0.0, 0.5, 62, 90, 0 } },
          { { 1.0, false } },
          { { 0.0, 1, 62, 90, 0 },
            { 0.5, 0, 62, 0, 0 },
            { 1.0, 0, 64, 0, 1 },
            { 1.0, 1, 60, 90, 0 },
            { 1.0, 0, 60, 0, 0 },
            { 2.0, 1, 61, 90, 0 },
            { 2.0, 0, 61, 0, 0 } } },
        { "nothing at all", {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto list = QzVeskProcessor::buildSeq(c.notes, c.pedals);
        // Empty input must still give a list, an empty one, not a null pointer.
        ASSERT_NE(list, nullptr);
        expectList(*list, c.list);
    }
}

TEST(PlaybackList, RandomInputComesOutSortedAndComplete)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> beat(-4.0, 64.0);
    for (int size : { 1, 10, 1000 })
    {
        std::vector<qzv::Note> notes;
        std::vector<qzv::Pedal> pedals;
        for (int i = 0; i < size; ++i)
        {
            const double s = std::round(beat(rng) * 4.0) / 4.0; // many equal times
            // Lengths run from 0 to 1.75 beats in quarters, so about one note in eight has no
            // length. Pitch and velocity stay within the MIDI limits, which lets the expected
            // events below use them unchanged.
            notes.push_back({ s, s + 0.25 * (int) (rng() % 8), (int) (rng() % 128), 1 + (int) (rng() % 127), 1 });
            if (i % 3 == 0)
                pedals.push_back({ std::round(beat(rng)), (rng() & 1) != 0 });
        }
        // Every note gives an on and an off, those of no length included (their
        // off right after the on); the list is sized once, to exactly that.
        const auto list = QzVeskProcessor::buildSeq(notes, pedals);
        // With 10 notes there are pedal changes at i = 0, 3, 6 and 9, so the list holds 2 * 10 + 4
        // = 24 events.
        ASSERT_EQ(list->size(), 2 * (size_t) size + pedals.size());
        EXPECT_EQ(list->capacity(), list->size());
        for (size_t i = 1; i < list->size(); ++i)
        {
            const auto& a = (*list)[i - 1];
            const auto& b = (*list)[i];
            // Pedal changes and note-offs both have on 0, so this checks that they precede
            // note-ons at an equal time, but not their order among themselves.
            ASSERT_TRUE(a.time < b.time || (a.time == b.time && a.on <= b.on)) << "at " << i;
        }

        using Key = std::tuple<double, int, int, int, int>; // time, on, pitch, value, pedal
        // Sorting both sides by the whole tuple compares them as bags of events: a lost, doubled
        // or altered event shows up, while the order of ties does not matter.
        std::vector<Key> expected, got;
        for (const auto& n : notes)
        {
            // Here the doubles are compared exactly, so the end of a note without length has to be
            // the very next double after its start.
            const double end = n.end > n.start ? n.end : std::nextafter(n.start, 1.0e9);
            expected.emplace_back(n.start, 1, n.pitch, n.velocity, 0);
            expected.emplace_back(end, 0, n.pitch, 0, 0);
        }
        for (const auto& c : pedals)
            expected.emplace_back(c.time, 0, 64, c.down ? 127 : 0, 1);
        for (const auto& e : *list)
            got.emplace_back(e.time, e.on, e.pitch, e.value, e.pedal);
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

using HandOver = ProcessorFixture;

TEST_F(HandOver, TwoPublicationsBeforeABlockDeliverOnlyTheNewer)
{
    auto olderArranged = QzVeskProcessor::buildSeq({ { 0.0, 1.0, 60, 90, 1 } }, {});
    auto olderTake = QzVeskProcessor::buildSeq({ { 0.0, 1.0, 61, 90, 0 } }, {});
    // Weak pointers watch the lists without keeping them alive.
    std::weak_ptr<const std::vector<Ev>> olderA = olderArranged, olderT = olderTake;
    // Moved in, so that the test holds no reference of its own; a copy left here would keep the
    // old lists from ever expiring.
    proc.publish(std::move(olderArranged), std::move(olderTake));
    EXPECT_TRUE(proc.swapPending.load());

    auto newerArranged = QzVeskProcessor::buildSeq({ { 0.0, 1.0, 72, 90, 1 } }, {});
    auto newerTake = QzVeskProcessor::buildSeq({}, {});
    // Raw addresses are noted before the move, to recognise the same objects later.
    const auto* newerA = newerArranged.get();
    const auto* newerT = newerTake.get();
    proc.publish(std::move(newerArranged), std::move(newerTake));
    EXPECT_TRUE(olderA.expired()); // freed on this (the message) thread
    EXPECT_TRUE(olderT.expired());

    head.play();
    const auto sent = block();
    EXPECT_FALSE(proc.swapPending.load());
    EXPECT_EQ(proc.liveArranged.get(), newerA);
    EXPECT_EQ(proc.liveTake.get(), newerT);
    // While the pending slot shares the list, the live pointer is not its last holder; that
    // changes once a later publication replaces the pending one.
    EXPECT_EQ(proc.pendingArranged.get(), newerA); // shared, not moved
    EXPECT_TRUE(sentNoteOn(sent, 72));
    EXPECT_FALSE(sentNoteOn(sent, 60));
}

TEST_F(HandOver, ABusyLockKeepsThePreviousListsForOneBlock)
{
    // The old list has a second note at beat 1.0, so that it still has something to play when the
    // swap is held back there.
    install({ { 0.0, 0.5, 60, 90, 1 }, { 1.0, 8.0, 60, 90, 1 } });
    head.play();
    EXPECT_TRUE(sentNoteOn(block(), 60));
    const auto* first = proc.liveArranged.get();

    // Both lists start a note at beat 1.0, and the pitch tells which one was played: 60 from the
    // old, 72 from the new.
    head.jumpTo(1.0);
    install({ { 1.0, 8.0, 72, 90, 1 } });
    // The lock is released only after the block has returned, so a block that waited for it would
    // hang here. It has to skip the swap and leave the flag set for the next block.
    proc.sequenceLock.enter(); // the message thread is in the middle of publishing
    const auto blocked = block();
    proc.sequenceLock.exit();
    EXPECT_TRUE(proc.swapPending.load());
    EXPECT_EQ(proc.liveArranged.get(), first);
    EXPECT_TRUE(sentNoteOn(blocked, 60));

    // The blocked run has already passed beat 1.0, so the position goes back for the new list's
    // note to start within this block.
    head.jumpTo(1.0);
    const auto next = block();
    EXPECT_FALSE(proc.swapPending.load());
    EXPECT_NE(proc.liveArranged.get(), first);
    EXPECT_TRUE(sentNoteOn(next, 72));
}

// The audio thread lets go of a replaced list it played, but never drops its
// last reference: the list retires to the timer, which frees it.
TEST_F(HandOver, AReplacedListThatWasPlayingIsFreedByTheTimer)
{
    proc.reprocessPending = false;
    install({ { 0.0, 1.0, 60, 90, 1 } });
    // This block takes the list over, which makes it the live one watched below.
    block();
    std::weak_ptr<const std::vector<Ev>> played = proc.liveArranged;
    install({});
    EXPECT_FALSE(played.expired()); // still being played

    // The buffers are made outside the counted scope, so that their own memory does not enter the
    // count.
    juce::AudioBuffer<float> audio(2, kBlock);
    juce::MidiBuffer midi;
    long frees = 0;
    {
        // Frees are counted inside these braces, and the number is copied out before the scope
        // ends.
        AllocationScope scope;
        proc.processBlock(audio, midi);
        frees = scope.frees();
    }
    // The swap itself must have happened; otherwise a list that is still alive would prove
    // nothing.
    EXPECT_NE(proc.liveArranged.get(), played.lock().get());
    EXPECT_FALSE(played.expired()) << "the audio thread must not free it";
    // Where allocations cannot be counted the number means nothing, and the check of the weak
    // pointer above has to do.
    if (AllocationScope::available())
    {
        EXPECT_EQ(frees, 0);
    }

    // Emptying the retired lists drops the last reference, so the memory is given back here and
    // not in a block.
    proc.timerCallback();
    EXPECT_TRUE(played.expired());
    EXPECT_TRUE(proc.retiredLists.empty());
}

// Such an off lies one double after its on, far less than a sample, so both can fall on the same
// sample and their order in the output is what counts. The note at 0.5 with end 0.3 is treated the
// same way; pitch 62 is an ordinary note beside them.
TEST_F(HandOver, ANoteOfNoLengthSoundsAndStops)
{
    // A note-on and note-off recorded on one sample, kept as it is when the
    // quantiser is off, and a note whose times came reversed.
    install({ { 0.0, 0.0, 60, 90, 0 }, { 0.25, 0.25, 61, 90, 0 }, { 0.5, 0.3, 63, 90, 0 }, { 0.0, 0.5, 62, 90, 0 } });
    head.play();
    const auto sent = playUntil(1.0);
    for (int pitch : { 60, 61, 62, 63 })
    {
        SCOPED_TRACE(pitch);
        // -1 means not found. An off is accepted only once an on has been seen, so a stray earlier
        // one does not count, and a missing off stays at -1 and fails the comparison below.
        int on = -1, off = -1;
        for (int i = 0; i < (int) sent.size(); ++i)
        {
            if (sent[(size_t) i].data1() != pitch)
                continue;
            if (sent[(size_t) i].isNoteOn() && on < 0)
                on = i;
            else if (sent[(size_t) i].isNoteOff() && on >= 0 && off < 0)
                off = i;
        }
        EXPECT_GE(on, 0);
        EXPECT_GT(off, on) << "the note-off follows its note-on";
    }
    // After the run no pitch may still be marked as sounding, or a note would hang.
    for (int p = 0; p < 128; ++p)
        EXPECT_FALSE(proc.sounding[(size_t) p]) << "pitch " << p;
}
