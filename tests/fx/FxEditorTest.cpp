// The MIDI-effect build's window: every control in place, with what this build
// cannot do shown unavailable.
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Gives each test its own processor and editor. The editor is built from the processor and
// declared after it, so it is destroyed first and does not outlive what it refers to.
struct FxEditor : ::testing::Test
{
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor = std::make_unique<QzVeskEditor>(processor);

    struct Item
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };
    // Flattens the top level of the click menu into its plain entries, leaving out section
    // headers, separators and submenus. Menu order is kept, and the menu test relies on that when
    // it looks at the first two entries.
    std::vector<Item> clickItems()
    {
        std::vector<Item> items;
        // Kept in a named variable because the iterator walks this menu in place and needs it
        // alive for the whole loop.
        const auto menu = editor->clickMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& i = it.getItem();
            if (! i.isSectionHeader && ! i.isSeparator && i.subMenu == nullptr)
                items.push_back({ i.itemID, i.text, i.isEnabled, i.isTicked });
        }
        return items;
    }
};
} // namespace

TEST_F(FxEditor, VolumeInstrumentAndOpenAreDisabled)
{
    // Relies on the volume knob being the last one added to the list.
    auto& volume = editor->knobs.getLast()->slider;
    EXPECT_FALSE(volume.isEnabled());
    // Its attachment stays: the parameter still shows.
    processor.parameters.getParameter(qzvp::id::volume)->setValueNotifyingHost(1.0f);
    // The host value 1.0 is normalised and means the top of the range, which the slider shows as
    // 6.
    EXPECT_DOUBLE_EQ(volume.getValue(), 6.0);

    EXPECT_FALSE(editor->instrumentButton.isEnabled());
    EXPECT_FALSE(editor->openButton.isEnabled());
    EXPECT_EQ(editor->instrumentButton.getButtonText(),
              juce::String::fromUTF8("MIDI FX: il suono lo fa lo strumento della traccia"));
    // Refreshing repeatedly must not enable the button again or replace the fixed text.
    for (int i = 0; i < 3; ++i)
        editor->refresh();
    EXPECT_FALSE(editor->openButton.isEnabled());
    EXPECT_EQ(editor->instrumentButton.getButtonText(),
              juce::String::fromUTF8("MIDI FX: il suono lo fa lo strumento della traccia"));
    // Clicking them does nothing (and opens no menu).
    editor->instrumentButton.triggerClick();
    editor->openButton.triggerClick();
    EXPECT_EQ(editor->instrumentButton.onClick, nullptr);
}

TEST_F(FxEditor, RereadIsThereAndDoesNothing)
{
    EXPECT_TRUE(editor->rereadButton.isVisible());
    EXPECT_TRUE(editor->rereadButton.isEnabled());

    struct Counter : juce::ChangeListener
    {
        int messages = 0;
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++messages; }
    } counter;
    // Change messages go to registered listeners only, and the counter is a local that dies before
    // the processor, so it is taken off again at the end.
    processor.addChangeListener(&counter);
    // Cleared first so that a true value afterwards could only come from the click.
    processor.reprocessPending = false;
    // Calling an empty std::function would throw, so the test stops here if no handler is set.
    ASSERT_NE(editor->rereadButton.onClick, nullptr);
    editor->rereadButton.onClick();
    // Change messages are normally delivered later by the message loop; this delivers any waiting
    // one now, so that a count of zero means none was sent.
    processor.dispatchPendingMessages();
    EXPECT_FALSE(processor.reprocessPending.load());
    EXPECT_EQ(counter.messages, 0);
    processor.removeChangeListener(&counter);
}

TEST_F(FxEditor, ContextLineSaysThereIsNone)
{
    // Calls the timer handler by hand, so the text must hold over many ticks without a running
    // message loop.
    for (int i = 0; i < 15; ++i)
        editor->timerCallback();
    EXPECT_EQ(editor->contextLabel.getText(), "Contesto non disponibile nella versione MIDI FX");
}

TEST_F(FxEditor, ClickMenuSaysFirstThatThereIsNoClick)
{
    const auto items = clickItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].id, -1);
    EXPECT_EQ(items[0].text,
              juce::String::fromUTF8("Il click c'\xc3\xa8 solo nella versione strumento (non in Qz Vesk FX)"));
    EXPECT_FALSE(items[0].enabled);
    EXPECT_FALSE(items[0].ticked);
    // The first item cannot be chosen; the others still set the click parameters.
    const float before = processor.parameters.getRawParameterValue(qzvp::id::clickMode)->load();
    editor->clickMenuChosen(-1);
    EXPECT_EQ(processor.parameters.getRawParameterValue(qzvp::id::clickMode)->load(), before);
    // Stops the test before items[1] is read from a menu that has only the notice.
    ASSERT_GT(items.size(), 1u);
    EXPECT_EQ(items[1].id, 100);
    // Mode entries are numbered from 100, so 102 stores mode 2.
    editor->clickMenuChosen(102);
    EXPECT_EQ(processor.parameters.getRawParameterValue(qzvp::id::clickMode)->load(), 2.0f);
}
