// The shared look: button faces under hover and press, fonts by size, and the knob.
#include "Look.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Paints a button's background alone into an image and reads the face colour at its centre.
juce::Colour faceOf(QzVeskLook& look, juce::TextButton& button, bool highlighted, bool down)
{
    // The image starts fully transparent, so the alpha read back is what the look painted; the
    // disabled-button test depends on that. Its size comes from the button, which must therefore
    // be given a size before this is called.
    juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g(image);
    // Hover and press are passed in as arguments, so no mouse is involved, while the toggle and
    // enabled states are set on the button itself. The base colour handed over is the "off" one
    // even for a lit button, so the accent expected there has to be picked by the look.
    look.drawButtonBackground(g, button, button.findColour(juce::TextButton::buttonColourId), highlighted, down);
    return image.getPixelAt(button.getWidth() / 2, button.getHeight() / 2);
}

// One step of slack per colour channel absorbs rounding in the drawing, but alpha must match
// exactly: a half-transparent accent is not near the opaque accent.
bool near(juce::Colour a, juce::Colour b)
{
    return std::abs(a.getRed() - b.getRed()) <= 1 && std::abs(a.getGreen() - b.getGreen()) <= 1
        && std::abs(a.getBlue() - b.getBlue()) <= 1 && a.getAlpha() == b.getAlpha();
}
} // namespace

TEST(Look, ButtonFaceFollowsToggleHoverAndPress)
{
    QzVeskLook look;
    juce::TextButton button("x");
    button.setLookAndFeel(&look);
    button.setSize(60, 30);

    struct Case
    {
        const char* name;
        bool on, highlighted, down;
        juce::Colour face;
    };
    // The pressed rows set highlighted as well, as a press under the mouse does. They expect the
    // plain darker shade, so press has to replace the hover brightening, not add to it.
    const Case cases[] = {
        { "off idle", false, false, false, qzvc::knob },
        { "off hovered", false, true, false, qzvc::knob.brighter(0.12f) },
        { "off pressed", false, true, true, qzvc::knob.darker(0.2f) },
        { "on idle keeps the accent", true, false, false, qzvc::accent },
        { "on hovered only brightens the accent", true, true, false, qzvc::accent.brighter(0.12f) },
        { "on pressed darkens the accent", true, true, true, qzvc::accent.darker(0.2f) },
    };
    for (const auto& c : cases)
    {
        button.setToggleState(c.on, juce::dontSendNotification);
        EXPECT_TRUE(near(faceOf(look, button, c.highlighted, c.down), c.face))
            << c.name << ": " << faceOf(look, button, c.highlighted, c.down).toString() << " vs " << c.face.toString();
    }
    // Detaches the button while the look is still alive, so the button is never left pointing at a
    // destroyed look.
    button.setLookAndFeel(nullptr);
}

// A stand-in for a feature not built yet is disabled: never lit, and faded.
TEST(Look, ADisabledButtonIsNeitherLitNorSolid)
{
    QzVeskLook look;
    juce::TextButton button("x");
    button.setLookAndFeel(&look);
    button.setSize(60, 30);
    button.setEnabled(false);
    for (bool on : { false, true })
    {
        button.setToggleState(on, juce::dontSendNotification);
        const auto face = faceOf(look, button, false, false);
        // The alpha is forced to 255 before comparing. Without that, the faded face would differ
        // from the opaque accent by alpha alone and this check would pass whatever its hue.
        EXPECT_FALSE(near(face.withAlpha((juce::uint8) 255), qzvc::accent)) << on;
        // Half opacity: 255 * 0.5 = 127.5, read back as about 128.
        EXPECT_NEAR(face.getAlpha(), 128, 2) << on;
    }
    button.setLookAndFeel(nullptr);
}

TEST(Look, ButtonOutlineBrightensWhenOn)
{
    QzVeskLook look;
    juce::TextButton button("x");
    button.setLookAndFeel(&look);
    button.setSize(60, 30);
    for (bool on : { false, true })
    {
        button.setToggleState(on, juce::dontSendNotification);
        juce::Image image(juce::Image::ARGB, 60, 30, true);
        juce::Graphics g(image);
        look.drawButtonBackground(g, button, qzvc::knob, false, false);
        // The 1 px outline runs along x = 0.5; mid-height it is half-covered.
        const auto outline = image.getPixelAt(0, 15);
        const auto expected = on ? qzvc::edge.brighter(0.5f) : qzvc::edge;
        // The margin is wide because an edge pixel that is only partly covered need not hold the
        // exact outline colour.
        EXPECT_NEAR(outline.getRed(), expected.getRed(), 40) << on;
        EXPECT_NEAR(outline.getBlue(), expected.getBlue(), 40) << on;
    }
    button.setLookAndFeel(nullptr);
}

TEST(Look, FontsBySize)
{
    QzVeskLook look;
    juce::TextButton button;
    juce::ComboBox box;

    struct Case
    {
        int buttonHeight;
        float expected;
    };
    // The font is half the button's height, capped at 13: 25 gives 12.5 with no rounding to whole
    // points, 26 just reaches the cap, and 36 stays at 13 where half would be 18.
    const Case cases[] = { { 20, 10.0f }, { 25, 12.5f }, { 26, 13.0f }, { 36, 13.0f } };
    for (const auto& c : cases)
    {
        const auto f = look.getTextButtonFont(button, c.buttonHeight);
        EXPECT_FLOAT_EQ(f.getHeight(), c.expected) << c.buttonHeight;
        EXPECT_TRUE(f.isBold()) << c.buttonHeight;
    }
    EXPECT_FLOAT_EQ(look.getComboBoxFont(box).getHeight(), 13.0f);
    EXPECT_FALSE(look.getComboBoxFont(box).isBold());
    EXPECT_FLOAT_EQ(look.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FALSE(look.getPopupMenuFont().isBold());

    EXPECT_FLOAT_EQ(qzFont(11.0f, true).getHeight(), 11.0f);
    EXPECT_TRUE(qzFont(11.0f, true).isBold());
    EXPECT_FALSE(qzFont(12.0f, false).isBold());
}

TEST(Look, StockColoursComeFromThePalette)
{
    QzVeskLook look;
    struct Case
    {
        int id;
        juce::Colour colour;
    };
    // The highlighted menu row is translucent (alpha 0xD9, about 85%), so on screen it appears
    // blended with the panel behind it.
    const Case cases[] = {
        { juce::ResizableWindow::backgroundColourId, qzvc::bg },
        { juce::TextButton::buttonColourId, qzvc::knob },
        { juce::TextButton::buttonOnColourId, qzvc::accent },
        { juce::TextButton::textColourOnId, juce::Colour(0xFF17130F) },
        { juce::ComboBox::arrowColourId, qzvc::accent },
        { juce::PopupMenu::backgroundColourId, qzvc::panel },
        { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(0xD9E58B3A) },
        { juce::ToggleButton::tickDisabledColourId, qzvc::dim },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::AlertWindow::outlineColourId, qzvc::edge },
        { juce::TextEditor::backgroundColourId, qzvc::knob },
    };
    // Compares whole ARGB values with no tolerance, so a wrong alpha fails too.
    for (const auto& c : cases)
        EXPECT_EQ(look.findColour(c.id).getARGB(), c.colour.getARGB()) << std::hex << c.id;
}

TEST(Look, RotaryDrawsArcBodyAndPointer)
{
    QzVeskLook look;
    juce::Slider slider;
    // A slider's default sweep runs clockwise from 1.2 pi to 2.8 pi, measured from the top. Three
    // o'clock is 2.5 pi, passed at (2.5 - 1.2) / 1.6, about 0.81 of the travel, so the value arc
    // covers it at position 1 and not at 0.
    const auto params = slider.getRotaryParameters();

    struct Case
    {
        const char* name;
        float pos;
        bool accentAtRightOfCentre; // the value arc reaches past the top
    };
    const Case cases[] = { { "at its start", 0.0f, false }, { "at its end", 1.0f, true } };
    for (const auto& c : cases)
    {
        juce::Image image(juce::Image::ARGB, 100, 100, true);
        juce::Graphics g(image);
        look.drawRotarySlider(g, 0, 0, 100, 100, c.pos, params.startAngleRadians, params.endAngleRadians, slider);
        // r = 46, arc radius 44 around (50, 50); point at 3 o'clock lies on the arc.
        const auto onArc = image.getPixelAt(94, 50);
        EXPECT_EQ(near(onArc, qzvc::accent), c.accentAtRightOfCentre) << c.name << " " << onArc.toString();
        // The body fills the centre.
        EXPECT_GT(image.getPixelAt(50, 60).getAlpha(), 200) << c.name;
    }

    // A knob too small for its body still draws at its inset corner (24, 24),
    // nothing farther from it than the body and pointer reach (12 px).
    {
        juce::Image canvas(juce::Image::ARGB, 60, 60, true);
        {
            juce::Graphics g(canvas);
            // With a 4 px margin on each side, a 6 px box has 6 - 8 = -2 px left. Starting at 20
            // instead of 0 tells the inset corner, 20 + 4 = 24, apart from the image's origin.
            look.drawRotarySlider(g, 20, 20, 6, 6, 0.5f, params.startAngleRadians, params.endAngleRadians, slider);
        }
        int painted = 0, far = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if (canvas.getPixelAt(x, y).getAlpha() > 0)
                {
                    ++painted;
                    // Distance is measured from the pixel's centre, hence the 0.5; the comparison
                    // adds 1 or 0.
                    far += std::hypot(x + 0.5 - 24.0, y + 0.5 - 24.0) > 12.0;
                }
        // Guards the next check, which a blank canvas would also satisfy.
        EXPECT_GT(painted, 0);
        EXPECT_EQ(far, 0);
    }
}

TEST(Look, NarrowKnobCentresOnItsInsetBox)
{
    QzVeskLook look;
    juce::Slider slider;
    const auto params = slider.getRotaryParameters();

    // Drawn at its middle position the knob is mirror-symmetric about its centre,
    // so the column centroid of what it paints is that centre.
    auto centreX = [&](int x, int width)
    {
        juce::Image image(juce::Image::ARGB, 40, 60, true);
        {
            juce::Graphics g(image);
            look.drawRotarySlider(g, x, 0, width, 60, 0.5f, params.startAngleRadians, params.endAngleRadians, slider);
        }
        double sum = 0.0, weighted = 0.0;
        for (int px = 0; px < image.getWidth(); ++px)
            for (int py = 0; py < image.getHeight(); ++py)
            {
                // Only alpha is weighed, so a difference in colour between the knob's two halves
                // does not shift the result.
                const double alpha = image.getPixelAt(px, py).getAlpha();
                sum += alpha;
                weighted += alpha * (px + 0.5);
            }
        // A blank image gives -1, which avoids dividing by zero and is far enough from each
        // expected centre to fail the case.
        return sum > 0.0 ? weighted / sum : -1.0;
    };

    struct Case
    {
        const char* name;
        int x, width;
        double centre;
    };
    // The wide box centres at 4 + 30 / 2 = 19. For the 6 px box the plain middle would be 13, and
    // for the empty one 10; both must give 10 + 4 = 14 instead, and the 0.5 tolerance is tight
    // enough to tell these apart.
    const Case cases[] = {
        { "wide enough: the middle", 4, 30, 19.0 },
        { "narrower than both margins: x + 4", 10, 6, 14.0 },
        { "no width at all: x + 4", 10, 0, 14.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(centreX(c.x, c.width), c.centre, 0.5) << c.name;
}
