#include "ReferencePanel.h"

namespace qzrp
{
juce::Font font(float height, bool bold)
{
    return juce::Font(juce::FontOptions(height, bold ? juce::Font::bold : juce::Font::plain));
}

Panel::Panel(QzVeskProcessor& p, juce::Colour bg_, juce::Colour panel_, juce::Colour edge_, juce::Colour text_,
             juce::Colour dim_, juce::Colour accent_)
    : processor(p), bg(bg_), panel(panel_), edge(edge_), text(text_), dim(dim_), accent(accent_)
{
    closeButton.onClick = [this] {
        setVisible(false);
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);
    refresh();
}

void Panel::paint(juce::Graphics& g)
{
    g.setColour(bg);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 8.0f);
}

void Panel::resized()
{
    closeButton.setBounds(getWidth() - 110, 12, 96, 28);
}

void Panel::refresh()
{
    repaint();
}
} // namespace qzrp
