#include "VeskRoll.h"

#include "VeskProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
struct RollLayout
{
    static constexpr float inset = 8.0f;
    static constexpr int chordBand = 20;
    static constexpr int spareRows = 2; // below the lowest and above the highest pitch
    static constexpr float corner = 6.0f;
    static constexpr juce::uint8 blackKeyAlpha = 0x73;
    static constexpr juce::uint8 barAlpha = 0xFF, beatAlpha = 0x59;
    static constexpr juce::uint8 chordBoxAlpha = 0x1F;
    static constexpr juce::uint8 playheadAlpha = 0xCC;
    static constexpr float minChordWidth = 6.0f;
    static constexpr float noteCorner = 2.0f;
    // Far beyond any take (hours of beats): a view reaching absurd beats (a
    // damaged file) draws its bar lines alone, or none, so painting ends.
    static constexpr double maxLines = 65536.0;
};

using RL = RollLayout;

bool isBlackKey(int pitch)
{
    switch (((pitch % 12) + 12) % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10: return true;
        default: return false;
    }
}

juce::Colour roleColour(int role) { return role == 1 ? qzvc::accent : role == 3 ? qzvc::left : qzvc::voicing; }

// Filled as the framework fills a rounded rectangle, through one path kept for
// the whole paint (no allocation per note). The framework rasterises a path
// over the whole height of the clip; clipped to the note first (with a pixel to
// spare, so no edge moves) the pixels are the same and a dense roll paints
// about a third faster.
void fillNote(juce::Graphics& g, juce::Path& shape, juce::Rectangle<float> r)
{
    shape.clear();
    shape.addRoundedRectangle(r, RL::noteCorner);
    const bool sane = std::abs(r.getX()) < 1e6f && std::abs(r.getY()) < 1e6f && r.getWidth() < 1e6f
        && r.getHeight() < 1e6f; // also false when not a number
    if (! sane)
    {
        g.fillPath(shape);
        return;
    }
    juce::Graphics::ScopedSaveState keep(g);
    if (g.reduceClipRegion(r.getSmallestIntegerContainer().expanded(1)))
        g.fillPath(shape);
}
} // namespace

VeskRoll::VeskRoll(QzVeskProcessor& p) : processor(p) {}

void VeskRoll::paint(juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setColour(qzvc::panel);
    g.fillRoundedRectangle(0.0f, 0.0f, (float) W, (float) H, RL::corner);
    g.setColour(qzvc::edge);
    g.drawRoundedRectangle(0.5f, 0.5f, (float) W - 1.0f, (float) H - 1.0f, RL::corner, 1.0f);

    const auto& notes = showOriginal ? processor.quantisedTake : processor.result.notes;
    if (notes.empty())
    {
        g.setColour(qzvc::dim);
        g.setFont(qzFont(15.0f, false));
        g.drawFittedText(juce::String::fromUTF8("Premi REC, fai partire il DAW e suona il tema con gli accordi.\n"
                                                "Allo stop Qz Vesk lo rielabora nello stile scelto: al prossimo play "
                                                "lo senti in chiave \"vesk\"."),
                         { 30, 30, std::max(W - 60, 0), std::max(H - 60, 0) }, juce::Justification::centred, 3);
        return;
    }

    const double quarters = processor.quartersPerBar.load();
    const double bar = quarters >= 1.0 ? quarters : 1.0; // also when not a number
    double earliest = 1e9, latest = -1e9;
    int lowest = 127, highest = 0;
    for (const auto& n : notes)
    {
        earliest = std::min(earliest, n.start);
        latest = std::max(latest, n.end);
        lowest = std::min(lowest, n.pitch);
        highest = std::max(highest, n.pitch);
    }

    // The view begins and ends on a bar line and shows at least one bar.
    const double viewStart = std::floor(earliest / bar) * bar;
    const double viewEnd = std::max(std::ceil(latest / bar) * bar, viewStart + bar);
    const double span = viewEnd - viewStart;

    const int pw = std::max(W - 16, 0), ph = std::max(H - 16, 0);
    const int cb = std::min(ph, RL::chordBand);
    const float bottom = RL::inset + (float) ph;
    const int rows = highest - lowest + 1 + 2 * RL::spareRows;
    const float rowH = (float) (ph - cb) / (float) rows;
    const auto x = [&](double t) { return (float) (RL::inset + (t - viewStart) / span * pw); };
    const auto row = [&](int p) { return bottom - (float) (p - lowest + RL::spareRows + 1) * rowH; };

    g.setColour(qzvc::bg.withAlpha(RL::blackKeyAlpha));
    for (int p = lowest - RL::spareRows; p <= highest + RL::spareRows; ++p)
        if (isBlackKey(p))
            g.fillRect(RL::inset, row(p), (float) pw, rowH);

    const auto drawLine = [&](double b, bool isBar)
    {
        const float top = RL::inset + (float) cb - (isBar ? (float) RL::chordBand : 0.0f);
        if (bottom > top)
        {
            g.setColour(qzvc::edge.withAlpha(isBar ? RL::barAlpha : RL::beatAlpha));
            g.fillRect(std::trunc(x(b)), top, 1.0f, bottom - top);
        }
    };
    if (span + 1.0 <= RL::maxLines)
    {
        for (double b = viewStart; b <= viewEnd + 1e-6; b += 1.0)
            drawLine(b, std::fmod(b - viewStart, bar) < 1e-6);
    }
    else if (span / bar + 1.0 <= RL::maxLines)
    {
        for (double b = viewStart; b <= viewEnd + 1e-6; b += bar)
            drawLine(b, true);
    }

    if (! showOriginal)
    {
        g.setFont(qzFont(12.0f, true));
        for (const auto& c : processor.result.chords)
        {
            const float x0 = x(std::max(c.start, viewStart));
            const float x1 = x(std::min(c.end, viewEnd));
            if (! (x1 - x0 >= RL::minChordWidth))
                continue;
            g.setColour(qzvc::accent.withAlpha(RL::chordBoxAlpha));
            g.fillRoundedRectangle(x0 + 1.0f, 9.0f, x1 - x0 - 2.0f, (float) cb - 3.0f, 3.0f);
            g.setColour(qzvc::accent);
            g.drawText(c.name(), juce::Rectangle<float>(x0 + 4.0f, 8.0f, x1 - x0 - 6.0f, (float) cb - 2.0f),
                       juce::Justification::centredLeft, true);
        }
    }

    juce::Path shape;
    for (const auto& n : notes)
    {
        const double alpha = juce::jlimit(0.0, 1.0, 0.35 + 0.65 * n.velocity / 127.0);
        g.setColour(roleColour(n.role).withAlpha((juce::uint8) juce::roundToInt(alpha * 255.0)));
        const float x0 = x(n.start);
        fillNote(g, shape,
                 { x0, row(n.pitch) + 0.5f, std::max(x(n.end) - x0 - 1.0f, 2.0f), std::max(rowH - 1.0f, 2.0f) });
    }

    const double playhead = processor.displayBeat.load();
    if (processor.isPlaying.load() && viewStart <= playhead && playhead <= viewEnd && bottom > RL::inset)
    {
        g.setColour(qzvc::text.withAlpha(RL::playheadAlpha));
        g.fillRect(std::trunc(x(playhead)), RL::inset, 1.0f, bottom - RL::inset);
    }
}
