#pragma once
// A home and config folder of the test's own, so that nothing a test saves
// (presets above all) lands in the real user's folders or in another test's.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace qzvtest
{
struct TempHome
{
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile(
                                "qzv-home-" + juce::String(juce::Random::getSystemRandom().nextInt64()), {});
    std::string oldHome, oldConfig;
    bool hadHome = false, hadConfig = false;

    TempHome()
    {
        folder.getChildFile(".config").createDirectory();
        hadHome = remember("HOME", oldHome);
        hadConfig = remember("XDG_CONFIG_HOME", oldConfig);
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv("XDG_CONFIG_HOME", folder.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        restore("HOME", hadHome, oldHome);
        restore("XDG_CONFIG_HOME", hadConfig, oldConfig);
        folder.deleteRecursively();
    }

    static bool remember(const char* name, std::string& value)
    {
        const char* v = std::getenv(name);
        if (v != nullptr)
            value = v;
        return v != nullptr;
    }

    static void restore(const char* name, bool had, const std::string& value)
    {
        if (had)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
};
} // namespace qzvtest
