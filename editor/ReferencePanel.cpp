/*
 * Lets the user load a recording, shows what its analysis found, lines its beat up with the music
 * and carries its style into the processor's parameters. The handlers write to the processor,
 * through atomics or under stateLock, and then call refresh(), which reads the state back into the
 * controls. Loading goes on after loadReference() returns, so a timer watches the track's state
 * and refreshes the display when it changes. The analysis is read only once that state is ready;
 * until then the alignment, tempo and apply buttons stay disabled.
 */
#include "ReferencePanel.h"

#include "VeskProcessor.h"

#include <cmath>
#include <thread>

namespace qzrp
{
namespace
{
using qzvp::utf8;

constexpr int kTimerMs = 66;
constexpr double kMinTempoFactor = 0.25, kMaxTempoFactor = 4.0;
// The 10 ms also stand as plain text in the captions and tooltips of the nudge buttons, so a new
// step means changing those too.
constexpr double kNudgeSeconds = 0.01;
constexpr double kSilentNudgeMs = 0.5;   // a nudge this small shows no ms part
constexpr double kNearlyStraight = 0.56; // swing below this reads as almost straight
constexpr double kSwungClick = 0.57;     // swing above this clicks on 2 and 4 only
constexpr int kChordsShown = 24;
constexpr float kGainMinDb = -36.0f, kGainMaxDb = 6.0f, kGainStepDb = 0.5f;

// Indexed by the analysis's suggestedGrid, so the order must follow that numbering: grid 2 shows
// as "1/8 terzina". refresh() checks the range first and shows nothing for a number outside the
// table.
const char* const kGridNames[] = { "1/4",           "1/8",          "1/8 terzina",
                                   "1/16",          "1/16 terzina", "1/8 + terzine (jazz)",
                                   "1/16 + terzine" };

struct Place
{
    int x, y, width, height; // x below 0 counts from the panel's right edge
};

// The controls' bounds; x relative to the width where negative.
namespace layout
{
constexpr Place load { -420, 12, 140, 28 }, remove { -274, 12, 70, 28 }, close { -110, 12, 96, 28 };
constexpr Place beatEarlier { 220, 236, 92, 26 }, beatLater { 316, 236, 92, 26 };
constexpr Place nudgeEarlier { 420, 236, 64, 26 }, nudgeLater { 488, 236, 64, 26 };
constexpr Place tempoHalve { 564, 236, 50, 26 }, tempoDouble { 618, 236, 50, 26 };
constexpr Place offset { 16, 236, 200, 26 };
constexpr Place listen { 16, 380, 100, 30 }, gain { 124, 380, 230, 30 }, context { 366, 380, 270, 30 };
constexpr Place useTempo { 16, 424, 190, 36 }, apply { -236, 424, 220, 36 };
} // namespace layout

// Resolves a Place against the width w: at 976, an x of -236 becomes 740, while 16 stays 16.
void place(juce::Component& c, const Place& p, int w) { c.setBounds(p.x < 0 ? w + p.x : p.x, p.y, p.width, p.height); }

void styleLabel(juce::Label& label, const juce::Font& f, juce::Colour colour, juce::Justification justification)
{
    label.setFont(f);
    label.setColour(juce::Label::textColourId, colour);
    label.setJustificationType(justification);
}

// Without a detected swing the ratio is not looked at. Otherwise it becomes a whole percentage:
// 0.67 gives "67 %", and 0.55, being under kNearlyStraight, gives "55 % (quasi dritto)".
juce::String swingText(const qzref::Analysis& a)
{
    if (! a.swingDetected)
        return "dritto";
    auto s = juce::String(juce::roundToInt(a.swingRatio * 100.0)) + " %";
    if (a.swingRatio < kNearlyStraight)
        s << " (quasi dritto)";
    return s;
}

// Joins at most kChordsShown names in groups of four: the separator before index 4 is a bar, as in
// "C  F  G  C | F". Longer lists end in dots, and an empty one leaves only the caption.
juce::String chordsText(const std::vector<juce::String>& names)
{
    juce::String s = "Accordi: ";
    const int shown = std::min((int) names.size(), kChordsShown);
    for (int i = 0; i < shown; ++i)
    {
        if (i > 0)
            s << (i % 4 == 0 ? " | " : "  ");
        s << names[(size_t) i];
    }
    if ((int) names.size() > kChordsShown)
        s << " ...";
    return s;
}

juce::String percent(float share) { return juce::String(juce::roundToInt(share * 100.0f)); }
} // namespace

juce::Font font(float height, bool bold) { return qzFont(height, bold); }

// Start values go into the controls without notification, so building the panel writes nothing
// back to the processor. refresh() needs the controls set up, so it comes near the end, and the
// timer starts last.
Panel::Panel(QzVeskProcessor& p, juce::Colour bg_, juce::Colour panel_, juce::Colour edge_, juce::Colour text_,
             juce::Colour dim_, juce::Colour accent_)
    : processor(p),
      bg(bg_),
      panel(panel_),
      edge(edge_),
      text(text_),
      dim(dim_),
      accent(accent_),
      waveView(p, panel_, edge_, dim_, accent_),
      loadButton("CARICA AUDIO..."),
      removeButton("TOGLI"),
      closeButton("CHIUDI"),
      applyButton("APPLICA AL VESK"),
      useTempoButton("USA IL SUO TEMPO"),
      listenButton("ASCOLTA"),
      beatEarlierButton(utf8("◀ QUARTO")),
      beatLaterButton(utf8("QUARTO ▶")),
      nudgeEarlierButton("-10 ms"),
      nudgeLaterButton("+10 ms"),
      tempoDoubleButton(utf8("×2")),
      tempoHalveButton(utf8("÷2"))
{
    loadButton.setTooltip("Carica il brano di riferimento (lo puoi anche trascinare nella finestra)");
    loadButton.onClick = [this] { choose(); };
    addAndMakeVisible(loadButton);

    removeButton.setTooltip("Toglie il brano di riferimento");
    removeButton.onClick = [this] { removeReference(); };
    addAndMakeVisible(removeButton);

    closeButton.onClick = [this]
    {
        setVisible(false);
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);

    applyButton.setTooltip(utf8("Porta nel tuo fraseggio lo stile del brano: stile, mano sinistra, movimento del "
                                "basso, swing, quantizzazione, densità, estensioni"));
    applyButton.onClick = [this] { apply(); };
    addAndMakeVisible(applyButton);

    useTempoButton.setTooltip("Mette il tempo del trasporto uguale a quello del brano (standalone)");
    useTempoButton.onClick = [this] { useTempo(); };
    addAndMakeVisible(useTempoButton);

    listenButton.setTooltip("Senti il brano a tempo mentre suoni e registri");
    // With this a click flips the toggle before onClick runs, so the handler below stores the new
    // state and not the old one.
    listenButton.setClickingTogglesState(true);
    listenButton.setToggleState(processor.listenReference.load(), juce::dontSendNotification);
    listenButton.onClick = [this] { processor.listenReference.store(listenButton.getToggleState()); };
    addAndMakeVisible(listenButton);

    contextToggle.setToggleState(processor.referenceAsContext.load(), juce::dontSendNotification);
    contextToggle.setButtonText("Usa la sua armonia come contesto");
    contextToggle.setTooltip(utf8("La tonalità e il basso del brano guidano Qz Vesk (come il sidechain)"));
    // Storing the flag alone is enough for the listen switch; this one also changes the result, so
    // it runs reprocess() at once.
    contextToggle.onClick = [this]
    {
        processor.referenceAsContext.store(contextToggle.getToggleState());
        processor.reprocess();
    };
    addAndMakeVisible(contextToggle);

    gainSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    // The range goes in before the value: a slider limits a value to its current range, and the
    // default one starts at 0, which would cut off negative gains.
    gainSlider.setRange(kGainMinDb, kGainMaxDb, kGainStepDb);
    gainSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 64, 20);
    gainSlider.setTextValueSuffix(" dB");
    gainSlider.setValue(processor.referenceGainDb.load(), juce::dontSendNotification);
    gainSlider.onValueChange = [this] { processor.referenceGainDb.store((float) gainSlider.getValue()); };
    addAndMakeVisible(gainSlider);

    // Each handler is copied into its button's onClick, so it outlives this local table.
    const struct
    {
        juce::TextButton& button;
        const char* tooltip;
        std::function<void()> handler;
    } alignment[] = {
        { beatEarlierButton, "Il primo battere un quarto prima", [this] { shiftBeat(-1); } },
        { beatLaterButton, "Il primo battere un quarto dopo", [this] { shiftBeat(1); } },
        { nudgeEarlierButton, "Il brano 10 ms prima", [this] { nudge(-kNudgeSeconds); } },
        { nudgeLaterButton, "Il brano 10 ms dopo", [this] { nudge(kNudgeSeconds); } },
        { tempoHalveButton, "Il tempo trovato è il doppio di quello vero: dimezza", [this] { scaleTempo(0.5); } },
        { tempoDoubleButton, "Il tempo trovato è la metà di quello vero: raddoppia", [this] { scaleTempo(2.0); } },
    };
    for (const auto& a : alignment)
    {
        a.button.setTooltip(utf8(a.tooltip));
        a.button.onClick = a.handler;
        addAndMakeVisible(a.button);
    }

    styleLabel(statusLabel, font(14.0f, true), text, juce::Justification::topLeft);
    styleLabel(analysisLabel, font(13.0f, false), text, juce::Justification::topLeft);
    styleLabel(suggestionLabel, font(13.0f, true), accent, juce::Justification::topLeft);
    styleLabel(offsetLabel, font(11.0f, true), dim, juce::Justification::centredLeft);
    for (auto* label : { &statusLabel, &analysisLabel, &suggestionLabel, &offsetLabel })
        addAndMakeVisible(*label);

    addAndMakeVisible(waveView);
    refresh();
    startTimer(kTimerMs);
}

// The timer stops before any member goes, as timerCallback() still uses the processor and the wave
// view.
Panel::~Panel()
{
    stopTimer();
    chooser.reset();
}

// An analysed 70 BPM with a factor of 2 reads as 140. The factor is kept apart from the analysis,
// so the found tempo itself is never altered by a correction.
double Panel::referenceTempo() const
{
    if (processor.referenceTrack.state.load() == qzref::Track::ready)
        return processor.referenceTrack.analysis.bpm * processor.referenceTempoFactor;
    return processor.transportBpm.load();
}

void Panel::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(bg.withAlpha((juce::uint8) 0xF7));
    g.fillRoundedRectangle(area, 8.0f);

    g.setColour(accent.withAlpha((juce::uint8) 0x99));
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(0.0f, area.getWidth() - 1.0f), std::max(0.0f, area.getHeight() - 1.0f),
                           8.0f, 1.2f);

    g.setColour(text);
    g.setFont(font(18.0f, true));
    g.drawText("RIFERIMENTO", 16, 8, 180, 28, juce::Justification::centredLeft, true);

    g.setColour(dim);
    g.setFont(font(11.0f, false));
    g.drawText(utf8("Qz Vesk ascolta il brano e ne prende lo stile: tempo, swing, basso, accordi, densità"), 16, 34,
               560, 14, juce::Justification::centredLeft, true);
}

void Panel::resized()
{
    const int w = getWidth();
    place(loadButton, layout::load, w);
    place(removeButton, layout::remove, w);
    place(closeButton, layout::close, w);
    statusLabel.setBounds(16, 54, w - 32, 20);
    waveView.setBounds(8, 78, w - 16, 150);
    place(offsetLabel, layout::offset, w);
    place(beatEarlierButton, layout::beatEarlier, w);
    place(beatLaterButton, layout::beatLater, w);
    place(nudgeEarlierButton, layout::nudgeEarlier, w);
    place(nudgeLaterButton, layout::nudgeLater, w);
    place(tempoHalveButton, layout::tempoHalve, w);
    place(tempoDoubleButton, layout::tempoDouble, w);
    analysisLabel.setBounds(16, 270, w - 32, 62);
    suggestionLabel.setBounds(16, 334, w - 32, 36);
    place(listenButton, layout::listen, w);
    place(gainSlider, layout::gain, w);
    place(contextToggle, layout::context, w);
    place(useTempoButton, layout::useTempo, w);
    place(applyButton, layout::apply, w);
}

// Opens the file dialog and returns at once; the answer comes later in the callback. The chooser
// is a member because it must live until then.
void Panel::choose()
{
    chooser = std::make_unique<juce::FileChooser>("Brano di riferimento", juce::File(),
                                                  processor.referenceTrack.formats.getWildcardForAllFormats());
    // The panel may be gone before the user answers. A SafePointer turns null when its component
    // is deleted, which a captured "this" would not.
    juce::Component::SafePointer<Panel> safe(this);
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [safe](const juce::FileChooser& dialog)
                         {
                             if (safe == nullptr)
                                 return;
                             const auto file = dialog.getResult();
                             // A cancelled dialog gives an empty File, which does not exist, so
                             // the present reference stays.
                             if (file.existsAsFile())
                             {
                                 safe->processor.loadReference(file);
                                 safe->refresh();
                             }
                         });
}

// Stops the worker first, then takes the audio away from the audio thread, and only then clears
// the file, the analysis and the state. The final refresh() finds noReference and disables the
// buttons that need an analysis.
void Panel::removeReference()
{
    auto& track = processor.referenceTrack;
    // No wait: once asked to stop, a worker still winding down publishes
    // nothing, so the reference is gone at once.
    track.signalThreadShouldExit();
    std::shared_ptr<qzref::Audio> removed; // freed here, after the lock
    // The audio thread holds the lock for a pointer copy at most. Spinning on
    // the inline try keeps the acquisition visible to the thread sanitizer.
    while (! track.audioLock.tryEnter())
        std::this_thread::yield();
    // Only the pointer moves inside the lock; freeing a whole recording there could keep the audio
    // thread out for much longer.
    removed = std::move(track.audio);
    track.audio.reset();
    track.audioLock.exit();
    {
        const juce::ScopedLock held(processor.stateLock);
        track.setFile(juce::File());
    }
    track.analysis = qzref::Analysis();
    track.state.store(qzref::Track::noReference);
    processor.referenceStart.store(0.0);
    processor.reprocessPending.store(true);
    processor.sendChangeMessage();
    refresh();
}

// Copies the analysis's suggestions into the parameters, takes over the tempo, makes the reference
// the context and names the preset after the file. Without a finished analysis it writes nothing
// and only refreshes the display.
void Panel::apply()
{
    auto& track = processor.referenceTrack;
    if (track.state.load() == qzref::Track::ready)
    {
        const auto& a = track.analysis;
        auto& state = processor.parameters;
        qzvp::setPlain(state, qzvp::id::style, (float) a.suggestedStyle);
        qzvp::setPlain(state, qzvp::id::leftHand, (float) a.suggestedLeftHand);
        qzvp::setPlain(state, qzvp::id::bassMotion, a.suggestedBassMotion);
        qzvp::setPlain(state, qzvp::id::density, a.densityEstimate);
        qzvp::setPlain(state, qzvp::id::extensions, a.extensionShare);
        qzvp::setPlain(state, qzvp::id::humanize, a.suggestedHumanize);
        qzvp::setPlain(state, qzvp::id::sustain, (float) a.suggestedSustain);
        qzvp::setPlain(state, qzvp::id::qOn, a.suggestedQuantise ? 1.0f : 0.0f);
        qzvp::setPlain(state, qzvp::id::qGrid, (float) a.suggestedGrid);
        // The parameter is a percentage: a ratio of 0.62 is stored as 62. Without a detected
        // swing, 50 (even) replaces whatever stood there.
        qzvp::setPlain(state, qzvp::id::qSwing, a.swingDetected ? (float) (a.swingRatio * 100.0) : 50.0f);
        // Strictly above the threshold: 0.60 changes the click, 0.57 does not. In that case the
        // user's click setting is left alone, not reset.
        if (a.swingDetected && a.swingRatio > kSwungClick)
            qzvp::setPlain(state, qzvp::id::clickBeats, 1.0f); // beats 2 and 4 only

        takeTempo();
        processor.referenceAsContext.store(true);
        {
            // The editor's refresh() reads the preset name under this same lock.
            const juce::ScopedLock held(processor.stateLock);
            processor.presetName = "dal riferimento: " + track.file.getFileNameWithoutExtension();
        }
        processor.reprocessPending.store(true);
        processor.sendChangeMessage();
    }
    refresh();
}

// Shared by apply() and useTempo(). A tempo that is not a number leaves the transport as it was;
// any other passes through limitedTransportBpm() first.
void Panel::takeTempo()
{
    const double tempo = referenceTempo();
    if (! std::isnan(tempo))
        processor.transportBpm.store(qzvp::limitedTransportBpm(tempo));
}

void Panel::useTempo()
{
    takeTempo();
    refresh();
}

// Shifts add up: two clicks later and one earlier leave 1. The inner braces release the lock
// before updateReferenceOffset() runs.
void Panel::shiftBeat(int beats)
{
    {
        const juce::ScopedLock held(processor.stateLock);
        processor.referenceBeatShift += beats;
    }
    processor.updateReferenceOffset();
    refresh();
}

// Works like shiftBeat(), but in seconds, negative meaning earlier. Adding and taking away doubles
// can leave a tiny rest instead of an exact 0, which kSilentNudgeMs keeps out of the label.
void Panel::nudge(double seconds)
{
    {
        const juce::ScopedLock held(processor.stateLock);
        processor.referenceNudge += seconds;
    }
    processor.updateReferenceOffset();
    refresh();
}

// Multiplies the factor already in force: doubling from 1 gives 2, then 4, and a third click stays
// at 4 because of the limit. A halving after that gives 2.
void Panel::scaleTempo(double factor)
{
    {
        const juce::ScopedLock held(processor.stateLock);
        processor.referenceTempoFactor = juce::jlimit(kMinTempoFactor, kMaxTempoFactor,
                                                      processor.referenceTempoFactor * factor);
    }
    processor.updateReferenceOffset();
    refresh();
}

// Brings the whole display in line with the processor. Controls are set without notification,
// since otherwise showing a value would run the handler that stores it.
void Panel::refresh()
{
    const auto& track = processor.referenceTrack;
    statusLabel.setText(track.file == juce::File() ? juce::String("Nessun brano") : track.file.getFileName(),
                        juce::dontSendNotification);

    // The settings others change too (a restored state, APPLICA) show as they stand.
    listenButton.setToggleState(processor.listenReference.load(), juce::dontSendNotification);
    contextToggle.setToggleState(processor.referenceAsContext.load(), juce::dontSendNotification);
    // While the user holds the slider or its text box, a value set here would fight the drag.
    if (! gainSlider.isMouseButtonDown(true))
        gainSlider.setValue(processor.referenceGainDb.load(), juce::dontSendNotification);

    const bool ready = track.state.load() == qzref::Track::ready;
    for (auto* b : { &applyButton, &beatEarlierButton, &beatLaterButton, &nudgeEarlierButton, &nudgeLaterButton,
                     &tempoDoubleButton, &tempoHalveButton, &useTempoButton })
        b->setEnabled(ready);
    useTempoButton.setVisible(processor.ownTransport.load());

    // Texts left from an earlier track are wiped, and the analysis below is not touched before it
    // is ready.
    if (! ready)
    {
        analysisLabel.setText({}, juce::dontSendNotification);
        suggestionLabel.setText({}, juce::dontSendNotification);
        waveView.repaint();
        return;
    }

    const auto& a = track.analysis;
    juce::String line1 = "Tempo: " + juce::String(referenceTempo(), 1) + " BPM";
    if (a.rubato)
        line1 << "  (rubato: tempo libero)";
    line1 << "     Swing: " << swingText(a) << utf8("     Tonalità: ")
          << utf8(qzv::keyName(a.keyRoot, a.keyMinor).c_str());
    const juce::String line2 = "Basso: " + a.bassText + utf8("     Densità: ") + percent(a.densityEstimate)
        + " %     Estensioni: " + percent(a.extensionShare) + " %";
    analysisLabel.setText(line1 + "\n" + line2 + "\n" + chordsText(a.chordNames), juce::dontSendNotification);

    const int grid = a.suggestedGrid;
    suggestionLabel.setText(utf8("Suggerito: ") + utf8(qzv::styleName(a.suggestedStyle)) + utf8("  —  ") + a.styleText
                                + utf8("   ·   sinistra: ") + utf8(qzv::leftHandName(a.suggestedLeftHand))
                                + utf8("   ·   griglia ")
                                + (grid >= 0 && grid < (int) std::size(kGridNames) ? kGridNames[grid] : ""),
                            juce::dontSendNotification);

    // Parts that are zero stay out. A shift of 2 and a nudge of -0.01 s read "BATTERE  +2 quarti
    // -10 ms"; a minus comes with the number, so only the plus is added by hand.
    juce::String offset = "BATTERE  ";
    if (const int shift = processor.referenceBeatShift; shift != 0)
        offset << (shift > 0 ? "+" : "") << shift << " quarti  ";
    if (const double ms = processor.referenceNudge * 1000.0; std::abs(ms) > kSilentNudgeMs)
        offset << (ms > 0.0 ? "+" : "") << juce::roundToInt(ms) << " ms";
    offsetLabel.setText(offset, juce::dontSendNotification);

    waveView.repaint();
}

// Does the full refresh() only when the track's state differs from the last tick; in between, the
// wave view alone is repainted, and only while something in it moves.
void Panel::timerCallback()
{
    const int state = processor.referenceTrack.state.load();
    if (state != lastState)
    {
        lastState = state;
        refresh();
    }
    // A position below 0 means the reference is not sounding. playheadShown holds the last tick's
    // answer, so one more repaint follows when the sound stops and the playhead does not stay
    // behind.
    const bool sounding = processor.referencePlayPosition.load() >= 0.0;
    if (state == qzref::Track::loading || sounding || playheadShown)
        waveView.repaint();
    playheadShown = sounding;
}

// Judges by the extension alone, without touching the disk, so it can run during a drag. Case does
// not count: ".WAV" is found in a list that has "*.wav".
bool Panel::wantsFile(const juce::String& path) const
{
    // An extension of none occurs in every pattern list, as the drag test wants.
    return processor.referenceTrack.formats.getWildcardForAllFormats().containsIgnoreCase(
        juce::File::createFileWithoutCheckingPath(path).getFileExtension());
}

bool Panel::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& path : files)
        if (wantsFile(path))
            return true;
    return false;
}

// Loads the first file that exists and has a fitting extension and ignores the rest, as there is
// one reference at a time. If none fits, the present one stays.
void Panel::filesDropped(const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        // A File has to be built from an absolute path, so other text is passed over before it
        // reaches the constructor.
        if (! juce::File::isAbsolutePath(path))
            continue;
        const juce::File file(path);
        if (file.existsAsFile() && wantsFile(path))
        {
            processor.loadReference(file);
            refresh();
            return;
        }
    }
}
} // namespace qzrp
