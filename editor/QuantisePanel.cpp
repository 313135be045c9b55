#include "QuantisePanel.h"

namespace qzqp
{
juce::Font font(float size, bool bold)
{
    return juce::Font(juce::FontOptions(size, bold ? juce::Font::bold : juce::Font::plain));
}

Panel::Panel(QzVeskProcessor& p, juce::Colour bg_, juce::Colour panel_, juce::Colour edge_, juce::Colour text_,
             juce::Colour dim_, juce::Colour accent_)
    : processor(p), bg(bg_), panel(panel_), edge(edge_), text(text_), dim(dim_), accent(accent_), preview(p)
{
    closeButton.onClick = [this] {
        setVisible(false);
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);
    addAndMakeVisible(preview);
}

void Panel::paint(juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour(bg.withAlpha((juce::uint8) 0xF7));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 8.0f);
    g.setColour(accent.withAlpha((juce::uint8) 0x99));
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 8.0f, 1.2f);
    g.setColour(text);
    g.setFont(font(18.0f, true));
    g.drawText("QUANTIZZA", 16, 8, 160, 28, juce::Justification::centredLeft, true);
}

void Panel::resized()
{
    closeButton.setBounds(getWidth() - 110, 12, 96, 28);
    preview.setBounds(8, 252, getWidth() - 16, getHeight() - 260);
}
} // namespace qzqp
