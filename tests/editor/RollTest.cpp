// The roll painted into an image, read pixel by pixel; the drag-out area's
// thresholds, its busy flag and which file it hands out.
#include "MidiDragSource.h"
#include "ScopedTempDirectory.h"
#include "VeskProcessor.h"
#include "VeskRoll.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qzvtest;

namespace
{
// 416 x 216: the plot is 400 x 200 from (8, 8); chord band y 8..28; notes down to y 208.
constexpr int kW = 416, kH = 216;

// Gives the colour a translucent draw leaves behind: top with its alpha replaced by the given one,
// blended onto base. With an opaque base the result is opaque, so it can be compared with a
// painted pixel.
juce::Colour over(juce::Colour base, juce::Colour top, int alpha)
{
    return base.overlaidWith(top.withAlpha((juce::uint8) alpha));
}

const juce::Colour kPanel = qzvc::panel;
// 0x59 is 89 of 255, so a beat line is the edge colour at about 35 %; a bar line is the same
// colour at full strength.
const juce::Colour kBeat = over(qzvc::panel, qzvc::edge, 0x59);
const juce::Colour kBar = qzvc::edge;
// 0x73 is 115 of 255: black-key rows are the panel darkened by about 45 % of the background
// colour.
const juce::Colour kBlackKey = over(qzvc::panel, qzvc::bg, 0x73);

struct Probe
{
    const char* name;
    int x, y;
    juce::Colour want;
};

// Checks with EXPECT, so one run reports every wrong pixel rather than stopping at the first.
void expectPixels(const juce::Image& image, const std::vector<Probe>& probes, const char* what)
{
    for (const auto& p : probes)
    {
        const auto got = image.getPixelAt(p.x, p.y);
        // Two steps of slack per channel absorb the rounding of 8-bit blending. Alpha is compared
        // as well, so a pixel that was left unpainted fails against an opaque colour.
        const bool near = std::abs(got.getRed() - p.want.getRed()) <= 2
            && std::abs(got.getGreen() - p.want.getGreen()) <= 2 && std::abs(got.getBlue() - p.want.getBlue()) <= 2
            && std::abs(got.getAlpha() - p.want.getAlpha()) <= 2;
        EXPECT_TRUE(near) << what << ": " << p.name << " at (" << p.x << ", " << p.y << ") is "
                          << got.toDisplayString(true) << ", wanted " << p.want.toDisplayString(true);
    }
}

// gtest builds a new fixture for each test, so notes and flags set on the processor do not reach
// the next one. The roll takes the processor in its constructor, so the processor must stay
// declared first: it is built earlier and destroyed later.
struct RollTest : ::testing::Test
{
    QzVeskProcessor processor;
    VeskRoll roll { processor };

    RollTest() { roll.setSize(kW, kH); }

    juce::Image render()
    {
        // The image starts cleared to transparent, and paint is called directly, so no window is
        // needed.
        juce::Image image(juce::Image::ARGB, kW, kH, true);
        juce::Graphics g(image);
        roll.paint(g);
        return image;
    }

    // Switches the roll to the take and leaves it there; the notes go into quantisedTake, while
    // processor.result stays as the test left it.
    juce::Image showTake(const std::vector<qzv::Note>& notes, double bar = 4.0)
    {
        processor.quartersPerBar = bar;
        processor.quantisedTake = notes;
        roll.showOriginal = true;
        return render();
    }
};
} // namespace

TEST_F(RollTest, OneBarAtFourFourShowsItsBarAndBeatLines)
{
    // Pitches 60..64: nine rows of 20 px, row 62 from y 108 to 128 holds no note.
    const auto image = showTake({ { 0.5, 1.5, 60, 100, 0 }, { 2.0, 3.5, 64, 100, 0 } });
    // One bar of 4 beats on 400 px gives x = 8 + 100 * beat, so beat 3 is at 308 and the closing
    // bar line at 408. y 118 is the middle of the empty row 62; y 12 is inside the chord band.
    expectPixels(image,
                 { { "bar line at beat 0", 8, 118, kBar },
                   { "beat line at beat 1", 108, 118, kBeat },
                   { "beat line at beat 2", 208, 118, kBeat },
                   { "beat line at beat 3", 308, 118, kBeat },
                   { "bar line at beat 4", 408, 118, kBar },
                   { "between lines", 58, 118, kPanel },
                   { "bar line through the chord band", 8, 12, kBar },
                   { "bar line at 4 through the chord band", 408, 12, kBar },
                   { "beat lines stop under the chord band", 108, 12, kPanel } },
                 "one bar");
}

TEST_F(RollTest, ViewRunsFromBarToBar)
{
    // Beats 5.5 to 13.2 at 4/4: the view is 4..16, 400 px for 12 beats.
    const auto image = showTake({ { 5.5, 13.2, 60, 100, 0 } });
    // A beat is 33.3 px here: beat 8 falls at 8 + 4 * 33.3 = 141 and beat 5 at 41. y 46 is in the
    // empty row of pitch 62, whose ground is the plain panel.
    expectPixels(image,
                 { { "bar line at beat 4", 8, 12, kBar },
                   { "bar line at beat 8", 141, 12, kBar },
                   { "bar line at beat 12", 274, 12, kBar },
                   { "bar line at beat 16", 408, 12, kBar },
                   { "beat 5 is a beat line", 41, 46, kBeat },
                   { "no bar line at beat 5", 41, 12, kPanel } },
                 "5.5..13.2");
}

TEST_F(RollTest, OnePitchGivesFiveRows)
{
    // Rows of 36 px: 58 (black) 172..208, 59 136..172, 60 100..136, 61 (black) 64..100, 62 28..64.
    const auto image = showTake({ { 5.5, 13.2, 60, 100, 0 } });
    // 0.35 + 0.65 * 100 / 127 is about 0.862, which gives alpha 220 for velocity 100.
    const int alpha = juce::roundToInt((0.35 + 0.65 * 100 / 127.0) * 255.0);
    // x 25 lies between the bar line at 8 and the beat line at 41, and left of the note, which
    // starts at 58. x 200 lies inside the note, between the beat lines at 175 and 208.
    expectPixels(image,
                 { { "pitch 58 shaded", 25, 190, kBlackKey },
                   { "pitch 59 plain", 25, 154, kPanel },
                   { "pitch 60 plain left of the note", 25, 118, kPanel },
                   { "pitch 61 shaded", 25, 82, kBlackKey },
                   { "pitch 62 plain", 25, 46, kPanel },
                   { "the note in the middle row", 200, 118, over(kPanel, qzvc::voicing, alpha) },
                   { "nothing above the middle row", 200, 98, kBlackKey },
                   { "nothing below the middle row", 200, 138, kPanel } },
                 "one pitch");
}

TEST_F(RollTest, VelocitySetsTheAlpha)
{
    // Pitches 60..62: seven rows of 180/7 px; row 60 centred at y 144, row 62 at y 92.
    const auto image = showTake({ { 0.0, 4.0, 60, 127, 0 }, { 0.0, 4.0, 62, 0, 0 } });
    // The floor of 0.35 keeps the softest note visible: 0.35 * 255 is 89.25, rounded to 89. x 60
    // avoids the lines at 8 and 108.
    expectPixels(image,
                 { { "velocity 127 is opaque", 60, 144, qzvc::voicing },
                   { "velocity 0 at alpha 89", 60, 92, over(kPanel, qzvc::voicing, 89) } },
                 "velocity");
}

TEST_F(RollTest, ArrangementShowsRolesAndChords)
{
    processor.quartersPerBar = 4.0;
    // Pitches 48..72: 29 rows of 180/29 px.
    processor.result.notes = {
        { 0.0, 1.0, 72, 127, 1 }, { 1.0, 2.0, 60, 127, 2 }, { 2.0, 3.0, 48, 127, 3 }, { 3.0, 4.0, 61, 127, 0 }
    };
    // At 100 px a beat these chords are 200, 5 and 7 px wide, the last two from x 208 and 213.
    // They bracket the width below which a chord gets no box.
    processor.result.chords = { { 0, 0, 0, 0.0, 2.0 }, { 2, 0, 2, 2.0, 2.05 }, { 7, 0, 7, 2.05, 2.12 } };
    // The take spans the same pitches and the same single bar as the arrangement, so the probe
    // positions hold for both views.
    processor.quantisedTake = { { 0.0, 1.0, 72, 127, 0 }, { 2.0, 3.0, 48, 127, 0 } };
    const double rowH = 180.0 / 29.0;
    // The 3 is the two spare rows under the lowest pitch plus the note's own row, which makes the
    // first part the row's top. Pitch 48: 208 - 18.6 + 3.1 gives y 192.
    const auto centre = [&](int pitch) { return (int) (208 - (pitch - 48 + 3) * rowH + rowH / 2); };
    const juce::Colour box = over(kPanel, qzvc::accent, 0x1F);

    roll.showOriginal = false;
    expectPixels(render(),
                 { { "melody", 50, centre(72), qzvc::accent },
                   { "voicing", 150, centre(60), qzvc::voicing },
                   { "left hand", 250, centre(48), qzvc::left },
                   { "a take's role", 350, centre(61), qzvc::voicing },
                   { "box of a wide chord", 158, 25, box },
                   { "a chord 5 px wide has no box", 210, 25, kPanel },
                   { "a chord 7 px wide has one", 215, 17, box } },
                 "arrangement");

    // The same processor state is painted again with just the flag changed. Both take notes have
    // role 0, so pitch 72 loses the melody colour it had in the arrangement.
    roll.showOriginal = true;
    expectPixels(render(),
                 { { "take notes in the voicing colour", 50, centre(72), qzvc::voicing },
                   { "take notes in the voicing colour, low", 250, centre(48), qzvc::voicing },
                   { "no chord boxes over the take", 158, 25, kPanel },
                   { "no chord boxes over the take, narrow", 215, 17, kPanel } },
                 "take");
}

TEST_F(RollTest, PlayheadWhilePlayingInsideTheView)
{
    const std::vector<qzv::Note> take = { { 0.5, 1.5, 60, 100, 0 } };
    // 0xCC is 204 of 255, so the playhead lets 20 % of the panel through.
    const auto playhead = over(kPanel, qzvc::text, 0xCC);
    struct Case
    {
        const char* name;
        bool playing;
        double beat;
        int x;
        juce::Colour want;
    };
    // Beat 2.5 is at 8 + 250 = 258, midway between two beat lines, so without a playhead the panel
    // shows there. Beat 4.5 would be at x 458, outside the 416 px image and impossible to probe;
    // the last bar line is read instead, to show that the playhead is not held at the edge.
    const Case cases[] = {
        { "playing at beat 2.5", true, 2.5, 258, playhead },
        { "stopped", false, 2.5, 258, kPanel },
        { "playing past the view", true, 4.5, 8 + 450, kPanel },
    };
    for (const auto& c : cases)
    {
        processor.isPlaying = c.playing;
        processor.displayBeat = c.beat;
        const auto image = showTake(take);
        if (c.x < kW)
            expectPixels(image, { { "in the chord band", c.x, 12, c.want }, { "low", c.x, 154, c.want } }, c.name);
        else
            expectPixels(image, { { "at the last bar line", 408, 12, kBar } }, c.name);
    }
}

TEST_F(RollTest, EmptyListShowsOnlyTheHint)
{
    // The chord is there although the notes are not: without notes neither its box nor the grid
    // may appear.
    processor.result.chords = { { 0, 0, 0, 0.0, 4.0 } };
    roll.showOriginal = false;
    const auto image = render();
    // Counts pixels clearly brighter than the panel. The low limit of 50 keeps the check
    // independent of the font that draws the hint.
    int lit = 0;
    for (int y = 30; y < kH - 30; ++y)
        for (int x = 30; x < kW - 30; ++x)
            lit += image.getPixelAt(x, y).getBrightness() > qzvc::panel.getBrightness() + 0.2f ? 1 : 0;
    EXPECT_GT(lit, 50); // the two lines of text
    expectPixels(image, { { "no bar line", 8, 12, kPanel }, { "no chord box", 100, 25, kPanel } }, "empty");
}

TEST_F(RollTest, NotesAreRoundedRectanglesHoweverSmall)
{
    // Each case: the notes that fix the view and the rows, and one probe note.
    // The roll with the probe is compared, pixel by pixel, with the roll
    // without it (velocity far below 0 draws at alpha 0) plus the probe drawn
    // directly as the rounded rectangle its place gives.
    struct Case
    {
        const char* name;
        int lowest, highest;
        qzv::Note probe;
    };
    // At 100 px a beat, 0.001 beats is far below the 2 px minimum width, and 65 rows of 2.8 px
    // less 1 px fall below the minimum height. In the third case 0.045 beats is 4.5 px, less the 1
    // px gap 3.5, and a row of 20 px leaves 19.
    const Case cases[] = {
        { "2 px wide and 2 px high", 40, 100, { 1.0, 1.001, 70, 100, 0 } },
        { "10 px wide, under 3 px high", 40, 85, { 1.0, 1.1, 64, 127, 1 } },
        { "3.5 px wide, 19 px high", 60, 64, { 2.0, 2.045, 62, 60, 3 } },
        { "a long note", 60, 64, { 0.25, 3.5, 62, 90, 2 } },
    };
    for (const auto& c : cases)
    {
        // The first two notes pin the view to beats 0..4 and the rows to lowest..highest. The
        // probe must stay last, because its velocity is changed through back() below.
        std::vector<qzv::Note> notes { { 0.0, 0.5, c.lowest, 100, 0 }, { 3.0, 4.0, c.highest, 100, 0 }, c.probe };
        processor.quartersPerBar = 4.0;
        processor.result.notes = notes;
        roll.showOriginal = false;
        const auto got = render();

        // The probe is silenced rather than removed, so both pictures are laid out from the same
        // list.
        processor.result.notes.back().velocity = -1000;
        auto want = render();
        {
            // Two spare rows on either side and both end pitches counted: 60..64 gives 9 rows of
            // 20 px.
            const float rowH = 180.0f / (float) (c.highest - c.lowest + 5);
            const auto x = [](double t) { return (float) (8.0 + t / 4.0 * 400.0); };
            const float top = 208.0f - (float) (c.probe.pitch - c.lowest + 3) * rowH;
            const float alpha = (float) (0.35 + 0.65 * c.probe.velocity / 127.0);
            const auto colour = c.probe.role == 1 ? qzvc::accent : c.probe.role == 3 ? qzvc::left : qzvc::voicing;
            // Drawn on top of the finished picture, so the blend has the same ground as in the
            // roll. The enclosing block ends the Graphics object before the pixels are read.
            juce::Graphics g(want);
            g.setColour(colour.withAlpha((juce::uint8) juce::roundToInt(alpha * 255.0f)));
            g.fillRoundedRectangle(x(c.probe.start), top + 0.5f,
                                   std::max(x(c.probe.end) - x(c.probe.start) - 1.0f, 2.0f),
                                   std::max(rowH - 1.0f, 2.0f), 2.0f);
        }
        int differing = 0;
        for (int y = 0; y < kH; ++y)
            for (int xx = 0; xx < kW; ++xx)
            {
                // One step of slack is enough, as both pictures come from the same kind of fill.
                const auto a = got.getPixelAt(xx, y), b = want.getPixelAt(xx, y);
                differing += std::abs(a.getRed() - b.getRed()) > 1 || std::abs(a.getGreen() - b.getGreen()) > 1
                        || std::abs(a.getBlue() - b.getBlue()) > 1
                    ? 1
                    : 0;
            }
        EXPECT_EQ(differing, 0) << c.name;
    }
}

TEST_F(RollTest, LongTakesKeepTheirBeatLines)
{
    // Bars longer than four beats, more than four beats to a pixel but fewer
    // bars than pixels: some columns hold beat lines and no bar line.
    struct Case
    {
        const char* name;
        double bar, beats;
    };
    // At 5/4 there are 4.5 beats to a pixel and 360 bars on 400 columns, so at least 40 columns
    // hold no bar line. The 2499 beats at 7/4 are exactly 357 bars.
    const Case cases[] = {
        { "5/4, 1800 beats on 400 px", 5.0, 1800.0 },
        { "12/8, 2000 beats on 400 px", 6.0, 2000.0 },
        { "7/4, 2500 beats on 400 px", 7.0, 2499.0 },
    };
    for (const auto& c : cases)
    {
        // One pitch: the row of pitch 62 (y 28..64) is plain and holds no note.
        const auto image = showTake({ { 0.0, c.beats, 60, 100, 0 } }, c.bar);
        int beatOnly = 0, blank = 0;
        // Leaves out the columns at both ends of the plot, where the outer bar lines stand.
        for (int x = 9; x < 407; ++x)
        {
            if (image.getPixelAt(x, 12) != kPanel)
                continue; // a bar line crosses the chord band here
            ++beatOnly;
            // With more than four beats to a pixel, every column holds at least one beat, so a
            // plain panel pixel means that its beat line was dropped.
            blank += image.getPixelAt(x, 46) == kPanel ? 1 : 0;
        }
        // Makes sure that enough columns without a bar line were found for the next check to mean
        // something.
        EXPECT_GT(beatOnly, 10) << c.name;
        EXPECT_EQ(blank, 0) << c.name;
    }
}

TEST_F(RollTest, AbsurdBeatsPaintQuickly)
{
    // A damaged file can put a note a billion beats away; painting must still end.
    const auto image = showTake({ { 0.0, 1.0, 60, 100, 0 }, { 1e9, 1e9 + 1, 62, 100, 0 } });
    const int alpha = juce::roundToInt((0.35 + 0.65 * 100 / 127.0) * 255.0);
    // The note is far narrower than a pixel and gets the minimum width. Its expected ground is the
    // bare panel: no bar line may show at x 8 at this scale.
    expectPixels(image, { { "the first note, two pixels wide", 8, 143, over(kPanel, qzvc::voicing, alpha) } },
                 "absurd");
}

namespace
{
// Records the drags it would hand to the system instead of starting them.
struct RecordingDragSource : MidiDragSource
{
    using MidiDragSource::MidiDragSource;
    // Every path asked for, in order, including those of refused drags.
    std::vector<juce::String> started;
    // The callback of the latest drag, held back so that the test decides when the system reports
    // the end. Empty until a drag has been asked for.
    std::function<void()> finish;
    bool systemAccepts = true;

    bool startExternalDrag(const juce::String& path, std::function<void()> finished) override
    {
        started.push_back(path);
        finish = std::move(finished);
        return systemAccepts;
    }
};

struct DragTest : ::testing::Test
{
    // Declared first, so the directory exists before the processor and the source are built and
    // outlives both.
    ScopedTempDirectory temp;
    QzVeskProcessor processor;
    RecordingDragSource source { processor };

    DragTest()
    {
        source.setSize(170, 36);
        // Both versions hold a note, so either choice has something to write; a test empties the
        // one it needs empty.
        processor.result.notes = { { 0.0, 1.0, 60, 90, 1 } };
        processor.quantisedTake = { { 0.0, 1.0, 62, 90, 0 } };
    }

    // Builds a drag event whose press point stays at (20, 18), so the distance dragged is the
    // length of (dx, dy), whatever events came before.
    juce::MouseEvent move(float dx, float dy)
    {
        const juce::Point<float> down { 20.0f, 18.0f };
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 down + juce::Point<float> { dx, dy },
                 {},
                 juce::MouseInputSource::defaultPressure,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &source,
                 &source,
                 now,
                 down,
                 now,
                 1,
                 true };
    }
};
} // namespace

TEST_F(DragTest, StartsOnlyFromSixPixels)
{
    struct Case
    {
        const char* name;
        float dx, dy;
        bool starts;
    };
    const Case cases[] = {
        { "5 px across", 5.0f, 0.0f, false },
        { "3 by 4 is 5 px", 3.0f, 4.0f, false },
        { "5.4 px rounds to 5", 5.4f, 0.0f, false },
        { "5.6 px rounds to 6", 5.6f, 0.0f, true },
        { "6 px up", 0.0f, -6.0f, true },
    };
    for (const auto& c : cases)
    {
        source.started.clear();
        // Clears the busy flag a previous case may have left; otherwise a case that should start
        // would be ignored.
        source.mouseUp(move(0, 0));
        source.mouseDrag(move(c.dx, c.dy));
        EXPECT_EQ(source.started.size(), c.starts ? 1u : 0u) << c.name;
        EXPECT_EQ(source.dragging, c.starts) << c.name;
    }
}

TEST_F(DragTest, OneDragAtATime)
{
    source.mouseDrag(move(10, 0));
    // Further movement of the same gesture: the busy flag holds it back.
    source.mouseDrag(move(20, 0));
    EXPECT_EQ(source.started.size(), 1u);
    EXPECT_TRUE(source.dragging);

    // The system's end report frees the area without a mouse-up.
    source.finish();
    EXPECT_FALSE(source.dragging);
    source.mouseDrag(move(30, 0));
    EXPECT_EQ(source.started.size(), 2u);

    // The reverse: the second drag's callback has not run, and the mouse-up alone frees the area.
    source.mouseUp(move(30, 0));
    EXPECT_FALSE(source.dragging);

    // A drag the system refuses leaves the area free for the next try.
    source.systemAccepts = false;
    source.mouseDrag(move(30, 0));
    EXPECT_EQ(source.started.size(), 3u);
    EXPECT_FALSE(source.dragging);
}

TEST_F(DragTest, HandsOutTheChosenVersion)
{
    const auto folder = temp.folder.getChildFile("Qz Vesk");
    // wantsArrangement is not set yet, and the arrangement is the version handed out then.
    source.mouseDrag(move(10, 0));
    ASSERT_EQ(source.started.size(), 1u);
    EXPECT_EQ(source.started[0], folder.getChildFile("Qz Vesk - Block Chords.mid").getFullPathName());

    // The recorder does not report an end by itself, so the flag has to be released before the
    // next drag.
    source.mouseUp(move(10, 0));
    source.wantsArrangement = [] { return false; };
    source.mouseDrag(move(10, 0));
    ASSERT_EQ(source.started.size(), 2u);
    EXPECT_EQ(source.started[1], folder.getChildFile("Qz Vesk - originale.mid").getFullPathName());

    // Nothing written, nothing dragged.
    source.mouseUp(move(10, 0));
    processor.quantisedTake.clear();
    source.mouseDrag(move(10, 0));
    EXPECT_EQ(source.started.size(), 2u);
    EXPECT_FALSE(source.dragging);
}

TEST_F(DragTest, LooksIdleUntilSomethingIsArranged)
{
    // The ready face is translucent, so the background has to be filled in first to give an opaque
    // colour to compare.
    const auto face = [&]
    {
        juce::Image image(juce::Image::ARGB, 170, 36, true);
        juce::Graphics g(image);
        g.fillAll(qzvc::bg); // the window behind it
        source.paint(g);
        return image;
    };
    const std::vector<Probe> idle { { "idle face", 6, 18, qzvc::knob } };
    const std::vector<Probe> ready { { "face with an arrangement", 6, 18, over(qzvc::bg, qzvc::accent, 0x2E) } };
    // A take but no arrangement, showing the take: still idle.
    processor.result.notes.clear();
    source.wantsArrangement = [] { return false; };
    expectPixels(face(), idle, "take only");
    // wantsArrangement still returns false here: the face depends on whether arranged notes exist,
    // not on which version is chosen.
    processor.result.notes = { { 0.0, 1.0, 60, 90, 1 } };
    expectPixels(face(), ready, "arranged");
}
