// The preview piano when it becomes the output again, after a load that
// failed or an instrument unloaded: what it played before was released
// elsewhere meanwhile, so it starts silent.
#include "HostingSupport.h"
#include "ProcessorFixture.h"

using namespace qzltest;
using namespace qzvtest;

TEST(HostedPreviewPiano, StartsSilentWhenItBecomesTheOutputAgain)
{
    struct Case
    {
        const char* what;
        void (*away)(QzVeskProcessor&); // while the chord sounds
        void (*back)(QzVeskProcessor&); // after it has ended
    };
    const Case cases[] = {
        { "a load that fails",
          [](QzVeskProcessor& p)
          {
              juce::PluginDescription missing;
              missing.name = "Missing";
              missing.pluginFormatName = "VST3";
              missing.fileOrIdentifier = "/nonexistent/Missing.vst3";
              p.loadInstrument(missing, {});
          },
          [](QzVeskProcessor& p) { pumpUntil([&] { return ! p.instrumentSlot.loading.load(); }); } },
        { "an instrument loaded, then the piano chosen again",
          [](QzVeskProcessor& p)
          {
              p.loadInstrument(fixtureDescription(), {});
              pumpUntil([&] { return ! p.instrumentSlot.loading.load(); });
          },
          [](QzVeskProcessor& p) { p.instrumentSlot.unload(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PreparedProcessor rig;
        auto& p = rig.proc;
        std::vector<qzv::Note> chord;
        for (int pitch : { 48, 55, 64 })
            chord.push_back({ 0.0, 1.0, pitch, 110, 2 });
        p.publish(QzVeskProcessor::buildSeq(chord, {}), nullptr);
        rig.head.play();
        juce::AudioBuffer<float> audio(2, kBlock);
        const auto playUntil = [&](double beat)
        {
            float peak = 0.0f;
            while (rig.head.beat < beat)
            {
                juce::MidiBuffer midi;
                p.processBlock(audio, midi);
                rig.head.advance(kBlock, kRate);
                peak = std::max(peak, audio.getMagnitude(0, 0, kBlock));
            }
            return peak;
        };
        ASSERT_GT(playUntil(0.5), 0.05f) << "the piano plays the chord";
        c.away(p);
        playUntil(1.5); // the chord ends while the piano is not the output
        c.back(p);
        ASSERT_EQ(p.instrumentSlot.instance, nullptr);
        ASSERT_FALSE(p.instrumentSlot.loading.load());
        EXPECT_LT(playUntil(2.5), 1e-6f) << "nothing is scheduled, nothing may sound";
    }
}
