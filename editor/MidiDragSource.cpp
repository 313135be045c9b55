#include "MidiDragSource.h"

#include "VeskProcessor.h"

MidiDragSource::MidiDragSource(QzVeskProcessor& p) : processor(p)
{
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

void MidiDragSource::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced(0.5f);
    // Idle until something has been arranged, whichever version would be dragged.
    const bool idle = processor.result.notes.empty();
    const auto face = idle ? qzvc::knob : qzvc::accent.withAlpha((juce::uint8) (isMouseOver() ? 0x4C : 0x2E));
    g.setColour(face);
    g.fillRoundedRectangle(area, 4.0f);
    g.setColour(idle ? qzvc::edge : qzvc::accent);
    g.drawRoundedRectangle(area, 4.0f, 1.0f);
    g.setColour(idle ? qzvc::dim : qzvc::text);
    g.setFont(qzFont(13.0f, true));
    g.drawText(juce::String::fromUTF8("⇵  TRASCINA IL MIDI"), getLocalBounds(), juce::Justification::centred, true);
}
