/*
 * Checks that qzv::estimateKey finds tonic and mode from twelve pitch-class weights, and reports
 * key -1 and major when the weights allow no answer. The first test compares fixed profiles with
 * known keys, including silence and non-finite values. The other two need no known answer: they
 * scale or rotate a profile and compare the new result with that of the original.
 */
#include "Key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Chroma = std::array<float, 12>;

// Each entry has to lie in 0 to 11, as it indexes the array directly; a class listed twice is set
// again, not added up.
Chroma classes(std::initializer_list<int> pcs, float value = 1.0f)
{
    Chroma c {};
    for (int p : pcs)
        c[(size_t) p] = value;
    return c;
}
} // namespace

TEST(Key, EstimatesTonicAndMode)
{
    struct Case
    {
        const char* what;
        Chroma chroma;
        int key;
        bool minor;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One class of weight 1 and one of -2 sum to -1, so a positive weight alone is not enough for
    // a key.
    Chroma negative {};
    negative[0] = 1.0f;
    negative[5] = -2.0f;
    Chroma dMinorScale = classes({ 2, 4, 5, 7, 9, 10, 1 });
    dMinorScale[2] = 3.0f;
    dMinorScale[9] = 2.0f;
    const Case cases[] = {
        { "silence has no key", Chroma {}, -1, false },
        { "a negative total has no key", negative, -1, false },
        { "only C is C major", classes({ 0 }), 0, false },
        { "only A is A major, not A minor", classes({ 9 }), 9, false },
        { "C E G is C major", classes({ 0, 4, 7 }), 0, false },
        { "C Eb G is C minor", classes({ 0, 3, 7 }), 0, true },
        { "twelve equal ones tie: the first candidate", classes({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }), 0, false },
        // In single precision 0.3 leaves rounding residue in the deviations, which favours minor.
        { "twelve equal 0.3 round towards C minor", classes({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, 0.3f), 0, true },
        { "D harmonic minor", dMinorScale, 2, true },
        { "G B D F is G major", classes({ 7, 11, 2, 5 }), 7, false },
        { "not a number has no key", classes({ 0, 4 }, nan), -1, false },
        { "infinite weights have no key", classes({ 0, 4, 7 }, inf), -1, false },
    };
    for (const auto& c : cases)
    {
        // Starts from values that no row expects together, so a call that leaves its outputs
        // untouched fails.
        int key = 99;
        bool minor = true;
        qzv::estimateKey(c.chroma, key, minor);
        EXPECT_EQ(key, c.key) << c.what;
        EXPECT_EQ(minor, c.minor) << c.what;
    }
}

TEST(Key, ScalingKeepsTheKey)
{
    const Chroma profiles[] = {
        classes({ 0, 3, 7 }),
        classes({ 9 }),
        { 0.1f, 0.0f, 2.5f, 0.3f, 0.9f, 1.7f, 0.0f, 0.4f, 0.2f, 2.2f, 0.8f, 0.0f },
        { 3.0f, 0.5f, 1.0f, 0.0f, 2.5f, 1.5f, 0.2f, 2.8f, 0.1f, 1.2f, 0.3f, 0.9f },
    };
    // Far below 1e-3 the 1e-9 floor of the denominator takes over; this range is what callers use.
    for (const auto& base : profiles)
    {
        int key0, key;
        bool minor0, minor;
        qzv::estimateKey(base, key0, minor0);
        // Without a key both sides would be -1 and the comparison below would prove nothing.
        ASSERT_GE(key0, 0);
        for (float f : { 1e-3f, 0.01f, 0.37f, 3.0f, 100.0f, 1e4f, 1e6f })
        {
            Chroma scaled = base;
            for (auto& v : scaled)
                v *= f;
            qzv::estimateKey(scaled, key, minor);
            EXPECT_EQ(key, key0) << "factor " << f;
            EXPECT_EQ(minor, minor0) << "factor " << f;
        }
    }
}

TEST(Key, TransposingTheProfileTransposesTheKey)
{
    const Chroma base = { 3.0f, 0.5f, 1.0f, 0.0f, 2.5f, 1.5f, 0.2f, 2.8f, 0.1f, 1.2f, 0.3f, 0.9f };
    int key0;
    bool minor0;
    qzv::estimateKey(base, key0, minor0);
    for (int shift = 1; shift < 12; ++shift)
    {
        Chroma c {};
        // Moves each weight up by shift classes, wrapping at 12: with shift 2 the weight of C
        // lands on D and that of B on C sharp. The key has to move by the same amount while the
        // mode stays.
        for (int i = 0; i < 12; ++i)
            c[(size_t) ((i + shift) % 12)] = base[(size_t) i];
        int key;
        bool minor;
        qzv::estimateKey(c, key, minor);
        EXPECT_EQ(key, (key0 + shift) % 12) << "shift " << shift;
        EXPECT_EQ(minor, minor0) << "shift " << shift;
    }
}
