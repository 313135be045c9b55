/*
 * Checks the text that chords, keys, playing styles and left-hand patterns are shown as, including
 * the "?" given for numbers outside a table, and then the values that a fresh result and fresh
 * settings start with.
 */
#include "Records.h"

#include <gtest/gtest.h>

TEST(Records, ChordNames)
{
    struct Case
    {
        qzv::Chord chord;
        const char* name;
    };
    // The five numbers are root, quality, bass, start and end, so { 0, 4, 7, 0, 1 } is root C,
    // quality 4 (m7) and bass G, which reads Cm7/G.
    const Case cases[] = {
        { { 0, 4, 7, 0, 1 }, "Cm7/G" },                                    // slash part for an inverted chord
        { { 2, 0, 6, 0, 1 }, "D/F#" },         { { 2, 0, 2, 0, 1 }, "D" }, // bass on the root: no slash
        { { 10, 14, 10, 0, 1 }, "Bbm(maj7)" }, { { 11, 5, 11, 0, 1 }, "Bm7b5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.chord.name(), c.name);
}

TEST(Records, KeyStyleAndLeftHandNames)
{
    EXPECT_EQ(qzv::keyName(-1, true), "?");
    EXPECT_EQ(qzv::keyName(0, false), "C maggiore");
    EXPECT_EQ(qzv::keyName(9, true), "A minore");
    EXPECT_STREQ(qzv::styleName(0), "Block Chords");
    EXPECT_STREQ(qzv::styleName(5), "Rolf Ashgrove");
    EXPECT_STREQ(qzv::styleName(6), "?");
    EXPECT_STREQ(qzv::styleName(-1), "?");
    EXPECT_STREQ(qzv::leftHandName(7), "Walking bass");
    EXPECT_STREQ(qzv::leftHandName(-1), "?");
    EXPECT_STREQ(qzv::leftHandName(8), "?");
}

TEST(Records, Defaults)
{
    const qzv::Result r;
    // The same -1 that keyName shows as "?", so an untouched result reads as having no known key.
    EXPECT_EQ(r.key, -1);
    EXPECT_FALSE(r.minor);
    EXPECT_TRUE(r.notes.empty() && r.pedals.empty() && r.chords.empty() && r.status.empty());
    const qzv::Params p;
    EXPECT_EQ(p.sustain, 2);
    EXPECT_FLOAT_EQ(p.bassMotion, 0.45f);
    EXPECT_DOUBLE_EQ(p.beatsPerBar, 4.0);
    EXPECT_EQ(p.seed, 1);
}
