// The audio thread against the message thread on one slot: blocks keep running
// on their own thread while instruments are swapped in and out, prepared and
// emptied; the block either renders the instrument or leaves it out, never
// waits. The instruments here are the test's own, so the thread sanitizer sees
// every access.
#include "HostingSupport.h"
#include "ProcessorFixture.h"

#include <atomic>
#include <thread>

using namespace qzvtest;

namespace
{
// Writes a constant into every output channel: its presence in a block is plain to see.
struct ConstantInstrument : juce::AudioPluginInstance
{
    explicit ConstantInstrument(float v)
        : juce::AudioPluginInstance(BusesProperties().withOutput("Out", juce::AudioChannelSet::stereo(), true)),
          value(v)
    {
    }
    void fillInPluginDescription(juce::PluginDescription& d) const override { d.name = "Constant"; }
    const juce::String getName() const override { return "Constant"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& b, juce::MidiBuffer&) override
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(b.getWritePointer(c), value, b.getNumSamples());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    const float value;
};
} // namespace

TEST(SlotConcurrency, BlocksRunOnWhileInstrumentsAreSwappedPreparedAndEmptied)
{
    PreparedProcessor rig;
    auto& slot = rig.proc.instrumentSlot;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, unexpected { 0 };

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            midi.ensureSize(4096);
            while (! stop.load())
            {
                midi.clear();
                rig.proc.processBlock(buffer, midi);
                // Either an instrument's constant, or no instrument sound at all
                // (an empty slot with the piano silent, or a busy lock).
                const float s = buffer.getSample(0, kBlock / 2);
                if (s != 0.0f && s != 0.25f && s != 0.5f)
                    unexpected.fetch_add(1);
                blocks.fetch_add(1);
            }
        });

    for (int i = 0; i < 300; ++i)
    {
        slot.swapIn(std::make_unique<ConstantInstrument>(i % 2 == 0 ? 0.25f : 0.5f), {});
        if (i % 7 == 0)
            slot.prepare(kRate, kBlock);
        if (i % 5 == 0)
            slot.unload();
        std::this_thread::yield();
    }
    const int target = blocks.load() + 20;
    while (blocks.load() < target)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(blocks.load(), 20);
}
