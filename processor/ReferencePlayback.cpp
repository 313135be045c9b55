// The processor's side of the reference recording: starting a load, lining
// the recording up with the transport, the analysis's completion, and playing
// the recording in time on the audio thread.
#include "VeskProcessor.h"

#include <cmath>

namespace
{
// A worker asked to stop ends within moments (its reader and the analysis
// look at the request); a load waits that long for it, so the message thread
// is never held up. One still winding down after that publishes nothing, and
// the timer starts the new file once it has ended.
constexpr int kReferenceStopMs = 250;
} // namespace

void QzVeskProcessor::loadReference(const juce::File& file)
{
    {
        const juce::ScopedLock held(stateLock);
        referenceBeatShift = 0;
        referenceNudge = 0.0;
        referenceTempoFactor = 1.0;
    }

    auto& track = referenceTrack;
    track.signalThreadShouldExit();
    if (track.waitForThreadToExit(kReferenceStopMs))
    {
        {
            const juce::ScopedLock held(stateLock);
            referenceWaiting = false;
        }
        startReference(file);
    }
    else
    {
        // The worker keeps its file until it has stopped; the timer starts this
        // one then. It shows as loading from now on.
        const juce::ScopedLock held(stateLock);
        waitingReference = file;
        referenceWaiting = true;
        track.state.store(qzref::Track::loading);
    }
    sendChangeMessage();
}

void QzVeskProcessor::startReference(const juce::File& file)
{
    auto& track = referenceTrack;
    // Replaced only while the thread is stopped: the worker posts copies of it.
    track.onDone = [this, alive = std::weak_ptr<bool>(aliveToken)]
    {
        if (alive.lock() != nullptr)
            referenceFinished();
    };
    {
        const juce::ScopedLock held(stateLock);
        track.file = file;
        track.state.store(qzref::Track::loading);
    }
    track.startThread(juce::Thread::Priority::low);
}

void QzVeskProcessor::serviceReference()
{
    for (int i = 0; i < kRetiredReferences; ++i)
        if (referenceRetired[(size_t) i].load(std::memory_order_acquire))
        {
            retiredReference[(size_t) i].reset();
            referenceRetired[(size_t) i].store(false, std::memory_order_release);
        }

    if (referenceWaiting)
    {
        // Removing the reference meanwhile cancels the waiting load.
        if (referenceTrack.state.load() != qzref::Track::loading)
        {
            const juce::ScopedLock held(stateLock);
            referenceWaiting = false;
        }
        else if (! referenceTrack.isThreadRunning())
        {
            {
                const juce::ScopedLock held(stateLock);
                referenceWaiting = false;
            }
            startReference(waitingReference);
            sendChangeMessage();
        }
    }
}

void QzVeskProcessor::updateReferenceOffset()
{
    if (referenceTrack.state.load() != qzref::Track::ready)
    {
        referenceStart.store(referenceNudge);
        return;
    }
    const auto& analysis = referenceTrack.analysis;
    const double beat = 60.0 / std::max(analysis.bpm * referenceTempoFactor, 1.0);
    referenceStart.store(referenceBeatShift * beat + analysis.firstDownbeatSeconds + referenceNudge);
    sendChangeMessage();
}

void QzVeskProcessor::referenceFinished()
{
    updateReferenceOffset();
    if (referenceAsContext.load())
        reprocessPending.store(true);
    sendChangeMessage();
}

void QzVeskProcessor::takeReferenceAudio()
{
    auto& track = referenceTrack;
    if (! track.audioLock.tryEnter())
        return; // the previous pointer plays on for this block
    if (track.audio != referenceAudio)
    {
        // The old recording goes to the message thread, which frees it. Only
        // with every place taken (the timer has not run since several
        // replacements) is it let go of here: the newest recording always plays.
        for (int i = 0; i < kRetiredReferences && referenceAudio != nullptr; ++i)
            if (! referenceRetired[(size_t) i].load(std::memory_order_acquire))
            {
                retiredReference[(size_t) i] = std::move(referenceAudio);
                referenceRetired[(size_t) i].store(true, std::memory_order_release);
            }
        referenceAudio = track.audio;
    }
    track.audioLock.exit();
}

void QzVeskProcessor::playReference(juce::AudioBuffer<float>& audio, double start, double bpm1, bool playing,
                                    int numSamples)
{
    takeReferenceAudio();
    if (! playing)
    {
        referencePlayPosition.store(-1.0);
        return;
    }
    if (! listenReference.load() || referenceAudio == nullptr || isNonRealtime())
        return;

    const double t = start * 60.0 / bpm1 + referenceStart.load();
    referencePlayPosition.store(t);

    const auto& ref = *referenceAudio;
    const int refChannels = ref.buffer.getNumChannels();
    const auto length = (double) ref.buffer.getNumSamples();
    if (refChannels < 1 || ! (ref.sampleRate > 0.0) || ! (sampleRate > 0.0))
        return;

    int outChannels = 0;
    if (auto* out = getBus(false, 0))
        outChannels = std::min(out->getNumberOfChannels(), audio.getNumChannels());
    if (outChannels < 1)
        return;

    const float g = qzvp::dbToGain(referenceGainDb.load());
    const float* r0 = ref.buffer.getReadPointer(0);
    const float* r1 = ref.buffer.getReadPointer(refChannels > 1 ? 1 : 0);
    float* out0 = audio.getWritePointer(0);
    float* out1 = outChannels > 1 ? audio.getWritePointer(1) : nullptr;

    double p = t * ref.sampleRate;
    const double step = ref.sampleRate / sampleRate;
    for (int i = 0; i < numSamples; ++i, p += step)
    {
        if (! (p >= 0.0))
            continue; // before the recording's start: silent
        if (p >= length - 1.0)
            break; // past its end (the next sample would be out of range)
        const auto k = (size_t) p;
        const auto f = (float) (p - (double) k);
        out0[i] += g * (r0[k] + f * (r0[k + 1] - r0[k]));
        if (out1 != nullptr)
            out1[i] += g * (r1[k] + f * (r1[k + 1] - r1[k]));
    }
}
