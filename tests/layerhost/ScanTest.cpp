// The VST3 scan with the fixture instrument in the test's own plug-in folder:
// found, stored and offered at the next start; a plug-in that crashes the scan
// is named by the marker, blacklisted and never scanned again; one whose
// library takes long to load does not hold the program when it stops. The
// scans run in the standalone's helper process, so the runner survives them.
#include "HostingSupport.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace qzltest;

namespace
{
struct Outcome
{
    bool crashed = false;
    int exitCode = -1;
};

// One scan in the helper, with this process's environment (home included).
Outcome scanInHelper()
{
    pid_t pid = 0;
    char* argv[] = { const_cast<char*>(QZV_SCAN_HELPER), nullptr };
    if (posix_spawn(&pid, QZV_SCAN_HELPER, nullptr, nullptr, argv, environ) != 0)
        return {};
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.crashed = WIFSIGNALED(status);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

std::unique_ptr<qzl::PluginCatalog> startWithoutSystemInstruments()
{
    return std::make_unique<qzl::PluginCatalog>(std::make_unique<FakeRegistry>());
}

bool offersFixture(const qzl::PluginCatalog& catalogue)
{
    for (const auto& d : catalogue.instruments())
        if (d.name == "Sine Fixture" && d.pluginFormatName == "VST3" && d.manufacturerName == "Banco di prova")
            return true;
    return false;
}

juce::StringArray markerLines()
{
    juce::StringArray lines;
    qzl::PluginCatalog::markerFile().readLines(lines);
    lines.removeEmptyStrings();
    return lines;
}

struct Scan : ::testing::Test
{
    juce::File bundle;
    void SetUp() override
    {
        clearCatalogueFolder();
        bundle = installFixture();
    }
};
} // namespace

TEST_F(Scan, TheFixtureIsFoundStoredAndOfferedAtTheNextStart)
{
    const auto o = scanInHelper();
    ASSERT_FALSE(o.crashed);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_TRUE(qzl::PluginCatalog::listFile().loadFileAsString().contains("Sine Fixture"));

    // The marker stays, as UTF-16 with its byte-order mark, holding no identifier.
    const auto marker = qzl::PluginCatalog::markerFile();
    ASSERT_TRUE(marker.existsAsFile());
    juce::MemoryBlock raw;
    marker.loadFileAsData(raw);
    ASSERT_GE(raw.getSize(), 2u);
    EXPECT_TRUE((juce::uint8) raw[0] == 0xFF && (juce::uint8) raw[1] == 0xFE);
    EXPECT_TRUE(markerLines().isEmpty());

    auto catalogue = startWithoutSystemInstruments();
    EXPECT_TRUE(offersFixture(*catalogue));
    EXPECT_FALSE(catalogue->isThreadRunning());
}

TEST_F(Scan, APlugInThatCrashesTheScanIsBlacklistedAndNeverScannedAgain)
{
    ScopedEnv crash("QZV_FIXTURE_CRASH_ON_SCAN", "1");
    const auto first = scanInHelper();
    EXPECT_TRUE(first.crashed || first.exitCode != 0); // a sanitizer turns the signal into an exit

    EXPECT_TRUE(markerLines().contains(bundle.getFullPathName())) << markerLines().joinIntoString("|");

    // The next scan blacklists it instead of loading it again: no crash this time.
    const auto second = scanInHelper();
    EXPECT_FALSE(second.crashed);
    EXPECT_EQ(second.exitCode, 0);
    auto xml = juce::parseXML(qzl::PluginCatalog::listFile());
    ASSERT_NE(xml, nullptr);
    bool blacklisted = false;
    for (auto* child : xml->getChildWithTagNameIterator("BLACKLISTED"))
        blacklisted = blacklisted || child->getStringAttribute("id") == bundle.getFullPathName();
    EXPECT_TRUE(blacklisted);

    // Mended or not, it stays out while the list file exists.
    unsetenv("QZV_FIXTURE_CRASH_ON_SCAN");
    EXPECT_EQ(scanInHelper().exitCode, 0);
    auto catalogue = startWithoutSystemInstruments();
    EXPECT_FALSE(offersFixture(*catalogue));
    EXPECT_TRUE(catalogue->list.getBlacklistedFiles().contains(bundle.getFullPathName()));
}

TEST_F(Scan, AMarkerLeftInAnotherEncodingIsReadOrPassedOver)
{
    const auto path = bundle.getFullPathName();
    const auto utf16be = [&]
    {
        juce::MemoryOutputStream out;
        out.writeByte((char) 0xFE);
        out.writeByte((char) 0xFF);
        for (auto c : path + "\r\n")
            out.writeShortBigEndian((short) c);
        return out.getMemoryBlock();
    }();
    const auto utf8 = [&]
    {
        const auto t = path + "\n";
        return juce::MemoryBlock(t.toRawUTF8(), t.getNumBytesAsUTF8());
    }();
    const unsigned char garbage[] = { 0xE9, 0x00, 0xFF, 0x0D, 0x0A, 0xC3, 0x28, 0x41, 0x80, 0x80 };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool blacklisted;
    };
    const Case cases[] = {
        { "UTF-8 without a byte-order mark", utf8, true },
        { "UTF-16 big-endian", utf16be, true },
        { "bytes of no encoding", juce::MemoryBlock(garbage, sizeof garbage), false },
        { "empty", {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        clearCatalogueFolder();
        ASSERT_TRUE(qzl::PluginCatalog::markerFile().replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        const auto o = scanInHelper();
        EXPECT_FALSE(o.crashed);
        EXPECT_EQ(o.exitCode, 0);
        auto catalogue = startWithoutSystemInstruments();
        EXPECT_EQ(catalogue->list.getBlacklistedFiles().contains(path), c.blacklisted);
        EXPECT_EQ(offersFixture(*catalogue), ! c.blacklisted);
    }
}

TEST_F(Scan, TheScanRunsOnTheCataloguesThreadAndIsStoppedWithIt)
{
    {
        auto catalogue = startWithoutSystemInstruments();
        useBuiltScanHelper(*catalogue);
        catalogue->startThread(juce::Thread::Priority::low);
        EXPECT_TRUE(catalogue->isThreadRunning());
        ASSERT_TRUE(pumpUntil([&] { return ! catalogue->isThreadRunning(); }, 30000));
        EXPECT_TRUE(offersFixture(*catalogue));
    }
    // Destroyed while scanning: it stops, and what it has is saved.
    clearCatalogueFolder();
    {
        auto catalogue = startWithoutSystemInstruments();
        useBuiltScanHelper(*catalogue);
        catalogue->startThread(juce::Thread::Priority::low);
    }
    EXPECT_TRUE(qzl::PluginCatalog::listFile().existsAsFile());
}

TEST_F(Scan, APlugInThatCrashesTheCataloguesScanTakesOnlyTheHelperDown)
{
    ScopedEnv crash("QZV_FIXTURE_CRASH_ON_SCAN", "1");
    auto catalogue = startWithoutSystemInstruments();
    useBuiltScanHelper(*catalogue);
    catalogue->startThread(juce::Thread::Priority::low);
    ASSERT_TRUE(pumpUntil([&] { return ! catalogue->isThreadRunning(); }, 60000));
    // Run again past the crash: blacklisted, in memory and in the list file.
    EXPECT_TRUE(catalogue->list.getBlacklistedFiles().contains(bundle.getFullPathName()));
    EXPECT_FALSE(offersFixture(*catalogue));
    EXPECT_TRUE(startWithoutSystemInstruments()->list.getBlacklistedFiles().contains(bundle.getFullPathName()));
}

TEST_F(Scan, StoppedWhileALibraryTakesLongToLoadItEndsAtOnceAndMarksNothing)
{
    // The slow bundle sleeps for minutes in its load; it leaves with the test.
    const auto slow = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                          .getChildFile(".vst3")
                          .getChildFile(juce::File(QZV_SLOW_FIXTURE_BUNDLE).getFileName());
    ASSERT_TRUE(juce::File(QZV_SLOW_FIXTURE_BUNDLE).copyDirectoryTo(slow));
    struct Uninstall
    {
        juce::File bundle;
        ~Uninstall() { bundle.deleteRecursively(); }
    } uninstall { slow };

    struct Case
    {
        const char* what;
        bool destroyed; // else stopped, the catalogue living on
    };
    const Case cases[] = { { "the catalogue destroyed", true }, { "the scan thread stopped", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        clearCatalogueFolder();
        auto catalogue = startWithoutSystemInstruments();
        useBuiltScanHelper(*catalogue);
        catalogue->startThread(juce::Thread::Priority::low);
        // The marker names the bundle while its library loads.
        ASSERT_TRUE(pumpUntil([&] { return markerLines().contains(slow.getFullPathName()); }, 60000));
        if (c.destroyed)
            catalogue.reset();
        else
            EXPECT_TRUE(catalogue->stopThread(-1));

        // Back at once (a wait for the library would outlast the test's time),
        // and quitting is not taken for a crash: the next scan would load it.
        EXPECT_FALSE(markerLines().contains(slow.getFullPathName()));
        EXPECT_TRUE(qzl::PluginCatalog::listFile().existsAsFile());
        auto next = startWithoutSystemInstruments();
        EXPECT_FALSE(next->list.getBlacklistedFiles().contains(slow.getFullPathName()));
    }
}
