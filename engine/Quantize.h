#pragma once
// The phrasing quantiser: moves a take's melody and chord notes toward a swung
// or triplet grid with separate strengths, working on a copy of the take.

#include "Records.h"

#include <string>
#include <vector>

namespace qzq
{
// The settings a quantise preset sets: the quantiser's settings less the switch
// and the tempo.
struct Settings
{
    int grid = 1;                // grid kind 0..6
    float swing = 0.62f;         // off-beat position as a fraction of the beat
    float melodyStrength = 0.5f; // share of the distance to the grid a melody note moves
    float chordStrength = 0.85f; // the same for every other note
    float tolerance = 0.15f;     // dead zone, fraction of the capture half-width
    float range = 1.0f;          // capture window, fraction of the capture half-width
    float alignMs = 30.0f;       // chord-alignment window
    float pushMs = 0.0f;         // melody offset, positive = behind the beat
    int ends = 0;                // 1 quantises note ends too
    float dynamics = 0.0f;       // velocity compression toward the mean, 0..1
};

// The quantiser settings of one re-arrangement.
struct Params : Settings
{
    bool on = false;
    double bpm = 120.0; // turns milliseconds into beats
};

// One named row of quantiser settings offered by the quantise panel.
struct Preset : Settings
{
    std::string name;
};

// The seven factory rows, in menu order. Built once; safe from any thread.
const std::vector<Preset>& presets();

// Copies a preset's row into the settings; `on` and `bpm` stay as they are.
void applyPreset(Params& params, const Preset& preset);

// Returns the take unchanged when `on` is false or it is empty; otherwise the
// quantised notes sorted by start, then pitch. Notes whose times are not
// finite cannot be placed on the time line and are left out.
std::vector<qzv::Note> quantize(const std::vector<qzv::Note>& notes, const Params& params);
} // namespace qzq
