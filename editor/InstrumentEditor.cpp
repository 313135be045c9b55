// The instrument build's window: the instrument it hosts (the button's caption,
// the instrument menu, its window) and what the side-chain listener has heard.
// The MIDI-effect build defines these in fx/.
#include "VeskEditor.h"

#include "VeskProcessor.h"

namespace
{
// Menu item ids of the instrument menu; instrument i of the list is kFirstInstrument + i.
enum InstrumentItem
{
    // Ids start at 1 because JUCE reports 0 for a menu closed without a choice.
    previewPianoItem = 1,
    refreshItem = 2,
    scanItem = 3,
    // Instrument 0 gets id 100 and instrument 7 gets 107. Fixed items have to stay below this
    // value, since instrumentChosen reads larger results as positions in the list.
    kFirstInstrument = 100
};
} // namespace

void QzVeskEditor::applyBuildDifferences() {}

juce::String QzVeskEditor::instrumentButtonText() const
{
    const auto& slot = processor.instrumentSlot;
    // A load in progress takes precedence over a hosted instrument, so while one replaces another
    // the button names the incoming one. With neither, the built-in piano is shown.
    juce::String caption = "Pianoforte interno (anteprima)";
    if (slot.loading.load())
        caption = "Carico " + slot.pending.name + "...";
    else if (slot.instance != nullptr)
        caption = slot.current.name;
    return juce::String::fromUTF8("STRUMENTO:  ") + caption + juce::String::fromUTF8("  ▾");
}

bool QzVeskEditor::instrumentHosted() const { return processor.instrumentSlot.instance != nullptr; }

juce::String QzVeskEditor::contextLine() const
{
    // Bus 1 is the second input bus. It may exist and still be disabled, in which case it has no
    // channels and counts as not connected.
    const bool connected = processor.getBusCount(true) >= 2 && processor.getChannelCountOfBus(true, 1) > 0;
    const bool contextOn = rawValue(qzvp::id::context) >= 0.5f;
    // The processor is asked for its context only when the input is connected and the parameter is
    // on; otherwise an empty one is passed, so nothing heard earlier is shown.
    return contextText(connected, contextOn, connected && contextOn ? processor.sideChainContext() : qzv::Context {});
}

void QzVeskEditor::addClickNotice(juce::PopupMenu&) const {}

// Item ids encode positions in the given list, so instrumentChosen must receive the same list in
// the same order.
juce::PopupMenu QzVeskEditor::instrumentMenu(const juce::Array<juce::PluginDescription>& instruments)
{
    const auto& slot = processor.instrumentSlot;
    const bool hosted = slot.instance != nullptr;
    // During a replacement the tick is on the instrument being loaded. When nothing is hosted yet,
    // the piano keeps the tick.
    const auto& playing = slot.loading.load() ? slot.pending : slot.current;

    juce::PopupMenu menu;
    menu.addItem(previewPianoItem, "Pianoforte interno (anteprima)", true, ! hosted);
    menu.addSeparator();

    // One submenu per run of instruments with the same maker text.
    juce::String group;
    juce::PopupMenu groupMenu;
    int groupItems = 0;
    // Closes the current run as a submenu and starts an empty one. The count guards the first
    // change of maker, when there is nothing to add yet. The list is not sorted here: makers A, A,
    // B, A would give three submenus.
    const auto flushGroup = [&]
    {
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
    // The last run has no change of maker after it, so without this call its instruments would be
    // absent from the menu.
    flushGroup();
    if (instruments.isEmpty())
        menu.addItem(-1, "(nessuno strumento trovato)", false, false);

    menu.addSeparator();
    menu.addItem(refreshItem, "Aggiorna l'elenco degli Audio Unit", true, false);
    // Read once, as the menu opens. The scan may start or end while it is shown, which is why
    // instrumentChosen checks the thread again.
    const bool scanning = processor.catalogue->isThreadRunning();
    menu.addItem(scanItem, scanning ? "Sto cercando i VST3..." : "Cerca i VST3 (qualche minuto)", ! scanning, false);
    return menu;
}

// A dismissed menu gives 0, which matches no branch and leads only to the refresh.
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
    // The menu answers after this method has returned, so the callback holds its own copy of the
    // list and a SafePointer that turns null if the editor is closed first.
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&instrumentButton),
                       [safe = juce::Component::SafePointer<QzVeskEditor>(this), instruments](int result)
                       {
                           if (auto* editor = safe.getComponent())
                               editor->instrumentChosen(result, instruments);
                       });
}

void QzVeskEditor::openInstrumentWindow() { processor.instrumentSlot.showEditor(); }
