// The processor's 50 ms tick and re-arrangement, driven directly on a processor
// whose timer is stopped, so every tick happens where the test calls it.
#include "SameNotes.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qzvtest::sameNotes;

namespace
{
using Ev = QzVeskProcessor::Ev;

// Both are stored as raw parameter values below, where no range limits them.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Counts the change messages the processor broadcasts. JUCE delivers these later through the
// message loop and merges pending ones, so the count is only up to date after tick() has
// dispatched them.
struct MessageCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
};

class RearrangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The processor starts its 50 ms timer when constructed. It is stopped first, so no tick
        // can slip in between a test's own steps.
        processor.stopTimer();
        processor.addChangeListener(&messages);
    }
    // The members die in reverse order, the counter before the processor, so the listener has to
    // be taken off here or the broadcaster would keep a pointer to a dead object.
    void TearDown() override { processor.removeChangeListener(&messages); }

    // Writes the plain value straight into the tree, bypassing the framework's
    // clamping and the listener, so a tick re-arranges only when it decides to.
    void store(const char* id, float plain) { processor.parameters.getRawParameterValue(id)->store(plain); }

    // One tick; tells whether it handed over new playback lists.
    bool tick()
    {
        // No audio block runs in these tests to take the lists over, so the flag of an earlier
        // tick would stay set and make this one look like a handover.
        processor.swapPending = false;
        // Kept for the comparison below: a handover needs both the flag and a take list other than
        // the one pending before.
        const auto before = processor.pendingTake;
        processor.timerCallback();
        // Delivers the pending change message at once, so messages.count is already right when
        // tick() returns.
        processor.dispatchPendingMessages();
        return processor.swapPending.load() && processor.pendingTake != before;
    }

    // Consumes the constructor's request so later ticks show their own decisions.
    void settle()
    {
        tick();
        // The first tick announces its arrangement, which would otherwise be counted in the test
        // that follows.
        messages.count = 0;
    }

    QzVeskProcessor processor;
    MessageCounter messages;
};

TEST_F(RearrangeTest, FirstTickArrangesTheEmptyTakeAndInstallsTwoEmptyLists)
{
    // The constructor only asks for an arrangement. The lists themselves do not exist until the
    // first tick builds them.
    EXPECT_TRUE(processor.reprocessPending.load());
    EXPECT_EQ(processor.pendingArranged, nullptr);

    EXPECT_TRUE(tick());

    EXPECT_FALSE(processor.reprocessPending.load());
    // An empty take still gives two real lists of length zero, not null pointers, so both pointers
    // are asserted before they are followed.
    ASSERT_NE(processor.pendingArranged, nullptr);
    ASSERT_NE(processor.pendingTake, nullptr);
    EXPECT_TRUE(processor.pendingArranged->empty());
    EXPECT_TRUE(processor.pendingTake->empty());
    EXPECT_EQ(processor.result.key, -1);
    EXPECT_EQ(processor.result.status, "Nessuna nota catturata.");
    EXPECT_EQ(messages.count, 1);

    EXPECT_FALSE(tick()) << "nothing asked for a second re-arrangement";
}

TEST_F(RearrangeTest, FinishedTakeIsTakenOverAndArrangedInTheSameTick)
{
    settle();
    // The take and pedal that are in place when a new recording ends. Each row puts them back,
    // because the first row overwrites them.
    const std::vector<qzv::Note> previous { { 0.0, 1.0, 60, 90, 0 } };
    const std::vector<qzv::Pedal> previousPedals { { 0.0, true } };

    struct Case
    {
        const char* name;
        std::vector<qzv::Note> recorded;
        std::vector<qzv::Pedal> recordedPedals;
        bool replaces;
    };
    const Case cases[] = {
        { "complete notes replace the take",
          { { 0.0, 1.0, 64, 80, 0 }, { 1.0, 2.0, 67, 70, 0 }, { 0.0, 2.0, 48, 60, 0 } },
          { { 0.5, true }, { 1.5, false } },
          true },
        { "no complete note keeps the previous take and drops the pedals", {}, { { 0.5, true } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        processor.rawTake = previous;
        processor.takePedals = previousPedals;
        processor.recordedNotes.assign(c.recorded.begin(), c.recorded.end());
        processor.recordedPedals.assign(c.recordedPedals.begin(), c.recordedPedals.end());
        // The record states run 0 not armed, 1 armed, 2 recording, 3 finished and waiting for the
        // tick. The recorded lists are filled before this is set, since state 3 says they are
        // complete.
        processor.recordState = 3;

        EXPECT_TRUE(tick()) << "re-arranged in the tick that took the take";
        EXPECT_EQ(processor.recordState.load(), 0);

        // With no complete note the old notes and the old pedals stay together; the newly recorded
        // pedals do not join them.
        const auto& expectedTake = c.replaces ? c.recorded : previous;
        const size_t expectedPedals = c.replaces ? c.recordedPedals.size() : previousPedals.size();
        EXPECT_TRUE(sameNotes(processor.rawTake, expectedTake));
        EXPECT_TRUE(sameNotes(processor.quantisedTake, expectedTake)) << "quantiser off: an unchanged copy";
        EXPECT_EQ(processor.takePedals.size(), expectedPedals);
        ASSERT_NE(processor.pendingTake, nullptr);
        // Each note becomes an on and an off event, and each pedal change one event. The first row
        // gives 2 * 3 + 2 = 8 events, the second 2 * 1 + 1 = 3.
        EXPECT_EQ(processor.pendingTake->size(), 2 * expectedTake.size() + expectedPedals);
        EXPECT_FALSE(processor.pendingArranged->empty()) << "a take with notes gives an arrangement";
    }
}

TEST_F(RearrangeTest, TakeWithOnlyPedalsGivesAnEmptyArrangementAndAPedalOnlyTakeList)
{
    settle();
    // Written straight into the take, past the recording states, so the re-arrangement has to be
    // asked for by hand on the next line.
    processor.takePedals = { { 0.0, true }, { 2.0, false } };
    processor.reprocessPending = true;

    ASSERT_TRUE(tick());
    EXPECT_TRUE(processor.pendingArranged->empty());
    ASSERT_EQ(processor.pendingTake->size(), 2u);
    // Both events must be pedal events: no note may appear from a take that has none.
    for (const Ev& e : *processor.pendingTake)
        EXPECT_EQ(e.pedal, 1);
    // The same status as for an entirely empty take, since pedals alone do not count as something
    // captured.
    EXPECT_EQ(processor.result.status, "Nessuna nota catturata.");
}

TEST_F(RearrangeTest, StopRequestDisarmsOnlyWhileNothingPlays)
{
    settle();
    struct Case
    {
        const char* name;
        int state;
        bool stop, playing, offline;
        int expectedState;
        bool expectedStop;
    };
    // The tick may act only in the first row: armed, a stop requested, the transport still and no
    // offline render. Then it clears both the state and the request. In the other rows with a
    // request, the request must survive for the audio thread to handle.
    const Case cases[] = {
        { "armed and stopped disarms", 1, true, false, false, 0, false },
        { "armed while playing is left to the audio thread", 1, true, true, false, 1, true },
        { "armed while rendering offline is left to the audio thread", 1, true, false, true, 1, true },
        { "armed without a request stays armed", 1, false, false, false, 1, false },
        { "recording is finished by the audio thread, not here", 2, true, false, false, 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All four inputs are set for each row, so no row depends on what the tick did in the one
        // before.
        processor.recordState = c.state;
        processor.stopRequest = c.stop;
        processor.isPlaying = c.playing;
        processor.setNonRealtime(c.offline);

        tick();

        EXPECT_EQ(processor.recordState.load(), c.expectedState);
        EXPECT_EQ(processor.stopRequest.load(), c.expectedStop);
    }
    processor.setNonRealtime(false);
}

TEST_F(RearrangeTest, StateChangesAndNewArrangementsAreAnnounced)
{
    settle();
    // Nothing has changed since settle(), so this tick must stay silent.
    tick();
    EXPECT_EQ(messages.count, 0) << "an unchanged state is not announced";

    // The tick compares recordState with lastRecordState, announces a difference and stores the
    // new value. That is why the second tick below, with the state still 1, adds no message.
    processor.recordState = 1;
    tick();
    EXPECT_EQ(messages.count, 1);
    EXPECT_EQ(processor.lastRecordState, 1);

    tick();
    EXPECT_EQ(messages.count, 1);

    // The record state stays at 1 here, so the one further message can only come from the new
    // arrangement.
    processor.reprocessPending = true;
    ASSERT_TRUE(tick());
    EXPECT_EQ(messages.count, 2) << "a finished re-arrangement is announced too";
}

TEST_F(RearrangeTest, TempoChangesReArrangeOnlyWithTheQuantiserOnAndBeyondHalfABpm)
{
    struct Case
    {
        const char* name;
        float qOn;
        double bpm;
        bool rearranges;
    };
    // The distance to the tempo of the last arrangement must be greater than 0.5, not equal to it.
    // 120.5 - 120 is exactly 0.5 in binary, so the first row tests the limit itself.
    const Case cases[] = {
        { "half a bpm faster is jitter", 1.0f, 120.5, false },
        { "0.6 bpm faster re-arranges", 1.0f, 120.6, true },
        { "0.6 bpm slower re-arranges", 1.0f, 119.4, true },
        { "quantiser off ignores the tempo", 0.0f, 200.0, false },
        { "quantiser switch exactly at 0.5 is off", 0.5f, 200.0, false },
        { "a tempo that is not a number is ignored", 1.0f, std::numeric_limits<double>::quiet_NaN(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each row starts from the same reference: an arrangement forced with the quantiser off at
        // 120 bpm. The tempo is remembered even while the quantiser is off.
        store(qzvp::id::qOn, 0.0f);
        processor.currentBpm = 120.0;
        processor.reprocessPending = true;
        tick();
        ASSERT_DOUBLE_EQ(processor.bpmAtLastReprocess, 120.0);

        // store() does not reach the listener, so switching the quantiser on asks for nothing by
        // itself and the tempo alone decides the next tick.
        store(qzvp::id::qOn, c.qOn);
        processor.currentBpm = c.bpm;
        EXPECT_EQ(tick(), c.rearranges);
        if (c.rearranges)
        {
            EXPECT_DOUBLE_EQ(processor.bpmAtLastReprocess, c.bpm);
            // After the row at 120.6 the distance is measured from 120.6, so it is zero. If the
            // reference were not moved, each tick would arrange the take again.
            EXPECT_FALSE(tick()) << "the new tempo is now the reference";
        }
    }
}

// Each engine setting comes from its own parameter, whatever the others hold:
// one setting changed at a time, every other keeps its start value.
TEST_F(RearrangeTest, EngineSettingsFollowTheParameters)
{
    // stored is the raw parameter value, while atStart and expected are what the engine reads
    // before and after the change. They can differ from the raw value: octave choice 2 reads as 1,
    // since the choices start one octave down. read picks the field and is a plain function
    // pointer, so the lambdas can't capture anything.
    struct Case
    {
        const char* what;
        const char* id; // nullptr: not a parameter
        float stored;
        double atStart, expected;
        double (*read)(const qzv::Params&);
    };
    const Case cases[] = {
        { "style", qzvp::id::style, 5.0f, 0.0, 5.0, [](const qzv::Params& p) { return (double) p.style; } },
        { "density", qzvp::id::density, 0.25f, 0.6, 0.25, [](const qzv::Params& p) { return (double) p.density; } },
        { "extensions", qzvp::id::extensions, 1.0f, 0.5, 1.0,
          [](const qzv::Params& p) { return (double) p.extensions; } },
        { "reharmonisation", qzvp::id::reharm, 0.75f, 0.3, 0.75,
          [](const qzv::Params& p) { return (double) p.reharm; } },
        { "left hand", qzvp::id::leftHand, 7.0f, 0.0, 7.0, [](const qzv::Params& p) { return (double) p.leftHand; } },
        { "pedal", qzvp::id::pedal, 1.0f, 0.0, 1.0, [](const qzv::Params& p) { return p.pedal ? 1.0 : 0.0; } },
        { "octave: the third choice is one up", qzvp::id::octave, 2.0f, 0.0, 1.0,
          [](const qzv::Params& p) { return (double) p.octave; } },
        { "humanise", qzvp::id::humanize, 0.0f, 0.3, 0.0, [](const qzv::Params& p) { return (double) p.humanize; } },
        { "accent", qzvp::id::accent, 0.9f, 0.5, 0.9, [](const qzv::Params& p) { return (double) p.accent; } },
        { "bass motion", qzvp::id::bassMotion, 0.1f, 0.45, 0.1,
          [](const qzv::Params& p) { return (double) p.bassMotion; } },
        { "sustain", qzvp::id::sustain, 1.0f, 2.0, 1.0, [](const qzv::Params& p) { return (double) p.sustain; } },
        { "beats a bar follow the time signature", nullptr, 3.0f, 4.0, 3.0,
          [](const qzv::Params& p) { return p.beatsPerBar; } },
        { "the seed is always 7", nullptr, 0.0f, 7.0, 7.0, [](const qzv::Params& p) { return (double) p.seed; } },
    };
    // Checks every field on each call. The changed row is recognised by its address in cases,
    // hence the loops by reference: a copy would never match. With nullptr no row matches, so all
    // fields must hold their start values.
    const auto expectAll = [&](const Case* changed)
    {
        const qzv::Params p = processor.engineParams();
        // The tolerance covers settings kept as floats: 0.6f differs from the double 0.6 by about
        // 2.4e-8.
        for (const auto& c : cases)
            EXPECT_NEAR(c.read(p), &c == changed ? c.expected : c.atStart, 1e-6) << c.what;
    };
    // Checks the start values first, so a wrong default is reported here and not as a side effect
    // of some change.
    expectAll(nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The start value is remembered and written back after the check, so the next row again
        // differs from the start in one setting only.
        const float before = c.id != nullptr ? processor.parameters.getRawParameterValue(c.id)->load() : 0.0f;
        if (c.id != nullptr)
            store(c.id, c.stored);
        else if (c.stored != 0.0f)
            processor.quartersPerBar = c.stored;
        expectAll(&c);
        if (c.id != nullptr)
            store(c.id, before);
        // Undoes the row that sets 3 quarters a bar; for the other rows it changes nothing.
        processor.quartersPerBar = 4.0;
    }
}

TEST_F(RearrangeTest, ChoicesRoundHalfToEvenAndSwitchesTurnOnAboveHalf)
{
    // One raw value goes to a style, an octave and a switch at the same time, to show the three
    // readings side by side.
    struct Case
    {
        const char* name;
        float value;
        int style, octave;
        bool pedal;
    };
    // The octave is the rounded choice minus 1: 3.5 rounds to 4 and gives 3, 0.5 rounds to 0 and
    // gives -1. The switch does not round; it tests for more than 0.5, so 0.51 is on and 0.5 is
    // off.
    const Case cases[] = {
        { "2.5 rounds down to the even 2", 2.5f, 2, 1, true },
        { "3.5 rounds up to the even 4", 3.5f, 4, 3, true },
        { "0.5 is 0 and the switch is still off", 0.5f, 0, -1, false },
        { "just above 0.5 rounds up and switches on", 0.51f, 1, 0, true },
        { "a value that is not a number reads as 0", kNaN, 0, -1, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        store(qzvp::id::style, c.value);
        store(qzvp::id::octave, c.value);
        store(qzvp::id::pedal, c.value);
        const qzv::Params p = processor.engineParams();
        EXPECT_EQ(p.style, c.style);
        EXPECT_EQ(p.octave, c.octave);
        EXPECT_EQ(p.pedal, c.pedal);
    }
}

TEST_F(RearrangeTest, QuantiserSettingsFollowTheParameters)
{
    // The start values, before anything is stored. Swing is already a fraction here, although its
    // parameter holds a percentage.
    const qzq::Params defaults = processor.quantParams();
    EXPECT_FALSE(defaults.on);
    EXPECT_EQ(defaults.grid, 1);
    EXPECT_FLOAT_EQ(defaults.swing, 0.62f);
    EXPECT_FLOAT_EQ(defaults.melodyStrength, 0.5f);
    EXPECT_FLOAT_EQ(defaults.chordStrength, 0.85f);
    EXPECT_FLOAT_EQ(defaults.tolerance, 0.15f);
    EXPECT_FLOAT_EQ(defaults.range, 1.0f);
    EXPECT_FLOAT_EQ(defaults.alignMs, 30.0f);
    EXPECT_FLOAT_EQ(defaults.pushMs, 0.0f);
    EXPECT_EQ(defaults.ends, 0);
    EXPECT_FLOAT_EQ(defaults.dynamics, 0.0f);
    EXPECT_DOUBLE_EQ(defaults.bpm, 120.0);

    // Each value below differs from its default above, so a setting that ignores its parameter
    // can't pass by chance.
    store(qzvp::id::qOn, 1.0f);
    store(qzvp::id::qGrid, 6.0f);
    store(qzvp::id::qSwing, 66.5f);
    store(qzvp::id::qMel, 0.7f);
    store(qzvp::id::qChords, 0.2f);
    store(qzvp::id::qTol, 0.05f);
    store(qzvp::id::qRange, 0.8f);
    store(qzvp::id::qAlign, 80.0f);
    store(qzvp::id::qPush, -40.0f);
    store(qzvp::id::qEnds, 1.0f);
    store(qzvp::id::qDyn, 0.1f);
    // The tempo is not a parameter: the quantiser takes it from the last one the processor saw.
    processor.currentBpm = 97.0;

    const qzq::Params q = processor.quantParams();
    EXPECT_TRUE(q.on);
    EXPECT_EQ(q.grid, 6);
    // Swing alone is rescaled, from percent to a fraction: 66.5 / 100 = 0.665. The other numbers
    // arrive as stored, milliseconds included.
    EXPECT_FLOAT_EQ(q.swing, 0.665f);
    EXPECT_FLOAT_EQ(q.melodyStrength, 0.7f);
    EXPECT_FLOAT_EQ(q.chordStrength, 0.2f);
    EXPECT_FLOAT_EQ(q.tolerance, 0.05f);
    EXPECT_FLOAT_EQ(q.range, 0.8f);
    EXPECT_FLOAT_EQ(q.alignMs, 80.0f);
    EXPECT_FLOAT_EQ(q.pushMs, -40.0f);
    EXPECT_EQ(q.ends, 1);
    EXPECT_FLOAT_EQ(q.dynamics, 0.1f);
    EXPECT_DOUBLE_EQ(q.bpm, 97.0);
}

TEST_F(RearrangeTest, TheQuantisedTakeFeedsTheTakeListAndLeavesTheRawTake)
{
    settle();
    // A lone low note 0.07 beats before the swung eighth at 0.62 moves 85 % of the way.
    processor.rawTake = { { 0.55, 1.55, 50, 80, 0 } };
    // Only the switch is changed; the swing of 0.62 and the chord strength of 0.85 used here are
    // the defaults.
    store(qzvp::id::qOn, 1.0f);
    processor.reprocessPending = true;
    ASSERT_TRUE(tick());

    // The raw take must stay as played. Otherwise each further arrangement would quantise notes
    // that had already been moved.
    EXPECT_DOUBLE_EQ(processor.rawTake[0].start, 0.55);
    ASSERT_EQ(processor.quantisedTake.size(), 1u);
    // 0.55 + 0.85 * (0.62 - 0.55) = 0.6095.
    EXPECT_NEAR(processor.quantisedTake[0].start, 0.6095, 1e-6);
    ASSERT_EQ(processor.pendingTake->size(), 2u);
    // The take list is built from the quantised copy: its first event is the note-on at the moved
    // time, and the second is the note-off.
    EXPECT_NEAR(processor.pendingTake->front().time, 0.6095, 1e-6);
    EXPECT_EQ(processor.pendingTake->front().on, 1);
    EXPECT_DOUBLE_EQ(processor.bpmAtLastReprocess, 120.0);
}

TEST_F(RearrangeTest, ValuesAtAndBeyondTheirEndsNeverBreakATick)
{
    settle();
    // Ordinary notes mixed with ones at or past an edge: no length and velocity 0, pitch -3 with
    // velocity 200, pitch 140, a start that is not a number and an end at infinity.
    const std::vector<qzv::Note> take {
        { 0.0, 1.0, 60, 100, 0 },         { 0.0, 1.0, 64, 90, 0 },
        { 1.0, 2.0, 67, 127, 0 },         { 2.0, 2.0, 70, 0, 0 },
        { -1.0, 0.5, -3, 200, 0 },        { 3.0, 4.0, 140, 64, 0 },
        { std::nan(""), 1.0, 62, 80, 0 }, { 0.5, std::numeric_limits<double>::infinity(), 65, 80, 0 },
    };
    struct Case
    {
        const char* name;
        float value;
        double bpm, quarters;
    };
    // The first value goes into every parameter in turn, the other two stand in for the tempo and
    // bar length that would come from the host. Zero and negative ones are included because both
    // numbers are natural divisors.
    const Case cases[] = {
        { "every value at its lower end", 0.0f, 30.0, 1.0 },
        { "every value far above its range", 1.0e6f, 1.0e6, 64.0 },
        { "every value far below its range", -1.0e6f, -120.0, -4.0 },
        { "values that are not numbers", kNaN, std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { "infinite values", kInf, std::numeric_limits<double>::infinity(), 4.0 },
    };
    // These 23 ids match the number of parameters that ask for a re-arrangement in
    // ProcessorTest.cpp.
    const char* const ids[] = { qzvp::id::style,    qzvp::id::density, qzvp::id::extensions, qzvp::id::reharm,
                                qzvp::id::leftHand, qzvp::id::pedal,   qzvp::id::octave,     qzvp::id::humanize,
                                qzvp::id::accent,   qzvp::id::context, qzvp::id::bassMotion, qzvp::id::sustain,
                                qzvp::id::qOn,      qzvp::id::qGrid,   qzvp::id::qSwing,     qzvp::id::qMel,
                                qzvp::id::qChords,  qzvp::id::qTol,    qzvp::id::qRange,     qzvp::id::qAlign,
                                qzvp::id::qPush,    qzvp::id::qEnds,   qzvp::id::qDyn };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Goes past the range limits, so the code that reads the values has to cope with them
        // itself.
        for (const char* id : ids)
            store(id, c.value);
        processor.currentBpm = c.bpm;
        processor.quartersPerBar = c.quarters;
        processor.recordedNotes.assign(take.begin(), take.end());
        processor.recordedPedals.assign({ { 0.0, true }, { 1.0, false } });
        processor.recordState = 3;

        EXPECT_TRUE(tick());
        EXPECT_EQ(processor.recordState.load(), 0);
        ASSERT_NE(processor.pendingArranged, nullptr);
        // Even a take full of odd notes must end with a message for the user.
        EXPECT_FALSE(processor.result.status.empty());
        for (const Ev& e : *processor.pendingArranged)
            EXPECT_LE(e.pitch, 127);
    }
}

// The audio thread bisects on time and sends what it finds: every list a tick
// hands over must be time-ordered and hold only sendable events.
TEST_F(RearrangeTest, GeneratedTakesAndSettingsAlwaysGivePlayableLists)
{
    settle();
    // The fixed seed gives the same sequence on each run, so a failure reported as "run 17" can be
    // repeated. Adding or moving a random call changes all the cases after it.
    juce::Random random(20240611);
    const double odd[] = { std::nan(""), std::numeric_limits<double>::infinity(), -1.0e9, 1.0e9, -0.0 };
    // One time in 40 is an odd one; the rest lie from -2 up to just under 62 beats, so some fall
    // before the start of the song.
    auto time = [&] { return random.nextInt(40) == 0 ? odd[random.nextInt(5)] : random.nextDouble() * 64.0 - 2.0; };
    const char* const ids[] = { qzvp::id::style,  qzvp::id::density, qzvp::id::reharm,  qzvp::id::leftHand,
                                qzvp::id::octave, qzvp::id::accent,  qzvp::id::sustain, qzvp::id::qOn,
                                qzvp::id::qGrid,  qzvp::id::qSwing,  qzvp::id::qAlign,  qzvp::id::qPush,
                                qzvp::id::qEnds,  qzvp::id::qDyn,    qzvp::id::pedal,   qzvp::id::humanize };

    for (int run = 0; run < 300; ++run)
    {
        SCOPED_TRACE(testing::Message() << "run " << run);
        processor.recordedNotes.clear();
        processor.recordedPedals.clear();
        // From 0 to 119 notes, so empty recordings occur as well. These keep the previous take,
        // which must still give two valid lists.
        const int count = random.nextInt(120);
        for (int i = 0; i < count; ++i)
        {
            const double start = time();
            // Half the notes end within four beats of their start. The others get an unrelated
            // end, which may lie before the start or not be finite.
            const double end = random.nextBool() ? start + random.nextDouble() * 4.0 : time();
            // The upper end of a JUCE range is left out: pitches run from -20 to 149 and
            // velocities from -10 to 299, well outside MIDI's 0 to 127 on both sides.
            processor.recordedNotes.push_back(
                { start, end, random.nextInt({ -20, 150 }), random.nextInt({ -10, 300 }), random.nextInt(5) });
        }
        for (int i = random.nextInt(10); i > 0; --i)
            processor.recordedPedals.push_back({ time(), random.nextBool() });
        // One value in ten is not a number; the others lie between -5 and 105, whatever range the
        // parameter has. Settings not in the list keep their defaults.
        for (const char* id : ids)
            store(id, random.nextInt(10) == 0 ? kNaN : random.nextFloat() * 110.0f - 5.0f);
        // A tempo of 0 turns up about once in ten runs; otherwise it lies between 20 and 320.
        processor.currentBpm = random.nextInt(10) == 0 ? 0.0 : 20.0 + random.nextDouble() * 300.0;
        processor.recordState = 3;

        ASSERT_TRUE(tick());
        for (const auto& list : { processor.pendingArranged, processor.pendingTake })
        {
            ASSERT_NE(list, nullptr);
            for (size_t i = 0; i < list->size(); ++i)
            {
                const Ev& e = (*list)[i];
                // Checked before the order, because a time that is not a number has no place in an
                // ordered list and would mislead a bisection.
                ASSERT_TRUE(std::isfinite(e.time));
                ASSERT_LE(e.pitch, 127);
                // Only note-ons need a value from 1 to 127: MIDI treats a note-on with velocity 0
                // as a note-off, so the note would never sound.
                if (e.on == 1)
                {
                    ASSERT_TRUE(e.value >= 1 && e.value <= 127);
                }
                if (i > 0)
                {
                    // Equal times are allowed, as in a chord; a bisection only needs times that
                    // never go back.
                    ASSERT_LE((*list)[i - 1].time, e.time);
                }
            }
        }
    }
}
} // namespace
