/*
 * Builds the plug-in's main window at one fixed size and connects it to the processor. Controls
 * that stand for a parameter are tied to it by attachments; the others have handlers that set
 * atomics, or change shared data under stateLock, and often ask for the result to be worked out
 * again. What is shown comes back through refresh(), run by the processor's change messages, by
 * the timer and by some handlers directly. The quantise and reference panels are children that
 * cover the middle of the window, one at a time. All of this runs on the message thread, while the
 * audio thread may change the recording state at any moment.
 */
#include "VeskEditor.h"

#include "FrameworkTexts.h"
#include "Key.h"
#include "QzLogoData.h"
#include "VeskProcessor.h"

#include <cmath>

namespace
{
using qzvp::utf8;

constexpr int kWidth = 1000;
constexpr int kHeight = 668;
constexpr int kTimerMs = 33;
constexpr int kContextEveryTicks = 15; // about twice a second
constexpr int kBlinkTicks = 8;         // half-period of the armed REC button, in ticks
constexpr float kBassPresent = 0.35f;  // above this the side-chain already has a bass

struct KnobSpec
{
    const char* caption;
    const char* param;
};
// The order here is the order on screen, as resized() places knobs by index. A further entry needs
// no other code, but takes 96 pixels from the choices to their right.
const KnobSpec kKnobs[] = {
    { "DENSITÀ", qzvp::id::density },   { "ESTENSIONI", qzvp::id::extensions }, { "RIARMONIZZA", qzvp::id::reharm },
    { "UMANIZZA", qzvp::id::humanize }, { "MELODIA", qzvp::id::accent },        { "MOV. BASSO", qzvp::id::bassMotion },
    { "VOLUME", qzvp::id::volume },
};

// The attachment spreads the item indices evenly over the parameter's range, so both the number
// and the order of the items must match the parameter: with eight items, index 2 stands for 2/7 of
// the range. The same holds for the two lists below.
const char* const kLeftHandItems[] = {
    "Auto",        "Spenta", "Fondamentale", "Fond. + quinta", "Shell (3a e 7a)", "Decima", "Senza fondamentale",
    "Walking bass"
};
const char* const kOctaveItems[] = { "-1 ottava", "Normale", "+1 ottava" };
const char* const kSustainItems[] = { "Spento", "Come l'ho suonato", "Automatico sugli accordi" };

template <size_t N>
void addItems(juce::ComboBox& box, const char* const (&items)[N])
{
    // Item ids start at 1 because a ComboBox keeps 0 for "nothing selected".
    for (size_t i = 0; i < N; ++i)
        box.addItem(utf8(items[i]), (int) i + 1);
}

void styleLabel(juce::Label& label, const juce::Font& font, juce::Colour colour)
{
    label.setFont(font);
    label.setColour(juce::Label::textColourId, colour);
}
} // namespace

// Each control is set up and added first, then the two hidden panels, so that they lie on top.
// Listening to the processor, the size, the first refresh() and the timer come last, because the
// callbacks they bring use those controls and panels.
QzVeskEditor::QzVeskEditor(QzVeskProcessor& p) : juce::AudioProcessorEditor(p), processor(p), roll(p), dragSource(p)
{
    // The framework's own dialogs opened from here speak Italian (in a plug-in
    // this is the first of our windows to show).
    qzlang::install();
    setLookAndFeel(&look);

    logo = juce::ImageCache::getFromMemory(QzLogoData::studio_logo_png, QzLogoData::studio_logo_pngSize);

    auto& state = processor.parameters;

    recButton.setButtonText(utf8("●  REC"));
    recButton.onClick = [this] { recClicked(); };
    addAndMakeVisible(recButton);

    clearButton.setButtonText("CANCELLA");
    clearButton.onClick = [this] { clearClicked(); };
    addAndMakeVisible(clearButton);

    importButton.setButtonText("CARICA MIDI...");
    importButton.onClick = [this] { importMidi(); };
    addAndMakeVisible(importButton);

    veskToggle.setButtonText("VESK");
    veskToggle.setClickingTogglesState(true);
    veskAttachment = std::make_unique<ButtonAttachment>(state, qzvp::id::vesk, veskToggle);
    // Set after the attachment, so the attachment's first update does not call it. onStateChange
    // also fires when the host changes the parameter, which onClick is not meant for, and when the
    // mouse merely enters or leaves, so veskChanged() must be harmless to repeat.
    veskToggle.onStateChange = [this] { veskChanged(); };
    addAndMakeVisible(veskToggle);

    liveToggle.setButtonText("LIVE");
    liveToggle.setClickingTogglesState(true);
    liveToggle.setTooltip(utf8("Quando il DAW è fermo senti quello che suoni"));
    liveAttachment = std::make_unique<ButtonAttachment>(state, qzvp::id::thru, liveToggle);
    addAndMakeVisible(liveToggle);

    clickButton.setButtonText("CLICK");
    clickButton.setTooltip("Click interno: quando suona, sui tempi (anche solo 2 e 4), suddivisione, volume");
    clickButton.onClick = [this] { showClickMenu(); };
    addAndMakeVisible(clickButton);

    quantiseButton.setButtonText("QUANTIZZA");
    quantiseButton.setTooltip("Apre la finestra di quantizzazione per il fraseggio jazz");
    quantiseButton.onClick = [this] { quantiseClicked(); };
    addAndMakeVisible(quantiseButton);

    referenceButton.setButtonText("RIFERIMENTO");
    referenceButton.setTooltip("Carica un brano di riferimento: Qz Vesk lo ascolta e ne prende lo stile");
    referenceButton.onClick = [this] { referenceClicked(); };
    addAndMakeVisible(referenceButton);

    playButton.setButtonText(utf8("▶"));
    playButton.setTooltip("Play / Stop (nella standalone). In REC parte con una battuta di click");
    playButton.onClick = [this] { playClicked(); };
    addAndMakeVisible(playButton);

    tempoSlider.setSliderStyle(juce::Slider::LinearBar);
    // The range comes before the value, as a slider limits what it is given to the range it has at
    // that time.
    tempoSlider.setRange(qzvp::kMinTransportBpm, qzvp::kMaxTransportBpm, 0.5);
    tempoSlider.setTextValueSuffix(" BPM");
    tempoSlider.setValue(processor.transportBpm.load(), juce::dontSendNotification);
    tempoSlider.setColour(juce::Slider::trackColourId, qzvc::accent.withAlpha((juce::uint8) 0x59));
    tempoSlider.setTooltip("Tempo della standalone (trascina)");
    tempoSlider.onValueChange = [this] { tempoChanged(); };
    addAndMakeVisible(tempoSlider);

    styleLabel(statusLabel, qzFont(13.0f, false), qzvc::dim);
    addAndMakeVisible(statusLabel);

    // The button's index is the value written to the style parameter, so the order is that of
    // qzv::styleName(). The 6 here also stands in the width sum of resized().
    for (int i = 0; i < 6; ++i)
    {
        auto* b = styleButtons.add(new juce::TextButton(utf8(qzv::styleName(i)).toUpperCase()));
        b->onClick = [this, i] { styleClicked(i); };
        addAndMakeVisible(b);
    }

    for (const auto& spec : kKnobs)
    {
        auto* k = knobs.add(new Knob());
        k->slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        k->slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 70, 16);
        k->slider.setColour(juce::Slider::textBoxTextColourId, qzvc::dim);
        k->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, spec.param,
                                                                                               k->slider);
        k->label.setText(utf8(spec.caption), juce::dontSendNotification);
        k->label.setJustificationType(juce::Justification::centred);
        styleLabel(k->label, qzFont(11.0f, true), qzvc::dim);
        addAndMakeVisible(k->slider);
        addAndMakeVisible(k->label);
    }

    // The items must be in the box before its attachment is made: the attachment selects the
    // current item at once, and an empty box has none to select.
    addItems(leftHandBox, kLeftHandItems);
    leftHandAttachment = std::make_unique<ComboAttachment>(state, qzvp::id::leftHand, leftHandBox);
    addAndMakeVisible(leftHandBox);

    addItems(octaveBox, kOctaveItems);
    octaveAttachment = std::make_unique<ComboAttachment>(state, qzvp::id::octave, octaveBox);
    addAndMakeVisible(octaveBox);

    addItems(sustainBox, kSustainItems);
    sustainBox.setTooltip("Pedale di sustain (CC64) nel risultato: automatico = si cambia a ogni accordo, come un "
                          "pianista");
    sustainAttachment = std::make_unique<ComboAttachment>(state, qzvp::id::sustain, sustainBox);
    addAndMakeVisible(sustainBox);

    const std::pair<juce::Label*, const char*> captions[] = { { &leftHandLabel, "MANO SINISTRA" },
                                                              { &octaveLabel, "REGISTRO DESTRA" },
                                                              { &sustainLabel, "SUSTAIN (CC64)" } };
    for (auto& [label, text] : captions)
    {
        label->setText(text, juce::dontSendNotification);
        styleLabel(*label, qzFont(11.0f, true), qzvc::dim);
        addAndMakeVisible(*label);
    }

    pedalToggle.setButtonText("Pedale sulla tonica");
    pedalAttachment = std::make_unique<ButtonAttachment>(state, qzvp::id::pedal, pedalToggle);
    addAndMakeVisible(pedalToggle);

    contextToggle.setButtonText("Contesto (sidechain)");
    contextAttachment = std::make_unique<ButtonAttachment>(state, qzvp::id::context, contextToggle);
    addAndMakeVisible(contextToggle);

    styleLabel(summaryLabel, qzFont(13.0f, true), qzvc::text);
    addAndMakeVisible(summaryLabel);

    styleLabel(contextLabel, qzFont(12.0f, false), qzvc::dim);
    addAndMakeVisible(contextLabel);

    rereadButton.setButtonText("RILEGGI");
    rereadButton.setTooltip("Azzera quello che il sidechain ha ascoltato e ricomincia");
    rereadButton.onClick = [this] { rereadClicked(); };
    addAndMakeVisible(rereadButton);

    addAndMakeVisible(roll);

    instrumentButton.onClick = [this] { showInstrumentMenu(); };
    addAndMakeVisible(instrumentButton);

    openButton.setButtonText("APRI");
    openButton.onClick = [this] { openInstrumentWindow(); };
    addAndMakeVisible(openButton);

    presetButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible(presetButton);

    savePresetButton.setButtonText("SALVA");
    savePresetButton.onClick = [this] { askPresetName(); };
    addAndMakeVisible(savePresetButton);

    exportButton.setButtonText("ESPORTA...");
    exportButton.onClick = [this] { exportMidi(); };
    addAndMakeVisible(exportButton);

    dragSource.wantsArrangement = [this] { return veskToggle.getToggleState(); };
    addAndMakeVisible(dragSource);

    // addChildComponent() leaves a panel hidden until its button is clicked. Closing it from
    // inside runs onClose, and refresh() then shows what was changed there.
    quantisePanel = std::make_unique<qzqp::Panel>(processor, qzvc::bg, qzvc::panel, qzvc::edge, qzvc::text, qzvc::dim,
                                                  qzvc::accent);
    quantisePanel->onClose = [this] { refresh(); };
    addChildComponent(*quantisePanel);

    referencePanel = std::make_unique<qzrp::Panel>(processor, qzvc::bg, qzvc::panel, qzvc::edge, qzvc::text, qzvc::dim,
                                                   qzvc::accent);
    referencePanel->onClose = [this] { refresh(); };
    addChildComponent(*referencePanel);

    // Sliders copy their text-box colours when they make the box, which happened
    // before they joined the window and its look.
    sendLookAndFeelChange();

    applyBuildDifferences();

    processor.addChangeListener(this);
    // One size only: hosts and the standalone's window are told so, and a
    // window resized from outside leaves the editor at it.
    setResizable(false, false);
    setResizeLimits(kWidth, kHeight, kWidth, kHeight);
    setSize(kWidth, kHeight);
    refresh();
    startTimer(kTimerMs);
}

// The listener goes first, since changeListenerCallback() uses both panels without a null check.
// The look is a member, so the window must let go of it before it is destroyed.
QzVeskEditor::~QzVeskEditor()
{
    processor.removeChangeListener(this);
    setLookAndFeel(nullptr);
    presetDialog.reset();
    replaceDialog.reset();
    chooser.reset();
    referencePanel.reset();
    quantisePanel.reset();
}

// Returns the parameter's plain value, not the normalised 0 to 1, so a choice comes back as its
// index. An unknown id gives 0.
float QzVeskEditor::rawValue(const char* id) const
{
    if (auto* v = processor.parameters.getRawParameterValue(id))
        return v->load();
    return 0.0f;
}

void QzVeskEditor::paint(juce::Graphics& g)
{
    fixedWindow.drawn();
    const int w = getWidth();
    g.fillAll(qzvc::bg);

    g.setColour(qzvc::text);
    g.setFont(qzFont(30.0f, true));
    g.drawText("Qz Vesk", 20, 10, 260, 36, juce::Justification::centredLeft, true);

    g.setColour(qzvc::accent);
    g.setFont(qzFont(12.0f, true));
    g.drawText(utf8("QZ AUDIO  ·  LO STILE AL TUO TEMA"), 20, 44, 400, 16, juce::Justification::centredLeft, true);

    // The logo is fitted into a box of 214 by 52 at the right edge; it keeps its proportions and
    // is shrunk if too large but never blown up. If the image could not be decoded, text takes its
    // place.
    if (logo.isValid())
    {
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(logo, juce::Rectangle<float>((float) (w - 230), 8.0f, 214.0f, 52.0f),
                    juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid
                        | juce::RectanglePlacement::onlyReduceInSize);
    }
    else
    {
        g.setColour(qzvc::text);
        g.setFont(qzFont(15.0f, true));
        g.drawText("THE VANTERO STUDIO", w - 320, 14, 300, 22, juce::Justification::centredRight, true);
        g.setColour(qzvc::dim);
        g.setFont(qzFont(11.0f, false));
        g.drawText("Listen Past The Notes", w - 320, 36, 300, 16, juce::Justification::centredRight, true);
    }

    if (w - 10 > 10)
    {
        g.setColour(qzvc::edge);
        g.drawHorizontalLine(66, 10.0f, (float) (w - 10));
    }

    // The band from y 166 to 298 that lies behind the knobs and the choices; it has to follow
    // their rows in resized().
    g.setColour(qzvc::panel);
    g.fillRoundedRectangle(12.0f, 166.0f, (float) (w - 24), 132.0f, 6.0f);

    g.setColour(qzvc::dim);
    g.setFont(qzFont(11.0f, true));
    g.drawText("STILE", 16, 120, 60, 14, juce::Justification::centredLeft, true);
}

// Most heights and many positions are fixed numbers made for the one window size. Only what
// reaches towards the right edge is counted from w.
void QzVeskEditor::resized()
{
    const int w = getWidth();

    recButton.setBounds(16, 76, 100, 34);
    clearButton.setBounds(122, 76, 88, 34);
    importButton.setBounds(216, 76, 112, 34);
    clickButton.setBounds(334, 76, 68, 34);
    quantiseButton.setBounds(408, 76, 118, 34);
    referenceButton.setBounds(532, 76, 116, 34);
    playButton.setBounds(656, 76, 40, 34);
    tempoSlider.setBounds(700, 76, 72, 34);
    statusLabel.setBounds(90, 114, w - 106, 18);
    veskToggle.setBounds(w - 222, 76, 120, 34);
    liveToggle.setBounds(w - 94, 76, 78, 34);

    // Six buttons with five gaps of 8 and margins of 16 leave w - 72 to share: at 1000 each is 154
    // wide, and the last one ends at 16 + 5 * 162 + 154 = 980.
    const int d = (w - 72) / 6;
    for (int i = 0; i < styleButtons.size(); ++i)
        styleButtons[i]->setBounds(16 + i * (d + 8), 134, d, 28);

    for (int j = 0; j < knobs.size(); ++j)
    {
        // The caption is 10 pixels wider than the slider and starts 5 earlier, so both share one
        // centre.
        knobs[j]->label.setBounds(29 + 96 * j - 5, 172, 90, 14);
        knobs[j]->slider.setBounds(29 + 96 * j, 188, 80, 102);
    }

    // The choices fill the band to the right of the knobs.
    const int e = 96 * knobs.size() + 28;
    const int h = (w - e - 28) / 2;
    leftHandLabel.setBounds(e, 172, h, 14);
    leftHandBox.setBounds(e, 188, h, 24);
    octaveLabel.setBounds(e + h + 8, 172, h, 14);
    octaveBox.setBounds(e + h + 8, 188, h, 24);
    sustainLabel.setBounds(e, 216, w - e - 20, 14);
    sustainBox.setBounds(e, 232, w - e - 20, 24);
    pedalToggle.setBounds(e, 262, h + 10, 26);
    contextToggle.setBounds(e + h + 14, 262, w - e - h - 34, 26);

    summaryLabel.setBounds(16, 304, w - 32, 22);
    roll.setBounds(12, 330, w - 24, 248);
    contextLabel.setBounds(16, 582, w - 120, 20);
    rereadButton.setBounds(w - 100, 582, 84, 20);

    // Both panels get the same bounds, y 116 to 608, and so cover the styles, the knobs and the
    // roll. The top row of buttons and the bottom row from 616 stay free, so the buttons that open
    // a panel can also close it.
    if (quantisePanel != nullptr)
        quantisePanel->setBounds(12, 116, w - 24, 492);
    if (referencePanel != nullptr)
        referencePanel->setBounds(12, 116, w - 24, 492);

    instrumentButton.setBounds(12, 616, 300, 36);
    openButton.setBounds(318, 616, 64, 36);
    presetButton.setBounds(392, 616, 230, 36);
    savePresetButton.setBounds(628, 616, 70, 36);
    dragSource.setBounds(708, 616, 170, 36);
    exportButton.setBounds(884, 616, w - 896, 36);
}

void QzVeskEditor::refresh()
{
    // Read once, so the button and the status text agree even if the audio thread changes the
    // state during this call.
    const int s = processor.recordState.load();
    recButton.setToggleState(s != QzVeskProcessor::idle, juce::dontSendNotification);
    if (s == QzVeskProcessor::recording)
    {
        recButton.setColour(juce::TextButton::buttonOnColourId, qzvc::rec);
        recButton.setButtonText(utf8("■  STOP"));
    }
    else
    {
        // With kBlinkTicks at 8, ticks 0 to 7 are faint and 8 to 15 bright, about a quarter of a
        // second each. The colour belongs to the lit button, so it is seen while armed and not
        // while idle.
        const bool bright = (tick / kBlinkTicks) % 2 != 0;
        recButton.setColour(juce::TextButton::buttonOnColourId,
                            qzvc::rec.withAlpha((juce::uint8)(bright ? 0xE6 : 0x73)));
        recButton.setButtonText(utf8(s == QzVeskProcessor::idle ? "●  REC" : "■  STOP"));
    }

    size_t takeNotes = 0;
    juce::String presetName;
    {
        // The lock is held just long enough to copy the count and the name; the texts are put
        // together after it is released.
        const juce::ScopedLock held(processor.stateLock);
        takeNotes = processor.rawTake.size();
        presetName = processor.presetName;
    }

    juce::String status;
    if (s == QzVeskProcessor::armed)
        status = processor.ownTransport.load() ? utf8("Pronto: premi ▶ (una battuta di click) e suona")
                                               : juce::String("Pronto: fai partire il DAW e suona");
    else if (s == QzVeskProcessor::recording)
        status = "Registro... allo stop del DAW elaboro";
    else if (takeNotes == 0)
        status = "Nessuna ripresa";
    else
        status = juce::String((juce::int64) takeNotes) + utf8(" note catturate  ·  ")
            + juce::String(processor.result.melodyCount) + " di melodia";
    statusLabel.setText(status, juce::dontSendNotification);

    // The button whose index equals the parameter lights up, and the others go dark, also when the
    // style was changed by the host or by the reference panel.
    const int style = qzvp::roundedIndex(rawValue(qzvp::id::style));
    for (int i = 0; i < styleButtons.size(); ++i)
        styleButtons[i]->setToggleState(i == style, juce::dontSendNotification);

    const auto& text = processor.result.status;
    summaryLabel.setText(takeNotes == 0 ? juce::String() : juce::String::fromUTF8(text.data(), (int) text.size()),
                         juce::dontSendNotification);

    instrumentButton.setButtonText(instrumentButtonText());
    openButton.setEnabled(instrumentHosted());

    presetButton.setButtonText(utf8("PRESET:  ") + (presetName.isEmpty() ? utf8("—") : presetName) + utf8("  ▾"));

    veskToggle.setButtonText(veskToggle.getToggleState() ? "VESK" : "ORIGINALE");

    const bool quantiseOn = rawValue(qzvp::id::qOn) > 0.5f;
    quantiseButton.setToggleState(quantiseOn, juce::dontSendNotification);
    quantiseButton.setButtonText(quantiseOn ? utf8("QUANTIZZA ●") : juce::String("QUANTIZZA"));

    clickButton.setToggleState(qzvp::roundedIndex(rawValue(qzvp::id::clickMode)) >= 1, juce::dontSendNotification);

    referenceButton.setToggleState(referenceReady(), juce::dontSendNotification);

    // Play and tempo act on the processor's own transport, so they are hidden when it is not in
    // use.
    const bool own = processor.ownTransport.load();
    const bool playing = processor.ownPlaying.load();
    playButton.setVisible(own);
    tempoSlider.setVisible(own);
    playButton.setToggleState(playing, juce::dontSendNotification);
    playButton.setButtonText(utf8(playing ? "■" : "▶"));

    const double bpm = processor.transportBpm.load();
    // A drag in progress is left alone, as setting the value would pull the slider away from the
    // mouse. A tempo that is not finite is not shown, and the slider keeps its last value.
    if (! tempoSlider.isMouseButtonDown(true) && std::isfinite(bpm))
        tempoSlider.setValue(qzvp::limitedTransportBpm(bpm), juce::dontSendNotification);

    roll.showOriginal = ! veskToggle.getToggleState();
    roll.repaint();
    dragSource.repaint();
}

void QzVeskEditor::timerCallback()
{
    ++tick;

    // Armed: refresh every tick so the REC button blinks.
    if (processor.recordState.load() == QzVeskProcessor::armed)
        refresh();

    // Packs both flags into one number from 0 to 3, so a change of either is seen with one
    // comparison: own transport at rest is 1, and playing makes it 3.
    const int transport = (processor.ownTransport.load() ? 1 : 0) + (processor.ownPlaying.load() ? 2 : 0);
    if (transport != lastTransportState)
    {
        lastTransportState = transport;
        refresh();
    }

    // Only the roll needs redrawing as the music moves on, whether the own transport runs or the
    // host's.
    if ((processor.ownTransport.load() && processor.ownPlaying.load()) || processor.isPlaying.load())
        roll.repaint();

    if (tick % kContextEveryTicks == 0)
        contextLabel.setText(contextLine(), juce::dontSendNotification);
}

// The first reason that applies wins: with no side-chain connected, neither the switch nor what
// was heard is looked at. The key and the bass are read only from a context marked valid.
juce::String QzVeskEditor::contextText(bool sideChainConnected, bool contextOn, const qzv::Context& heard)
{
    if (! sideChainConnected)
        return "Sidechain spento: scegli una traccia come 'Key Input' / sidechain per far ascoltare l'arrangiamento";
    if (! contextOn)
        return "Contesto ignorato";
    if (! heard.valid)
        return "In ascolto del sidechain... (fai suonare l'arrangiamento)";

    int key = -1;
    bool minor = false;
    // Fills key and minor, which keyName() then turns into text.
    qzv::estimateKey(heard.chroma, key, minor);
    return "Il contesto suona in " + utf8(qzv::keyName(key, minor).c_str())
        + (heard.bass > kBassPresent ? utf8("  ·  c'è già un basso: mano sinistra senza fondamentale")
                                     : utf8("  ·  niente basso, la sinistra fa la fondamentale"));
}

// Change messages arrive on the message thread some time after they are sent. Both panels are
// updated even while hidden, and they exist here because the listener is added after they are made
// and removed before they go.
void QzVeskEditor::changeListenerCallback(juce::ChangeBroadcaster*)
{
    refresh();
    quantisePanel->preview.repaint();
    referencePanel->refresh();
}

// From idle it arms; while armed or recording it asks for a stop. The exchange succeeds only if
// the state is still idle, so a newer state is not overwritten. A stop is only requested here: the
// state itself is left for the processor to change.
void QzVeskEditor::recClicked()
{
    int s = processor.recordState.load();
    if (s == QzVeskProcessor::idle)
        processor.recordState.compare_exchange_strong(
            s, QzVeskProcessor::armed); // the audio thread may have moved on meanwhile
    else if (s == QzVeskProcessor::armed || s == QzVeskProcessor::recording)
        processor.stopRequest.store(true);
    processor.sendChangeMessage();
    refresh();
}

// Does nothing while recording. Otherwise notes and pedal events are emptied under one hold of the
// lock, so nobody who takes it finds the one without the other. The result follows once the
// reprocess asked for below is done.
void QzVeskEditor::clearClicked()
{
    if (processor.recordState.load() == QzVeskProcessor::recording)
        return;
    {
        const juce::ScopedLock held(processor.stateLock);
        processor.rawTake.clear();
        processor.takePedals.clear();
    }
    processor.reprocessPending.store(true);
}

// Needs no reprocess: the switch only chooses the caption and which version the roll draws.
void QzVeskEditor::veskChanged()
{
    const bool on = veskToggle.getToggleState();
    veskToggle.setButtonText(on ? "VESK" : "ORIGINALE");
    roll.showOriginal = ! on;
    roll.repaint();
}

// The other panel is hidden first, as both occupy the same place. A second click closes this one
// again. toFront(false) raises it without taking the keyboard focus.
void QzVeskEditor::quantiseClicked()
{
    referencePanel->setVisible(false);
    quantisePanel->setVisible(! quantisePanel->isVisible());
    if (quantisePanel->isVisible())
        quantisePanel->toFront(false);
}

void QzVeskEditor::referenceClicked()
{
    quantisePanel->setVisible(false);
    referencePanel->setVisible(! referencePanel->isVisible());
    if (referencePanel->isVisible())
    {
        // The panel's own timer refreshes it only when the track's state changes, so other
        // settings are brought up to date as it opens.
        referencePanel->refresh();
        referencePanel->toFront(false);
    }
}

// The order of the two stores matters. To start, the restart is requested before playing turns on,
// so a reader that sees playing can already see the request. To stop, playing goes off first, so
// the request is not raised while the transport still counts as running.
void QzVeskEditor::playClicked()
{
    if (processor.ownPlaying.load())
    {
        processor.ownPlaying.store(false);
        processor.ownRestart.store(true);
    }
    else
    {
        processor.ownRestart.store(true);
        processor.ownPlaying.store(true);
    }
    processor.sendChangeMessage();
}

void QzVeskEditor::tempoChanged() { processor.transportBpm.store(qzvp::limitedTransportBpm(tempoSlider.getValue())); }

// setPlain() takes the plain value, here the index of the button. refresh() then moves the
// highlight at once.
void QzVeskEditor::styleClicked(int style)
{
    qzvp::setPlain(processor.parameters, qzvp::id::style, (float) style);
    refresh();
}

// The reset comes before the request, so the new pass does not start from what was heard earlier.
void QzVeskEditor::rereadClicked()
{
    processor.resetSideChain();
    processor.reprocessPending.store(true);
}

bool QzVeskEditor::referenceReady() const { return processor.referenceTrack.state.load() == qzref::Track::ready; }

// The caller of createEditor() takes ownership of the editor and deletes it, so it may come and go
// while the processor lives on.
juce::AudioProcessorEditor* QzVeskProcessor::createEditor() { return new QzVeskEditor(*this); }
