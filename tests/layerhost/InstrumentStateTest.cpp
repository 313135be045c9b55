// The hosted instrument in the plug-in state: written from the slot (the one
// loading, else the one playing), restored in the background after the rest,
// and bad instrument elements that leave everything else of the state intact.
#include "HostingSupport.h"
#include "KeptAfterDestruction.h"
#include "ProcessorFixture.h"

using namespace qzltest;
using namespace qzvtest;

namespace
{
// The helpers form a round trip: save() gives the binary state, document() opens it as XML for
// reading or editing, wrap() packs it again and restore() hands it to a processor. The instrument
// of a restored state arrives later, through the message loop.
struct InstrumentState : ::testing::Test
{
    // Lets instruments built on Qt start without a display. As a member it is set before the test
    // body creates any processor.
    ScopedEnv offscreen { "QT_QPA_PLATFORM", "offscreen" };
    void SetUp() override { clearCatalogueFolder(); }

    static std::unique_ptr<QzVeskProcessor> prepared()
    {
        auto p = std::make_unique<QzVeskProcessor>();
        p->prepareToPlay(kRate, kBlock);
        return p;
    }

    static bool loadAndWait(QzVeskProcessor& p, const juce::PluginDescription& d)
    {
        p.loadInstrument(d, {});
        // The loading flag also drops when a load fails, so the instance is what tells success.
        return pumpUntil([&] { return ! p.instrumentSlot.loading.load(); }) && p.instrumentSlot.instance != nullptr;
    }

    static juce::MemoryBlock save(QzVeskProcessor& p)
    {
        juce::MemoryBlock b;
        p.getStateInformation(b);
        return b;
    }

    static std::unique_ptr<juce::XmlElement> document(const juce::MemoryBlock& b)
    {
        // Gives null for a block without the framework's header; the blocks used here come from
        // save() or wrap(), which write it.
        return juce::AudioProcessor::getXmlFromBinary(b.getData(), (int) b.getSize());
    }

    static void restore(QzVeskProcessor& p, const juce::MemoryBlock& b)
    {
        p.setStateInformation(b.getData(), (int) b.getSize());
    }

    static juce::MemoryBlock wrap(const juce::XmlElement& xml)
    {
        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary(xml, b);
        return b;
    }

    // The fixture's first parameter, as a normalised value from 0 to 1. An instance must be in the
    // slot.
    static float level(QzVeskProcessor& p) { return p.instrumentSlot.instance->getParameters()[0]->getValue(); }

    // Until the load that a restore posts has been asked for and has answered.
    static void restoredLoadDone(QzVeskProcessor& p)
    {
        // The order matters: right after a restore the load is only posted and the loading flag is
        // still false, so waiting on the flag alone would return at once. The posted rounds let
        // the load begin first. A failed ASSERT leaves this helper, not the test that called it.
        ASSERT_TRUE(runPostedRounds());
        ASSERT_TRUE(pumpUntil([&] { return ! p.instrumentSlot.loading.load(); }));
    }

    // The fixture under its own name, in a folder the plug-in search never
    // looks in, as a project from elsewhere might name it: it would load there.
    struct OutsideCopy
    {
        // The process id in the name keeps test runners working at the same time out of each
        // other's copy.
        juce::File folder = juce::File::createTempFile("").getSiblingFile("qzv-outside-" + juce::String(getpid()));
        juce::File bundle = folder.getChildFile(fixtureBundle().getFileName());
        OutsideCopy() { fixtureBundle().copyDirectoryTo(bundle); }
        ~OutsideCopy() { folder.deleteRecursively(); }
    };
};
} // namespace

TEST_F(InstrumentState, TheFixtureAndItsStateComeBackWithTheState)
{
    auto first = prepared();
    EXPECT_EQ(document(save(*first))->getChildByName("Instrument"), nullptr); // nothing hosted: no element

    // Loaded from the plug-in folder, because a restore does not load a bundle that lies outside
    // it.
    ASSERT_TRUE(loadAndWait(*first, fixtureDescription(installFixture())));
    // Differs from the 0.25 the fixture has when loaded without a state, so finding it again
    // proves the state was applied.
    first->instrumentSlot.instance->getParameters()[0]->setValueNotifyingHost(0.625f);
    first->rawTake = { { 0.0, 1.0, 60, 90, 0 } };
    const auto block = save(*first);
    const auto xml = document(block);
    const auto* element = xml->getChildByName("Instrument");
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->getChildByName("PLUGIN"), nullptr);
    EXPECT_EQ(element->getChildByName("PLUGIN")->getStringAttribute("name"), "Sine Fixture");
    juce::MemoryBlock stored;
    EXPECT_TRUE(stored.fromBase64Encoding(element->getStringAttribute("state")));
    EXPECT_GT(stored.getSize(), 0u);

    auto second = prepared();
    restore(*second, block);
    EXPECT_FALSE(second->instrumentSlot.loading.load()); // loaded later, on the message thread
    // Already there before the message loop has run: the take is restored within the call, and
    // does not wait for the instrument.
    EXPECT_EQ(second->rawTake.size(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return second->instrumentSlot.instance != nullptr; }));
    EXPECT_EQ(second->instrumentSlot.current.name, "Sine Fixture");
    EXPECT_NEAR(level(*second), 0.625f, 0.01f);
}

TEST_F(InstrumentState, Synthv1AndItsStateComeBackWithTheState)
{
    // Declared first, so it is destroyed last and covers both processors from creation to
    // destruction.
    [[maybe_unused]] FrameworkLeaksIgnored ignored;
    auto registry = qzl::InstrumentRegistry::createForPlatform();
    juce::PluginDescription synth;
    for (const auto& e : registry->findInstruments())
        if (e.identifier == "http://synthv1.sourceforge.net/lv2")
            synth = qzl::PluginCatalog::describe(e, registry->formatName());
    if (synth.name.isEmpty())
        GTEST_SKIP() << "synthv1-lv2 is not installed (scripts/deps.sh installs it)";

    auto first = prepared();
    ASSERT_TRUE(loadAndWait(*first, synth));
    juce::MemoryBlock original;
    first->instrumentSlot.instance->getStateInformation(original);
    auto* param = first->instrumentSlot.instance->getParameters()[3];
    // Moves the value by at least 0.3 from wherever it stands: 0.5 becomes 0.2, 0.4 becomes 0.8.
    // With the tolerance of 0.02 below, an instrument that came back with its starting value could
    // not pass.
    const float changed = param->getValue() < 0.5f ? 0.8f : 0.2f;
    param->setValueNotifyingHost(changed);
    // The framework's LV2 hosting hands a parameter change to the instrument
    // with the next block it plays.
    juce::AudioBuffer<float> audio(2, kBlock);
    juce::MidiBuffer midi;
    // Has to come before the save, or the state could still hold the old value.
    first->processBlock(audio, midi);
    const auto block = save(*first);

    auto second = prepared();
    restore(*second, block);
    ASSERT_TRUE(pumpUntil([&] { return second->instrumentSlot.instance != nullptr; }))
        << second->instrumentSlot.instrumentName << "\n"
        << document(block)->toString();
    EXPECT_EQ(second->instrumentSlot.current.pluginFormatName, "LV2");
    EXPECT_NEAR(second->instrumentSlot.instance->getParameters()[3]->getValue(), changed, 0.02f);
}

TEST_F(InstrumentState, SavedWhileLoadingKeepsTheLoadingInstrumentAndItsState)
{
    auto p = prepared();
    ASSERT_TRUE(loadAndWait(*p, fixtureDescription()));
    // The same plug-in under another name, so the name written to the state tells which of the two
    // was saved.
    auto other = fixtureDescription();
    other.name = "Loading one";
    const char bytes[] = "pending bytes";
    // The size includes the terminating zero, 14 bytes in all; the comparison below uses the same
    // size.
    p->instrumentSlot.load(other, juce::MemoryBlock(bytes, sizeof bytes), nullptr);

    // Saved without running the message loop in between, so the load is still pending. The bytes
    // are expected back exactly as given to load(), not as read from the instance that plays.
    const auto xml = document(save(*p));
    const auto* element = xml->getChildByName("Instrument");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getChildByName("PLUGIN")->getStringAttribute("name"), "Loading one");
    EXPECT_EQ(element->getStringAttribute("state"), juce::MemoryBlock(bytes, sizeof bytes).toBase64Encoding());
    pumpUntil([&] { return ! p->instrumentSlot.loading.load(); });
}

TEST_F(InstrumentState, TheCataloguesDescriptionOfAnInstalledInstrumentIsPreferred)
{
    const auto installed = installFixture();
    auto p = prepared();
    auto known = fixtureDescription(installed);
    p->catalogue->list.addType(known);

    auto stale = known;
    // Same file and identity as the catalogue's entry; only name and version differ, as after an
    // update of the plug-in.
    stale.name = "An older name";
    stale.version = "0.0.1";
    auto xml = document(save(*p));
    // A processor that hosts nothing writes no such element, so this is the only one in the
    // document.
    auto* element = xml->createNewChildElement("Instrument");
    // The parent element takes ownership of the child, hence the release().
    element->addChildElement(stale.createXml().release());
    restore(*p, wrap(*xml));
    ASSERT_TRUE(pumpUntil([&] { return p->instrumentSlot.instance != nullptr; }));
    // The name comes from the catalogue's entry, not from the saved description.
    EXPECT_EQ(p->instrumentSlot.current.name, "Sine Fixture");
    p->catalogue->list.removeType(known);
}

TEST_F(InstrumentState, ABadInstrumentElementLeavesTheRestOfTheStateAndThePreviewPiano)
{
    const auto installedPath = installFixture().getFullPathName();
    // Inside the plug-in folder but absent, so this case fails for the missing file and not for
    // its location.
    const auto gone =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3/Gone.vst3").getFullPathName();
    const OutsideCopy outside;
    // Without this check the outside case could pass merely because the copy was broken; what has
    // to stop it is where it lies.
    ASSERT_FALSE(fixtureDescription(outside.bundle).name.isEmpty()) << "the copy is a plug-in the framework can load";

    struct Case
    {
        const char* what;
        juce::String path;  // the description's file, empty: no PLUGIN child
        juce::String state; // the "state" attribute
        bool loads;         // an instance ends up in the slot
        float level;        // and its level
    };
    // The encoding is a byte count, a point, and then six bits per character: 200000 characters
    // are 1200000 bits, or 150000 bytes. With the prefix "150000." the text is thus well formed,
    // and it is left to the instrument to make nothing of the content.
    const juce::String big(std::string(200000, 'A').c_str());
    // Two groups: an instrument that cannot be found or may not be loaded leaves the slot empty,
    // while a bad state costs only the state, and the fixture comes up at its own level of 0.25.
    // The level 0 of the first group is not looked at.
    const Case cases[] = {
        { "no PLUGIN child", {}, {}, false, 0 },
        { "a plug-in that is gone", gone, {}, false, 0 },
        { "a plug-in outside the plug-in folders", outside.bundle.getFullPathName(), {}, false, 0 },
        { "a damaged state: loaded without it", installedPath, "12.#", true, 0.25f },
        { "a negative byte count", installedPath, "-5.AAAA", true, 0.25f },
        { "a byte count far beyond its text", installedPath, "2000000000.AAAA", true, 0.25f },
        { "a huge state it does not understand", installedPath, "150000." + big, true, 0.25f },
        { "text that is no encoding", installedPath, juce::String::fromUTF8("état ☃"), true, 0.25f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto p = prepared();
        p->rawTake = { { 0.0, 1.0, 60, 90, 0 }, { 1.0, 2.0, 64, 80, 0 } };
        p->presetName = "Mio";
        auto xml = document(save(*p));
        auto* element = xml->createNewChildElement("Instrument");
        if (c.path.isNotEmpty())
        {
            auto d = fixtureDescription();
            // Only the file changes; name and identity remain the fixture's, so the path alone
            // decides the case.
            d.fileOrIdentifier = c.path;
            element->addChildElement(d.createXml().release());
        }
        element->setAttribute("state", c.state);

        auto restored = prepared();
        restore(*restored, wrap(*xml));
        // Checked before the message loop runs, so the rest of the state does not depend on how
        // the instrument's load ends.
        EXPECT_EQ(restored->rawTake.size(), 2u);
        EXPECT_EQ(restored->presetName, "Mio");
        restoredLoadDone(*restored);
        // Stops the test on a mismatch, since level() reads through the instance.
        ASSERT_EQ(restored->instrumentSlot.instance != nullptr, c.loads);
        if (c.loads)
        {
            EXPECT_FLOAT_EQ(level(*restored), c.level);
        }
    }
}

TEST_F(InstrumentState, ClosingRightAfterARestoreLoadsNothing)
{
    // Made by a processor that is gone when the lambda returns, so the one under test is the only
    // one left. EXPECT is used inside because ASSERT cannot leave a function that returns a value.
    const auto block = [&]
    {
        auto p = prepared();
        EXPECT_TRUE(loadAndWait(*p, fixtureDescription(installFixture())));
        return save(*p);
    }();
    KeptAfterDestruction<QzVeskProcessor> p;
    p->prepareToPlay(kRate, kBlock);
    restore(*p, block);
    // No message has been handled since the restore, so its load is still waiting in the queue
    // when the processor goes.
    p.destroy();
    ASSERT_TRUE(runPostedRounds(3)); // the posted load, and what a load would post
    EXPECT_TRUE(p.untouched()) << "the posted load reached the destroyed processor";
}

TEST_F(InstrumentState, AnInstrumentThatFailsToLoadAtRestoreIsSavedAgainUntilAnotherIsChosen)
{
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    const OutsideCopy outside;
    const char bytes[] = "the instrument's own settings";
    // Arbitrary bytes, not a state the fixture wrote: finding the same text in the saved element
    // shows it was carried along untouched.
    const juce::MemoryBlock kept(bytes, sizeof bytes);

    struct Case
    {
        const char* what;
        juce::String path;
    };
    const Case cases[] = {
        { "a plug-in missing for now from the plug-in folder", home.getChildFile(".vst3/Away.vst3").getFullPathName() },
        { "a plug-in outside the plug-in folders, not loaded", outside.bundle.getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Not const: each generation below replaces it with what it saved itself, so the second
        // restores the output of the first, and a loss or change in one pass would show in the
        // next.
        auto block = [&]
        {
            auto p = prepared();
            auto xml = document(save(*p));
            auto* element = xml->createNewChildElement("Instrument");
            auto d = fixtureDescription();
            d.fileOrIdentifier = c.path;
            element->addChildElement(d.createXml().release());
            element->setAttribute("state", kept.toBase64Encoding());
            return wrap(*xml);
        }();

        // Restored, failed and saved, twice over: the element comes back each time.
        for (int generation = 0; generation < 2; ++generation)
        {
            auto p = prepared();
            restore(*p, block);
            restoredLoadDone(*p);
            EXPECT_EQ(p->instrumentSlot.instance, nullptr);
            block = save(*p);
            const auto xml = document(block);
            const auto* element = xml->getChildByName("Instrument");
            ASSERT_NE(element, nullptr) << generation;
            ASSERT_NE(element->getChildByName("PLUGIN"), nullptr);
            juce::PluginDescription written;
            // Read back as a restore would need it, so the child has to be a complete description
            // and not just carry the right path.
            ASSERT_TRUE(written.loadFromXml(*element->getChildByName("PLUGIN")));
            EXPECT_EQ(written.fileOrIdentifier, c.path);
            EXPECT_EQ(element->getStringAttribute("state"), kept.toBase64Encoding());
        }

        // Choosing the preview piano forgets it; so does choosing another instrument.
        auto p = prepared();
        restore(*p, block);
        restoredLoadDone(*p);
        // Nothing is in the slot, yet unloading still counts as a choice: the kept element must
        // go.
        p->instrumentSlot.unload();
        EXPECT_EQ(document(save(*p))->getChildByName("Instrument"), nullptr);

        // The same processor takes the block again, which brings the failed instrument back, so
        // the second way of forgetting it starts from the same point as the first.
        restore(*p, block);
        restoredLoadDone(*p);
        ASSERT_TRUE(loadAndWait(*p, fixtureDescription(installFixture())));
        const auto xml = document(save(*p));
        ASSERT_NE(xml->getChildByName("Instrument"), nullptr);
        EXPECT_EQ(xml->getChildByName("Instrument")->getChildByName("PLUGIN")->getStringAttribute("name"),
                  "Sine Fixture");
        // The name alone would not show a mix-up: the new instrument must be saved with its own
        // state, not with the bytes kept for the failed one.
        EXPECT_NE(xml->getChildByName("Instrument")->getStringAttribute("state"), kept.toBase64Encoding());
    }
}
