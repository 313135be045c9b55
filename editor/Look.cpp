/*
 * Gives the editor one appearance: the constructor fills in default colours, and the overrides
 * choose fonts and paint buttons and rotary knobs when JUCE draws a component that uses this look.
 * Button faces go through the colour table, so a single component can override them, while
 * outlines and the whole knob drawing take palette colours directly.
 */
#include "Look.h"

#include <algorithm>

namespace
{
// Text on an accent face: near black, warmer than the background.
const juce::Colour onAccent { 0xFF17130F };
} // namespace

juce::Font qzFont(float height, bool bold)
{
    return juce::Font(juce::FontOptions(height, bold ? juce::Font::bold : juce::Font::plain));
}

QzVeskLook::QzVeskLook()
{
    // These are defaults: a colour set on a component itself wins over them, as the quantise panel
    // does for its dim labels.
    setColour(juce::ResizableWindow::backgroundColourId, qzvc::bg);
    setColour(juce::TextButton::buttonColourId, qzvc::knob);
    setColour(juce::TextButton::buttonOnColourId, qzvc::accent);
    setColour(juce::TextButton::textColourOffId, qzvc::text);
    setColour(juce::TextButton::textColourOnId, onAccent);
    setColour(juce::ComboBox::backgroundColourId, qzvc::knob);
    setColour(juce::ComboBox::outlineColourId, qzvc::edge);
    setColour(juce::ComboBox::textColourId, qzvc::text);
    setColour(juce::ComboBox::arrowColourId, qzvc::accent);
    setColour(juce::PopupMenu::backgroundColourId, qzvc::panel);
    setColour(juce::PopupMenu::textColourId, qzvc::text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, qzvc::accent.withAlpha((juce::uint8) 0xD9));
    setColour(juce::PopupMenu::highlightedTextColourId, onAccent);
    setColour(juce::Label::textColourId, qzvc::text);
    setColour(juce::ToggleButton::textColourId, qzvc::text);
    setColour(juce::ToggleButton::tickColourId, qzvc::accent);
    setColour(juce::ToggleButton::tickDisabledColourId, qzvc::dim);
    setColour(juce::Slider::textBoxTextColourId, qzvc::text);
    setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour(juce::AlertWindow::backgroundColourId, qzvc::panel);
    setColour(juce::AlertWindow::textColourId, qzvc::text);
    setColour(juce::AlertWindow::outlineColourId, qzvc::edge);
    setColour(juce::TextEditor::backgroundColourId, qzvc::knob);
    setColour(juce::TextEditor::textColourId, qzvc::text);
    setColour(juce::TextEditor::outlineColourId, qzvc::edge);
}

QzVeskLook::~QzVeskLook() = default;

void QzVeskLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                      bool highlighted, bool down)
{
    // The half-pixel inset puts the 1 px outline on whole pixels, so it stays sharp and is not cut
    // off at the edge.
    const auto area = button.getLocalBounds().toFloat().reduced(0.5f);

    // An on button keeps its accent face: hover and press only shade it. A
    // disabled one is never lit and shows faded.
    const bool on = button.getToggleState() && button.isEnabled();
    auto base = on ? button.findColour(juce::TextButton::buttonOnColourId) : backgroundColour;
    if (! button.isEnabled())
        base = base.withMultipliedAlpha(0.5f);
    // Press is tested first because a pressed button is normally under the mouse too, and the two
    // shades must not add up.
    if (down)
        base = base.darker(0.2f);
    else if (highlighted)
        base = base.brighter(0.12f);

    g.setColour(base);
    g.fillRoundedRectangle(area, 4.0f);
    g.setColour(on ? qzvc::edge.brighter(0.5f) : qzvc::edge);
    g.drawRoundedRectangle(area, 4.0f, 1.0f);
}

juce::Font QzVeskLook::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Half the button height, capped: a 20 px button gets 10, a 28 px one gets 13 instead of 14.
    return qzFont(std::min((float) buttonHeight * 0.5f, 13.0f), true);
}

juce::Font QzVeskLook::getPopupMenuFont() { return qzFont(14.0f, false); }

juce::Font QzVeskLook::getComboBoxFont(juce::ComboBox&) { return qzFont(13.0f, false); }

// Angles are radians clockwise from twelve o'clock and sliderPos runs from 0 to 1. Each layer
// covers the one before: track, value arc, body, pointer.
void QzVeskLook::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                  float startAngle, float endAngle, juce::Slider&)
{
    // Margins wider than the box leave it empty at its inset corner, not at its centre.
    const auto box = juce::Rectangle<int>(x, y, width, height).toFloat().reduced(4.0f);
    const float cx = box.getCentreX(), cy = box.getCentreY();
    // In an 84 by 84 area the box is 76 wide and r is 38; the arcs at radius 36 with a 3 px stroke
    // reach 37.5, just inside it.
    const float r = std::min(box.getWidth(), box.getHeight()) * 0.5f;
    const juce::PathStrokeType stroke(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, r - 2.0f, r - 2.0f, 0.0f, startAngle, endAngle, true);
    g.setColour(qzvc::edge);
    g.strokePath(track, stroke);

    // Linear along the sweep: from 4 to 8 radians, a sliderPos of 0.25 gives 5. The value arc and
    // the pointer share this angle, so they agree.
    const float a = startAngle + sliderPos * (endAngle - startAngle);
    juce::Path value;
    value.addCentredArc(cx, cy, r - 2.0f, r - 2.0f, 0.0f, startAngle, a, true);
    g.setColour(qzvc::accent);
    g.strokePath(value, stroke);

    // With r = 38 the body radius is 30, which leaves a 4.5 px gap to the inner edge of the arcs
    // at 34.5.
    const float k = r - 8.0f;
    const juce::Rectangle<float> body(cx - k, cy - k, 2.0f * k, 2.0f * k);
    g.setGradientFill(
        juce::ColourGradient(qzvc::knob.brighter(0.25f), cx, cy - k, qzvc::knob.darker(0.4f), cx, cy + k, false));
    g.fillEllipse(body);
    g.setColour(qzvc::edge.brighter(0.2f));
    g.drawEllipse(body, 1.0f);

    juce::Path pointer;
    // Built pointing up around the origin: with k = 30 it spans y from -27 to -13.5. The rotation
    // has to come before the move to the centre, or the pointer would swing around the component's
    // corner.
    pointer.addRoundedRectangle(-1.5f, 3.0f - k, 3.0f, 0.45f * k, 1.5f);
    pointer.applyTransform(juce::AffineTransform::rotation(a).translated(cx, cy));
    g.setColour(qzvc::text);
    g.fillPath(pointer);
}
