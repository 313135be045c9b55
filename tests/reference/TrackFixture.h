#pragma once
// A reference track with the program's formats plus a scripted one whose
// reader reports whatever rate, length and channels a test asks for, and a
// temporary folder for the files a test writes.

#include "Signals.h"
#include "Track.h"

#include "MessagePump.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <string>
#include <thread>

namespace qzreftest
{
// A ".scripted" file holds one line: rate length channels content bpm.
// content: 0 clicks, 1 clicks with non-finite samples among them, 2 silence,
// 3 clicks read slowly (10 ms a call), for a load that is still running.
class ScriptedReader : public juce::AudioFormatReader
{
public:
    ScriptedReader(juce::InputStream* in, double rate, juce::int64 length, int channels, int content, double bpm)
        : juce::AudioFormatReader(in, "Scripted"), content(content)
    {
        sampleRate = rate;
        lengthInSamples = length;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        period = (juce::int64)((rate > 0.0 ? rate : 44100.0) * 60.0 / bpm);
    }

    bool readSamples(int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        if (content == 3)
            juce::Thread::sleep(10);
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < count; ++i)
                    reinterpret_cast<float*>(dest[c])[offset + i] = sample(start + i);
        return true;
    }

private:
    float sample(juce::int64 i) const
    {
        if (content == 2 || i >= lengthInSamples)
            return 0.0f;
        const juce::int64 phase = i % period;
        if (content == 1 && phase % 7 == 3)
            return phase % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        if (phase >= 400)
            return 0.0f;
        std::uint32_t h = (std::uint32_t)(i * 2654435761u);
        h ^= h >> 13;
        return ((float) (h & 0xffff) / 32768.0f - 1.0f) * 0.5f * std::exp(-(float) phase / 100.0f);
    }

    int content;
    juce::int64 period;
};

class ScriptedFormat : public juce::AudioFormat
{
public:
    ScriptedFormat() : juce::AudioFormat("Scripted", ".scripted") {}
    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatReader* createReaderFor(juce::InputStream* in, bool deleteOnFailure) override
    {
        const auto words = juce::StringArray::fromTokens(in->readEntireStreamAsString(), false);
        if (words.size() < 5)
        {
            if (deleteOnFailure)
                delete in;
            return nullptr;
        }
        return new ScriptedReader(in, words[0].getDoubleValue(), words[1].getLargeIntValue(), words[2].getIntValue(),
                                  words[3].getIntValue(), words[4].getDoubleValue());
    }
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};

// What a test's own process (a death test's child, which leaves with _Exit and
// so without the sanitizers' exit status) wrote: the word it ends with, and no
// sanitizer report before it.
class EndedCleanly : public ::testing::MatcherInterface<const std::string&>
{
public:
    explicit EndedCleanly(std::string word) : word(std::move(word)) {}
    bool MatchAndExplain(const std::string& err, ::testing::MatchResultListener*) const override
    {
        return err.find(word) != std::string::npos && err.find("Sanitizer") == std::string::npos
            && err.find("runtime error") == std::string::npos;
    }
    void DescribeTo(std::ostream* os) const override { *os << "ends with \"" << word << "\" and no sanitizer report"; }

private:
    std::string word;
};

inline ::testing::Matcher<const std::string&> endedCleanly(const std::string& word)
{
    return ::testing::MakeMatcher(new EndedCleanly(word));
}

// Runs a command-line tool from the system (no shell) and tells whether it succeeded.
inline bool runTool(const juce::StringArray& args)
{
    juce::ChildProcess tool;
    if (! tool.start(args, juce::ChildProcess::wantStdErr))
        return false;
    tool.readAllProcessOutput();
    return tool.waitForProcessToFinish(60000) && tool.getExitCode() == 0;
}

using qzvtest::runPostedMessages;

inline juce::File writeWav(const juce::File& file, const std::vector<float>& mono, double rate, int channels,
                           int bits = 16)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(new juce::FileOutputStream(file), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        return file;
    juce::AudioBuffer<float> buffer(channels, (int) mono.size());
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom(c, 0, mono.data(), (int) mono.size());
    writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    return file;
}

class TrackFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("qzref-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
        folder.createDirectory();
        qzref::registerFormats(track.formats);
        track.formats.registerFormat(new ScriptedFormat(), false);
    }

    void TearDown() override
    {
        track.stopThread(6000);
        runPostedMessages();
        folder.deleteRecursively();
    }

    juce::File script(const juce::String& name, double rate, juce::int64 length, int channels, int content = 0,
                      double bpm = 120.0)
    {
        auto f = folder.getChildFile(name + ".scripted");
        f.replaceWithText(juce::String(rate) + " " + juce::String(length) + " " + juce::String(channels) + " "
                          + juce::String(content) + " " + juce::String(bpm));
        return f;
    }

    // What the processor does to load a file; does not wait.
    void start(const juce::File& file)
    {
        track.stopThread(4000);
        track.onDone = [this] { ++done; };
        track.file = file;
        track.state.store(qzref::Track::loading);
        track.startThread(juce::Thread::Priority::low);
    }

    // Loads and waits for the worker, then runs the posted completion.
    int load(const juce::File& file)
    {
        start(file);
        return finish();
    }

    int finish()
    {
        for (int i = 0; i < 6000 && track.isThreadRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runPostedMessages();
        return track.state.load();
    }

    std::shared_ptr<qzref::Audio> published()
    {
        const juce::SpinLock::ScopedLockType lock(track.audioLock);
        return track.audio;
    }

    qzref::Track track;
    juce::File folder;
    int done = 0;
};
} // namespace qzreftest
