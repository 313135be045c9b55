#include "ClickEvents.h"

#include <algorithm>
#include <cmath>

namespace
{
struct Sound
{
    double frequency;
    double amplitude; // times the click volume
};
constexpr Sound kFirstBeat { 1750.0, 1.0 };
constexpr Sound kOtherBeat { 1250.0, 0.7 };
constexpr Sound kSubdivision { 900.0, 0.35 };

// Subdivision offsets within a beat, by "click_sub".
struct Subdivision
{
    int count;
    double offsets[2];
};
constexpr Subdivision kSubdivisions[] = {
    { 0, { 0.0, 0.0 } },             // "Nessuna"
    { 1, { 1.0 / 2.0, 0.0 } },       // "Crome"
    { 2, { 1.0 / 3.0, 2.0 / 3.0 } }, // "Terzine"
    { 1, { 2.0 / 3.0, 0.0 } },       // "Crome swing (66%)"
};

// A beat this close before a block boundary belongs to the block after it:
// block starts are sums of block lengths and can land a hair past a beat.
// Both ends of the block move by it, so a beat at a boundary is clicked once,
// not at the end of one block and again at the start of the next.
constexpr double kBoundaryTolerance = 1e-9;
// Lifts a beat's position in the bar over the rounding of fmod.
constexpr double kIndexTolerance = 1e-6;
// However fast a host's tempo, one block looks at no more beats than this:
// a beat filter that lets few through cannot make the audio thread spin.
constexpr int kMaxBeatsVisited = 4096;

double roundHalfEven(double x)
{
    const double down = std::floor(x);
    const double diff = x - down;
    if (diff < 0.5)
        return down;
    if (diff > 0.5)
        return down + 1.0;
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}
} // namespace

void ClickEvents::add(int offset, double frequency, double amplitude)
{
    if (count < kMaxEvents)
        events[(std::size_t) count++] = { offset, frequency, amplitude };
}

void ClickEvents::build(const Settings& settings, double start, double end, double samplesPerBeat, int numSamples)
{
    count = 0;
    if (numSamples <= 0 || ! std::isfinite(start) || ! std::isfinite(end) || ! std::isfinite(samplesPerBeat))
        return;

    const double q = settings.quartersPerBar >= 1.0 ? settings.quartersPerBar : 1.0; // NaN gives 1 too
    const double qi = std::max(1.0, roundHalfEven(q));
    const auto& sub = settings.subdivision >= 1 && settings.subdivision <= 3 ? kSubdivisions[settings.subdivision]
                                                                             : kSubdivisions[0];
    const auto offsetOf = [&](double beat)
    {
        const double d = (beat - start) * samplesPerBeat;
        if (! (d > 0.0))
            return 0;
        return d < (double) (numSamples - 1) ? (int) d : numSamples - 1;
    };

    const double from = start - kBoundaryTolerance;
    const double to = end - kBoundaryTolerance;
    double b = std::floor(start);
    for (int visited = 0; b < to && count < kMaxEvents && visited < kMaxBeatsVisited; ++visited)
    {
        if (b >= from)
        {
            // The remainder keeps the sign of the beat: count-in beats before 0
            // get the indices 0, -3, -2, -1 in four.
            const double r = std::fmod(std::floor(std::fmod(b, q) + kIndexTolerance), qi);
            const bool passes = settings.beats == 1 ? std::fmod(r, 2.0) == 1.0 : settings.beats == 2 ? r == 0.0 : true;
            if (passes)
            {
                const auto& sound = r == 0.0 ? kFirstBeat : kOtherBeat;
                add(offsetOf(b), sound.frequency, sound.amplitude * settings.gain);
            }
        }
        for (int k = 0; k < sub.count && count < kMaxEvents; ++k)
        {
            const double at = b + sub.offsets[k];
            if (at >= from && at < to)
                add(offsetOf(at), kSubdivision.frequency, kSubdivision.amplitude * settings.gain);
        }

        const double next = b + 1.0;
        if (next == b) // beyond the precision of whole beats
            break;
        b = next;
    }
}
