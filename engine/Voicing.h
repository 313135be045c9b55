#pragma once
// Right-hand voicing: the pitches each style adds under a top note, and the
// arranger's per-run generator that carries the settings, chords and random source.

#include "Records.h"

#include <cstdint>
#include <random>
#include <vector>

namespace qzv
{
// Built once per arrangement after the chord list is final. `voice` reads only
// the settings; the chord list and the generator serve the left hand and humanising.
struct Gen
{
    const Params* p = nullptr;
    const std::vector<Chord>* chords = nullptr;
    std::mt19937 rng;

    Gen() = default;
    Gen(const Params& params, const std::vector<Chord>& chordList)
        : p(&params), chords(&chordList), rng(static_cast<std::uint32_t>(params.seed))
    {
    }
    Gen(const Params* params, const std::vector<Chord>* chordList, std::mt19937 generator)
        : p(params), chords(chordList), rng(generator)
    {
    }

    // Next uniform draw in -1..1, formed in single precision (1 itself can occur).
    float draw();
    // Next uniform draw in 0..1: (draw() + 1) * 0.5 in single precision.
    float draw01();

    // Pitches to add under `top`, highest first, shaped by the style. `span` is
    // the melody note's length (or the time to the chord's end); `floor` is the
    // lowest pitch the right hand should use. Draws nothing.
    std::vector<int> voice(int top, const Chord& chord, double span, int floor) const;

    // The upper-structure triad voicing (style 2), highest first.
    std::vector<int> upper(int top, const Chord& chord, int floor) const;
};

// Up to `count` pitches under `top`, highest first, from the pitch-class set
// `pcs`, never sharing the top's class; the first lies at least `firstGap` under
// the top, and none lies under `floor`.
std::vector<int> notesBelow(int top, const std::vector<int>& pcs, int count, int firstGap, int floor);
} // namespace qzv
