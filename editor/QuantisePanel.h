#pragma once
// The quantise overlay: the quantiser's settings, its presets and a preview of
// the take as played and as quantised over the grid.

#include "Look.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class QzVeskProcessor;

namespace qzqp
{
juce::Font font(float size, bool bold);

// The take as played (grey) and as quantised (accent) over the bars, beats and
// grid lines of the chosen grid; the wheel scrolls it by bars.
class Preview : public juce::Component
{
public:
    Preview(QzVeskProcessor& p, juce::Colour bg, juce::Colour panel, juce::Colour edge, juce::Colour text,
            juce::Colour dim, juce::Colour accent);

    void paint(juce::Graphics& g) override;
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // The beats the view covers now, for the take the processor holds.
    struct View
    {
        double start = 0.0, length = 0.0;
    };
    View view() const;

    QzVeskProcessor& processor;
    juce::Colour bg, panel, edge, text, dim, accent;
    int scrollBars = 0;
};

class Panel : public juce::Component
{
public:
    Panel(QzVeskProcessor& p, juce::Colour bg, juce::Colour panel, juce::Colour edge, juce::Colour text,
          juce::Colour dim, juce::Colour accent);

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Applies quantise preset `id` (1..7, menu order) to the parameters.
    void applyPreset(int id);

    struct Knob
    {
        juce::Slider slider;
        juce::Label label;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    std::function<void()> onClose;
    QzVeskProcessor& processor;
    juce::Colour bg, panel, edge, text, dim, accent;
    juce::TextButton onButton;
    juce::TextButton closeButton;
    juce::ComboBox gridBox;
    juce::ComboBox endsBox;
    juce::ComboBox presetBox;
    juce::Label gridLabel, endsLabel, presetLabel;
    juce::OwnedArray<Knob> knobs;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> gridAttachment, endsAttachment;
    Preview preview;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
};
} // namespace qzqp
