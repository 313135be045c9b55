#pragma once
// The arranger: turns a played take into a complete solo-piano arrangement
// (melody, right-hand voicings, left hand, pedal, chords, key and a status line).

#include "Records.h"

#include <vector>

namespace qzv
{
// A pure function of its inputs: the same take and settings give the same result.
// Never fails; an unusable take gives a result holding only a status text. Bad
// input (non-finite times, pitches or settings out of range, a non-finite context)
// is cleaned before any stage sees it.
Result process(const std::vector<Note>& notes, const Params& p, const Context& ctx, const std::vector<Pedal>& pedals);
} // namespace qzv
