#include "WaveView.h"

#include "ReferencePanel.h"
#include "VeskProcessor.h"

#include <cmath>

namespace qzrp
{
namespace
{
constexpr int kInset = 6;                 // the drawing area's margin
constexpr float kEnvelopeHeight = 0.42f;  // half the envelope's height at full scale, of the inner height
constexpr double kMinSeconds = 1.0;       // a shorter recording is laid out as this long
constexpr double kNumberedBarPx = 6.0;    // narrower bars carry no numbers
constexpr double kMaxBars = 1.0e6;        // more bar lines than this are no grid but a smear (and a hang)
constexpr double kMaxBarsStepped = 1.0e7; // bars before the view stepped through one by one
constexpr double kMaxBarsBefore = 1.0e15; // bar numbers stay exact integers below this
} // namespace

WaveView::WaveView(QzVeskProcessor& p, juce::Colour panel_, juce::Colour edge_, juce::Colour dim_, juce::Colour accent_)
    : processor(p), panel(panel_), edge(edge_), dim(dim_), accent(accent_)
{
}

WaveView::~WaveView() = default;

void WaveView::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto area = getLocalBounds().toFloat();
    g.setColour(panel);
    g.fillRoundedRectangle(area, 6.0f);
    g.setColour(edge);
    g.drawRoundedRectangle(area.reduced(0.5f), 6.0f, 1.0f);

    const auto& track = processor.referenceTrack;
    const int state = track.state.load();
    if (state != qzref::Track::ready)
    {
        juce::String message;
        if (state == qzref::Track::failed)
            message = track.analysis.message;
        else if (state == qzref::Track::loading)
            message = "Ascolto e analizzo il brano...";
        else
            message = "Trascina qui un brano (WAV, AIFF, MP3, M4A, FLAC) o premi CARICA AUDIO";
        g.setColour(dim);
        g.setFont(font(14.0f, false));
        g.drawFittedText(message, 20, 20, std::max(0, w - 40), std::max(0, h - 40), juce::Justification::centred, 2);
        return;
    }

    const auto& a = track.analysis;
    const int W = std::max(0, w - 2 * kInset), H = std::max(0, h - 2 * kInset);
    const double L = std::max(a.durationSeconds, kMinSeconds);
    const double tempo = a.bpm * processor.referenceTempoFactor;
    const double start = processor.referenceStart.load();

    const auto xOf = [&](double t) { return kInset + t / L * W; };
    // A one-pixel line over the inner height at time t; far-off times are
    // kept to just outside the view so that they truncate safely.
    const auto lineAt = [&](double t)
    {
        const double x = juce::jlimit(-2.0, (double) w + 2.0, xOf(t));
        if (std::isnan(x))
            return;
        g.fillRect((int) x, kInset, 1, H);
    };

    // Bar grid from the recording's start line, numbered 1, 5, 9, ...
    const double bar = 60.0 / std::max(tempo, 1.0) * std::max(processor.quartersPerBar.load(), 1.0);
    if (start < L && bar > 0.0 && L / bar < kMaxBars && std::isfinite(start) && -start / bar < kMaxBarsBefore)
    {
        const bool numbered = bar / L * W > kNumberedBarPx;
        // Bars before time 0 are not drawn but keep their numbers. They are
        // stepped through like the others, so a bar that lands on 0 falls on
        // the side of it that stepping gives; only a start too early to step
        // from in a paint is skipped by arithmetic.
        double t = start;
        long long number = 1;
        if (-start / bar > kMaxBarsStepped)
        {
            const double skipped = std::ceil(-start / bar);
            t = start + skipped * bar;
            number += (long long) skipped;
        }
        for (; t < L; t += bar, ++number)
        {
            if (t >= 0.0)
            {
                if (H > 0)
                {
                    g.setColour(edge.withAlpha((juce::uint8) 0xE6));
                    lineAt(t);
                }
                if (numbered && number % 4 == 1)
                {
                    g.setColour(dim);
                    g.setFont(font(10.0f, false));
                    g.drawText(juce::String(number), juce::Rectangle<float>((float) xOf(t) + 2.0f, 6.0f, 30.0f, 12.0f),
                               juce::Justification::centredLeft, true);
                }
            }
        }
    }

    // Envelope around the middle line.
    g.setColour(accent.withAlpha((juce::uint8) 0x8C));
    const auto& peaks = a.waveform;
    const float middle = kInset + 0.5f * (float) H;
    const size_t n = peaks.size();
    for (size_t i = 0; i < n; ++i)
    {
        const float half = std::min(peaks[i], 1.0f) * kEnvelopeHeight * (float) H;
        if (half > 0.0f)
            g.fillRect(juce::Rectangle<float>((float) (int) (kInset + (double) i / (double) n * W), middle - half, 1.0f,
                                              2.0f * half));
    }

    if (H > 0)
    {
        g.setColour(accent);
        lineAt(start);
    }

    const double play = processor.referencePlayPosition.load();
    if (play >= 0.0 && play <= L && H > 0)
    {
        g.setColour(juce::Colours::white.withAlpha((juce::uint8) 0xD9));
        lineAt(play);
    }
}
} // namespace qzrp
