// The preset menu (built-in rows, the user's files, the folder) and the save
// dialog, both on the message thread.
#include "Presets.h"
#include "SystemFolder.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

namespace
{
constexpr int kOpenFolderId = 99;
constexpr int kFirstUserPresetId = 100;
constexpr int kSaveResult = 1, kCancelResult = 0;
} // namespace

juce::PopupMenu QzVeskEditor::presetMenu(juce::Array<juce::File>& files)
{
    juce::PopupMenu builtIn;
    const auto& rows = qzvp::factory();
    for (size_t i = 0; i < rows.size(); ++i)
        builtIn.addItem((int) i + 1, juce::String::fromUTF8(rows[i].name));

    juce::PopupMenu menu;
    menu.addSubMenu("Di fabbrica", builtIn);

    files = qzvp::presetFiles(processor.presetFolder());
    if (! files.isEmpty())
    {
        menu.addSectionHeader("I tuoi preset");
        for (int i = 0; i < files.size(); ++i)
            menu.addItem(kFirstUserPresetId + i, files.getReference(i).getFileNameWithoutExtension());
    }
    menu.addSeparator();
    menu.addItem(kOpenFolderId, "Apri la cartella dei preset");
    return menu;
}

void QzVeskEditor::showPresetMenu()
{
    juce::Array<juce::File> files;
    auto menu = presetMenu(files);
    // A menu on the desktop does not take its button's look; its submenus take it from the menu.
    menu.setLookAndFeel(&look);
    // The handler keeps the files as listed, so an ID still names the file it
    // was shown for if the folder changes while the menu is open.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&presetButton),
                       [safe = juce::Component::SafePointer<QzVeskEditor>(this), files](int id)
                       {
                           if (safe != nullptr)
                               safe->presetChosen(id, files);
                       });
}

void QzVeskEditor::presetChosen(int id, const juce::Array<juce::File>& files)
{
    if (id >= 1 && id < kOpenFolderId)
        qzvp::applyFactoryPreset(processor, id); // beyond the last row: nothing
    else if (id == kOpenFolderId)
        qzsys::openFolder(processor.presetFolder());
    else if (id >= kFirstUserPresetId && id - kFirstUserPresetId < files.size())
        qzvp::loadPresetFile(processor, files[id - kFirstUserPresetId]);
    refresh();
}

void QzVeskEditor::askPresetName()
{
    presetDialog.reset();
    presetDialog = std::make_unique<juce::AlertWindow>("Salva preset",
                                                       "Nome del preset (salva lo stile e le manopole, non la ripresa)",
                                                       juce::MessageBoxIconType::NoIcon, this);
    presetDialog->setLookAndFeel(&look);
    juce::String current;
    {
        const juce::ScopedLock held(processor.stateLock);
        current = processor.presetName;
    }
    presetDialog->addTextEditor("name", current.isEmpty() ? "Il mio vesk" : current, {});
    presetDialog->addButton("SALVA", kSaveResult, juce::KeyPress(juce::KeyPress::returnKey));
    presetDialog->addButton("ANNULLA", kCancelResult, juce::KeyPress(juce::KeyPress::escapeKey));
    showPresetDialog();
}

void QzVeskEditor::showPresetDialog()
{
    // The callback also runs when a newer dialog replaces (deletes) this one;
    // the dialog is then gone and its pointer reads null.
    presetDialog->enterModalState(
        true,
        juce::ModalCallbackFunction::create(
            [safe = juce::Component::SafePointer<QzVeskEditor>(this),
             dialog = juce::Component::SafePointer<juce::AlertWindow>(presetDialog.get())](int result)
            {
                if (safe != nullptr)
                    safe->presetDialogClosed(dialog.getComponent(), result);
            }),
        false);
    // The dialog asks for a name: typing goes straight into it, over the
    // proposed name (the field selects all of it when it takes the focus).
    if (auto* field = presetDialog->getTextEditor("name"))
        field->grabKeyboardFocus();
}

void QzVeskEditor::presetDialogClosed(juce::AlertWindow* dialog, int result)
{
    if (result == kSaveResult && dialog != nullptr && presetDialog.get() == dialog)
    {
        const auto name = dialog->getTextEditorContents("name").trim();
        // A name with nothing legal for a file is refused, and a file that
        // could not be written is not saved: the dialog stays open with the
        // name, for the user to change it or try again.
        if (name.isNotEmpty() && ! processor.savePreset(name))
        {
            showPresetDialog();
            return;
        }
    }
    // Closed later, outside the dialog's own callback; a dialog opened since
    // then is not this one and stays.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<QzVeskEditor>(this),
         closed = juce::Component::SafePointer<juce::AlertWindow>(dialog)]
        {
            if (safe == nullptr)
                return;
            if (closed != nullptr && safe->presetDialog.get() == closed.getComponent())
                safe->presetDialog.reset();
            safe->refresh();
        });
}
