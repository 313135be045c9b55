// The system decoder's reader stops when its thread is asked to: a long file's
// open (probing, stream info, the pass that counts the samples) reads far into
// it, and a worker that cannot stop holds up closing the program.
#include "FfmpegFormat.h"
#include "TrackFixture.h"

#include <atomic>

using namespace qzreftest;

namespace
{
// A file's bytes, counting what the reader takes.
class CountingStream : public juce::InputStream
{
public:
    CountingStream(const juce::File& file, std::atomic<juce::int64>& taken) : in(file), taken(taken) {}
    juce::int64 getTotalLength() override { return in.getTotalLength(); }
    bool isExhausted() override { return in.isExhausted(); }
    juce::int64 getPosition() override { return in.getPosition(); }
    bool setPosition(juce::int64 p) override { return in.setPosition(p); }
    int read(void* dest, int bytes) override
    {
        const int got = in.read(dest, bytes);
        taken += std::max(0, got);
        return got;
    }

private:
    juce::FileInputStream in;
    std::atomic<juce::int64>& taken;
};

// Opens a file on a thread of its own, asked to stop before or after the open.
class Opener : public juce::Thread
{
public:
    Opener(const juce::File& file, bool stopFirst) : juce::Thread("opener"), file(file), stopFirst(stopFirst) {}

    void run() override
    {
        if (stopFirst)
            signalThreadShouldExit();
        qzref::FfmpegFormat format;
        opened = std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(new CountingStream(file, taken), true))
            != nullptr;
    }

    juce::File file;
    bool stopFirst;
    std::atomic<juce::int64> taken { 0 };
    std::atomic<bool> opened { false };
};
} // namespace

using ReferenceDecoder = TrackFixture;

TEST_F(ReferenceDecoder, AStopRequestEndsTheOpenWithoutReadingTheFile)
{
    Piece p;
    p.rate = 22050.0;
    p.seconds = 240.0;
    const auto wav = writeWav(folder.getChildFile("long.wav"), render(p), 22050.0, 1);
    const auto mp3 = folder.getChildFile("long.mp3"), m4a = folder.getChildFile("long.m4a");
    ASSERT_TRUE(runTool({ "lame", "--quiet", "-b", "64", wav.getFullPathName(), mp3.getFullPathName() }));
    ASSERT_TRUE(
        runTool({ "ffmpeg", "-v", "error", "-y", "-i", wav.getFullPathName(), "-c:a", "alac", m4a.getFullPathName() }));

    for (const auto& file : { mp3, m4a })
    {
        SCOPED_TRACE(file.getFileName().toStdString());
        const auto size = file.getSize();
        for (bool stopFirst : { false, true })
        {
            Opener opener(file, stopFirst);
            opener.startThread();
            ASSERT_TRUE(opener.waitForThreadToExit(60000));
            if (stopFirst)
            {
                EXPECT_FALSE(opener.opened.load());
                EXPECT_LT(opener.taken.load(), size / 10);
            }
            else
            {
                EXPECT_TRUE(opener.opened.load()); // the same file opens when nothing asks to stop
                EXPECT_GE(opener.taken.load(), size / 2);
            }
        }
    }
}
