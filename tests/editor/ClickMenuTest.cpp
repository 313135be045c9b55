// The click menu on an editor that is not shown: its items in order, which
// are ticked for the current click settings, and what choosing one does.
#include "Parameters.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Counts parameter changes that reach the host.
struct HostSide : juce::AudioProcessorListener
{
    // Still 0 when a test body starts: the fixture builds the editor first and adds this listener
    // in SetUp, so changes made while the window is built are not counted.
    int changes = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// The compared parts of a menu item, copied by value so that they outlive the menu they came from.
// The order of the fields matters, as itemsOf and the expected table both fill them by position.
struct Item
{
    juce::String text;
    int id;
    bool ticked, header, subMenu;
};

// Copies one level of a menu in order. The iterator does not go into submenus, so the volume steps
// never mix with the items of the main menu. On the way it fails the test for a separator or for a
// disabled item that is no header.
std::vector<Item> itemsOf(const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& i = it.getItem();
        EXPECT_FALSE(i.isSeparator);
        EXPECT_TRUE(i.isEnabled || i.isSectionHeader) << i.text;
        items.push_back({ i.text, i.itemID, i.isTicked, i.isSectionHeader, i.subMenu != nullptr });
    }
    return items;
}

// Members are destroyed in reverse order: the editor goes before the processor it was built on.
// The host goes before both, which is why TearDown must take it off the listener list first.
struct ClickMenu : ::testing::Test
{
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor = std::make_unique<QzVeskEditor>(processor);
    HostSide host;

    void SetUp() override { processor.addListener(&host); }
    void TearDown() override { processor.removeListener(&host); }

    float raw(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }
    void set(const char* id, float plain) { qzvtest::setPlain(processor, id, plain); }
    // Items of the first submenu found, or an empty list when there is none, which the size check
    // in the first test then reports.
    std::vector<Item> volumeItems()
    {
        // Kept in a local so that the submenu reached through the iterator stays alive while its
        // items are copied.
        const auto menu = editor->clickMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (it.getItem().subMenu != nullptr)
                return itemsOf(*it.getItem().subMenu);
        return {};
    }
    // Relies on the volume entry being the last of the main menu, as the table in the first test
    // lays down.
    juce::String volumeTitle() { return itemsOf(editor->clickMenu()).back().text; }
};
} // namespace

TEST_F(ClickMenu, SectionsItemsAndTicksInOrder)
{
    set(qzvp::id::clickMode, 2.0f);
    set(qzvp::id::clickBeats, 1.0f);
    set(qzvp::id::clickSub, 3.0f);
    // Text, id, ticked, header, submenu. The ticked ids are the section's hundred plus the value
    // set above: 100 + 2, 200 + 1, 300 + 3.
    const std::vector<Item> expected = {
        { "QUANDO", 0, false, true, false },
        { "Spento", 100, false, false, false },
        { "Solo in registrazione", 101, false, false, false },
        { "Sempre in play", 102, true, false, false },
        { "SUI TEMPI", 0, false, true, false },
        { "Tutti i quarti", 200, false, false, false },
        { "Solo 2 e 4 (jazz)", 201, true, false, false },
        { "Solo il primo", 202, false, false, false },
        { "SUDDIVISIONE", 0, false, true, false },
        { "Nessuna", 300, false, false, false },
        { "Crome", 301, false, false, false },
        { "Terzine", 302, false, false, false },
        { "Crome swing (66%)", 303, true, false, false },
        { "Volume: -12 dB", 0, false, false, true },
    };
    const auto items = itemsOf(editor->clickMenu());
    // Stops here on a mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(items[i].text, expected[i].text);
        EXPECT_EQ(items[i].header, expected[i].header);
        EXPECT_EQ(items[i].subMenu, expected[i].subMenu);
        // Headers and the volume entry cannot be chosen, so the id 0 in their rows is only a
        // filler and is not compared.
        if (! expected[i].header && ! expected[i].subMenu)
        {
            EXPECT_EQ(items[i].id, expected[i].id);
            EXPECT_EQ(items[i].ticked, expected[i].ticked);
        }
    }

    const auto volumes = volumeItems();
    const int steps[] = { 0, -3, -6, -9, -12, -15, -18, -24, -30 };
    ASSERT_EQ(volumes.size(), std::size(steps));
    for (size_t i = 0; i < volumes.size(); ++i)
    {
        EXPECT_EQ(volumes[i].text, juce::String(steps[i]) + " dB");
        // The id carries the level: -12 dB gives 400 + 12 = 412, and 0 dB gives 400.
        EXPECT_EQ(volumes[i].id, 400 - steps[i]);
    }
}

TEST_F(ClickMenu, ExactlyOneTickInEachSectionForEveryChoice)
{
    for (int mode = 0; mode < 3; ++mode)
        for (int beats = 0; beats < 3; ++beats)
            for (int sub = 0; sub < 4; ++sub)
            {
                set(qzvp::id::clickMode, (float) mode);
                set(qzvp::id::clickBeats, (float) beats);
                set(qzvp::id::clickSub, (float) sub);
                // Four slots are enough: the ids of the main menu stay below 400, and the 4xx
                // volume ids sit in the submenu, which itemsOf does not enter. 302 / 100 gives
                // slot 3.
                int ticked[4] = {}; // per section, counted by the hundreds of the id
                int tickedId[4] = {};
                for (const auto& item : itemsOf(editor->clickMenu()))
                    if (item.ticked)
                    {
                        ++ticked[item.id / 100];
                        tickedId[item.id / 100] = item.id;
                    }
                EXPECT_EQ(ticked[1], 1);
                EXPECT_EQ(ticked[2], 1);
                EXPECT_EQ(ticked[3], 1);
                EXPECT_EQ(tickedId[1], 100 + mode);
                EXPECT_EQ(tickedId[2], 200 + beats);
                EXPECT_EQ(tickedId[3], 300 + sub);
            }
}

TEST_F(ClickMenu, VolumeTitleAndTick)
{
    struct Case
    {
        float db;
        const char* title;
        int tickedId; // 0: none
    };
    // Title and tick are worked out separately: -2.5 reads as -2 dB but ticks the -3 item, which
    // is 0.5 dB away. -27 lies 3 dB from both neighbours, so nothing is ticked.
    const Case cases[] = {
        { -12.0f, "Volume: -12 dB", 412 }, { -13.5f, "Volume: -14 dB", 0 }, // 1.5 dB from both items: the even one
        { -12.5f, "Volume: -12 dB", 412 },                                  // within 0.6 dB of -12
        { -40.0f, "Volume: -40 dB", 0 },                                    // the bottom of the range
        { 0.0f, "Volume: 0 dB", 400 },     { -2.5f, "Volume: -2 dB", 403 },
        { -27.0f, "Volume: -27 dB", 0 },   { -30.5f, "Volume: -30 dB", 430 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.db);
        set(qzvp::id::clickVol, c.db);
        // The parameter must hold the half decibel as given; if it snapped to a step, the title
        // and tick below would be checked against another level.
        ASSERT_FLOAT_EQ(raw(qzvp::id::clickVol), c.db);
        EXPECT_EQ(volumeTitle(), c.title);
        // The count is needed beside the id, because tickedId keeps only the last ticked item and
        // would hide a second tick.
        int ticked = 0, tickedId = 0;
        for (const auto& item : volumeItems())
            if (item.ticked)
            {
                ++ticked;
                tickedId = item.id;
            }
        EXPECT_EQ(ticked, c.tickedId == 0 ? 0 : 1);
        EXPECT_EQ(tickedId, c.tickedId);
    }
}

TEST_F(ClickMenu, ChoosingAnItemSetsItsParameterForTheHostAndRefreshes)
{
    struct Case
    {
        int result;
        const char* param;
        float value;
    };
    // The value is the id less its section's hundred, 102 giving 2, except for volume, where 430
    // gives 400 - 430 = -30. A parameter that comes up again gets a different value from its
    // previous row, so there is a change for the host to hear.
    const Case cases[] = {
        { 100, qzvp::id::clickMode, 0.0f },  { 102, qzvp::id::clickMode, 2.0f }, { 201, qzvp::id::clickBeats, 1.0f },
        { 202, qzvp::id::clickBeats, 2.0f }, { 303, qzvp::id::clickSub, 3.0f },  { 301, qzvp::id::clickSub, 1.0f },
        { 430, qzvp::id::clickVol, -30.0f }, { 400, qzvp::id::clickVol, 0.0f },  { 418, qzvp::id::clickVol, -18.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        processor.rawTake.assign(1, { 0.0, 1.0, 60, 90, 0 }); // refresh shows it
        const int before = host.changes;
        editor->clickMenuChosen(c.result);
        EXPECT_EQ(raw(c.param), c.value); // exactly
        EXPECT_GE(host.changes, before + 1);
        EXPECT_TRUE(editor->statusLabel.getText().startsWith("1 note catturate"));
        // Puts the label back to the text for no take; otherwise the next round would find this
        // round's "1 note" and pass without a refresh.
        processor.rawTake.clear();
        editor->refresh();
    }

    // The click button lights from the refresh that follows a choice.
    editor->clickMenuChosen(100);
    EXPECT_FALSE(editor->clickButton.getToggleState());
    editor->clickMenuChosen(101);
    EXPECT_TRUE(editor->clickButton.getToggleState());
}

TEST_F(ClickMenu, DismissingChangesNothingAndDoesNotRefresh)
{
    const float mode = raw(qzvp::id::clickMode), beats = raw(qzvp::id::clickBeats), sub = raw(qzvp::id::clickSub),
                vol = raw(qzvp::id::clickVol);
    // The label was written while there was no take. With a note added behind its back, it keeps
    // the old text only as long as nothing refreshes.
    processor.rawTake.assign(1, { 0.0, 1.0, 60, 90, 0 });
    // 0 is what a JUCE popup menu returns when it is dismissed without a choice.
    for (int result : { 0, -1 })
    {
        editor->clickMenuChosen(result);
        EXPECT_EQ(host.changes, 0);
        EXPECT_EQ(editor->statusLabel.getText(), "Nessuna ripresa");
    }
    EXPECT_EQ(raw(qzvp::id::clickMode), mode);
    EXPECT_EQ(raw(qzvp::id::clickBeats), beats);
    EXPECT_EQ(raw(qzvp::id::clickSub), sub);
    EXPECT_EQ(raw(qzvp::id::clickVol), vol);

    // An id of no item changes no parameter but still refreshes.
    editor->clickMenuChosen(50);
    EXPECT_EQ(host.changes, 0);
    EXPECT_TRUE(editor->statusLabel.getText().startsWith("1 note catturate"));
}
