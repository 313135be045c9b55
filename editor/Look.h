#pragma once
// The editor's shared look: the dark palette, the font helper and the
// look-and-feel installed on the window and inherited by its children and menus.

#include "JuceCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qzvc
{
inline const juce::Colour bg { 0xFF131519 };
inline const juce::Colour panel { 0xFF1C1F25 };
inline const juce::Colour edge { 0xFF2D313A };
inline const juce::Colour text { 0xFFE9E6DF };
inline const juce::Colour dim { 0xFF8C919B };
inline const juce::Colour accent { 0xFFE58B3A };
inline const juce::Colour rec { 0xFFD9443B };
inline const juce::Colour voicing { 0xFFA9B8D6 };
inline const juce::Colour left { 0xFF5F7AA8 };
inline const juce::Colour knob { 0xFF262A31 };
// Text on an accent face: near black, warmer than bg.
inline const juce::Colour onAccent { 0xFF17130F };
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
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float startAngle, float endAngle, juce::Slider& slider) override;
};
