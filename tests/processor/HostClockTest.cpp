// The host clock: a play head that reports only when the position changes (as
// LV2 hosts do) is carried forward between reports; one that gives a frame but
// no beat has its beat derived from the frame.
#include "HostClock.h"

#include <gtest/gtest.h>

namespace
{
using Position = juce::AudioPlayHead::PositionInfo;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

Position report(std::optional<double> ppq, std::optional<juce::int64> frame, double bpm, bool playing)
{
    Position p;
    if (ppq)
        p.setPpqPosition(*ppq);
    if (frame)
        p.setTimeInSamples(*frame);
    p.setBpm(bpm);
    p.setIsPlaying(playing);
    return p;
}
} // namespace

TEST(HostClock, ReportsAndTheBlocksBetweenThem)
{
    const juce::Optional<Position> none;
    struct Step
    {
        juce::Optional<Position> position;
        bool carryForward;
        std::optional<double> beat; // expected; none means no host transport
        bool playing;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const double block = kBlock / 24000.0; // beats per block at 120 BPM
    const Case cases[] = {
        { "a beat each block", { { report(4.0, {}, 120.0, true), false, 4.0, true },
                                 { report(4.5, {}, 120.0, true), false, 4.5, true } } },
        { "no report and no carrying: no transport", { { report(4.0, {}, 120.0, true), false, 4.0, true },
                                                       { none, false, std::nullopt, false } } },
        { "carried while playing", { { report(4.0, {}, 120.0, true), true, 4.0, true },
                                     { none, true, 4.0 + block, true },
                                     { none, true, 4.0 + 2 * block, true } } },
        { "carried while stopped stays", { { report(8.0, {}, 120.0, false), true, 8.0, false },
                                           { none, true, 8.0, false } } },
        { "a new report replaces the carried one", { { report(4.0, {}, 120.0, true), true, 4.0, true },
                                                     { none, true, 4.0 + block, true },
                                                     { report(0.0, {}, 120.0, false), true, 0.0, false },
                                                     { none, true, 0.0, false } } },
        { "beat from the frame", { { report({}, 48000, 120.0, true), true, 2.0, true },
                                   { none, true, 2.0 + block, true } } },
        { "a frame is no beat for other hosts", { { report({}, 48000, 120.0, true), false, std::nullopt, false } } },
        { "frame without a tempo is no beat", { { [] { Position p; p.setTimeInSamples(48000); return p; }(), true,
                                                  std::nullopt, false } } },
        { "nothing known yet", { { none, true, std::nullopt, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostClock clock;
        int i = 0;
        for (const auto& s : c.steps)
        {
            SCOPED_TRACE(i++);
            const auto r = clock.read(s.position, kBlock, kRate, s.carryForward);
            ASSERT_EQ(r.has_value(), s.beat.has_value());
            if (r)
            {
                EXPECT_DOUBLE_EQ(r->beat, *s.beat);
                EXPECT_EQ(r->playing, s.playing);
                EXPECT_DOUBLE_EQ(r->bpm, 120.0);
            }
        }
    }
}

TEST(HostClock, CarriedBeatDoesNotDriftOverLongRuns)
{
    HostClock clock;
    clock.read(report(0.0, {}, 120.0, true), kBlock, kRate, true);
    std::optional<HostClock::Reading> r;
    const int blocks = 100000;
    for (int i = 0; i < blocks; ++i)
        r = clock.read({}, kBlock, kRate, true);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->beat, (double) blocks * kBlock / 24000.0);
}

TEST(HostClock, ResetForgetsTheLastReport)
{
    HostClock clock;
    clock.read(report(3.0, {}, 120.0, true), kBlock, kRate, true);
    clock.reset();
    EXPECT_FALSE(clock.read({}, kBlock, kRate, true));
}
