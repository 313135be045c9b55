// The editor window on a fresh processor, without showing it: captions, layout,
// refresh texts, handlers, the context line and painting.
#include "Parameters.h"
#include "VeskEditor.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Needed for every literal with characters such as ● or à: juce::String's plain const char*
// constructor expects ASCII, not UTF-8.
juce::String u(const char* s) { return juce::String::fromUTF8(s); }

// A new processor and window for each test, so no test sees another's take or parameters. The
// editor is declared after the processor and so destroyed before it. It is held by pointer so that
// a test can also destroy it earlier.
struct EditorTest : ::testing::Test
{
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor = std::make_unique<QzVeskEditor>(processor);

    float raw(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }
    void set(const char* id, float plain) { qzvtest::setPlain(processor, id, plain); }
    // Adds to the notes already there, so a test that calls it in a loop clears rawTake first.
    // Note i runs from i to i + 0.5, leaving a gap before the next, and the third field cycles
    // through 60 to 71.
    void addNotes(int n)
    {
        for (int i = 0; i < n; ++i)
            processor.rawTake.push_back({ (double) i, i + 0.5, 60 + i % 12, 90, 0 });
    }
};
} // namespace

TEST_F(EditorTest, FreshProcessorShowsTheStartingTexts)
{
    EXPECT_EQ(editor->getWidth(), 1000);
    EXPECT_EQ(editor->getHeight(), 668);
    EXPECT_FALSE(editor->isResizable());

    EXPECT_EQ(editor->statusLabel.getText(), "Nessuna ripresa");
    EXPECT_EQ(editor->summaryLabel.getText(), "");
    EXPECT_EQ(editor->recButton.getButtonText(), u("●  REC"));
    EXPECT_FALSE(editor->recButton.getToggleState());
    EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  —  ▾"));
    EXPECT_EQ(editor->instrumentButton.getButtonText(), u("STRUMENTO:  Pianoforte interno (anteprima)  ▾"));
    EXPECT_FALSE(editor->openButton.isEnabled());
    EXPECT_EQ(editor->veskToggle.getButtonText(), "VESK");
    EXPECT_TRUE(editor->veskToggle.getToggleState());
    EXPECT_EQ(editor->quantiseButton.getButtonText(), "QUANTIZZA");
    EXPECT_TRUE(editor->clickButton.getToggleState()); // "click_mode" starts at 1
    EXPECT_FALSE(editor->referenceButton.getToggleState());
    EXPECT_TRUE(editor->logo.isValid());
    EXPECT_EQ(editor->logo.getWidth(), 963);
    EXPECT_EQ(editor->logo.getHeight(), 232);
    // Compares addresses: the window must use its own look object, not merely one with equal
    // colours.
    EXPECT_EQ(&editor->getLookAndFeel(), &editor->look);
}

// A host or the standalone's window that tries another size leaves the editor
// at its one size: its constrainer allows no other.
TEST_F(EditorTest, OneSizeOnly)
{
    EXPECT_FALSE(editor->isResizable());
    // Must exist before its limits are read; equal minimum and maximum are what pin the size.
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    EXPECT_EQ(constrainer->getMinimumWidth(), 1000);
    EXPECT_EQ(constrainer->getMaximumWidth(), 1000);
    EXPECT_EQ(constrainer->getMinimumHeight(), 668);
    EXPECT_EQ(constrainer->getMaximumHeight(), 668);

    struct Case
    {
        const char* name;
        juce::Rectangle<int> asked;
    };
    const Case cases[] = {
        { "smaller: the controls would overlap", { 0, 0, 800, 500 } },
        { "larger", { 0, 0, 1200, 900 } },
        { "narrower only", { 0, 0, 640, 668 } },
        { "moved and shorter", { 10, 20, 1000, 300 } },
    };
    for (const auto& c : cases)
    {
        // Goes through the constrainer, unlike setSize, with which LayoutFollowsTheWidth reaches
        // other widths. Only the size is compared, so the position asked for in the last row is
        // left open.
        editor->setBoundsConstrained(c.asked);
        EXPECT_EQ(editor->getWidth(), 1000) << c.name;
        EXPECT_EQ(editor->getHeight(), 668) << c.name;
        EXPECT_FALSE(editor->isResizable()) << c.name;
    }
    // The layout stays the full-width one.
    EXPECT_EQ(editor->styleButtons[5]->getX(), 826);
}

TEST_F(EditorTest, CaptionsAndTooltips)
{
    struct Case
    {
        juce::Button* button;
        const char* caption;
        const char* tooltip;
    };
    // An empty tooltip in a row means that the button must have none, not that it is left
    // unchecked.
    const Case cases[] = {
        { &editor->clearButton, "CANCELLA", "" },
        { &editor->importButton, "CARICA MIDI...", "" },
        { &editor->liveToggle, "LIVE", "Quando il DAW è fermo senti quello che suoni" },
        { &editor->clickButton, "CLICK",
          "Click interno: quando suona, sui tempi (anche solo 2 e 4), suddivisione, volume" },
        { &editor->quantiseButton, "QUANTIZZA", "Apre la finestra di quantizzazione per il fraseggio jazz" },
        { &editor->referenceButton, "RIFERIMENTO",
          "Carica un brano di riferimento: Qz Vesk lo ascolta e ne prende lo stile" },
        { &editor->playButton, "▶", "Play / Stop (nella standalone). In REC parte con una battuta di click" },
        { &editor->rereadButton, "RILEGGI", "Azzera quello che il sidechain ha ascoltato e ricomincia" },
        { &editor->openButton, "APRI", "" },
        { &editor->savePresetButton, "SALVA", "" },
        { &editor->exportButton, "ESPORTA...", "" },
        { &editor->pedalToggle, "Pedale sulla tonica", "" },
        { &editor->contextToggle, "Contesto (sidechain)", "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.button->getButtonText(), u(c.caption));
        EXPECT_EQ(c.button->getTooltip(), u(c.tooltip)) << c.caption;
    }
    EXPECT_EQ(editor->tempoSlider.getTooltip(), "Tempo della standalone (trascina)");
    EXPECT_EQ(editor->sustainBox.getTooltip(),
              "Pedale di sustain (CC64) nel risultato: automatico = si cambia a ogni accordo, come un pianista");

    const char* styles[] = { "BLOCK CHORDS",  "QUARTE MODALI",    "UPPER STRUCTURE",
                             "APERTO LIRICO", "LUSH ORCHESTRALE", "ROLF ASHGROVE" };
    // Has to hold before the loop, which reads six buttons by index.
    ASSERT_EQ(editor->styleButtons.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(editor->styleButtons[i]->getButtonText(), styles[i]);

    const char* knobs[] = { "DENSITÀ", "ESTENSIONI", "RIARMONIZZA", "UMANIZZA", "MELODIA", "MOV. BASSO", "VOLUME" };
    ASSERT_EQ(editor->knobs.size(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(editor->knobs[i]->label.getText(), u(knobs[i]));

    EXPECT_EQ(editor->leftHandLabel.getText(), "MANO SINISTRA");
    EXPECT_EQ(editor->octaveLabel.getText(), "REGISTRO DESTRA");
    EXPECT_EQ(editor->sustainLabel.getText(), "SUSTAIN (CC64)");

    // The choices show their parameters' defaults.
    EXPECT_EQ(editor->leftHandBox.getNumItems(), 8);
    // Nothing has been chosen yet, so these texts come from the parameters' starting values by way
    // of the boxes' attachments.
    EXPECT_EQ(editor->leftHandBox.getText(), "Auto");
    // Counted from 0, so 7 is the last of the eight items.
    EXPECT_EQ(editor->leftHandBox.getItemText(7), "Walking bass");
    EXPECT_EQ(editor->octaveBox.getText(), "Normale");
    EXPECT_EQ(editor->sustainBox.getText(), "Automatico sugli accordi");
    EXPECT_EQ(editor->sustainBox.getItemText(1), "Come l'ho suonato");
}

TEST_F(EditorTest, LayoutAtFullWidth)
{
    struct Case
    {
        const char* name;
        juce::Component* c;
        juce::Rectangle<int> bounds;
    };
    // The rows follow simple steps. Style button i starts at 16 + i * 162, its 154 px plus a gap
    // of 8, so the last one is at 826 and ends at 980. Knob label i starts at 24 + i * 96, with an
    // 80 px slider centred under its 90 px. The two panels share one rectangle, which covers
    // everything from the status line down to the context line.
    const Case cases[] = {
        { "rec", &editor->recButton, { 16, 76, 100, 34 } },
        { "clear", &editor->clearButton, { 122, 76, 88, 34 } },
        { "import", &editor->importButton, { 216, 76, 112, 34 } },
        { "click", &editor->clickButton, { 334, 76, 68, 34 } },
        { "quantise", &editor->quantiseButton, { 408, 76, 118, 34 } },
        { "reference", &editor->referenceButton, { 532, 76, 116, 34 } },
        { "play", &editor->playButton, { 656, 76, 40, 34 } },
        { "tempo", &editor->tempoSlider, { 700, 76, 72, 34 } },
        { "status", &editor->statusLabel, { 90, 114, 894, 18 } },
        { "vesk", &editor->veskToggle, { 778, 76, 120, 34 } },
        { "live", &editor->liveToggle, { 906, 76, 78, 34 } },
        { "style 0", editor->styleButtons[0], { 16, 134, 154, 28 } },
        { "style 1", editor->styleButtons[1], { 178, 134, 154, 28 } },
        { "style 2", editor->styleButtons[2], { 340, 134, 154, 28 } },
        { "style 3", editor->styleButtons[3], { 502, 134, 154, 28 } },
        { "style 4", editor->styleButtons[4], { 664, 134, 154, 28 } },
        { "style 5", editor->styleButtons[5], { 826, 134, 154, 28 } },
        { "knob 0 label", &editor->knobs[0]->label, { 24, 172, 90, 14 } },
        { "knob 0 slider", &editor->knobs[0]->slider, { 29, 188, 80, 102 } },
        { "knob 6 label", &editor->knobs[6]->label, { 600, 172, 90, 14 } },
        { "knob 6 slider", &editor->knobs[6]->slider, { 605, 188, 80, 102 } },
        { "left hand label", &editor->leftHandLabel, { 700, 172, 136, 14 } },
        { "left hand", &editor->leftHandBox, { 700, 188, 136, 24 } },
        { "octave label", &editor->octaveLabel, { 844, 172, 136, 14 } },
        { "octave", &editor->octaveBox, { 844, 188, 136, 24 } },
        { "sustain label", &editor->sustainLabel, { 700, 216, 280, 14 } },
        { "sustain", &editor->sustainBox, { 700, 232, 280, 24 } },
        { "pedal", &editor->pedalToggle, { 700, 262, 146, 26 } },
        { "context", &editor->contextToggle, { 850, 262, 130, 26 } },
        { "summary", &editor->summaryLabel, { 16, 304, 968, 22 } },
        { "roll", &editor->roll, { 12, 330, 976, 248 } },
        { "context line", &editor->contextLabel, { 16, 582, 880, 20 } },
        { "reread", &editor->rereadButton, { 900, 582, 84, 20 } },
        { "quantise panel", editor->quantisePanel.get(), { 12, 116, 976, 492 } },
        { "reference panel", editor->referencePanel.get(), { 12, 116, 976, 492 } },
        { "instrument", &editor->instrumentButton, { 12, 616, 300, 36 } },
        { "open", &editor->openButton, { 318, 616, 64, 36 } },
        { "preset", &editor->presetButton, { 392, 616, 230, 36 } },
        { "save preset", &editor->savePresetButton, { 628, 616, 70, 36 } },
        { "drag source", &editor->dragSource, { 708, 616, 170, 36 } },
        { "export", &editor->exportButton, { 884, 616, 104, 36 } },
    };
    // The actual rectangle is printed with the name, so one run shows every control that moved.
    for (const auto& c : cases)
        EXPECT_EQ(c.c->getBounds(), c.bounds) << c.name << ": " << c.c->getBounds().toString();

    EXPECT_FALSE(editor->quantisePanel->isVisible());
    EXPECT_FALSE(editor->referencePanel->isVisible());
}

TEST_F(EditorTest, LayoutFollowsTheWidth)
{
    // Only the width-bound rows move; widths that would go negative stay at 0.
    struct Case
    {
        const char* name;
        int width;
        juce::Component* c;
        juce::Rectangle<int> bounds;
    };
    // With 200 px more, a control that fills its row takes them all (status 894 to 1094), while a
    // pair shares them (left hand 136 to 236, and the octave box moves 100 to the right). A style
    // button gets a sixth of its row: (1168 + 8) / 6 = 196, less the gap of 8, gives 188. At 700
    // the right-hand column would run from x 700 to 680, so its widths come out negative and must
    // end as 0.
    const Case cases[] = {
        { "status", 1200, &editor->statusLabel, { 90, 114, 1094, 18 } },
        { "vesk", 1200, &editor->veskToggle, { 978, 76, 120, 34 } },
        { "live", 1200, &editor->liveToggle, { 1106, 76, 78, 34 } },
        { "style 1", 1200, editor->styleButtons[1], { 212, 134, 188, 28 } },
        { "style 5", 1200, editor->styleButtons[5], { 996, 134, 188, 28 } },
        { "left hand", 1200, &editor->leftHandBox, { 700, 188, 236, 24 } },
        { "octave label", 1200, &editor->octaveLabel, { 944, 172, 236, 14 } },
        { "sustain", 1200, &editor->sustainBox, { 700, 232, 480, 24 } },
        { "pedal", 1200, &editor->pedalToggle, { 700, 262, 246, 26 } },
        { "context", 1200, &editor->contextToggle, { 950, 262, 230, 26 } },
        { "roll", 1200, &editor->roll, { 12, 330, 1176, 248 } },
        { "context line", 1200, &editor->contextLabel, { 16, 582, 1080, 20 } },
        { "reread", 1200, &editor->rereadButton, { 1100, 582, 84, 20 } },
        { "export", 1200, &editor->exportButton, { 884, 616, 304, 36 } },
        { "knob 6 stays", 1200, &editor->knobs[6]->slider, { 605, 188, 80, 102 } },
        { "style 2, narrow", 700, editor->styleButtons[2], { 240, 134, 104, 28 } },
        { "octave, no room", 700, &editor->octaveBox, { 694, 188, 0, 24 } },
        { "context, no room", 700, &editor->contextToggle, { 700, 262, 0, 26 } },
        { "export, no room", 700, &editor->exportButton, { 884, 616, 0, 36 } },
    };
    for (const auto& c : cases)
    {
        // setSize does not ask the constrainer, so the layout can be tried at widths that a user
        // cannot reach.
        editor->setSize(c.width, 668);
        EXPECT_EQ(c.c->getBounds(), c.bounds) << c.name << " at " << c.width << ": " << c.c->getBounds().toString();
    }

    // A window squeezed to nothing still lays out, no control with a negative
    // width, and paints its background where it still has room.
    for (int width : { 20, 0 })
    {
        SCOPED_TRACE(width);
        editor->setSize(width, 668);
        // Goes through all direct children rather than a list, so a control added later is covered
        // too.
        for (auto* child : editor->getChildren())
            EXPECT_GE(child->getWidth(), 0) << child->getName();
        EXPECT_EQ(editor->statusLabel.getWidth(), 0);
        EXPECT_EQ(editor->styleButtons[0]->getWidth(), 0);
        EXPECT_EQ(editor->roll.getWidth(), 0);

        // Has a fixed width of 40 px, since a window 0 px wide has no area to take a snapshot of.
        // It starts out transparent, so the background colour found in it can only come from
        // painting.
        juce::Image image(juce::Image::ARGB, 40, 668, true);
        {
            juce::Graphics g(image);
            editor->paintEntireComponent(g, true);
        }
        // Pixel 5 lies inside the window at width 20 only. At width 0 the round checks just that
        // painting gets through.
        if (width > 5)
        {
            EXPECT_EQ(image.getPixelAt(5, 300), qzvc::bg);
        }
    }
}

TEST_F(EditorTest, StatusAndRecCaptionFollowTheRecordState)
{
    struct Case
    {
        const char* name;
        int state;
        bool ownTransport;
        int notes;
        const char* status;
        const char* rec;
    };
    // The status depends on the state, the transport and the number of notes, but the button only
    // on the state: anything other than 0, even the unknown 7, shows STOP. In state 3 the text is
    // the same as when idle, with or without a take.
    const Case cases[] = {
        { "idle, no take", 0, false, 0, "Nessuna ripresa", "●  REC" },
        { "armed in a host", 1, false, 0, "Pronto: fai partire il DAW e suona", "■  STOP" },
        { "armed, own transport", 1, true, 0, "Pronto: premi ▶ (una battuta di click) e suona", "■  STOP" },
        { "recording", 2, false, 0, "Registro... allo stop del DAW elaboro", "■  STOP" },
        { "recording, own transport", 2, true, 0, "Registro... allo stop del DAW elaboro", "■  STOP" },
        { "take finished, none yet", 3, false, 0, "Nessuna ripresa", "■  STOP" },
        { "take finished, own transport", 3, true, 12, "12 note catturate  ·  5 di melodia", "■  STOP" },
        { "idle with a take", 0, true, 12, "12 note catturate  ·  5 di melodia", "●  REC" },
        { "a state it does not know", 7, false, 0, "Nessuna ripresa", "■  STOP" },
    };
    for (const auto& c : cases)
    {
        // The rounds share one processor, and addNotes appends, so the notes of the round before
        // must go first.
        processor.rawTake.clear();
        addNotes(c.notes);
        // Set in the rounds without notes too: the melody count may show only beside a take.
        processor.result.melodyCount = 5;
        processor.recordState = c.state;
        processor.ownTransport = c.ownTransport;
        editor->refresh();
        EXPECT_EQ(editor->statusLabel.getText(), u(c.status)) << c.name;
        EXPECT_EQ(editor->recButton.getButtonText(), u(c.rec)) << c.name;
        EXPECT_EQ(editor->recButton.getToggleState(), c.state != 0) << c.name;
    }
}

TEST_F(EditorTest, ChangeMessageRefreshesEverything)
{
    addNotes(12);
    processor.result.melodyCount = 5;
    processor.result.status = "Fa minore";
    processor.presetName = "Notturno";
    processor.recordState = 0;
    // Called directly, because a change message sent the usual way is delivered later by the
    // message loop, which does not run here.
    editor->changeListenerCallback(&processor);
    EXPECT_EQ(editor->statusLabel.getText(), u("12 note catturate  ·  5 di melodia"));
    EXPECT_EQ(editor->summaryLabel.getText(), "Fa minore");
    EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  Notturno  ▾"));

    // The take is gone: no stale count or summary stays behind.
    processor.rawTake.clear();
    // The result still holds "Fa minore" at this point, so the summary becomes empty because of
    // the missing take alone.
    editor->changeListenerCallback(&processor);
    EXPECT_EQ(editor->statusLabel.getText(), "Nessuna ripresa");
    EXPECT_EQ(editor->summaryLabel.getText(), "");
}

TEST_F(EditorTest, RecButtonBlinksWhileArmedAndIsSolidWhileRecording)
{
    // Looks the colour up again at each call, as refresh replaces it.
    auto onColour = [&] { return editor->recButton.findColour(juce::TextButton::buttonOnColourId); };

    processor.recordState = 1;
    struct Case
    {
        int tick;
        juce::uint8 alpha;
    };
    // The face changes every 8 ticks: 0 to 7 are faint, 8 to 15 strong, and 16 is faint again. The
    // ticks picked are the edges of those spans.
    for (const auto& c : { Case { 0, 0x73 }, Case { 7, 0x73 }, Case { 8, 0xE6 }, Case { 15, 0xE6 }, Case { 16, 0x73 } })
    {
        editor->tick = c.tick;
        editor->refresh();
        EXPECT_EQ(onColour().getAlpha(), c.alpha) << c.tick;
        // With the alpha taken out, the colour must be the plain recording red: blinking changes
        // only the opacity.
        EXPECT_EQ(onColour().withAlpha((juce::uint8) 0xFF), qzvc::rec);
    }

    // The timer refreshes on every tick while armed: half a period later the face has changed.
    editor->tick = 0;
    editor->refresh();
    // Eight ticks from 0 reach the strong half. No refresh is called here, so the new face has to
    // come from the timer callback itself.
    for (int i = 0; i < 8; ++i)
        editor->timerCallback();
    EXPECT_EQ(onColour().getAlpha(), 0xE6);

    processor.recordState = 2;
    editor->refresh();
    // Compared with its alpha this time: the solid face is the full colour, whatever the tick
    // stands at.
    EXPECT_EQ(onColour(), qzvc::rec);
}

TEST_F(EditorTest, SummaryShowsTheResultOnlyWithATake)
{
    processor.result.status = "Do maggiore  ·  12 accordi";
    // The result has a status but there is no take, so the summary must stay empty.
    editor->refresh();
    EXPECT_EQ(editor->summaryLabel.getText(), "");

    addNotes(3);
    editor->refresh();
    EXPECT_EQ(editor->summaryLabel.getText(), u("Do maggiore  ·  12 accordi"));

    // A status that is not valid UTF-8 still yields a text, and the next valid
    // one replaces it.
    processor.result.status = std::string("\xC3\x28 \xFF", 4);
    // Only some text is asked for; how the bad bytes appear in it is left open. What matters is
    // that the label still works for the status that follows.
    editor->refresh();
    EXPECT_FALSE(editor->summaryLabel.getText().isEmpty());
    processor.result.status = "Re minore";
    editor->refresh();
    EXPECT_EQ(editor->summaryLabel.getText(), "Re minore");

    processor.rawTake.clear();
    editor->refresh();
    EXPECT_EQ(editor->summaryLabel.getText(), "");
}

TEST_F(EditorTest, StyleClickSetsTheParameterAndLightsOneButton)
{
    // Each index differs from the one before, so every click has to move the light. The last one
    // leaves 0 selected, which makes the 3 set below a real change.
    for (int i : { 3, 5, 0 })
    {
        editor->styleClicked(i);
        EXPECT_EQ(qzvp::roundedIndex(raw(qzvp::id::style)), i);
        // Looks at all six buttons each time, so a light left on from the previous style is
        // noticed.
        for (int b = 0; b < 6; ++b)
            EXPECT_EQ(editor->styleButtons[b]->getToggleState(), b == i) << i << " " << b;
    }

    // A value set elsewhere shows at the next refresh.
    set(qzvp::id::style, 3.0f);
    editor->refresh();
    EXPECT_TRUE(editor->styleButtons[3]->getToggleState());
    EXPECT_EQ(editor->styleButtons[3]->getButtonText(), "APERTO LIRICO");
    EXPECT_FALSE(editor->styleButtons[0]->getToggleState());

    // Clicking a lit style button does not toggle it off.
    EXPECT_FALSE(editor->styleButtons[3]->getClickingTogglesState());
}

TEST_F(EditorTest, RecHandlerStepsThroughTheRecordStates)
{
    struct Case
    {
        const char* name;
        int before;
        int after;
        bool stopRequest;
    };
    // Only the idle state is changed by the handler itself. When armed or recording it just raises
    // stopRequest and leaves the state as it is, so the button stays lit until the state is
    // changed elsewhere. A finished take gets neither.
    const Case cases[] = {
        { "idle arms", 0, 1, false },
        { "armed asks to disarm", 1, 1, true },
        { "recording asks to stop", 2, 2, true },
        { "finished take waits", 3, 3, false },
    };
    for (const auto& c : cases)
    {
        processor.recordState = c.before;
        // Cleared in each round, as the request raised by the round before would otherwise still
        // stand.
        processor.stopRequest = false;
        editor->recClicked();
        EXPECT_EQ(processor.recordState.load(), c.after) << c.name;
        EXPECT_EQ(processor.stopRequest.load(), c.stopRequest) << c.name;
        EXPECT_EQ(editor->recButton.getToggleState(), c.after != 0) << c.name;
    }
}

TEST_F(EditorTest, CancellaClearsTheTakeUnlessRecording)
{
    // Only 2, recording, protects the take. An armed processor (1) and a finished take (3) are
    // cleared just like an idle one.
    for (int state : { 0, 1, 2, 3 })
    {
        processor.rawTake.clear();
        addNotes(4);
        // The pedal changes belong to the take and must go or stay together with its notes.
        processor.takePedals = { { 0.0, true }, { 1.0, false } };
        processor.reprocessPending = false;
        processor.recordState = state;
        editor->clearClicked();
        EXPECT_EQ(processor.rawTake.empty(), state != 2) << state;
        EXPECT_EQ(processor.takePedals.empty(), state != 2) << state;
        // Clearing also asks for a re-arrangement, so that the result does not outlive the take it
        // was made from; a refused clear asks for nothing.
        EXPECT_EQ(processor.reprocessPending.load(), state != 2) << state;
    }
}

TEST_F(EditorTest, VeskToggleCarriesTheParameterAndTheRoll)
{
    // The synchronous notification runs the button's listeners before the call returns, so the
    // checks need no message loop.
    editor->veskToggle.setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(editor->veskToggle.getButtonText(), "ORIGINALE");
    EXPECT_TRUE(editor->roll.showOriginal);
    EXPECT_LT(raw(qzvp::id::vesk), 0.5f);
    EXPECT_FALSE(editor->dragSource.wantsArrangement());

    set(qzvp::id::vesk, 1.0f);
    // The other direction: here the parameter is moved, and the button, its caption, the roll and
    // the drag area must follow it without a click.
    EXPECT_TRUE(editor->veskToggle.getToggleState());
    EXPECT_EQ(editor->veskToggle.getButtonText(), "VESK");
    EXPECT_FALSE(editor->roll.showOriginal);
    EXPECT_TRUE(editor->dragSource.wantsArrangement());

    // "vesk" only changes playback: no re-arrangement is asked for.
    processor.reprocessPending = false;
    // The button was on again after the parameter change above, so this is a real change and the
    // check below means something.
    editor->veskToggle.setToggleState(false, juce::sendNotificationSync);
    EXPECT_FALSE(processor.reprocessPending.load());
}

TEST_F(EditorTest, SliderTextBoxesWearTheWindowsLook)
{
    // A slider copies its colours into its text box when it makes the box: the boxes
    // must show the window's look, not the one the sliders had before they joined it.
    auto valueBox = [](juce::Slider& slider) -> juce::Label*
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                return label;
        return nullptr;
    };

    struct Case
    {
        const char* name;
        juce::Slider* slider;
        juce::Colour text;
    };
    const Case cases[] = {
        { "first knob", &editor->knobs[0]->slider, qzvc::dim },
        { "last knob", &editor->knobs[6]->slider, qzvc::dim },
        { "tempo", &editor->tempoSlider, qzvc::text },
    };
    for (const auto& c : cases)
    {
        auto* box = valueBox(*c.slider);
        ASSERT_NE(box, nullptr) << c.name;
        // An outline is the plain sign of a box made under another look, since the window's look
        // wants none.
        EXPECT_EQ(box->findColour(juce::Label::outlineColourId), juce::Colours::transparentBlack) << c.name;
        EXPECT_EQ(box->findColour(juce::Label::textColourId), c.text) << c.name;
    }
}

TEST_F(EditorTest, LiveAndChoicesAreAttached)
{
    editor->liveToggle.setToggleState(false, juce::sendNotificationSync);
    EXPECT_LT(raw(qzvp::id::thru), 0.5f);
    // The ids of the box items start at 1 and the parameter's indices at 0, so id 8 is index 7
    // and, below, id 1 is index 0.
    editor->leftHandBox.setSelectedId(8, juce::sendNotificationSync);
    EXPECT_EQ(qzvp::roundedIndex(raw(qzvp::id::leftHand)), 7);
    editor->octaveBox.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(qzvp::roundedIndex(raw(qzvp::id::octave)), 0);
    editor->pedalToggle.setToggleState(true, juce::sendNotificationSync);
    EXPECT_GT(raw(qzvp::id::pedal), 0.5f);
    editor->knobs[0]->slider.setValue(0.25, juce::sendNotificationSync);
    // Compared with a tolerance, as the value passes through the parameter's float. Volume gets a
    // wider one because its numbers are larger.
    EXPECT_NEAR(raw(qzvp::id::density), 0.25f, 1e-6);
    editor->knobs[6]->slider.setValue(-12.0, juce::sendNotificationSync);
    EXPECT_NEAR(raw(qzvp::id::volume), -12.0f, 1e-4);
}

// Typing into a knob's text box, as a user does: the shown text and the bare
// number in the shown unit set that value; what is no number changes nothing.
TEST_F(EditorTest, TypedKnobTextsSetTheValueTheyShow)
{
    struct Case
    {
        int knob;
        const char* typed;
        const char* param;
        float value;
    };
    // The order counts: "boh" and "alto" are no numbers and must leave the 0.05 and the -12 set by
    // the row just before them. A bare "5" is read in the unit shown, so it means 5 % and gives
    // 0.05, not 5.
    const Case cases[] = {
        { 0, "70 %", qzvp::id::density, 0.7f },  { 0, "5", qzvp::id::density, 0.05f },
        { 0, "boh", qzvp::id::density, 0.05f },  { 3, "100 %", qzvp::id::humanize, 1.0f },
        { 6, "-6.0", qzvp::id::volume, -6.0f },  { 6, "-12 dB", qzvp::id::volume, -12.0f },
        { 6, "alto", qzvp::id::volume, -12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        auto& slider = editor->knobs[c.knob]->slider;
        juce::Label* box = nullptr;
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                box = label;
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isEditable());
        // Stands in for typing and pressing return: the notification makes the slider read the
        // text and set its value.
        box->setText(u(c.typed), juce::sendNotificationSync);
        EXPECT_NEAR(raw(c.param), c.value, 1e-4f);
        // The box is rewritten in the parameter's own form in every case, so "5" does not stay as
        // typed and "boh" does not remain on show.
        EXPECT_EQ(box->getText(), processor.parameters.getParameter(c.param)->getCurrentValueAsText());
    }
}

// Every feature behind the window's controls is built, so every control can
// be used (APRI waits for a hosted instrument); a disabled RILEGGI or context
// toggle would leave the side-chain listener out of reach.
TEST_F(EditorTest, EveryControlCanBeUsed)
{
    // Spelled out one by one, so a new control has to be added here to be covered; the style
    // buttons and knobs come in from their arrays below.
    std::vector<const juce::Component*> controls = {
        &editor->recButton,        &editor->clearButton,  &editor->importButton,     &editor->veskToggle,
        &editor->liveToggle,       &editor->clickButton,  &editor->quantiseButton,   &editor->referenceButton,
        &editor->playButton,       &editor->tempoSlider,  &editor->leftHandBox,      &editor->octaveBox,
        &editor->sustainBox,       &editor->pedalToggle,  &editor->contextToggle,    &editor->rereadButton,
        &editor->instrumentButton, &editor->presetButton, &editor->savePresetButton, &editor->exportButton,
        &editor->dragSource,
    };
    for (auto* b : editor->styleButtons)
        controls.push_back(b);
    for (auto* k : editor->knobs)
        controls.push_back(&k->slider);
    for (const auto* c : controls)
    {
        SCOPED_TRACE(c->getName() + " " + c->getTitle());
        EXPECT_TRUE(c->isEnabled());
    }
    EXPECT_FALSE(editor->openButton.isEnabled()) << "no instrument hosted";
}

// RILEGGI forgets what the side-chain heard and asks for a re-arrangement; the
// context toggle carries the "context" parameter.
TEST_F(EditorTest, RereadAndContextReachTheSideChain)
{
    // Values other than 0 in all three places, so that each one is seen to be reset.
    processor.sideChain.chroma[9] = 0.8f;
    processor.sideChain.bassEnergy = 1.0f;
    processor.sideChain.totalEnergy = 2.0f;
    processor.reprocessPending = false;
    // Calling an empty std::function throws, so a missing handler is reported here as a plain
    // failure instead.
    ASSERT_NE(editor->rereadButton.onClick, nullptr);
    editor->rereadButton.onClick();
    EXPECT_EQ(processor.sideChain.chroma[9].load(), 0.0f);
    EXPECT_EQ(processor.sideChain.bassEnergy.load(), 0.0f);
    EXPECT_EQ(processor.sideChain.totalEnergy.load(), 0.0f);
    // The flag was lowered above, after the editor was built, so it can only be up because of the
    // button.
    EXPECT_TRUE(processor.reprocessPending.load());

    // On to begin with, so that switching it off below really sends a change to the parameter.
    ASSERT_TRUE(editor->contextToggle.getToggleState());
    editor->contextToggle.setToggleState(false, juce::sendNotificationSync);
    EXPECT_EQ(raw("context"), 0.0f);
    set("context", 1.0f);
    EXPECT_TRUE(editor->contextToggle.getToggleState());
}

TEST_F(EditorTest, TooltipsHaveAWindowInsideTheEditor)
{
    // As a child of the editor, the tooltip is drawn inside the window and needs no desktop window
    // of its own.
    EXPECT_EQ(editor->tooltipWindow.getParentComponent(), editor.get());
    EXPECT_FALSE(editor->tooltipWindow.isVisible());
}

TEST_F(EditorTest, PlayAndTempoDriveTheOwnTransport)
{
    processor.ownTransport = true;
    processor.ownPlaying = false;
    processor.ownRestart = false;
    editor->playClicked();
    EXPECT_TRUE(processor.ownPlaying.load());
    EXPECT_TRUE(processor.ownRestart.load());
    // The click changes only the processor's flags as far as this test goes; the caption and the
    // light are read after a refresh.
    editor->refresh();
    EXPECT_EQ(editor->playButton.getButtonText(), u("■"));
    EXPECT_TRUE(editor->playButton.getToggleState());

    // Lowered again so that the next check sees the flag raised by stopping, not the one left from
    // starting.
    processor.ownRestart = false;
    editor->playClicked();
    EXPECT_FALSE(processor.ownPlaying.load());
    EXPECT_TRUE(processor.ownRestart.load()); // stopping rewinds
    editor->refresh();
    EXPECT_EQ(editor->playButton.getButtonText(), u("▶"));

    struct Case
    {
        double slider, bpm;
    };
    // The slider holds its value within 30 to 320, so 5 arrives as 30 and 999 as 320. Each
    // resulting value differs from the one before, which matters because a slider notifies only
    // when its value changes.
    for (const auto& c :
         { Case { 96.5, 96.5 }, Case { 30.0, 30.0 }, Case { 320.0, 320.0 }, Case { 5.0, 30.0 }, Case { 999.0, 320.0 } })
    {
        editor->tempoSlider.setValue(c.slider, juce::sendNotificationSync);
        EXPECT_DOUBLE_EQ(processor.transportBpm.load(), c.bpm) << c.slider;
    }
}

TEST_F(EditorTest, TempoSliderFollowsTheProcessorWithoutGarbage)
{
    processor.ownTransport = true;
    struct Case
    {
        double bpm, shown;
    };
    // Finite values are limited to the slider's range, 1000 to 320 and -5 to 30. NaN and infinity
    // have no usable nearest value and both show 30, so infinity does not end at the top.
    for (const auto& c : { Case { 140.0, 140.0 }, Case { 1000.0, 320.0 }, Case { -5.0, 30.0 },
                           Case { std::numeric_limits<double>::quiet_NaN(), 30.0 },
                           Case { std::numeric_limits<double>::infinity(), 30.0 } })
    {
        processor.transportBpm = c.bpm;
        editor->refresh();
        EXPECT_DOUBLE_EQ(editor->tempoSlider.getValue(), c.shown) << c.bpm;
        // The text always has one decimal: 140 reads "140.0 BPM".
        EXPECT_EQ(editor->tempoSlider.getTextFromValue(editor->tempoSlider.getValue()),
                  juce::String(c.shown, 1) + " BPM");
        // Refresh never writes the tempo back.
        if (std::isfinite(c.bpm))
        {
            // A refresh that notified would turn the 1000 into the slider's 320 here. NaN is left
            // out because it never compares equal, not even to itself.
            EXPECT_DOUBLE_EQ(processor.transportBpm.load(), c.bpm);
        }
    }
}

TEST_F(EditorTest, TransportControlsShowOnlyWithTheOwnTransport)
{
    // Off, on and off again, so that both showing and hiding are seen to happen.
    for (bool own : { false, true, false })
    {
        processor.ownTransport = own;
        editor->timerCallback(); // a transport change refreshes
        EXPECT_EQ(editor->playButton.isVisible(), own);
        EXPECT_EQ(editor->tempoSlider.isVisible(), own);
    }
}

TEST_F(EditorTest, QuantiseAndClickButtonsShowTheirParameters)
{
    set(qzvp::id::qOn, 1.0f);
    set(qzvp::id::clickMode, 0.0f);
    // Both parameters are away from the state the window opened with, or from the opposite one set
    // further down, so each caption and light has to be rewritten by refresh.
    editor->refresh();
    EXPECT_EQ(editor->quantiseButton.getButtonText(), u("QUANTIZZA ●"));
    EXPECT_TRUE(editor->quantiseButton.getToggleState());
    EXPECT_FALSE(editor->clickButton.getToggleState());

    set(qzvp::id::qOn, 0.0f);
    set(qzvp::id::clickMode, 2.0f);
    editor->refresh();
    EXPECT_EQ(editor->quantiseButton.getButtonText(), "QUANTIZZA");
    // Lit for mode 2 as it is for the starting mode 1; only mode 0 turns the light off.
    EXPECT_TRUE(editor->clickButton.getToggleState());
}

TEST_F(EditorTest, PresetCaptionShowsTheName)
{
    processor.presetName = u("Ballata à la Evans");
    editor->refresh();
    EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  Ballata à la Evans  ▾"));
    // An empty name must give the dash again and not leave the old name or a gap in the caption.
    processor.presetName = {};
    editor->refresh();
    EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  —  ▾"));
}

TEST_F(EditorTest, OverlaysAreNeverBothVisible)
{
    auto& q = *editor->quantisePanel;
    auto& r = *editor->referencePanel;

    // The same button opens and closes its panel.
    editor->quantiseClicked();
    EXPECT_TRUE(q.isVisible());
    EXPECT_FALSE(r.isVisible());
    editor->quantiseClicked();
    EXPECT_FALSE(q.isVisible());

    editor->quantiseClicked();
    // Opened over the other panel: each button must also hide its rival, since both fill the same
    // rectangle. The click after this one tries the opposite order.
    editor->referenceClicked();
    EXPECT_FALSE(q.isVisible());
    EXPECT_TRUE(r.isVisible());
    editor->quantiseClicked();
    EXPECT_TRUE(q.isVisible());
    EXPECT_FALSE(r.isVisible());

    // The overlay is in front of the roll it covers.
    EXPECT_GT(editor->getIndexOfChildComponent(&q), editor->getIndexOfChildComponent(&editor->roll));

    // Its own close button hides it and refreshes the window.
    processor.presetName = "Dopo";
    // The caption can show the new name only if closing the panel refreshes the window, as nothing
    // else here does.
    q.closeButton.onClick();
    EXPECT_FALSE(q.isVisible());
    EXPECT_EQ(editor->presetButton.getButtonText(), u("PRESET:  Dopo  ▾"));
}

TEST_F(EditorTest, ContextLineTexts)
{
    qzv::Context none;
    qzv::Context aMinorWithBass;
    aMinorWithBass.valid = true;
    for (int pc : { 9, 0, 4 }) // A, C, E
        aMinorWithBass.chroma[(size_t) pc] = 1.0f;
    // A weighs twice as much as C and E, so that the chord is heard in A minor.
    aMinorWithBass.chroma[9] = 2.0f;
    aMinorWithBass.bass = 0.6f;
    qzv::Context cMajorNoBass;
    cMajorNoBass.valid = true;
    for (int pc : { 0, 4, 7 })
        cMajorNoBass.chroma[(size_t) pc] = 1.0f;
    // Together with the 0.6 above, this tries both sides of the limit at which a bass counts as
    // present.
    cMajorNoBass.bass = 0.35f; // not above the threshold

    struct Case
    {
        const char* name;
        bool connected, contextOn;
        qzv::Context heard;
        const char* text;
    };
    // The rows also fix which text wins. Without a side-chain neither the toggle nor what was
    // heard matters, and with the context off a valid key is not shown. Only when both are on does
    // it count whether anything was heard, and then whether there is a bass.
    const Case cases[] = {
        { "no side-chain, context on", false, true, cMajorNoBass,
          "Sidechain spento: scegli una traccia come 'Key Input' / sidechain per far ascoltare l'arrangiamento" },
        { "no side-chain, context off", false, false, none,
          "Sidechain spento: scegli una traccia come 'Key Input' / sidechain per far ascoltare l'arrangiamento" },
        { "context off", true, false, cMajorNoBass, "Contesto ignorato" },
        { "nothing heard yet", true, true, none, "In ascolto del sidechain... (fai suonare l'arrangiamento)" },
        { "heard without bass", true, true, cMajorNoBass,
          "Il contesto suona in C maggiore  ·  niente basso, la sinistra fa la fondamentale" },
        { "heard with bass", true, true, aMinorWithBass,
          "Il contesto suona in A minore  ·  c'è già un basso: mano sinistra senza fondamentale" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QzVeskEditor::contextText(c.connected, c.contextOn, c.heard), u(c.text)) << c.name;
}

TEST_F(EditorTest, ContextLineAppearsWithinHalfASecondWithoutSideChain)
{
    for (float context : { 1.0f, 0.0f })
    {
        set(qzvp::id::context, context);
        // Emptied first, so the text found below was written by the timer during this round.
        editor->contextLabel.setText({}, juce::dontSendNotification);
        // At least one callback runs, then it goes on until the window's tick is a multiple of 15,
        // or 15 callbacks have passed. At 33 ms each that is 495 ms at the most. The first
        // callback must come before the test, as the second round starts with the tick already on
        // a multiple.
        int ticks = 0;
        do
            editor->timerCallback();
        while (++ticks < 15 && editor->tick % 15 != 0);
        EXPECT_LE(ticks * 33, 500);
        EXPECT_EQ(editor->contextLabel.getText(),
                  "Sidechain spento: scegli una traccia come 'Key Input' / sidechain per far ascoltare l'arrangiamento")
            << context;
    }
}

TEST_F(EditorTest, PaintsIntoAnImage)
{
    addNotes(12);
    editor->refresh();
    // At scale 1 a pixel of the image has the same coordinates as in the layout, so the points
    // below can be read against LayoutAtFullWidth.
    auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ(image.getWidth(), 1000);
    ASSERT_EQ(image.getHeight(), 668);

    struct Case
    {
        const char* name;
        int x, y;
        juce::Colour colour;
    };
    // Points where no control lies: x 20 is left of the first knob, which starts at 24, and y 293
    // is just under the sliders, which end at 290. Likewise y 300 falls between them and the
    // summary line at 304.
    const Case cases[] = {
        { "background", 5, 5, qzvc::bg },
        { "divider", 500, 66, qzvc::edge },
        { "knob band", 20, 293, qzvc::panel },
        { "below the band", 500, 300, qzvc::bg },
    };
    for (const auto& c : cases)
        EXPECT_EQ(image.getPixelAt(c.x, c.y).getARGB(), c.colour.getARGB()) << c.name;

    // The logo's box holds something brighter than the background.
    bool logoDrawn = false;
    // Looks through the area until the first bright pixel, so the test does not depend on the
    // logo's exact drawing.
    for (int x = 770; x < 984 && ! logoDrawn; ++x)
        for (int y = 8; y < 60 && ! logoDrawn; ++y)
            logoDrawn = image.getPixelAt(x, y).getBrightness() > 0.5f;
    EXPECT_TRUE(logoDrawn);
}

TEST_F(EditorTest, WithoutALogoTheStudioTextsShow)
{
    // The last 40 px before the right margin: the logo has only its dark rule there,
    // the right-aligned studio name ends there.
    auto brightPixels = [&]
    {
        // Taken anew at each call, so the second count shows the window painted without the logo.
        auto image = editor->createComponentSnapshot({ 940, 14, 40, 22 }, false, 1.0f);
        int lit = 0;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                lit += image.getPixelAt(x, y).getBrightness() > 0.5f ? 1 : 0;
        return lit;
    };
    // Must be 0 with the logo in place, otherwise the count below would prove nothing about the
    // text.
    EXPECT_EQ(brightPixels(), 0);
    // An empty image is not valid, and that is the state in which the window falls back to text.
    editor->logo = juce::Image();
    // A loose lower limit out of 40 x 22 = 880 pixels, as the exact number depends on how the font
    // is drawn.
    EXPECT_GT(brightPixels(), 20);
}

TEST_F(EditorTest, DestroyedEditorStopsListening)
{
    // A second window on the same processor goes on hearing its messages after
    // the first is gone (a dead listener would be called first and crash).
    QzVeskEditor other(processor);
    // Destroyed while the processor and the second window live on, so its destructor has to take
    // it off the processor's listener list.
    editor.reset();
    addNotes(2);
    // Calls the listeners at once, within this line, so no message loop is needed before the text
    // is read.
    processor.sendSynchronousChangeMessage();
    EXPECT_EQ(other.statusLabel.getText(), u("2 note catturate  ·  0 di melodia"));
}
