#include "HostClock.h"

#include <cmath>

namespace
{
constexpr double kDefaultBpm = 120.0;

double usableBpm(const juce::Optional<double>& bpm)
{
    return bpm && std::isfinite(*bpm) ? *bpm : kDefaultBpm;
}

double samplesPerBeat(double sampleRate, double bpm) { return sampleRate * 60.0 / (bpm > 1.0 ? bpm : 1.0); }
} // namespace

std::optional<HostClock::Reading> HostClock::fromReport(const juce::AudioPlayHead::PositionInfo& position,
                                                        double sampleRate, bool fromFrame)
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
    // an absolute beat, which not every LV2 host sends): the beat follows from
    // the frame at the reported tempo. Other hosts without a beat leave the
    // loop to its own transport.
    if (const auto samples = position.getTimeInSamples(); fromFrame && samples && position.getBpm())
    {
        r.beat = (double) *samples / samplesPerBeat(sampleRate, r.bpm);
        if (std::isfinite(r.beat))
            return r;
    }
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
        samplesSinceReport = 0;
    }
    else if (carryForward && last)
    {
        // Counted from the report, so that no rounding adds up block by block.
        now = last;
        if (now->playing)
            now->beat += (double) samplesSinceReport / samplesPerBeat(sampleRate, now->bpm);
    }
    if (! now)
        return std::nullopt;

    if (now->playing)
        samplesSinceReport += numSamples;
    return now;
}

void HostClock::reset() { last.reset(); }
