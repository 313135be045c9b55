// The editor's menus and file dialogs: the MIDI import and export dialogs.
#include "VeskEditor.h"

#include "FileWriting.h"
#include "VeskProcessor.h"

#include <utility>

namespace
{
// Only replaceQuestion holds a letter outside ASCII, so it goes through juce::String::fromUTF8
// where it is used. The other texts are handed over as plain char pointers, which JUCE reads as
// ASCII; an accent added to one of them needs the same conversion.
struct MidiDialogTexts
{
    static constexpr const char* importTitle = "Carica un tema da file MIDI";
    static constexpr const char* importPatterns = "*.mid;*.midi";
    static constexpr const char* exportTitle = "Esporta il MIDI";
    static constexpr const char* exportPattern = "*.mid";
    static constexpr const char* replaceQuestion = " esiste già. Vuoi sostituirlo?";
    static constexpr const char* replaceButton = "Sostituisci";
    static constexpr const char* keepButton = "Annulla";
};
// The button results of the replace question. JUCE also reports 0 for a modal component closed
// without a button, so keeping the file has to be the zero value.
constexpr int kReplace = 1, kKeep = 0;
} // namespace

// Returns at once; the choice arrives later in importChosen. The chooser is a member because JUCE
// needs the FileChooser object alive until its callback has run.
void QzVeskEditor::importMidi()
{
    chooser = std::make_unique<juce::FileChooser>(MidiDialogTexts::importTitle,
                                                  juce::File::getSpecialLocation(juce::File::userDesktopDirectory),
                                                  MidiDialogTexts::importPatterns);
    // The host may close the editor while the dialog is open. The SafePointer then turns null and
    // the callback does nothing.
    juce::Component::SafePointer<QzVeskEditor> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [self](const juce::FileChooser& dialog)
                         {
                             if (self != nullptr)
                                 self->importChosen(dialog.getResult());
                         });
}

void QzVeskEditor::importChosen(const juce::File& file)
{
    // A cancelled dialog yields an empty File, and a typed name may match no file; both end here
    // without touching the current take.
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        processor.loadTakeFromMidiFile(file);
}

// The MIDI file is written to a temporary place before the user is asked anything, and the dialog
// only decides where exportChosen copies it. If no file came out of the processor, no dialog
// opens.
void QzVeskEditor::exportMidi()
{
    const auto temp = processor.writeMidiFile(veskToggle.getToggleState());
    if (temp.getFullPathName().isEmpty() || ! temp.existsAsFile())
        return;
    chooser = std::make_unique<juce::FileChooser>(
        MidiDialogTexts::exportTitle,
        juce::File::getSpecialLocation(juce::File::userDesktopDirectory).getChildFile(temp.getFileName()),
        MidiDialogTexts::exportPattern);
    juce::Component::SafePointer<QzVeskEditor> self(this);
    const auto tempPath = temp.getFullPathName();
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                             | juce::FileBrowserComponent::warnAboutOverwriting,
                         [self, tempPath](const juce::FileChooser& dialog)
                         {
                             if (self != nullptr)
                                 self->exportChosen(tempPath, dialog.getResult());
                         });
}

// The extension is forced to ".mid" by replacing whatever follows the last dot: "song" and
// "song.txt" both become "song.mid", and "take.v2" becomes "take.mid". When the name changes this
// way and the new one exists, the question below is asked; "song.mid" stays as chosen and is
// copied straight away.
void QzVeskEditor::exportChosen(const juce::String& tempPath, const juce::File& chosen)
{
    // An empty choice means the dialog was cancelled. The path is tested because a juce::File must
    // be built from an absolute one.
    if (chosen.getFullPathName().isEmpty() || ! juce::File::isAbsolutePath(tempPath))
        return;
    const juce::File temp(tempPath);
    const auto destination = chosen.withFileExtension(".mid");
    if (destination.isDirectory())
        return;
    // The dialog warned only about the name as chosen; another ".mid" file is
    // replaced only when the user says so.
    if (destination != chosen && destination.exists())
    {
        // The answer comes after this method has returned, so the pair waits in members for
        // replaceAnswered. It is set before the display check and therefore stays pending even
        // when no question can be shown.
        replaceFrom = tempPath;
        replaceTo = destination;
        // Without a screen nobody can answer (and no dialog can be laid out).
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return;
        replaceDialog = std::make_unique<juce::AlertWindow>(
            MidiDialogTexts::exportTitle,
            "\"" + destination.getFileName() + "\"" + juce::String::fromUTF8(MidiDialogTexts::replaceQuestion),
            juce::MessageBoxIconType::QuestionIcon, this);
        replaceDialog->addButton(MidiDialogTexts::replaceButton, kReplace, juce::KeyPress(juce::KeyPress::returnKey));
        replaceDialog->addButton(MidiDialogTexts::keepButton, kKeep, juce::KeyPress(juce::KeyPress::escapeKey));
        // Inside the window, so it works wherever the editor is shown.
        addAndMakeVisible(*replaceDialog);
        replaceDialog->setCentrePosition(getLocalBounds().getCentre());
        juce::Component::SafePointer<QzVeskEditor> self(this);
        // The last argument tells JUCE not to delete the window when it is dismissed, because
        // replaceDialog owns it; with true it would be deleted twice.
        replaceDialog->enterModalState(true,
                                       juce::ModalCallbackFunction::create(
                                           [self](int button)
                                           {
                                               if (self != nullptr)
                                                   self->replaceAnswered(button);
                                           }),
                                       false);
        return;
    }
    copyExport(temp, destination);
}

void QzVeskEditor::replaceAnswered(int button)
{
    // Both members are emptied before anything else, whatever the answer, so one question leads to
    // at most one copy: another call would find an empty path and stop.
    const auto from = std::exchange(replaceFrom, {});
    const auto to = std::exchange(replaceTo, {});
    // The modal manager no longer holds the dialog when it calls back.
    replaceDialog.reset();
    if (button == kReplace && from.isNotEmpty())
        copyExport(juce::File(from), to);
}

bool QzVeskEditor::copyExport(const juce::File& temp, const juce::File& destination)
{
    // Paths that differ only in case count as the same file, since on a case-insensitive disk the
    // export would otherwise be copied onto itself.
    if (destination.getFullPathName().equalsIgnoreCase(temp.getFullPathName()) || ! temp.existsAsFile()
        || destination.isDirectory())
        return false;
    // The dialog proposes the desktop, which a fresh account may not have yet:
    // the folder chosen is made rather than the export silently lost.
    if (! destination.getParentDirectory().createDirectory())
        return false;
    // The copy goes into the sibling file that the helper hands over, not directly into the
    // destination, and the result of copyFileTo tells the helper whether it worked.
    return qzvp::writeThroughSibling(destination,
                                     [&temp](const juce::File& sibling) { return temp.copyFileTo(sibling); });
}
