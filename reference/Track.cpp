#include "Track.h"

#include "Analyser.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <new>

namespace qzref
{
namespace
{
const char* const kUnknownFormat = "Formato non riconosciuto (usa WAV, AIFF, MP3, M4A o FLAC)";
constexpr double kFallbackRate = 44100.0;
constexpr double kMaxSeconds = 60.0 * 12.0;
// Rates above the highest in use are taken as a lying header: twelve minutes
// at such a rate would ask for gigabytes of memory for something that is not audio.
constexpr double kMaxRate = 384000.0;
// Samples read per call, so a stop request is seen while a long file decodes.
constexpr int kReadChunk = 1 << 16;
constexpr int kStopWaitMs = 6000;

std::unique_ptr<juce::AudioFormatReader> findReader(juce::AudioFormatManager& formats, const juce::File& file)
{
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat(i);
        if (! format->canHandleFile(file))
            continue;
        auto stream = std::make_unique<juce::FileInputStream>(file);
        if (! stream->openedOk())
            continue;
        // The format deletes the stream when it cannot read it.
        if (auto* reader = format->createReaderFor(stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader>(reader);
    }
    return nullptr;
}

void silenceNonFinite(juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* d = buffer.getWritePointer(c);
        for (int i = 0, n = buffer.getNumSamples(); i < n; ++i)
            if (! std::isfinite(d[i]))
                d[i] = 0.0f;
    }
}
} // namespace

Track::Track() : juce::Thread("Qz Vesk riferimento") {}

Track::~Track() { stopThread(kStopWaitMs); }

// The framework's thread states are not visible to the thread sanitizer or to
// the memory model as a hand-over; the run's own lock is.
void Track::handOver() const
{
    const std::lock_guard<std::mutex> lock(runMutex);
}

bool Track::stopThread(int timeOutMilliseconds)
{
    const bool stopped = juce::Thread::stopThread(timeOutMilliseconds);
    if (stopped)
        handOver();
    return stopped;
}

bool Track::waitForThreadToExit(int timeOutMilliseconds) const
{
    const bool stopped = juce::Thread::waitForThreadToExit(timeOutMilliseconds);
    if (stopped)
        handOver();
    return stopped;
}

bool Track::isThreadRunning() const
{
    if (juce::Thread::isThreadRunning())
        return true;
    handOver();
    return false;
}

void Track::run()
{
    const std::lock_guard<std::mutex> running(runMutex);
    Analysis result;
    std::shared_ptr<Audio> decoded;
    auto reader = findReader(formats, file);
    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2
        || ! (reader->sampleRate <= kMaxRate) || reader->lengthInSamples < 0)
    {
        result.message = juce::String::fromUTF8(kUnknownFormat);
    }
    else
    {
        const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : kFallbackRate;
        const juce::int64 length = std::min(reader->lengthInSamples, (juce::int64) (rate * kMaxSeconds));
        try
        {
            decoded = std::make_shared<Audio>();
            decoded->sampleRate = rate;
            decoded->buffer.setSize(2, (int) length);
            decoded->buffer.clear();
        }
        catch (const std::bad_alloc&)
        {
            decoded.reset();
            result.message = juce::String::fromUTF8(kUnknownFormat);
        }
        if (decoded != nullptr)
        {
            for (juce::int64 pos = 0; pos < length && ! threadShouldExit(); pos += kReadChunk)
            {
                const int count = (int) std::min((juce::int64) kReadChunk, length - pos);
                // Both outputs want the file's left and right: a mono file is duplicated.
                reader->read(&decoded->buffer, (int) pos, count, pos, true, true);
            }
            if (! threadShouldExit())
            {
                silenceNonFinite(decoded->buffer); // a broken decoder's NaN must not reach the speakers
                result = analyse(*decoded);
            }
        }
    }

    if (threadShouldExit())
        return;
    analysis = result;
    {
        const juce::SpinLock::ScopedLockType lock(audioLock);
        if (result.ok)
            audio = decoded;
        else
            audio.reset();
    }
    if (result.ok)
        decoded.reset(); // the published pointer keeps it alive
    state.store(result.ok ? ready : failed);
    if (onDone)
        juce::MessageManager::callAsync(onDone);
}

Analysis Track::analyse(const Audio& decoded)
{
    return Analyser([this] { return threadShouldExit(); }).analyse(decoded);
}
} // namespace qzref
