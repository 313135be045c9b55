// The analysis on synthetic recordings: time grid, harmony and suggestions.
#include "Analyser.h"
#include "Signals.h"

#include <gtest/gtest.h>

using qzref::Analyser;
using qzref::Analysis;
using qzreftest::Piece;

namespace
{
Analysis analyse(const Piece& p) { return Analyser().analyse(qzreftest::renderAudio(p)); }

std::string describe(const Analysis& a)
{
    std::string s = "ok " + std::to_string(a.ok) + " msg '" + a.message.toStdString() + "' bpm "
                  + std::to_string(a.bpm) + " conf " + std::to_string(a.tempoConfidence) + " dbl "
                  + std::to_string(a.tempoDoubled) + " hlv " + std::to_string(a.tempoHalved) + " onsets "
                  + std::to_string(a.onsetsPerBeat) + " bass " + std::to_string(a.bassOnsetsPerBeat) + " swing "
                  + std::to_string(a.swingRatio) + "/" + std::to_string(a.swingDetected) + " down "
                  + std::to_string(a.firstDownbeatSeconds) + " phase " + std::to_string(a.downbeatPhase)
                  + " key " + std::to_string(a.keyRoot) + (a.keyMinor ? "m" : "") + " chords";
    for (size_t i = 0; i < a.chordNames.size() && i < 12; ++i)
        s += " " + a.chordNames[i].toStdString();
    return s;
}
} // namespace

TEST(ReferenceTempo, ClickTracksAtKnownTempi)
{
    // Clicks have low end too, one bass attack per beat: a first estimate of
    // half the tempo is doubled back.
    struct Case { double bpm; bool doubled; };
    for (const auto& c : { Case { 72.0, false }, Case { 100.0, false }, Case { 120.0, false },
                           Case { 140.0, false }, Case { 200.0, true } })
    {
        const double bpm = c.bpm;
        Piece p;
        p.bpm = bpm;
        p.seconds = 24.0;
        const auto a = analyse(p);
        SCOPED_TRACE(describe(a));
        ASSERT_TRUE(a.ok);
        EXPECT_NEAR(a.bpm, bpm, bpm * 0.01);
        EXPECT_FALSE(a.rubato);
        EXPECT_EQ(a.tempoDoubled, c.doubled);
        EXPECT_FALSE(a.tempoHalved);
    }
}

TEST(ReferenceTempo, BassOnEveryHalfBeatDoublesNinetyToOneEighty)
{
    Piece p;
    p.bpm = 90.0;
    p.seconds = 24.0;
    p.bass = 0.8f;
    p.bassPerBeat = 2;
    const auto a = analyse(p);
    SCOPED_TRACE(describe(a));
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.tempoDoubled);
    EXPECT_NEAR(a.bpm, 180.0, 2.0);
}

TEST(ReferenceTempo, OneSeventyStaysWhenDoublingWouldPassTheLimit)
{
    Piece p;
    p.bpm = 170.0;
    p.seconds = 24.0;
    p.bass = 0.8f;
    p.bassPerBeat = 2;
    const auto a = analyse(p);
    SCOPED_TRACE(describe(a));
    ASSERT_TRUE(a.ok);
    EXPECT_FALSE(a.tempoDoubled);
    EXPECT_FALSE(a.tempoHalved);
    EXPECT_NEAR(a.bpm, 170.0, 2.0);
}

TEST(ReferenceSwing, OffBeatsAtTwoThirdsAreSwungAndHalvesStraight)
{
    Piece swung;
    swung.bpm = 140.0;
    swung.offBeat = 0.25f;
    swung.offBeatAt = 2.0 / 3.0;
    const auto a = analyse(swung);
    SCOPED_TRACE(describe(a));
    ASSERT_TRUE(a.ok);
    EXPECT_TRUE(a.swingDetected);
    EXPECT_NEAR(a.swingRatio, 0.63, 0.021);

    Piece straight = swung;
    straight.offBeatAt = 0.5;
    const auto b = analyse(straight);
    SCOPED_TRACE(describe(b));
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.swingRatio, 0.5);
}

TEST(ReferenceHarmony, ChordsPerBar)
{
    Piece p;
    p.bpm = 120.0;
    p.seconds = 24.0;
    p.lead = 0.3;
    p.downbeatClick = 0.3f;
    p.bars = { { 60, 64, 67 }, { 60, 63, 67 }, { 65, 69, 72 }, { 67, 71, 74, 77 } };
    p.bassLine = { 48, 48, 48, 48, 48, 48, 48, 48, 41, 41, 41, 41, 43, 43, 43, 43 };
    const auto a = analyse(p);
    SCOPED_TRACE(describe(a));
    ASSERT_TRUE(a.ok);
    EXPECT_NEAR(a.bpm, 120.0, 1.2);
    EXPECT_NEAR(a.firstDownbeatSeconds, 0.3, 0.03);
    const std::vector<juce::String> cycle { "C", "Cm", "F", "G7" };
    ASSERT_GE(a.chordNames.size(), 10u);
    for (size_t bar = 0; bar + 1 < a.chordNames.size(); ++bar)
        EXPECT_EQ(a.chordNames[bar], cycle[bar % 4]) << "bar " << bar;
    EXPECT_EQ(a.keyRoot, 0);
}
