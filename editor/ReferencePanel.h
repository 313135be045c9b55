#pragma once
// The reference overlay: load a recording, read its analysis, line it up and
// take its style.

#include "Look.h"

#include <functional>

class QzVeskProcessor;

namespace qzrp
{
juce::Font font(float height, bool bold);

class Panel : public juce::Component
{
public:
    Panel(QzVeskProcessor& p, juce::Colour bg, juce::Colour panel, juce::Colour edge, juce::Colour text,
          juce::Colour dim, juce::Colour accent);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void refresh();

    std::function<void()> onClose;
    QzVeskProcessor& processor;
    juce::Colour bg, panel, edge, text, dim, accent;
    juce::TextButton closeButton { "CHIUDI" };
};
} // namespace qzrp
