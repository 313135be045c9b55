#pragma once
// The editor's shared look: the dark palette, the font helper and the
// look-and-feel installed on the window and inherited by its children and menus.

#include "JuceCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Each translation unit that draws holds its own copy of the palette.
namespace qzvc
{
const juce::Colour bg { 0xFF131519 };
const juce::Colour panel { 0xFF1C1F25 };
const juce::Colour edge { 0xFF2D313A };
const juce::Colour text { 0xFFE9E6DF };
const juce::Colour dim { 0xFF8C919B };
const juce::Colour accent { 0xFFE58B3A };
const juce::Colour rec { 0xFFD9443B };
const juce::Colour voicing { 0xFFA9B8D6 };
const juce::Colour left { 0xFF5F7AA8 };
const juce::Colour knob { 0xFF262A31 };
} // namespace qzvc

// The default sans-serif face at the given height.
juce::Font qzFont(float height, bool bold);

class QzVeskLook : public juce::LookAndFeel_V4
{
public:
    QzVeskLook();
    ~QzVeskLook() override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                          float endAngle, juce::Slider& slider) override;
};
