// The reference panel on a rendered editor: its texts and enablement in each
// reference state, its handlers, drops, timer and painting.
#include "Parameters.h"
#include "ReferenceSupport.h"
#include "VeskEditor.h"

#include <gtest/gtest.h>

#include <map>

using namespace qzvtest;

namespace
{
// The expected texts hold accents, arrows and dashes as UTF-8 bytes. fromUTF8 decodes them,
// whereas the plain const char* constructor of juce::String is meant for ASCII, so only pure ASCII
// texts are compared without this helper.
juce::String u(const char* s) { return juce::String::fromUTF8(s); }

// Expected in analysis.message once a dropped file turns out not to be audio, and put there by
// hand when the painting of the failed state is tested.
const char* const kUnknownFormat = "Formato non riconosciuto (usa WAV, AIFF, MP3, M4A o FLAC)";

// Each test gets a fresh processor, an editor on top of it and the panel already opened. Tests
// write the processor's fields directly and then call refresh() or a handler, so what they check
// does not hang on a real analysis unless they drop a file.
struct ReferencePanelTest : ::testing::Test
{
    // Declared before the editor because the editor is built on a reference to it, and members are
    // destroyed in reverse order.
    QzVeskProcessor processor;
    std::unique_ptr<QzVeskEditor> editor;
    // Not owned: it points into editor->referencePanel and is dangling once the editor is reset.
    qzrp::Panel* panel = nullptr;

    ReferencePanelTest()
    {
        // With this timer stopped, the processor's timerCallback runs only where a test calls it,
        // so its state does not move between two checks.
        processor.stopTimer();
        editor = std::make_unique<QzVeskEditor>(processor);
        // Opens the panel the way the user does. The pointer is taken only after this, and the
        // layout test relies on the panel being visible without further calls.
        editor->referenceClicked();
        panel = editor->referencePanel.get();
    }

    ~ReferencePanelTest() override
    {
        // The editor goes first, while the processor it refers to is still whole. Then the worker
        // is told to stop and is given up to 10 seconds, since signalling alone returns at once
        // and a test may end with an analysis still running.
        editor.reset();
        processor.referenceTrack.signalThreadShouldExit();
        processor.referenceTrack.waitForThreadToExit(10000);
    }

    // Reads the plain, unnormalised value, so a choice comes back as its index (2.0 for the third
    // style) and the swing as a percentage. The id must exist: JUCE returns a null pointer for an
    // unknown one, and it is dereferenced here.
    float raw(const char* id) { return processor.parameters.getRawParameterValue(id)->load(); }

    // A finished analysis of "/music/Autumn take.wav", as the worker leaves it.
    qzref::Analysis& ready()
    {
        // Fills the track without starting the worker, so the file need not exist. The beat shift,
        // nudge and tempo factor live in the processor and are not reset here; table tests that
        // change them must set them back themselves. The returned reference is the live analysis:
        // change it and call refresh() again to see the effect.
        auto& track = processor.referenceTrack;
        track.file = juce::File("/music/Autumn take.wav");
        auto& a = track.analysis;
        // Starts from defaults so that nothing set by an earlier table row survives, such as
        // rubato, which is not assigned below.
        a = qzref::Analysis();
        a.ok = true;
        a.durationSeconds = 20.0;
        a.bpm = 100.0;
        a.firstDownbeatSeconds = 1.2;
        a.swingRatio = 0.66;
        a.swingDetected = true;
        a.densityEstimate = 0.62f;
        a.extensionShare = 0.35f;
        // Root 9 counts semitones up from C, so with keyMinor it reads "A minore". A root of -1
        // stands for no key.
        a.keyRoot = 9;
        a.keyMinor = true;
        a.chordNames = { "Am7", "D7", "Gmaj7", "Cmaj7", "F#m7b5" };
        // 1600 points over 20 seconds, that is 80 per second; point 800 lies at 10 s.
        a.waveform.assign(1600, 0.8f);
        a.suggestedStyle = 2;
        a.suggestedLeftHand = 7;
        a.suggestedGrid = 5;
        a.suggestedSustain = 1;
        a.suggestedBassMotion = 0.7f;
        a.suggestedHumanize = 0.4f;
        a.suggestedQuantise = true;
        a.styleText = "accordi larghi";
        a.bassText = "walking";
        // Must come before refresh(): in the other states the panel leaves the analysis texts
        // empty and the buttons of alignmentAndApply() disabled.
        track.state = qzref::Track::ready;
        panel->refresh();
        return a;
    }

    // The buttons that need a finished analysis. Loading, removing, closing, listening, gain and
    // context are left out because they stay enabled in the states without one. A new button that
    // depends on the analysis belongs in this list, so that both enablement tests cover it.
    std::vector<juce::Button*> alignmentAndApply()
    {
        auto& p = *panel;
        return { &p.applyButton,      &p.beatEarlierButton, &p.beatLaterButton,  &p.nudgeEarlierButton,
                 &p.nudgeLaterButton, &p.tempoDoubleButton, &p.tempoHalveButton, &p.useTempoButton };
    }
};
} // namespace

// Pins the layout at the default editor size together with the Italian texts and the starting
// values of the controls.
TEST_F(ReferencePanelTest, ControlsTextsTooltipsAndBounds)
{
    auto& p = *panel;
    ASSERT_TRUE(p.isVisible());
    ASSERT_EQ(p.getBounds(), juce::Rectangle<int>(12, 116, 976, 492));
    // The controls at the right are placed from this width. With 976, CARICA AUDIO starts at 556,
    // and APPLICA AL VESK runs from 740 to 960, leaving 16 pixels to the edge.
    const int w = p.getWidth();
    // A null text marks a control of which only the position is checked. An empty tooltip, as for
    // CHIUDI, is still compared and must be empty.
    struct Case
    {
        juce::Component* control;
        const char* text;
        const char* tooltip;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { &p.loadButton,
          "CARICA AUDIO...",
          "Carica il brano di riferimento (lo puoi anche trascinare nella finestra)",
          { w - 420, 12, 140, 28 } },
        { &p.removeButton, "TOGLI", "Toglie il brano di riferimento", { w - 274, 12, 70, 28 } },
        { &p.closeButton, "CHIUDI", "", { w - 110, 12, 96, 28 } },
        { &p.beatEarlierButton, "◀ QUARTO", "Il primo battere un quarto prima", { 220, 236, 92, 26 } },
        { &p.beatLaterButton, "QUARTO ▶", "Il primo battere un quarto dopo", { 316, 236, 92, 26 } },
        { &p.nudgeEarlierButton, "-10 ms", "Il brano 10 ms prima", { 420, 236, 64, 26 } },
        { &p.nudgeLaterButton, "+10 ms", "Il brano 10 ms dopo", { 488, 236, 64, 26 } },
        { &p.tempoHalveButton, "÷2", "Il tempo trovato è il doppio di quello vero: dimezza", { 564, 236, 50, 26 } },
        { &p.tempoDoubleButton, "×2", "Il tempo trovato è la metà di quello vero: raddoppia", { 618, 236, 50, 26 } },
        { &p.listenButton, "ASCOLTA", "Senti il brano a tempo mentre suoni e registri", { 16, 380, 100, 30 } },
        { &p.contextToggle,
          "Usa la sua armonia come contesto",
          "La tonalità e il basso del brano guidano Qz Vesk (come il sidechain)",
          { 366, 380, 270, 30 } },
        { &p.useTempoButton,
          "USA IL SUO TEMPO",
          "Mette il tempo del trasporto uguale a quello del brano (standalone)",
          { 16, 424, 190, 36 } },
        { &p.applyButton,
          "APPLICA AL VESK",
          "Porta nel tuo fraseggio lo stile del brano: stile, mano sinistra, movimento del basso, swing, "
          "quantizzazione, densità, estensioni",
          { w - 236, 424, 220, 36 } },
        { &p.statusLabel, nullptr, nullptr, { 16, 54, w - 32, 20 } },
        { &p.waveView, nullptr, nullptr, { 8, 78, w - 16, 150 } },
        { &p.offsetLabel, nullptr, nullptr, { 16, 236, 200, 26 } },
        { &p.analysisLabel, nullptr, nullptr, { 16, 270, w - 32, 62 } },
        { &p.suggestionLabel, nullptr, nullptr, { 16, 334, w - 32, 36 } },
        { &p.gainSlider, nullptr, nullptr, { 124, 380, 230, 30 } },
    };
    for (const auto& c : cases)
    {
        // The rows have no name, so a failure is traced by the bounds the control really has.
        SCOPED_TRACE(c.control->getBounds().toString());
        EXPECT_EQ(c.control->getBounds(), c.bounds);
        EXPECT_EQ(c.control->getParentComponent(), &p);
        // Labels, the slider and the wave view fail the cast and skip the text checks; the context
        // toggle is a button too and takes part in them.
        if (auto* b = dynamic_cast<juce::Button*>(c.control); b != nullptr && c.text != nullptr)
        {
            EXPECT_EQ(b->getButtonText(), u(c.text));
            EXPECT_EQ(b->getTooltip(), u(c.tooltip));
        }
    }
    EXPECT_TRUE(p.listenButton.getClickingTogglesState());
    EXPECT_EQ(p.gainSlider.getMinimum(), -36.0);
    EXPECT_EQ(p.gainSlider.getMaximum(), 6.0);
    EXPECT_EQ(p.gainSlider.getInterval(), 0.5);
    // The starting values matter to other tests: listening and context begin switched on and the
    // gain at -6 dB, so a test must move away from these to prove that something changed.
    EXPECT_EQ(p.gainSlider.getValue(), -6.0);
    EXPECT_EQ(p.gainSlider.getTextValueSuffix(), " dB");
    EXPECT_EQ(p.gainSlider.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_TRUE(p.listenButton.getToggleState());
    EXPECT_TRUE(p.contextToggle.getToggleState());
    EXPECT_TRUE(p.isTimerRunning());
    // 66 ms gives about 15 callbacks a second.
    EXPECT_EQ(p.getTimerInterval(), 66);
}

// Listening, gain and context are settings of the processor, not of the recording, so they can be
// used before a reference is there.
TEST_F(ReferencePanelTest, WithoutAFinishedAnalysisOnlyLoadingAndListeningWork)
{
    struct Case
    {
        const char* name;
        int state;
        bool hasFile;
        const char* status;
    };
    const Case cases[] = {
        { "no reference", qzref::Track::noReference, false, "Nessun brano" },
        { "analysing", qzref::Track::loading, true, "take.flac" },
        { "failed", qzref::Track::failed, true, "take.flac" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The file need not exist, as the status line only shows its name. An empty juce::File
        // goes with the state that has no reference.
        processor.referenceTrack.file = c.hasFile ? juce::File("/tmp/take.flac") : juce::File();
        processor.referenceTrack.state = c.state;
        panel->refresh();
        EXPECT_EQ(panel->statusLabel.getText(), c.status);
        EXPECT_EQ(panel->analysisLabel.getText(), "");
        EXPECT_EQ(panel->suggestionLabel.getText(), "");
        for (auto* b : alignmentAndApply())
            EXPECT_FALSE(b->isEnabled()) << b->getButtonText();
        // The casts give the braced list one element type; with mixed pointer types the loop would
        // not compile.
        for (juce::Component* always :
             { (juce::Component*) &panel->loadButton, (juce::Component*) &panel->removeButton,
               (juce::Component*) &panel->closeButton, (juce::Component*) &panel->listenButton,
               (juce::Component*) &panel->gainSlider, (juce::Component*) &panel->contextToggle })
            EXPECT_TRUE(always->isEnabled());
    }
}

TEST_F(ReferencePanelTest, AFinishedAnalysisReadsAsText)
{
    ready();
    EXPECT_EQ(panel->statusLabel.getText(), "Autumn take.wav");
    for (auto* b : alignmentAndApply())
        EXPECT_TRUE(b->isEnabled()) << b->getButtonText();
    EXPECT_EQ(panel->analysisLabel.getText(),
              u("Tempo: 100.0 BPM     Swing: 66 %     Tonalità: A minore\n"
                "Basso: walking     Densità: 62 %     Estensioni: 35 %\n"
                "Accordi: Am7  D7  Gmaj7  Cmaj7 | F#m7b5"));
    EXPECT_EQ(panel->suggestionLabel.getText(),
              u("Suggerito: Upper Structure  —  accordi larghi   ·   sinistra: Walking bass   ·   griglia 1/8 + "
                "terzine (jazz)"));
    // With no shift and no nudge only the caption is left, including its two trailing spaces.
    EXPECT_EQ(panel->offsetLabel.getText(), "BATTERE  ");
}

TEST_F(ReferencePanelTest, AnalysisTextVariants)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; what they change
        // comes in as arguments.
        void (*change)(qzref::Analysis&, QzVeskProcessor&);
        const char* line1;
    };
    // A swing of 0.554 is rounded to 55 % and marked as nearly straight, while 0.66 is not. The
    // user's factor scales only the tempo shown: 100 BPM with factor 2 reads 200.0. Without a root
    // the minor flag is ignored and the key is a question mark.
    const Case cases[] = {
        { "straight", [](qzref::Analysis& a, QzVeskProcessor&) { a.swingDetected = false; },
          "Tempo: 100.0 BPM     Swing: dritto     Tonalità: A minore" },
        { "almost straight", [](qzref::Analysis& a, QzVeskProcessor&) { a.swingRatio = 0.554; },
          "Tempo: 100.0 BPM     Swing: 55 % (quasi dritto)     Tonalità: A minore" },
        { "rubato", [](qzref::Analysis& a, QzVeskProcessor&) { a.rubato = true; },
          "Tempo: 100.0 BPM  (rubato: tempo libero)     Swing: 66 %     Tonalità: A minore" },
        { "doubled by the user", [](qzref::Analysis&, QzVeskProcessor& p) { p.referenceTempoFactor = 2.0; },
          "Tempo: 200.0 BPM     Swing: 66 %     Tonalità: A minore" },
        { "no key", [](qzref::Analysis& a, QzVeskProcessor&) { a.keyRoot = -1; },
          "Tempo: 100.0 BPM     Swing: 66 %     Tonalità: ?" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // ready() does not touch the factor, so without this line the doubled tempo would carry
        // over into the row after it.
        processor.referenceTempoFactor = 1.0;
        auto& a = ready();
        c.change(a, processor);
        // ready() has already refreshed once, before the row made its change.
        panel->refresh();
        EXPECT_EQ(panel->analysisLabel.getText().upToFirstOccurrenceOf("\n", false, false), u(c.line1));
    }

    auto& a = ready();
    // Of the 30 chords the first 24 appear, as six groups of four, and the dots stand for C24 to
    // C29.
    a.chordNames.clear();
    for (int i = 0; i < 30; ++i)
        a.chordNames.push_back("C" + juce::String(i));
    // Indices that have no name must not break the text: style 6 and left hand -1 become question
    // marks, and grid 7 leaves its place empty.
    a.suggestedGrid = 7;
    a.suggestedStyle = 6;
    a.suggestedLeftHand = -1;
    panel->refresh();
    EXPECT_EQ(panel->analysisLabel.getText().fromLastOccurrenceOf("\n", false, false),
              "Accordi: C0  C1  C2  C3 | C4  C5  C6  C7 | C8  C9  C10  C11 | C12  C13  C14  C15 | C16  C17  C18  C19 | "
              "C20  C21  C22  C23 ...");
    EXPECT_EQ(panel->suggestionLabel.getText(), u("Suggerito: ?  —  accordi larghi   ·   sinistra: ?   ·   griglia "));

    a.chordNames.clear();
    panel->refresh();
    EXPECT_EQ(panel->analysisLabel.getText().fromLastOccurrenceOf("\n", false, false), "Accordi: ");
}

// The start follows downbeat + shift * 60 / (bpm * factor) + nudge. For one quarter later and 10
// ms earlier that is 1.2 + 0.6 - 0.01 = 1.79 s; with the tempo doubled a quarter lasts 0.3 s, so
// one quarter later gives 1.5 s.
TEST_F(ReferencePanelTest, AlignmentButtonsMoveTheStart)
{
    ready(); // 100 BPM, first downbeat at 1.2 s
    auto& p = *panel;
    struct Case
    {
        const char* name;
        double factorBefore;
        std::vector<juce::Button*> clicks;
        int shift;
        double nudge, factor, start;
        const char* offset;
    };
    // Steps of 0.01 are not exact in binary, so going there and back may leave a tiny remainder;
    // it must not show up as a text of zero milliseconds. The last two rows click twice where only
    // the first click has room: 2 to 4 and 0.5 to 0.25.
    const Case cases[] = {
        { "two quarters later",
          1.0,
          { &p.beatLaterButton, &p.beatLaterButton },
          2,
          0.0,
          1.0,
          2.4,
          "BATTERE  +2 quarti  " },
        { "one quarter earlier", 1.0, { &p.beatEarlierButton }, -1, 0.0, 1.0, 0.6, "BATTERE  -1 quarti  " },
        { "nudged later", 1.0, { &p.nudgeLaterButton, &p.nudgeLaterButton }, 0, 0.02, 1.0, 1.22, "BATTERE  +20 ms" },
        { "nudged earlier with a shift",
          1.0,
          { &p.beatLaterButton, &p.nudgeEarlierButton },
          1,
          -0.01,
          1.0,
          1.79,
          "BATTERE  +1 quarti  -10 ms" },
        { "there and back leaves no ms",
          1.0,
          { &p.nudgeLaterButton, &p.nudgeLaterButton, &p.nudgeLaterButton, &p.nudgeEarlierButton, &p.nudgeEarlierButton,
            &p.nudgeEarlierButton },
          0,
          0.0,
          1.0,
          1.2,
          "BATTERE  " },
        { "doubled tempo, shorter quarters",
          1.0,
          { &p.tempoDoubleButton, &p.beatLaterButton },
          1,
          0.0,
          2.0,
          1.5,
          "BATTERE  +1 quarti  " },
        { "doubling stops at 4", 2.0, { &p.tempoDoubleButton, &p.tempoDoubleButton }, 0, 0.0, 4.0, 1.2, "BATTERE  " },
        { "halving stops at 0.25", 0.5, { &p.tempoHalveButton, &p.tempoHalveButton }, 0, 0.0, 0.25, 1.2, "BATTERE  " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The three values add up across clicks, so each row has to start from known ones. The
        // start itself needs no reset, as the handlers compute it anew.
        processor.referenceBeatShift = 0;
        processor.referenceNudge = 0.0;
        processor.referenceTempoFactor = c.factorBefore;
        // Calls the handler directly, so it runs at once and without a message loop.
        for (auto* b : c.clicks)
            b->onClick();
        EXPECT_EQ(processor.referenceBeatShift, c.shift);
        EXPECT_NEAR(processor.referenceNudge, c.nudge, 1e-12);
        // Compared exactly because doubling and halving do not round in binary floating point.
        EXPECT_EQ(processor.referenceTempoFactor, c.factor);
        EXPECT_NEAR(processor.referenceStart.load(), c.start, 1e-9);
        EXPECT_EQ(panel->offsetLabel.getText(), c.offset);
    }
}

TEST_F(ReferencePanelTest, ApplyCarriesTheSuggestionsIntoTheSettings)
{
    struct Case
    {
        const char* name;
        double swing;
        bool detected;
        double bpm;
        float qSwing, clickBeats;
        double transportBpm;
    };
    // The swing goes over as a percentage, or as 50 when none was detected, whatever the ratio
    // says (0.66 in the third row). The click moves to 2 and 4 at 66 % but not at 55 %. The
    // transport tempo is held to 30 to 320, so 400 becomes 320 and 12 becomes 30.
    const Case cases[] = {
        { "swung: clicks on 2 and 4", 0.66, true, 100.0, 66.0f, 1.0f, 100.0 },
        { "lightly swung: click left alone", 0.55, true, 100.0, 55.0f, 0.0f, 100.0 },
        { "straight", 0.66, false, 400.0, 50.0f, 0.0f, 320.0 },
        { "very slow", 0.5, false, 12.0, 50.0f, 0.0f, 30.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // These three are put back on each pass, because the handler sets them and a value left
        // from the row before would hide that it did not do so this time. The context is switched
        // off before ready(), whose refresh() brings the toggle along.
        setPlain(processor, qzvp::id::clickBeats, 0.0f);
        processor.referenceAsContext = false;
        processor.reprocessPending = false;
        auto& a = ready();
        a.swingRatio = c.swing;
        a.swingDetected = c.detected;
        a.bpm = c.bpm;
        // The opposite of what ready() suggests, to show that applying can also switch the
        // quantising off. The grid is carried over even then.
        a.suggestedQuantise = false;
        EXPECT_FALSE(panel->contextToggle.getToggleState());

        panel->applyButton.onClick();
        EXPECT_EQ(raw(qzvp::id::style), 2.0f);
        EXPECT_EQ(raw(qzvp::id::leftHand), 7.0f);
        EXPECT_NEAR(raw(qzvp::id::bassMotion), 0.7f, 1e-6);
        EXPECT_NEAR(raw(qzvp::id::density), 0.62f, 1e-6);
        EXPECT_NEAR(raw(qzvp::id::extensions), 0.35f, 1e-6);
        EXPECT_NEAR(raw(qzvp::id::humanize), 0.4f, 1e-6);
        EXPECT_EQ(raw(qzvp::id::sustain), 1.0f);
        EXPECT_EQ(raw(qzvp::id::qOn), 0.0f);
        EXPECT_EQ(raw(qzvp::id::qGrid), 5.0f);
        EXPECT_NEAR(raw(qzvp::id::qSwing), c.qSwing, 1e-4);
        EXPECT_EQ(raw(qzvp::id::clickBeats), c.clickBeats);
        EXPECT_EQ(processor.transportBpm.load(), c.transportBpm);
        EXPECT_TRUE(processor.referenceAsContext.load());
        EXPECT_TRUE(panel->contextToggle.getToggleState()) << "the toggle shows the context now in use";
        // The preset is named after the file without its extension.
        EXPECT_EQ(processor.presetName, "dal riferimento: Autumn take");
        EXPECT_TRUE(processor.reprocessPending.load());
    }

    // Outside the ready state APPLICA changes nothing.
    processor.referenceTrack.state = qzref::Track::failed;
    processor.presetName = "mine";
    processor.transportBpm = 140.0;
    // Calling onClick directly passes by the disabled button, so this tests the handler's own look
    // at the state.
    panel->applyButton.onClick();
    EXPECT_EQ(processor.presetName, "mine");
    EXPECT_EQ(processor.transportBpm.load(), 140.0);
}

TEST_F(ReferencePanelTest, UseTempoListenGainAndContext)
{
    auto& a = ready();
    a.bpm = 93.0;
    processor.referenceTempoFactor = 2.0;
    panel->useTempoButton.onClick();
    // 93 BPM times the user's factor of 2: the corrected tempo goes to the transport, not the one
    // found.
    EXPECT_EQ(processor.transportBpm.load(), 186.0);

    // Listening starts switched on, so it is switched off first; setting a toggle to the state it
    // already has sends no notification.
    panel->listenButton.setToggleState(false, juce::sendNotification);
    EXPECT_FALSE(processor.listenReference.load());
    panel->listenButton.setToggleState(true, juce::sendNotification);
    EXPECT_TRUE(processor.listenReference.load());

    // The synchronous notification runs the handler before setValue returns. -12.5 lies on the
    // slider's 0.5 step, so it is not rounded.
    panel->gainSlider.setValue(-12.5, juce::sendNotificationSync);
    EXPECT_EQ(processor.referenceGainDb.load(), -12.5f);

    // The context toggle re-arranges at once.
    processor.rawTake = { { 0.0, 1.0, 60, 90, 0 }, { 0.0, 1.0, 64, 90, 0 }, { 0.0, 1.0, 67, 90, 0 } };
    // Writing rawTake arranges nothing by itself. Being empty here is what proves that the three
    // notes found below come from the toggle's handler.
    ASSERT_TRUE(processor.quantisedTake.empty());
    panel->contextToggle.setToggleState(false, juce::sendNotification);
    EXPECT_FALSE(processor.referenceAsContext.load());
    EXPECT_EQ(processor.quantisedTake.size(), 3u);
    EXPECT_FALSE(processor.result.notes.empty());

    // Settings changed elsewhere (a restored state) show at the next refresh.
    processor.listenReference = false;
    processor.referenceAsContext = true;
    processor.referenceGainDb = 3.0f;
    panel->refresh();
    EXPECT_FALSE(panel->listenButton.getToggleState());
    EXPECT_TRUE(panel->contextToggle.getToggleState());
    EXPECT_EQ(panel->gainSlider.getValue(), 3.0);
}

// The button sets the tempo of the processor's own transport; where there is none, as under a
// host, it is hidden rather than disabled.
TEST_F(ReferencePanelTest, UseTempoShowsOnlyWithTheOwnTransport)
{
    for (bool own : { true, false })
    {
        processor.ownTransport = own;
        panel->refresh();
        EXPECT_EQ(panel->useTempoButton.isVisible(), own);
    }
}

// Separates what belongs to the recording (file, audio, analysis, start) from what the user has
// set (shift, nudge, listening, gain): the first is cleared, the second survives.
TEST_F(ReferencePanelTest, RemoveClearsTheReferenceButKeepsTheSettings)
{
    ready();
    panel->beatLaterButton.onClick();
    panel->nudgeLaterButton.onClick();
    {
        // Stands in for a loaded recording, so that the null check below proves it was let go. The
        // inner scope drops the test's own share of the pointer, leaving the track to hold it.
        auto audio = std::make_shared<qzref::Audio>();
        audio->buffer.setSize(2, 100);
        processor.referenceTrack.audio = audio;
    }
    // Both are moved off their starting values (on and -6 dB), since a reset to the defaults would
    // otherwise go unnoticed.
    processor.listenReference = false;
    processor.referenceGainDb = -20.0f;
    processor.reprocessPending = false;
    const auto offsetText = panel->offsetLabel.getText();

    panel->removeButton.onClick();
    const auto& track = processor.referenceTrack;
    EXPECT_EQ(track.state.load(), qzref::Track::noReference);
    EXPECT_EQ(track.audio, nullptr);
    EXPECT_EQ(track.file, juce::File());
    EXPECT_TRUE(track.analysis.waveform.empty());
    // The analysis is back to a default one; ready() had set 100 BPM.
    EXPECT_EQ(track.analysis.bpm, 120.0);
    EXPECT_EQ(processor.referenceStart.load(), 0.0);
    EXPECT_TRUE(processor.reprocessPending.load());
    EXPECT_EQ(processor.referenceBeatShift, 1);
    EXPECT_NEAR(processor.referenceNudge, 0.01, 1e-12);
    EXPECT_FALSE(processor.listenReference.load());
    EXPECT_EQ(processor.referenceGainDb.load(), -20.0f);
    EXPECT_EQ(panel->statusLabel.getText(), "Nessun brano");
    EXPECT_EQ(panel->offsetLabel.getText(), offsetText) << "kept until the next analysis";
    EXPECT_EQ(panel->analysisLabel.getText(), "");
    EXPECT_FALSE(panel->applyButton.isEnabled());
}

// TOGLI does not wait for a worker still analysing: the reference is gone at
// once, and what the worker finds afterwards is never published.
TEST_F(ReferencePanelTest, RemoveWhileAnalysingTakesTheReferenceAwayAtOnce)
{
    ReferenceFolder folder;
    // Forty seconds of clicks give the worker enough to do that removal can fall in the middle of
    // it.
    const auto file = folder.writeWav("long.wav", clickTrack(44100.0, 120.0, 40.0));
    // Milliseconds between drop and removal, so that the worker is caught at different stages of
    // its run.
    for (int pause : { 0, 5, 50 })
    {
        SCOPED_TRACE(pause);
        panel->filesDropped({ file.getFullPathName() }, 0, 0);
        ASSERT_EQ(processor.referenceTrack.state.load(), qzref::Track::loading);
        juce::Thread::sleep(pause);
        panel->removeButton.onClick();
        EXPECT_EQ(processor.referenceTrack.state.load(), qzref::Track::noReference);
        EXPECT_EQ(processor.referenceTrack.file, juce::File());
        EXPECT_EQ(panel->statusLabel.getText(), "Nessun brano");

        // Only after the worker has ended and both timer callbacks have had their turn could a
        // late result show up, so the checks are repeated here.
        waitForCompletion(processor);
        processor.timerCallback();
        panel->timerCallback();
        const auto& track = processor.referenceTrack;
        EXPECT_EQ(track.state.load(), qzref::Track::noReference);
        EXPECT_EQ(track.audio, nullptr);
        EXPECT_EQ(track.file, juce::File());
        EXPECT_FALSE(track.analysis.ok);
        EXPECT_TRUE(track.analysis.waveform.empty());
        EXPECT_EQ(panel->statusLabel.getText(), "Nessun brano");
    }
}

TEST_F(ReferencePanelTest, CloseHidesAndTellsTheEditor)
{
    int told = 0;
    // Replaces any callback set before, so the test counts the call itself rather than what the
    // editor does with it.
    panel->onClose = [&] { ++told; };
    panel->closeButton.onClick();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(told, 1);
}

// Only names are looked at, so the paths need not exist. Capitals do not matter, a name without an
// extension is let through, and one fitting path among several is enough.
TEST_F(ReferencePanelTest, DragTestLooksAtTheExtension)
{
    struct Case
    {
        const char* name;
        juce::StringArray paths;
        bool interested;
    };
    const Case cases[] = {
        { "wav", { "/music/a.wav" }, true },
        { "capitals", { "/music/A.WAV" }, true },
        { "flac and aiff", { "/music/a.flac", "/music/b.aif" }, true },
        { "mp3", { "/music/a.mp3" }, true },
        { "m4a", { "/music/a.M4A" }, true },
        { "no extension", { "/music/take" }, true },
        { "one of several", { "/music/notes.txt", "/music/b.ogg" }, true },
        { "text only", { "/music/notes.txt" }, false },
        { "nothing", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(panel->isInterestedInFileDrag(c.paths), c.interested) << c.name;
}

// Each file before the wanted one fails for a different reason: the text file by its extension,
// the second because it does not exist, the third because it is a directory despite its name. The
// last would qualify but comes too late.
TEST_F(ReferencePanelTest, ADropLoadsTheFirstFileThatQualifies)
{
    ReferenceFolder folder;
    const auto text = folder.write("notes.txt", "x");
    const auto missing = folder.path().getChildFile("gone.wav");
    const auto dir = folder.path().getChildFile("dir.wav");
    dir.createDirectory();
    // Qualifying depends on the name and on being a file, not on the content; that this is no
    // audio comes out only in the analysis.
    const auto wanted = folder.write("take.wav", "not audio either");
    const auto later = folder.write("later.wav", "x");

    // A shift belongs to the recording it was set for, so loading a new one must bring it back to
    // 0.
    processor.referenceBeatShift = 4;
    panel->filesDropped({ text.getFullPathName(), missing.getFullPathName(), dir.getFullPathName(),
                          wanted.getFullPathName(), later.getFullPathName() },
                        0, 0);
    EXPECT_EQ(processor.referenceTrack.file, wanted);
    EXPECT_EQ(processor.referenceBeatShift, 0);
    EXPECT_EQ(panel->statusLabel.getText(), "take.wav");

    waitForCompletion(processor);
    // The worker has set the state on its own thread; the panel catches up in its timer callback.
    panel->timerCallback();
    EXPECT_EQ(processor.referenceTrack.state.load(), qzref::Track::failed);
    EXPECT_EQ(processor.referenceTrack.analysis.message, kUnknownFormat);
    EXPECT_FALSE(panel->applyButton.isEnabled());

    // Nothing qualifies: nothing happens.
    panel->filesDropped({ text.getFullPathName(), dir.getFullPathName() }, 0, 0);
    EXPECT_EQ(processor.referenceTrack.file, wanted);
    EXPECT_EQ(processor.referenceTrack.state.load(), qzref::Track::failed);
}

TEST_F(ReferencePanelTest, AFileDroppedWhileAnotherAnalysesReplacesIt)
{
    ReferenceFolder folder;
    const auto first = folder.writeWav("first.wav", clickTrack(44100.0, 120.0, 40.0));
    // Made to fail on purpose: had the first file's result been published instead, the state would
    // be ready and the audio not null.
    const auto second = folder.write("second.wav", "not a recording");
    // The user's take and its arrangement have to come through both loads untouched, which the
    // sizes at the end confirm.
    processor.rawTake = { { 0.0, 1.0, 60, 90, 0 }, { 1.0, 2.0, 62, 90, 0 } };
    processor.reprocess();
    const auto arranged = processor.result.notes.size();

    panel->filesDropped({ first.getFullPathName() }, 0, 0);
    EXPECT_EQ(processor.referenceTrack.state.load(), qzref::Track::loading);
    panel->filesDropped({ second.getFullPathName() }, 0, 0);
    waitForCompletion(processor);
    processor.timerCallback();
    panel->timerCallback();

    EXPECT_EQ(processor.referenceTrack.file, second);
    EXPECT_EQ(processor.referenceTrack.state.load(), qzref::Track::failed);
    EXPECT_EQ(processor.referenceTrack.analysis.message, kUnknownFormat);
    EXPECT_EQ(processor.referenceTrack.audio, nullptr);
    EXPECT_EQ(panel->statusLabel.getText(), "second.wav");
    EXPECT_EQ(processor.rawTake.size(), 2u);
    EXPECT_EQ(processor.result.notes.size(), arranged);
}

TEST_F(ReferencePanelTest, TimerRefreshesOnAStateChange)
{
    panel->timerCallback();
    EXPECT_EQ(panel->lastState, qzref::Track::noReference);
    ready();
    // ready() has already filled the label. Blanking it means that text found afterwards was
    // written by timerCallback when it noticed the new state.
    panel->analysisLabel.setText({}, juce::dontSendNotification);
    panel->timerCallback();
    EXPECT_EQ(panel->lastState, qzref::Track::ready);
    EXPECT_NE(panel->analysisLabel.getText(), "");

    // A position from 0 upwards shows the playhead, and a negative one means that nothing is
    // playing.
    processor.referencePlayPosition = 3.0;
    panel->timerCallback();
    EXPECT_TRUE(panel->playheadShown);
    processor.referencePlayPosition = -1.0;
    panel->timerCallback();
    EXPECT_FALSE(panel->playheadShown);
}

TEST_F(ReferencePanelTest, PaintsTheRecordingWithItsGridStartAndPlayhead)
{
    auto& a = ready();
    a.waveform.assign(1600, 0.0f);
    for (size_t i = 800; i < 1600; ++i)
        a.waveform[i] = 1.0f; // only the second half sounds
    // Set directly, away from the downbeat of 1.2 s, so that the start line, the playhead and the
    // two halves of the recording fall on separate pixels.
    processor.referenceStart = 5.0;
    processor.referencePlayPosition = 15.0;
    panel->refresh();

    // The view's bounds are relative to the panel, so the panel's position is added to get editor
    // coordinates: (8 + 12, 78 + 116) = (20, 194).
    const auto view = panel->waveView.getBoundsInParent() + panel->getPosition();
    const auto image = editor->createComponentSnapshot(view, true, 1.0f);
    // The drawing is inset by 6 pixels on each side, which leaves 948 by 138. Second 5 falls at 6
    // + 237 = 243 and second 15 at 717. These sums must follow the painting code if its margin
    // changes.
    const int W = view.getWidth() - 12, H = view.getHeight() - 12;
    const auto at = [&](double seconds) { return (int) (6 + seconds / 20.0 * W); };
    const int middle = 6 + H / 2;

    EXPECT_EQ(image.getPixelAt(at(5.0), 20).getARGB(), qzvc::accent.getARGB()) << "start line";
    EXPECT_GT(image.getPixelAt(at(15.0), 20).getBrightness(), 0.8f) << "playhead";
    EXPECT_EQ(image.getPixelAt(at(2.5) + 1, middle).getARGB(), qzvc::panel.getARGB()) << "silent half, before the grid";

    // The sounding half carries the envelope around the middle, the silent one not.
    const auto envelope = image.getPixelAt(at(17.5) + 1, middle);
    // The envelope need not have the pure accent colour, so only its lean towards red is tested.
    EXPECT_GT(envelope.getRed(), envelope.getBlue() + 40) << "accent-coloured";

    // A bar line of the grid: bars of 2.4 s from the start line.
    const auto bar = image.getPixelAt(at(5.0 + 2.4 * 2), 10);
    EXPECT_NE(bar.getARGB(), qzvc::panel.getARGB());
}

TEST_F(ReferencePanelTest, BarsBeforeTheStartOfTheViewAreSteppedThrough)
{
    // Shifted back by whole bars, the grid is stepped from the start line one
    // bar at a time: whether the bar that comes out at 0 s is drawn depends on
    // which side of 0 the steps land, and so does the first line after it.
    struct Case
    {
        const char* name;
        double bpm, quartersPerBar;
        int beatShift;
        bool lineAtZero;
    };
    // With the downbeat at 0 the start is the shift times a quarter: -12 * 0.5 = -6 s at 120 BPM,
    // and three bars of 2 s lead exactly to 0. At 90 BPM a bar is 2.666... s and rounding leaves
    // the third step below 0. In the last row eleven bars of 1.8 s lead from -19.8 s to just above
    // it.
    const Case cases[] = {
        { "120 BPM, three bars back: the steps land on 0", 120.0, 4.0, -12, true },
        { "90 BPM, three bars back: the steps land just before 0", 90.0, 4.0, -12, false },
        { "100 BPM in 3, eleven bars back: just after 0", 100.0, 3.0, -33, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& a = ready();
        a.bpm = c.bpm;
        a.firstDownbeatSeconds = 0.0;
        // Without an envelope, anything in the middle row that differs from the background is a
        // line.
        a.waveform.clear();
        processor.quartersPerBar = c.quartersPerBar;
        processor.referenceBeatShift = c.beatShift;
        // The fields were written directly, so the start has to be worked out from them here; the
        // alignment buttons do this in their handlers.
        processor.updateReferenceOffset();
        panel->refresh();

        const auto view = panel->waveView.getBoundsInParent() + panel->getPosition();
        const auto image = editor->createComponentSnapshot(view, true, 1.0f);
        const int W = view.getWidth() - 12, H = view.getHeight() - 12;
        const int middle = 6 + H / 2;
        const double bar = 60.0 / c.bpm * c.quartersPerBar;
        const auto lineAt = [&](double seconds)
        { return image.getPixelAt((int) (6 + seconds / 20.0 * W), middle).getARGB() != qzvc::panel.getARGB(); };
        EXPECT_EQ(lineAt(0.0), c.lineAtZero);
        // The stepped time can differ from the computed one in its last digits, and the cut to a
        // whole pixel may then fall either way; a billionth of a second to each side allows for
        // that.
        EXPECT_TRUE(lineAt(bar - 1.0e-9) || lineAt(bar + 1.0e-9)) << "the next bar";
        // In four-quarter bars this is also the third quarter, so no line is drawn there in the
        // middle row either.
        EXPECT_FALSE(lineAt(bar / 2.0)) << "between bars";
    }
}

TEST_F(ReferencePanelTest, PaintsEveryStateAndOddLayouts)
{
    // Outside the ready state the view holds only its text, in grey; ready, the
    // envelope (an orange band around the middle) runs across the view, no text,
    // and the start line stands where its time falls, if it falls inside. Too
    // small to hold the inner area, the view is only its background.
    struct Case
    {
        const char* name;
        int state;
        double duration, start;
        bool text, envelope, startLineInside;
    };
    // A recording of 0.2 s is drawn on a scale of one full second. The start at -1e9 s lies more
    // than 400 million bars of 2.4 s before the view, so the painting must cope with distances
    // that cannot sensibly be walked bar by bar.
    const Case cases[] = {
        { "nothing loaded", qzref::Track::noReference, 0.0, 0.0, true, false, false },
        { "analysing", qzref::Track::loading, 0.0, 0.0, true, false, false },
        { "failed", qzref::Track::failed, 0.0, 0.0, true, false, false },
        { "shorter than a second", qzref::Track::ready, 0.2, 0.1, false, true, true },
        { "start far before zero", qzref::Track::ready, 20.0, -1.0e9, false, true, false },
        { "start past the end", qzref::Track::ready, 20.0, 500.0, false, true, false },
    };
    // Colours are told apart by their lean, as smoothed edges blend with the background: orange
    // has clearly more red than blue, grey has nearly equal amounts and is brighter than the
    // panel.
    const auto orange = [](juce::Colour p) { return p.getRed() > p.getBlue() + 60; };
    const auto grey = [](juce::Colour p)
    { return std::abs(p.getRed() - p.getBlue()) < 24 && p.getBrightness() > qzvc::panel.getBrightness() + 0.15f; };
    std::map<int, juce::Image> texts;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto& a = ready();
        a.durationSeconds = c.duration;
        a.message = kUnknownFormat;
        // Comes after ready(), which sets the ready state itself, and before refresh().
        processor.referenceTrack.state = c.state;
        processor.referenceStart = c.start;
        processor.referencePlayPosition = -1.0;
        panel->refresh();

        // Sized by hand and painted on its own, so the inner area here is 964 by 138 and not that
        // of the laid-out panel.
        panel->waveView.setSize(976, 150);
        const auto image = panel->waveView.createComponentSnapshot(panel->waveView.getLocalBounds(), true, 1.0f);
        ASSERT_EQ(image.getWidth(), 976);
        const int W = 976 - 12, H = 150 - 12, middle = 6 + H / 2;
        int greyPixels = 0, orangePixels = 0, orangeColumns = 0;
        for (int x = 6; x < 6 + W; ++x)
        {
            bool column = false;
            for (int y = 6; y < 6 + H; ++y)
            {
                const auto p = image.getPixelAt(x, y);
                greyPixels += y >= 20 && grey(p) ? 1 : 0; // bar numbers stand above row 20
                orangePixels += orange(p) ? 1 : 0;
                column = column || (y == middle && orange(p));
            }
            orangeColumns += column ? 1 : 0;
        }
        EXPECT_EQ(greyPixels > 50, c.text) << greyPixels;
        if (c.envelope)
            EXPECT_GT(orangeColumns, W * 9 / 10) << "the envelope runs across";
        else
            EXPECT_EQ(orangePixels, 0);
        if (c.state == qzref::Track::ready)
        {
            // The start line is the one orange column that reaches the top of the inner area.
            const int at = (int) (6 + c.start / juce::jmax(1.0, c.duration) * W);
            int topColumns = 0;
            for (int x = 6; x < 6 + W; ++x)
                topColumns += orange(image.getPixelAt(x, 7)) ? 1 : 0;
            EXPECT_EQ(topColumns, c.startLineInside ? 1 : 0);
            if (c.startLineInside)
            {
                EXPECT_EQ(image.getPixelAt(at, 7).getARGB(), qzvc::accent.getARGB());
            }
        }
        else
            texts[c.state] = image;

        // Smaller than the two margins of 6 pixels together, so no inner area is left and neither
        // text nor envelope may appear.
        panel->waveView.setSize(5, 5);
        const auto tiny = panel->waveView.createComponentSnapshot(panel->waveView.getLocalBounds(), true, 1.0f);
        ASSERT_EQ(tiny.getWidth(), 5);
        for (int x = 0; x < 5; ++x)
            for (int y = 0; y < 5; ++y)
                EXPECT_FALSE(orange(tiny.getPixelAt(x, y)) || grey(tiny.getPixelAt(x, y))) << x << "," << y;
    }
    // Each state says its own text.
    const auto differ = [](const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return true;
        return false;
    };
    EXPECT_TRUE(differ(texts[qzref::Track::noReference], texts[qzref::Track::loading]));
    EXPECT_TRUE(differ(texts[qzref::Track::loading], texts[qzref::Track::failed]));
}
