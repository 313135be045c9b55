// The MIDI-effect build's processor: a MIDI effect without buses that records,
// re-arranges and plays like the instrument build, but makes no sound and
// takes its harmonic context only from an analysed reference.
#include "ProcessorFixture.h"
#include "SameNotes.h"

#include <gtest/gtest.h>

using namespace qzvtest;

namespace
{
// A take with a clear harmony: C major triads under a melody, four bars.
std::vector<qzv::Note> take()
{
    std::vector<qzv::Note> notes;
    for (int bar = 0; bar < 4; ++bar)
    {
        for (int pitch : { 48, 52, 55 })
            notes.push_back({ bar * 4.0, bar * 4.0 + 3.5, pitch, 70, 0 });
        for (int beat = 0; beat < 4; ++beat)
            notes.push_back({ bar * 4.0 + beat, bar * 4.0 + beat + 0.9, 72 + 2 * beat, 90, 0 });
    }
    return notes;
}

std::vector<qzv::Note> arrangementOf(QzVeskProcessor& p)
{
    p.rawTake = take();
    p.reprocess();
    return p.result.notes;
}

} // namespace

TEST(FxProcessor, IsAMidiEffectWithoutBuses)
{
    QzVeskProcessor p;
    EXPECT_EQ(p.getName(), "Qz Vesk FX");
    EXPECT_TRUE(p.isMidiEffect());
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_TRUE(p.producesMidi());
    EXPECT_EQ(p.getBusCount(true), 0);
    EXPECT_EQ(p.getBusCount(false), 0);
    EXPECT_EQ(p.getTotalNumInputChannels(), 0);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 0);
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 2.0);
    EXPECT_EQ(p.getParameters().size(), 30);
}

TEST(FxProcessor, AcceptsEveryLayout)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        juce::Array<Set> in, out;
    };
    const Case cases[] = {
        { "none", {}, {} },
        { "stereo through", { Set::stereo() }, { Set::stereo() } },
        { "mono out only", {}, { Set::mono() } },
        { "surround with a side-chain", { Set::create7point1(), Set::mono() }, { Set::create5point1() } },
        { "disabled buses", { Set::disabled() }, { Set::disabled() } },
    };
    QzVeskProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.in;
        layout.outputBuses = c.out;
        EXPECT_TRUE(p.isBusesLayoutSupported(layout));
    }
}

// Whatever buffer the host hands over comes back as it was: no click, no
// preview piano, no volume; only MIDI comes out.
TEST_F(ProcessorFixture, FxMakesNoSoundWhateverTheClickAndVolume)
{
    setParam(qzvp::id::clickMode, 2.0f);
    setParam(qzvp::id::volume, -24.0f);
    install({ { 0.0, 1.0, 60, 100, 0 } });
    head.play();

    juce::AudioBuffer<float> audio(2, kBlock);
    bool noteOut = false;
    for (int i = 0; i < 50; ++i)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(audio.getWritePointer(c), 0.25f, kBlock);
        juce::MidiBuffer midi;
        proc.processBlock(audio, midi);
        head.advance(kBlock, kRate);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < kBlock; ++s)
                ASSERT_EQ(audio.getSample(c, s), 0.25f) << "block " << i << " sample " << s;
        for (const auto m : midi)
            noteOut = noteOut || m.getMessage().isNoteOn();
        EXPECT_DOUBLE_EQ(proc.referencePlayPosition.load(), -1.0);
    }
    EXPECT_TRUE(noteOut);

    // The same with the buffer a MIDI effect really gets: no channels at all.
    juce::AudioBuffer<float> none(0, kBlock);
    juce::MidiBuffer midi;
    proc.processBlock(none, midi);
    EXPECT_DOUBLE_EQ(proc.referencePlayPosition.load(), -1.0);
}

TEST(FxProcessor, ContextOnlyFromAnAnalysedReference)
{
    auto set = setPlain;

    QzVeskProcessor plain;
    set(plain, qzvp::id::context, 0.0f);
    plain.referenceAsContext = false;
    const auto base = arrangementOf(plain);
    ASSERT_FALSE(base.empty());

    // "context" is never read: there is no side-chain to listen to.
    QzVeskProcessor withContext;
    set(withContext, qzvp::id::context, 1.0f);
    withContext.referenceAsContext = false;
    EXPECT_TRUE(sameNotes(arrangementOf(withContext), base));

    // "volume" has nothing to act on either.
    QzVeskProcessor louder;
    set(louder, qzvp::id::volume, -30.0f);
    louder.referenceAsContext = false;
    EXPECT_TRUE(sameNotes(arrangementOf(louder), base));

    // An analysed reference used as context does change it.
    QzVeskProcessor withReference;
    auto& context = withReference.referenceTrack.analysis.harmonicContext;
    context.valid = true;
    context.chroma = { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 1.0f, 0.1f, 0.1f, 0.8f, 0.1f, 0.1f }; // F# and A
    context.bass = 1.0f;                                                                         // a bass already plays
    withReference.referenceTrack.state = qzref::Track::ready;
    withReference.referenceAsContext = false;
    EXPECT_TRUE(sameNotes(arrangementOf(withReference), base));
    withReference.referenceAsContext = true;
    EXPECT_FALSE(sameNotes(arrangementOf(withReference), base));
}
