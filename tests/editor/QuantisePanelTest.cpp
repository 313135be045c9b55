// The quantise panel in a window that is never shown: its controls and their
// bindings, the preset rows, the layout, and the preview as it is painted.
#include "QuantisePanel.h"
#include "Parameters.h"
#include "Quantize.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Decodes the expected texts as UTF-8, since the accented letters in captions and tooltips are not
// ASCII.
juce::String u(const char* s) { return juce::String::fromUTF8(s); }

// Gives the tests the panel inside a real editor, with helpers to read and set parameters and to
// look at painted pixels. The panel belongs to the editor, so a test must not replace the editor
// while it uses panel.
struct QuantisePanelTest : ::testing::Test
{
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor = std::make_unique<QzVeskEditor>(processor);
    // Bound when the fixture is built, so it has to be declared after editor.
    qzqp::Panel& panel = *editor->quantisePanel;

    // Without the processor's timer no periodic callback can run between two steps, so the takes
    // and flags stay as the test left them.
    QuantisePanelTest() { processor.stopTimer(); }

    float raw(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }
    // Takes the value in the parameter's own units, such as 70 for a swing of 70%, to match what
    // raw returns.
    void set(const char* id, float plain) { qzvtest::setPlain(processor, id, plain); }

    // The click toggles the panel, so it must be hidden on entry, and the caller has to click
    // again before the next snapshot. At scale 1 one pixel of the image is one pixel of the
    // layout.
    juce::Image snapshot()
    {
        editor->quantiseClicked();
        EXPECT_TRUE(panel.isVisible());
        return editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    }

    // A pixel of the preview, in the preview's own coordinates.
    static juce::Colour at(const juce::Image& image, const qzqp::Panel& p, int x, int y)
    {
        // The image covers the whole editor, so the panel's place in the editor and the preview's
        // place in the panel are added up.
        const auto origin = p.getPosition() + p.preview.getPosition();
        return image.getPixelAt(origin.x + x, origin.y + y);
    }
};

// Allows a few steps of 255 in each channel, because blending translucent colours rounds. Alpha is
// not compared.
bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
        && std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST_F(QuantisePanelTest, ControlsShowAndSetTheirParameters)
{
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.onButton.getButtonText(), "OFF");
    EXPECT_TRUE(panel.onButton.getClickingTogglesState());
    EXPECT_EQ(panel.onButton.getTooltip(),
              u("Accende la quantizzazione. Non è distruttiva: la ripresa originale resta salvata."));
    EXPECT_EQ(panel.closeButton.getButtonText(), "CHIUDI");

    // The switch: clicking turns "q_on" on and says so.
    panel.onButton.setToggleState(true, juce::sendNotificationSync);
    // The notification is synchronous, so the parameter has already changed when it is read here.
    EXPECT_EQ(raw(qzvp::id::qOn), 1.0f);
    EXPECT_EQ(panel.onButton.getButtonText(), "ON");
    panel.onButton.setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(raw(qzvp::id::qOn), 0.0f);
    EXPECT_EQ(panel.onButton.getButtonText(), "OFF");

    const char* grids[] = { "1/4",           "1/8", "1/8 terzina", "1/16", "1/16 terzina", "1/8 + terzine (jazz)",
                            "1/16 + terzine" };
    ASSERT_EQ(panel.gridBox.getNumItems(), 7);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(panel.gridBox.getItemText(i), grids[i]);
        // Item IDs are the parameter's value plus one, since JUCE keeps 0 for nothing selected.
        // Choosing ID 6 below therefore gives a grid value of 5.
        EXPECT_EQ(panel.gridBox.getItemId(i), i + 1);
    }
    EXPECT_EQ(panel.gridBox.getText(), "1/8");
    EXPECT_EQ(panel.gridBox.getTooltip(),
              u("\"1/8 + terzine\": ogni nota va alla più vicina fra crome swing e terzine, come nel fraseggio jazz"));
    panel.gridBox.setSelectedId(6, juce::sendNotificationSync);
    EXPECT_EQ(raw(qzvp::id::qGrid), 5.0f);

    ASSERT_EQ(panel.endsBox.getNumItems(), 2);
    EXPECT_EQ(panel.endsBox.getItemText(0), "Tieni la durata");
    EXPECT_EQ(panel.endsBox.getItemText(1), "Quantizza anche la fine");
    EXPECT_EQ(panel.endsBox.getText(), "Tieni la durata");
    panel.endsBox.setSelectedId(2, juce::sendNotificationSync);
    EXPECT_EQ(raw(qzvp::id::qEnds), 1.0f);

    EXPECT_EQ(panel.presetBox.getTextWhenNothingSelected(), "Preset jazz...");
    // No preset is selected at first, so the box shows its prompt and not the name of a preset
    // nobody applied.
    EXPECT_EQ(panel.presetBox.getSelectedId(), 0);
    const auto& presets = qzq::presets();
    ASSERT_EQ(panel.presetBox.getNumItems(), (int) presets.size());
    for (int i = 0; i < panel.presetBox.getNumItems(); ++i)
        EXPECT_EQ(panel.presetBox.getItemText(i), u(presets[(size_t) i].name.c_str()));

    const std::pair<juce::Label*, const char*> labels[] = { { &panel.gridLabel, "GRIGLIA" },
                                                            { &panel.endsLabel, "FINE DELLE NOTE" },
                                                            { &panel.presetLabel, "PRESET" } };
    for (auto& [label, text] : labels)
    {
        EXPECT_EQ(label->getText(), text);
        EXPECT_EQ(label->findColour(juce::Label::textColourId), qzvc::dim);
        EXPECT_TRUE(label->getFont().isBold());
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 11.0f);
    }

    struct Knob
    {
        const char* param;
        const char* caption;
        const char* tooltip;
        float plain; // a value to move it to
    };
    // The rows follow the order of panel.knobs, which the loop matches by index. The value in each
    // row is given in its parameter's own units.
    const Knob knobs[] = {
        { qzvp::id::qSwing, "SWING", "50% dritto, 66% terzina, oltre è swing pesante", 70.0f },
        { qzvp::id::qMel, "FORZA MELODIA", "Quanto la melodia va sulla griglia: bassa = il fraseggio respira", 0.2f },
        { qzvp::id::qChords, "FORZA ACCORDI", "Quanto gli accordi vanno sulla griglia", 0.4f },
        { qzvp::id::qTol, "TOLLERANZA", "Le note già vicine alla griglia restano come le hai suonate (umane)", 0.3f },
        { qzvp::id::qRange, "RAGGIO", "Le note lontane dalla griglia (anticipi e ritardi voluti) non si toccano",
          0.5f },
        { qzvp::id::qAlign, "ALLINEA ACCORDI", "Le note di un accordo suonate un po' sfasate partono insieme", 55.0f },
        { qzvp::id::qPush, "DIETRO AL TEMPO", "Sposta la melodia: + dietro al tempo (laid back), - davanti", -12.0f },
        { qzvp::id::qDyn, "COMPRIMI DINAMICA", "Avvicina le dinamiche alla media", 0.6f },
    };
    ASSERT_EQ(panel.knobs.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        const auto& k = knobs[i];
        SCOPED_TRACE(k.caption);
        auto& knob = *panel.knobs[i];
        EXPECT_EQ(knob.label.getText(), u(k.caption));
        EXPECT_FLOAT_EQ(knob.label.getFont().getHeight(), 10.5f);
        EXPECT_EQ(knob.label.getJustificationType(), juce::Justification::centred);
        EXPECT_EQ(knob.slider.getTooltip(), u(k.tooltip));
        EXPECT_EQ(knob.slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ(knob.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ(knob.slider.getTextBoxWidth(), 76);
        EXPECT_EQ(knob.slider.getTextBoxHeight(), 16);
        EXPECT_TRUE(knob.slider.isTextBoxEditable());
        // Read before the knob is moved, so it compares the control with the parameter's initial
        // value; the lines below test the other direction.
        EXPECT_FLOAT_EQ((float) knob.slider.getValue(), raw(k.param)); // shows its parameter
        knob.slider.setValue(k.plain, juce::sendNotificationSync);
        EXPECT_NEAR(raw(k.param), k.plain, 1e-4); // and sets it
        EXPECT_TRUE(knob.slider.isVisible() && knob.label.isVisible());
    }

    // A parameter moved elsewhere moves the control.
    set(qzvp::id::qGrid, 2.0f);
    // Grid value 2 is the third item, ID 3, so the box follows a change that did not come from the
    // panel.
    EXPECT_EQ(panel.gridBox.getText(), "1/8 terzina");
}

TEST_F(QuantisePanelTest, PresetRowsSetTheQuantiserParameters)
{
    const auto& presets = qzq::presets();
    // IDs start at 1, so preset ID 1 is presets[0].
    for (int id = 1; id <= (int) presets.size(); ++id)
    {
        const auto& p = presets[(size_t) id - 1];
        SCOPED_TRACE(p.name);
        set(qzvp::id::qOn, 0.0f);
        // Cleared for each preset, as the switch is just above, so that no row passes on what the
        // previous one left behind.
        processor.reprocessPending = false;
        panel.presetBox.setSelectedId(id, juce::sendNotificationSync);

        struct Expect
        {
            const char* param;
            float value;
        };
        // A preset keeps its swing as a fraction while the parameter is in percent: 0.66 becomes
        // 66. The grid and the ends are whole numbers, stored in float parameters.
        const Expect expected[] = {
            { qzvp::id::qOn, 1.0f },
            { qzvp::id::qGrid, (float) p.grid },
            { qzvp::id::qSwing, p.swing * 100.0f },
            { qzvp::id::qMel, p.melodyStrength },
            { qzvp::id::qChords, p.chordStrength },
            { qzvp::id::qTol, p.tolerance },
            { qzvp::id::qRange, p.range },
            { qzvp::id::qAlign, p.alignMs },
            { qzvp::id::qPush, p.pushMs },
            { qzvp::id::qEnds, (float) p.ends },
            { qzvp::id::qDyn, p.dynamics },
        };
        for (const auto& e : expected)
            EXPECT_NEAR(raw(e.param), e.value, 1e-4) << e.param;

        // The bound controls follow, the choice stays shown, the take is re-arranged.
        EXPECT_EQ(panel.onButton.getButtonText(), "ON");
        // The box follows through its parameter, so its ID is again the preset's grid plus one.
        EXPECT_EQ(panel.gridBox.getSelectedId(), p.grid + 1);
        EXPECT_NEAR(panel.knobs[0]->slider.getValue(), p.swing * 100.0, 1e-3);
        EXPECT_EQ(panel.presetBox.getSelectedId(), id);
        // Choosing a preset must also ask for the take to be processed again, or the new settings
        // would show without affecting the notes.
        EXPECT_TRUE(processor.reprocessPending.load());
    }

    // "Ballad (respiro)" by name, as a user picks it.
    set(qzvp::id::qOn, 0.0f);
    // Found by its text, so the row may move within the list. The assertion below catches a
    // renamed preset before ID 0 is selected.
    int ballad = 0;
    for (int i = 0; i < panel.presetBox.getNumItems(); ++i)
        if (panel.presetBox.getItemText(i) == "Ballad (respiro)")
            ballad = panel.presetBox.getItemId(i);
    ASSERT_NE(ballad, 0);
    panel.presetBox.setSelectedId(ballad, juce::sendNotificationSync);
    EXPECT_EQ(raw(qzvp::id::qOn), 1.0f);
    EXPECT_EQ(panel.gridBox.getText(), "1/8 + terzine (jazz)");
    // Fixed numbers here, where the loop above compares with the table itself and would accept any
    // change to it.
    EXPECT_FLOAT_EQ(raw(qzvp::id::qSwing), 66.0f);
    EXPECT_FLOAT_EQ(raw(qzvp::id::qAlign), 40.0f);
    EXPECT_FLOAT_EQ(raw(qzvp::id::qPush), 15.0f);
}

TEST_F(QuantisePanelTest, LayoutInTheWindow)
{
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(12, 116, 976, 492));
    struct Case
    {
        const char* name;
        juce::Component* c;
        juce::Rectangle<int> bounds;
    };
    // These bounds are relative to the panel. Knob columns are 118 wide and the sliders 84,
    // centred by an offset of 17: the first slider starts at 16 + 17 = 33, the last at 16 + 7 *
    // 118 + 17 = 859.
    const Case cases[] = {
        { "on", &panel.onButton, { 176, 12, 60, 28 } },
        { "close", &panel.closeButton, { 866, 12, 96, 28 } },
        { "grid label", &panel.gridLabel, { 16, 54, 230, 14 } },
        { "grid", &panel.gridBox, { 16, 70, 230, 28 } },
        { "preset label", &panel.presetLabel, { 260, 54, 200, 14 } },
        { "preset", &panel.presetBox, { 260, 70, 230, 28 } },
        { "ends label", &panel.endsLabel, { 504, 54, 220, 14 } },
        { "ends", &panel.endsBox, { 504, 70, 220, 28 } },
        { "first caption", &panel.knobs[0]->label, { 16, 122, 118, 14 } },
        { "first knob", &panel.knobs[0]->slider, { 33, 138, 84, 100 } },
        { "last knob", &panel.knobs[7]->slider, { 16 + 7 * 118 + 17, 138, 84, 100 } },
        { "preview", &panel.preview, { 8, 252, 960, 232 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.c->getBounds(), c.bounds) << c.name;
}

TEST_F(QuantisePanelTest, PreviewViewScrollsByBars)
{
    auto& preview = panel.preview;
    // The notes span 5.0 to 11.5. Rounded outwards to bars of four quarters that is 4 to 12, so
    // the view starts at 4 and is 8 long.
    processor.rawTake = { { 5.0, 6.0, 60, 90, 0 }, { 9.0, 11.5, 64, 90, 0 } };
    processor.quantisedTake = processor.rawTake;
    auto view = preview.view();
    EXPECT_DOUBLE_EQ(view.start, 4.0); // bars 2 and 3
    EXPECT_DOUBLE_EQ(view.length, 8.0);

    juce::MouseWheelDetails down {}, up {};
    down.deltaY = -0.2f;
    up.deltaY = 0.2f;
    // Only fills the argument list; the two kinds of call differ in deltaY alone.
    const auto event = juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, &preview, &preview, juce::Time(), {}, juce::Time(), 1, false);
    preview.mouseWheelMove(event, down);
    // A negative deltaY moves one bar forward, whatever its size, and takes the view's start from
    // 4 to 8.
    EXPECT_EQ(preview.scrollBars, 1);
    EXPECT_DOUBLE_EQ(preview.view().start, 8.0);
    preview.mouseWheelMove(event, up);
    preview.mouseWheelMove(event, up);
    // Two steps up after a single step down: the second must stop at 0, so the view cannot scroll
    // to before the first bar of the take.
    EXPECT_EQ(preview.scrollBars, 0);
    EXPECT_DOUBLE_EQ(preview.view().start, 4.0);

    // Longer than four bars: four at a time. A bar of 3 quarters in 3/4.
    processor.rawTake.push_back({ 30.0, 31.0, 62, 90, 0 });
    // With a note ending at 31 the take would need 4 to 32, seven bars; the view is cut to four,
    // 16 quarters.
    EXPECT_DOUBLE_EQ(preview.view().length, 16.0);
    processor.quartersPerBar = 3.0;
    // In bars of 3 quarters the first note, at 5.0, lies in the bar that starts at 3, and four
    // bars make 12.
    EXPECT_DOUBLE_EQ(preview.view().start, 3.0);
    EXPECT_DOUBLE_EQ(preview.view().length, 12.0);
}

TEST_F(QuantisePanelTest, PreviewPaintsTheTakeAsPlayedAndAsQuantised)
{
    // Empty take: only the hint, in the middle of the plain preview.
    {
        const auto image = snapshot();
        const auto& preview = panel.preview;
        // The exact shapes and edge pixels of text depend on the font, so the test counts clearly
        // brighter pixels in a central band 40 pixels high and does not compare single ones.
        int lit = 0;
        for (int x = 20; x < preview.getWidth() - 20; ++x)
            for (int y = preview.getHeight() / 2 - 20; y < preview.getHeight() / 2 + 20; ++y)
                lit += at(image, panel, x, y).getBrightness() > qzvc::panel.getBrightness() + 0.2f ? 1 : 0;
        EXPECT_GT(lit, 100);
        EXPECT_TRUE(near(at(image, panel, 100, 20), qzvc::panel)); // no bar lines
        // Hides the panel again, since the next snapshot clicks to show it.
        editor->quantiseClicked();
    }

    // Bars 2 and 3 in 4/4; pitches 60 to 67 in rows 20 px high (200 px / 10).
    processor.rawTake = { { 5.0, 6.0, 60, 100, 0 }, { 6.0, 7.0, 64, 100, 0 }, { 9.0, 11.5, 67, 127, 0 } };
    processor.quantisedTake = processor.rawTake;
    // Maps a time to an x position in the preview: 960 wide less 8 at each side leaves 944 for the
    // 8 quarters. Beat 4 falls at 8, beat 6 at 244 and beat 7 at 362.
    const auto xOf = [](double t) { return (int) ((t - 4.0) / 8.0 * 944.0 + 8.0); };
    // The rows end at y 224 and the lowest is pitch 59, one below the lowest note. Pitch 64 is the
    // sixth row up, from 104 to 124, so its middle is 114.
    const int yMiddleOf64 = 224 - 20 * 6 + 10;
    // A note as played is the dim colour laid over the panel at an opacity of 89 / 255, about 35%.
    const auto grey = qzvc::panel.interpolatedWith(qzvc::dim, 0x59 / 255.0f);

    struct Case
    {
        const char* name;
        bool on;
    };
    // The same take is painted twice, so the only thing that can differ between the two pictures
    // is the quantised layer.
    for (const auto& c : { Case { "quantiser on", true }, Case { "quantiser off", false } })
    {
        SCOPED_TRACE(c.name);
        set(qzvp::id::qOn, c.on ? 1.0f : 0.0f);
        const auto image = snapshot();

        // Bar line at beat 4, beat line at 5, the swung eighth's grid line at 4.62.
        EXPECT_TRUE(near(at(image, panel, xOf(4.0), 150), qzvc::edge));
        // Sampled at y 150, in the row of pitch 62, where the take has no note that could cover
        // the lines.
        EXPECT_TRUE(near(at(image, panel, xOf(5.0), 150), qzvc::panel.interpolatedWith(qzvc::edge, 0.6f)));
        // An even eighth would fall at 4.5, x 67; the swing moves this line to 4.62, x 81. It
        // shows whether or not the quantiser is on.
        EXPECT_TRUE(near(at(image, panel, xOf(4.62), 150), qzvc::panel.interpolatedWith(qzvc::accent, 0x38 / 255.0f)));

        // The note 6..7 at pitch 64: grey as played, orange over it when quantised.
        const auto note = at(image, panel, (xOf(6.0) + xOf(7.0)) / 2, yMiddleOf64);
        if (c.on)
        {
            // The opacity grows with velocity: 100 gives about 0.822. It is rounded to a whole
            // step of 255, here 210, because a JUCE colour stores its alpha in eight bits.
            const double a = 100 * 0.6 / 127.0 + 0.35;
            EXPECT_TRUE(near(note, grey.interpolatedWith(qzvc::accent, (float) (std::lround(a * 255.0) / 255.0))))
                << note.toDisplayString(false);
        }
        else
        {
            EXPECT_TRUE(near(note, grey)) << note.toDisplayString(false);
        }
        // Nothing drawn between the notes.
        EXPECT_TRUE(near(at(image, panel, (xOf(7.7) + xOf(7.9)) / 2, yMiddleOf64), qzvc::panel));
        // Closes the panel so that the second case's snapshot opens it and paints it with the new
        // setting.
        editor->quantiseClicked();
    }
}
