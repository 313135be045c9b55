// The preset menu and the save dialog on an editor that is not shown: what the
// menu lists, what its items do, and what the dialog saves or refuses.
#include "KeptAfterDestruction.h"
#include "MessagePump.h"
#include "Presets.h"
#include "TempHome.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qzvtest;

namespace
{
// The expected texts hold characters outside ASCII, such as the arrow on the preset button, so
// they must be decoded as UTF-8 explicitly.
juce::String u(const char* s) { return juce::String::fromUTF8(s); }

// A flat copy of what the tests check in a menu item. It stays valid after the menu is gone, which
// matters where itemsOf is given a temporary menu.
struct Item
{
    int id;
    juce::String text;
    bool header, separator, submenu;
};

// Lists the top level only: the iterator does not enter submenus, so a submenu appears as one item
// with its flag set and has to be passed in separately.
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back({ i.itemID, i.text, i.isSectionHeader, i.isSeparator, i.subMenu != nullptr });
    }
    return items;
}

// Home is declared first, so it is in place before the processor and the editor are built and is
// removed after both. The editor is declared last because it refers to the processor.
struct PresetMenuTest : ::testing::Test
{
    TempHome home;
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor = std::make_unique<QzVeskEditor>(processor);

    // Asked for anew on each call, because the folder follows XDG_CONFIG_HOME, which some tests
    // change after the processor is built.
    juce::File folder() const { return processor.presetFolder(); }
    // Gives the value in the parameter's own units, not the normalised 0 to 1 form. The ID must
    // exist, since JUCE returns a null pointer for an unknown one.
    float raw(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }
};

// The save dialog is a window of its own and needs a display: these cases run
// again under a virtual one (see the test list), and skip without one.
struct PresetDialog : PresetMenuTest
{
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but the fixture's members have already
        // been built by then.
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
    }
};
} // namespace

TEST_F(PresetMenuTest, EmptyFolderShowsFactoryAndTheFolderItem)
{
    juce::Array<juce::File> files;
    const auto menu = editor->presetMenu(files);
    const auto items = itemsOf(menu);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].submenu);
    EXPECT_EQ(items[0].text, "Di fabbrica");
    EXPECT_TRUE(items[1].separator);
    EXPECT_EQ(items[2].id, 99);
    EXPECT_EQ(items[2].text, "Apri la cartella dei preset");
    EXPECT_TRUE(files.isEmpty());

    // Item keeps only a flag for the submenu, so the menu is walked again to reach the submenu
    // itself, which is its first entry.
    juce::PopupMenu::MenuItemIterator it(menu);
    ASSERT_TRUE(it.next());
    const auto factory = itemsOf(*it.getItem().subMenu);
    ASSERT_EQ(factory.size(), 12u);
    // Factory IDs run from 1 to 12, one above the index in qzvp::factory(). They cannot start at
    // 0, which JUCE returns for a dismissed menu.
    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(factory[i].id, (int) i + 1);
        EXPECT_EQ(factory[i].text, juce::String(qzvp::factory()[i].name));
    }
}

TEST_F(PresetMenuTest, UserPresetsAreListedSortedWithTheirIds)
{
    // Written out of order and in mixed case, so the expected Alpha, beta, gamma shows a sort that
    // ignores case. The text file and the preset inside the subfolder must not be listed.
    for (const char* name : { "beta.qzvesk", "Alpha.qzvesk", "gamma.qzvesk", "notes.txt" })
        folder().getChildFile(name).replaceWithText("<QzVeskPreset density=\"0.1\"/>");
    folder().getChildFile("sotto").createDirectory();
    folder().getChildFile("sotto/delta.qzvesk").replaceWithText("<QzVeskPreset/>");

    juce::Array<juce::File> files;
    const auto items = itemsOf(editor->presetMenu(files));
    // The factory submenu, a header, three presets, a separator and the folder item.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_TRUE(items[1].header);
    EXPECT_EQ(items[1].text, "I tuoi preset");
    const char* names[] = { "Alpha", "beta", "gamma" };
    for (int i = 0; i < 3; ++i)
    {
        // A user preset's ID is 100 plus its index in files, so that array must be kept with the
        // menu and handed back with the result.
        EXPECT_EQ(items[(size_t) i + 2].id, 100 + i);
        EXPECT_EQ(items[(size_t) i + 2].text, names[i]);
    }
    EXPECT_TRUE(items[5].separator);
    EXPECT_EQ(items[6].id, 99);
    ASSERT_EQ(files.size(), 3);

    // An item loads the file listed for it, even when the folder changed since.
    editor->presetChosen(101, files);
    // ID 101 means files[1], which is beta; its density of 0.1 shows that the file was really
    // read.
    EXPECT_EQ(processor.presetName, "beta");
    EXPECT_NEAR(raw(qzvp::id::density), 0.1f, 1e-6);
    EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  beta  ▾"));
    // The list still names gamma after its file is deleted. Choosing 102 must then fail quietly
    // and leave beta loaded, and so must 103, one past the end of the three entries.
    files[2].deleteFile();
    editor->presetChosen(102, files);
    EXPECT_EQ(processor.presetName, "beta");
    editor->presetChosen(103, files);
    EXPECT_EQ(processor.presetName, "beta");
}

TEST_F(PresetMenuTest, ResultHandler)
{
    juce::Array<juce::File> none;
    // ID 7 is the factory preset at index 6, and needs no file list.
    editor->presetChosen(7, none);
    EXPECT_EQ(processor.presetName, "Aperto lirico su pedale");
    EXPECT_GT(raw(qzvp::id::pedal), 0.5f);
    EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  Aperto lirico su pedale  ▾"));

    // Unused IDs and a dismissed menu change nothing but still refresh.
    for (int id : { 0, 13, 98, 100, -5 })
    {
        // Set behind the editor's back, so the button can show this name only if presetChosen
        // refreshes it even when nothing was chosen.
        processor.presetName = "fermo";
        editor->presetChosen(id, none);
        EXPECT_EQ(processor.presetName, "fermo") << id;
        EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  fermo  ▾")) << id;
    }
}

TEST_F(PresetDialog, SaveDialogSavesRefusesAndCancels)
{
    editor->askPresetName();
    ASSERT_NE(editor->presetDialog, nullptr);
    // The editor owns the dialog. This plain pointer serves to drive it and, later, to tell
    // whether the same dialog is still open; it must not be dereferenced once the dialog has
    // closed.
    auto* dialog = editor->presetDialog.get();
    EXPECT_EQ(dialog->getName(), "Salva preset");
    EXPECT_EQ(dialog->getTextEditorContents("name"), "Il mio vesk");
    EXPECT_EQ(dialog->getNumButtons(), 2);
    EXPECT_EQ(&dialog->getLookAndFeel(), &editor->look);

    // Only spaces: nothing saved, the dialog closes.
    dialog->getTextEditor("name")->setText("   ");
    // Stands for a button press: 1 saves and 0 cancels. The dialog does not go within the call, so
    // the message loop has to run before presetDialog is checked.
    editor->presetDialogClosed(dialog, 1);
    pumpFor(20);
    EXPECT_EQ(editor->presetDialog, nullptr);
    EXPECT_TRUE(qzvp::presetFiles(folder()).isEmpty());

    // Only illegal characters: refused, the dialog stays open with the name.
    editor->askPresetName();
    dialog = editor->presetDialog.get();
    dialog->getTextEditor("name")->setText("/?*");
    editor->presetDialogClosed(dialog, 1);
    pumpFor(20);
    // Comparing pointers shows that the dialog was kept and not rebuilt, and lets the next step go
    // on using it.
    ASSERT_EQ(editor->presetDialog.get(), dialog);
    EXPECT_TRUE(dialog->isCurrentlyModal());
    EXPECT_TRUE(qzvp::presetFiles(folder()).isEmpty());

    // A real name, trimmed, is saved and shown; the dialog goes.
    dialog->getTextEditor("name")->setText("  Sera  ");
    editor->presetDialogClosed(dialog, 1);
    // Checked before the message loop runs: the save happens inside the call, and only the
    // dialog's removal comes later.
    EXPECT_EQ(processor.presetName, "Sera");
    pumpFor(20);
    EXPECT_EQ(editor->presetDialog, nullptr);
    EXPECT_TRUE(folder().getChildFile("Sera.qzvesk").existsAsFile());
    EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  Sera  ▾"));

    // Cancel saves nothing; the field starts with the current name.
    editor->askPresetName();
    dialog = editor->presetDialog.get();
    EXPECT_EQ(dialog->getTextEditorContents("name"), "Sera");
    dialog->getTextEditor("name")->setText("Altro");
    editor->presetDialogClosed(dialog, 0);
    pumpFor(20);
    EXPECT_EQ(editor->presetDialog, nullptr);
    EXPECT_FALSE(folder().getChildFile("Altro.qzvesk").exists());
}

TEST_F(PresetDialog, AFailedWriteKeepsTheDialogOpen)
{
    processor.presetName = "prima";
    editor->askPresetName();
    auto* dialog = editor->presetDialog.get();
    // A config folder that is a file: nothing can be written under it.
    const auto blocked = home.folder.getChildFile("non-una-cartella");
    ASSERT_TRUE(blocked.replaceWithText("x"));
    // The preset folder now lies below a regular file, so it cannot be created and the write must
    // fail, whatever rights the user running the test has.
    setenv("XDG_CONFIG_HOME", blocked.getFullPathName().toRawUTF8(), 1);
    dialog->getTextEditor("name")->setText("Sera");
    editor->presetDialogClosed(dialog, 1);
    pumpFor(20);
    ASSERT_EQ(editor->presetDialog.get(), dialog);
    EXPECT_TRUE(dialog->isCurrentlyModal());
    EXPECT_EQ(dialog->getTextEditorContents("name"), "Sera");
    // The name must change only after a successful write, or the button would announce a preset
    // that does not exist.
    EXPECT_EQ(processor.presetName, "prima");
}

TEST_F(PresetDialog, ReturnSavesAndEscapeCancels)
{
    editor->askPresetName();
    auto* dialog = editor->presetDialog.get();
    dialog->getTextEditor("name")->setText("Con invio");
    // The cast calls keyPressed through juce::Component, where it is public; being virtual, it
    // still reaches the dialog's own handler. The result arrives through the message loop, hence
    // the wait that follows.
    static_cast<juce::Component*>(dialog)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    pumpFor(50);
    EXPECT_TRUE(folder().getChildFile("Con invio.qzvesk").existsAsFile());
    EXPECT_EQ(processor.presetName, "Con invio");
    EXPECT_EQ(editor->presetDialog, nullptr);

    editor->askPresetName();
    dialog = editor->presetDialog.get();
    dialog->getTextEditor("name")->setText("Con esc");
    static_cast<juce::Component*>(dialog)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    pumpFor(50);
    EXPECT_FALSE(folder().getChildFile("Con esc.qzvesk").exists());
    EXPECT_EQ(processor.presetName, "Con invio");
    EXPECT_EQ(editor->presetDialog, nullptr);
}

TEST_F(PresetDialog, TypingGoesIntoTheNameAtOnce)
{
    processor.presetName = "Upper structure alterato";
    editor->askPresetName();
    auto* field = editor->presetDialog->getTextEditor("name");
    ASSERT_NE(field, nullptr);
    // With false a focused child does not count, so the field itself must have the focus.
    EXPECT_TRUE(field->hasKeyboardFocus(false));
    // The proposed name is selected, so the first key typed replaces it.
    EXPECT_EQ(field->getHighlightedText(), "Upper structure alterato");
    editor->presetDialogClosed(editor->presetDialog.get(), 0);
    pumpFor(20);
}

TEST_F(PresetDialog, ANewDialogReplacesTheOldAndOutlivesItsClose)
{
    editor->askPresetName();
    editor->askPresetName();
    auto* second = editor->presetDialog.get();
    ASSERT_NE(second, nullptr);
    // The replaced dialog's close, which comes later, must not take the new one.
    pumpFor(50);
    // By now the first dialog's late close has been delivered. A handler that reset presetDialog
    // without checking which dialog was closing would have removed the second one.
    EXPECT_EQ(editor->presetDialog.get(), second);
    EXPECT_TRUE(second->isCurrentlyModal());
}

TEST_F(PresetDialog, EditorGoneBeforeTheDialogCloses)
{
    // The fixture's editor makes way for one whose destruction the test controls, built on the
    // same processor.
    editor.reset();
    processor.presetName = "prima";
    KeptAfterDestruction<QzVeskEditor> gone(processor);
    gone->askPresetName();
    auto* dialog = gone->presetDialog.get();
    ASSERT_NE(dialog, nullptr);
    dialog->getTextEditor("name")->setText("Mai salvato");
    // The order matters: the close is posted first, the editor is destroyed next, and only then
    // does the message loop run, so the close is delivered with its editor already gone.
    gone->presetDialogClosed(dialog, 0);
    gone.destroy();
    ASSERT_TRUE(runPostedRounds(2));
    EXPECT_TRUE(gone.untouched()) << "the posted close reached the destroyed editor";
    EXPECT_EQ(processor.presetName, "prima");
    EXPECT_FALSE(folder().getChildFile("Mai salvato.qzvesk").exists());
}

TEST_F(PresetMenuTest, OpeningTheFolderHandsItsPathToTheDesktopOpener)
{
#if JUCE_LINUX
    // A folder name a shell would run, and an opener of our own that writes
    // down what it was given.
    const auto config = home.folder.getChildFile("c \"$(touch ../ran)\" `touch ../ran`");
    ASSERT_TRUE(config.createDirectory());
    setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    const auto bin = home.folder.getChildFile("bin");
    bin.createDirectory();
    const auto opener = bin.getChildFile("xdg-open");
    const auto written = home.folder.getChildFile("opened.txt");
    // The script writes to a .part file and then renames it, so opened.txt never exists half
    // written. The last argument replaces JUCE's default line ending, whose carriage return would
    // break the interpreter line.
    opener.replaceWithText("#!/bin/sh\nprintf '%s' \"$1\" > '" + written.getFullPathName() + ".part'\nmv '"
                               + written.getFullPathName() + ".part' '" + written.getFullPathName() + "'\n",
                           false, false, "\n");
    opener.setExecutePermission(true);
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    // Put in front of the old path, so this xdg-open is found first while the script can still
    // find mv.
    setenv("PATH", (bin.getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);

    editor->presetChosen(99, {});
    // The opener is a separate process, so its result is polled for: 200 waits of 10 ms, about two
    // seconds at most.
    for (int i = 0; i < 200 && ! written.existsAsFile(); ++i)
        juce::Thread::sleep(10);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would inherit the changed path.
    setenv("PATH", oldPath.c_str(), 1);

    ASSERT_TRUE(written.existsAsFile());
    EXPECT_EQ(written.loadFileAsString(), processor.presetFolder().getFullPathName());
    EXPECT_TRUE(processor.presetFolder().getFullPathName().startsWith(config.getFullPathName()));
    // Had a shell expanded the folder's name, touch would have created a file called ran. The path
    // must reach the opener as one plain argument.
    EXPECT_FALSE(home.folder.getChildFile("ran").exists());
    EXPECT_FALSE(config.getChildFile("ran").exists());
#endif
}
