#pragma once
// The reference recording's envelope with its bar grid, start line and playhead.

#include <juce_gui_basics/juce_gui_basics.h>

class QzVeskProcessor;

namespace qzrp
{
class WaveView : public juce::Component
{
public:
    WaveView(QzVeskProcessor& p, juce::Colour panel, juce::Colour edge, juce::Colour dim, juce::Colour accent);
    ~WaveView() override;

    void paint(juce::Graphics& g) override;

    QzVeskProcessor& processor;
    juce::Colour panel, edge, dim, accent;
};
} // namespace qzrp
