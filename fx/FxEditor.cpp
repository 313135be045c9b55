// The MIDI-effect build's window: every control stays in place; what this
// build cannot do is shown unavailable.
#include "VeskEditor.h"
#include "VeskProcessor.h"

void QzVeskEditor::applyBuildDifferences()
{
    // The host's instrument makes the sound: no volume to set, no instrument to choose.
    knobs.getLast()->slider.setEnabled(false);
    instrumentButton.setEnabled(false);
    instrumentButton.onClick = nullptr;
    openButton.setEnabled(false);
    openButton.onClick = nullptr;
    // No side-chain to re-read: the button stays, its click does nothing.
    rereadButton.setEnabled(true);
    rereadButton.onClick = [] {};
}
