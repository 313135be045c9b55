#pragma once
// Chord detection: the chord list of a take, from its accompaniment or, when there is
// almost none, from the melody alone.

#include "Records.h"

#include <vector>

namespace qzv
{
struct ChordList
{
    std::vector<Chord> chords;
    bool melodyHarmony = false; // derived from the melody alone
};

// melody: time order; accompaniment: time order, equal starts higher pitch first, ends already
// extended by the recorded sustain; firstOnset/takeEnd as the arranger computes them.
// key is the estimated tonic (-1 for none). The chords come back in time order with their ends
// set, the last one ending at takeEnd.
ChordList detectChords(const std::vector<Note>& melody, const std::vector<Note>& accompaniment, double firstOnset,
                       double takeEnd, int key, bool minor, double beatsPerBar, float reharm);
} // namespace qzv
