// The plug-in state: the block's layout and text forms, round trips, what a
// restore keeps, drops or refuses, and the reload posted for later.
#include "KeptAfterDestruction.h"
#include "MessagePump.h"
#include "ProcessorFixture.h"
#include "TempHome.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

using namespace qzvtest;

namespace
{
// Stored with its lowest byte first, so a block begins 56 43 32 21, as the hand-made blocks in
// UnusableBlocksChangeNothing do.
constexpr juce::uint32 kMagic = 0x21324356;

juce::MemoryBlock stateOf(QzVeskProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// A block as the framework wraps it, from any text and with any stored length.
juce::MemoryBlock wrap(const std::string& text, juce::int64 storedLength = -1)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt((int) kMagic);
    // A negative argument stands for the true length. The parameter has 64 bits so that every
    // 32-bit value can still be passed, 0xFFFFFFFF included; the casts keep its bit pattern.
    out.writeInt((int) (juce::uint32)(storedLength < 0 ? (juce::int64) text.size() : storedLength));
    out.write(text.data(), text.size());
    out.writeByte(0);
    // Cuts the block to the bytes written. Without it the closing zero need not be the last byte.
    out.flush();
    return block;
}

// The XML text alone, without the 8 header bytes and the closing zero. The block must hold at
// least 9 bytes, or the unsigned subtraction wraps round.
std::string documentText(const juce::MemoryBlock& block)
{
    return std::string(static_cast<const char*>(block.getData()) + 8, block.getSize() - 9);
}

// Reads the block with the framework's own function instead of setStateInformation, so what was
// saved is checked independently of the processor's reader. Gives null when the block does not
// parse.
std::unique_ptr<juce::XmlElement> documentOf(const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
}

void restore(QzVeskProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int) block.getSize());
}

// Takes XML text and wraps it with its true length. Inside this function the parameter hides the
// document() helper below.
void restore(QzVeskProcessor& p, const std::string& document) { restore(p, wrap(document)); }

// The value in the parameter's own units, such as 70 for the swing, not the 0 to 1 the host sees.
// The id must exist, since the pointer is used unchecked.
float plain(QzVeskProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

// Builds a document around ready-made XML: nothing is escaped, and rootAttributes needs its
// leading space to stay apart from the tag name.
std::string document(const std::string& children, const std::string& rootAttributes = " preset=\"P\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QzVeskState" + rootAttributes + ">" + children
        + "</QzVeskState>";
}

std::string take(const std::string& text) { return "<Take>" + text + "</Take>"; }
} // namespace

TEST(State, BlockLayoutAndTextForms)
{
    QzVeskProcessor p;
    p.presetName = "Ballata";
    // The notes carry roles 1 and 2, yet the text expected below has four fields per note: the
    // role is not written.
    p.rawTake = { { 0.0, 1.5, 60, 96, 1 }, { 1.5, 2.25, 64, 80, 2 } };
    p.takePedals = { { 0.0, true }, { 2.25, false } };
    const auto block = stateOf(p);

    // Guards the subtractions of 9 below, which are unsigned.
    ASSERT_GT(block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*>(block.getData());
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), kMagic);
    // The stored length counts the text only: the whole block less 8 header bytes and 1 closing
    // zero.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);
    const auto text = documentText(block);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos);

    const auto xml = documentOf(block);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QzVeskState");
    EXPECT_EQ(xml->getStringAttribute("preset"), "Ballata");
    ASSERT_EQ(xml->getNumChildElements(), 4); // no instrument is loaded
    EXPECT_EQ(xml->getChildElement(0)->getTagName(), "QzVesk");
    // One PARAM for each parameter, so adding or removing a parameter changes this number.
    EXPECT_EQ(xml->getChildElement(0)->getNumChildElements(), 30);
    EXPECT_EQ(xml->getChildElement(1)->getTagName(), "Take");
    EXPECT_EQ(xml->getChildElement(2)->getTagName(), "Pedal");
    EXPECT_EQ(xml->getChildElement(1)->getAllSubText(), "0.00000,1.50000,60,96;1.50000,2.25000,64,80;");
    EXPECT_EQ(xml->getChildElement(2)->getAllSubText(), "0.00000,1;2.25000,0;");

    const auto* reference = xml->getChildElement(3);
    EXPECT_EQ(reference->getTagName(), "Reference");
    // The order counts as well as the names, because a different order would give different bytes
    // for the same settings.
    const char* order[] = { "file", "nudge", "beatShift", "tempoFactor", "listen", "gain", "context", "bpm" };
    ASSERT_EQ(reference->getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(reference->getAttributeName(i), order[i]);
    EXPECT_EQ(reference->getStringAttribute("file"), "");
    EXPECT_EQ(reference->getStringAttribute("listen"), "1");
    EXPECT_EQ(reference->getStringAttribute("context"), "1");
    EXPECT_DOUBLE_EQ(reference->getDoubleAttribute("gain"), -6.0);
    EXPECT_DOUBLE_EQ(reference->getDoubleAttribute("bpm"), 120.0);

    // Byte for byte what the framework's own wrapping makes of this document.
    juce::MemoryBlock framework;
    // Wrapping the parsed document again must give identical bytes, which fixes the declaration,
    // the spacing and the closing zero along with the content.
    juce::AudioProcessor::copyXmlToBinary(*xml, framework);
    EXPECT_EQ(framework, block);
}

TEST(State, TimesAreWrittenWithFiveDecimals)
{
    struct Case
    {
        double beats;
        const char* text;
    };
    // Covers rounding down (2.000004) and up (123.456789), a minus sign that survives rounding to
    // zero, and a large time that must not turn into exponent form.
    const Case cases[] = {
        { 1.5, "1.50000" },        { 0.0, "0.00000" },    { 2.000004, "2.00000" }, { 123.456789, "123.45679" },
        { -0.000001, "-0.00000" }, { -3.25, "-3.25000" }, { 0.000005, "0.00001" }, { 1e9 + 0.5, "1000000000.50000" },
    };
    for (const auto& c : cases)
    {
        QzVeskProcessor p;
        // Start and end are the same beat, so one value checks both fields; the pedal line does
        // the same for the third place where a time is written.
        p.rawTake = { { c.beats, c.beats, 60, 90, 0 } };
        p.takePedals = { { c.beats, true } };
        const auto xml = documentOf(stateOf(p));
        const std::string t = c.text;
        EXPECT_EQ(xml->getChildByName("Take")->getAllSubText(), juce::String(t + "," + t + ",60,90;")) << c.beats;
        EXPECT_EQ(xml->getChildByName("Pedal")->getAllSubText(), juce::String(t + ",1;")) << c.beats;
    }
}

TEST(State, RoundTripOnAFreshProcessor)
{
    QzVeskProcessor a;
    // Every parameter away from its default, each by its own amount.
    int i = 0;
    for (auto* parameter : a.getParameters())
    {
        const float step = 0.003f * (float) i;
        // Puts each value on the far side of 0.5 from its default. Parameter 10 has step 0.03: a
        // default of 0.2 gives 0.87, a default of 0.5 gives 0.13. With 30 parameters the step
        // stays at or below 0.087, so no value gets back across the middle.
        parameter->setValueNotifyingHost(parameter->getDefaultValue() < 0.5f ? 0.9f - step : 0.1f + step);
        ++i;
    }
    // The apostrophe and the middle dot check escaping and UTF-8 in an attribute.
    a.presetName = juce::String::fromUTF8("Ballata d'autunno · 2");
    // Pitches run from 21 to 108 and velocities from 1 to 127, all within what the reader accepts;
    // a value outside would be dropped and the sizes below would differ. The times start before
    // beat 0 and have more decimals than are stored.
    for (int n = 0; n < 200; ++n)
        a.rawTake.push_back(
            { n * 0.3333333333 - 4.0, n * 0.3333333333 - 4.0 + 0.123456789, 21 + n % 88, 1 + n % 127, 0 });
    a.takePedals = { { -4.0, true }, { 1.7777777, false }, { 9.5, true } };
    // These four also differ from what a fresh processor holds (on, -6 dB, on, 120), so a setting
    // that was not restored shows up.
    a.listenReference = false;
    a.referenceGainDb = -13.5f;
    a.referenceAsContext = false;
    a.transportBpm = 97.25;

    QzVeskProcessor b;
    // Uses up the re-arrangement a new processor starts with, so the pending flag checked further
    // down can only come from the restore.
    b.timerCallback(); // the first re-arrangement of the empty take
    restore(b, stateOf(a));

    for (auto* parameter : a.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*>(parameter)->paramID;
        EXPECT_FLOAT_EQ(plain(b, id.toRawUTF8()), plain(a, id.toRawUTF8())) << id;
        // Equal values alone would also pass if both processors stood at their defaults, so the
        // restored value must differ from the default as well.
        EXPECT_NE(plain(b, id.toRawUTF8()),
                  dynamic_cast<juce::RangedAudioParameter*>(parameter)->convertFrom0to1(parameter->getDefaultValue()))
            << id;
    }
    EXPECT_EQ(b.presetName, a.presetName);
    ASSERT_EQ(b.rawTake.size(), a.rawTake.size());
    for (size_t n = 0; n < a.rawTake.size(); ++n)
    {
        // Half of the last stored decimal, 0.00001 / 2, is the most that rounding can move a time.
        EXPECT_NEAR(b.rawTake[n].start, a.rawTake[n].start, 5e-6);
        EXPECT_NEAR(b.rawTake[n].end, a.rawTake[n].end, 5e-6);
        EXPECT_EQ(b.rawTake[n].pitch, a.rawTake[n].pitch);
        EXPECT_EQ(b.rawTake[n].velocity, a.rawTake[n].velocity);
        // The text holds no role, so a restored note has role 0.
        EXPECT_EQ(b.rawTake[n].role, 0);
    }
    ASSERT_EQ(b.takePedals.size(), 3u);
    for (size_t n = 0; n < 3; ++n)
    {
        EXPECT_NEAR(b.takePedals[n].time, a.takePedals[n].time, 5e-6);
        EXPECT_EQ(b.takePedals[n].down, a.takePedals[n].down);
    }
    EXPECT_FALSE(b.listenReference.load());
    EXPECT_FLOAT_EQ(b.referenceGainDb.load(), -13.5f);
    EXPECT_FALSE(b.referenceAsContext.load());
    EXPECT_DOUBLE_EQ(b.transportBpm.load(), 97.25);

    // The arrangement is not stored: the next tick makes it from the restored take.
    EXPECT_TRUE(b.reprocessPending.load());
    b.timerCallback();
    EXPECT_FALSE(b.reprocessPending.load());
    // Quantising may move notes but keeps their number, so equal sizes show that the tick worked
    // on the restored take.
    EXPECT_EQ(b.quantisedTake.size(), a.rawTake.size());

    // Written again, the block is the same.
    EXPECT_EQ(stateOf(b), stateOf(a));
}

TEST(State, EmptyTakeWritesEmptyTextsAndReadsBackEmpty)
{
    QzVeskProcessor a;
    const auto xml = documentOf(stateOf(a));
    EXPECT_EQ(xml->getChildByName("Take")->getAllSubText(), "");
    EXPECT_EQ(xml->getChildByName("Pedal")->getAllSubText(), "");

    QzVeskProcessor b;
    // The target starts with a note and a pedal change: an empty element has to clear them, not
    // leave them as they were.
    b.rawTake = { { 0.0, 1.0, 60, 90, 0 } };
    b.takePedals = { { 0.0, true } };
    restore(b, stateOf(a));
    EXPECT_TRUE(b.rawTake.empty());
    EXPECT_TRUE(b.takePedals.empty());
}

TEST(State, TakeAndPedalElementsInsideTheParameterTreeAreNotTheTake)
{
    // A stored parameter tree keeps every child it holds, and so brings along
    // elements named like the take's: each save still writes the take and its
    // pedal changes into the document's own elements.
    const std::string stored = document("<QzVesk><PARAM id=\"density\" value=\"0.3\"/>"
                                        "<Take>9.0,9.5,61,100;</Take><pedal/><Take/><Pedal>7.0,1;</Pedal></QzVesk>"
                                        + take("0.0,1.5,60,96;1.5,2.25,64,80;") + "<Pedal>0.0,1;2.25,0;</Pedal>");
    QzVeskProcessor p;
    restore(p, stored);
    // The first round saves what came from the hand-written document, the second what came from
    // the processor's own save. Stray elements that displaced the take only after being saved once
    // would show in the second.
    for (int round = 0; round < 2; ++round)
    {
        const auto block = stateOf(p);
        const auto xml = documentOf(block);
        ASSERT_NE(xml, nullptr) << round;
        // getChildByName looks at direct children only, so this is the document's own Take and not
        // the one at beat 9 inside the parameter tree.
        EXPECT_EQ(xml->getChildByName("Take")->getAllSubText(), "0.00000,1.50000,60,96;1.50000,2.25000,64,80;")
            << round;
        EXPECT_EQ(xml->getChildByName("Pedal")->getAllSubText(), "0.00000,1;2.25000,0;") << round;

        QzVeskProcessor q;
        restore(q, block);
        ASSERT_EQ(q.rawTake.size(), 2u) << round;
        EXPECT_EQ(q.rawTake[1].pitch, 64) << round;
        EXPECT_DOUBLE_EQ(q.rawTake[1].end, 2.25) << round;
        ASSERT_EQ(q.takePedals.size(), 2u) << round;
        EXPECT_FALSE(q.takePedals[1].down) << round;
        EXPECT_FLOAT_EQ(plain(q, qzvp::id::density), 0.3f) << round;
        // Feeds the save back in, so the next round starts from a block this processor wrote
        // itself.
        restore(p, block);
    }
}

TEST(State, BareParameterTreeAsRoot)
{
    QzVeskProcessor a;
    setPlain(a, qzvp::id::density, 0.9f);
    setPlain(a, qzvp::id::style, 4.0f);
    // The parameter tree as XML, with QzVesk as the root and no QzVeskState around it. Such a
    // document has no preset, take, pedal or reference of its own.
    const auto tree = a.parameters.copyState().createXml();

    QzVeskProcessor b;
    b.presetName = "prima";
    b.rawTake = { { 0.0, 1.0, 60, 90, 0 } };
    b.takePedals = { { 0.0, true } };
    b.transportBpm = 90.0;
    // Cleared by hand so that the check at the end proves the restore asked for the
    // re-arrangement.
    b.reprocessPending = false;
    restore(b, tree->toString(juce::XmlElement::TextFormat().singleLine()).toStdString());

    EXPECT_FLOAT_EQ(plain(b, qzvp::id::density), 0.9f);
    EXPECT_FLOAT_EQ(plain(b, qzvp::id::style), 4.0f);
    // A root without a take means an empty take: the old notes, pedal changes and preset name go,
    // while the tempo stays because only a Reference element sets it.
    EXPECT_TRUE(b.rawTake.empty() && b.takePedals.empty());
    EXPECT_TRUE(b.presetName.isEmpty());
    EXPECT_DOUBLE_EQ(b.transportBpm.load(), 90.0); // no "Reference": the tempo stays
    EXPECT_TRUE(b.reprocessPending.load());
    EXPECT_EQ(b.parameters.state.getType().toString(), "QzVesk");
}

TEST(State, ElementNamesMatchIgnoringCase)
{
    QzVeskProcessor b;
    // The spellings differ in both directions, lower case for some elements and upper case for the
    // pedal, and each must still reach its own part of the state.
    restore(b,
            document("<qzvesk><PARAM id=\"density\" value=\"0.25\"/></qzvesk><take>0,1,60,90;</take>"
                     "<PEDAL>0,1;</PEDAL><reference bpm=\"100\" gain=\"-3\"/>"));
    EXPECT_FLOAT_EQ(plain(b, qzvp::id::density), 0.25f);
    EXPECT_EQ(b.rawTake.size(), 1u);
    EXPECT_EQ(b.takePedals.size(), 1u);
    EXPECT_DOUBLE_EQ(b.transportBpm.load(), 100.0);
    EXPECT_FLOAT_EQ(b.referenceGainDb.load(), -3.0f);
    // The tree keeps its own type whatever the stored spelling.
    EXPECT_EQ(b.parameters.state.getType().toString(), "QzVesk");
}

TEST(State, ReferenceSettingsDefaultsAndLimits)
{
    struct Case
    {
        const char* name;
        std::string attributes;
        double bpm;
        float gain;
        bool listen, context;
    };
    // An attribute that is absent or not finite gives the default, while a finite tempo outside 30
    // to 320 moves to the nearer limit. So bpm 500 becomes 320, but bpm inf becomes 120. The gain
    // 1e300 is finite as a double and overflows only as a float.
    const Case cases[] = {
        { "bpm 10 rises to 30", "bpm=\"10\"", 30.0, -6.0f, true, true },
        { "bpm 500 falls to 320", "bpm=\"500\"", 320.0, -6.0f, true, true },
        { "missing bpm gives 120", "gain=\"-2.5\" listen=\"0\" context=\"0\"", 120.0, -2.5f, false, false },
        { "bpm in range kept", "bpm=\"97.5\" listen=\"1\" context=\"1\"", 97.5, -6.0f, true, true },
        { "nan bpm and gain give the defaults", "bpm=\"nan\" gain=\"nan\"", 120.0, -6.0f, true, true },
        { "infinite bpm and gain give the defaults", "bpm=\"inf\" gain=\"-inf\"", 120.0, -6.0f, true, true },
        { "gain beyond single precision gives the default", "gain=\"1e300\"", 120.0, -6.0f, true, true },
    };
    for (const auto& c : cases)
    {
        QzVeskProcessor b;
        // Every setting starts away from the expected result, so a missing attribute must write
        // its default; keeping the old value would fail.
        b.listenReference = ! c.listen;
        b.referenceAsContext = ! c.context;
        b.referenceGainDb = 1.0f;
        b.transportBpm = 200.0;
        restore(b, document("<Reference " + c.attributes + "/>"));
        EXPECT_DOUBLE_EQ(b.transportBpm.load(), c.bpm) << c.name;
        EXPECT_FLOAT_EQ(b.referenceGainDb.load(), c.gain) << c.name;
        EXPECT_EQ(b.listenReference.load(), c.listen) << c.name;
        EXPECT_EQ(b.referenceAsContext.load(), c.context) << c.name;
    }
}

TEST(State, MalformedAndUnplayableRecordsAreSkipped)
{
    struct Case
    {
        const char* name;
        std::string takeText, pedalText;
        std::vector<qzv::Note> notes;
        std::vector<qzv::Pedal> pedals;
    };
    // A note needs exactly four fields and a pedal change exactly two. In the first case "1,2,62",
    // "2,3,64,80,5" and the empty record go, and notes 60 and 65 stay. Fields are read leniently:
    // "1.5x" is 1.5 and "abc" is 0, so a record of junk times can still be a valid note. "1e400"
    // overflows to infinity and drops its record.
    const Case cases[] = {
        { "three, five and no fields skipped around good ones",
          "0,1,60,90;1,2,62;2,3,64,80,5;;3,4,65,70;",
          "0,1;1;2,0,3;;3,0;",
          { { 0, 1, 60, 90, 0 }, { 3, 4, 65, 70, 0 } },
          { { 0, true }, { 3, false } } },
        { "a last record without its semicolon still counts",
          "0,1,60,90",
          "1.5,1",
          { { 0, 1, 60, 90, 0 } },
          { { 1.5, true } } },
        { "lenient fields: spaces, trailing junk, nothing readable is 0",
          " 1.5x, 2.5 ,60abc,90;abc,1,61,91;",
          " 2,7;x,0;",
          { { 1.5, 2.5, 60, 90, 0 }, { 0, 1, 61, 91, 0 } },
          { { 2, true }, { 0, false } } },
        { "non-finite times skipped",
          "nan,1,60,90;0,inf,60,90;1e400,1e401,60,90;-inf,0,60,90;0,1,62,90;",
          "nan,1;inf,0;4,1;",
          { { 0, 1, 62, 90, 0 } },
          { { 4, true } } },
        { "pitch or velocity out of range dropped",
          "0,1,128,90;0,1,-1,90;0,1,60,0;0,1,60,128;0,1,0,1;0,1,127,127;0,1,99999999999,90;",
          "",
          { { 0, 1, 0, 1, 0 }, { 0, 1, 127, 127, 0 } },
          {} },
        { "ending before its start dropped, ending at its start kept",
          "2,1,60,90;2,2,61,90;",
          "",
          { { 2, 2, 61, 90, 0 } },
          {} },
        { "a pedal flag is down when not 0",
          "",
          "0,2;1,-1;2,00;3,1x;",
          {},
          { { 0, true }, { 1, true }, { 2, false }, { 3, true } } },
    };
    for (const auto& c : cases)
    {
        QzVeskProcessor b;
        restore(b, document(take(c.takeText) + "<Pedal>" + c.pedalText + "</Pedal>"));
        // Must be fatal: the loop below indexes the restored notes by the expected count.
        ASSERT_EQ(b.rawTake.size(), c.notes.size()) << c.name;
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            EXPECT_DOUBLE_EQ(b.rawTake[i].start, c.notes[i].start) << c.name;
            EXPECT_DOUBLE_EQ(b.rawTake[i].end, c.notes[i].end) << c.name;
            EXPECT_EQ(b.rawTake[i].pitch, c.notes[i].pitch) << c.name;
            EXPECT_EQ(b.rawTake[i].velocity, c.notes[i].velocity) << c.name;
        }
        ASSERT_EQ(b.takePedals.size(), c.pedals.size()) << c.name;
        for (size_t i = 0; i < c.pedals.size(); ++i)
        {
            EXPECT_DOUBLE_EQ(b.takePedals[i].time, c.pedals[i].time) << c.name;
            EXPECT_EQ(b.takePedals[i].down, c.pedals[i].down) << c.name;
        }

        // What plays is what the take holds: one on and one off per kept note.
        b.timerCallback();
        ASSERT_NE(b.pendingTake, nullptr);
        // The first case keeps 2 notes and 2 pedal changes, so 2 * 2 + 2 = 6 events. A note that
        // ends at its start still counts as two.
        EXPECT_EQ(b.pendingTake->size(), 2 * c.notes.size() + c.pedals.size()) << c.name;
    }
}

TEST(State, NonFiniteParameterValuesKeepTheCurrentValue)
{
    QzVeskProcessor b;
    // Values set beforehand, so that keeping the current value can be told from storing the bad
    // one.
    setPlain(b, qzvp::id::density, 0.8f);
    setPlain(b, qzvp::id::qSwing, 70.0f);
    setPlain(b, qzvp::id::volume, -3.0f);
    restore(b,
            document("<QzVesk><PARAM id=\"density\" value=\"nan\"/><PARAM id=\"q_swing\" value=\"inf\"/>"
                     "<PARAM id=\"volume\" value=\"1e39\"/><PARAM id=\"humanize\" value=\"0.9\"/></QzVesk>"));
    EXPECT_FLOAT_EQ(plain(b, qzvp::id::density), 0.8f);
    EXPECT_FLOAT_EQ(plain(b, qzvp::id::qSwing), 70.0f);
    EXPECT_FLOAT_EQ(plain(b, qzvp::id::volume), -3.0f);
    EXPECT_FLOAT_EQ(plain(b, qzvp::id::humanize), 0.9f);
    for (auto* parameter : b.getParameters())
        EXPECT_TRUE(std::isfinite(parameter->getValue()));
}

TEST(State, UnusableBlocksChangeNothing)
{
    // A block that would restore without trouble, carrying the name "nuovo". Several cases damage
    // only its header or length, so a refusal there cannot be due to the text.
    const auto valid = []
    {
        QzVeskProcessor a;
        a.presetName = "nuovo";
        return stateOf(a);
    }();
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    // Each level multiplies by ten: c is ten b, b is ten a, a is ten letters, so the one reference
    // in the preset name stands for 1000 characters. The whole block must be refused, not only the
    // name.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE QzVeskState [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<QzVeskState preset=\"&c;\"/>";
    const auto validText = documentText(valid);

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    auto bytes = [](std::initializer_list<int> list)
    {
        juce::MemoryBlock b;
        // Appends the first byte of each int, which on a little-endian machine is its low byte.
        for (int v : list)
            b.append(&v, 1);
        return b;
    };
    // Takes the block by value, so the valid original stays intact for the cases after it.
    auto withMagic = [&](juce::MemoryBlock b, juce::uint32 magic)
    {
        juce::ByteOrder::littleEndianInt(b.getData());
        std::memcpy(b.getData(), &magic, 4);
        return b;
    };
    // The smallest blocks hold no text: eight bytes are only the header, nine add the closing
    // zero. Lengths from 2^31 up are negative as signed numbers and are refused although the text
    // behind them is good. The cut at 60 characters falls after the 38 of the declaration, inside
    // the root's start tag.
    const Case cases[] = {
        { "nothing", {} },
        { "eight bytes", bytes({ 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0 }) },
        { "nine bytes with length 0", bytes({ 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0, 0 }) },
        { "another magic number", withMagic(valid, 0x21324357) },
        { "length of 2^31", wrap(validText, 0x80000000LL) },
        { "length of 2^32 - 1", wrap(validText, 0xFFFFFFFFLL) },
        { "text that is not XML", wrap("QzVeskState preset=nuovo") },
        { "only the declaration", wrap("<?xml version=\"1.0\"?>") },
        { "cut in the middle of the root", wrap(validText.substr(0, 60), 60) },
        { "elements nested 100000 deep", wrap(deep) },
        { "entities that expand without bound", wrap(laughs) },
    };
    for (const auto& c : cases)
    {
        QzVeskProcessor b;
        b.presetName = "vecchio";
        b.rawTake = { { 0.0, 1.0, 60, 90, 0 } };
        b.takePedals = { { 0.0, true } };
        setPlain(b, qzvp::id::density, 0.75f);
        // Cleared so that the last check can show that a refused block does not ask for a
        // re-arrangement either.
        b.reprocessPending = false;
        b.setStateInformation(c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ(b.presetName, "vecchio") << c.name;
        EXPECT_EQ(b.rawTake.size(), 1u) << c.name;
        EXPECT_EQ(b.takePedals.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(plain(b, qzvp::id::density), 0.75f) << c.name;
        EXPECT_FALSE(b.reprocessPending.load()) << c.name;
    }
}

TEST(State, LengthBeyondTheBlockReadsWhatIsThere)
{
    QzVeskProcessor a;
    a.presetName = "lungo";
    const auto text = documentText(stateOf(a));
    QzVeskProcessor b;
    // The largest positive length is accepted, and reading stops where the block does. Only
    // lengths with the top bit set are refused, as the cases above show.
    restore(b, wrap(text, 0x7FFFFFFF));
    EXPECT_EQ(b.presetName, "lungo");
}

TEST(State, MissingReferenceFileRestoresOnlyTheSettings)
{
    TempHome home;
    const auto gone = home.folder.getChildFile("tolta.wav");
    QzVeskProcessor b;
    // An alignment unlike the stored one (0.1, 0.5 and 1), so any of the stored values that got
    // through would be seen.
    b.referenceNudge = 0.3;
    b.referenceTempoFactor = 2.0;
    b.referenceBeatShift = 3;
    // Three paths that cannot be loaded: a file that does not exist, a relative path and a folder.
    for (const auto& path : { gone.getFullPathName(), juce::String("relativo.wav"), home.folder.getFullPathName() })
    {
        restore(b,
                document("<Reference file=\"" + path.toStdString()
                         + "\" nudge=\"0.1\" beatShift=\"1\" tempoFactor=\"0.5\" listen=\"0\" gain=\"-9\" "
                           "context=\"0\" bpm=\"88\"/>"));
        // The reload is posted, not run inside the restore, so messages must be dispatched before
        // it can be said that none took place.
        pumpFor(20);
        EXPECT_FALSE(b.listenReference.load());
        EXPECT_FLOAT_EQ(b.referenceGainDb.load(), -9.0f);
        EXPECT_FALSE(b.referenceAsContext.load());
        EXPECT_DOUBLE_EQ(b.transportBpm.load(), 88.0);
        // The alignment belongs to a recording, so without one it stays untouched, while the
        // listening settings and the tempo are applied at once.
        EXPECT_DOUBLE_EQ(b.referenceNudge, 0.3) << path;
        EXPECT_DOUBLE_EQ(b.referenceTempoFactor, 2.0) << path;
        EXPECT_EQ(b.referenceBeatShift, 3) << path;
        EXPECT_EQ(b.referenceTrack.state.load(), (int) qzref::Track::noReference) << path;
    }
}

// Notes stop at a recording's capacity; pedal changes do not, since an
// imported theme keeps every controller value it has.
TEST(State, TakesBeyondTheRecordingLimitsAreCut)
{
    std::string notes, pedals;
    // Every note ends at beat 1e9, well after its start, so none is dropped for its times and only
    // the limit decides how many remain.
    for (int i = 0; i < QzVeskProcessor::kMaxNotes + 10; ++i)
        notes += std::to_string(i) + ",1e9,60,90;";
    for (int i = 0; i < QzVeskProcessor::kMaxPedals + 10; ++i)
        pedals += std::to_string(i) + ",1;";
    QzVeskProcessor b;
    restore(b, document(take(notes) + "<Pedal>" + pedals + "</Pedal>"));
    EXPECT_EQ(b.rawTake.size(), (size_t) QzVeskProcessor::kMaxNotes);
    EXPECT_EQ(b.takePedals.size(), (size_t) QzVeskProcessor::kMaxPedals + 10);
}

namespace
{
// A second of a quiet sine as a WAV file.
juce::File writeWav(const juce::File& file)
{
    juce::AudioBuffer<float> audio(1, 44100);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample(0, i, 0.3f * std::sin(2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / 44100.0f));
    juce::WavAudioFormat wav;
    // The writer takes over the output stream. Both are gone when the function returns, which
    // completes the WAV header and closes the file before a test loads it.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), 44100.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    return file;
}

// Gives an alignment that differs from a new processor's and is exact in binary (0.125). The path
// goes in unescaped, so it must not contain characters special to XML.
std::string referenceElement(const juce::File& file)
{
    return "<Reference file=\"" + file.getFullPathName().toStdString()
        + "\" nudge=\"0.125\" beatShift=\"-2\" tempoFactor=\"2\" listen=\"1\" gain=\"-4\" context=\"1\" bpm=\"110\"/>";
}
} // namespace

TEST(State, ReferenceIsReloadedAfterTheRestoreWithItsAlignment)
{
    TempHome home;
    const auto file = writeWav(home.folder.getChildFile("riferimento.wav"));
    QzVeskProcessor b;
    restore(b, document(referenceElement(file)));
    // Nothing is loaded inside the restore itself.
    EXPECT_EQ(b.referenceTrack.state.load(), (int) qzref::Track::noReference);
    // The stored nudge is held back together with the file: until the posted reload runs, the old
    // value stands.
    EXPECT_DOUBLE_EQ(b.referenceNudge, 0.0);

    pumpFor(50);
    EXPECT_EQ(b.referenceTrack.file, file);
    // The analysis may be running or finished by now, so the check asks only that the track has
    // left its empty state.
    EXPECT_NE(b.referenceTrack.state.load(), (int) qzref::Track::noReference);
    EXPECT_DOUBLE_EQ(b.referenceNudge, 0.125);
    EXPECT_DOUBLE_EQ(b.referenceTempoFactor, 2.0);
    EXPECT_EQ(b.referenceBeatShift, -2);

    // The next save names the file with the restored alignment.
    const auto xml = documentOf(stateOf(b));
    const auto* reference = xml->getChildByName("Reference");
    EXPECT_EQ(reference->getStringAttribute("file"), file.getFullPathName());
    EXPECT_DOUBLE_EQ(reference->getDoubleAttribute("nudge"), 0.125);
    EXPECT_EQ(reference->getIntAttribute("beatShift"), -2);
    EXPECT_DOUBLE_EQ(reference->getDoubleAttribute("tempoFactor"), 2.0);

    // The analysis, once done, keeps the alignment it was given.
    for (int i = 0; i < 200 && b.referenceTrack.state.load() == qzref::Track::loading; ++i)
        pumpFor(25);
    // The state can change before the message thread has dealt with the result, so messages are
    // dispatched a little longer. A late handler that replaced the alignment would be caught
    // below.
    pumpFor(50);
    EXPECT_DOUBLE_EQ(b.referenceNudge, 0.125);
    EXPECT_EQ(b.referenceBeatShift, -2);
}

TEST(State, ClosingRightAfterARestoreLoadsNothing)
{
    TempHome home;
    const auto file = writeWav(home.folder.getChildFile("riferimento.wav"));
    // Closed before and after one that stays open, each before its posted
    // reload has run: only the open one loads, the others are left alone.
    KeptAfterDestruction<QzVeskProcessor> before, after;
    QzVeskProcessor open;
    // The restores post their reloads in this order, so the surviving processor's message lies
    // between those of the two destroyed ones.
    restore(*before, document(referenceElement(file)));
    restore(open, document(referenceElement(file)));
    restore(*after, document(referenceElement(file)));
    // Both go before any message is dispatched, so their reloads are still waiting when the
    // objects no longer exist.
    before.destroy();
    after.destroy();
    ASSERT_TRUE(runPostedRounds(2));
    EXPECT_TRUE(before.untouched());
    EXPECT_TRUE(after.untouched());
    // Also shows that the posted reloads really ran; otherwise the two checks above would pass for
    // want of anything happening.
    EXPECT_EQ(open.referenceTrack.file, file);
}

TEST(StateHostThread, SavedAndRestoredFromAnotherThreadWhileTheTimerRuns)
{
    QzVeskProcessor a;
    a.presetName = "altrove";
    for (int n = 0; n < 64; ++n)
        a.rawTake.push_back({ n * 0.5, n * 0.5 + 0.25, 48 + n % 24, 90, 0 });
    const auto block = stateOf(a);

    QzVeskProcessor b;
    // Written by the host thread and polled by this one, hence atomic.
    std::atomic<bool> done { false };
    std::thread host(
        [&]
        {
            juce::MemoryBlock saved;
            for (int i = 0; i < 40; ++i)
            {
                // Each pass replaces the take and at once reads the state back, while the timer on
                // the other thread may be re-arranging the take from the pass before.
                restore(b, block);
                b.getStateInformation(saved);
            }
            done = true;
        });
    // The message thread runs the processor's timer (which re-arranges each
    // restored take) until the host thread is through.
    while (! done)
        pumpFor(5);
    // From here on one thread is left, so the plain members can be read without a lock.
    host.join();
    EXPECT_EQ(b.presetName, "altrove");
    EXPECT_EQ(b.rawTake.size(), 64u);
}

TEST(StateHostThread, CallsOnAnotherThreadDoNotWaitForABusyMessageThread)
{
    QzVeskProcessor a;
    a.presetName = "altrove";
    for (int n = 0; n < 64; ++n)
        a.rawTake.push_back({ n * 0.5, n * 0.5 + 0.25, 48 + n % 24, 90, 0 });
    a.takePedals = { { 0.0, true }, { 31.0, false } };
    const auto block = stateOf(a);

    QzVeskProcessor b;
    // Declared outside the thread so that it can be compared afterwards; it is read only after the
    // join.
    juce::MemoryBlock saved;
    std::promise<void> finished;
    auto through = finished.get_future();
    std::thread host(
        [&]
        {
            // Restore and save follow each other with no message dispatched in between, so the
            // save cannot rely on work left to the message thread.
            restore(b, block);
            b.getStateInformation(saved);
            finished.set_value();
        });
    // The message thread is busy here (as with a reference load that waits
    // for its worker) and dispatches nothing until the host's calls are done.
    // The bound only keeps a failing run from hanging.
    const bool done = through.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // In a passing run this ends at once. After a timeout it dispatches messages, so a host call
    // that does wait for this thread can finish and the join below returns.
    while (through.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        pumpFor(5);
    host.join();
    // Checked only after the join: leaving the test with the thread still joinable would end the
    // whole program.
    EXPECT_TRUE(done);
    EXPECT_EQ(b.presetName, "altrove");
    EXPECT_EQ(b.rawTake.size(), 64u);
    EXPECT_EQ(b.takePedals.size(), 2u);
    // The save already holds everything just restored, byte for byte. This works because the times
    // are multiples of a quarter beat, which five decimals hold exactly.
    EXPECT_EQ(saved, block);
}
