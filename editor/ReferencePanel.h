#pragma once
// The reference overlay: load a recording, read its analysis, see it as a
// waveform with its bars, line it up with the music, hear it and take its style.

#include "Look.h"
#include "WaveView.h"

#include <functional>
#include <memory>

class QzVeskProcessor;

namespace qzrp
{
// Every font of the panel and its waveform view.
juce::Font font(float height, bool bold);

class Panel : public juce::Component, public juce::FileDragAndDropTarget, public juce::Timer
{
public:
    Panel(QzVeskProcessor& p, juce::Colour bg, juce::Colour panel, juce::Colour edge, juce::Colour text,
          juce::Colour dim, juce::Colour accent);
    ~Panel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void timerCallback() override;

    void choose();
    void refresh();

    // The tempo the panel works with: the analysed one times the factor once
    // ready, the own transport's otherwise.
    double referenceTempo() const;

    // Members in declaration order; tests read them directly.
    std::function<void()> onClose;
    QzVeskProcessor& processor;
    juce::Colour bg, panel, edge, text, dim, accent;
    WaveView waveView;
    juce::TextButton loadButton, removeButton, closeButton, applyButton, useTempoButton, listenButton,
        beatEarlierButton, beatLaterButton, nudgeEarlierButton, nudgeLaterButton, tempoDoubleButton, tempoHalveButton;
    juce::ToggleButton contextToggle;
    juce::Slider gainSlider;
    juce::Label statusLabel, analysisLabel, suggestionLabel, offsetLabel;
    std::unique_ptr<juce::FileChooser> chooser;
    int lastState = -1;
    bool playheadShown = false;

private:
    bool wantsFile(const juce::String& path) const;
    void removeReference();
    void apply();
    void takeTempo();
    void useTempo();
    void shiftBeat(int beats);
    void nudge(double seconds);
    void scaleTempo(double factor);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Panel)
};
} // namespace qzrp
