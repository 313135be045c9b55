// The instrument menu: its items, ids, makers' submenus, ticks and scan item as
// they stand when it opens, and what choosing each item does.
#include "HostingSupport.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

using namespace qzltest;

namespace
{
// Decodes the literal as UTF-8, which the button texts need for their "▾".
juce::String u(const char* s) { return juce::String::fromUTF8(s); }

// One line per item, submenus indented: "id text [x] [off]" or "-" or "> name".
void describe(const juce::PopupMenu& menu, juce::StringArray& out, const juce::String& indent = {})
{
    // The iterator stays on one level of the menu; submenus are reached by the recursion below,
    // two more spaces of indent per level.
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators and submenus are sorted out first, so an id, a tick or a disabled mark is
        // written for plain items alone. The marks come last on the line, and the tests compare
        // whole lines: "1 Pianoforte interno (anteprima)" therefore also states that the tick is
        // absent.
        if (item.isSeparator)
            out.add(indent + "-");
        else if (item.subMenu != nullptr)
        {
            out.add(indent + "> " + item.text);
            describe(*item.subMenu, out, indent + "  ");
        }
        else
            out.add(indent + juce::String(item.itemID) + " " + item.text + (item.isTicked ? " [x]" : "")
                    + (item.isEnabled ? "" : " [off]"));
    }
}

// Fills in what the menu tests look at: name, maker, format and identifier. The result stands for
// a list entry and need not name a plug-in that exists.
juce::PluginDescription instrument(const char* name, const char* maker, const char* format, const char* id)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.fileOrIdentifier = id;
    d.isInstrument = true;
    return d;
}

struct InstrumentMenu : ::testing::Test
{
    // Declared before the editor, which is built on it, so that the editor is destroyed first.
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor = std::make_unique<QzVeskEditor>(processor);

    // Builds the menu anew from the given list, not from the catalogue's, so the lines show the
    // slot's state at the moment of the call.
    juce::StringArray menuFor(const juce::Array<juce::PluginDescription>& list)
    {
        juce::StringArray lines;
        describe(editor->instrumentMenu(list), lines);
        return lines;
    }
};
} // namespace

TEST_F(InstrumentMenu, AnEmptyCatalogueOffersThePianoAndTheCatalogueItems)
{
    EXPECT_EQ(menuFor({}),
              juce::StringArray({ "1 Pianoforte interno (anteprima) [x]", "-", "-1 (nessuno strumento trovato) [off]",
                                  "-", "2 Aggiorna l'elenco degli Audio Unit", "3 Cerca i VST3 (qualche minuto)" }));
}

// Only neighbours with exactly the same maker text share a submenu: "acme" between two "ACME"
// entries gives three submenus, and an empty maker goes under "Altri". An item's id is 100 plus
// its index in the list, whatever the submenu, so "Strings" at index 4 is 104.
TEST_F(InstrumentMenu, InstrumentsAreGroupedByRunsOfTheSameMakerText)
{
    const juce::Array<juce::PluginDescription> list {
        instrument("Bass", "", "AudioUnit", "a"),      instrument("Harp", "ACME", "AudioUnit", "b"),
        instrument("Piano", "acme", "AudioUnit", "c"), instrument("Piano", "acme", "VST3", "/d.vst3"),
        instrument("Strings", "ACME", "LV2", "urn:e"),
    };
    EXPECT_EQ(
        menuFor(list),
        juce::StringArray({ "1 Pianoforte interno (anteprima) [x]", "-", "> Altri", "  100 Bass", "> ACME",
                            "  101 Harp", "> acme", "  102 Piano", "  103 Piano  (VST3)", "> ACME", "  104 Strings",
                            "-", "2 Aggiorna l'elenco degli Audio Unit", "3 Cerca i VST3 (qualche minuto)" }));
}

TEST_F(InstrumentMenu, TheTickFollowsWhatPlaysAndWhatLoads)
{
    const auto fixture = fixtureDescription();
    // The fixture is at index 1, hence id 101 below; "Other" at index 0 is 100.
    const juce::Array<juce::PluginDescription> list { instrument("Other", "Acme", "VST3", "/other.vst3"), fixture };

    processor.instrumentSlot.load(fixture, {}, nullptr);
    // Loading the first instrument: nothing plays yet, so the piano keeps its tick.
    EXPECT_TRUE(menuFor(list).contains("1 Pianoforte interno (anteprima) [x]"));
    // Listed without a tick although it is the one loading. The message loop has not run since
    // load(), so the load cannot have finished yet.
    EXPECT_TRUE(menuFor(list).contains("  101 Sine Fixture  (VST3)"));
    editor->refresh();
    EXPECT_EQ(editor->instrumentButton.getButtonText(), u("STRUMENTO:  Carico Sine Fixture...  ▾"));
    EXPECT_FALSE(editor->openButton.isEnabled());

    // The instance arrives through the message loop; without one the checks that follow mean
    // nothing, so the test stops here.
    ASSERT_TRUE(pumpUntil([&] { return processor.instrumentSlot.instance != nullptr; }));
    EXPECT_TRUE(menuFor(list).contains("1 Pianoforte interno (anteprima)"));
    EXPECT_TRUE(menuFor(list).contains("  101 Sine Fixture  (VST3) [x]"));
    editor->refresh();
    EXPECT_EQ(editor->instrumentButton.getButtonText(), u("STRUMENTO:  Sine Fixture  ▾"));
    EXPECT_TRUE(editor->openButton.isEnabled());

    // While another loads, the tick goes to the one loading.
    processor.instrumentSlot.load(list[0], {}, nullptr);
    // Now an instrument already plays, so unlike the first load the tick moves at once, and the
    // playing one loses it.
    EXPECT_TRUE(menuFor(list).contains("  100 Other  (VST3) [x]"));
    EXPECT_TRUE(menuFor(list).contains("  101 Sine Fixture  (VST3)"));
    // Lets the load end, whatever its outcome, before the processor is destroyed.
    pumpUntil([&] { return ! processor.instrumentSlot.loading.load(); });
}

TEST_F(InstrumentMenu, ChoosingAnItemLoadsEmptiesOrScans)
{
    const juce::Array<juce::PluginDescription> list { fixtureDescription() };

    // An instrument, then the piano before it has loaded: the slot stays empty.
    editor->instrumentChosen(100, list);
    EXPECT_TRUE(processor.instrumentSlot.loading.load());
    editor->instrumentChosen(1, list);
    // A fixed wait, since nothing is expected to happen: a load that survived the choice of the
    // piano would put its instance into the slot during it.
    pumpFor(400);
    EXPECT_EQ(processor.instrumentSlot.instance, nullptr);
    EXPECT_EQ(editor->instrumentButton.getButtonText(), u("STRUMENTO:  Pianoforte interno (anteprima)  ▾"));

    // Ids outside the captured list, or a dismissed menu, do nothing.
    for (int r : { 0, -1, 101, 99, 4 })
        editor->instrumentChosen(r, list);
    // With one entry, 100 is the only valid instrument id: 99 and 101 lie just beside it, 4 just
    // after the fixed items. -1 is the disabled placeholder and 0 is what a dismissed menu
    // returns.
    EXPECT_FALSE(processor.instrumentSlot.loading.load());

    editor->instrumentChosen(100, list);
    ASSERT_TRUE(pumpUntil([&] { return processor.instrumentSlot.instance != nullptr; }));
    EXPECT_EQ(processor.instrumentSlot.current.name, "Sine Fixture");

    // The scan: started once, shown as running until it ends.
    useBuiltScanHelper(*processor.catalogue);
    editor->instrumentChosen(3, list);
    EXPECT_TRUE(processor.catalogue->isThreadRunning());
    // A second choice while the scan runs must leave it running; the item is also disabled until
    // the thread ends.
    editor->instrumentChosen(3, list);
    EXPECT_TRUE(menuFor(list).contains("3 Sto cercando i VST3... [off]"));
    ASSERT_TRUE(pumpUntil([&] { return ! processor.catalogue->isThreadRunning(); }, 30000));
    EXPECT_TRUE(menuFor(list).contains("3 Cerca i VST3 (qualche minuto)"));

    // Refreshing the system's instruments keeps what the scan found.
    const auto before = processor.catalogue->list.getNumTypes();
    editor->instrumentChosen(2, list);
    // Compared straight after the choice, without running the message loop. A refresh that rebuilt
    // the list from the system's instruments alone would lose the scanned entries and lower the
    // count.
    EXPECT_EQ(processor.catalogue->list.getNumTypes(), before);
}
