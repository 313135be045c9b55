#include "VeskRoll.h"

VeskRoll::VeskRoll(QzVeskProcessor& p) : processor(p) {}

void VeskRoll::paint(juce::Graphics& g)
{
    // The notes, chords and playhead are drawn with the roll's own drawing code.
    g.setColour(qzvc::panel);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);
}
