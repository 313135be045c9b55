// The drag-out area's hover face on a real display (the runner is started
// under Xvfb for these; without a display they are skipped): the pixels on
// the screen lighten when the pointer enters the area and darken again when
// it leaves, with nothing else repainting the window meanwhile.
#include "MessagePump.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace
{
void movePointerTo(juce::Point<int> p)
{
    juce::ChildProcess xdotool;
    if (xdotool.start(juce::StringArray { "xdotool", "mousemove", juce::String(p.x), juce::String(p.y) }, 0))
        xdotool.waitForProcessToFinish(10000);
}

// One pixel of a window as the display shows it, read on a connection of our own.
juce::Colour screenPixel(juce::Component& window, juce::Point<int> local)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {};
    const auto handle = (Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    juce::Colour colour;
    if (XImage* image = XGetImage(display, handle, local.x, local.y, 1, 1, AllPlanes, ZPixmap))
    {
        colour = juce::Colour((juce::uint32)(0xFF000000u | (XGetPixel(image, 0, 0) & 0xFFFFFFu)));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return colour;
}

bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) <= 3 && std::abs(a.getGreen() - b.getGreen()) <= 3
        && std::abs(a.getBlue() - b.getBlue()) <= 3;
}

struct DragOutHover : ::testing::Test
{
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor;

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (run under xvfb-run)";
        movePointerTo({ 1270, 1010 });
        editor = std::make_unique<QzVeskEditor>(processor);
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        qzvtest::pumpFor(200); // the processor's first re-arrangement is done
        // Something arranged: the area shows its accent face, not the idle one.
        processor.reprocessPending = false;
        processor.result.notes.push_back({ 0.0, 1.0, 72, 100, 1 });
        editor->repaint();
        qzvtest::pumpFor(300);
    }
    void TearDown() override { editor.reset(); }
};
} // namespace

TEST_F(DragOutHover, TheFaceFollowsThePointerInAndOut)
{
    auto& area = editor->dragSource;
    ASSERT_FALSE(processor.result.notes.empty());
    ASSERT_EQ(processor.recordState.load(), 0); // nothing blinks: no timer repaints the window
    // A point of the face clear of the outline and the caption, and one just
    // left of the area, on the window's background.
    const juce::Point<int> face { area.getX() + 5, area.getBounds().getCentreY() };
    const juce::Point<int> beside { area.getX() - 3, face.y };
    const auto behind = screenPixel(*editor, beside);
    auto faceAt = [&](int alpha) { return behind.overlaidWith(qzvc::accent.withAlpha((juce::uint8) alpha)); };

    struct Step
    {
        const char* name;
        juce::Point<int> pointer; // on the screen
        int alpha;
    };
    const auto onArea = area.getScreenBounds().getCentre() + juce::Point<int>(-area.getWidth() / 3, 0);
    const Step steps[] = {
        { "before: the pointer elsewhere", { 1270, 1010 }, 0x2E },
        { "the pointer enters", onArea, 0x4C },
        { "it moves within", onArea + juce::Point<int>(4, 2), 0x4C },
        { "it leaves", { 1270, 1010 }, 0x2E },
        { "it enters again", onArea, 0x4C },
        { "and leaves onto the window beside", editor->getScreenPosition() + beside, 0x2E },
    };
    for (const auto& s : steps)
    {
        movePointerTo(s.pointer);
        qzvtest::pumpFor(300);
        const auto shown = screenPixel(*editor, face);
        EXPECT_TRUE(near(shown, faceAt(s.alpha)))
            << s.name << ": " << shown.toString() << ", expected " << faceAt(s.alpha).toString();
    }
}
