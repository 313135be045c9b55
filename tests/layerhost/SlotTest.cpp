// The instrument slot with real instruments: the project's own VST3 fixture and
// Debian's LV2 synthesizers, loaded asynchronously into a prepared processor,
// played by the arrangement, superseded, emptied and destroyed while loading.
#include "AllocationCounter.h"
#include "HostingSupport.h"
#include "ProcessorFixture.h"

#include <atomic>
#include <thread>

using namespace qzltest;
using namespace qzvtest;

namespace
{
// These identifiers are looked up with installedLv2, which gives a description with an empty name
// when the instrument is not on the system; the tests that need the real sound skip on that.
const char* kSynthv1 = "http://synthv1.sourceforge.net/lv2";
const char* kPianoKl5 = "urn:50m30n3:plugins:SO-kl5";

// The length comes from strlen, so the block holds the characters without the closing zero.
juce::MemoryBlock text(const char* s) { return juce::MemoryBlock(s, strlen(s)); }

// The fixture's state is its level parameter.
float levelOf(juce::AudioPluginInstance& inst)
{
    // Parameter values run from 0 to 1, so -1 can never match an expected level: an instrument
    // without parameters fails the comparison instead of being read out of bounds.
    return inst.getParameters().isEmpty() ? -1.0f : inst.getParameters()[0]->getValue();
}

// The processor is a base and the environment setting a member, so the processor is built first.
// That is early enough, because instruments are loaded only in the test bodies, when both exist.
struct Hosted : ::testing::Test, PreparedProcessor
{
    // synthv1's own toolkit wants a display; without one it draws nowhere.
    ScopedEnv offscreen { "QT_QPA_PLATFORM", "offscreen" };

    void SetUp() override { clearCatalogueFolder(); }

    // True means only that the loading flag dropped before the wait ran out, not that the
    // instrument arrived. A failed load gives true as well, so callers must look at the slot's
    // instance or its name afterwards.
    bool loadAndWait(const juce::PluginDescription& d, const juce::MemoryBlock& state = {})
    {
        proc.loadInstrument(d, state);
        return pumpUntil([this] { return ! proc.instrumentSlot.loading.load(); });
    }

    // Two held notes, played from the start for `seconds`; channel `ch` of the output.
    std::vector<float> play(const std::vector<int>& pitches, double seconds, int ch = 0)
    {
        // The notes last until beat 64, far beyond what the tests play, so none ends inside a
        // render. The head is not moved back here: a caller that has already played and wants the
        // notes from their start calls jumpTo(0.0) first.
        std::vector<qzv::Note> notes;
        for (int p : pitches)
            notes.push_back({ 0.0, 64.0, p, 100, 1 });
        proc.publish(QzVeskProcessor::buildSeq(notes, {}), QzVeskProcessor::buildSeq(notes, {}));
        head.play();
        std::vector<float> out;
        juce::AudioBuffer<float> audio(2, kBlock);
        // Only whole blocks are rendered, so a length that is no multiple of kBlock is rounded up
        // and the result is never shorter than asked.
        for (int done = 0; done < (int) (seconds * kRate); done += kBlock)
        {
            // processBlock writes the arrangement's notes into this buffer, so each block gets a
            // new one; a buffer kept across blocks would hand the old notes back as input.
            juce::MidiBuffer midi;
            proc.processBlock(audio, midi);
            head.advance(kBlock, kRate);
            out.insert(out.end(), audio.getReadPointer(ch), audio.getReadPointer(ch) + kBlock);
        }
        return out;
    }

    // The played notes stand out from a note that was not played.
    static void expectSounds(const std::vector<float>& out, const std::vector<int>& pitches, int absent)
    {
        // The reference is a pitch nobody plays, such as 72 between the played 69 and 76. The
        // ratio alone would let a trace of noise pass when that reference is almost zero, so each
        // played pitch must also clear a fixed floor.
        const double quiet = energyAt(out, midiHz(absent), kRate);
        for (int p : pitches)
        {
            SCOPED_TRACE(p);
            EXPECT_GT(energyAt(out, midiHz(p), kRate), 1e-6);
            EXPECT_GT(energyAt(out, midiHz(p), kRate), 20.0 * quiet);
        }
    }
};

// An instrument whose library is text, installed for the life of the object
// in a folder of its own that LV2_PATH names too; made before the processor,
// whose hosting reads LV2_PATH when it is made.
const char* kUnloadable = "urn:qzvesk:test:unloadable-piano";
struct UnloadableInstalled
{
    // createTempFile serves only to find the temporary directory. The process id in the name keeps
    // test processes that run at the same time out of each other's folder.
    const juce::File folder = juce::File::createTempFile("").getSiblingFile("qzv-lv2-" + juce::String(getpid()));
    // Read when the member is initialised, before the constructor body changes the variable. A
    // std::string must not be built from a null pointer, hence the test for an unset variable.
    const std::string before = std::getenv("LV2_PATH") != nullptr ? std::getenv("LV2_PATH") : "";

    UnloadableInstalled()
    {
        juce::File(QZV_TESTS_DIR "/fixtures/lv2/unloadable.lv2").copyDirectoryTo(folder.getChildFile("unloadable.lv2"));
        // The folder is appended, so the entries already in the path stay in place and are still
        // searched: "/a" becomes "/a:" followed by the folder.
        setenv("LV2_PATH", (before + ":" + folder.getFullPathName().toStdString()).c_str(), 1);
    }
    ~UnloadableInstalled()
    {
        setenv("LV2_PATH", before.c_str(), 1);
        folder.deleteRecursively();
    }
};

// The order of the bases matters. They are constructed from left to right, so LV2_PATH is extended
// before the processor exists, and destroyed in reverse, so the processor and whatever it hosts
// are gone before the folder is deleted.
struct HostedBesideUnloadable : UnloadableInstalled, Hosted
{
};
} // namespace

TEST_F(Hosted, TheFixtureLoadsInTheBackgroundAndTheArrangementSoundsThroughIt)
{
    const auto d = fixtureDescription();
    ASSERT_EQ(d.name, "Sine Fixture");
    proc.loadInstrument(d, {});
    auto& slot = proc.instrumentSlot;
    EXPECT_TRUE(slot.loading.load()); // nothing is created before the message loop runs
    EXPECT_EQ(slot.instance, nullptr);
    EXPECT_EQ(slot.pending.name, "Sine Fixture");
    EXPECT_EQ(slot.instrumentName, "Carico Sine Fixture...");
    {
        // Blocks run while it loads: the arrangement goes out as MIDI, and the
        // output is silence, neither the piano nor what the host left in it.
        const std::vector<qzv::Note> notes { { 0.0, 4.0, 69, 100, 1 } };
        // Pitch 69 is the note looked for in the outgoing MIDI below. The note starts at beat 0,
        // where the head of a new rig stands.
        proc.publish(QzVeskProcessor::buildSeq(notes, {}), QzVeskProcessor::buildSeq(notes, {}));
        head.play();
        juce::AudioBuffer<float> audio(2, kBlock);
        bool noteOut = false;
        for (int b = 0; b < 4; ++b)
        {
            // The buffer starts each block at 0.5, so a block that returned without writing its
            // output would show a magnitude of 0.5 below instead of passing as silence.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill(audio.getWritePointer(ch), 0.5f, kBlock);
            juce::MidiBuffer midi;
            proc.processBlock(audio, midi);
            head.advance(kBlock, kRate);
            // The note-on falls in one block only, so the finding is gathered over all four. No
            // messages are pumped in this loop, which is why the load cannot finish during it.
            for (const auto m : midi)
                noteOut = noteOut || (m.getMessage().isNoteOn() && m.getMessage().getNoteNumber() == 69);
            EXPECT_EQ(audio.getMagnitude(0, kBlock), 0.0f) << b;
            EXPECT_EQ(audio.getMagnitude(1, kBlock), 0.0f) << b;
        }
        EXPECT_TRUE(noteOut);
        EXPECT_TRUE(slot.loading.load()) << "the blocks did not wait for the load";
    }

    ASSERT_TRUE(pumpUntil([&] { return ! slot.loading.load(); }));
    ASSERT_NE(slot.instance, nullptr);
    EXPECT_EQ(slot.current.name, "Sine Fixture");
    EXPECT_EQ(slot.instrumentName, juce::String::fromUTF8("Sine Fixture  ·  VST3"));
    EXPECT_EQ(slot.instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ(slot.instance->getTotalNumOutputChannels(), 2);

    // The four blocks above moved the head past beat 0, where the notes about to be published
    // start.
    head.jumpTo(0.0);
    const auto out = play({ 69, 76 }, 0.5);
    expectSounds(out, { 69, 76 }, 72);
}

TEST_F(Hosted, TheHostedInstrumentKeepsTheStateItWasLoadedWith)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        float expected;
    };
    // The fixture keeps its level as text; the host's VST3 wrapper keeps that
    // inside a state of its own, so a state is taken from an instance first.
    const auto saved = [&](float level)
    {
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a lambda that returns the saved state.
        EXPECT_TRUE(loadAndWait(fixtureDescription(), {}));
        proc.instrumentSlot.instance->getParameters()[0]->setValueNotifyingHost(level);
        juce::MemoryBlock b;
        proc.instrumentSlot.instance->getStateInformation(b);
        return b;
    };
    // Both saves run while this array is built, so the instance hosted when the loop starts stands
    // at 0.75. The first case finding 0.25 therefore shows that a load brings a new instance and
    // does not reuse the old one's level.
    const Case cases[] = {
        { "no state: the instrument's own start", {}, 0.25f },
        { "a saved state, restored before it plays", saved(0.5f), 0.5f },
        { "another saved state", saved(0.75f), 0.75f },
        { "a damaged state leaves it as it starts", text("not a state at all"), 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(loadAndWait(fixtureDescription(), c.state));
        ASSERT_NE(proc.instrumentSlot.instance, nullptr);
        EXPECT_FLOAT_EQ(levelOf(*proc.instrumentSlot.instance), c.expected);
        // The state is dropped once it has been applied, so it cannot leak into a later load.
        EXPECT_EQ(proc.instrumentSlot.pendingState.getSize(), 0u);
    }
}

TEST_F(Hosted, ALaterLoadSupersedesAnEarlierOneWhoseAnswerIsDiscarded)
{
    qzl::InstrumentSlot slot;
    slot.prepare(kRate, kBlock);
    int firstDone = 0, secondDone = 0;
    juce::String secondText;
    // Both loads are asked for before any message is pumped, so the first is still unanswered when
    // the second replaces it.
    slot.load(fixtureDescription(), {}, [&](bool, const juce::String&) { ++firstDone; });
    slot.load(fixtureDescription(), {},
              [&](bool ok, const juce::String& t)
              {
                  ++secondDone;
                  secondText = ok ? t : "failed";
              });
    EXPECT_EQ(slot.requestId, 2);
    ASSERT_TRUE(pumpUntil([&] { return secondDone > 0; }));
    ASSERT_TRUE(runPostedRounds(2)); // answers come in the order asked: the first one's too
    // A superseded load is not reported as a failure either: its callback is not run at all, so a
    // caller must not count on one answer for each load.
    EXPECT_EQ(firstDone, 0);
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(secondText, juce::String::fromUTF8("Sine Fixture  ·  VST3"));
    ASSERT_NE(slot.instance, nullptr);
    EXPECT_FALSE(slot.loading.load());
}

TEST_F(Hosted, AFailedLoadLeavesThePlayingInstrumentInPlace)
{
    ASSERT_TRUE(loadAndWait(fixtureDescription(), text("0.5")));
    // A bare pointer kept only to compare identity; the slot owns the instance. It stays valid
    // because no failing load below may replace what it points to.
    auto* playing = proc.instrumentSlot.instance.get();
    ASSERT_NE(playing, nullptr);

    // Each description starts as the working one and is changed just enough to fail at one stage.
    // The last stays unchanged: its failure comes from the environment variable set for that case.
    auto missingFile = fixtureDescription();
    missingFile.fileOrIdentifier = "/nowhere/Gone.vst3";
    missingFile.name = "Gone";
    auto unknownFormat = fixtureDescription();
    unknownFormat.pluginFormatName = "VST2";
    unknownFormat.name = "Old";
    juce::PluginDescription noOutputs = fixtureDescription();

    struct Case
    {
        const char* what;
        juce::PluginDescription d;
        const char* env;
        const char* text;
    };
    const Case cases[] = {
        { "a plug-in file that is gone", missingFile, nullptr, "Non riesco a caricare Gone" },
        { "no format for it", unknownFormat, nullptr,
          "Non riesco a caricare Old: No compatible plug-in format exists for this plug-in" },
        { "it loads but gives no sound", noOutputs, "QZV_FIXTURE_NO_OUTPUT",
          "Non riesco a caricare Sine Fixture: non ha uscite audio" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ScopedEnv> env;
        // Set before the load and held until the end of this round, since the instrument is
        // created only while messages are pumped. It goes with the round, so the next case does
        // not see it.
        if (c.env != nullptr)
            env = std::make_unique<ScopedEnv>(c.env, "1");
        bool done = false, success = true;
        juce::String reported;
        // Loaded through the slot and not through the processor, so that the test can pass its own
        // callback and catch the reported text.
        proc.instrumentSlot.load(c.d, text("0.9"),
                                 [&](bool ok, const juce::String& t)
                                 {
                                     done = true;
                                     success = ok;
                                     reported = t;
                                 });
        EXPECT_EQ(proc.instrumentSlot.instance.get(), playing); // the old one plays on meanwhile
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        EXPECT_FALSE(success);
        // Only the beginning is compared, as a reason may follow it: the missing file's case fixes
        // no wording for that part.
        EXPECT_TRUE(reported.startsWith(c.text)) << reported;
        EXPECT_EQ(reported, proc.instrumentSlot.instrumentName);
        EXPECT_EQ(proc.instrumentSlot.instance.get(), playing);
        // After a failure the two texts part ways: instrumentName shows the error, while current
        // still describes the instrument that plays. Code that needs to know what is hosted must
        // read current.
        EXPECT_EQ(proc.instrumentSlot.current.name, "Sine Fixture");
        EXPECT_FALSE(proc.instrumentSlot.loading.load());
        EXPECT_EQ(proc.instrumentSlot.pendingState.getSize(), 0u); // the failed load's state is dropped
    }
    head.jumpTo(0.0);
    expectSounds(play({ 69 }, 0.3), { 69 }, 72);
}

TEST_F(Hosted, ChoosingThePreviewPianoDuringALoadDiscardsTheLoad)
{
    auto& slot = proc.instrumentSlot;
    bool called = false;
    slot.load(fixtureDescription(), {}, [&](bool, const juce::String&) { called = true; });
    // Called before any message is pumped, so the creation is still waiting. The loading flag
    // drops at once, but the queued work remains and has to find its request out of date when it
    // runs.
    slot.unload();
    EXPECT_FALSE(slot.loading.load());
    ASSERT_TRUE(runPostedRounds(3)); // the creation, and what it posts
    EXPECT_FALSE(called);
    EXPECT_EQ(slot.instance, nullptr);
    EXPECT_EQ(slot.current.name, "");
    EXPECT_EQ(slot.instrumentName, "Nessuno strumento");
}

TEST(HostedLifetime, DestroyingTheProcessorOrSlotWhileLoadingLeavesNoCallbackBehind)
{
    ScopedEnv offscreen { "QT_QPA_PLATFORM", "offscreen" };
    for (int i = 0; i < 3; ++i)
    {
        // This test has no fixture, so each round makes and prepares its own processor. Three
        // rounds cover two moments: in the first and last the processor dies before any message is
        // handled, in the second after a short pump.
        auto proc = std::make_unique<QzVeskProcessor>();
        proc->prepareToPlay(kRate, kBlock);
        proc->loadInstrument(fixtureDescription(), text("0.3"));
        if (i == 1)
            pumpFor(1); // the answer may be on its way
        proc.reset();

        bool called = false;
        auto slot = std::make_unique<qzl::InstrumentSlot>();
        // No check that the piano is installed is needed: whether the description is a real one or
        // empty, the callback must stay silent once the slot is gone.
        slot->load(installedLv2(kPianoKl5), {}, [&](bool, const juce::String&) { called = true; });
        slot.reset();
        // The pumping comes after both owners are destroyed, so whatever they left in the queue
        // runs now, when a callback still pointing at them would touch freed memory.
        ASSERT_TRUE(runPostedRounds(3)); // the creation, and what it posts
        EXPECT_FALSE(called);
    }
}

TEST_F(Hosted, AMonoInstrumentIsNamedSoAndHeardOnBothSides)
{
    ScopedEnv mono { "QZV_FIXTURE_MONO", "1" };
    ASSERT_TRUE(loadAndWait(fixtureDescription()));
    ASSERT_NE(proc.instrumentSlot.instance, nullptr);
    EXPECT_EQ(proc.instrumentSlot.instance->getTotalNumOutputChannels(), 1); // it refused stereo
    EXPECT_EQ(proc.instrumentSlot.instrumentName, juce::String::fromUTF8("Sine Fixture  ·  VST3  ·  uscita mono"));
    const auto left = play({ 69 }, 0.2, 0);
    head.jumpTo(0.0);
    const auto right = play({ 69 }, 0.2, 1);
    // Checking that the right side sounds comes first: two silent sides would also pass the
    // comparison of energies below. Left and right come from two separate renders from beat 0, so
    // they are compared by energy and not sample by sample.
    expectSounds(right, { 69 }, 72);
    EXPECT_NEAR(energyAt(left, 440.0, kRate), energyAt(right, 440.0, kRate), 1e-3);
}

TEST_F(Hosted, OnlyTheMainOutputIsKeptAndInStereoWhereTheInstrumentAllows)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> switches;
        int inputs, outputs;
    };
    const Case cases[] = {
        { "its input bus is switched off", { "QZV_FIXTURE_INPUT" }, 0, 2 },
        { "a mono start is made stereo", { "QZV_FIXTURE_MONO_FIRST" }, 0, 2 },
        { "both at once", { "QZV_FIXTURE_INPUT", "QZV_FIXTURE_MONO_FIRST" }, 0, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Several switches can be on at once. They all last until the end of the round, past the
        // load that reads them, and none carries over to the next case.
        std::vector<std::unique_ptr<ScopedEnv>> env;
        for (const char* s : c.switches)
            env.push_back(std::make_unique<ScopedEnv>(s, "1"));
        ASSERT_TRUE(loadAndWait(fixtureDescription()));
        auto& slot = proc.instrumentSlot;
        ASSERT_NE(slot.instance, nullptr) << slot.instrumentName;
        EXPECT_EQ(slot.instance->getTotalNumInputChannels(), c.inputs);
        EXPECT_EQ(slot.instance->getTotalNumOutputChannels(), c.outputs);
        EXPECT_EQ(slot.instrumentName, juce::String::fromUTF8("Sine Fixture  ·  VST3"));
        head.jumpTo(0.0);
        // Channel 1 is the right side, so a start in mono that was only named stereo would be
        // caught here.
        expectSounds(play({ 69 }, 0.2, 1), { 69 }, 72);
    }
}

TEST_F(Hosted, PrepareSizesTheWorkBufferForSixteenChannelsAndAtLeastOneSample)
{
    qzl::InstrumentSlot slot;
    EXPECT_EQ(slot.workBuffer.getNumChannels(), 0);
    bool done = false;
    // Loaded before any call to prepare, so the calls in the loop below are the first to size this
    // slot, with an instrument already in place.
    slot.load(fixtureDescription(), {}, [&](bool, const juce::String&) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_NE(slot.instance, nullptr);

    struct Case
    {
        double rate;
        int block, wantBlock;
    };
    // Block sizes below one are raised to one and the others kept: 0 and -64 both give 1, 512
    // stays 512. The sixteen channels do not depend on the instrument, which has two outputs here.
    for (const auto& c :
         { Case { 48000.0, 512, 512 }, Case { 44100.0, 0, 1 }, Case { 96000.0, -64, 1 }, Case { 22050.0, 4096, 4096 } })
    {
        SCOPED_TRACE(c.block);
        slot.prepare(c.rate, c.block);
        EXPECT_EQ(slot.blockSize, c.wantBlock);
        EXPECT_EQ(slot.sampleRate, c.rate);
        EXPECT_EQ(slot.workBuffer.getNumChannels(), 16);
        EXPECT_EQ(slot.workBuffer.getNumSamples(), c.wantBlock);
        EXPECT_EQ(slot.instance->getBlockSize(), c.wantBlock);
        EXPECT_EQ(slot.instance->getSampleRate(), c.rate);
    }
}

TEST_F(Hosted, TheInstrumentPlaysOnlyIntoAnOutputOfTwoChannels)
{
    qzl::InstrumentSlot slot;
    slot.prepare(kRate, kBlock);
    bool done = false;
    slot.load(fixtureDescription(), {}, [&](bool, const juce::String&) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_NE(slot.instance, nullptr);

    using Render = qzl::InstrumentSlot::Render;
    struct Case
    {
        const char* what;
        int busChannels, bufferChannels, samples;
        Render result;
    };
    // The channel count of the bus and that of the buffer are checked separately, so both must be
    // 2, and there must be samples to render. One channel in either is enough to get silence.
    const Case cases[] = {
        { "a stereo output", 2, 2, kBlock, Render::rendered },
        { "a main bus of one channel", 1, 2, kBlock, Render::silent },
        { "a buffer of one channel", 2, 1, kBlock, Render::silent },
        { "one channel of both", 1, 1, kBlock, Render::silent },
        { "no samples", 2, 2, 0, Render::silent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        juce::AudioBuffer<float> out(c.bufferChannels, kBlock);
        for (int ch = 0; ch < c.bufferChannels; ++ch)
            juce::FloatVectorOperations::fill(out.getWritePointer(ch), 0.125f, kBlock);
        juce::MidiBuffer midi;
        // Every case is given a note, so a silent result comes from the shape of the output and
        // not from having nothing to play.
        midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8) 100), 0);
        EXPECT_EQ(slot.renderInto(out, c.busChannels, midi, c.samples), c.result);
        bool untouched = true;
        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < kBlock; ++i)
                untouched = untouched && out.getSample(ch, i) == 0.125f;
        // A silent result leaves the buffer exactly as it was: renderInto does not clear it, so
        // the caller must deal with what is in there.
        EXPECT_EQ(untouched, c.result != Render::rendered);
        // The note ends before the next case.
        juce::MidiBuffer off;
        off.addEvent(juce::MidiMessage::allNotesOff(1), 0);
        // Two channels and a full block are the shape that does get rendered, so the event reaches
        // the instrument even after a case that was refused. What lands in the scratch buffer is
        // not looked at.
        juce::AudioBuffer<float> scratch(2, kBlock);
        slot.renderInto(scratch, 2, off, kBlock);
    }
}

TEST_F(Hosted, ABusySlotLeavesTheInstrumentOutOfThatBlockWithoutWaiting)
{
    ASSERT_TRUE(loadAndWait(fixtureDescription()));
    play({ 69 }, 0.1);

    std::atomic<bool> held { false }, release { false };
    std::thread holder(
        [&]
        {
            // The lock has to be held by another thread: a JUCE critical section lets its own
            // thread enter again, so a lock taken by the test itself would not make the slot busy.
            const juce::ScopedLock sl(proc.instrumentSlot.lock);
            held = true;
            while (! release)
                std::this_thread::yield();
        });
    // Without this wait the first blocks could run before the lock is taken and still carry the
    // instrument's sound.
    while (! held)
        std::this_thread::yield();
    // The lock is released only after this returns, so a processBlock that waited for it would
    // hang the test here.
    const auto busy = play({ 69 }, 0.05);
    release = true;
    holder.join();
    for (float s : busy)
        ASSERT_EQ(s, 0.0f);
    expectSounds(play({ 69 }, 0.2), { 69 }, 72);
}

TEST_F(Hosted, RenderingTheHostedInstrumentAllocatesNothing)
{
    if (! AllocationScope::available())
        GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    ASSERT_TRUE(loadAndWait(fixtureDescription()));
    std::vector<qzv::Note> notes;
    // The starts are a quarter beat apart and each note lasts one beat, so four overlap and notes
    // begin and end all through the run. Pitches run from 48 to 77 and repeat after 30 notes, 7.5
    // beats later, so a pitch never overlaps itself.
    for (int i = 0; i < 64; ++i)
        notes.push_back({ i * 0.25, i * 0.25 + 1.0, 48 + i % 30, 90, 1 });
    proc.publish(QzVeskProcessor::buildSeq(notes, {}), QzVeskProcessor::buildSeq(notes, {}));
    head.play();
    juce::AudioBuffer<float> audio(2, kBlock);
    juce::MidiBuffer midi;
    // Reserved ahead and reused for every block, because clear keeps the storage; a new buffer
    // would have to grow inside the counted call.
    midi.ensureSize(4096);
    long allocations = 0;
    // The framework's VST3 hosting sets itself up in the first blocks an
    // instance plays; what is counted is every block after that.
    for (int b = 0; b < 120; ++b)
    {
        midi.clear();
        {
            // The scope surrounds processBlock alone, so moving the head is not counted. It is
            // opened in every block, but its count is added only from block 20 on, which leaves
            // 100 of the 120.
            AllocationScope scope;
            proc.processBlock(audio, midi);
            if (b >= 20)
                allocations += scope.count();
        }
        head.advance(kBlock, kRate);
    }
    EXPECT_EQ(allocations, 0);
}

TEST_F(Hosted, Synthv1FromDebianPlaysTheArrangement)
{
    [[maybe_unused]] FrameworkLeaksIgnored ignored;
    const auto d = installedLv2(kSynthv1);
    if (d.name.isEmpty())
        GTEST_SKIP() << "synthv1-lv2 is not installed (scripts/deps.sh installs it)";
    EXPECT_EQ(d.pluginFormatName, "LV2");
    ASSERT_TRUE(loadAndWait(d));
    ASSERT_NE(proc.instrumentSlot.instance, nullptr) << proc.instrumentSlot.instrumentName;
    EXPECT_EQ(proc.instrumentSlot.instrumentName, juce::String::fromUTF8("synthv1  ·  LV2"));
    juce::MemoryBlock state;
    proc.instrumentSlot.instance->getStateInformation(state);
    EXPECT_GT(state.getSize(), 100u);
    // Its own start patch colours the sound; the played note's fundamental stands out.
    const auto out = play({ 57 }, 1.0);
    EXPECT_GT(energyAt(out, midiHz(57), kRate), 1e-5);
    // Pitch 57 is 220 Hz, with its second harmonic at 440 Hz. The three absent pitches lie below
    // that harmonic, so the patch's overtones do not fall on them; the factor is 10, milder than
    // the 20 asked of the plain fixture.
    for (int absent : { 50, 54, 61 })
        EXPECT_GT(energyAt(out, midiHz(57), kRate), 10.0 * energyAt(out, midiHz(absent), kRate)) << absent;
}

// An installed LV2 instrument whose library is no library: its load fails
// wherever it runs, and what played before plays on.
TEST_F(HostedBesideUnloadable, AnInstalledInstrumentThatFailsToLoadLeavesWhatPlayedBefore)
{
    [[maybe_unused]] FrameworkLeaksIgnored ignored;
    const auto d = installedLv2(kUnloadable);
    // An assertion and not a skip: the test installs this bundle itself, so failing to find it is
    // an error wherever it runs.
    ASSERT_EQ(d.name, "Unloadable Piano");
    ASSERT_TRUE(loadAndWait(fixtureDescription()));
    auto* before = proc.instrumentSlot.instance.get();

    // The wait succeeds although the load fails; the checks below tell the two apart by the
    // unchanged instance and the error in the name.
    ASSERT_TRUE(loadAndWait(d));
    auto& slot = proc.instrumentSlot;
    EXPECT_EQ(slot.instance.get(), before);
    EXPECT_TRUE(slot.instrumentName.startsWith("Non riesco a caricare Unloadable Piano")) << slot.instrumentName;
    EXPECT_EQ(slot.current.name, "Sine Fixture");
    head.jumpTo(0.0);
    expectSounds(play({ 69 }, 0.3), { 69 }, 72);
}

// Debian's SO-kl5 piano is listed (without a maker); its library no longer
// loads on some systems: where it loads it is a mono instrument, elsewhere it
// fails, leaving what played before.
TEST_F(Hosted, DebiansKl5PianoPlaysInMonoOrLeavesWhatPlayedBefore)
{
    [[maybe_unused]] FrameworkLeaksIgnored ignored;
    const auto d = installedLv2(kPianoKl5);
    if (d.name.isEmpty())
        GTEST_SKIP() << "so-synth-lv2 is not installed (scripts/deps.sh installs it)";
    EXPECT_EQ(d.name, "SO-kl5 Piano Synthesizer");
    EXPECT_EQ(d.manufacturerName, "");
    ASSERT_TRUE(loadAndWait(fixtureDescription()));
    auto* before = proc.instrumentSlot.instance.get();

    ASSERT_TRUE(loadAndWait(d));
    auto& slot = proc.instrumentSlot;
    // A different instance means the piano loaded and replaced the fixture, and then only its name
    // is checked. The same instance means the load failed, and the fixture must still play.
    if (slot.instance.get() != before)
    {
        // Where its library loads, it is a mono instrument.
        EXPECT_EQ(slot.instrumentName, juce::String::fromUTF8("SO-kl5 Piano Synthesizer  ·  LV2  ·  uscita mono"));
        return;
    }
    EXPECT_TRUE(slot.instrumentName.startsWith("Non riesco a caricare SO-kl5 Piano Synthesizer: "))
        << slot.instrumentName;
    EXPECT_EQ(slot.current.name, "Sine Fixture");
    head.jumpTo(0.0);
    expectSounds(play({ 69 }, 0.3), { 69 }, 72);
}

TEST(HostedPreviewPiano, ThePianoPlaysOnlyWhileNothingIsHostedOrLoading)
{
    struct Case
    {
        const char* what;
        void (*setUp)(QzVeskProcessor&);
        bool pianoHeard;
    };
    const Case cases[] = {
        { "nothing hosted", [](QzVeskProcessor&) {}, true },
        { "the first instrument loading", [](QzVeskProcessor& p) { p.loadInstrument(fixtureDescription(), {}); },
          false },
        { "the piano chosen during the load",
          [](QzVeskProcessor& p)
          {
              p.loadInstrument(fixtureDescription(), {});
              p.instrumentSlot.unload();
          },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PreparedProcessor rig;
        // Called before the first block, and nothing pumps messages until the blocks are done, so
        // in the loading case the load stays open for the whole render.
        c.setUp(rig.proc);
        const std::vector<qzv::Note> notes { { 0.0, 4.0, 60, 100, 1 } };
        rig.proc.publish(QzVeskProcessor::buildSeq(notes, {}), QzVeskProcessor::buildSeq(notes, {}));
        rig.head.play();
        double energy = 0.0;
        juce::AudioBuffer<float> audio(2, kBlock);
        for (int b = 0; b < 40; ++b)
        {
            juce::MidiBuffer midi;
            rig.proc.processBlock(audio, midi);
            rig.head.advance(kBlock, kRate);
            energy += audio.getRMSLevel(0, 0, kBlock);
        }
        // The comparison with zero is exact: while an instrument loads, the piano must add nothing
        // at all to any block.
        EXPECT_EQ(energy > 0.0, c.pianoHeard);
        // Lets a load still open finish before the rig is destroyed; in the other cases the flag
        // is already down.
        pumpUntil([&] { return ! rig.proc.instrumentSlot.loading.load(); });
    }
}
