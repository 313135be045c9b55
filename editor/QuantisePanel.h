#pragma once
// The quantise overlay: the quantiser's settings and a preview of their effect.

#include "Look.h"

#include <functional>

class QzVeskProcessor;

namespace qzqp
{
juce::Font font(float size, bool bold);

// The take as played and as quantised over the grid.
class Preview : public juce::Component
{
public:
    explicit Preview(QzVeskProcessor& p) : processor(p) {}
    QzVeskProcessor& processor;
};

class Panel : public juce::Component
{
public:
    Panel(QzVeskProcessor& p, juce::Colour bg, juce::Colour panel, juce::Colour edge, juce::Colour text,
          juce::Colour dim, juce::Colour accent);

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<void()> onClose;
    QzVeskProcessor& processor;
    juce::Colour bg, panel, edge, text, dim, accent;
    juce::TextButton closeButton { "CHIUDI" };
    Preview preview;
};
} // namespace qzqp
