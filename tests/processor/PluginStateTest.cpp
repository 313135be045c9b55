// The state through the built MIDI-effect plug-ins loaded in a host: a block
// written by the standalone build (this test runner's processor, instrument
// element included) is read by the effect, and what the effect writes is read
// back here, through VST3 and through LV2.
#include "Parameters.h"
#include "TempHome.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace qzvtest;

namespace
{
float plain(QzVeskProcessor& p, const char* id) { return p.parameters.getRawParameterValue(id)->load(); }

// A standalone state with a take, settings, and an instrument element as the
// instrument slot writes it.
juce::MemoryBlock standaloneBlock(QzVeskProcessor& a)
{
    setPlain(a, qzvp::id::style, 3.0f);
    setPlain(a, qzvp::id::density, 0.2f);
    setPlain(a, qzvp::id::qSwing, 66.5f);
    a.presetName = "Da solo";
    a.rawTake = { { 0.0, 1.5, 60, 96, 0 }, { 1.5, 2.25, 64, 80, 0 } };
    a.takePedals = { { 0.0, true }, { 2.25, false } };
    a.referenceGainDb = -10.0f;
    a.referenceAsContext = false;
    a.transportBpm = 84.0;
    juce::MemoryBlock block;
    a.getStateInformation(block);
    auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int) block.getSize());
    auto* instrument = xml->createNewChildElement("Instrument");
    juce::PluginDescription piano;
    piano.name = "Pianoforte";
    piano.pluginFormatName = "VST3";
    piano.fileOrIdentifier = "/nessun/posto/Pianoforte.vst3";
    instrument->addChildElement(piano.createXml().release());
    const char bytes[] = "stato";
    instrument->setAttribute("state", juce::MemoryBlock(bytes, sizeof bytes).toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}

// What a standalone processor reads from the effect's block.
void expectStandaloneReads(const juce::MemoryBlock& fromEffect)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(fromEffect.getData(), (int) fromEffect.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "QzVeskState");
    EXPECT_EQ(xml->getChildByName("Instrument"), nullptr); // the effect writes none
    EXPECT_EQ(xml->getChildByName("Take")->getAllSubText(), "0.00000,1.50000,60,96;1.50000,2.25000,64,80;");

    QzVeskProcessor b;
    b.setStateInformation(fromEffect.getData(), (int) fromEffect.getSize());
    EXPECT_EQ(b.presetName, "Da solo");
    EXPECT_FLOAT_EQ(plain(b, qzvp::id::style), 3.0f);
    EXPECT_NEAR(plain(b, qzvp::id::density), 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(plain(b, qzvp::id::qSwing), 66.5f);
    ASSERT_EQ(b.rawTake.size(), 2u);
    EXPECT_EQ(b.rawTake[1].pitch, 64);
    EXPECT_DOUBLE_EQ(b.rawTake[1].end, 2.25);
    ASSERT_EQ(b.takePedals.size(), 2u);
    EXPECT_FALSE(b.takePedals[1].down);
    EXPECT_FLOAT_EQ(b.referenceGainDb.load(), -10.0f);
    EXPECT_FALSE(b.referenceAsContext.load());
    EXPECT_DOUBLE_EQ(b.transportBpm.load(), 84.0);
}

// The hosted parameters show what the effect restored (an LV2 host learns of
// them from the control ports, after a block has run).
void expectHostedParameters(juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> audio(std::max(2, plugin.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 2; ++i)
    {
        audio.clear();
        midi.clear();
        plugin.processBlock(audio, midi);
    }
    plugin.releaseResources();

    auto named = [&](const char* name) -> juce::AudioProcessorParameter*
    {
        for (auto* parameter : plugin.getParameters())
            if (parameter->getName(100) == juce::String::fromUTF8(name))
                return parameter;
        return nullptr;
    };
    auto* style = named("Stile");
    auto* density = named("Densit\xc3\xa0");
    ASSERT_NE(style, nullptr);
    ASSERT_NE(density, nullptr);
    EXPECT_NEAR(style->getValue(), 3.0f / 5.0f, 1e-5);
    EXPECT_NEAR(density->getValue(), 0.2f, 1e-5);
}

#ifdef QZV_FX_VST3_BINARY_DIR
// The hosting side wraps the plug-in's own block in XML of its own, in base64.
juce::MemoryBlock vst3Wrap(const juce::MemoryBlock& component)
{
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(state, block);
    return block;
}

juce::MemoryBlock vst3Unwrap(const juce::MemoryBlock& hosted)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hosted.getData(), (int) hosted.getSize()))
        if (auto* c = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(c->getAllSubText());
    return component;
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    const auto bundle = juce::File(QZV_FX_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    if (types.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
}

TEST(PluginState, Vst3EffectReadsTheStandaloneBlockAndWritesOneItReads)
{
    TempHome home;
    QzVeskProcessor a;
    const auto block = standaloneBlock(a);

    auto plugin = loadVst3();
    ASSERT_NE(plugin, nullptr);
    plugin->setStateInformation(vst3Wrap(block).getData(), (int) vst3Wrap(block).getSize());
    expectHostedParameters(*plugin);

    juce::MemoryBlock hosted;
    plugin->getStateInformation(hosted);
    const auto fromEffect = vst3Unwrap(hosted);
    expectStandaloneReads(fromEffect);

    // A second instance restores the first one's project.
    auto second = loadVst3();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(hosted.getData(), (int) hosted.getSize());
    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(vst3Unwrap(again), fromEffect);
}
#endif

#ifdef QZV_FX_LV2_BUNDLE_DIR
// The plug-in's block travels in the LV2 state as one string property, in the
// framework's base64 form.
juce::Range<int> lv2BlockText(const juce::String& turtle)
{
    const int property = turtle.indexOf("StateString");
    const int open = property < 0 ? -1 : turtle.indexOfChar(property, '"');
    const int close = open < 0 ? -1 : turtle.indexOfChar(open + 1, '"');
    return close < 0 ? juce::Range<int>() : juce::Range<int>(open + 1, close);
}

juce::String lv2Text(const juce::MemoryBlock& state)
{
    return juce::String::fromUTF8((const char*) state.getData(), (int) state.getSize());
}

std::unique_ptr<juce::AudioPluginInstance> loadLv2(juce::LV2PluginFormat& format)
{
    const auto folder = juce::File(QZV_FX_LV2_BUNDLE_DIR).getParentDirectory();
    format.searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), true, false);
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, "http://brenvald.studio/plugins/qzveskfx");
    if (types.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
}

// The framework's LV2 host keeps the plug-in classes it reads to the end of
// the process; those are not ours to free.
struct FrameworkLeaksIgnored
{
#if defined(__SANITIZE_ADDRESS__)
    FrameworkLeaksIgnored() { __lsan_disable(); }
    ~FrameworkLeaksIgnored() { __lsan_enable(); }
#endif
};

TEST(PluginState, Lv2EffectReadsTheStandaloneBlockAndWritesOneItReads)
{
    TempHome home;
    [[maybe_unused]] FrameworkLeaksIgnored ignored;
    QzVeskProcessor a;
    const auto block = standaloneBlock(a);

    juce::LV2PluginFormat format;
    auto plugin = loadLv2(format);
    ASSERT_NE(plugin, nullptr);

    // The effect's own state, with the standalone block put in its place.
    juce::MemoryBlock initial;
    plugin->getStateInformation(initial);
    auto turtle = lv2Text(initial);
    const auto range = lv2BlockText(turtle);
    ASSERT_FALSE(range.isEmpty()) << turtle;
    turtle = turtle.replaceSection(range.getStart(), range.getLength(), block.toBase64Encoding());
    plugin->setStateInformation(turtle.toRawUTF8(), (int) turtle.getNumBytesAsUTF8());
    expectHostedParameters(*plugin);

    juce::MemoryBlock saved;
    plugin->getStateInformation(saved);
    const auto savedText = lv2Text(saved);
    juce::MemoryBlock fromEffect;
    fromEffect.fromBase64Encoding(
        savedText.substring(lv2BlockText(savedText).getStart(), lv2BlockText(savedText).getEnd()));
    expectStandaloneReads(fromEffect);

    // A second instance restores the first one's saved state.
    auto second = loadLv2(format);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), (int) saved.getSize());
    expectHostedParameters(*second);
    juce::MemoryBlock again;
    second->getStateInformation(again);
    const auto againText = lv2Text(again);
    juce::MemoryBlock againBlock;
    againBlock.fromBase64Encoding(
        againText.substring(lv2BlockText(againText).getStart(), lv2BlockText(againText).getEnd()));
    EXPECT_EQ(againBlock, fromEffect);
}
#endif
} // namespace
