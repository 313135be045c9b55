#pragma once
// Shared by the hosting tests: a registry fed by the test, the fixture
// instrument's bundle, running the message loop until something happened, and
// the energy of a signal at one frequency.

#include "LayerHost.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace qzltest
{
// A registry whose installed instruments the test decides, now and later.
struct FakeRegistry : qzl::InstrumentRegistry
{
    std::shared_ptr<std::vector<QzlAUEntry>> installed = std::make_shared<std::vector<QzlAUEntry>>();
    juce::String format = "AudioUnit";

    juce::String formatName() const override { return format; }
    std::vector<QzlAUEntry> findInstruments() override { return *installed; }
};

inline QzlAUEntry entry(const char* id, const char* name, const char* maker = "", const char* version = "1.0.0")
{
    return { id, juce::String::fromUTF8(name), juce::String::fromUTF8(maker), version };
}

using qzvtest::pumpFor;
using qzvtest::pumpUntil;
using qzvtest::runPostedRounds;

// Starts every test with no catalogue files in the (temporary) home, and the
// run's shared catalogue with only the system's own instruments in its list:
// nothing an earlier test scanned or added.
inline void clearCatalogueFolder()
{
    {
        juce::SharedResourcePointer<qzl::PluginCatalog> shared;
        const auto systemFormat = shared->registry->formatName();
        for (const auto& d : shared->list.getTypes())
            if (d.pluginFormatName != systemFormat)
                shared->list.removeType(d);
        shared->list.clearBlacklistedFiles();
    }
    qzl::PluginCatalog::dataDir().deleteRecursively();
}

// <bundle>.vst3/Contents/<arch>/ holds the binary; hosts are given the bundle.
inline juce::File fixtureBundle()
{
    return juce::File(QZV_FIXTURE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

// The fixture installed where the VST3 scan looks: ~/.vst3 of the test's home.
inline juce::File installFixture()
{
    const auto dest = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                          .getChildFile(".vst3")
                          .getChildFile(fixtureBundle().getFileName());
    if (! dest.isDirectory())
    {
        dest.getParentDirectory().createDirectory();
        fixtureBundle().copyDirectoryTo(dest);
    }
    return dest;
}

// The catalogue scans with the standalone's helper, which is built beside the
// standalone rather than beside the test runner.
inline void useBuiltScanHelper(qzl::PluginCatalog& catalogue) { catalogue.scanHelper = juce::File(QZV_SCAN_HELPER); }

// The catalogue's own description of an installed LV2 instrument; empty when
// it is not installed.
inline juce::PluginDescription installedLv2(const char* uri)
{
    auto registry = qzl::InstrumentRegistry::createForPlatform();
    for (const auto& e : registry->findInstruments())
        if (e.identifier == uri)
            return qzl::PluginCatalog::describe(e, registry->formatName());
    return {};
}

inline juce::PluginDescription fixtureDescription(const juce::File& bundle = fixtureBundle())
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle.getFullPathName());
    return types.isEmpty() ? juce::PluginDescription() : *types[0];
}

// The framework's LV2 hosting leaves a little of each plug-in it creates
// (scale points of its ports) unfreed; those are not ours to free. What the
// test thread allocates meanwhile is not reported as a leak.
struct FrameworkLeaksIgnored
{
#if defined(__SANITIZE_ADDRESS__)
    FrameworkLeaksIgnored() { __lsan_disable(); }
    ~FrameworkLeaksIgnored() { __lsan_enable(); }
#endif
};

// Sets an environment switch for the fixture for the life of the object.
struct ScopedEnv
{
    const char* name;
    ScopedEnv(const char* n, const char* value) : name(n) { setenv(n, value, 1); }
    ~ScopedEnv() { unsetenv(name); }
};

// Mean power of `x` at `hz` (Goertzel), comparable across frequencies.
inline double energyAt(const std::vector<float>& x, double hz, double rate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        const double s0 = v + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return x.empty() ? 0.0 : power / ((double) x.size() * (double) x.size());
}

inline double midiHz(int pitch) { return 440.0 * std::pow(2.0, (pitch - 69) / 12.0); }
} // namespace qzltest
