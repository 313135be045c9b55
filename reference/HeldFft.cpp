#include "HeldFft.h"

#include <new>

juce::dsp::FFT qzref::heldFft(int order)
{
    // In static storage and never destroyed: the library outlives every transform.
    alignas(juce::DynamicLibrary) static unsigned char storage[sizeof(juce::DynamicLibrary)];
    [[maybe_unused]] static const bool held = (new (storage) juce::DynamicLibrary("libfftw3f.so"), true);
    return juce::dsp::FFT(order);
}
