// The editor's menus and file dialogs: the MIDI import and export dialogs and
// the instrument menu.
#include "VeskEditor.h"

#include "FileWriting.h"
#include "VeskProcessor.h"

#include <utility>

namespace
{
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
constexpr int kReplace = 1, kKeep = 0;

// Menu item ids of the instrument menu; instrument i of the list is kFirstInstrument + i.
enum InstrumentItem
{
    previewPianoItem = 1,
    refreshItem = 2,
    scanItem = 3,
    kFirstInstrument = 100
};
} // namespace

void QzVeskEditor::importMidi()
{
    chooser = std::make_unique<juce::FileChooser>(MidiDialogTexts::importTitle,
                                                  juce::File::getSpecialLocation(juce::File::userDesktopDirectory),
                                                  MidiDialogTexts::importPatterns);
    juce::Component::SafePointer<QzVeskEditor> self(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [self](const juce::FileChooser& dialog) {
                             if (self != nullptr)
                                 self->importChosen(dialog.getResult());
                         });
}

void QzVeskEditor::importChosen(const juce::File& file)
{
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        processor.loadTakeFromMidiFile(file);
}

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
                         [self, tempPath](const juce::FileChooser& dialog) {
                             if (self != nullptr)
                                 self->exportChosen(tempPath, dialog.getResult());
                         });
}

void QzVeskEditor::exportChosen(const juce::String& tempPath, const juce::File& chosen)
{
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
        replaceDialog->enterModalState(true, juce::ModalCallbackFunction::create([self](int button) {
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
    const auto from = std::exchange(replaceFrom, {});
    const auto to = std::exchange(replaceTo, {});
    // The modal manager no longer holds the dialog when it calls back.
    replaceDialog.reset();
    if (button == kReplace && from.isNotEmpty())
        copyExport(juce::File(from), to);
}

bool QzVeskEditor::copyExport(const juce::File& temp, const juce::File& destination)
{
    if (destination.getFullPathName().equalsIgnoreCase(temp.getFullPathName()) || ! temp.existsAsFile()
        || destination.isDirectory())
        return false;
    // The dialog proposes the desktop, which a fresh account may not have yet:
    // the folder chosen is made rather than the export silently lost.
    if (! destination.getParentDirectory().createDirectory())
        return false;
    return qzvp::writeThroughSibling(destination,
                                     [&temp](const juce::File& sibling) { return temp.copyFileTo(sibling); });
}
#if ! QZV_FX_BUILD
juce::PopupMenu QzVeskEditor::instrumentMenu(const juce::Array<juce::PluginDescription>& instruments)
{
    const auto& slot = processor.instrumentSlot;
    const bool hosted = slot.instance != nullptr;
    const auto& playing = slot.loading.load() ? slot.pending : slot.current;

    juce::PopupMenu menu;
    menu.addItem(previewPianoItem, "Pianoforte interno (anteprima)", true, ! hosted);
    menu.addSeparator();

    // One submenu per run of instruments with the same maker text.
    juce::String group;
    juce::PopupMenu groupMenu;
    int groupItems = 0;
    const auto flushGroup = [&] {
        if (groupItems > 0)
            menu.addSubMenu(group.isEmpty() ? juce::String("Altri") : group, groupMenu);
        groupMenu = juce::PopupMenu();
        groupItems = 0;
    };
    for (int i = 0; i < instruments.size(); ++i)
    {
        const auto& d = instruments.getReference(i);
        if (d.manufacturerName != group)
        {
            flushGroup();
            group = d.manufacturerName;
        }
        groupMenu.addItem(kFirstInstrument + i, d.name + (d.pluginFormatName == "VST3" ? "  (VST3)" : ""), true,
                          hosted && d.fileOrIdentifier == playing.fileOrIdentifier);
        ++groupItems;
    }
    flushGroup();
    if (instruments.isEmpty())
        menu.addItem(-1, "(nessuno strumento trovato)", false, false);

    menu.addSeparator();
    menu.addItem(refreshItem, "Aggiorna l'elenco degli Audio Unit", true, false);
    const bool scanning = processor.catalogue->isThreadRunning();
    menu.addItem(scanItem, scanning ? "Sto cercando i VST3..." : "Cerca i VST3 (qualche minuto)", ! scanning, false);
    return menu;
}

void QzVeskEditor::instrumentChosen(int result, const juce::Array<juce::PluginDescription>& instruments)
{
    if (result == previewPianoItem)
    {
        processor.instrumentSlot.unload();
        processor.sendChangeMessage();
    }
    else if (result == refreshItem)
    {
        processor.catalogue->refreshAudioUnits();
    }
    else if (result == scanItem)
    {
        if (! processor.catalogue->isThreadRunning())
            processor.catalogue->startThread(juce::Thread::Priority::low);
    }
    else if (result >= kFirstInstrument && result - kFirstInstrument < instruments.size())
    {
        processor.loadInstrument(instruments[result - kFirstInstrument], {});
    }
    refresh();
}

void QzVeskEditor::showInstrumentMenu()
{
    // The answer maps onto the list as it was when the menu opened.
    const auto instruments = processor.catalogue->instruments();
    auto menu = instrumentMenu(instruments);
    menu.setLookAndFeel(&look); // the makers' submenus take it from the menu
    menu.showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&instrumentButton),
        [safe = juce::Component::SafePointer<QzVeskEditor>(this), instruments](int result) {
            if (auto* editor = safe.getComponent())
                editor->instrumentChosen(result, instruments);
        });
}

void QzVeskEditor::openInstrumentWindow() { processor.instrumentSlot.showEditor(); }
#else
// The MIDI-effect build hosts no instrument.
juce::PopupMenu QzVeskEditor::instrumentMenu(const juce::Array<juce::PluginDescription>&) { return {}; }
void QzVeskEditor::instrumentChosen(int, const juce::Array<juce::PluginDescription>&) {}
void QzVeskEditor::showInstrumentMenu() {}
void QzVeskEditor::openInstrumentWindow() {}
#endif
