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
    enum class Editor { none, fixed, resizable } editor;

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
