// The MIDI-effect build's window: every control stays in place; what this
// build cannot do is shown unavailable.
#include "VeskEditor.h"
#include "VeskProcessor.h"

namespace
{
// The instrument button's caption: the sound comes from the host's track.
constexpr const char* kInstrumentCaption = "MIDI FX: il suono lo fa lo strumento della traccia";
// The context line: no side-chain in this build.
constexpr const char* kNoContext = "Contesto non disponibile nella versione MIDI FX";
// The click menu's first item, never chosen.
constexpr const char* kNoClick = "Il click c'\xc3\xa8 solo nella versione strumento (non in Qz Vesk FX)";
constexpr int kNoClickItemId = -1;
} // namespace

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

juce::String QzVeskEditor::instrumentButtonText() const { return juce::String::fromUTF8(kInstrumentCaption); }
bool QzVeskEditor::instrumentHosted() const { return false; }
juce::String QzVeskEditor::contextLine() const { return juce::String::fromUTF8(kNoContext); }

// The MIDI effect keeps the click menu, but says first that it makes no click.
void QzVeskEditor::addClickNotice(juce::PopupMenu& menu) const
{
    menu.addItem(kNoClickItemId, juce::String::fromUTF8(kNoClick), false, false);
}

// No instrument to host.
juce::PopupMenu QzVeskEditor::instrumentMenu(const juce::Array<juce::PluginDescription>&) { return {}; }
void QzVeskEditor::instrumentChosen(int, const juce::Array<juce::PluginDescription>&) {}
void QzVeskEditor::showInstrumentMenu() {}
void QzVeskEditor::openInstrumentWindow() {}
