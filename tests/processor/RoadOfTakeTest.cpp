// One take end to end through the processor's public interface: arm, play a
// theme into the block callback while the host plays, stop, let the timer
// re-arrange it, and play again.
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace qzvtest;
using Ev = QzVeskProcessor::Ev;

// One note as the user plays it.
struct Played
{
    double beat, length;
    int pitch, velocity;
};

// ii-V-I in C: a chord every bar under a loosely swung melody.
const std::vector<Played> kTheme = {
    { 0.0, 3.8, 50, 64 },  { 0.01, 3.8, 53, 60 }, { 0.02, 3.8, 57, 62 }, { 0.0, 3.8, 60, 58 },  { 0.0, 0.6, 77, 96 },
    { 0.64, 0.3, 76, 80 }, { 1.0, 0.9, 74, 88 },  { 2.0, 1.5, 72, 90 },  { 4.0, 3.8, 55, 66 },  { 4.02, 3.8, 59, 61 },
    { 4.01, 3.8, 62, 60 }, { 4.0, 3.8, 65, 57 },  { 4.0, 0.6, 79, 100 }, { 4.64, 0.3, 77, 78 }, { 5.0, 0.5, 76, 84 },
    { 5.64, 0.3, 74, 80 }, { 6.0, 1.9, 71, 92 },  { 8.0, 3.8, 48, 70 },  { 8.01, 3.8, 52, 64 }, { 8.02, 3.8, 55, 63 },
    { 8.0, 3.8, 59, 60 },  { 8.0, 3.5, 76, 98 },
};
constexpr double kThemeEnd = 12.5;

// Where a beat falls on the sample axis when playing from beat 0 at 120 BPM.
long long sampleOf(double beat) { return std::llround(beat * kSamplesPerBeat120); }

// A note-on the block callback sent, placed on the beat axis.
struct Heard
{
    double beat;
    int pitch, velocity;
};

class RoadOfTakeTest : public ProcessorFixture
{
protected:
    // The timer runs only where the test calls it.
    RoadOfTakeTest() { proc.stopTimer(); }

    // Arms, plays the theme into the callback from beat 0 while the host plays,
    // then stops the host. Returns the note-ons passed through while recording.
    std::vector<Heard> recordTheme()
    {
        proc.recordState = 1;
        head.jumpTo(0.0);
        head.play();
        std::vector<Heard> through;
        for (long long first = 0; first < sampleOf(kThemeEnd); first += kBlock)
        {
            MidiIn in;
            for (const auto& p : kTheme)
            {
                const long long on = sampleOf(p.beat), off = sampleOf(p.beat + p.length);
                if (on >= first && on < first + kBlock)
                    in.on(p.pitch, p.velocity, int(on - first));
                if (off >= first && off < first + kBlock)
                    in.off(p.pitch, int(off - first));
            }
            const double start = head.beat;
            for (const auto& e : block(in))
                if (e.isNoteOn())
                    through.push_back({ at(start, e.offset), e.data1(), e.data2() });
        }
        head.stop();
        block();
        return through;
    }

    // Plays from `from` to `to` and returns every note-on sent, on the beat axis.
    std::vector<Heard> playBack(double from, double to)
    {
        head.jumpTo(from);
        head.play();
        std::vector<Heard> heard;
        while (head.beat < to)
        {
            const double start = head.beat;
            for (const auto& e : block())
                if (e.isNoteOn())
                    heard.push_back({ at(start, e.offset), e.data1(), e.data2() });
        }
        head.stop();
        block();
        return heard;
    }

    // Every note-on of a list, in list order, that falls in [from, to).
    static std::vector<Heard> noteOns(const QzVeskProcessor::EvList& list, double from, double to)
    {
        std::vector<Heard> ons;
        for (const Ev& e : *list)
            if (e.on == 1 && e.time >= from && e.time < to)
                ons.push_back({ e.time, e.pitch, e.value });
        return ons;
    }

    // The block output is the list: the same note-ons in the same order, each
    // at the sample that holds its time.
    static void expectSame(const std::vector<Heard>& heard, const std::vector<Heard>& expected)
    {
        ASSERT_EQ(heard.size(), expected.size());
        const double sample = 1.0 / kSamplesPerBeat120;
        for (size_t i = 0; i < heard.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "note-on " << i);
            EXPECT_EQ(heard[i].pitch, expected[i].pitch);
            EXPECT_EQ(heard[i].velocity, expected[i].velocity);
            EXPECT_LE(heard[i].beat, expected[i].beat + 1e-9);
            EXPECT_GT(heard[i].beat, expected[i].beat - sample - 1e-9);
        }
    }

    // Where a list starts: playback begins a beat before its first event.
    static double firstTime(const QzVeskProcessor::EvList& list)
    {
        return list->empty() ? 0.0 : std::floor(list->front().time) - 1.0;
    }

    // A tick that tells whether it handed over new lists.
    bool tick()
    {
        const auto before = proc.pendingArranged;
        proc.timerCallback();
        return proc.pendingArranged != before;
    }
};

TEST_F(RoadOfTakeTest, ARecordedTakeIsArrangedAndPlayedBackAtItsSamples)
{
    ASSERT_TRUE(tick()) << "the first tick installs the empty lists";
    ASSERT_TRUE(proc.pendingArranged->empty());

    const auto through = recordTheme();
    EXPECT_EQ(through.size(), kTheme.size()) << "everything played while recording passes through";
    ASSERT_EQ(proc.recordState.load(), 3) << "stopping the host finishes the take";

    ASSERT_TRUE(tick());
    EXPECT_EQ(proc.recordState.load(), 0);
    ASSERT_EQ(proc.rawTake.size(), kTheme.size());
    for (const auto& p : kTheme)
    {
        const bool found = std::any_of(proc.rawTake.begin(), proc.rawTake.end(),
                                       [&](const qzv::Note& n)
                                       {
                                           return n.pitch == p.pitch && n.velocity == p.velocity
                                               && std::abs(n.start - p.beat) < 1e-9
                                               && std::abs(n.end - (p.beat + p.length)) < 1e-9;
                                       });
        EXPECT_TRUE(found) << "pitch " << p.pitch << " at beat " << p.beat;
    }
    EXPECT_GT(proc.result.melodyCount, 0);
    EXPECT_FALSE(proc.result.chords.empty());
    EXPECT_EQ(proc.result.status.rfind("Tonalità: ", 0), 0u) << proc.result.status;

    const auto arranged = proc.pendingArranged;
    ASSERT_FALSE(arranged->empty());
    const double from = firstTime(arranged), to = arranged->back().time + 1.0;
    const auto heard = playBack(from, to);
    EXPECT_EQ(proc.liveArranged, arranged) << "the audio thread took the new lists over";
    expectSame(heard, noteOns(arranged, from, to));
}

TEST_F(RoadOfTakeTest, WithVeskOffTheQuantisedTakeIsPlayed)
{
    tick();
    recordTheme();
    tick();

    setParam(qzvp::id::qOn, 1.0f);
    ASSERT_TRUE(tick()) << "switching the quantiser on re-arranges";
    setParam(qzvp::id::vesk, 0.0f);
    EXPECT_FALSE(tick()) << "switching the arrangement off does not";

    // The quantiser moved the theme: the take list follows the quantised take.
    bool moved = false;
    for (const auto& q : proc.quantisedTake)
        moved = moved
            || std::none_of(kTheme.begin(), kTheme.end(),
                            [&](const Played& p) { return p.pitch == q.pitch && std::abs(p.beat - q.start) < 1e-9; });
    ASSERT_TRUE(moved);

    const auto take = proc.pendingTake;
    const double from = -1.0, to = kThemeEnd + 1.0;
    const auto heard = playBack(from, to);
    expectSame(heard, noteOns(take, from, to));

    std::vector<qzv::Note> quantised = proc.quantisedTake;
    ASSERT_EQ(heard.size(), quantised.size());
    for (size_t i = 0; i < heard.size(); ++i)
    {
        EXPECT_EQ(heard[i].pitch, quantised[i].pitch);
        EXPECT_NEAR(heard[i].beat, quantised[i].start, 1.0 / kSamplesPerBeat120);
    }
}

TEST_F(RoadOfTakeTest, OnlyParametersThatShapeTheArrangementReArrangeAtTheNextTick)
{
    tick();
    recordTheme();
    tick();

    struct Case
    {
        const char* id;
        float value;
        bool rearranges;
    };
    const Case cases[] = {
        { qzvp::id::density, 0.95f, true }, { qzvp::id::style, 3.0f, true },      { qzvp::id::qSwing, 70.0f, true },
        { qzvp::id::context, 0.0f, true },  { qzvp::id::volume, -12.0f, false },  { qzvp::id::thru, 0.0f, false },
        { qzvp::id::vesk, 0.0f, false },    { qzvp::id::clickVol, -3.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto notesBefore = proc.result.notes.size();
        setParam(c.id, c.value);
        EXPECT_EQ(proc.reprocessPending.load(), c.rearranges);
        EXPECT_EQ(tick(), c.rearranges);
        EXPECT_FALSE(proc.reprocessPending.load());
        if (! c.rearranges)
        {
            EXPECT_EQ(proc.result.notes.size(), notesBefore);
        }
    }
    // Beyond its end a choice is held at its last entry, and the take still arranges.
    setParam(qzvp::id::style, 99.0f);
    ASSERT_TRUE(tick());
    EXPECT_EQ(proc.engineParams().style, 5);
    EXPECT_FALSE(proc.pendingArranged->empty());
}

TEST_F(RoadOfTakeTest, AStopWithoutACompleteNoteKeepsTheTakeAndTheArrangement)
{
    tick();
    recordTheme();
    tick();
    const auto takeBefore = proc.rawTake;

    // Armed and played, but nothing except a pedal change.
    proc.recordState = 1;
    head.jumpTo(0.0);
    head.play();
    block(MidiIn {}.pedal(true, 10));
    head.stop();
    block();
    ASSERT_EQ(proc.recordState.load(), 3);

    ASSERT_TRUE(tick()) << "re-arranged all the same";
    ASSERT_EQ(proc.rawTake.size(), takeBefore.size());
    for (size_t i = 0; i < takeBefore.size(); ++i)
        EXPECT_EQ(proc.rawTake[i].start, takeBefore[i].start);
    EXPECT_TRUE(proc.takePedals.empty()) << "the pedal change of the empty take is dropped";
    EXPECT_FALSE(proc.pendingArranged->empty());
}
} // namespace
