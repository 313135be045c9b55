// The MIDI-effect build's state: the instrument build's document without an
// instrument; an instrument in a block from the other build is ignored.
#include "VeskProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Takes the state as a host does when it saves. The block holds the XML in the framework's binary
// wrapping, so the tests unwrap it with getXmlFromBinary and do not read it as text.
juce::MemoryBlock stateOf(QzVeskProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}
} // namespace

TEST(FxState, NoInstrumentIsWritten)
{
    QzVeskProcessor p;
    p.rawTake = { { 0.0, 1.0, 60, 100, 0 } };
    const auto block = stateOf(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
    // getXmlFromBinary gives null for a block it cannot read, so the test stops here before xml is
    // dereferenced.
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName("QzVeskState"));
    // Only the take was filled in above, so Pedal and Reference must be written even when nothing
    // was put into them.
    for (const char* element : { "Take", "Pedal", "Reference" })
        EXPECT_NE(xml->getChildByName(element), nullptr) << element;
    EXPECT_EQ(xml->getChildByName("Instrument"), nullptr);
}

TEST(FxState, AnInstrumentFromTheOtherBuildIsIgnored)
{
    QzVeskProcessor source;
    source.rawTake = { { 0.0, 1.0, 60, 100, 0 }, { 1.0, 2.0, 64, 90, 0 } };
    source.presetName = "Ballata";
    source.transportBpm = 96.0;
    // The parsed XML is a copy of its own, so the block may go when the lambda returns.
    auto xml = [&]
    {
        const auto block = stateOf(source);
        return juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
    }();
    ASSERT_NE(xml, nullptr);
    auto* instrument = xml->createNewChildElement("Instrument");
    instrument->setAttribute("name", "Some Synth");
    instrument->addTextElement("AAAA");

    juce::MemoryBlock withInstrument;
    juce::AudioProcessor::copyXmlToBinary(*xml, withInstrument);
    // A second processor that was given nothing but the block, so the take, name and tempo below
    // must come from it.
    QzVeskProcessor p;
    p.setStateInformation(withInstrument.getData(), (int) withInstrument.getSize());
    EXPECT_EQ(p.rawTake.size(), 2u);
    EXPECT_EQ(p.presetName, "Ballata");
    EXPECT_DOUBLE_EQ(p.transportBpm.load(), 96.0);

    // Written again, the instrument is not carried along.
    const auto again = stateOf(p);
    const auto rewritten = juce::AudioProcessor::getXmlFromBinary(again.getData(), (int) again.getSize());
    ASSERT_NE(rewritten, nullptr);
    EXPECT_EQ(rewritten->getChildByName("Instrument"), nullptr);
}
