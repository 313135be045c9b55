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

void QzVeskProcessor::setUpOutput() {}
void QzVeskProcessor::renderOutput(juce::AudioBuffer<float>&, int, const Transport&, RecordState, double, double) {}
void QzVeskProcessor::bypassOutput() {}

// No side-chain: the reference is the only context this build hears.
qzv::Context QzVeskProcessor::sideChainContext() const { return {}; }
void QzVeskProcessor::resetSideChain() {}

// No hosted instrument: the state holds none, and one that the instrument
// build stored is passed over.
void QzVeskProcessor::writeInstrumentState(juce::XmlElement&) {}
void QzVeskProcessor::readInstrumentState(const juce::XmlElement*) {}
