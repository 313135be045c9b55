// Replacing a file whole through a hidden sibling: the target changes only
// when the whole write went well, and nothing else stays in its folder.
#include "FileWriting.h"
#include "ScopedTempDirectory.h"

#include <gtest/gtest.h>

using namespace qzvtest;

TEST(FileWriting, TheTargetChangesOnlyAfterAWholeWrite)
{
    struct Case
    {
        const char* name;
        const char* before;  // the target's text beforehand; nullptr: no target
        const char* written; // what the write puts in the sibling; nullptr: nothing
        bool writeSaysOk;
        bool replaced;
        const char* after; // nullptr: still no target
    };
    const Case cases[] = {
        { "a new file", nullptr, "new", true, true, "new" },
        { "an existing file replaced", "old", "new", true, true, "new" },
        { "a failed write keeps the old file", "old", "ne", false, false, "old" },
        { "a failed write makes no file", nullptr, "ne", false, false, nullptr },
        { "a write that made no sibling keeps the old file", "old", nullptr, true, false, "old" },
    };
    for (const auto& c : cases)
    {
        ScopedTempDirectory temp;
        const auto target = temp.folder.getChildFile("take.mid");
        if (c.before != nullptr)
        {
            ASSERT_TRUE(target.replaceWithText(c.before)) << c.name;
        }

        juce::File handed;
        const bool replaced = qzvp::writeThroughSibling(
            target,
            [&](const juce::File& sibling)
            {
                handed = sibling;
                // The old file stays whole while the new one is written.
                EXPECT_EQ(target.existsAsFile() ? target.loadFileAsString() : juce::String(),
                          juce::String(c.before != nullptr ? c.before : ""))
                    << c.name;
                if (c.written != nullptr)
                {
                    EXPECT_TRUE(sibling.replaceWithText(c.written)) << c.name;
                }
                return c.writeSaysOk;
            });

        EXPECT_EQ(replaced, c.replaced) << c.name;
        EXPECT_EQ(handed.getParentDirectory(), target.getParentDirectory()) << c.name;
        EXPECT_TRUE(handed.getFileName().startsWith(".")) << c.name;
        EXPECT_NE(handed, target) << c.name;
        if (c.after != nullptr)
            EXPECT_EQ(target.loadFileAsString(), juce::String(c.after)) << c.name;
        else
            EXPECT_FALSE(target.exists()) << c.name;
        // No sibling, hidden or not, is left beside the target.
        EXPECT_EQ(temp.folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"),
                  c.after != nullptr ? 1 : 0)
            << c.name;
    }
}
