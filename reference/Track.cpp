#include "Track.h"

#include "Analyser.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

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

// Where a WAV file's samples start, from its chunk list; -1 when no data chunk
// lies inside the file.
juce::int64 wavDataStart(const juce::File& file)
{
    juce::FileInputStream in(file);
    if (! in.openedOk())
        return -1;
    const juce::int64 size = in.getTotalLength();
    char riff[4], wave[4];
    if (in.read(riff, 4) != 4 || (in.readInt(), in.read(wave, 4)) != 4 || std::memcmp(wave, "WAVE", 4) != 0)
        return -1;
    for (juce::int64 at = 12; at + 8 <= size;)
    {
        in.setPosition(at);
        char id[4];
        in.read(id, 4);
        const auto length = (juce::int64)(juce::uint32) in.readInt();
        if (std::memcmp(id, "data", 4) == 0)
            return at + 8;
        at += 8 + length + (length & 1);
    }
    return -1;
}

// A WAV header can promise more samples than the file holds: the length is
// what is physically there, so missing samples are not analysed as silence.
void holdToPhysicalLength(juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto bytesPerFrame = (juce::int64)(reader.numChannels * reader.bitsPerSample / 8);
    const juce::int64 start = wavDataStart(file);
    if (bytesPerFrame <= 0 || start < 0)
        return;
    const juce::int64 held = std::max<juce::int64>(0, file.getSize() - start) / bytesPerFrame;
    reader.lengthInSamples = std::min(reader.lengthInSamples, held);
}

std::unique_ptr<juce::AudioFormatReader> findReader(juce::AudioFormatManager& formats, const juce::File& file)
{
    // A named pipe or a device would block the open or never end: only a
    // regular file (or a link to one) is read.
    std::error_code error;
    if (! std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error))
        return nullptr;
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
        {
            if (dynamic_cast<juce::WavAudioFormat*>(format) != nullptr)
                holdToPhysicalLength(*reader, file);
            return std::unique_ptr<juce::AudioFormatReader>(reader);
        }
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

// Takes every factor-th sample of a low-passed signal: a faster file is held
// at an integer fraction of its rate, without its ultrasonic content folding
// down into the band that is heard and analysed. The filter is a
// Kaiser-windowed sinc cut at the new Nyquist frequency, centred, so the
// decimated audio keeps its timing.
class Decimator
{
public:
    explicit Decimator(int factor) : factor(factor), taps((size_t) (kTapsPerFactor * factor + 1))
    {
        const int n = (int) taps.size();
        const double centre = (n - 1) / 2.0;
        const double beta = kKaiserBeta, pi = juce::MathConstants<double>::pi;
        double sum = 0.0;
        std::vector<double> h((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            const double x = (i - centre) / factor;
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double r = (i - centre) / centre;
            const double window = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(beta);
            h[(size_t) i] = sinc * window;
            sum += h[(size_t) i];
        }
        for (int i = 0; i < n; ++i)
            taps[(size_t) i] = (float) (h[(size_t) i] / sum); // unity gain at 0 Hz
        for (auto& channel : work)
            channel.assign(taps.size() - 1, 0.0f);
    }

    // The input samples after the last ones pushed; writes every output sample
    // they complete into `out`, which holds the whole decimated recording.
    void push(const juce::AudioBuffer<float>& in, int count, juce::AudioBuffer<float>& out)
    {
        const int history = (int) taps.size() - 1;
        const int centre = history / 2;
        const int outLength = out.getNumSamples();
        for (int c = 0; c < 2; ++c)
        {
            auto& w = work[(size_t) c];
            w.resize((size_t) (history + count));
            std::copy_n(in.getReadPointer(c), count, w.begin() + history);
            float* dest = out.getWritePointer(c);
            // Output j is centred on input j * factor, which needs the input up to
            // j * factor + centre; window index of input m is m - pushed + history.
            juce::int64 j = std::max<juce::int64>(next, 0);
            for (; j < outLength; ++j)
            {
                const juce::int64 last = j * factor + centre; // newest input it needs
                if (last >= pushed + count)
                    break;
                const float* x = w.data() + (last - pushed + history); // x[-k] is input last - k
                float a0 = 0.0f, a1 = 0.0f;
                int k = 0;
                for (const int n = (int) taps.size() - 1; k < n; k += 2)
                {
                    a0 += taps[(size_t) k] * x[-k];
                    a1 += taps[(size_t) k + 1] * x[-k - 1];
                }
                for (; k < (int) taps.size(); ++k)
                    a0 += taps[(size_t) k] * x[-k];
                dest[j] = a0 + a1;
            }
            if (c == 1)
                next = j;
            w.erase(w.begin(), w.begin() + count); // keep the last `history` samples
        }
        pushed += count;
    }

    // Pushes the silence after the end, so the last outputs are complete.
    void finish(juce::AudioBuffer<float>& out)
    {
        juce::AudioBuffer<float> silence(2, (int) taps.size());
        silence.clear();
        push(silence, silence.getNumSamples(), out);
    }

private:
    static double besselI0(double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    }

    // Flat to 0.6 of the new Nyquist frequency, and every tone that would fold
    // below 0.4 of it (20 kHz at 96 kHz) at least 60 dB down.
    static constexpr int kTapsPerFactor = 8;
    static constexpr double kKaiserBeta = 6.0;

    int factor;
    std::vector<float> taps;
    std::array<std::vector<float>, 2> work; // the last inputs, per channel
    juce::int64 pushed = 0;                 // input samples pushed so far
    juce::int64 next = 0;                   // the next output sample to write
};
} // namespace

Track::Track() : juce::Thread("Qz Vesk riferimento") {}

// The worker ends promptly once asked (the readers and the analysis look at
// the request), so the wait has no limit: a thread killed by force takes the
// whole program down.
Track::~Track()
{
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

// The framework's thread states are not visible to the thread sanitizer or to
// the memory model as a hand-over; the run's own lock is.
void Track::handOver() const { const std::lock_guard<std::mutex> lock(runMutex); }

void Track::signalThreadShouldExit()
{
    const std::lock_guard<std::mutex> lock(publishMutex);
    juce::Thread::signalThreadShouldExit();
}

void Track::setFile(const juce::File& newFile)
{
    const std::lock_guard<std::mutex> lock(publishMutex);
    file = newFile;
}

bool Track::stopThread(int timeOutMilliseconds)
{
    signalThreadShouldExit();
    return waitForThreadToExit(timeOutMilliseconds);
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

std::shared_ptr<Audio> Track::decode(juce::AudioFormatReader& reader, Analysis& result)
{
    const double fileRate = reader.sampleRate > 0.0 ? reader.sampleRate : kFallbackRate;
    const juce::int64 fileLength = std::min(reader.lengthInSamples, (juce::int64)(fileRate * kMaxSeconds));
    const int factor = std::max(1, (int) std::ceil(fileRate / kMaxHeldRate - 1.0e-9));
    std::shared_ptr<Audio> decoded;
    try
    {
        decoded = std::make_shared<Audio>();
        decoded->sampleRate = fileRate / factor;
        decoded->buffer.setSize(2, (int) (fileLength / factor));
        decoded->buffer.clear();
    }
    catch (const std::bad_alloc&)
    {
        result.message = juce::String::fromUTF8(kUnknownFormat);
        return nullptr;
    }

    // Both outputs want the file's left and right: a mono file is duplicated.
    // A broken decoder's NaN must not reach the speakers.
    if (factor == 1)
    {
        for (juce::int64 pos = 0; pos < fileLength && ! threadShouldExit(); pos += kReadChunk)
            reader.read(&decoded->buffer, (int) pos, (int) std::min((juce::int64) kReadChunk, fileLength - pos), pos,
                        true, true);
        silenceNonFinite(decoded->buffer);
        return decoded;
    }
    Decimator decimator(factor);
    juce::AudioBuffer<float> chunk(2, kReadChunk);
    for (juce::int64 pos = 0; pos < fileLength && ! threadShouldExit(); pos += kReadChunk)
    {
        const int count = (int) std::min((juce::int64) kReadChunk, fileLength - pos);
        reader.read(&chunk, 0, count, pos, true, true);
        silenceNonFinite(chunk); // before the filter spreads a NaN over its neighbours
        decimator.push(chunk, count, decoded->buffer);
    }
    decimator.finish(decoded->buffer);
    return decoded;
}

void Track::run()
{
    const std::lock_guard<std::mutex> running(runMutex);
    juce::File target;
    {
        const std::lock_guard<std::mutex> lock(publishMutex);
        target = file;
    }
    Analysis result;
    std::shared_ptr<Audio> decoded;
    auto reader = findReader(formats, target);
    if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 2 || ! (reader->sampleRate <= kMaxRate)
        || reader->lengthInSamples < 0)
    {
        result.message = juce::String::fromUTF8(kUnknownFormat);
    }
    else
    {
        decoded = decode(*reader, result);
        if (decoded != nullptr && ! threadShouldExit())
            result = analyse(*decoded);
    }

    // The check of the stop request and the publishing are one step for the
    // message thread: once it has asked, nothing of this attempt appears.
    const std::lock_guard<std::mutex> lock(publishMutex);
    if (threadShouldExit())
        return;
    analysis = result;
    {
        const juce::SpinLock::ScopedLockType audioLocked(audioLock);
        if (result.ok)
            audio = decoded;
        else
            audio.reset();
    }
    state.store(result.ok ? ready : failed);
    if (onDone)
        juce::MessageManager::callAsync(onDone);
}

Analysis Track::analyse(const Audio& decoded)
{
    return Analyser([this] { return threadShouldExit(); }).analyse(decoded);
}
} // namespace qzref
