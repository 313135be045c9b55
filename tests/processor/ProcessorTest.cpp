// The processor object: its start state, buses, which parameters ask for a
// re-arrangement, and preparation.
#include "ProcessorFixture.h"

#include <cmath>
#include <limits>
#include <set>

using namespace qzvtest;

// A fresh processor as the rest of the program meets it: what it saves, what
// the editor and the timer read first, and a first block that plays nothing.
TEST(Processor, FreshState)
{
    // Not prepared yet: everything down to the prepareToPlay call reads what the constructor alone
    // leaves behind.
    QzVeskProcessor p;
    EXPECT_EQ(p.getName(), "Qz Vesk");

    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    // getXmlFromBinary gives null for data that is not in JUCE's binary XML form, so the pointer
    // is asserted before the first attribute is read.
    const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), (int) saved.getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("preset"), "");
    ASSERT_NE(xml->getChildByName("QzVesk"), nullptr);
    EXPECT_EQ(xml->getChildByName("Take")->getAllSubText(), "");
    EXPECT_EQ(xml->getChildByName("Pedal")->getAllSubText(), "");
    EXPECT_EQ(xml->getChildByName("Instrument"), nullptr) << "nothing hosted";
    const auto* reference = xml->getChildByName("Reference");
    ASSERT_NE(reference, nullptr);
    struct Attribute
    {
        const char* name;
        const char* value;
    };
    // The values are written as text. The loop below compares numbers as doubles, so a saved
    // "-6.0" would match "-6" as well.
    const Attribute attributes[] = {
        { "file", "" },    { "nudge", "0" }, { "beatShift", "0" }, { "tempoFactor", "1" },
        { "listen", "1" }, { "gain", "-6" }, { "context", "1" },   { "bpm", "120" },
    };
    for (const auto& a : attributes)
    {
        // Presence is checked first because a missing attribute reads as 0 by default: without
        // this line a lost "nudge" or "beatShift" would still pass.
        ASSERT_TRUE(reference->hasAttribute(a.name)) << a.name;
        if (juce::String(a.value).isEmpty())
            EXPECT_EQ(reference->getStringAttribute(a.name), "") << a.name;
        else
            EXPECT_DOUBLE_EQ(reference->getDoubleAttribute(a.name), juce::String(a.value).getDoubleValue()) << a.name;
    }

    // One row per start value, with flags, counts and capacities all turned into doubles so that
    // one loop can compare them.
    struct Start
    {
        const char* what;
        double value, expected;
    };
    // The values are read while this array is built, before the processor is prepared. The two
    // capacity rows compare with >= and store 1 or 0, because a vector may reserve more than it
    // was asked for.
    const Start starts[] = {
        { "a re-arrangement is asked for", (double) p.reprocessPending.load(), 1.0 },
        { "not armed", (double) p.recordState.load(), 0.0 },
        { "the last block's tempo", p.currentBpm.load(), 120.0 },
        { "quarters a bar", p.quartersPerBar.load(), 4.0 },
        { "the reference is not sounding", p.referencePlayPosition.load(), -1.0 },
        { "no key yet", (double) p.result.key, -1.0 },
        { "notes room for recording", (double) (p.recordedNotes.capacity() >= (size_t) QzVeskProcessor::kMaxNotes),
          1.0 },
        { "pedal room for recording", (double) (p.recordedPedals.capacity() >= (size_t) QzVeskProcessor::kMaxPedals),
          1.0 },
        { "the piano's voices", (double) p.piano.getNumVoices(), 24.0 },
        { "the timer's interval in ms", (double) (p.isTimerRunning() ? p.getTimerInterval() : 0), 50.0 },
    };
    for (const auto& s : starts)
        EXPECT_DOUBLE_EQ(s.value, s.expected) << s.what;
    // Room is reserved for recording, yet the lists hold nothing: capacity and size are checked
    // apart.
    EXPECT_TRUE(p.rawTake.empty() && p.takePedals.empty() && p.recordedNotes.empty());
    ASSERT_TRUE(p.aliveToken && *p.aliveToken);

    // Prepared and playing with no lists: nothing is sent, nothing is heard.
    TestPlayHead head;
    p.setPlayHead(&head);
    // Preparation comes before the first processBlock, as the host contract demands; it sets the
    // sample rate and the gain ramp that a block relies on.
    p.prepareToPlay(kRate, kBlock);
    head.play();
    juce::AudioBuffer<float> audio(2, kBlock);
    // The play head moves on by one block after each call, so the processor sees eight consecutive
    // stretches of a running transport, not the same one eight times.
    for (int b = 0; b < 8; ++b)
    {
        // A new MIDI buffer each time, so an event found below was sent by this very block.
        juce::MidiBuffer midi;
        p.processBlock(audio, midi);
        head.advance(kBlock, kRate);
        EXPECT_TRUE(midi.isEmpty()) << b;
        EXPECT_EQ(audio.getMagnitude(0, kBlock), 0.0f) << b;
    }
    for (int i = 0; i < 128; ++i)
        EXPECT_FALSE(p.sounding[(size_t) i]) << i;
}

TEST(Processor, SmallOverrides)
{
    QzVeskProcessor p;
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_TRUE(p.hasEditor());
    // There is a single program. Selecting number 3 lies outside the range 0 to 0 and must leave
    // the current index at 0.
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_TRUE(p.getProgramName(0).isEmpty());
}

TEST(Processor, Buses)
{
    QzVeskProcessor p;
    // The counts are asserted because the table below looks up input buses 0 and 1 and output bus
    // 0, and getBus gives null for an index out of range.
    ASSERT_EQ(p.getBusCount(true), 2);
    ASSERT_EQ(p.getBusCount(false), 1);
    struct Case
    {
        bool input;
        int index;
        const char* name;
        juce::AudioChannelSet layout;
        bool enabled;
    };
    // The default layout and the enabled flag are independent: both inputs start disabled but
    // still name the layout they take when a host switches them on.
    const Case cases[] = {
        { true, 0, "Input", juce::AudioChannelSet::stereo(), false },
        { true, 1, "Contesto", juce::AudioChannelSet::mono(), false },
        { false, 0, "Output", juce::AudioChannelSet::stereo(), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto* bus = p.getBus(c.input, c.index);
        ASSERT_NE(bus, nullptr);
        EXPECT_EQ(bus->getName(), c.name);
        EXPECT_EQ(bus->getDefaultLayout(), c.layout);
        EXPECT_EQ(bus->isEnabled(), c.enabled);
    }
}

TEST(Processor, SupportedLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        juce::Array<Set> ins, outs;
        bool supported;
    };
    // The rows pin the rule from both sides: the single output must be stereo, while an input may
    // be disabled, mono or stereo, or have no bus at all. Three or six channels are refused.
    const Case cases[] = {
        { "both inputs disabled", { Set::disabled(), Set::disabled() }, { Set::stereo() }, true },
        { "stereo input, mono side-chain", { Set::stereo(), Set::mono() }, { Set::stereo() }, true },
        { "mono input, stereo side-chain", { Set::mono(), Set::stereo() }, { Set::stereo() }, true },
        { "no input buses", {}, { Set::stereo() }, true },
        { "mono output", { Set::disabled(), Set::disabled() }, { Set::mono() }, false },
        { "disabled output", { Set::disabled(), Set::disabled() }, { Set::disabled() }, false },
        { "no output bus", { Set::stereo(), Set::disabled() }, {}, false },
        { "three-channel side-chain", { Set::disabled(), Set::createLCR() }, { Set::stereo() }, false },
        { "surround input", { Set::create5point1(), Set::disabled() }, { Set::stereo() }, false },
        { "surround output", { Set::disabled(), Set::disabled() }, { Set::create5point1() }, false },
    };
    // One processor serves all rows, because isBusesLayoutSupported only answers a question and
    // does not apply the layout.
    QzVeskProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.ins;
        layout.outputBuses = c.outs;
        EXPECT_EQ(p.isBusesLayoutSupported(layout), c.supported);
    }
}

TEST(Processor, OnlyArrangementParametersAskForARearrangement)
{
    // The playback-only parameters: "vesk", "thru", "volume" and the click's four.
    const std::set<juce::String> playbackOnly = { "vesk",        "thru",      "volume",   "click_mode",
                                                  "click_beats", "click_sub", "click_vol" };
    QzVeskProcessor p;
    int listened = 0;
    for (auto* param : p.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param);
        ASSERT_NE(ranged, nullptr);
        const auto id = ranged->paramID;
        SCOPED_TRACE(id.toStdString());

        // Cleared for each parameter, otherwise one request would stay set and count for all the
        // parameters after it.
        p.reprocessPending = false;
        const float v = ranged->getValue();
        // Jumps to the far end of the normalised range, so the value really changes whatever the
        // default is: 0.2 goes to 1, while 0.5 goes to 0. Listeners run inside this call, so the
        // flag can be read on the next line.
        ranged->setValueNotifyingHost(v < 0.5f ? 1.0f : 0.0f);
        EXPECT_EQ(p.reprocessPending.load(), playbackOnly.count(id) == 0);
        listened += p.reprocessPending.load() ? 1 : 0;
    }
    // The fixed total catches what the loop can't: an empty parameter list would pass every check
    // above. A new parameter that asks for a re-arrangement has to be counted here too.
    EXPECT_EQ(listened, 23);
}

TEST(Processor, PrepareResetsPlaybackStateButNotThePedal)
{
    QzVeskProcessor p;
    // Each field gets a value that differs from the one expected after preparation, so a reset
    // that is left out shows. pedalDown is the exception: it is set to true and has to survive.
    p.sounding[60] = true;
    p.wasPlaying = true;
    p.lastBlockEndBeat = 12.0;
    p.pedalDown = true;
    p.prepareToPlay(44100.0, 256);
    EXPECT_FALSE(p.sounding[60]);
    EXPECT_FALSE(p.wasPlaying);
    // -1 stands for no previous block, a beat that differs from the 12.0 planted above.
    EXPECT_DOUBLE_EQ(p.lastBlockEndBeat, -1.0);
    EXPECT_TRUE(p.pedalDown);
    EXPECT_DOUBLE_EQ(p.sampleRate, 44100.0);
    // 50 ms at 44100 Hz: 0.05 * 44100 = 2205 steps.
    EXPECT_EQ(p.outputGain.length, 2205);
}

TEST(Processor, RampLengthIsFiftyMillisecondsOfTheRate)
{
    struct Case
    {
        const char* name;
        double rate;
        double storedRate;
        int length;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A usable rate is stored and gives rate * 0.05 steps, so 96000 gives 4800. NaN and 0 fall
    // back to 48000 and 2400 steps. For 1e300 the product is far beyond an int, so the length
    // stops at the largest int.
    const Case cases[] = {
        { "44.1 kHz", 44100.0, 44100.0, 2205 },
        { "96 kHz", 96000.0, 96000.0, 4800 },
        { "a rate that is no number keeps 48 kHz", nan, 48000.0, 2400 },
        { "no rate keeps 48 kHz", 0.0, 48000.0, 2400 },
        { "an absurd rate does not overflow", 1.0e300, 1.0e300, std::numeric_limits<int>::max() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new processor for each row: after the 96 kHz row a shared one could still hold 96000,
        // and the fallback to 48 kHz would not be tested.
        QzVeskProcessor p;
        p.prepareToPlay(c.rate, 512);
        EXPECT_DOUBLE_EQ(p.sampleRate, c.storedRate);
        EXPECT_EQ(p.outputGain.length, c.length);
    }
}

TEST_F(ProcessorFixture, VolumeJumpsOnPrepareAndRampsLater)
{
    // Set before prepareToPlay, which takes the volume over at once: current and target are equal
    // and no steps are left, so playback does not start with a fade.
    setParam(qzvp::id::volume, -6.0f);
    proc.prepareToPlay(kRate, kBlock);
    const float minus6 = 0.5011872f; // -6 dB as a gain
    EXPECT_FLOAT_EQ(proc.outputGain.current, minus6);
    EXPECT_FLOAT_EQ(proc.outputGain.target, minus6);
    EXPECT_EQ(proc.outputGain.stepsLeft, 0);
    EXPECT_EQ(proc.outputGain.length, 2400);

    block(); // the same volume: no ramp
    EXPECT_EQ(proc.outputGain.stepsLeft, 0);

    setParam(qzvp::id::volume, 0.0f);
    block();
    // The block notices the new volume, starts a ramp of 2400 steps and uses up 512 of them, which
    // leaves 1888.
    EXPECT_EQ(proc.outputGain.stepsLeft, 2400 - kBlock);
    // The ramp is linear in gain, not in decibels: 0.5011872 + (1 - 0.5011872) * 512 / 2400 =
    // 0.6076006.
    EXPECT_NEAR(proc.outputGain.current, 0.6076006f, 1e-5); // 512 of 2400 steps from -6 dB to 0 dB
    // The 1888 steps left need 3.7 blocks, so the ramp ends inside the fourth.
    for (int i = 0; i < 4; ++i)
        block();
    EXPECT_EQ(proc.outputGain.stepsLeft, 0);
    // Compared exactly: the ramp has to land on its target, without the rounding error that many
    // small additions would leave.
    EXPECT_EQ(proc.outputGain.current, 1.0f);
}

TEST_F(ProcessorFixture, OutputCarriesThePreviewPianoInsteadOfTheInput)
{
    // Whatever the host left in the buffer goes; with nothing played the output is silent.
    juce::AudioBuffer<float> audio(2, kBlock);
    auto fillWithInput = [&]
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(audio.getWritePointer(c), 0.5f, kBlock);
    };
    fillWithInput();
    juce::MidiBuffer midi;
    proc.processBlock(audio, midi);
    EXPECT_EQ(audio.getMagnitude(0, kBlock), 0.0f); // both channels

    // A played note sounds through the piano on both channels, after its silent first sample.
    install({ { 0.0, 1.0, 60, 100, 1 } });
    // The transport is placed on the note's start beat before it runs, so the note-on falls on the
    // first sample of the next block.
    head.jumpTo(0.0);
    head.play();
    fillWithInput();
    midi.clear();
    proc.processBlock(audio, midi);
    EXPECT_FALSE(midi.isEmpty());
    EXPECT_EQ(audio.getSample(0, 0), 0.0f);
    // The lower bound shows that the note sounds. The upper bound shows that the 0.5 written as
    // input is gone and not mixed with the piano.
    EXPECT_GT(audio.getMagnitude(0, kBlock), 0.01f);
    EXPECT_LT(audio.getMagnitude(0, kBlock), 0.5f);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_EQ(audio.getSample(0, i), audio.getSample(1, i)) << i;
    // Counts the voices that hold note 60. Exactly one is expected: two would mean that the
    // note-on reached the piano twice.
    int busy = 0;
    for (int v = 0; v < proc.piano.getNumVoices(); ++v)
        busy += proc.piano.getVoice(v)->getCurrentlyPlayingNote() == 60 ? 1 : 0;
    EXPECT_EQ(busy, 1);

    // The volume scales the piano: the same note at -24 dB, sample for sample.
    PreparedProcessor quiet;
    setPlain(quiet.proc, qzvp::id::volume, -24.0f);
    // Prepared again after the volume change so that the gain jumps to -24 dB. Without this the
    // block would contain a ramp and the constant factor below would not fit.
    quiet.proc.prepareToPlay(kRate, kBlock);
    quiet.proc.publish(QzVeskProcessor::buildSeq({ { 0.0, 1.0, 60, 100, 1 } }, {}), nullptr);
    quiet.head.play();
    juce::AudioBuffer<float> soft(2, kBlock);
    juce::MidiBuffer none;
    quiet.proc.processBlock(soft, none);
    // 10^(-24/20) is about 0.063. The comparison needs the first processor to play at a gain of 1
    // and both pianos to start the note from the same fresh state.
    const float gain = std::pow(10.0f, -24.0f / 20.0f);
    for (int i = 0; i < kBlock; ++i)
        ASSERT_NEAR(soft.getSample(0, i), audio.getSample(0, i) * gain, 1e-6f) << i;
}
