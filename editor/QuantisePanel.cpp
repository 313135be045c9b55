/*
 * Shows the quantiser's settings as controls and draws their effect on the recorded take. The
 * controls are tied to the processor's parameters by attachments, and a preset only writes
 * parameters, so the controls follow by themselves. The preview keeps no notes of its own: at each
 * paint it reads the takes and settings from the processor, works out which bars are in view and
 * draws the grid, the played notes and the quantised notes over each other. The only state it adds
 * is the scroll position, in bars.
 */
#include "QuantisePanel.h"

#include "Quantize.h"
#include "VeskProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qzqp
{
namespace
{
using qzvp::setPlain;
using qzvp::utf8;

// The position in this list is the grid kind that gridOffsets switches on, so the two must keep
// the same order: 0 is the quarter grid and 6 the last mixed one.
const char* const kGridItems[] = { "1/4",           "1/8",          "1/8 terzina",
                                   "1/16",          "1/16 terzina", "1/8 + terzine (jazz)",
                                   "1/16 + terzine" };
const char* const kEndsItems[] = { "Tieni la durata", "Quantizza anche la fine" };

struct KnobSpec
{
    const char* param;
    const char* caption;
    const char* tooltip;
};
// One knob is built per row, left to right in this order, and the column width follows from the
// number of rows.
const KnobSpec kKnobs[] = {
    { qzvp::id::qSwing, "SWING", "50% dritto, 66% terzina, oltre è swing pesante" },
    { qzvp::id::qMel, "FORZA MELODIA", "Quanto la melodia va sulla griglia: bassa = il fraseggio respira" },
    { qzvp::id::qChords, "FORZA ACCORDI", "Quanto gli accordi vanno sulla griglia" },
    { qzvp::id::qTol, "TOLLERANZA", "Le note già vicine alla griglia restano come le hai suonate (umane)" },
    { qzvp::id::qRange, "RAGGIO", "Le note lontane dalla griglia (anticipi e ritardi voluti) non si toccano" },
    { qzvp::id::qAlign, "ALLINEA ACCORDI", "Le note di un accordo suonate un po' sfasate partono insieme" },
    { qzvp::id::qPush, "DIETRO AL TEMPO", "Sposta la melodia: + dietro al tempo (laid back), - davanti" },
    { qzvp::id::qDyn, "COMPRIMI DINAMICA", "Avvicina le dinamiche alla media" },
};

// Panel layout.
constexpr int kKnobTop = 122, kKnobCaptionHeight = 14, kKnobSliderTop = 138;
// The height includes the text box: 100 less 16 leaves a dial area of 84 by 84.
constexpr int kKnobWidth = 84, kKnobHeight = 100;
constexpr int kKnobTextBoxWidth = 76, kKnobTextBoxHeight = 16;
constexpr int kPreviewTop = 252;

// Preview drawing.
constexpr float kInset = 8.0f; // margin of the plot inside the preview
constexpr float kHeaderHeight = 16.0f;
constexpr int kMaxBarsShown = 4;
// The same tolerance drops grid offsets that would fall on the beat line itself.
constexpr double kOnTheLine = 1.0e-6; // a beat this close to a bar start is a bar line

// Offsets of the grid lines inside one beat, by grid kind, for swing fraction s.
int gridOffsets(int kind, double s, double (&out)[7])
{
    // Returns how many entries of out were filled. The array holds 7 because kind 6 uses them all;
    // a kind with more lines needs a larger array here and in paint. A swing of 0.5 is straight:
    // for kind 3 it gives 0.25, 0.5 and 0.75, while 0.6 gives 0.3, 0.5 and 0.8.
    int n = 0;
    auto add = [&](double o) { out[n++] = o; };
    switch (kind)
    {
        case 1: add(s); break;
        case 2:
            add(1.0 / 3.0);
            add(2.0 / 3.0);
            break;
        case 3:
            add(s / 2.0);
            add(0.5);
            add(0.5 + s / 2.0);
            break;
        case 4:
            for (int i = 1; i < 6; ++i)
                add(i / 6.0);
            break;
        case 5:
            // The offsets need not be sorted or distinct, since each one is simply drawn as its
            // own line.
            add(1.0 / 3.0);
            add(s);
            add(2.0 / 3.0);
            break;
        case 6:
            add(1.0 / 6.0);
            add(s / 2.0);
            add(1.0 / 3.0);
            add(0.5);
            add(2.0 / 3.0);
            add(0.5 + s / 2.0);
            add(5.0 / 6.0);
            break;
        default: break; // the quarter grid and unknown kinds draw no lines inside the beat
    }
    return n;
}
} // namespace

juce::Font font(float size, bool bold) { return qzFont(size, bold); }

//==============================================================================
Preview::Preview(QzVeskProcessor& p, juce::Colour bg_, juce::Colour panel_, juce::Colour edge_, juce::Colour text_,
                 juce::Colour dim_, juce::Colour accent_)
    : processor(p), bg(bg_), panel(panel_), edge(edge_), text(text_), dim(dim_), accent(accent_)
{
}

// Finds the whole bars that enclose the notes, limits them to between one bar and kMaxBarsShown,
// then shifts the start by the scroll position. With 4 beats to the bar and notes from 5.5 to 13,
// the first bar starts at 4 and the length is 12; one scroll step moves the start to 8.
Preview::View Preview::view() const
{
    double earliest = 1e9, latest = -1e9;
    std::vector<qzv::Note> played;
    {
        // The lock is held only for the copy, not while the notes are scanned.
        const juce::ScopedLock held(processor.stateLock);
        played = processor.rawTake;
    }
    // Both takes count, because quantising can move a note across a bar line and out of the bars
    // that the played notes fill.
    for (const auto* notes : { &played, &processor.quantisedTake })
        for (const auto& n : *notes)
        {
            earliest = std::min(earliest, n.start);
            latest = std::max(latest, n.end);
        }
    const double qpb = processor.quartersPerBar.load();
    // At least one beat to the bar, so the divisions below never meet zero.
    const double bar = qpb > 1.0 ? qpb : 1.0;
    const double firstBar = bar * std::floor(earliest / bar);
    const double total = bar * std::ceil((latest - firstBar) / bar);
    View v;
    v.length = std::min((double) kMaxBarsShown * bar, std::max(bar, total));
    v.start = firstBar + bar * scrollBars;
    return v;
}

void Preview::paint(juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour(panel);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 6.0f);
    g.setColour(edge);
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f, 1.0f);

    std::vector<qzv::Note> played;
    {
        // Drawing works on a copy, so the lock is not held for the length of a paint.
        const juce::ScopedLock held(processor.stateLock);
        played = processor.rawTake;
    }
    const auto& quantised = processor.quantisedTake;
    // This exit also keeps view() from being used here without played notes, when its search
    // limits could be left as they are.
    if (played.empty())
    {
        g.setColour(dim);
        g.setFont(font(14.0f, false));
        g.drawFittedText(utf8("Registra una ripresa: qui vedi prima (grigio) e dopo (arancio) la quantizzazione."), 20,
                         20, std::max(getWidth() - 40, 0), std::max(getHeight() - 40, 0), juce::Justification::centred,
                         2);
        return;
    }

    // Read once, so the grid, the notes and the caption of one paint agree with each other.
    const qzq::Params settings = processor.quantParams();

    int lowest = 127, highest = 0;
    // as_const gives both pointers the same type, which the braced list needs. The range covers
    // the full takes and not just the visible bars, so rows keep their place while scrolling.
    for (const auto* notes : { &std::as_const(played), &quantised })
        for (const auto& n : *notes)
        {
            lowest = std::min(lowest, n.pitch);
            highest = std::max(highest, n.pitch);
        }

    const double qpb = processor.quartersPerBar.load();
    const double bar = qpb > 1.0 ? qpb : 1.0;
    const View v = view();
    const double viewEnd = v.start + v.length;

    // The clamps keep sizes from going negative when the component is smaller than its margins.
    const float plotW = std::max(w - 2.0f * kInset, 0.0f), plotH = std::max(h - 2.0f * kInset, 0.0f);
    // The header band holds the bar numbers and the caption. Beat lines run up through it; the
    // finer grid lines stop at top.
    const float m = std::min(plotH, kHeaderHeight);
    const float top = kInset + m, bottom = kInset + plotH;
    // Maps beats to pixels: with a view of 16 beats from 4 and a plot 800 wide, beat 8 lands at
    // 0.25 * 800 + 8 = 208.
    auto xOf = [&](double t) { return (float) ((t - v.start) / v.length * plotW + kInset); };

    // Bars, beats and the grid inside each beat.
    double offsets[7];
    const int offsetCount = gridOffsets(settings.grid, settings.swing, offsets);
    g.setFont(font(11.0f, true));
    // Counted, so that a take far out on the time line cannot stall the loop.
    const int beatsShown = (int) std::ceil(v.length) + 1;
    // The extra beat in the count is for a view that starts inside a beat; otherwise the break
    // below drops it. Written as a negation, that test also stops on a value that is not a number.
    for (int i = 0; i < beatsShown; ++i)
    {
        const double b = std::floor(v.start) + i;
        if (! (b < viewEnd))
            break;
        const bool barLine = std::fmod(b, bar) < kOnTheLine;
        if (bottom > kInset)
        {
            g.setColour(edge.withAlpha(barLine ? 1.0f : 0.6f));
            g.fillRect(std::floor(xOf(b)), kInset, 1.0f, bottom - kInset);
        }
        if (barLine)
        {
            g.setColour(dim);
            // Bars are numbered from 1: beat 8 with 4 beats to the bar shows 3.
            g.drawText(juce::String((long long) (b / bar) + 1),
                       juce::Rectangle<float>(xOf(b) + 3.0f, kInset, 30.0f, 14.0f), juce::Justification::centredLeft,
                       false);
        }
        g.setColour(accent.withAlpha((juce::uint8) 0x38));
        for (int j = 0; j < offsetCount; ++j)
        {
            const double o = offsets[j];
            if (o > kOnTheLine && b + o < viewEnd && bottom > top)
                g.fillRect(std::floor(xOf(b + o)), top, 1.0f, bottom - top);
        }
    }

    // One row per pitch, with a free row below and above.
    const float row = (bottom - top) / (float) (highest - lowest + 3);
    // Returns the top edge of a pitch's row. For pitches 60 to 64 there are 7 rows: 60 starts two
    // rows above the bottom and 64 six rows above it, which leaves one free at each end. The half
    // pixel centres a note that is 1 px lower than its row.
    auto yOf = [&](int pitch) { return bottom - row * (float) (pitch - lowest + 2) + 0.5f; };
    // At least 2 px, so notes remain visible when a wide pitch range makes the rows very thin.
    const float noteHeight = std::max(row - 1.0f, 2.0f);
    // An overlap test, so a note that is only partly in view is still drawn.
    auto inView = [&](const qzv::Note& n) { return n.end >= v.start && n.start <= viewEnd; };

    // About 35% opaque and drawn first, so the quantised notes lie on top.
    g.setColour(dim.withAlpha((juce::uint8) 0x59));
    for (const auto& n : played)
        if (inView(n))
            g.fillRoundedRectangle(xOf(n.start), yOf(n.pitch), std::max(xOf(n.end) - xOf(n.start), 2.0f), noteHeight,
                                   2.0f);

    // Switched off, the quantised notes are not drawn, though they still count for the pitch range
    // and the view.
    if (settings.on)
        for (const auto& n : quantised)
        {
            if (! inView(n))
                continue;
            // Louder notes are more opaque: velocity 0 gives 0.35, 64 about 0.65 and 127 gives
            // 0.95. The clamp below keeps the cast to 8 bits in range for any other velocity.
            const double a = n.velocity * 0.6 / 127.0 + 0.35;
            const auto alpha = a <= 0.0 ? (juce::uint8) 0
                : a >= 1.0              ? (juce::uint8) 255
                                        : (juce::uint8) std::lround(a * 255.0);
            g.setColour(accent.withAlpha(alpha));
            // Thinner than the played note, so grey shows above and below where the two coincide:
            // with rows of 10 px the grey is 9 high, the accent 6 and 1.5 lower.
            g.fillRoundedRectangle(xOf(n.start), yOf(n.pitch) + 0.15f * row, std::max(xOf(n.end) - xOf(n.start), 2.0f),
                                   std::max(noteHeight - 0.3f * row, 0.0f), 2.0f);
        }

    g.setColour(dim);
    g.setFont(font(11.0f, false));
    // Starts at 48 to stay clear of a bar number at the left edge, which ends at 41, and stops 8
    // px before the right edge.
    g.drawText(
        settings.on ? utf8("grigio = come l'hai suonato   ·   arancio = quantizzato   ·   rotella: scorri le battute")
                    : utf8("Quantizzazione spenta: accendila con ON"),
        juce::Rectangle<float>(48.0f, kInset, std::max(w - 56.0f, 0.0f), m), juce::Justification::centredRight, true);
}

void Preview::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Only the sign counts, so each wheel event moves by one bar however large its delta. Going
    // back stops at the first bar.
    if (wheel.deltaY < 0.0f || wheel.deltaX < 0.0f)
        ++scrollBars;
    else
        scrollBars = std::max(scrollBars - 1, 0);
    repaint();
}

//==============================================================================
Panel::Panel(QzVeskProcessor& p, juce::Colour bg_, juce::Colour panel_, juce::Colour edge_, juce::Colour text_,
             juce::Colour dim_, juce::Colour accent_)
    : processor(p),
      bg(bg_),
      panel(panel_),
      edge(edge_),
      text(text_),
      dim(dim_),
      accent(accent_),
      preview(p, bg_, panel_, edge_, text_, dim_, accent_)
{
    auto& state = processor.parameters;

    onButton.setClickingTogglesState(true);
    onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, qzvp::id::qOn,
                                                                                          onButton);
    // The attachment also triggers onClick when the parameter changes from elsewhere, such as a
    // preset, so the caption follows that too.
    onButton.onClick = [this] { onButton.setButtonText(onButton.getToggleState() ? "ON" : "OFF"); };
    // The attachment set the initial state before onClick existed, so the first caption is set by
    // hand.
    onButton.setButtonText(onButton.getToggleState() ? "ON" : "OFF");
    onButton.setTooltip(utf8("Accende la quantizzazione. Non è distruttiva: la ripresa originale resta salvata."));
    addAndMakeVisible(onButton);

    // IDs start at 1 because a combo box uses 0 for no selection. The items must be in place
    // before the attachment is made, since it turns the parameter's value into an item position
    // using the item count.
    for (size_t i = 0; i < std::size(kGridItems); ++i)
        gridBox.addItem(kGridItems[i], (int) i + 1);
    gridAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, qzvp::id::qGrid,
                                                                                              gridBox);
    gridBox.setTooltip(utf8("\"1/8 + terzine\": ogni nota va alla più vicina fra crome swing e terzine, come nel "
                            "fraseggio jazz"));

    for (size_t i = 0; i < std::size(kEndsItems); ++i)
        endsBox.addItem(kEndsItems[i], (int) i + 1);
    endsAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, qzvp::id::qEnds,
                                                                                              endsBox);
    addAndMakeVisible(gridBox);
    addAndMakeVisible(endsBox);

    presetBox.setTextWhenNothingSelected("Preset jazz...");
    const auto& presets = qzq::presets();
    for (size_t i = 0; i < presets.size(); ++i)
        presetBox.addItem(utf8(presets[i].name.c_str()), (int) i + 1);
    // There is no attachment here: a preset is an action that writes other parameters, not a
    // parameter itself.
    presetBox.onChange = [this] { applyPreset(presetBox.getSelectedId()); };
    addAndMakeVisible(presetBox);

    const std::pair<juce::Label*, const char*> captions[] = { { &gridLabel, "GRIGLIA" },
                                                              { &endsLabel, "FINE DELLE NOTE" },
                                                              { &presetLabel, "PRESET" } };
    for (auto& [label, caption] : captions)
    {
        label->setFont(font(11.0f, true));
        label->setColour(juce::Label::textColourId, dim);
        label->setText(caption, juce::dontSendNotification);
        addAndMakeVisible(*label);
    }

    for (const auto& spec : kKnobs)
    {
        // The array owns the knob. Knob declares its attachment after its slider, so the
        // attachment is destroyed first, while the slider it listens to still exists.
        auto* k = knobs.add(new Knob());
        k->slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        k->slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, kKnobTextBoxWidth, kKnobTextBoxHeight);
        k->slider.setColour(juce::Slider::textBoxTextColourId, dim);
        k->slider.setTooltip(utf8(spec.tooltip));
        k->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, spec.param,
                                                                                               k->slider);
        k->label.setText(utf8(spec.caption), juce::dontSendNotification);
        k->label.setFont(font(10.5f, true));
        k->label.setJustificationType(juce::Justification::centred);
        k->label.setColour(juce::Label::textColourId, dim);
        addAndMakeVisible(k->slider);
        addAndMakeVisible(k->label);
    }

    closeButton.setButtonText("CHIUDI");
    closeButton.onClick = [this]
    {
        // The panel is only hidden, so its controls and scroll position survive until it is shown
        // again.
        setVisible(false);
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);
    addAndMakeVisible(preview);
}

// Writes the preset to the parameters, from where the attachments update the controls. An id
// outside the list, including the 0 of an empty selection, changes nothing.
void Panel::applyPreset(int id)
{
    const auto& presets = qzq::presets();
    if (id < 1 || id > (int) presets.size())
        return;
    const auto& preset = presets[(size_t) id - 1];
    auto& state = processor.parameters;
    namespace pid = qzvp::id;
    // Choosing a preset also switches quantising on, so its effect is heard and seen at once.
    setPlain(state, pid::qOn, 1.0f);
    setPlain(state, pid::qGrid, (float) preset.grid);
    // The preset holds swing as a fraction and the parameter as a percentage: 0.66 becomes 66.
    setPlain(state, pid::qSwing, preset.swing * 100.0f);
    setPlain(state, pid::qMel, preset.melodyStrength);
    setPlain(state, pid::qChords, preset.chordStrength);
    setPlain(state, pid::qTol, preset.tolerance);
    setPlain(state, pid::qRange, preset.range);
    setPlain(state, pid::qAlign, preset.alignMs);
    setPlain(state, pid::qPush, preset.pushMs);
    setPlain(state, pid::qEnds, (float) preset.ends);
    setPlain(state, pid::qDyn, preset.dynamics);
}

void Panel::paint(juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour(bg.withAlpha((juce::uint8) 0xF7));
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 8.0f);
    g.setColour(accent.withAlpha((juce::uint8) 0x99));
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 8.0f, 1.2f);

    g.setColour(text);
    g.setFont(font(18.0f, true));
    g.drawText("QUANTIZZA", 16, 8, 160, 28, juce::Justification::centredLeft, true);
    g.setColour(dim);
    g.setFont(font(11.0f, false));
    g.drawText(utf8("per il fraseggio jazz  ·  non distruttiva: l'originale resta"), 16, 34, 400, 14,
               juce::Justification::centredLeft, true);

    g.setColour(panel);
    // The strip behind the knobs runs from 116 to 244, 6 px beyond the captions' top at 122 and
    // the sliders' bottom at 238. It has to move along with the layout constants.
    g.fillRoundedRectangle(8.0f, 116.0f, w - 16.0f, 128.0f, 6.0f);
}

void Panel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The upper rows have fixed positions; only the close button, the knob columns and the preview
    // follow the panel's size.
    onButton.setBounds(176, 12, 60, 28);
    closeButton.setBounds(w - 110, 12, 96, 28);
    gridLabel.setBounds(16, 54, 230, 14);
    gridBox.setBounds(16, 70, 230, 28);
    presetLabel.setBounds(260, 54, 200, 14);
    presetBox.setBounds(260, 70, 230, 28);
    endsLabel.setBounds(504, 54, 220, 14);
    endsBox.setBounds(504, 70, 220, 28);

    // Whole pixels per column: a width of 760 gives 728 / 8 = 91, and any remainder stays at the
    // right. Each 84 px slider is then centred in its column, here 3 px in.
    const int column = (w - 32) / (int) std::size(kKnobs);
    for (int i = 0; i < knobs.size(); ++i)
    {
        const int x = 16 + i * column;
        knobs[i]->label.setBounds(x, kKnobTop, column, kKnobCaptionHeight);
        knobs[i]->slider.setBounds(x + (column - kKnobWidth) / 2, kKnobSliderTop, kKnobWidth, kKnobHeight);
    }
    // The 260 is the preview's top at 252 plus a bottom margin of 8, so a change to kPreviewTop
    // must be matched here.
    preview.setBounds(8, kPreviewTop, w - 16, h - 260);
}
} // namespace qzqp
