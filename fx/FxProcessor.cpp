// The MIDI-effect build of the processor: no buses, no audio, nothing to
// prepare but the loop itself. The host's instrument makes the sound.
#include "VeskProcessor.h"

juce::AudioProcessor::BusesProperties QzVeskProcessor::busLayout() { return BusesProperties(); }

const juce::String QzVeskProcessor::getName() const { return "Qz Vesk FX"; }
bool QzVeskProcessor::isMidiEffect() const { return true; }

void QzVeskProcessor::prepareToPlay(double rate, int) { prepareLoop(rate); }
void QzVeskProcessor::releaseResources() {}

// A MIDI effect takes whatever layout its host offers and leaves the audio alone.
bool QzVeskProcessor::isBusesLayoutSupported(const BusesLayout&) const { return true; }

void QzVeskProcessor::renderOutput(juce::AudioBuffer<float>&, int, const Transport&, RecordState, double, double) {}
