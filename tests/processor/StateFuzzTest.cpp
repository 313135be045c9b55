// The state reader on bad input: mutated valid blocks, random and truncated
// blocks, absurd lengths, huge values and deep or wrong XML. Nothing may
// crash or hang, what is read must stay within the program's limits, the
// processor keeps working and a valid block still restores afterwards.
#include "ProcessorFixture.h"

#include <cmath>
#include <cstring>
#include <random>

using namespace qzvtest;

namespace
{
// The seed for the mutations: three notes, one of them before beat 0 and with velocity 1, two
// pedal changes and a tempo other than 120, so that edits hit negative numbers and edge values
// too.
juce::MemoryBlock validBlock()
{
    QzVeskProcessor a;
    a.presetName = "Valido";
    a.rawTake = { { 0.0, 1.5, 60, 96, 0 }, { 1.5, 2.25, 64, 80, 0 }, { -1.0, -0.5, 36, 1, 0 } };
    a.takePedals = { { 0.0, true }, { 2.25, false } };
    a.transportBpm = 100.0;
    juce::MemoryBlock block;
    a.getStateInformation(block);
    return block;
}

// Lays out a block by hand: magic number, stored length, text, closing zero byte. The length is a
// separate argument so that it can disagree with the text.
juce::MemoryBlock wrap(const std::string& text, juce::uint32 storedLength)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt((int) storedLength);
    out.write(text.data(), text.size());
    out.writeByte(0);
    // Trims the block to the bytes written; the stream grows it in larger steps, and the surplus
    // would otherwise count as part of the state.
    out.flush();
    return block;
}

juce::MemoryBlock wrap(const std::string& text) { return wrap(text, (juce::uint32) text.size()); }

// What a restore may leave behind, whatever it was given.
void expectWithinLimits(QzVeskProcessor& p, const char* what)
{
    // An ASSERT here leaves only this helper, not the calling test. A caller that must stop early
    // has to ask HasFatalFailure() itself.
    ASSERT_LE(p.rawTake.size(), (size_t) QzVeskProcessor::kMaxNotes) << what;
    // The reader keeps pedal changes beyond this number, as TakesBeyondTheRecordingLimitsAreCut in
    // StateTest.cpp shows. The bound holds here because the inputs carry few pedal records, so a
    // new case with very many would fail it.
    ASSERT_LE(p.takePedals.size(), (size_t) QzVeskProcessor::kMaxPedals) << what;
    for (const auto& n : p.rawTake)
        ASSERT_TRUE(std::isfinite(n.start) && std::isfinite(n.end) && n.end >= n.start && n.pitch >= 0 && n.pitch <= 127
                    && n.velocity >= 1 && n.velocity <= 127)
            << what;
    for (const auto& e : p.takePedals)
        ASSERT_TRUE(std::isfinite(e.time)) << what;
    const double bpm = p.transportBpm.load();
    ASSERT_TRUE(bpm >= 30.0 && bpm <= 320.0) << what;
    ASSERT_TRUE(std::isfinite(p.referenceGainDb.load())) << what;
    for (auto* parameter : p.getParameters())
        ASSERT_TRUE(std::isfinite(parameter->getValue())) << what;
}

void restore(QzVeskProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int) block.getSize());
}

// Applies one to four random edits, each to the result of the one before. Positions run over the
// whole block, so the magic number, the length field and the closing zero are hit as well as the
// text.
juce::MemoryBlock mutate(const juce::MemoryBlock& original, std::mt19937& random)
{
    std::string bytes(static_cast<const char*>(original.getData()), original.getSize());
    // An index below n, or 0 for n = 0, which avoids a division by zero once earlier edits have
    // emptied the string.
    auto pick = [&](size_t n) { return n == 0 ? (size_t) 0 : (size_t) (random() % n); };
    const int count = 1 + (int) (random() % 4);
    for (int m = 0; m < count; ++m)
    {
        switch (random() % 8)
        {
            case 0:
                if (! bytes.empty())
                    bytes[pick(bytes.size())] ^= (char) (1 << (random() % 8));
                break;
            case 1:
                if (! bytes.empty())
                    bytes[pick(bytes.size())] = (char) random();
                break;
            // Fifteen characters that matter to XML, to records or to numbers, plus the literal's
            // closing zero as the sixteenth. The position may be one past the end, so this edit
            // also works on an empty string.
            case 2: bytes.insert(pick(bytes.size() + 1), 1, "<>/;,=\"&0.-9e\x80\xff"[random() % 16]); break;
            case 3:
                if (! bytes.empty())
                    bytes.erase(pick(bytes.size()), 1 + pick(16));
                break;
            case 4: bytes.resize(pick(bytes.size() + 1)); break;
            case 5:
            {
                // Copies up to 64 bytes to another place, which can double a record, an attribute
                // or half a tag. On an empty string both values are 0 and nothing is inserted.
                const auto from = pick(bytes.size()), length = std::min(bytes.size() - from, 1 + pick(64));
                bytes.insert(pick(bytes.size() + 1), bytes.substr(from, length));
                break;
            }
            case 6:
                if (bytes.size() >= 8)
                {
                    // Overwrites bytes 4 to 7, the stored length. The last two values are negative
                    // when read as a signed 32-bit number, and 0x7FFFFFFF is the largest positive
                    // one.
                    const juce::uint32 lengths[] = {
                        0, 1, (juce::uint32) random(), 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF
                    };
                    const auto length = lengths[random() % 6];
                    std::memcpy(&bytes[4], &length, 4);
                }
                break;
            default:
                if (! bytes.empty())
                    bytes[pick(bytes.size())] = "0123456789"[random() % 10];
                break;
        }
    }
    return juce::MemoryBlock(bytes.data(), bytes.size());
}
} // namespace

TEST(StateFuzz, BadInputNeverBreaksTheReader)
{
    const auto valid = validBlock();
    // Skips the 8 header bytes and drops the closing zero: 8 + 1 = 9.
    const std::string validText(static_cast<const char*>(valid.getData()) + 8, valid.getSize() - 9);
    // One processor takes every input in turn, so each restore starts from whatever the previous
    // one left behind.
    QzVeskProcessor p;
    // The seed is fixed, so a failure comes back at the same step when the same build runs again.
    std::mt19937 random(20261231);

    // Mutated valid blocks.
    for (int i = 0; i < 100000; ++i)
    {
        restore(p, mutate(valid, random));
        expectWithinLimits(p, "mutated");
        // Ends the test at the first bad block instead of reporting the same failure for the rest
        // of the 100000.
        if (HasFatalFailure())
            return;
    }

    // Random bytes, with and without the magic number in front.
    for (int i = 0; i < 3000; ++i)
    {
        std::string bytes((size_t) (random() % 600), '\0');
        for (auto& b : bytes)
            b = (char) random();
        // Even rounds get the right magic number with a random length, so the reader goes on to
        // the length and the text. Odd rounds hand over the bare bytes.
        auto block = i % 2 == 0 ? wrap(bytes, (juce::uint32) random()) : juce::MemoryBlock(bytes.data(), bytes.size());
        restore(p, block);
        expectWithinLimits(p, "random");
    }

    // Every truncation of a valid block, its length field kept.
    for (size_t n = 0; n < valid.getSize(); ++n)
    {
        // The buffer stays whole and only the size passed shrinks, from nothing at all through a
        // partial header to all but the closing zero.
        p.setStateInformation(valid.getData(), (int) n);
        expectWithinLimits(p, "truncated");
    }

    // Absurd lengths around a valid text and around a tiny block.
    for (juce::uint32 length : { 0u, 1u, 8u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu })
    {
        restore(p, wrap(validText, length));
        expectWithinLimits(p, "length");
        restore(p, wrap("", length));
        // The wrapped block has 4 + 4 + 4 + 1 = 13 bytes, and passing 9 leaves the header and a
        // single "<". The temporary block lives until the call returns, so its pointer stays
        // valid.
        p.setStateInformation(wrap("<a/>", length).getData(), 9);
    }

    // Huge values and deep or wrong XML.
    const std::string huge(4 << 20, '9');
    std::string deep, deepEmpty, manyTakes;
    for (int i = 0; i < 200000; ++i)
        deep += "<QzVesk>";
    // The "/>" stands inside a quoted attribute, so each of these opens an element without closing
    // it. Depth counted by searching for "/>" would miss the 20000 levels.
    for (int i = 0; i < 20000; ++i)
        deepEmpty += "<a x=\"/>\">";
    for (int i = 0; i < 50; ++i)
        manyTakes += "<Take>0,1,60,90;</Take>";
    const std::string cases[] = {
        "<QzVeskState preset=\"" + huge + "\"/>",
        "<QzVeskState><Take>" + huge + "</Take><Pedal>" + huge + "</Pedal></QzVeskState>",
        "<QzVeskState><Take>" + huge + "," + huge + "," + huge + "," + huge + ";</Take></QzVeskState>",
        "<QzVeskState><Reference bpm=\"" + huge + "\" gain=\"-" + huge + "\" beatShift=\"" + huge + "\" file=\"/" + huge
            + "\"/></QzVeskState>",
        "<QzVeskState><QzVesk><PARAM id=\"density\" value=\"" + huge + "\"/></QzVesk></QzVeskState>",
        deep,
        "<QzVeskState>" + deepEmpty + "</QzVeskState>",
        "<QzVeskState>" + manyTakes + "</QzVeskState>",
        "<QzVeskState><QzVesk><QzVesk><PARAM id=\"style\" value=\"3\"/></QzVesk></QzVesk></QzVeskState>",
        "<QzVeskState><Take><![CDATA[0,1,60,90;]]></Take><!-- x --></QzVeskState>",
        "<QzVeskState><Take>&#0;&#xFFFFFFFF;&amp;&lt;</Take></QzVeskState>",
        "<QzVeskState></Take></QzVeskState>",
        "<QzVeskState preset=\"a\" preset=\"b\"><Reference listen=\"\" context=\"yes\" bpm=\"\"/></QzVeskState>",
        "<QzVeskState><QzVesk><PARAM/><PARAM id=\"\"/><PARAM id=\"nessuno\" value=\"1\"/><x/></QzVesk></QzVeskState>",
    };
    for (const auto& text : cases)
    {
        restore(p, wrap(text));
        // Forty characters are enough to tell the cases apart; some of the texts run to megabytes.
        expectWithinLimits(p, text.substr(0, 40).c_str());
    }

    // The processor still arranges and plays, and a valid block restores.
    p.timerCallback();
    PreparedProcessor prepared;
    juce::AudioBuffer<float> audio(2, kBlock);
    juce::MidiBuffer midi;
    // A second processor, ready to play, starts from damaged state, so re-arranging and block
    // processing also run on what such a restore leaves.
    restore(prepared.proc, mutate(valid, random));
    prepared.proc.timerCallback();
    prepared.head.play();
    for (int b = 0; b < 8; ++b)
    {
        prepared.proc.processBlock(audio, midi);
        // processBlock is called directly here, so the play head has to be moved on by hand after
        // each block.
        prepared.head.advance(kBlock, kRate);
    }
    // Back to the processor that took all the bad input: every part of the valid block must
    // replace what was left there.
    restore(p, valid);
    EXPECT_EQ(p.presetName, "Valido");
    ASSERT_EQ(p.rawTake.size(), 3u);
    EXPECT_EQ(p.rawTake[1].pitch, 64);
    EXPECT_EQ(p.takePedals.size(), 2u);
    EXPECT_DOUBLE_EQ(p.transportBpm.load(), 100.0);
}
