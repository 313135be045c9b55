/*
 * Pins down the interval tables that chords are built from, all given as semitones above the root
 * and looked up by a quality number from 0 to 14. The plain template depends on the quality alone,
 * while the tensions and the four-note block sets also change as an amount crosses fixed
 * thresholds. The tests compare whole vectors, so the order of the intervals counts as well as
 * their values. They also hold the templates to stable addresses across calls and threads, and bad
 * qualities to empty results.
 */
#include "Tables.h"

#include <gtest/gtest.h>

#include <thread>

using V = std::vector<int>;

TEST(Tables, TemplatesOfAllQualities)
{
    const V expected[15] = {
        { 0, 4, 7 },     { 0, 3, 7 },     { 0, 4, 7, 10 }, { 0, 4, 7, 11 }, { 0, 3, 7, 10 },
        { 0, 3, 6, 10 }, { 0, 3, 6, 9 },  { 0, 3, 6 },     { 0, 4, 8 },     { 0, 5, 7 },
        { 0, 2, 7 },     { 0, 5, 7, 10 }, { 0, 4, 7, 9 },  { 0, 3, 7, 9 },  { 0, 3, 7, 11 },
    };
    for (int q = 0; q < 15; ++q)
        EXPECT_EQ(qzv::tmpl(q), expected[q]) << "quality " << q;
}

// Callers keep the reference: each quality has its own template, the same one
// on every call and from every thread, and later calls leave it as it was.
TEST(Tables, EachTemplateIsOneObjectThatLaterCallsLeaveAlone)
{
    // Addresses are kept rather than copies, so a table rebuilt on each call, or one shared buffer
    // refilled per quality, would show up below.
    std::vector<const std::vector<int>*> first;
    for (int q = 0; q < 15; ++q)
        first.push_back(&qzv::tmpl(q));
    std::vector<const std::vector<int>*> elsewhere;
    // The temporary thread is joined in the same statement, so the vector it fills by reference is
    // complete before the main thread reads it.
    std::thread(
        [&]
        {
            // Asks in the opposite order to the main thread; inserting at the front still leaves
            // elsewhere[q] holding the address for quality q.
            for (int q = 14; q >= 0; --q)
                elsewhere.insert(elsewhere.begin(), &qzv::tmpl(q));
        })
        .join();
    for (int q = 0; q < 15; ++q)
    {
        SCOPED_TRACE(q);
        EXPECT_EQ(&qzv::tmpl(q), first[(size_t) q]);
        EXPECT_EQ(elsewhere[(size_t) q], first[(size_t) q]);
        // Compares each address with all earlier ones, which covers every pair once.
        for (int other = 0; other < q; ++other)
            EXPECT_NE(first[(size_t) other], first[(size_t) q]) << "quality " << other;
    }
    EXPECT_EQ(*first[0], (V { 0, 4, 7 })) << "the major template after every other was asked for";
    EXPECT_EQ(*first[14], (V { 0, 3, 7, 11 }));
}

TEST(Tables, TensionsHonourStrictThresholds)
{
    struct Case
    {
        const char* what;
        int quality;
        float amount;
        V expected;
    };
    // The amounts sit on and just past each threshold. The literal 0.4f is slightly larger than
    // the double 0.4, so the first row holds only if the comparison is made in single precision.
    const Case cases[] = {
        { "dominant at 0.4 adds nothing", 2, 0.4f, { 2, 9 } },
        { "dominant just above 0.4 adds b9 #9 b13", 2, 0.41f, { 2, 9, 1, 3, 8 } },
        { "dominant at 0.7 has no #11 yet", 2, 0.7f, { 2, 9, 1, 3, 8 } },
        { "dominant above 0.7 adds #11", 2, 0.71f, { 2, 9, 1, 3, 8, 6 } },
        { "major at 0.5 has no #11", 0, 0.5f, { 2, 9 } },
        { "major above 0.5 adds #11", 0, 0.51f, { 2, 9, 6 } },
        { "maj7 above 0.5 adds #11", 3, 0.9f, { 2, 9, 6 } },
        { "6 above 0.5 adds #11", 12, 1.0f, { 2, 9, 6 } },
        { "m7b5 is fixed, low", 5, 0.0f, { 5, 8, 2 } },
        { "m7b5 is fixed, high", 5, 1.0f, { 5, 8, 2 } },
        { "minor", 1, 1.0f, { 2, 5, 9 } },
        { "m7", 4, 0.2f, { 2, 5, 9 } },
        { "dim7", 6, 0.2f, { 2, 5, 8, 11 } },
        { "dim", 7, 0.9f, { 2, 5, 8, 11 } },
        { "aug", 8, 0.9f, { 2, 10 } },
        { "sus4", 9, 0.9f, { 2, 9 } },
        { "sus2", 10, 0.9f, { 2, 9 } },
        { "7sus4", 11, 0.9f, { 2, 9 } },
        { "m6", 13, 0.9f, { 2, 5 } },
        { "m(maj7)", 14, 0.9f, { 2, 5, 9 } },
        { "chord detection's amount", 2, 0.2f, { 2, 9 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qzv::tensionsOf(c.quality, c.amount), c.expected) << c.what;
}

TEST(Tables, BlockSetsHonourStrictThresholds)
{
    struct Case
    {
        const char* what;
        int quality;
        float amount;
        V expected;
    };
    // A richer amount swaps notes instead of adding them: for the dominant, { 0, 4, 7, 10 }
    // becomes { 0, 4, 9, 10 } once 7 gives way to 9, then { 2, 4, 9, 10 } once 0 gives way to 2.
    const Case cases[] = {
        { "dominant at 0.4 keeps its fifth", 2, 0.4f, { 0, 4, 7, 10 } },
        { "dominant at 0.5 trades fifth for 13th", 2, 0.5f, { 0, 4, 9, 10 } },
        { "dominant at 0.75 keeps its root", 2, 0.75f, { 0, 4, 9, 10 } },
        { "dominant at 0.8 trades root for 9th", 2, 0.8f, { 2, 4, 9, 10 } },
        { "major at 0.65 keeps its root", 0, 0.65f, { 0, 4, 7, 9 } },
        { "major at 0.66 takes the 9th", 0, 0.66f, { 2, 4, 7, 9 } },
        { "minor above 0.65", 1, 0.7f, { 2, 3, 7, 10 } },
        { "minor at 0.65", 1, 0.65f, { 0, 3, 7, 10 } },
        { "maj7 above 0.65", 3, 0.66f, { 2, 4, 7, 11 } },
        { "m7 above 0.65", 4, 0.66f, { 2, 3, 7, 10 } },
        { "7sus4 at 0.5", 11, 0.5f, { 0, 5, 7, 10 } },
        { "7sus4 above 0.5", 11, 0.51f, { 2, 5, 7, 10 } },
        { "dim triad gets the full dim7", 7, 0.0f, { 0, 3, 6, 9 } },
        { "dim triad at any amount", 7, 1.0f, { 0, 3, 6, 9 } },
        { "m7b5", 5, 1.0f, { 0, 3, 6, 10 } },
        { "dim7", 6, 1.0f, { 0, 3, 6, 9 } },
        { "aug", 8, 1.0f, { 0, 4, 8, 10 } },
        { "sus4", 9, 1.0f, { 0, 2, 5, 7 } },
        { "sus2", 10, 1.0f, { 0, 2, 7, 9 } },
        { "6", 12, 1.0f, { 0, 4, 7, 9 } },
        { "m6", 13, 1.0f, { 0, 3, 7, 9 } },
        { "m(maj7)", 14, 1.0f, { 0, 3, 7, 11 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qzv::blockSet(c.quality, c.amount), c.expected) << c.what;

    // Even the three-note qualities must fill four places, at the low, middle and high amounts
    // alike.
    for (int q = 0; q < 15; ++q)
        for (float a : { 0.0f, 0.5f, 1.0f })
            EXPECT_EQ(qzv::blockSet(q, a).size(), 4u) << "quality " << q;
}

TEST(Tables, BadArgumentsGiveEmptyResults)
{
    // -1 and 15 are the nearest numbers outside the table on either side.
    for (int q : { -1, 15, 1000 })
    {
        EXPECT_TRUE(qzv::tmpl(q).empty());
        EXPECT_TRUE(qzv::tensionsOf(q, 0.5f).empty());
        EXPECT_TRUE(qzv::blockSet(q, 0.5f).empty());
    }
    // An amount that is not a number passes no threshold.
    EXPECT_EQ(qzv::tensionsOf(2, std::numeric_limits<float>::quiet_NaN()), (V { 2, 9 }));
    // Every ordered comparison with NaN is false, so the result is the same as for a dominant at a
    // low amount.
    EXPECT_EQ(qzv::blockSet(2, std::numeric_limits<float>::quiet_NaN()), (V { 0, 4, 7, 10 }));
}
