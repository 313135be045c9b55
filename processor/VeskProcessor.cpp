#include "VeskProcessor.h"
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QzVeskProcessor(); }
