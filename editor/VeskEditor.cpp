// The plug-in window. (Being written.)
#include "VeskProcessor.h"

juce::AudioProcessorEditor* QzVeskProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}
