// The editor's menus and file dialogs. Their buttons are in place; what they open
// is built with the click, instrument and preset menus and the MIDI dialogs.
#include "VeskEditor.h"

void QzVeskEditor::importMidi() {}
void QzVeskEditor::exportMidi() {}
void QzVeskEditor::showInstrumentMenu() {}
void QzVeskEditor::openInstrumentWindow() {}
void QzVeskEditor::showPresetMenu() {}
void QzVeskEditor::askPresetName() {}
