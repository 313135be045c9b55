#pragma once
// The area from which the take or the arrangement is dragged out as a MIDI file.

#include "Look.h"

#include <functional>

class QzVeskProcessor;

class MidiDragSource : public juce::Component
{
public:
    explicit MidiDragSource(QzVeskProcessor& p);

    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    // The face lightens under the mouse: entering and leaving repaint it.
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;

    std::function<bool()> wantsArrangement; // empty: the arrangement
    QzVeskProcessor& processor;
    bool dragging = false;

protected:
    // Hands the file to the other applications; true when a drag has started,
    // and `finished` is called when it ends.
    virtual bool startExternalDrag(const juce::String& path, std::function<void()> finished);
};
