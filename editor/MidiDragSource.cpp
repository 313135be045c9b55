/*
 * Turns a mouse drag on this component into a system drag of a MIDI file that the processor writes
 * at that moment. The dragging flag lets one gesture start one drag: it is set before the start
 * and cleared by a refusal, by the end of the drag or by the mouse button's release.
 */
#include "MidiDragSource.h"

#include "VeskProcessor.h"

namespace
{
// Shorter moves are clicks, not drags.
constexpr int kDragThreshold = 6;
} // namespace

MidiDragSource::MidiDragSource(QzVeskProcessor& p) : processor(p)
{
    setMouseCursor(juce::MouseCursor::DraggingHandCursor);
}

void MidiDragSource::mouseDrag(const juce::MouseEvent& e)
{
    // Drag events keep coming as the mouse moves; without the flag each would write the file and
    // start again.
    if (dragging || e.getDistanceFromDragStart() < kDragThreshold)
        return;
    const bool arranged = wantsArrangement ? wantsArrangement() : true;
    const auto file = processor.writeMidiFile(arranged);
    // No file, no drag: the flag is still clear, so the next move asks the processor again.
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return;
    // Set before the call, so that a finish callback running inside it still has the last word.
    dragging = true;
    // The component may be deleted before the drag ends.
    juce::Component::SafePointer<MidiDragSource> self(this);
    // A drag the system refused never finishes: the next move tries again.
    if (! startExternalDrag(file.getFullPathName(),
                            [self]
                            {
                                if (self != nullptr)
                                    self->dragging = false;
                            }))
        dragging = false;
}

void MidiDragSource::mouseUp(const juce::MouseEvent&) { dragging = false; }

void MidiDragSource::mouseEnter(const juce::MouseEvent&) { repaint(); }

void MidiDragSource::mouseExit(const juce::MouseEvent&) { repaint(); }

bool MidiDragSource::startExternalDrag(const juce::String& path, std::function<void()> finished)
{
    // The false tells the target that it may not move the file, only copy it.
    return juce::DragAndDropContainer::performExternalDragDropOfFiles({ path }, false, this, std::move(finished));
}

void MidiDragSource::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced(0.5f);
    // Idle until something has been arranged, whichever version would be dragged.
    const bool idle = processor.result.notes.empty();
    // About 30% opaque under the mouse and 18% otherwise; the idle face ignores the mouse.
    const auto face = idle ? qzvc::knob : qzvc::accent.withAlpha((juce::uint8)(isMouseOver() ? 0x4C : 0x2E));
    g.setColour(face);
    g.fillRoundedRectangle(area, 4.0f);
    g.setColour(idle ? qzvc::edge : qzvc::accent);
    g.drawRoundedRectangle(area, 4.0f, 1.0f);
    g.setColour(idle ? qzvc::dim : qzvc::text);
    g.setFont(qzFont(13.0f, true));
    g.drawText(juce::String::fromUTF8("⇵  TRASCINA IL MIDI"), getLocalBounds(), juce::Justification::centred, true);
}
