#pragma once
// The area from which the take or the arrangement is dragged out as a MIDI file.

#include "Look.h"

#include <functional>

class QzVeskProcessor;

class MidiDragSource : public juce::Component
{
public:
    explicit MidiDragSource(QzVeskProcessor& p);

    void paint(juce::Graphics& g) override;

    std::function<bool()> wantsArrangement; // empty: the arrangement
    QzVeskProcessor& processor;
    bool dragging = false;
};
