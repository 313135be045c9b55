#include "HostClock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr double kDefaultBpm = 120.0;
// A report whose frame lies this close to where the last one's count has got
// to continues it (a host rounding its frames); farther away it is a locate.
constexpr double kContinuationBeats = 0.02;

double usableBpm(const juce::Optional<double>& bpm) { return bpm && std::isfinite(*bpm) ? *bpm : kDefaultBpm; }

double samplesPerBeat(double sampleRate, double bpm) { return sampleRate * 60.0 / (bpm > 1.0 ? bpm : 1.0); }

// The beat of a frame reached by a locate: the frame at the tempo in force
// cannot know the tempo changes before it, so a bar the host names wins: the
// beat is the nearest one inside that bar.
double locatedBeat(const juce::AudioPlayHead::PositionInfo& position, std::int64_t frame, double spb)
{
    const double fromFrame = (double) frame / spb;
    const auto bar = position.getBarCount();
    const auto sig = position.getTimeSignature();
    if (! bar || ! sig || sig->numerator < 1)
        return fromFrame;
    const double quartersPerBar = sig->numerator * 4.0 / (sig->denominator < 2 ? 1 : sig->denominator);
    const double barStart = (double) *bar * quartersPerBar;
    return std::clamp(fromFrame, barStart, barStart + quartersPerBar);
}
} // namespace

std::optional<HostClock::Reading> HostClock::carried(double sampleRate) const
{
    // Counted from the report, so that no rounding adds up block by block.
    auto now = last;
    if (now && now->playing)
        now->beat += (double) samplesSinceReport / samplesPerBeat(sampleRate, now->bpm);
    return now;
}

std::optional<HostClock::Reading> HostClock::fromReport(const juce::AudioPlayHead::PositionInfo& position,
                                                        double sampleRate, bool fromFrame) const
{
    Reading r;
    r.bpm = usableBpm(position.getBpm());
    r.playing = position.getIsPlaying() || position.getIsRecording();
    if (const auto ppq = position.getPpqPosition(); ppq && std::isfinite(*ppq))
    {
        r.beat = *ppq;
        return r;
    }
    // An LV2 host that reports its frame but no beat (the wrapper reads only
    // an absolute beat, which not every LV2 host sends). While the frames run
    // on, the beat is the one counted so far at the tempo that was in force,
    // so a tempo change moves nothing; the frame alone at the new tempo would
    // put every beat before the change at that tempo. Other hosts without a
    // beat leave the loop to its own transport.
    const auto samples = position.getTimeInSamples();
    if (! fromFrame || ! samples || ! position.getBpm())
        return std::nullopt;
    const double spb = samplesPerBeat(sampleRate, r.bpm);
    if (lastFrame && last)
    {
        // Only a playing transport counts samples, so this is where the host's
        // frame should be now if nothing moved it.
        const auto off = *samples - (*lastFrame + samplesSinceReport);
        if ((double) std::llabs(off) <= kContinuationBeats * spb)
        {
            r.beat = carried(sampleRate)->beat + (double) off / spb;
            return r;
        }
    }
    r.beat = locatedBeat(position, *samples, spb);
    if (std::isfinite(r.beat))
        return r;
    return std::nullopt;
}

std::optional<HostClock::Reading> HostClock::read(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                                  int numSamples, double sampleRate, bool carryForward)
{
    std::optional<Reading> now;
    if (position)
        now = fromReport(*position, sampleRate, carryForward);
    if (now)
    {
        last = now;
        lastFrame = position->getTimeInSamples() ? std::optional<std::int64_t>(*position->getTimeInSamples())
                                                 : std::nullopt;
        samplesSinceReport = 0;
    }
    else if (carryForward && last)
        now = carried(sampleRate);
    if (! now)
        return std::nullopt;

    if (now->playing)
        samplesSinceReport += numSamples;
    return now;
}

void HostClock::reset()
{
    last.reset();
    lastFrame.reset();
    samplesSinceReport = 0;
}
