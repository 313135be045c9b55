// What a small file at a high rate makes the loader hold: silence at 384 kHz
// compresses to almost nothing, yet held at its own rate it fills gigabytes.
#include "TrackFixture.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace qzreftest;

namespace
{
#if defined(__SANITIZE_THREAD__)
// The thread sanitizer keeps four bytes of its own for every byte touched.
constexpr long kResidentPerHeld = 5;
#else
constexpr long kResidentPerHeld = 1;
#endif

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

using ReferenceMemory = TrackFixture;

// The peak is the process's own, so the load runs in a process of its own.
TEST_F(ReferenceMemory, AFastFileTakesNoMoreThanAt96kHz)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr double seconds = 120.0;
    const auto alac = folder.getChildFile("dxd.m4a");
    juce::ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start(juce::StringArray { "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                 "anullsrc=r=384000:cl=stereo", "-t", juce::String(seconds), "-c:a",
                                                 "alac", "-sample_fmt", "s16p", alac.getFullPathName() }));
    ffmpeg.readAllProcessOutput();
    ASSERT_TRUE(ffmpeg.waitForProcessToFinish(60000));
    ASSERT_GT(alac.getSize(), 0);
    ASSERT_LT(alac.getSize(), 2 * 1024 * 1024);

    // Two minutes at 96 kHz stereo in floats, and room for the program's own work.
    const long heldKilobytes = (long) (seconds * 96000.0 * 2.0 * sizeof(float) / 1024.0);
    const long allowedKilobytes = (heldKilobytes + 96 * 1024) * kResidentPerHeld;
    // The address sanitizer keeps what is freed resident for a while: the child
    // (started anew with this environment) frees at once, as the program does.
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string options = given != nullptr ? given : "";
    setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=0").c_str(), 1);
    EXPECT_EXIT(
        {
            const long before = peakKilobytes();
            start(alac);
            finish();
            const long grown = peakKilobytes() - before;
            const bool ended = ! track.isThreadRunning();
            folder.deleteRecursively();
            std::fprintf(stderr, "the load took %ld MB more at its peak", grown / 1024);
            std::_Exit(ended && grown <= allowedKilobytes ? 0 : 1); // without the framework's shutdown
        },
        ::testing::ExitedWithCode(0), endedCleanly("the load took"));
    if (given != nullptr)
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}
