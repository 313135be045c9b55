#pragma once
// A fresh folder of its own for one test, made the temporary folder of the
// process while it lives, so parallel runs never share files.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace qzvtest
{
struct ScopedTempDirectory
{
    juce::File folder;
    std::string previous;
    bool hadPrevious = false;

    ScopedTempDirectory()
    {
        if (const char* t = std::getenv("TMPDIR"))
        {
            previous = t;
            hadPrevious = true;
        }
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(
                         "qzv-test-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()), "",
                         false);
        folder.createDirectory();
        setenv("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTempDirectory()
    {
        if (hadPrevious)
            setenv("TMPDIR", previous.c_str(), 1);
        else
            unsetenv("TMPDIR");
        folder.deleteRecursively();
    }

    ScopedTempDirectory(const ScopedTempDirectory&) = delete;
    ScopedTempDirectory& operator=(const ScopedTempDirectory&) = delete;
};
} // namespace qzvtest
