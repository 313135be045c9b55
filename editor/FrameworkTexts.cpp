/*
 * Supplies JUCE's own interface texts in Italian through its LocalisedStrings mechanism. The table
 * of pairs is written out in JUCE's translation file form, parsed, and set as the current
 * mappings, next to the FrameworkLook that handles texts drawn without translation. No separate
 * flag records this: install recognises its table by the language name it declares. For controls
 * that already show English, relabel walks a component tree and looks their texts up in whatever
 * mappings are current, so it has an effect only after install or another table has been set.
 */
#include "FrameworkTexts.h"
#include "FrameworkLook.h"

namespace
{
// The language the installed table declares; it also tells whether the table is in place.
constexpr const char* kLanguage = "Italiano";

// JUCE looks up the whole English text, and install asks for a case-sensitive match, so a key must
// agree character for character. "Audio/MIDI Settings..." and "Audio/MIDI Settings" are therefore
// two entries. Two keys may share one Italian text, as "Cancel" and "Undo" do, because the lookup
// runs only from English. FLNM must survive in the Italian text, since JUCE puts the file name in
// after translating.
const std::vector<qzlang::Entry> kTexts = {
    // The file dialog: its buttons, the file name, the places list.
    { "Open", "Apri" },
    { "Save", "Salva" },
    { "Choose", "Scegli" },
    { "Cancel", "Annulla" },
    { "New Folder", "Nuova cartella" },
    { "file:", "nome:" },
    { "Go up to parent directory", "Sali alla cartella superiore" },
    { "Home folder", "Cartella personale" },
    { "Desktop", "Scrivania" },
    { "Documents", "Documenti" },
    { "Music", "Musica" },
    { "Pictures", "Immagini" },
    { "Hard Drive", "Disco rigido" },
    { "CD/DVD drive", "Unità CD/DVD" },
    // Its question before replacing a file (FLNM stands for the file's name).
    { "File already exists", "Il file esiste già" },
    { "There's already a file called: FLNM", "Esiste già un file chiamato: FLNM" },
    { "Are you sure you want to overwrite it?", "Vuoi davvero sovrascriverlo?" },
    { "Overwrite", "Sovrascrivi" },
    // Its new-folder question.
    { "Please enter the name for the folder", "Scrivi il nome della cartella" },
    { "Create Folder", "Crea la cartella" },
    { "Couldn't create the folder!", "Non è stato possibile creare la cartella!" },
    // Message boxes' default buttons.
    { "OK", "OK" },
    { "Yes", "Sì" },
    { "No", "No" },
    // A text field's context menu, a tooltip's shortcut, an empty list box.
    { "Cut", "Taglia" },
    { "Copy", "Copia" },
    { "Paste", "Incolla" },
    { "Delete", "Elimina" },
    { "Select All", "Seleziona tutto" },
    { "Undo", "Annulla" },
    { "Redo", "Ripeti" },
    { "shortcut", "scorciatoia" },
    { "(no choices)", "(nessuna scelta)" },
    // The standalone window: its button, menu, state dialogs and their errors.
    { "Options", "Opzioni" },
    { "Audio/MIDI Settings...", "Impostazioni audio/MIDI..." },
    { "Save current state...", "Salva lo stato attuale..." },
    { "Load a saved state...", "Carica uno stato salvato..." },
    { "Reset to default state", "Torna allo stato iniziale" },
    { "Save current state", "Salva lo stato attuale" },
    { "Load a saved state", "Carica uno stato salvato" },
    { "Error whilst saving", "Errore durante il salvataggio" },
    { "Couldn't write to the specified file!", "Non è stato possibile scrivere nel file indicato!" },
    { "Error whilst loading", "Errore durante il caricamento" },
    { "Couldn't read from the specified file!", "Non è stato possibile leggere il file indicato!" },
    // The audio and MIDI settings window.
    { "Audio/MIDI Settings", "Impostazioni audio/MIDI" },
    { "Audio device type:", "Tipo di dispositivo:" },
    { "Output:", "Uscita:" },
    { "Device:", "Dispositivo:" },
    { "Input:", "Ingresso:" },
    { "Test", "Prova" },
    { "Plays a test tone", "Suona un tono di prova" },
    { "Sample rate:", "Campionamento:" },
    { "Audio buffer size:", "Buffer audio:" },
    { "none", "nessuno" },
    { "Active output channels:", "Canali di uscita attivi:" },
    { "Active input channels:", "Canali di ingresso attivi:" },
    { "(no audio output channels found)", "(nessun canale di uscita audio)" },
    { "(no audio input channels found)", "(nessun canale di ingresso audio)" },
    { "Control Panel", "Pannello di controllo" },
    { "Opens the device's own control panel", "Apre il pannello di controllo del dispositivo" },
    { "Reset Device", "Reimposta il dispositivo" },
    { "Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel",
      "Reimposta l'interfaccia audio: a volte serve dopo aver cambiato le proprietà del dispositivo nel suo pannello" },
    { "Show advanced settings...", "Mostra le impostazioni avanzate..." },
    { "Error when trying to open audio device!", "Errore nell'aprire il dispositivo audio!" },
    { "Active MIDI inputs:", "Ingressi MIDI attivi:" },
    { "No MIDI inputs available", "Nessun ingresso MIDI disponibile" },
    { "MIDI Output:", "Uscita MIDI:" },
    { "Bluetooth MIDI", "MIDI Bluetooth" },
    { "Scan for bluetooth MIDI devices", "Cerca dispositivi MIDI Bluetooth" },
};

// The framework's translation file form: one "english" = "italiano" line each.
juce::String quoted(const char* utf8) { return "\"" + juce::String::fromUTF8(utf8).replace("\"", "\\\"") + "\""; }

// Writes two header lines and then one line for each entry, for example "Open" = "Apri" with both
// sides in quotes. A quote inside a text is escaped by quoted, as it would otherwise end the text
// early when JUCE parses the line.
juce::String tableText()
{
    juce::String text;
    // getLanguageName later returns what this line declares, and install compares that with
    // kLanguage; if the two differed, each call of install would build and set the table again.
    text << "language: " << kLanguage << "\ncountries: it\n";
    for (const auto& entry : kTexts)
        text << quoted(entry.english) << " = " << quoted(entry.italian) << "\n";
    return text;
}
} // namespace

// The reference stays valid as long as the program or plug-in is loaded. The vector is filled
// during static initialisation, so another file's static initialisers cannot count on finding it
// ready.
const std::vector<qzlang::Entry>& qzlang::frameworkTexts() { return kTexts; }

void qzlang::install()
{
    // Done before the test below, whose early return concerns the table alone. The look is thus
    // put back as the default even when the table is already in place.
    FrameworkLook::installAsDefault();
    // No mappings at all, or mappings that declare another language, are replaced by this table.
    if (const auto* current = juce::LocalisedStrings::getCurrentMappings();
        current != nullptr && current->getLanguageName() == kLanguage)
        return;
    // The framework takes ownership of the table.
    juce::LocalisedStrings::setCurrentMappings(new juce::LocalisedStrings(tableText(), false));
}

// Reaches only the components that exist at the time of the call; controls created later need
// another call on their root. A second pass over the same tree changes nothing: "Options" has
// become "Opzioni", which is not a key of the table.
void qzlang::relabel(juce::Component& root)
{
    const auto* mappings = juce::LocalisedStrings::getCurrentMappings();
    if (mappings == nullptr)
        return;
    // Asks for an empty result when the table has no entry, so the callers below can tell an
    // unknown text from a translated one and leave it alone.
    const auto italian = [mappings](const juce::String& text) { return mappings->translate(text, {}); };
    if (auto* button = dynamic_cast<juce::Button*>(&root))
    {
        if (const auto text = italian(button->getButtonText()); text.isNotEmpty())
            button->setButtonText(text);
    }
    else if (auto* label = dynamic_cast<juce::Label*>(&root))
    {
        // The change is made without notification, so that listeners do not take it for an edit by
        // the user.
        if (const auto text = italian(label->getText()); text.isNotEmpty())
            label->setText(text, juce::dontSendNotification);
    }
    // Children are visited whatever the type of root, so buttons and labels nested inside other
    // controls are reached as well.
    for (auto* child : root.getChildren())
        relabel(*child);
}
