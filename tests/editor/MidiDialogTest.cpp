// The MIDI dialogs: what the chosen file does, on import and on export, without
// opening the system's dialog.
#include "ScopedTempDirectory.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

using namespace qzvtest;

namespace
{
// Runs the export and import handlers on an editor that is never shown: a test calls exportChosen,
// importChosen or replaceAnswered itself, with the file or answer the dialog would have given.
// Members are destroyed in reverse order, so the editor goes before the processor it refers to,
// and the temporary directory goes last.
struct MidiDialogTest : ::testing::Test
{
    ScopedTempDirectory temp;
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor = std::make_unique<QzVeskEditor>(processor);
    juce::File place = temp.folder.getChildFile("scelta");

    MidiDialogTest()
    {
        place.createDirectory();
        // One note, as start, end, pitch and velocity, so that there is something to export. The
        // first test has to clear it again.
        processor.quantisedTake = { { 0.0, 1.0, 60, 90, 0 } };
    }

    // With false the file carries quantisedTake, not rawTake: ImportTakesOnlyAFile reads pitch 64
    // back while rawTake still holds pitch 50.
    juce::String exported() { return processor.writeMidiFile(false).getFullPathName(); }

    // Counts the direct entries, folders included, so a leftover temporary file or a stray .txt
    // beside the result raises the number.
    int filesIn(const juce::File& folder) const
    {
        return folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*");
    }
};

// A file that cannot be read gives an empty block, which then differs from the bytes of a real
// export.
juce::MemoryBlock contents(const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData(m);
    return m;
}
} // namespace

TEST_F(MidiDialogTest, ExportWithNothingToExportOpensNoDialog)
{
    processor.quantisedTake.clear();
    // The toggle decides what is exported: the take when off, the arrangement when on. Both are
    // empty here, so neither state may create a chooser.
    editor->veskToggle.setToggleState(false, juce::dontSendNotification);
    editor->exportMidi();
    EXPECT_EQ(editor->chooser, nullptr);
    editor->veskToggle.setToggleState(true, juce::dontSendNotification);
    editor->exportMidi(); // no arrangement either
    EXPECT_EQ(editor->chooser, nullptr);
}

TEST_F(MidiDialogTest, ChosenNamesBecomeMidFiles)
{
    const auto temp = exported();
    // Read once before the loop, so that every case is compared with the same bytes.
    const auto written = contents(juce::File(temp));
    struct Case
    {
        const char* name;
        const char* chosen;
        bool existingMid; // a "tema.mid" is already there
        bool copied;
    };
    // The target is tema.mid in all five cases. It is written at once if it does not exist or if
    // it was chosen by its full name; otherwise the export must wait, because the user never
    // agreed to replace that file.
    const Case cases[] = {
        { "a name without extension", "tema", false, true },
        { "another extension, no .mid yet", "tema.txt", false, true },
        { "the .mid the dialog warned about", "tema.mid", true, true },
        { "another extension over an existing .mid waits for the answer", "tema.txt", true, false },
        { "no extension over an existing .mid waits too", "tema", true, false },
    };
    for (const auto& c : cases)
    {
        // A fresh folder for each case, so the count of one entry below cannot include files from
        // the case before.
        place.deleteRecursively();
        place.createDirectory();
        const auto mid = place.getChildFile("tema.mid");
        if (c.existingMid)
            mid.replaceWithText("vecchio");
        editor->exportChosen(temp, place.getChildFile(c.chosen));
        EXPECT_EQ(contents(mid) == written, c.copied) << c.name;
        // A replaceTo that is not the default File marks a question still waiting for its answer.
        EXPECT_EQ(editor->replaceTo != juce::File(), ! c.copied) << c.name;
        EXPECT_EQ(filesIn(place), 1) << c.name; // no .txt, no sibling left
        // Answering 0 drops any waiting question, so it cannot leak into the next case.
        editor->replaceAnswered(0);
    }
}

TEST_F(MidiDialogTest, ReplacingAnotherMidAsksFirst)
{
    const auto temp = exported();
    const auto mid = place.getChildFile("tema.mid");
    mid.replaceWithText("vecchio");

    editor->exportChosen(temp, place.getChildFile("tema.txt"));
    EXPECT_EQ(editor->replaceTo, place.getChildFile("tema.mid"));
    // The question is laid out inside the window; without a screen there is none
    // (the same test runs again under a virtual display).
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        // Has to stop the test on failure, since the lines below dereference the dialog.
        ASSERT_NE(editor->replaceDialog, nullptr);
        EXPECT_TRUE(editor->replaceDialog->isVisible());
        EXPECT_TRUE(editor->replaceDialog->isCurrentlyModal());
        EXPECT_EQ(editor->replaceDialog->getParentComponent(), editor.get());
        EXPECT_EQ(editor->replaceDialog->getNumButtons(), 2);
        juce::StringArray captions;
        // The captions are collected from the dialog's child components, so the joined string
        // checks their order as well as their text.
        for (auto* child : editor->replaceDialog->getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
                captions.add(button->getButtonText());
        EXPECT_EQ(captions.joinIntoString("|"), "Sostituisci|Annulla");
    }
    editor->replaceAnswered(0); // "Annulla"
    EXPECT_EQ(editor->replaceDialog, nullptr);
    EXPECT_EQ(editor->replaceTo, juce::File());
    EXPECT_EQ(mid.loadFileAsString(), "vecchio");

    // The first answer cleared replaceTo, so the export must be chosen again before there is a
    // question to accept.
    editor->exportChosen(temp, place.getChildFile("tema.txt"));
    editor->replaceAnswered(1); // "Sostituisci"
    EXPECT_TRUE(contents(mid) == contents(juce::File(temp)));
    EXPECT_EQ(filesIn(place), 1);
}

TEST_F(MidiDialogTest, ExportCopiesNothingWhereItCannot)
{
    const auto temp = exported();
    struct Case
    {
        const char* name;
        juce::File chosen;
    };
    const auto folderMid = place.getChildFile("cartella.mid");
    // Creating the inner file also creates cartella.mid as its parent folder. That folder is the
    // single entry that every count in this test expects.
    folderMid.getChildFile("dentro").create();
    const Case cases[] = {
        { "cancelled", juce::File() },
        { "the exported file itself", juce::File(temp) },
        { "a folder of that name", folderMid },
    };
    for (const auto& c : cases)
    {
        editor->exportChosen(temp, c.chosen);
        EXPECT_EQ(editor->replaceDialog, nullptr) << c.name;
        // Matters most when the chosen file is the export itself: clearing the target before
        // copying would destroy the source.
        EXPECT_TRUE(juce::File(temp).existsAsFile()) << c.name;
        EXPECT_TRUE(folderMid.getChildFile("dentro").existsAsFile()) << c.name;
        EXPECT_EQ(filesIn(place), 1) << c.name;
    }

    // The exported file has gone meanwhile: nothing is written.
    juce::File(temp).deleteFile();
    editor->exportChosen(temp, place.getChildFile("tema.mid"));
    EXPECT_FALSE(place.getChildFile("tema.mid").exists());
    EXPECT_EQ(filesIn(place), 1);
}

TEST_F(MidiDialogTest, ImportTakesOnlyAFile)
{
    // A lone note of pitch 50 and a cleared flag, so that an import which wrongly went ahead would
    // show in one or the other.
    processor.rawTake = { { 1.0, 2.0, 50, 60, 0 } };
    processor.reprocessPending = false;
    editor->importChosen(juce::File());
    editor->importChosen(place);
    EXPECT_EQ(processor.rawTake.size(), 1u);
    EXPECT_FALSE(processor.reprocessPending.load());

    processor.quantisedTake = { { 4.5, 5.0, 64, 80, 0 }, { 5.0, 6.0, 67, 81, 0 } };
    editor->importChosen(juce::File(exported()));
    ASSERT_EQ(processor.rawTake.size(), 2u);
    EXPECT_EQ(processor.rawTake[0].pitch, 64);
    // The note written at 4.5 comes back at 0.5: the round trip drops four whole quarters and
    // keeps the position within the beat.
    EXPECT_DOUBLE_EQ(processor.rawTake[0].start, 0.5);
    EXPECT_TRUE(processor.reprocessPending.load());
}

TEST_F(MidiDialogTest, ExportIntoAFolderNotMadeYetMakesIt)
{
    // The dialog's proposal, the desktop, is missing on a fresh account.
    const auto temp = exported();
    const auto desktop = place.getChildFile("Desktop");
    // Without this the test could pass on a folder that was already there, and prove nothing about
    // creating it.
    ASSERT_FALSE(desktop.exists());
    editor->exportChosen(temp, desktop.getChildFile("Qz Vesk - originale.mid"));
    EXPECT_TRUE(contents(desktop.getChildFile("Qz Vesk - originale.mid")) == contents(juce::File(temp)));
    EXPECT_EQ(filesIn(desktop), 1);
}
