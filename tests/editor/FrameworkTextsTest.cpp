// The framework's own texts in Italian: the table as the framework's
// translation, the file dialogs the editor opens and their questions, and the
// standalone shell's button, menu and audio settings window.
#include "FrameworkTexts.h"
#include "MessagePump.h"
#include "ScopedTempDirectory.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

using namespace qzvtest;

namespace
{
juce::String it(const char* utf8) { return juce::String::fromUTF8(utf8); }

// Every text a window shows through its buttons (captions and tooltips),
// labels and combo boxes' items, children included.
juce::StringArray textsUnder(juce::Component& root)
{
    juce::StringArray texts;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c) {
        if (auto* button = dynamic_cast<juce::Button*>(&c))
            texts.add(button->getButtonText()), texts.add(button->getTooltip());
        if (auto* label = dynamic_cast<juce::Label*>(&c))
            texts.add(label->getText());
        if (auto* box = dynamic_cast<juce::ComboBox*>(&c))
            for (int i = 0; i < box->getNumItems(); ++i)
                texts.add(box->getItemText(i));
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(root);
    texts.removeEmptyStrings();
    return texts;
}

template <typename Window>
Window* shownWindow()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* w = dynamic_cast<Window*>(juce::TopLevelWindow::getTopLevelWindow(i)); w != nullptr && w->isShowing())
            return w;
    return nullptr;
}

juce::TextButton* buttonCalled(juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = buttonCalled(*child, text))
            return found;
    }
    return nullptr;
}

void expectItalian(const juce::StringArray& shown, std::initializer_list<const char*> wanted,
                   std::initializer_list<const char*> english, const char* where)
{
    for (auto* text : wanted)
        EXPECT_TRUE(shown.contains(it(text))) << where << ": no \"" << text << "\" in " << shown.joinIntoString(" | ");
    for (auto* text : english)
        EXPECT_FALSE(shown.contains(text)) << where << ": still \"" << text << "\"";
}

// Windows need a display: these cases run under a virtual one (see the test
// list) and skip without one.
struct OnADisplay : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
    }
};

struct StandaloneShell : OnADisplay
{
};

struct FrameworkDialogs : OnADisplay
{
    ScopedTempDirectory temp;
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor;

    void SetUp() override
    {
        OnADisplay::SetUp();
        if (IsSkipped())
            return;
        // Where the system has a chooser of its own, the framework's dialog is not used.
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "the system's own file chooser is used here";
        editor = std::make_unique<QzVeskEditor>(processor);
        processor.quantisedTake = { { 0.0, 1.0, 60, 90, 0 } };
        editor->veskToggle.setToggleState(false, juce::dontSendNotification); // exports the take
    }

    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessages(20);
        editor.reset();
    }
};
} // namespace

TEST(FrameworkTexts, EveryEntryIsTheFrameworksTranslation)
{
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    qzlang::install();
    const auto* installed = juce::LocalisedStrings::getCurrentMappings();
    ASSERT_NE(installed, nullptr);

    std::set<juce::String> keys;
    for (const auto& entry : qzlang::frameworkTexts())
    {
        EXPECT_TRUE(keys.insert(entry.english).second) << "twice in the table: " << entry.english;
        EXPECT_EQ(TRANS(entry.english), it(entry.italian)) << entry.english;
    }
    // The overwrite question puts the file's name where the placeholder stands.
    EXPECT_EQ(TRANS("There's already a file called: FLNM").replace("FLNM", "tema.mid"),
              it("Esiste già un file chiamato: tema.mid"));
    // Case matters: the framework asks for each text as written.
    EXPECT_EQ(TRANS("open"), "open");
    EXPECT_EQ(TRANS("Qz Vesk"), "Qz Vesk");

    // Installed once: a second call keeps the framework's object.
    qzlang::install();
    EXPECT_EQ(juce::LocalisedStrings::getCurrentMappings(), installed);
}

TEST(FrameworkTexts, TheEditorInstallsThemAndRelabellingTakesOnlyTableTexts)
{
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    {
        QzVeskProcessor processor;
        QzVeskEditor editor(processor);
        EXPECT_EQ(TRANS("Open"), "Apri");
    }

    juce::Component root, inner;
    juce::TextButton options("Options"), ours("CARICA MIDI...");
    juce::Label feedback({}, "Test");
    root.addChildComponent(inner);
    inner.addChildComponent(options);
    inner.addChildComponent(ours);
    inner.addChildComponent(feedback);
    qzlang::relabel(root);
    EXPECT_EQ(options.getButtonText(), "Opzioni");
    EXPECT_EQ(ours.getButtonText(), "CARICA MIDI...");
    EXPECT_EQ(feedback.getText(), "Prova");
}

TEST_F(FrameworkDialogs, FileDialogsSpeakItalian)
{
    struct Case
    {
        const char* name;
        std::function<void()> open;
        const char* action;
        const char* english;
    };
    const Case cases[] = {
        { "MIDI import", [this] { editor->importMidi(); }, "Apri", "Open" },
        { "MIDI export", [this] { editor->exportMidi(); }, "Salva", "Save" },
        { "reference", [this] { editor->referencePanel->choose(); }, "Apri", "Open" },
    };
    for (const auto& c : cases)
    {
        c.open();
        auto* dialog = shownWindow<juce::FileChooserDialogBox>();
        ASSERT_NE(dialog, nullptr) << c.name;
        expectItalian(textsUnder(*dialog),
                      { c.action, "Annulla", "Nuova cartella", "nome:", "Sali alla cartella superiore",
                        "Cartella personale", "Scrivania" },
                      { c.english, "Cancel", "New Folder", "file:", "Home folder" }, c.name);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessages(20);
    }
}

TEST_F(FrameworkDialogs, TheDialogsQuestionsSpeakItalian)
{
    // Saving over a file that exists asks first.
    const auto existing = temp.folder.getChildFile("tema.mid");
    existing.replaceWithText("vecchio");
    editor->exportMidi();
    auto* dialog = shownWindow<juce::FileChooserDialogBox>();
    ASSERT_NE(dialog, nullptr);
    auto* browser = dynamic_cast<juce::FileBrowserComponent*>(
        [&] {
            std::function<juce::Component*(juce::Component&)> find = [&](juce::Component& c) -> juce::Component* {
                if (dynamic_cast<juce::FileBrowserComponent*>(&c) != nullptr)
                    return &c;
                for (auto* child : c.getChildren())
                    if (auto* found = find(*child))
                        return found;
                return nullptr;
            };
            return find(*dialog);
        }());
    ASSERT_NE(browser, nullptr);
    browser->setRoot(temp.folder);
    browser->setFileName("tema.mid");
    auto* save = buttonCalled(*dialog, "Salva");
    ASSERT_NE(save, nullptr);
    save->triggerClick();
    pumpMessages(50);
    auto* question = shownWindow<juce::AlertWindow>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), it("Il file esiste già"));
    expectItalian(textsUnder(*question), { "Sovrascrivi", "Annulla" }, { "Overwrite", "Cancel" }, "overwrite");
    buttonCalled(*question, "Annulla")->triggerClick();
    pumpMessages(50);
    EXPECT_EQ(existing.loadFileAsString(), "vecchio");

    // The new-folder question.
    auto* newFolder = buttonCalled(*dialog, "Nuova cartella");
    ASSERT_NE(newFolder, nullptr);
    newFolder->triggerClick();
    pumpMessages(50);
    question = shownWindow<juce::AlertWindow>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Nuova cartella");
    expectItalian(textsUnder(*question), { "Crea la cartella", "Annulla" }, { "Create Folder", "Cancel" },
                  "new folder");
}

TEST_F(StandaloneShell, ButtonMenuAndSettingsSpeakItalian)
{
    qzlang::install();
    juce::PropertySet settings;
    auto window = std::make_unique<juce::StandaloneFilterWindow>(
        "Qz Vesk", juce::Colours::black, &settings, false);
    window->setVisible(true);
    qzlang::relabel(*window);

    // The window's own button.
    auto* options = buttonCalled(*window, "Opzioni");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(buttonCalled(*window, "Options"), nullptr);

    // Its menu.
    options->triggerClick();
    pumpMessages(100);
    juce::StringArray items;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        for (auto* child : desktop.getComponent(i)->getChildren())
            if (auto* handler = child->getAccessibilityHandler();
                handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                items.add(handler->getTitle());
    EXPECT_EQ(items.joinIntoString("|"), "Impostazioni audio/MIDI...|Salva lo stato attuale...|"
                                         "Carica uno stato salvato...|Torna allo stato iniziale");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(20);

    // Its audio and MIDI settings window.
    window->getPluginHolder()->showAudioSettingsDialog();
    pumpMessages(50);
    auto* settingsWindow = shownWindow<juce::DialogWindow>();
    ASSERT_NE(settingsWindow, nullptr);
    EXPECT_EQ(settingsWindow->getName(), "Impostazioni audio/MIDI");
    const auto shown = textsUnder(*settingsWindow);
    expectItalian(shown, { "Tipo di dispositivo:", "Ingressi MIDI attivi:", "Uscita MIDI:" },
                  { "Audio device type:", "Active MIDI inputs:", "MIDI Output:", "<< none >>" }, "settings");
    // With a device open (the test list gives the runner a JACK server of its own).
    const bool deviceOpen = window->getPluginHolder()->deviceManager.getCurrentAudioDevice() != nullptr;
    EXPECT_EQ(deviceOpen, std::getenv("QZV_EXPECT_AUDIO_DEVICE") != nullptr);
    if (deviceOpen)
        expectItalian(shown, { "Uscita:", "Prova", "Suona un tono di prova", "Campionamento:", "Buffer audio:" },
                      { "Output:", "Test", "Sample rate:", "Audio buffer size:" }, "settings with a device");
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessages(20);
    window.reset();
}
