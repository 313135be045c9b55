#include "Quantize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace qzq
{
namespace
{
// Capture half-width of each grid kind in beats; any other kind uses a quarter beat.
constexpr std::array<double, 7> kHalfWidth { 1.0 / 2, 1.0 / 4, 1.0 / 6, 1.0 / 8, 1.0 / 12, 1.0 / 6, 1.0 / 12 };
constexpr double kOtherHalfWidth = 1.0 / 4;

constexpr double kFallbackBeatsPerMs = 0.002; // 120 BPM, when the tempo is unknown
constexpr double kGroupMs = 25.0;             // notes this close always count as struck together
constexpr double kCaptureSlack = 1e-9;        // keeps a note exactly on the window's edge inside
constexpr double kMinLength = 0.03;
constexpr double kRepeatGap = 0.005; // gap left before a repeated note
constexpr double kRepeatMinLength = 0.02;
constexpr int kLowestLoneMelody = 60; // a lone note from middle C up is melody
constexpr int kPitches = 128;

bool before(const qzv::Note& a, const qzv::Note& b)
{
    return a.start < b.start || (a.start == b.start && a.pitch < b.pitch);
}

double nearestStep(double x, double step)
{
    return std::round(x / step) * step;
}

double swungEighth(double x, float swing)
{
    const double b = std::floor(x);
    const double off = b + swing;
    const double c = std::abs(off - x) < std::abs(b - x) ? off : b;
    return std::abs(b + 1 - x) < std::abs(c - x) ? b + 1 : c;
}

double swungSixteenth(double x, float swing)
{
    const double h = std::floor(2 * x) / 2;
    const double off = h + swing / 2;
    const double c = std::abs(off - x) < std::abs(h - x) ? off : h;
    return std::abs(h + 0.5 - x) < std::abs(c - x) ? h + 0.5 : c;
}

// On a tie the swung candidate wins over the triplet one.
double swungOrTriplet(double x, double swung, double step)
{
    const double triplet = nearestStep(x, step);
    return std::abs(swung - x) <= std::abs(triplet - x) ? swung : triplet;
}

double gridTarget(double x, int grid, float swing)
{
    switch (grid)
    {
        case 0: return std::round(x);
        case 1: return swungEighth(x, swing);
        case 2: return nearestStep(x, 1.0 / 3);
        case 3: return swungSixteenth(x, swing);
        case 4: return nearestStep(x, 1.0 / 6);
        case 5: return swungOrTriplet(x, swungEighth(x, swing), 1.0 / 3);
        case 6: return swungOrTriplet(x, swungSixteenth(x, swing), 1.0 / 6);
        default: return x;
    }
}

struct Grid
{
    int kind = 1;
    float swing = 0.62f;
    double halfWidth = kOtherHalfWidth;
    double capture = kOtherHalfWidth; // range' x W
    float tolerance = 0.0f;

    explicit Grid(const Params& p) : kind(p.grid), swing(p.swing), tolerance(p.tolerance)
    {
        if (kind >= 0 && kind < (int) kHalfWidth.size())
            halfWidth = kHalfWidth[(std::size_t) kind];
        const float range = p.range > 0.0f ? p.range : 0.0f; // NaN counts as no window
        capture = range * halfWidth;
    }

    // How far a note at x moves toward the grid: nothing outside the capture
    // window or inside the dead zone, else the given share of the distance.
    double move(double x, float strength) const
    {
        const double t = gridTarget(x, kind, swing);
        const double d = std::abs(t - x);
        if (!(d <= capture + kCaptureSlack) || d <= halfWidth * tolerance)
            return 0.0;
        const double m = (t - x) * strength;
        return std::isfinite(m) ? m : 0.0; // a position or setting beyond reach moves nothing
    }
};

void compressDynamics(std::vector<qzv::Note>& notes, float dynamics)
{
    double sum = 0.0;
    for (const auto& n : notes)
        sum += n.velocity;
    const double mean = sum / (double) notes.size();
    const double keep = 1.0 - (double) dynamics;
    for (auto& n : notes)
    {
        double v = (n.velocity - mean) * keep + mean;
        if (std::isnan(v))
            v = mean;
        // Limiting before rounding gives the same result and keeps lround in range.
        v = std::min(std::max(v, 1.0), 127.0);
        n.velocity = (int) std::lround(v);
    }
}

// A note that still sounds when the next note of its pitch starts is cut just before it.
void repairRepeats(std::vector<qzv::Note>& notes)
{
    auto repair = [&notes](std::size_t i, std::size_t next)
    {
        auto& n = notes[i];
        const double nextStart = notes[next].start;
        if (n.end > nextStart)
            n.end = std::max(nextStart - kRepeatGap, n.start + kRepeatMinLength);
    };

    std::array<std::ptrdiff_t, kPitches> later;
    later.fill(-1);
    std::vector<std::size_t> strays; // pitches outside 0..127, rare
    for (std::size_t i = notes.size(); i-- > 0;)
    {
        const int pitch = notes[i].pitch;
        if (pitch < 0 || pitch >= kPitches)
        {
            strays.push_back(i);
            continue;
        }
        if (later[(std::size_t) pitch] >= 0)
            repair(i, (std::size_t) later[(std::size_t) pitch]);
        later[(std::size_t) pitch] = (std::ptrdiff_t) i;
    }

    if (strays.empty())
        return;
    std::reverse(strays.begin(), strays.end());
    std::stable_sort(strays.begin(), strays.end(),
                     [&notes](std::size_t a, std::size_t b) { return notes[a].pitch < notes[b].pitch; });
    for (std::size_t k = 0; k + 1 < strays.size(); ++k)
        if (notes[strays[k]].pitch == notes[strays[k + 1]].pitch)
            repair(strays[k], strays[k + 1]);
}
} // namespace

void applyPreset(Params& p, const Preset& preset)
{
    static_cast<Settings&>(p) = preset;
}

namespace
{
Preset row(const char* name, const Settings& settings)
{
    Preset preset;
    static_cast<Settings&>(preset) = settings;
    preset.name = name;
    return preset;
}
} // namespace

const std::vector<Preset>& presets()
{
    // grid, swing, melody and chord strengths, tolerance, range, align and push
    // in ms, ends, dynamics.
    static const std::vector<Preset> rows {
        row("Swing medio", { 1, 0.62f, 0.5f, 0.85f, 0.15f, 1.0f, 30.0f, 8.0f, 0, 0.0f }),
        row("Swing pesante (terzina)", { 1, 0.66f, 0.6f, 0.9f, 0.1f, 1.0f, 30.0f, 10.0f, 0, 0.0f }),
        row("Bebop (crome strette)", { 5, 0.58f, 0.7f, 0.9f, 0.05f, 1.0f, 25.0f, 0.0f, 0, 0.1f }),
        row("Ballad (respiro)", { 5, 0.66f, 0.3f, 0.7f, 0.25f, 0.8f, 40.0f, 15.0f, 0, 0.0f }),
        row("Latin / straight", { 3, 0.5f, 0.75f, 0.95f, 0.05f, 1.0f, 25.0f, 0.0f, 1, 0.1f }),
        row("Solo gli accordi a tempo", { 1, 0.62f, 0.0f, 1.0f, 0.0f, 1.0f, 35.0f, 0.0f, 0, 0.0f }),
        row("Tutto sulla griglia", { 3, 0.5f, 1.0f, 1.0f, 0.0f, 1.0f, 30.0f, 0.0f, 1, 0.0f }),
    };
    return rows;
}

std::vector<qzv::Note> quantize(const std::vector<qzv::Note>& input, const Params& p)
{
    if (!p.on || input.empty())
        return input;

    // Times that are not finite have no place on the time line (and would break the sort).
    std::vector<qzv::Note> notes;
    notes.reserve(input.size());
    for (const auto& n : input)
        if (std::isfinite(n.start) && std::isfinite(n.end))
            notes.push_back(n);
    if (notes.empty())
        return notes;

    std::sort(notes.begin(), notes.end(), before);

    const double beatsPerMs = p.bpm > 1 && std::isfinite(p.bpm) ? p.bpm / 60000 : kFallbackBeatsPerMs;
    const double alignBeats = (p.alignMs > 0.0f ? p.alignMs : 0.0f) * beatsPerMs;
    double pushBeats = p.pushMs * beatsPerMs;
    if (std::isnan(pushBeats))
        pushBeats = 0.0;
    const double window = std::max(kGroupMs * beatsPerMs, alignBeats);
    const Grid grid(p);

    const std::size_t count = notes.size();
    for (std::size_t first = 0; first < count;)
    {
        // One onset group: every following note within the window of its first start.
        const double anchor = notes[first].start;
        std::size_t last = first + 1;
        while (last < count && !(notes[last].start - anchor > window))
            ++last;

        std::size_t top = first;
        for (std::size_t k = first + 1; k < last; ++k)
            if (notes[k].pitch > notes[top].pitch)
                top = k;
        const bool hasMelody = last - first > 1 || notes[top].pitch >= kLowestLoneMelody;

        // Notes are in start order, so the first accompaniment note starts earliest.
        double target = notes[first].start;
        for (std::size_t k = first; k < last; ++k)
            if (!(hasMelody && k == top))
            {
                target = notes[k].start;
                break;
            }

        for (std::size_t k = first; k < last; ++k)
        {
            auto& n = notes[k];
            const bool melody = hasMelody && k == top;
            const double s = n.start;
            const double e = n.end;
            const float strength = melody ? p.melodyStrength : p.chordStrength;

            double s1;
            if (melody)
            {
                s1 = s + (strength > 0.0f ? grid.move(s, strength) : 0.0) + pushBeats;
            }
            else
            {
                const double pos = alignBeats > 0 && s - target <= alignBeats ? target : s;
                s1 = strength > 0.0f ? pos + grid.move(pos, strength) : pos;
            }
            s1 = s1 > 0 ? s1 : 0.0; // no negative starts; also catches inf - inf

            double e1 = e - s + s1;
            if (p.ends == 1 && strength > 0.0f)
                e1 += grid.move(e1, strength);

            n.start = s1;
            n.end = e1 > s1 + kMinLength ? e1 : s1 + kMinLength;
        }
        first = last;
    }

    if (p.dynamics > 0.0f)
        compressDynamics(notes, p.dynamics);

    std::sort(notes.begin(), notes.end(), before);
    repairRepeats(notes);
    return notes;
}
} // namespace qzq
