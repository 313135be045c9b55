#include "Analyser.h"

namespace qzref
{
Analyser::Analyser(StopCheck check) : shouldStop(std::move(check)) {}

bool Analyser::stopped() const { return shouldStop && shouldStop(); }

Analysis Analyser::analyse(const Audio&) { return {}; }
int Analyser::countPeaks(const float*, int, double) { return 0; }
juce::String Analyser::barChord(const std::array<float, 12>&, const std::array<float, 12>&, float*) { return "-"; }
void Analyser::suggest(Analysis&) {}
} // namespace qzref
