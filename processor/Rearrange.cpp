// Message-thread half of the record-and-play cycle: the 50 ms tick takes a
// finished take from the audio thread and re-arranges it when asked to.
#include "Arranger.h"
#include "Quantize.h"
#include "VeskProcessor.h"

#include <cmath>

namespace
{
// Only the quantiser depends on the tempo; smaller drifts are host jitter.
constexpr double kTempoChangeBpm = 0.5;
// The processor always arranges with the same seed, so equal takes and
// settings give equal arrangements.
constexpr int kEngineSeed = 7;

float plainValue(const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    auto* value = parameters.getRawParameterValue(id);
    return value != nullptr ? value->load() : 0.0f;
}

bool isOn(const juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    return plainValue(parameters, id) > 0.5f;
}

// The finished reference analysis's harmony, when the reference is to be used
// as context. The worker writes the analysis before it stores the ready state.
bool referenceContext(const QzVeskProcessor& processor, qzv::Context& context)
{
    if (! processor.referenceAsContext.load() || processor.referenceTrack.state.load() != qzref::Track::ready)
        return false;
    context = processor.referenceTrack.analysis.harmonicContext;
    return true;
}
} // namespace

void QzVeskProcessor::timerCallback()
{
    serviceReference();

    // Take hand-over. The audio thread does not touch the buffers once finished.
    if (recordState.load() == finished)
    {
        std::vector<qzv::Note> notes(recordedNotes.begin(), recordedNotes.end());
        std::vector<qzv::Pedal> pedals(recordedPedals.begin(), recordedPedals.end());
        recordState.store(idle);
        // A take without a complete note keeps the previous one (and drops its
        // pedal changes), but is re-arranged all the same.
        if (! notes.empty())
        {
            const juce::ScopedLock held(stateLock);
            rawTake.swap(notes);
            takePedals.swap(pedals);
        }
        reprocessPending.store(true);
    }

    // Disarm while nothing plays; while the transport runs the audio thread
    // answers the request itself. The exchange leaves the request to the audio
    // thread if it started recording in the meantime.
    if (recordState.load() == armed && stopRequest.load() && ! isNonRealtime() && ! isPlaying.load())
    {
        int expected = armed;
        if (recordState.compare_exchange_strong(expected, idle))
            stopRequest.store(false);
    }

    const int state = recordState.load();
    if (state != lastRecordState)
    {
        lastRecordState = state;
        sendChangeMessage();
    }

    if (std::abs(currentBpm.load() - bpmAtLastReprocess) > kTempoChangeBpm && isOn(parameters, qzvp::id::qOn))
        reprocessPending.store(true);

    if (reprocessPending.exchange(false))
        reprocess();

    releaseRetiredLists();
}

void QzVeskProcessor::reprocess()
{
    // What the side-chain listener has heard: its smoothed chroma and energies.
    qzv::Context context = isOn(parameters, qzvp::id::context) ? sideChainContext() : qzv::Context {};
    if (! context.valid)
    {
        qzv::Context fromReference;
        if (referenceContext(*this, fromReference))
            context = fromReference;
    }

    // The take as it stands now; a host's restore may replace it meanwhile.
    std::vector<qzv::Note> played;
    std::vector<qzv::Pedal> pedals;
    {
        const juce::ScopedLock held(stateLock);
        played = rawTake;
        pedals = takePedals;
    }

    const qzq::Params quantiser = quantParams();
    bpmAtLastReprocess = quantiser.bpm;
    quantisedTake = qzq::quantize(played, quantiser);

    result = qzv::process(quantisedTake, engineParams(), context, pedals);

    auto arranged = buildSeq(result.notes, result.pedals);
    auto take = buildSeq(quantisedTake, pedals);
    publish(std::move(arranged), std::move(take));

    sendChangeMessage();
}

qzv::Params QzVeskProcessor::engineParams() const
{
    namespace id = qzvp::id;
    qzv::Params p;
    p.style = qzvp::roundedIndex(plainValue(parameters, id::style));
    p.density = plainValue(parameters, id::density);
    p.extensions = plainValue(parameters, id::extensions);
    p.reharm = plainValue(parameters, id::reharm);
    p.leftHand = qzvp::roundedIndex(plainValue(parameters, id::leftHand));
    p.pedal = isOn(parameters, id::pedal);
    p.octave = qzvp::roundedIndex(plainValue(parameters, id::octave)) - 1;
    p.humanize = plainValue(parameters, id::humanize);
    p.accent = plainValue(parameters, id::accent);
    p.bassMotion = plainValue(parameters, id::bassMotion);
    p.sustain = qzvp::roundedIndex(plainValue(parameters, id::sustain));
    p.beatsPerBar = quartersPerBar.load();
    p.seed = kEngineSeed;
    return p;
}

qzq::Params QzVeskProcessor::quantParams() const
{
    namespace id = qzvp::id;
    qzq::Params q;
    q.on = isOn(parameters, id::qOn);
    q.grid = qzvp::roundedIndex(plainValue(parameters, id::qGrid));
    q.swing = plainValue(parameters, id::qSwing) / 100.0f;
    q.melodyStrength = plainValue(parameters, id::qMel);
    q.chordStrength = plainValue(parameters, id::qChords);
    q.tolerance = plainValue(parameters, id::qTol);
    q.range = plainValue(parameters, id::qRange);
    q.alignMs = plainValue(parameters, id::qAlign);
    q.pushMs = plainValue(parameters, id::qPush);
    q.ends = qzvp::roundedIndex(plainValue(parameters, id::qEnds));
    q.dynamics = plainValue(parameters, id::qDyn);
    q.bpm = currentBpm.load();
    return q;
}
