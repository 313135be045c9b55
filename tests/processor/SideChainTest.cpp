// The side-chain in the processor: the block loop feeds the listener only from
// the "Contesto" bus and only with "context" on, and the re-arrangement takes
// what it heard as the harmonic context.
#include "Arranger.h"
#include "ProcessorFixture.h"
#include "SameNotes.h"

#include <cmath>

using namespace qzvtest;

namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;

struct Layout
{
    juce::AudioChannelSet mainInput, sideChain;
};

// A prepared processor with the given input buses, fed blocks whose main
// input carries one sine and whose side-chain carries another.
struct Listening : PreparedProcessor
{
    long long sample = 0;

    explicit Listening(const Layout& layout)
    {
        auto buses = proc.getBusesLayout();
        buses.inputBuses.getReference(0) = layout.mainInput;
        buses.inputBuses.getReference(1) = layout.sideChain;
        EXPECT_TRUE(proc.setBusesLayout(buses));
        proc.prepareToPlay(kRate, kBlock);
    }

    void setContext(bool on)
    {
        auto* p = proc.parameters.getParameter(qzvp::id::context);
        p->setValueNotifyingHost(on ? 1.0f : 0.0f);
    }

    void run(int blocks, double sideChainHz, double mainHz = 110.0)
    {
        const int inputs = proc.getTotalNumInputChannels();
        const int first = proc.getChannelIndexInProcessBlockBuffer(true, 1, 0);
        const int sideChannels = proc.getChannelCountOfBus(true, 1);
        juce::AudioBuffer<float> audio(std::max(inputs, proc.getTotalNumOutputChannels()), kBlock);
        for (int b = 0; b < blocks; ++b)
        {
            audio.clear();
            for (int c = 0; c < inputs; ++c)
            {
                const bool side = c >= first && c < first + sideChannels;
                const double hz = side ? sideChainHz : mainHz;
                for (int i = 0; i < kBlock; ++i)
                    audio.setSample(c, i, (float) (0.5 * std::sin(2.0 * kPi * hz * (double) (sample + i) / kRate)));
            }
            sample += kBlock;
            juce::MidiBuffer midi;
            proc.processBlock(audio, midi);
        }
    }
};

int peakOf(const qzv::Context& c)
{
    return (int) (std::max_element(c.chroma.begin(), c.chroma.end()) - c.chroma.begin());
}
} // namespace

TEST(SideChain, TheLoopListensToTheContextBusWhenContextIsOn)
{
    const auto off = juce::AudioChannelSet::disabled();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    struct Case
    {
        const char* name;
        Layout layout;
        bool contextOn;
        bool heard;
    };
    const Case cases[] = {
        { "mono side-chain", { off, mono }, true, true },
        { "stereo side-chain", { off, stereo }, true, true },
        { "side-chain behind a stereo main input", { stereo, mono }, true, true },
        { "context off", { off, mono }, false, false },
        { "no side-chain bus", { stereo, off }, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Listening l(c.layout);
        l.setContext(c.contextOn);
        l.run(4 * 4096 / kBlock, 440.0);
        const auto heard = l.proc.sideChain.toContext();
        EXPECT_EQ(heard.valid, c.heard);
        if (c.heard)
        {
            // Only the side-chain's A 440 is heard, not the main input's 110 Hz bass.
            EXPECT_EQ(peakOf(heard), 9);
            EXPECT_LT(heard.bass, 0.01f);
        }
        else
        {
            EXPECT_EQ(l.proc.sideChain.totalEnergy.load(), 0.0f);
        }
    }
}

TEST(SideChain, WhatWasHeardHoldsWhileContextIsOff)
{
    Listening l({ juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono() });
    l.run(4 * 4096 / kBlock, 110.0);
    const float total = l.proc.sideChain.totalEnergy.load();
    ASSERT_GT(total, 0.0f);
    l.setContext(false);
    l.run(4 * 4096 / kBlock, 440.0);
    EXPECT_EQ(l.proc.sideChain.totalEnergy.load(), total);
    l.setContext(true);
    l.run(4096 / kBlock, 440.0);
    EXPECT_NE(l.proc.sideChain.totalEnergy.load(), total);
}

TEST(SideChain, TheReArrangementTakesTheHeardContext)
{
    // A take whose left hand, on "Auto", leaves out the root once a bass is heard.
    QzVeskProcessor p;
    p.stopTimer();
    for (int bar = 0; bar < 4; ++bar)
    {
        const double t = bar * 4.0;
        for (int pitch : { 48, 52, 55, 59 })
            p.rawTake.push_back({ t, t + 3.5, pitch + (bar % 2) * 5, 80, 0 });
        p.rawTake.push_back({ t, t + 1.0, 76, 100, 0 });
        p.rawTake.push_back({ t + 2.0, t + 3.0, 74, 100, 0 });
    }
    auto arranged = [&]
    {
        p.reprocessPending = true;
        p.timerCallback();
        return p.result.notes;
    };
    auto expected = [&](const qzv::Context& context)
    { return qzv::process(p.quantisedTake, p.engineParams(), context, p.takePedals).notes; };
    const auto same = qzvtest::sameNotes;

    // What the listener heard: C and F major chords over a full bass.
    for (int pc : { 0, 4, 5, 7, 9 })
        p.sideChain.chroma[(size_t) pc] = 0.8f;
    p.sideChain.bassEnergy = 5.0f;
    p.sideChain.totalEnergy = 10.0f;
    const auto heard = p.sideChain.toContext();
    ASSERT_TRUE(heard.valid);
    ASSERT_FLOAT_EQ(heard.bass, 1.0f);

    auto* context = p.parameters.getParameter(qzvp::id::context);
    context->setValueNotifyingHost(1.0f);
    const auto withContext = arranged();
    EXPECT_TRUE(same(withContext, expected(heard)));
    EXPECT_FALSE(same(withContext, expected({}))); // the context made a difference

    context->setValueNotifyingHost(0.0f);
    EXPECT_TRUE(same(arranged(), expected({})));

    // RILEGGI's reset: nothing heard, so no context, and a re-arrangement is asked for.
    context->setValueNotifyingHost(1.0f);
    p.reprocessPending = false;
    p.sideChain.reset();
    EXPECT_TRUE(p.reprocessPending.load());
    EXPECT_TRUE(same(arranged(), expected({})));
}
