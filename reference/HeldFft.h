#pragma once
// The framework's FFT, with the system's FFTW held loaded for the process.

#include <juce_dsp/juce_dsp.h>

namespace qzref
{
// The framework's FFT opens the system's FFTW for each transform object and
// closes it afterwards. Held open for the whole process, the library loads
// once, and the memory FFTW's planner keeps stays reachable instead of being
// stranded in an unloaded library (which the leak checker reports).
juce::dsp::FFT heldFft(int order);
} // namespace qzref
