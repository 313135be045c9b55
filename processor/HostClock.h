#pragma once
// Follows a host's transport through its play head. Some hosts report the
// position only in the blocks where it changes (the LV2 convention; the
// framework's LV2 wrapper forgets the report after that block), so the clock
// can carry the last report forward until the next one arrives.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>

class HostClock
{
public:
    struct Reading
    {
        double beat = 0.0, bpm = 120.0;
        bool playing = false;
    };

    // The transport at the start of a block of numSamples samples, or nothing
    // when the host gives no beat position. Call it for every block the host
    // runs, bypassed ones too, so that the count stays with the host.
    // With carryForward (LV2 hosts), a block without a report continues from
    // the last one, and a report with a frame but no beat gives the beat of
    // that frame: counted on through the tempo changes while the frames run
    // on, found again from the host's bar after a locate.
    std::optional<Reading> read(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples,
                                double sampleRate, bool carryForward);
    // Forgets the last report (a new preparation starts from the host again).
    void reset();

private:
    std::optional<Reading> fromReport(const juce::AudioPlayHead::PositionInfo& position, double sampleRate,
                                      bool fromFrame) const;
    std::optional<Reading> carried(double sampleRate) const;

    std::optional<Reading> last;
    std::optional<std::int64_t> lastFrame; // the frame of the last report, when it gave one
    std::int64_t samplesSinceReport = 0;
};
