#pragma once
// Synthetic recordings for the reference tests: clicks, bass thumps and
// sustained chords placed on a known beat grid.

#include "Analysis.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace qzreftest
{
inline double midiHz(int pitch) { return 440.0 * std::pow(2.0, (pitch - 69) / 12.0); }

// A deterministic noise source, so every run makes the same signal.
struct Noise
{
    std::uint32_t state = 22222u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((state >> 8) * (1.0 / 8388608.0)) - 1.0f;
    }
};

struct Piece
{
    double rate = 44100.0;
    double seconds = 20.0;
    double bpm = 120.0;
    double lead = 0.0;                  // seconds of silence before the first beat
    float click = 0.5f;                 // broadband click on every beat
    float downbeatClick = 0.0f;         // extra click level on every fourth beat
    float offBeat = 0.0f;               // a softer click between the beats ...
    double offBeatAt = 0.5;             // ... at this fraction of the beat
    int offBeatEvery = 1;               // ... after every this many beats
    float bass = 0.0f;                  // low thump level
    int bassPerBeat = 0;                // thumps per beat (0 none)
    std::vector<std::vector<int>> bars; // sustained chord pitches, one list per bar, cycled
    float chordLevel = 0.08f;
    std::vector<int> bassLine; // one bass pitch per beat, cycled (a walking line); empty: none
    float bassLineLevel = 0.3f;
};

// Mono rendering of a piece at its rate.
inline std::vector<float> render(const Piece& p)
{
    const int n = (int) std::lround(p.seconds * p.rate);
    std::vector<float> out((size_t) n, 0.0f);
    const double beat = 60.0 / p.bpm;
    Noise noise;
    // A broadband click, or a hat-like one without low end (twice differenced noise).
    auto addClick = [&](double at, float level, bool high)
    {
        const int from = (int) std::lround(at * p.rate);
        const int length = (int) (0.012 * p.rate);
        float x1 = 0.0f, d1 = 0.0f;
        for (int i = 0; i < length && from + i < n; ++i)
        {
            const float x = noise.next();
            const float d = x - x1;
            const float value = high ? 0.5f * (d - d1) : x;
            x1 = x;
            d1 = d;
            if (from + i >= 0)
                out[(size_t) (from + i)] += level * value * (float) std::exp(-i / (0.003 * p.rate));
        }
    };
    auto addTone = [&](double at, double length, double hz, float level, double decay)
    {
        const int from = (int) std::lround(at * p.rate);
        const int count = (int) (length * p.rate);
        const int fade = (int) (0.004 * p.rate);
        for (int i = 0; i < count && from + i < n; ++i)
        {
            if (from + i < 0)
                continue;
            const double t = i / p.rate;
            double env = decay > 0.0 ? std::exp(-t / decay) : 1.0;
            env *= std::min(1.0, std::min((double) i / fade, (double) (count - i) / fade));
            out[(size_t) (from + i)] += (float) (level * env * std::sin(2.0 * M_PI * hz * t));
        }
    };
    for (int b = 0;; ++b)
    {
        const double at = p.lead + b * beat;
        if (at >= p.seconds)
            break;
        addClick(at, p.click + (b % 4 == 0 ? p.downbeatClick : 0.0f), false);
        if (p.offBeat > 0.0f && b % p.offBeatEvery == 0)
            addClick(at + p.offBeatAt * beat, p.offBeat, true);
        for (int k = 0; k < p.bassPerBeat; ++k)
            addTone(at + k * beat / p.bassPerBeat, 0.9 * beat / p.bassPerBeat, 65.4, p.bass, 0.05);
        if (! p.bassLine.empty())
            addTone(at, 0.95 * beat, midiHz(p.bassLine[(size_t) b % p.bassLine.size()]), p.bassLineLevel, 0.3);
        if (! p.bars.empty() && b % 4 == 0)
            for (int pitch : p.bars[(size_t) (b / 4) % p.bars.size()])
                addTone(at, 4.0 * beat, midiHz(pitch), p.chordLevel, 0.0);
    }
    return out;
}

inline qzref::Audio toAudio(const std::vector<float>& mono, double rate)
{
    qzref::Audio audio;
    audio.sampleRate = rate;
    audio.buffer.setSize(2, (int) mono.size());
    for (int c = 0; c < 2; ++c)
        audio.buffer.copyFrom(c, 0, mono.data(), (int) mono.size());
    return audio;
}

inline qzref::Audio renderAudio(const Piece& p) { return toAudio(render(p), p.rate); }
} // namespace qzreftest
