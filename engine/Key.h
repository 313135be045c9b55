#pragma once
// The one key finder of the system: correlates a twelve-bin pitch-class profile
// with the major and minor probe-tone profiles of every tonic.

#include <array>

namespace qzv
{
// Writes the tonic pitch class (or -1 when the profile sums to 0 or less) and the mode.
// Pure and allocation-free; safe from any thread.
void estimateKey(const std::array<float, 12>& chroma, int& key, bool& minor);
} // namespace qzv
