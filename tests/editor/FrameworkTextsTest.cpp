// The framework's own texts in Italian: the table as the framework's
// translation, the file dialogs the editor opens and their questions, and the
// standalone shell's button, menu and audio settings window.
#include "FrameworkTexts.h"
#include "FrameworkLook.h"
#include "MessagePump.h"
#include "ScopedTempDirectory.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>
// The shell's header needs the audio utilities before it.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>

using namespace qzvtest;

namespace
{
// Decodes the literal as UTF-8, which accented words such as "già" need: juce::String's plain
// const char* constructor is meant for ASCII. Where an expected text is pure ASCII, as "Apri" is,
// tests may compare with the bare literal.
juce::String it(const char* utf8) { return juce::String::fromUTF8(utf8); }

// Every text a window shows through its buttons (captions and tooltips),
// labels and combo boxes' items, children included.
juce::StringArray textsUnder(juce::Component& root)
{
    juce::StringArray texts;
    // A std::function rather than a plain lambda, because the visitor has to call itself by name
    // for the children.
    std::function<void(juce::Component&)> visit = [&](juce::Component& c)
    {
        // The comma keeps both adds under the one condition. The tooltip counts as much as the
        // caption, since a button drawn as an icon carries its words there.
        if (auto* button = dynamic_cast<juce::Button*>(&c))
            texts.add(button->getButtonText()), texts.add(button->getTooltip());
        if (auto* label = dynamic_cast<juce::Label*>(&c))
            texts.add(label->getText());
        // The items are read from the box itself because its popup is not open. The text it
        // currently shows arrives separately, through the label that the box has as a child.
        if (auto* box = dynamic_cast<juce::ComboBox*>(&c))
            for (int i = 0; i < box->getNumItems(); ++i)
                texts.add(box->getItemText(i));
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(root);
    // Buttons without a tooltip and empty labels would otherwise leave blanks in the list that a
    // failed expectation prints.
    texts.removeEmptyStrings();
    return texts;
}

// Finds a window that the code under test opened without handing back a pointer. Hidden windows
// are passed over, derived classes match too, and the result is null when there is none, so
// callers assert on it before use.
template <typename Window>
Window* shownWindow()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* w = dynamic_cast<Window*>(juce::TopLevelWindow::getTopLevelWindow(i)); w != nullptr && w->isShowing())
            return w;
    return nullptr;
}

// Depth-first search below the root, which is not tested itself. The caption must match exactly,
// case included; the first match wins and null means none. The button still belongs to its window,
// so the pointer is good only while that window lives.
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

// Both lists are compared with whole texts, not parts of them: "file:" counts as left over only if
// some button, label or item reads exactly that. The expectations don't stop the test, so one run
// reports each missing or untranslated text, with the place given in "where".
void expectItalian(const juce::StringArray& shown, std::initializer_list<const char*> wanted,
                   std::initializer_list<const char*> english, const char* where)
{
    for (auto* text : wanted)
        EXPECT_TRUE(shown.contains(it(text))) << where << ": no \"" << text << "\" in " << shown.joinIntoString(" | ");
    for (auto* text : english)
        EXPECT_FALSE(shown.contains(text)) << where << ": still \"" << text << "\"";
}

// Drawn at scale 1, so a pixel in the picture is a unit in the component. The rectangles that
// differences() returns can therefore be compared directly with component areas.
juce::Image snapshot(juce::Component& c) { return c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f); }

// The smallest rectangle holding every pixel where two pictures of one size
// differ; empty when they are the same.
juce::Rectangle<int> differences(const juce::Image& a, const juce::Image& b)
{
    // Grows by one pixel-sized rectangle at a time: pixels differing at (3, 2) and (7, 5) give x
    // 3, y 2, width 5, height 4. The loops run over the size of the first picture, so the second
    // must be at least as large.
    juce::Rectangle<int> found;
    bool any = false;
    const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly), pb(b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour(x, y) != pb.getPixelColour(x, y))
            {
                found = any ? found.getUnion({ x, y, 1, 1 }) : juce::Rectangle<int>(x, y, 1, 1);
                any = true;
            }
    return found;
}

bool samePicture(const juce::Image& a, const juce::Image& b)
{
    // The bounds are compared first, and the && then keeps differences() from reading pixels
    // outside a smaller second picture.
    return a.getBounds() == b.getBounds() && differences(a, b).isEmpty();
}

// The framework's stock look, drawing each file row with the texts a reader
// of Italian expects in place of the framework's own; it notes what it met.
struct ExpectedRows : juce::LookAndFeel_V4
{
    // From the framework's text to the Italian one. The test fills it before drawing; a text
    // without an entry is drawn as it came.
    std::map<juce::String, juce::String> italian;
    // Sizes and dates as the list passed them in, before any replacement. They prove that the rows
    // were really drawn, which two equal pictures alone would not.
    juce::StringArray met;

    void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                            const juce::String& filename, juce::Image* icon, const juce::String& size,
                            const juce::String& date, bool isDirectory, bool isItemSelected, int itemIndex,
                            juce::DirectoryContentsDisplayComponent& list) override
    {
        met.add(size), met.add(date);
        // Looks a text up without inserting it, unlike operator[], so drawing leaves the map as
        // the test filled it. Everything but size and date goes to the stock drawing untouched,
        // and any other difference in a picture must come from the look being tested.
        const auto expected = [this](const juce::String& text)
        {
            const auto found = italian.find(text);
            return found == italian.end() ? text : found->second;
        };
        LookAndFeel_V4::drawFileBrowserRow(g, width, height, file, filename, icon, expected(size), expected(date),
                                           isDirectory, isItemSelected, itemIndex, list);
    }
};

// Unlike buttonCalled, this tests the root itself before going down into the children, and returns
// the first match by type.
template <typename Child>
Child* findChild(juce::Component& root)
{
    if (auto* found = dynamic_cast<Child*>(&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findChild<Child>(*child))
            return found;
    return nullptr;
}

// The framework's own date form for a file row.
juce::String frameworkDate(juce::Time t) { return t.formatted("%d %b '%y %H:%M"); }

// Windows need a display: these cases run under a virtual one (see the test
// list) and skip without one.
struct OnADisplay : ::testing::Test
{
    // GTEST_SKIP returns from this function alone. A fixture that overrides SetUp and calls this
    // one must look at IsSkipped() before it goes on.
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
    }
};

struct StandaloneShell : OnADisplay
{
};

// The editor holds on to the processor it is built with, so the processor is declared first and
// destroyed last. The editor is a pointer because it may be created only once the checks in SetUp
// have passed.
struct FrameworkDialogs : OnADisplay
{
    ScopedTempDirectory temp;
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor;

    void SetUp() override
    {
        // Without the test for a skip, the editor would be built even when there is no display,
        // because the skip in the base does not leave this function.
        OnADisplay::SetUp();
        if (IsSkipped())
            return;
        // Where the system has a chooser of its own, the framework's dialog is not used.
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "the system's own file chooser is used here";
        editor = std::make_unique<QzVeskEditor>(processor);
        // One entry is enough to give the export a take that is not empty.
        processor.quantisedTake = { { 0.0, 1.0, 60, 90, 0 } };
        editor->veskToggle.setToggleState(false, juce::dontSendNotification); // exports the take
    }

    // Runs after a skipped SetUp too, when the editor is still null and reset() does nothing.
    // Otherwise the order matters: open dialogs are cancelled, the message loop gets time to
    // deliver their closing, and only then does the editor go, since a dialog's callback may still
    // reach into it.
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor(20);
        editor.reset();
    }
};
} // namespace

TEST(FrameworkTexts, EveryEntryIsTheFrameworksTranslation)
{
    // The mappings are shared by the whole process, so whatever an earlier test installed is
    // dropped first and install() has to start from nothing.
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    qzlang::install();
    const auto* installed = juce::LocalisedStrings::getCurrentMappings();
    ASSERT_NE(installed, nullptr);

    std::set<juce::String> keys;
    for (const auto& entry : qzlang::frameworkTexts())
    {
        // insert() reports false for a key already in the set, which catches an English text
        // entered twice in the table.
        EXPECT_TRUE(keys.insert(entry.english).second) << "twice in the table: " << entry.english;
        // TRANS gives back its argument when it finds no translation, so an entry that did not
        // reach the mappings shows up here as English text.
        EXPECT_EQ(TRANS(entry.english), it(entry.italian)) << entry.english;
    }
    // The overwrite question puts the file's name where the placeholder stands.
    EXPECT_EQ(TRANS("There's already a file called: FLNM").replace("FLNM", "tema.mid"),
              it("Esiste già un file chiamato: tema.mid"));
    // Case matters: the framework asks for each text as written.
    EXPECT_EQ(TRANS("open"), "open");
    // A text with no translation comes back unchanged, the product's name included.
    EXPECT_EQ(TRANS("Qz Vesk"), "Qz Vesk");

    // Installed once: a second call keeps the framework's object.
    qzlang::install();
    EXPECT_EQ(juce::LocalisedStrings::getCurrentMappings(), installed);
}

TEST(FrameworkTexts, TheEditorInstallsThemAndRelabellingTakesOnlyTableTexts)
{
    // With the mappings cleared, "Apri" below can only come from building the processor and the
    // editor.
    juce::LocalisedStrings::setCurrentMappings(nullptr);
    {
        QzVeskProcessor processor;
        QzVeskEditor editor(processor);
        EXPECT_EQ(TRANS("Open"), "Apri");
    }

    // The texts sit two levels below the root, so relabel passes only if it goes down through the
    // children. Buttons and labels are both covered, and a caption with no entry in the table must
    // survive as it is.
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
    // The last two fields are the two captions of the same confirming button: the one that must
    // appear and the one that must not.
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
        // Each dialog has to be gone before the next case opens its own, or shownWindow could
        // return the earlier one and the case would check the wrong texts.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpFor(20);
    }
}

TEST_F(FrameworkDialogs, TheDialogsQuestionsSpeakItalian)
{
    // Saving over a file that exists asks first.
    const auto existing = temp.folder.getChildFile("tema.mid");
    // The content is a marker: reading "vecchio" again after the question is cancelled shows that
    // nothing was written.
    existing.replaceWithText("vecchio");
    editor->exportMidi();
    auto* dialog = shownWindow<juce::FileChooserDialogBox>();
    ASSERT_NE(dialog, nullptr);
    // The inner lambda searches depth-first and is called on the spot. It returns a plain
    // component, which the outer cast turns back into a browser; a null result stays null and
    // stops at the assertion.
    auto* browser = dynamic_cast<juce::FileBrowserComponent*>(
        [&]
        {
            std::function<juce::Component*(juce::Component&)> find = [&](juce::Component& c) -> juce::Component*
            {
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
    // The name is taken relative to the root, so the two calls together point at the file that
    // already exists, the case that brings up the question.
    browser->setRoot(temp.folder);
    browser->setFileName("tema.mid");
    auto* save = buttonCalled(*dialog, "Salva");
    ASSERT_NE(save, nullptr);
    // triggerClick only posts the click. The button acts, and the question opens, while the
    // message loop is being pumped.
    save->triggerClick();
    pumpFor(50);
    auto* question = shownWindow<juce::AlertWindow>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), it("Il file esiste già"));
    expectItalian(textsUnder(*question), { "Sovrascrivi", "Annulla" }, { "Overwrite", "Cancel" }, "overwrite");
    // Searched for in the question, because the file dialog behind it has an "Annulla" of its own.
    // Cancelling the question must leave that dialog open, as the new-folder step goes on using
    // it.
    buttonCalled(*question, "Annulla")->triggerClick();
    pumpFor(50);
    EXPECT_EQ(existing.loadFileAsString(), "vecchio");

    // The new-folder question.
    auto* newFolder = buttonCalled(*dialog, "Nuova cartella");
    ASSERT_NE(newFolder, nullptr);
    newFolder->triggerClick();
    pumpFor(50);
    // Looked up again, as the pointer from before belonged to the question that has been
    // dismissed.
    question = shownWindow<juce::AlertWindow>();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Nuova cartella");
    expectItalian(textsUnder(*question), { "Crea la cartella", "Annulla" }, { "Create Folder", "Cancel" },
                  "new folder");
}

TEST_F(StandaloneShell, ButtonMenuAndSettingsSpeakItalian)
{
    // Comes before the window is built, since the framework translates many texts at the moment it
    // creates the components.
    qzlang::install();
    juce::PropertySet settings;
    // The false leaves the settings with this test, so they are declared before the window and
    // outlive it.
    auto window = std::make_unique<juce::StandaloneFilterWindow>("Qz Vesk", juce::Colours::black, &settings, false);
    window->setVisible(true);
    // The window's button is created with a fixed English caption, which the mappings don't touch;
    // it has to be rewritten on the finished window.
    qzlang::relabel(*window);

    // The window's own button.
    auto* options = buttonCalled(*window, "Opzioni");
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(buttonCalled(*window, "Options"), nullptr);

    // Its menu.
    options->triggerClick();
    pumpFor(100);
    juce::StringArray items;
    auto& desktop = juce::Desktop::getInstance();
    // An open popup menu is a component on the desktop and its entries are of a type private to
    // the framework, so they are recognised by their accessibility role. A child may have no
    // handler at all.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        for (auto* child : desktop.getComponent(i)->getChildren())
            if (auto* handler = child->getAccessibilityHandler();
                handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
                items.add(handler->getTitle());
    // One joined string checks the wording, the number and the order of the entries together.
    EXPECT_EQ(items.joinIntoString("|"),
              "Impostazioni audio/MIDI...|Salva lo stato attuale...|"
              "Carica uno stato salvato...|Torna allo stato iniziale");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor(20);

    // Its audio and MIDI settings window.
    window->getPluginHolder()->showAudioSettingsDialog();
    pumpFor(50);
    auto* settingsWindow = shownWindow<juce::DialogWindow>();
    ASSERT_NE(settingsWindow, nullptr);
    EXPECT_EQ(settingsWindow->getName(), "Impostazioni audio/MIDI");
    const auto shown = textsUnder(*settingsWindow);
    expectItalian(shown, { "Tipo di dispositivo:", "Ingressi MIDI attivi:", "Uscita MIDI:" },
                  { "Audio device type:", "Active MIDI inputs:", "MIDI Output:", "<< none >>" }, "settings");
    // With a device open (the test list gives the runner a JACK server of its own).
    const bool deviceOpen = window->getPluginHolder()->deviceManager.getCurrentAudioDevice() != nullptr;
    // Checked in both directions: a device that should be there but is not fails, and so does one
    // that was not announced. The device texts below can't be left out unnoticed.
    EXPECT_EQ(deviceOpen, std::getenv("QZV_EXPECT_AUDIO_DEVICE") != nullptr);
    if (deviceOpen)
        expectItalian(shown, { "Uscita:", "Prova", "Suona un tono di prova", "Campionamento:", "Buffer audio:" },
                      { "Output:", "Test", "Sample rate:", "Audio buffer size:" }, "settings with a device");
    // The settings window works on the device manager held by the shell window's plugin holder, so
    // it is closed and its closing delivered before the shell window is destroyed.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpFor(20);
    window.reset();
}

TEST(FrameworkTexts, SizesDatesAndBufferEntriesReadItalian)
{
    // The input is a juce::String because many cases build it with the framework's own formatting
    // at run time, which ties the rewriting to what the framework really produces.
    struct Case
    {
        const char* name;
        std::function<juce::String(const juce::String&)> rewrite;
        juce::String framework;
        const char* italian;
    };
    // juce::Time counts months from 0, so 0 is January, 4 May, 7 August and 11 December. In these
    // four the Italian short name differs from the English by more than its case.
    const auto jan = juce::Time(2024, 0, 7, 14, 5), may = juce::Time(2023, 4, 21, 9, 30),
               aug = juce::Time(2025, 7, 1, 0, 0), dec = juce::Time(2024, 11, 31, 23, 59);
    // Sizes divide by 1024: 1234 bytes are 1.205 KB, which the framework writes "1.2 KB" and the
    // rewriting turns into "1,2 KB". The gigabyte case needs the LL, as 3 << 30 does not fit a
    // 32-bit int. Cases whose two texts are equal hold the other half of the rule: what does not
    // have the expected form comes back untouched, even "May the fourth", which begins with a
    // month's name.
    const Case cases[] = {
        { "one byte", qzlang::italianSize, juce::File::descriptionOfSizeInBytes(1), "1 byte" },
        { "twelve bytes", qzlang::italianSize, juce::File::descriptionOfSizeInBytes(12), "12 byte" },
        { "kilobytes", qzlang::italianSize, juce::File::descriptionOfSizeInBytes(1234), "1,2 KB" },
        { "megabytes", qzlang::italianSize, juce::File::descriptionOfSizeInBytes(5 * 1024 * 1024), "5,0 MB" },
        { "gigabytes", qzlang::italianSize, juce::File::descriptionOfSizeInBytes(3LL << 30), "3,0 GB" },
        { "no size", qzlang::italianSize, "", "" },
        { "not a size", qzlang::italianSize, "Nuova cartella", "Nuova cartella" },
        { "January", qzlang::italianDate, frameworkDate(jan), "07 gen '24 14:05" },
        { "May", qzlang::italianDate, frameworkDate(may), "21 mag '23 09:30" },
        { "August", qzlang::italianDate, frameworkDate(aug), "01 ago '25 00:00" },
        { "December", qzlang::italianDate, frameworkDate(dec), "31 dic '24 23:59" },
        { "already Italian", qzlang::italianDate, "07 gen '24 14:05", "07 gen '24 14:05" },
        { "not a date", qzlang::italianDate, "May the fourth", "May the fourth" },
        { "small buffer", qzlang::italianBufferSize, "64 samples (1.3 ms)", "64 campioni (1,3 ms)" },
        { "JACK's buffer", qzlang::italianBufferSize, "512 samples (10.7 ms)", "512 campioni (10,7 ms)" },
        { "large buffer", qzlang::italianBufferSize, "4096 samples (85.3 ms)", "4096 campioni (85,3 ms)" },
        { "a sample rate", qzlang::italianBufferSize, "48000 Hz", "48000 Hz" },
        { "not a buffer", qzlang::italianBufferSize, "many samples (some ms)", "many samples (some ms)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rewrite(c.framework), it(c.italian)) << c.name << ": " << c.framework;
}

TEST(FrameworkTexts, FileRowsShowItalianSizesAndDates)
{
    struct Case
    {
        const char* name;
        juce::int64 bytes; // < 0: a folder
        juce::Time modified;
        const char* size;
        const char* date;
    };
    // The folder's size and date are null because its branch below never reads them; it adds
    // nothing to the expected texts.
    const Case cases[] = {
        { "dodici.mid", 12, juce::Time(2024, 0, 7, 14, 5), "12 byte", "07 gen '24 14:05" },
        { "mille.mid", 1234, juce::Time(2024, 4, 21, 9, 30), "1,2 KB", "21 mag '24 09:30" },
        { "cinque.wav", 5 * 1024 * 1024, juce::Time(2024, 7, 1, 0, 0), "5,0 MB", "01 ago '24 00:00" },
        { "temi", -1, juce::Time(2024, 11, 31, 23, 59), nullptr, nullptr },
    };
    ScopedTempDirectory temp;
    ExpectedRows expected;
    for (const auto& c : cases)
    {
        const auto file = temp.folder.getChildFile(c.name);
        if (c.bytes < 0)
            ASSERT_TRUE(file.createDirectory());
        else
        {
            // The block has exactly the wanted length, since the row's size text comes from the
            // file's real size.
            juce::MemoryBlock zeros((size_t) c.bytes, true);
            ASSERT_TRUE(file.replaceWithData(zeros.getData(), zeros.getSize()));
            // The keys are made with the framework's own formatting, so they match what a row
            // passes to the look, character for character.
            expected.italian[juce::File::descriptionOfSizeInBytes(c.bytes)] = it(c.size);
            expected.italian[frameworkDate(c.modified)] = it(c.date);
        }
        // Set last, because writing the file would move its modification time to now.
        ASSERT_TRUE(file.setLastModificationTime(c.modified)) << c.name;
    }

    // The list component uses the contents and the contents use the thread, so they are declared
    // in that order and destroyed in reverse.
    juce::TimeSliceThread thread("file rows");
    thread.startThread();
    juce::DirectoryContentsList contents(nullptr, thread);
    contents.setDirectory(temp.folder, true, true);
    // The directory is read on the other thread. The number of rounds is limited so that a scan
    // that never ends can't hang the test.
    for (int i = 0; i < 500 && contents.isStillLoading(); ++i)
        pumpFor(10);
    ASSERT_EQ(contents.getNumFiles(), (int) std::size(cases));

    qzlang::install();
    // Declared before the list, so that the look is still there for as long as the list may use
    // it.
    juce::LookAndFeel_V4 stock;
    juce::FileListComponent list(contents);
    list.setVisible(true);
    list.setSize(720, 200); // wide enough for the size and date columns
    list.updateContent();   // as its first paint on a screen would
    pumpFor(100);
    const auto drawn = snapshot(list);

    // The same list is drawn three times: with the default look, with the expected texts and with
    // the stock look. Nothing but the look changes between the pictures, so a difference in pixels
    // is a difference in what the look drew.
    list.setLookAndFeel(&expected);
    const auto wanted = snapshot(list);
    list.setLookAndFeel(&stock);
    const auto framework = snapshot(list);
    // The list returns to the default look and keeps no reference to the two local ones.
    list.setLookAndFeel(nullptr);

    // Every row was drawn, with the framework's texts as they reach the look.
    for (const auto& [english, italian] : expected.italian)
        EXPECT_TRUE(expected.met.contains(english))
            << "no row showed " << english << " in " << expected.met.joinIntoString("|");
    EXPECT_TRUE(samePicture(drawn, wanted))
        << "the rows differ from the Italian sizes and dates in " << differences(drawn, wanted).toString();
    // The counterpart of the check above: the rows must also differ from the stock drawing, which
    // shows that the texts were really replaced.
    EXPECT_FALSE(samePicture(drawn, framework)) << "the rows show the framework's English";
    thread.stopThread(2000);
}

TEST(FrameworkTexts, TheDefaultLookIsMadeAfreshWhenTheFrameworkHasDeletedIt)
{
    qzlang::install();
    // The cast tells whether the current default is our look: it gives null for the framework's
    // stock one.
    auto* first = dynamic_cast<qzlang::FrameworkLook*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE(first, nullptr);
    qzlang::install();
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), first) << "a second look was made";

    // As the framework's shutdown does when a host unloads the last instance:
    // the default falls back to the stock look, and the next start installs ours again.
    delete first;
    // The framework keeps only a weak reference to the default look, so after the deletion it
    // falls back to its own and the cast gives null. The old pointer is not used again.
    EXPECT_EQ(dynamic_cast<qzlang::FrameworkLook*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    qzlang::install();
    auto* second = dynamic_cast<qzlang::FrameworkLook*>(&juce::LookAndFeel::getDefaultLookAndFeel());
    ASSERT_NE(second, nullptr);
    // Draws through the new look, so the test covers its use and not just its type. At scale 1 the
    // picture is as wide as the button, 80 pixels.
    juce::TextButton button("Apri");
    button.setSize(80, 24);
    EXPECT_EQ(snapshot(button).getWidth(), 80);
}

TEST_F(FrameworkDialogs, TheDialogAndItsQuestionLookAsBeforeApartFromTheRowsTexts)
{
    // This test does not call install() itself; the look must already be the default here, since
    // the comparison keeps a reference to it and puts it back.
    ASSERT_NE(dynamic_cast<qzlang::FrameworkLook*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    auto& ours = juce::LookAndFeel::getDefaultLookAndFeel();
    // A change of default look lays some windows out again (an alert window
    // takes another size), so both pictures are taken after one.
    const auto withEachLook = [&ours](juce::Component& c)
    {
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel(&ours);
        const auto drawn = snapshot(c);
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr); // the framework's stock look
        const auto framework = snapshot(c);
        // The steps after a comparison have to run under our look again. Changing the default does
        // not delete the look it replaces, so the reference stays good.
        juce::LookAndFeel::setDefaultLookAndFeel(&ours);
        return std::pair { drawn, framework };
    };

    temp.folder.getChildFile("temi").createDirectory();
    // Four bytes are enough for a visible change: "4 bytes" becomes "4 byte". The folder beside it
    // gives the picture a second row, in which nothing may change.
    temp.folder.getChildFile("tema.mid").replaceWithText("MThd");
    temp.folder.getChildFile("tema.mid").setLastModificationTime(juce::Time(2024, 2, 3, 10, 0));
    editor->exportMidi();
    auto* dialog = shownWindow<juce::FileChooserDialogBox>();
    ASSERT_NE(dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    browser->setRoot(temp.folder);
    // Setting the root starts a new scan in the background; the rows must be filled before a
    // picture is taken.
    pumpFor(300);
    auto* rows = findChild<juce::FileListComponent>(*dialog);
    ASSERT_NE(rows, nullptr);
    // The stock look leaves out the size and date columns in rows of 450 or less. Nothing would
    // then differ, and the comparison below would fail for a reason unrelated to the texts.
    ASSERT_GT(rows->getWidth(), 450) << "the dialog shows no size and date columns";

    // Only the size and date columns of the file's row change (they start at 70 % of the list's width).
    const auto [drawn, framework] = withEachLook(*dialog);
    const auto changed = differences(drawn, framework);
    // The columns are converted to the dialog's coordinates, which the rectangle of differences
    // uses. With a list 600 wide, 420 are trimmed and the last 180 remain.
    const auto columns = dialog->getLocalArea(rows, rows->getLocalBounds().withTrimmedLeft(rows->getWidth() * 7 / 10));
    EXPECT_FALSE(changed.isEmpty()) << "the file's size and date read as before";
    EXPECT_TRUE(columns.contains(changed)) << "changed " << changed.toString() << " outside " << columns.toString();

    // The overwrite question is drawn exactly as the framework draws it.
    browser->setFileName("tema.mid");
    buttonCalled(*dialog, "Salva")->triggerClick();
    pumpFor(50);
    auto* question = shownWindow<juce::AlertWindow>();
    ASSERT_NE(question, nullptr);
    // The question has no file rows, so here the two pictures must agree pixel for pixel.
    const auto [asked, stockQuestion] = withEachLook(*question);
    EXPECT_TRUE(samePicture(asked, stockQuestion)) << differences(asked, stockQuestion).toString();
}

TEST_F(StandaloneShell, BufferSizesReadItalianAndNothingElseChanges)
{
    if (std::getenv("QZV_EXPECT_AUDIO_DEVICE") == nullptr)
        GTEST_SKIP() << "no audio device whose buffer sizes to list";
    qzlang::install();
    auto& ours = juce::LookAndFeel::getDefaultLookAndFeel();
    juce::PropertySet settings;
    auto window = std::make_unique<juce::StandaloneFilterWindow>("Qz Vesk", juce::Colours::black, &settings, false);
    window->setVisible(true);
    window->getPluginHolder()->showAudioSettingsDialog();
    pumpFor(100);
    auto* settingsWindow = shownWindow<juce::DialogWindow>();
    ASSERT_NE(settingsWindow, nullptr);

    juce::ComboBox* buffers = nullptr;
    // The box has no name to go by, so it is recognised by the English text it holds. This works
    // because the look changes what is drawn and leaves the box's text alone.
    std::function<void(juce::Component&)> find = [&](juce::Component& c)
    {
        if (auto* box = dynamic_cast<juce::ComboBox*>(&c); box != nullptr && box->getText().contains(" samples ("))
            buffers = box;
        for (auto* child : c.getChildren())
            find(*child);
    };
    find(*settingsWindow);
    ASSERT_NE(buffers, nullptr);
    // The dummy server of the test list: 512 frames at 48 kHz. The box keeps the
    // framework's own text, which it matches against its items.
    ASSERT_EQ(buffers->getText(), "512 samples (10.7 ms)");
    // The entry's id is the buffer size itself, so the selection does not depend on the wording.
    EXPECT_EQ(buffers->getSelectedId(), 512);
    const auto italian = it("512 campioni (10,7 ms)");

    // The box shows the Italian entry, as the stock look draws one.
    juce::LookAndFeel_V4 stock;
    {
        // A second box that really contains the Italian text serves as the model. It gets the same
        // id and size, as samePicture refuses pictures of different bounds.
        juce::ComboBox wanted;
        wanted.setLookAndFeel(&stock);
        wanted.addItem(italian, 512);
        wanted.setSelectedId(512, juce::dontSendNotification);
        wanted.setSize(buffers->getWidth(), buffers->getHeight());
        EXPECT_TRUE(samePicture(snapshot(*buffers), snapshot(wanted)))
            << differences(snapshot(*buffers), snapshot(wanted)).toString();
        wanted.setLookAndFeel(nullptr);
    }

    // Its menu's entry, through the look the menu takes from the box.
    auto& look = buffers->getLookAndFeel();
    const juce::Rectangle<int> area(0, 0, 240, 24);
    // Draws one entry, active and ticked but not highlighted, on a cleared image, so pixels the
    // look leaves alone are equal in both pictures.
    const auto item = [&area](juce::LookAndFeel& lf, const juce::String& text)
    {
        juce::Image image(juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g(image);
        lf.drawPopupMenuItem(g, area, false, true, false, true, false, text, {}, nullptr, nullptr);
        return image;
    };
    // Our look is given the English entry and the stock look the Italian one; the results must be
    // the same picture.
    EXPECT_TRUE(samePicture(item(look, buffers->getItemText(0)), item(stock, italian)));
    int ourWidth = 0, ourHeight = 0, wantedWidth = 0, wantedHeight = 0;
    // A menu is laid out from these measurements. If the look measured the English text but drew
    // the longer Italian one, the entry could be cut short.
    look.getIdealPopupMenuItemSize(buffers->getItemText(0), false, 24, ourWidth, ourHeight);
    stock.getIdealPopupMenuItemSize(italian, false, 24, wantedWidth, wantedHeight);
    EXPECT_EQ(ourWidth, wantedWidth);
    EXPECT_EQ(ourHeight, wantedHeight);

    // The rest of the window is drawn exactly as the framework draws it.
    const auto drawn = snapshot(*settingsWindow);
    // The same window is drawn again under the stock look, and ours is put back straight after.
    // The text in the box is one and the same in both pictures.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    const auto framework = snapshot(*settingsWindow);
    juce::LookAndFeel::setDefaultLookAndFeel(&ours);
    const auto changed = differences(drawn, framework);
    const auto box = settingsWindow->getLocalArea(buffers, buffers->getLocalBounds());
    // Checked along with the containment below, which would say little if nothing had changed.
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(box.contains(changed)) << "changed " << changed.toString() << " outside " << box.toString();

    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpFor(20);
    window.reset();
}
