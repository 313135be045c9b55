// The instrument window on a real display (the runner is started under Xvfb
// for these; without a display they are skipped): one window per instrument,
// closed by its button after the click, closed before another instrument
// loads, sized and resizable as the instrument's editor says.
#include "HostingSupport.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <cstdlib>

using namespace qzltest;

namespace
{
// An instrument of the test's own: with no editor (the window shows the
// framework's generic one), or with a fixed or a resizable one of 300 x 200.
struct PanelEditor : juce::AudioProcessorEditor
{
    PanelEditor(juce::AudioProcessor& p, bool resizable) : juce::AudioProcessorEditor(p)
    {
        setResizable(resizable, false);
        setSize(300, 200);
    }
};

struct NoEditorInstrument : juce::AudioPluginInstance
{
    enum class Editor
    {
        none,
        fixed,
        resizable
    } editor;

    explicit NoEditorInstrument(Editor e = Editor::none)
        : juce::AudioPluginInstance(BusesProperties().withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          editor(e)
    {
    }
    void fillInPluginDescription(juce::PluginDescription& d) const override { d.name = "Plain"; }
    const juce::String getName() const override { return "Plain"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& b, juce::MidiBuffer&) override { b.clear(); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return editor != Editor::none; }
    juce::AudioProcessorEditor* createEditor() override
    {
        return editor == Editor::none ? nullptr : new PanelEditor(*this, editor == Editor::resizable);
    }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

struct InstrumentWindow : ::testing::Test
{
    QzVeskProcessor processor;
    qzl::InstrumentSlot& slot = processor.instrumentSlot;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        processor.prepareToPlay(48000.0, 512);
    }

    bool load(const juce::PluginDescription& d)
    {
        processor.loadInstrument(d, {});
        return pumpUntil([&] { return ! slot.loading.load(); }) && slot.instance != nullptr;
    }
};
} // namespace

TEST_F(InstrumentWindow, OpeningTwiceShowsOneWindowAndClosingThenOpeningMakesAFreshOne)
{
    slot.showEditor(); // nothing hosted: nothing opens
    EXPECT_EQ(slot.window, nullptr);

    ASSERT_TRUE(load(fixtureDescription()));
    QzVeskEditor editor(processor);
    ASSERT_TRUE(editor.openButton.isEnabled());
    editor.openButton.onClick();
    ASSERT_NE(slot.window, nullptr);
    auto* first = slot.window.get();
    EXPECT_TRUE(first->isOnDesktop());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->getName(), juce::String::fromUTF8("Sine Fixture  ·  Qz Vesk"));
    EXPECT_TRUE(first->isAlwaysOnTop());
    EXPECT_TRUE(first->isUsingNativeTitleBar());
    EXPECT_EQ(first->getBackgroundColour(), juce::Colour(0xffedeae4));
    EXPECT_EQ(first->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton, 0);
    auto* content = first->getContentComponent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getWidth(), 320);
    EXPECT_EQ(content->getHeight(), 180);

    first->setMinimised(false);
    editor.openButton.onClick(); // the second press brings the same window to the front
    EXPECT_EQ(slot.window.get(), first);
    EXPECT_EQ(slot.instance->getActiveEditor(), content);

    first->closeButtonPressed();
    EXPECT_EQ(slot.window.get(), first); // deleted after the click, not inside it
    ASSERT_TRUE(pumpUntil([&] { return slot.window == nullptr; }));
    EXPECT_EQ(slot.instance->getActiveEditor(), nullptr);

    slot.showEditor();
    ASSERT_NE(slot.window, nullptr);
    EXPECT_NE(slot.instance->getActiveEditor(), nullptr);
}

TEST_F(InstrumentWindow, LoadingAnotherInstrumentClosesTheWindowFirst)
{
    ASSERT_TRUE(load(fixtureDescription()));
    slot.showEditor();
    ASSERT_NE(slot.window, nullptr);
    auto* old = slot.instance.get();
    processor.loadInstrument(fixtureDescription(), {});
    EXPECT_EQ(slot.window, nullptr); // closed at once, while the old instance still plays
    EXPECT_EQ(slot.instance.get(), old);
    ASSERT_TRUE(pumpUntil([&] { return ! slot.loading.load(); }));

    slot.showEditor();
    ASSERT_NE(slot.window, nullptr);
    slot.unload();
    EXPECT_EQ(slot.window, nullptr);

    // A close answer that arrives after the slot is gone finds nothing to do.
    auto other = std::make_unique<qzl::InstrumentSlot>();
    other->swapIn(std::make_unique<NoEditorInstrument>(), {});
    other->showEditor();
    ASSERT_NE(other->window, nullptr);
    other->window->closeButtonPressed();
    other.reset();
    pumpFor(100);
}

TEST_F(InstrumentWindow, TheWindowIsResizableExactlyWhenTheEditorIs)
{
    // The framework's VST3 hosting reports a hosted editor as of fixed size.
    ASSERT_TRUE(load(fixtureDescription()));
    slot.showEditor();
    ASSERT_NE(slot.window, nullptr);
    EXPECT_FALSE(slot.window->isResizable());
    slot.unload();

    struct Case
    {
        const char* what;
        NoEditorInstrument::Editor editor;
        bool resizable;
    };
    const Case cases[] = {
        { "a fixed-size editor", NoEditorInstrument::Editor::fixed, false },
        { "a resizable editor", NoEditorInstrument::Editor::resizable, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        slot.swapIn(std::make_unique<NoEditorInstrument>(c.editor), {});
        slot.showEditor();
        ASSERT_NE(slot.window, nullptr);
        EXPECT_EQ(slot.window->isResizable(), c.resizable);
        EXPECT_EQ(slot.window->getContentComponent()->getWidth(), 300);
        EXPECT_EQ(slot.window->getContentComponent()->getHeight(), 200);
        slot.unload();
    }
}

TEST_F(InstrumentWindow, AnInstrumentWithoutAnEditorIsShownInTheGenericOne)
{
    slot.swapIn(std::make_unique<NoEditorInstrument>(), {});
    slot.showEditor();
    ASSERT_NE(slot.window, nullptr);
    EXPECT_NE(dynamic_cast<juce::GenericAudioProcessorEditor*>(slot.window->getContentComponent()), nullptr);
    slot.unload();
}

TEST_F(InstrumentWindow, TheMenuAnswerAfterTheEditorIsGoneDoesNothing)
{
    auto editor = std::make_unique<QzVeskEditor>(processor);
    editor->addToDesktop(0);
    editor->showInstrumentMenu();
    editor.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor(100);
    EXPECT_FALSE(slot.loading.load());
    EXPECT_EQ(slot.instance, nullptr);
}

namespace
{
// Moves the pointer of the display to a point of the screen, as a hand on the
// mouse would: the windows under it receive the motion on their connections.
void movePointerTo(juce::Point<int> p)
{
    juce::ChildProcess xdotool;
    if (xdotool.start(juce::StringArray { "xdotool", "mousemove", juce::String(p.x), juce::String(p.y) }, 0))
        xdotool.waitForProcessToFinish(10000);
}
} // namespace

TEST_F(InstrumentWindow, ChoosingFromTheMenuWithTheWindowOpenReleasesTheInstrumentSafelyEveryTime)
{
    [[maybe_unused]] FrameworkLeaksIgnored ignored;
    // The preview piano, or another instrument (Debian's synthv1): either way
    // the last VST3 instance goes, and the framework's VST3 run loop with it,
    // while the instrument's own display connection has events waiting (the
    // pointer moved over its editor, its windows just destroyed), which that
    // run loop hands on in the same round as the menu's answer.
    juce::Array<juce::PluginDescription> list { fixtureDescription() };
    const auto other = installedLv2("http://synthv1.sourceforge.net/lv2");
    if (other.name.isNotEmpty())
        list.add(other);

    struct Case
    {
        const char* what;
        int choice;
        bool closedJustBefore; // by its close button, in the round before the answer
    };
    const Case cases[] = {
        { "the piano, the window open", 1, false },
        { "the piano, the window closed just before", 1, true },
        { "another instrument, the window open", 101, false },
    };
    QzVeskEditor editor(processor);
    int moves = 0;
    for (int round = 0; round < 8; ++round)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            if (c.choice >= 100 + list.size())
                continue;
            ASSERT_TRUE(load(list[0]));
            editor.openButton.onClick();
            ASSERT_NE(slot.window, nullptr);
            pumpFor(100); // shown and drawn
            const auto area = slot.window->getContentComponent()->getScreenBounds();
            movePointerTo(area.getCentre() + juce::Point<int>(++moves % 2 == 0 ? -20 : 20, 0));
            if (c.closedJustBefore)
            {
                slot.window->closeButtonPressed();
                juce::dispatchNextMessageOnSystemQueue(true);
                ASSERT_EQ(slot.window, nullptr);
            }
            juce::Thread::sleep(100); // the events reach the instrument's connection, unread yet

            // The menu's answer comes as a message, as the framework delivers a click's.
            bool answered = false;
            juce::MessageManager::callAsync(
                [&]
                {
                    editor.instrumentChosen(c.choice, list);
                    answered = true;
                });
            ASSERT_TRUE(pumpUntil([&] { return answered; }));
            EXPECT_EQ(slot.window, nullptr); // closed at once
            ASSERT_TRUE(pumpUntil([&] { return ! slot.loading.load(); }));
            pumpFor(100);
            EXPECT_TRUE(slot.retired.empty());
            EXPECT_EQ(slot.instance != nullptr, c.choice != 1);
        }
}
