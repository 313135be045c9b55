#pragma once
// The harmonic vocabulary shared by chord detection and the right-hand voicing:
// interval templates of the 15 qualities, their tensions and their block sets.
// Intervals are semitones above the root; callers reduce (root + interval) mod 12.

#include <vector>

namespace qzv
{
// Ascending template of a quality 0..14 (3 or 4 intervals). The reference stays valid
// until program exit. An index outside 0..14 gives an empty template.
const std::vector<int>& tmpl(int quality);

// Tensions that may be added to a quality, base entries first; `amount` is a 0..1
// setting compared strictly with its thresholds. Empty for an index outside 0..14.
std::vector<int> tensionsOf(int quality, float amount);

// The four intervals of a close block voicing of a quality. Empty for an index
// outside 0..14.
std::vector<int> blockSet(int quality, float amount);
} // namespace qzv
