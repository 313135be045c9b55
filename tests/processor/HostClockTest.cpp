// The host clock: a play head that reports only when the position changes (as
// LV2 hosts do) is carried forward between reports; one that gives a frame but
// no beat (LV2 hosts) has its beat counted on through tempo changes and found
// from the host's bar after a locate.
#include "HostClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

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
        { "a beat each block",
          { { report(4.0, {}, 120.0, true), false, 4.0, true }, { report(4.5, {}, 120.0, true), false, 4.5, true } } },
        { "no report and no carrying: no transport",
          { { report(4.0, {}, 120.0, true), false, 4.0, true }, { none, false, std::nullopt, false } } },
        { "carried while playing",
          { { report(4.0, {}, 120.0, true), true, 4.0, true },
            { none, true, 4.0 + block, true },
            { none, true, 4.0 + 2 * block, true } } },
        { "carried while stopped stays",
          { { report(8.0, {}, 120.0, false), true, 8.0, false }, { none, true, 8.0, false } } },
        { "a new report replaces the carried one",
          { { report(4.0, {}, 120.0, true), true, 4.0, true },
            { none, true, 4.0 + block, true },
            { report(0.0, {}, 120.0, false), true, 0.0, false },
            { none, true, 0.0, false } } },
        { "beat from the frame",
          { { report({}, 48000, 120.0, true), true, 2.0, true }, { none, true, 2.0 + block, true } } },
        { "a frame is no beat for other hosts", { { report({}, 48000, 120.0, true), false, std::nullopt, false } } },
        { "frame without a tempo is no beat",
          { { []
              {
                  Position p;
                  p.setTimeInSamples(48000);
                  return p;
              }(),
              true, std::nullopt, false } } },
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

// LV2 hosts send a frame, a tempo and a bar but no beat. The host here keeps
// its tempo for a block (the tempo at the block's start, as a JACK timebase
// does) and counts its beat on; the clock must read that beat in every block
// through tempo changes, ramps, stops and locates.
namespace
{
constexpr int kHostBlock = 480; // 0.02 beats at 120 BPM: tempo changes fall on block starts

struct FrameOnlyHost
{
    enum class Reports
    {
        onChange,
        everyBlock
    }; // as jalv does, as Ardour does
    Reports reports = Reports::onChange;
    bool sendsBar = true;
    std::function<double(double beat)> tempoAt; // the host's tempo map

    struct Spot
    {
        juce::int64 frame;
        double beat;
    };
    std::vector<Spot> passed; // block starts played so far, for locates back
    juce::int64 frame = 0;
    double beat = 0.0;
    bool playing = false;
    bool moved = true; // the next block must report

    double bpm() const { return tempoAt(beat); }

    juce::Optional<Position> block(bool dropped)
    {
        juce::Optional<Position> p;
        const bool report = reports == Reports::everyBlock || moved || (! passed.empty() && bpm() != lastBpm);
        if (report && ! dropped)
        {
            Position r;
            r.setTimeInSamples(frame);
            r.setBpm(bpm());
            r.setIsPlaying(playing);
            if (sendsBar)
            {
                r.setBarCount((juce::int64) std::floor(beat / 4.0 + 1e-9));
                r.setTimeSignature(juce::AudioPlayHead::TimeSignature { 4, 4 });
            }
            p = r;
        }
        moved = false;
        lastBpm = bpm();
        return p;
    }
    void advance()
    {
        passed.push_back({ frame, beat });
        if (! playing)
            return;
        frame += kHostBlock;
        beat += kHostBlock * bpm() / (60.0 * kRate);
    }
    void locate(double toBeat)
    {
        const auto spot = std::find_if(passed.begin(), passed.end(),
                                       [&](const Spot& s) { return std::abs(s.beat - toBeat) < 1e-9; });
        ASSERT_NE(spot, passed.end()) << "locate to a beat the host has not passed";
        frame = spot->frame;
        beat = spot->beat;
        moved = true;
    }
    void setPlaying(bool p)
    {
        playing = p;
        moved = true;
    }

private:
    double lastBpm = 0.0;
};
} // namespace

TEST(HostClock, FrameOnlyHostsThroughTempoChangesAndLocates)
{
    struct Action
    {
        enum Kind
        {
            play,
            playDropped,
            stop,
            start,
            locate
        } kind;
        double arg; // play: until this beat; locate: to this beat
    };
    struct Case
    {
        const char* name;
        FrameOnlyHost::Reports reports;
        bool sendsBar;
        std::function<double(double)> tempo;
        std::vector<Action> actions;
    };
    const auto change = [](double beat) { return beat < 6.0 - 1e-9 ? 120.0 : 90.0; };
    // 100 to 200 BPM over 8 s is about 20 beats; the host steps it each block.
    const auto ramp = [](double beat) { return beat < 20.0 ? 100.0 + 5.0 * beat : 200.0; };
    using R = FrameOnlyHost::Reports;
    const Case cases[] = {
        { "a tempo change reported in its block only", R::onChange, true, change, { { Action::play, 16.0 } } },
        { "a tempo change reported in every block", R::everyBlock, true, change, { { Action::play, 16.0 } } },
        { "a tempo change without bars", R::onChange, false, change, { { Action::play, 16.0 } } },
        { "a tempo ramp reported in every block", R::everyBlock, true, ramp, { { Action::play, 24.0 } } },
        // Blocks the host runs without a report reach the clock all the same
        // (bypassed ones too): its reports then continue the count.
        { "reports left out for a stretch (bypass-like), then the change",
          R::everyBlock,
          true,
          change,
          { { Action::play, 2.0 }, { Action::playDropped, 5.0 }, { Action::play, 9.0 } } },
        { "stopped after the change and started where it stopped",
          R::onChange,
          true,
          change,
          { { Action::play, 9.0 },
            { Action::stop, 0 },
            { Action::play, 9.0 },
            { Action::start, 0 },
            { Action::play, 12.0 } } },
        { "a locate back to a bar after the change",
          R::onChange,
          true,
          change,
          { { Action::play, 16.0 }, { Action::locate, 12.0 }, { Action::play, 14.0 } } },
        { "a locate back before the change while stopped, then through it again",
          R::onChange,
          true,
          change,
          { { Action::play, 16.0 },
            { Action::stop, 0 },
            { Action::locate, 4.0 },
            { Action::play, 4.0 },
            { Action::start, 0 },
            { Action::play, 10.0 } } },
        { "a locate back to the start without bars",
          R::onChange,
          false,
          change,
          { { Action::play, 16.0 }, { Action::locate, 0.0 }, { Action::play, 7.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameOnlyHost host;
        host.reports = c.reports;
        host.sendsBar = c.sendsBar;
        host.tempoAt = c.tempo;
        host.setPlaying(true);
        HostClock clock;
        double worst = 0.0;
        int blocks = 0;
        const auto runBlock = [&](bool dropped)
        {
            const double beat = host.beat, bpm = host.bpm();
            const bool playing = host.playing;
            const auto r = clock.read(host.block(dropped), kHostBlock, kRate, true);
            ASSERT_TRUE(r);
            worst = std::max(worst, std::abs(r->beat - beat));
            EXPECT_EQ(r->playing, playing) << "block " << blocks;
            if (! dropped)
            {
                EXPECT_DOUBLE_EQ(r->bpm, bpm) << "block " << blocks;
            }
            host.advance();
            ++blocks;
        };
        for (const auto& a : c.actions)
        {
            switch (a.kind)
            {
                case Action::play:
                case Action::playDropped:
                    for (int guard = 0; guard < 10000 && (host.beat < a.arg - 1e-9 || ! host.playing); ++guard)
                    {
                        runBlock(a.kind == Action::playDropped);
                        if (! host.playing)
                            break; // a stopped host stays: one block shows it
                    }
                    break;
                case Action::stop: host.setPlaying(false); break;
                case Action::start: host.setPlaying(true); break;
                case Action::locate: host.locate(a.arg); break;
            }
        }
        EXPECT_LT(worst, 1e-9) << "the clock left the host's beat, " << blocks << " blocks";
    }
}
