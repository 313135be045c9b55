#pragma once
// The reference recording's background worker: decodes a file, analyses it and
// publishes the audio for the real-time loop and the analysis for the window.

#include "Analysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace qzref
{
class Track : private juce::Thread
{
public:
    // Values of `state`.
    enum State : int
    {
        noReference = 0,
        loading = 1,
        ready = 2,
        failed = 3
    };

    Track();
    ~Track() override; // stops the thread and waits until it has ended

    // The recording is held at no more than this rate: a faster file is read
    // at an integer fraction of its own, so no file makes the loader hold more
    // than twelve minutes at 96 kHz stereo take.
    static constexpr double kMaxHeldRate = 96000.0;

    // The analysis of decoded audio; polls the thread's exit flag, so called
    // from another thread it simply runs to the end.
    Analysis analyse(const Audio& audio);

    // The owners start and stop the worker themselves. Once these report the
    // worker stopped, everything it wrote is visible to the caller. Stopping
    // never kills the thread: it reports false when the wait ended first.
    using juce::Thread::startThread;
    bool stopThread(int timeOutMilliseconds);
    // Asks the worker to stop; once this returns, a running attempt publishes
    // nothing more (analysis, audio, state, completion), so the caller may set
    // them at once while the worker winds down.
    void signalThreadShouldExit();
    bool waitForThreadToExit(int timeOutMilliseconds) const;
    bool isThreadRunning() const;
    using juce::Thread::getThreadName;
    using juce::Thread::threadShouldExit;

    juce::SpinLock audioLock;         // guards `audio` only
    std::shared_ptr<Audio> audio;     // set only when an analysis succeeded
    std::function<void()> onDone;     // posted to the message thread after every finished attempt
    juce::AudioFormatManager formats; // registered by the processor
    juce::File file;                  // the file being or last loaded; see setFile
    std::atomic<int> state { noReference };
    Analysis analysis; // the last result; read only in state 2 or 3

    // Changes `file` while a stopped attempt may still be winding down.
    void setFile(const juce::File& newFile);

private:
    void run() override;

    void handOver() const;
    std::shared_ptr<Audio> decode(juce::AudioFormatReader& reader, Analysis& result);

    mutable std::mutex runMutex; // held by every run, so a stopped worker hands its writes over
    // Held by the worker to read `file` and for its check of the stop request
    // together with the publishing, and by the stop request itself.
    std::mutex publishMutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Track)
};

// Registers the readable formats in their order: the framework's basic ones
// (WAV, AIFF, FLAC, Ogg Vorbis and, where the platform has one, its system
// reader), then the system decoder of our own where the platform has none.
void registerFormats(juce::AudioFormatManager& formats);
} // namespace qzref
