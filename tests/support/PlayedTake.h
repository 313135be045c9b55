#pragma once
// Played takes for tests and benchmarks, one generator for all: a swung
// eighth-note melody over two four-note chords a bar moving through ii-V-I-vi
// (a fourth up every eight bars), with loose timing and dynamics and the pedal
// changed on every chord. Sixteen notes a bar; the same size and seed give the
// same take. Plain engine records only, so engine tests can use it too.

#include "Records.h"

#include <cstdint>
#include <vector>

namespace qzvtest
{
struct PlayedTake
{
    std::vector<qzv::Note> notes; // in playing order, role 0
    std::vector<qzv::Pedal> pedals;
};

// `noteCount` notes from `firstBeat` on; `seed` varies the looseness.
inline PlayedTake playedTake(int noteCount, std::uint32_t seed = 12345u, double firstBeat = 0.0)
{
    static const int progression[4][4] = {
        { 2, 5, 9, 12 },   // ii7
        { 7, 11, 14, 17 }, // V7
        { 0, 4, 7, 11 },   // Imaj7
        { 9, 12, 16, 19 }, // vi7
    };
    static const int scale[8] = { 0, 2, 4, 5, 7, 9, 11, 12 };

    // A small linear congruential source, so the take does not depend on the
    // standard library's distributions.
    auto jitter = [&seed](double amount)
    {
        seed = seed * 1664525u + 1013904223u;
        return ((seed >> 8) / double(1u << 24) - 0.5) * 2.0 * amount;
    };

    PlayedTake take;
    take.notes.reserve(noteCount > 0 ? (size_t) noteCount : 0u);
    for (int bar = 0; (int) take.notes.size() < noteCount; ++bar)
    {
        const int key = (bar / 8 * 5) % 12;
        const double barStart = firstBeat + bar * 4.0;
        for (int half = 0; half < 2; ++half)
        {
            const double t = barStart + half * 2.0;
            const int* chord = progression[(bar * 2 + half) % 4];
            take.pedals.push_back({ t + 0.02 + jitter(0.02), true });
            take.pedals.push_back({ t + 1.9 + jitter(0.03), false });
            for (int i = 0; i < 4 && (int) take.notes.size() < noteCount; ++i)
                take.notes.push_back(
                    { t + jitter(0.03), t + 1.8 + jitter(0.1), 48 + key + chord[i], 60 + int(jitter(15.0)), 0 });
        }
        for (int eighth = 0; eighth < 8 && (int) take.notes.size() < noteCount; ++eighth)
        {
            const double t = barStart + eighth / 2 + (eighth % 2 == 0 ? 0.0 : 0.64) + jitter(0.04);
            const int pitch = 72 + key % 5 + scale[(bar * 3 + eighth * 5) % 8];
            take.notes.push_back({ t, t + 0.3 + jitter(0.05), pitch, 85 + int(jitter(20.0)), 0 });
        }
    }
    return take;
}
} // namespace qzvtest
