#pragma once
// Helpers for reference-recording tests: files in a private temporary folder,
// a synthetic click track, and waiting for the worker and its completion.

#include "MessagePump.h"
#include "VeskProcessor.h"

#include <gtest/gtest.h>

namespace qzvtest
{
// A folder of its own under the temporary directory, removed with its files.
class ReferenceFolder
{
public:
    ReferenceFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("qzv-reference-test", {}, false))
    {
        folder.createDirectory();
    }
    ~ReferenceFolder() { folder.deleteRecursively(); }

    juce::File write(const juce::String& name, const juce::String& content) const
    {
        auto f = folder.getChildFile(name);
        f.replaceWithText(content);
        return f;
    }

    juce::File writeWav(const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 44100.0) const
    {
        auto f = folder.getChildFile(name);
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(f), rate, (unsigned) audio.getNumChannels(), 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
        return f;
    }

    const juce::File& path() const { return folder; }

private:
    juce::File folder;
};

// Short clicks on every beat, stereo.
inline juce::AudioBuffer<float> clickTrack(double rate, double bpm, double seconds)
{
    juce::AudioBuffer<float> audio(2, (int) (rate * seconds));
    audio.clear();
    const double beat = rate * 60.0 / bpm;
    for (double at = 0.0; at < audio.getNumSamples(); at += beat)
        for (int i = 0; i < 200 && (int) at + i < audio.getNumSamples(); ++i)
        {
            const float v = 0.8f * (1.0f - i / 200.0f) * (i % 2 == 0 ? 1.0f : -1.0f);
            audio.setSample(0, (int) at + i, v);
            audio.setSample(1, (int) at + i, v);
        }
    return audio;
}

// Until the worker thread has ended (at most ten seconds).
inline void waitForWorker(QzVeskProcessor& proc)
{
    for (int i = 0; i < 5000 && proc.referenceTrack.isThreadRunning(); ++i)
        juce::Thread::sleep(2);
    ASSERT_FALSE(proc.referenceTrack.isThreadRunning());
}

// Until the worker has ended and its completion has run on this, the message thread.
inline void waitForCompletion(QzVeskProcessor& proc)
{
    waitForWorker(proc);
    runPostedMessages();
}
} // namespace qzvtest
