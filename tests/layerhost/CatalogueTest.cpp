// The instrument catalogue: registry entries as listed, our own programs never
// offered, the list file across starts (missing, damaged or foreign), the
// system's instruments rebuilt on refresh, filter and order of what is offered,
// and which plug-ins a stored state may load.
#include "HostingSupport.h"

using namespace qzltest;

namespace
{
// Each test starts with an emptied catalogue folder and plays the system through the installed
// vector, which it may change while a catalogue is alive.
struct Catalogue : ::testing::Test
{
    void SetUp() override { clearCatalogueFolder(); }

    // Shared with the fake registry, which the catalogue owns: a change made here is what the next
    // refresh or start finds.
    std::shared_ptr<std::vector<QzlAUEntry>> installed = std::make_shared<std::vector<QzlAUEntry>>();

    // Stands for one start of the program: constructing the catalogue reads the list file, takes
    // in the registry's entries under the given format and writes the list. Calling it again in
    // one test shows what survives a restart.
    std::unique_ptr<qzl::PluginCatalog> start(const char* format = "AudioUnit")
    {
        auto registry = std::make_unique<FakeRegistry>();
        registry->installed = installed;
        registry->format = format;
        return std::make_unique<qzl::PluginCatalog>(std::move(registry));
    }

    // One text per plug-in, in the order offered, so that a single comparison covers order, maker,
    // name and format. An entry without a maker begins with the bar.
    static juce::StringArray names(const juce::Array<juce::PluginDescription>& list)
    {
        juce::StringArray out;
        for (const auto& d : list)
            out.add(d.manufacturerName + "|" + d.name + "|" + d.pluginFormatName);
        return out;
    }

    // Builds an entry as a scan would leave it, without any file on disk. Path and ids follow from
    // the name alone, so two calls with one name make the same plug-in to the list, whatever the
    // maker; use different names for different plug-ins.
    static juce::PluginDescription vst3(const char* name, const char* maker, bool instrument = true)
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = name;
        d.manufacturerName = maker;
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = juce::String("/plug-ins/") + name + ".vst3";
        d.uniqueId = d.deprecatedUid = d.fileOrIdentifier.hashCode();
        d.isInstrument = instrument;
        return d;
    }
};
} // namespace

TEST(RegistryTexts, CodesVersionsAndNamesAreReadAsTheRegistryGivesThem)
{
    // Read from the high byte down: 0x61, 0x75, 0x6d, 0x75 are a, u, m, u.
    EXPECT_EQ(qzl::fourCharCode(0x61756d75), "aumu");
    EXPECT_EQ(qzl::fourCharCode(0x41420043), "AB"); // a zero byte ends the code
    EXPECT_EQ(qzl::fourCharCode(0), "");
    EXPECT_EQ(qzl::fourCharCode(0xE9616263), juce::String::charToString(0xE9) + "abc"); // one byte, one character
    EXPECT_EQ(qzl::audioUnitIdentifier(0x61756d75, 0x50696e6f, 0x41636d65), "AudioUnit:Synths/aumu,Pino,Acme");
    // The upper 16 bits are the major number and the two low bytes follow: 0x0002, 0x0A, 0x03 read
    // as 2, 10, 3. The next line shows that the major number is wider than a byte, since 0x0100 is
    // 256.
    EXPECT_EQ(qzl::versionText(0x00020A03), "2.10.3");
    EXPECT_EQ(qzl::versionText(0x01000000), "256.0.0");

    struct Case
    {
        const char* what;
        const char* registryName; // null: the name could not be read
        const char* maker;
        const char* name;
    };
    const Case cases[] = {
        { "maker, colon, blank, name", "Acme: Grand Piano", "Acme", "Grand Piano" },
        { "no colon: no maker", "Grand Piano", "", "Grand Piano" },
        { "a colon without a blank splits nothing", "Acme:Grand", "", "Acme:Grand" },
        { "split at the first pair only", "Acme: Keys: Rhodes", "Acme", "Keys: Rhodes" },
        { "UTF-8 kept", "Fabbrica Città: Pianoforte à coda", "Fabbrica Città", "Pianoforte à coda" },
        { "unreadable name: the identifier", nullptr, "", "AudioUnit:Synths/aumu,Pino,Acme" },
        { "empty name after the maker: the identifier", "Acme: ", "Acme", "AudioUnit:Synths/aumu,Pino,Acme" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto e = qzl::registryEntry("AudioUnit:Synths/aumu,Pino,Acme", c.registryName, std::nullopt);
        // The table's literals hold UTF-8 bytes, so they are decoded explicitly before comparing;
        // accented names would not match otherwise.
        EXPECT_EQ(e.manufacturer, juce::String::fromUTF8(c.maker));
        EXPECT_EQ(e.name, juce::String::fromUTF8(c.name));
        // No version was given (nullopt), which must give an empty text and not "0.0.0".
        EXPECT_EQ(e.version, "");
    }
    EXPECT_EQ(qzl::registryEntry("x", "y", 0x00010203u).version, "1.2.3");
}

TEST_F(Catalogue, WithNoListFileAndNothingInstalledItStartsEmptyAndWritesAnEmptyList)
{
    ASSERT_FALSE(qzl::PluginCatalog::listFile().exists());
    auto catalogue = start();
    EXPECT_TRUE(catalogue->instruments().isEmpty());
    EXPECT_FALSE(catalogue->isThreadRunning()); // nothing starts a scan by itself

    const auto file = qzl::PluginCatalog::listFile();
    // No save() was called: the start itself writes the list, even an empty one.
    ASSERT_TRUE(file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml"));
    auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "KNOWNPLUGINS");
    EXPECT_EQ(xml->getNumChildElements(), 0);
}

TEST_F(Catalogue, RegistryEntriesAreListedAsInstrumentsWithTheirIdentifierHash)
{
    *installed = { entry("AudioUnit:Synths/aumu,Pino,Acme", "Grand", "Acme", "1.2.3") };
    auto catalogue = start();
    const auto offered = catalogue->instruments();
    ASSERT_EQ(offered.size(), 1);
    const auto& d = offered.getReference(0);
    EXPECT_EQ(d.name, "Grand");
    EXPECT_EQ(d.descriptiveName, "Grand");
    EXPECT_EQ(d.manufacturerName, "Acme");
    EXPECT_EQ(d.version, "1.2.3");
    EXPECT_EQ(d.pluginFormatName, "AudioUnit");
    EXPECT_EQ(d.category, "Synth");
    EXPECT_EQ(d.fileOrIdentifier, "AudioUnit:Synths/aumu,Pino,Acme");
    // The id is computed from the identifier text, so it stays the same from start to start as
    // long as the identifier does.
    EXPECT_EQ(d.uniqueId, juce::String("AudioUnit:Synths/aumu,Pino,Acme").hashCode());
    EXPECT_EQ(d.deprecatedUid, d.uniqueId);
    EXPECT_TRUE(d.isInstrument);
    // The entry says nothing about channels; every description made from the registry here is
    // expected with no input and two outputs.
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 2);
}

// The two sources are filtered differently. From the registry, the names beginning with "Qz Vesk"
// and the exact name "Corvane" are dropped, with case counting, so "qz vesk" and "Corvane Pro"
// remain. In the VST3 list only whole names count, so "Qz Veskino" is dropped from the first
// source but offered from the second.
TEST_F(Catalogue, OurOwnProgramsAreNeverListed)
{
    *installed = { entry("a", "Qz Vesk FX"), entry("b", "Qz Vesk"),     entry("c", "Qz Veskino"),
                   entry("d", "Corvane"),    entry("e", "Corvane Pro"), entry("f", "qz vesk") };
    auto catalogue = start();
    EXPECT_EQ(names(catalogue->instruments()), juce::StringArray({ "|Corvane Pro|AudioUnit", "|qz vesk|AudioUnit" }));

    // A VST3 list entry is offered unless it carries one of our three names exactly.
    for (const char* name : { "Qz Vesk", "Qz Vesk FX", "Corvane", "Qz Veskino" })
        catalogue->list.addType(vst3(name, "Brenvald"));
    EXPECT_TRUE(names(catalogue->instruments()).contains("Brenvald|Qz Veskino|VST3"));
    // Two entries left from the registry and one VST3; the other three VST3 names were held back.
    EXPECT_EQ(catalogue->instruments().size(), 3);
}

TEST_F(Catalogue, AnUninstalledInstrumentDisappearsAtTheNextRefreshAndTheNextStart)
{
    *installed = { entry("AudioUnit:Synths/aumu,aaaa,Acme", "Alpha", "Acme"),
                   entry("AudioUnit:Synths/aumu,bbbb,Acme", "Beta", "Acme") };
    {
        // The inner scope ends this catalogue before the next one starts, as between two runs, so
        // only the saved file links them.
        auto first = start();
        first->list.addType(vst3("Gamma", "Acme")); // a scanned VST3 stays
        first->save();
    }
    // Takes Beta, the last entry, off the system while the file still lists it.
    installed->pop_back();

    auto catalogue = start(); // the list file still holds Beta
    EXPECT_EQ(names(catalogue->instruments()), juce::StringArray({ "Acme|Alpha|AudioUnit", "Acme|Gamma|VST3" }));

    installed->clear();
    catalogue->refreshAudioUnits();
    EXPECT_EQ(names(catalogue->instruments()), juce::StringArray({ "Acme|Gamma|VST3" }));
    // The refresh also writes the file, with no save() here; otherwise Alpha would still be in it.
    EXPECT_FALSE(qzl::PluginCatalog::listFile().loadFileAsString().contains("Alpha"));
}

// The makers ACME, acme and Acme must count as one, sorted inside by name: Harp, Piano, Strings.
// Comparing with case would put Acme's Strings before acme's Piano and Beta before acme.
TEST_F(Catalogue, OfferedInOrderOfMakerNameAndFormatWithMakersOfAnyCaseTogether)
{
    *installed = { entry("1", "Piano", "acme"), entry("2", "organ", "Beta"), entry("3", "Harp", "ACME"),
                   entry("4", "Bass", ""), entry("5", "Strings", "Acme") };
    auto catalogue = start();
    catalogue->list.addType(vst3("Piano", "acme"));
    catalogue->list.addType(vst3("Anvil", "beta"));
    catalogue->list.addType(vst3("Delay", "Acme", false)); // an effect: stored, never offered
    catalogue->save();

    const auto order = names(catalogue->instruments());
    // Five from the registry and two VST3 instruments; the effect is left out.
    ASSERT_EQ(order.size(), 7);
    // An empty maker sorts before all others.
    EXPECT_EQ(order[0], "|Bass|AudioUnit");
    EXPECT_EQ(order[1], "ACME|Harp|AudioUnit");
    EXPECT_EQ(order[2], "acme|Piano|AudioUnit"); // the Audio Unit before the VST3 of the same name
    EXPECT_EQ(order[3], "acme|Piano|VST3");
    EXPECT_EQ(order[4], "Acme|Strings|AudioUnit");
    EXPECT_EQ(order[5], "beta|Anvil|VST3");
    EXPECT_EQ(order[6], "Beta|organ|AudioUnit");

    const auto text = qzl::PluginCatalog::listFile().loadFileAsString();
    EXPECT_TRUE(text.contains("Delay"));
    EXPECT_TRUE(text.contains("\r\n")); // the framework's default text form
}

// A refresh drops the old entries of the registry's own format and puts in what is installed now.
// With the format set to LV2, Piano goes and the VST3 entry stays, so the rule does not hang on
// the name "AudioUnit".
TEST_F(Catalogue, TheLinuxBranchReplacesOnlyItsOwnFormat)
{
    *installed = { entry("urn:test:piano", "Piano", "Acme") };
    auto catalogue = start("LV2");
    catalogue->list.addType(vst3("Organ", "Acme"));
    installed->clear();
    catalogue->refreshAudioUnits();
    EXPECT_EQ(names(catalogue->instruments()), juce::StringArray({ "Acme|Organ|VST3" }));
}

TEST_F(Catalogue, ADamagedEmptyHugeOrForeignListFileStartsWithWhatItCanRead)
{
    // A good list to start from: two VST3 instruments and a blacklisted file.
    juce::KnownPluginList good;
    good.addType(vst3("Piano", "Acme"));
    good.addType(vst3("Organ", "Acme"));
    good.addToBlacklist("/plug-ins/Bad.vst3");
    // Written by the framework's own list, so the damaged cases below start from the real file
    // form.
    const auto goodText = good.createXml()->toString();

    // Two hundred thousand tags opened and none closed: a reader that went one call deeper for
    // each tag would run out of stack, so this case must end in an empty list and not in a crash.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<KNOWNPLUGINS>";
    std::string huge = "<?xml version=\"1.0\"?><KNOWNPLUGINS>";
    // Each number gives another path and so another id; with equal ones the list would merge
    // entries and hold fewer than a thousand. The header is left out because an XML declaration
    // may stand only at the start of a document.
    for (int i = 0; i < 1000; ++i)
        huge += vst3(("Synth " + juce::String(i)).toRawUTF8(), "Mass")
                    .createXml()
                    ->toString(juce::XmlElement::TextFormat().withoutHeader().singleLine())
                    .toStdString();
    huge += "</KNOWNPLUGINS>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        // Counts only what the file gives; the one registry instrument is added in the check.
        int instruments;
        int blacklisted;
    };
    // The byte count leaves out the terminating zero, so the file holds the text and nothing after
    // it.
    const auto text = [](const juce::String& s) { return juce::MemoryBlock(s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    const unsigned char binary[] = { 0x00, 0xFF, 0xFE, 0x3C, 0x00, 0x80, 0x7F, 0x3E, 0x01 };
    // A text that does not parse, or has another root, gives nothing at all, not a partial list.
    // The root's case is ignored, and an unknown child is passed over: it is put before the
    // blacklist entry, which must still be read after it.
    const Case cases[] = {
        { "the good list", text(goodText), 2, 1 },
        { "empty", {}, 0, 0 },
        { "binary garbage", juce::MemoryBlock(binary, sizeof(binary)), 0, 0 },
        { "cut off in the middle", text(goodText.substring(0, goodText.length() / 2)), 0, 0 },
        { "another root", text("<PRESETS><PLUGIN name=\"x\"/></PRESETS>"), 0, 0 },
        { "root in another case", text(goodText.replace("KNOWNPLUGINS", "knownplugins")), 2, 1 },
        { "a child that is no description", text(goodText.replace("<BLACKLISTED", "<SOMETHING/><BLACKLISTED")), 2, 1 },
        { "nested without end", juce::MemoryBlock(deep.data(), deep.size()), 0, 0 },
        { "a thousand instruments", juce::MemoryBlock(huge.data(), huge.size()), 1000, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so each case has to clear away the list its
        // predecessor wrote.
        clearCatalogueFolder();
        ASSERT_TRUE(qzl::PluginCatalog::listFile().replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        *installed = { entry("AudioUnit:Synths/aumu,keys,Acme", "Keys", "Acme") };
        // The file must be in place before this, as the list is read during construction.
        auto catalogue = start();
        EXPECT_EQ(catalogue->instruments().size(), c.instruments + 1); // the registry's own always come
        EXPECT_EQ(catalogue->list.getBlacklistedFiles().size(), c.blacklisted);
        // The list is written back in good form.
        auto xml = juce::parseXML(qzl::PluginCatalog::listFile());
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getTagName(), "KNOWNPLUGINS");
    }
}

// A listed plug-in may load from anywhere and its listed description replaces the stored one. An
// unlisted VST3 keeps its stored description and may load only from inside a scanned folder; an
// unlisted LV2 identifier is let through, as it names no file.
TEST_F(Catalogue, AStoredStateLoadsListedPluginsAndUnlistedVst3FilesOnlyFromTheScannedFolders)
{
    auto catalogue = start();
    auto listed = vst3("Listed", "Maker");
    // Moved outside the scanned folders, so that only its place in the list can be the reason it
    // may load.
    listed.fileOrIdentifier = "/tmp/elsewhere/Listed.vst3";
    listed.version = "2.0";
    catalogue->list.addType(listed);

    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    struct Case
    {
        const char* what;
        juce::String format, fileOrIdentifier;
        bool mayLoad, takesListed;
    };
    // The test creates none of these files, so the answers rest on the paths.
    // "/usr/lib/vst3-extra" begins with the text "/usr/lib/vst3" but is another folder, so
    // comparing plain text prefixes would wrongly accept it.
    const Case cases[] = {
        { "a listed plug-in, wherever it lies", "VST3", "/tmp/elsewhere/Listed.vst3", true, true },
        { "a VST3 file in the user's folder", "VST3", home.getChildFile(".vst3/Mine.vst3").getFullPathName(), true,
          false },
        { "a VST3 file in the system's folder", "VST3", "/usr/lib/vst3/Theirs.vst3", true, false },
        { "a VST3 file outside the folders", "VST3", "/tmp/Unlisted.vst3", false, false },
        { "a VST3 file beside a folder, with its name as a prefix", "VST3", "/usr/lib/vst3-extra/Near.vst3", false,
          false },
        { "a VST3 file named by a relative path", "VST3", "vst3/Relative.vst3", false, false },
        { "a system instrument found by identifier", "LV2", "urn:example:unlisted-piano", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without ids or version, and under another name than the listed one: the match has to
        // come from the format and identifier.
        juce::PluginDescription stored;
        stored.name = "As stored";
        stored.pluginFormatName = c.format;
        stored.fileOrIdentifier = c.fileOrIdentifier;
        const auto restored = catalogue->restoredFromState(stored);
        EXPECT_EQ(restored.mayLoad, c.mayLoad);
        EXPECT_EQ(restored.description.name, c.takesListed ? juce::String("Listed") : juce::String("As stored"));
        // The stored description has no version, so "2.0" can come only from the list.
        EXPECT_EQ(restored.description.version, c.takesListed ? juce::String("2.0") : juce::String());
        EXPECT_EQ(restored.description.fileOrIdentifier, c.fileOrIdentifier);
    }
}

// Runs without the fixture, on a catalogue that the shared pointer constructs itself, so neither
// the fake registry nor the folder clearing applies here.
TEST(CatalogueShared, HoldersShareOneCatalogueKeptInTheUsersDataFolder)
{
    // The shared object lives from its first holder to its last; both are held at once here, so
    // they must point to the same one.
    juce::SharedResourcePointer<qzl::PluginCatalog> a;
    juce::SharedResourcePointer<qzl::PluginCatalog> b;
    EXPECT_EQ(&a.get(), &b.get());
    EXPECT_EQ(a->getThreadName(), "Corvane: cerco gli strumenti VST3");
    EXPECT_TRUE(qzl::PluginCatalog::dataDir().getFullPathName().endsWith("Application Support/Brenvald/Corvane"));
    // Checked from both ends, since the home folder differs from user to user and cannot be
    // written into the expected path.
    EXPECT_TRUE(qzl::PluginCatalog::dataDir().getFullPathName().startsWith(
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName()));
}
