#pragma once
// The click's events of one block: beats and subdivisions that fall inside it,
// at most sixteen, in time order, in a fixed array the audio thread fills.

#include <array>
#include <cstddef>

class ClickEvents
{
public:
    struct Event
    {
        int offset = 0;         // sample in the block
        double frequency = 0.0; // Hz
        double amplitude = 0.0;
    };

    // What the click parameters ask for, as the loop reads them.
    struct Settings
    {
        int beats = 0;       // "click_beats": 0 every beat, 1 only 2 and 4, 2 only the first
        int subdivision = 0; // "click_sub": 0 none, 1 eighths, 2 triplets, 3 swung eighths
        double gain = 0.0;   // "click_vol" as a gain
        double quartersPerBar = 4.0;
    };

    static constexpr int kMaxEvents = 16;

    // Fills the events of a block that runs from `start` to `end` beats over
    // `numSamples` samples; an empty block when nothing can be placed.
    void build(const Settings& settings, double start, double end, double samplesPerBeat, int numSamples);
    void clear() { count = 0; }

    int size() const { return count; }
    bool empty() const { return count == 0; }
    const Event& operator[](int i) const { return events[(std::size_t) i]; }
    const Event* begin() const { return events.data(); }
    const Event* end() const { return events.data() + count; }

private:
    void add(int offset, double frequency, double amplitude);

    std::array<Event, kMaxEvents> events {};
    int count = 0;
};
