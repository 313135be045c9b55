// The built MIDI-effect plug-in loads in a host, declares itself and answers MIDI
// with MIDI, as a DAW would meet it.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

TEST(FxPlugin, Vst3LoadsAndPassesMidiThrough)
{
#ifndef QZV_FX_VST3_BINARY_DIR
    GTEST_SKIP() << "this build makes no VST3 MIDI effect to load";
#else
    // <bundle>.vst3/Contents/<arch>/ holds the binary; the host is given the bundle.
    const auto bundle = juce::File(QZV_FX_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    ASSERT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0]->name, "Qz Vesk FX");
    EXPECT_EQ(types[0]->manufacturerName, "Brenvald");

    juce::String error;
    auto plugin = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    ASSERT_NE(plugin, nullptr) << error;
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_TRUE(plugin->producesMidi());
    // The thirty parameters come first; the wrapper adds its own after them
    // (bypass, and controllers carried as parameters, since VST3 has no CC events).
    const auto& params = plugin->getParameters();
    ASSERT_GE(params.size(), 30);
    EXPECT_EQ(params[0]->getName(100), "Stile");
    EXPECT_EQ(params[29]->getName(100), "Volume click");

    plugin->enableAllBuses();
    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> audio(std::max(2, plugin->getTotalNumOutputChannels()), 512);
    audio.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8) 100), 10);
    plugin->processBlock(audio, midi);

    // Stopped, with "thru" on and nothing to play, the played key passes through.
    bool passed = false;
    for (const auto m : midi)
        passed = passed || (m.getMessage().isNoteOn() && m.getMessage().getNoteNumber() == 60);
    EXPECT_TRUE(passed);
    plugin->releaseResources();
#endif
}
