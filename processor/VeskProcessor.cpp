#include "VeskProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QzVeskProcessor(); }

namespace
{
// A transport that moves by more than this between blocks has jumped or looped.
constexpr double kJumpBeats = 0.02;

bool rearranges(const juce::String& id)
{
    return id != qzvp::id::vesk && id != qzvp::id::thru && id != qzvp::id::volume && ! id.startsWith("click");
}

// A channel message must carry all its data bytes, each below 128; system
// messages (sysex included) go as they are.
int wellFormedLength(const juce::uint8* d, int size)
{
    if (size < 1 || d[0] < 0x80)
        return 0;
    if (d[0] >= 0xF0)
        return size;
    const int length = juce::MidiMessage::getMessageLengthFromFirstByte(d[0]);
    if (size < length)
        return 0;
    for (int i = 1; i < length; ++i)
        if (d[i] > 127)
            return 0;
    return length;
}

// The room a system message leaves for the short messages that may follow it.
constexpr int kShortMessageRoom = 2048;
} // namespace

// Adds a message only where the buffer has room for it, so incoming MIDI of
// any size never grows a buffer on the audio thread. A system message (a long
// sysex) must also leave room for the short messages that may follow it, so
// the note-offs and controllers of the block are never crowded out.
bool QzVeskProcessor::addIfRoom(juce::MidiBuffer& midi, const juce::uint8* d, int length, int offset)
{
    constexpr int kEventHeader = (int) (sizeof(juce::int32) + sizeof(juce::uint16)); // the buffer's own per-event bytes
    // Every buffer the loop adds to was sized to kMidiBytes by prepareToPlay.
    const int room = kMidiBytes - midi.data.size() - (d[0] >= 0xF0 ? kShortMessageRoom : 0);
    if (length + kEventHeader > room)
        return false;
    midi.addEvent(d, length, offset);
    return true;
}

namespace
{
// A block of no samples has no positions: its events all stand at 0.
int clampOffset(int position, int numSamples) { return numSamples > 0 ? juce::jlimit(0, numSamples - 1, position) : 0; }

void addNoteOn(juce::MidiBuffer& midi, int pitch, int velocity, int offset)
{
    const juce::uint8 b[3] = { 0x90, (juce::uint8) pitch, (juce::uint8) velocity };
    midi.addEvent(b, 3, offset);
}

void addNoteOff(juce::MidiBuffer& midi, int pitch, int offset)
{
    const juce::uint8 b[3] = { 0x80, (juce::uint8) pitch, 0 };
    midi.addEvent(b, 3, offset);
}

void addPedal(juce::MidiBuffer& midi, int value, int offset)
{
    const juce::uint8 b[3] = { 0xB0, 64, (juce::uint8) value };
    midi.addEvent(b, 3, offset);
}
} // namespace

QzVeskProcessor::QzVeskProcessor()
    : juce::AudioProcessor(busLayout()), parameters(*this, nullptr, "QzVesk", qzvp::layout())
{
    qzref::registerFormats(referenceTrack.formats);
    clickRandom.setSeedRandomly();

    veskValue = parameters.getRawParameterValue(qzvp::id::vesk);
    thruValue = parameters.getRawParameterValue(qzvp::id::thru);
    volumeValue = parameters.getRawParameterValue(qzvp::id::volume);
    clickModeValue = parameters.getRawParameterValue(qzvp::id::clickMode);
    clickBeatsValue = parameters.getRawParameterValue(qzvp::id::clickBeats);
    clickSubValue = parameters.getRawParameterValue(qzvp::id::clickSub);
    clickVolValue = parameters.getRawParameterValue(qzvp::id::clickVol);
    contextValue = parameters.getRawParameterValue(qzvp::id::context);

    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            if (rearranges(ranged->paramID))
                parameters.addParameterListener(ranged->paramID, this);

    if (recordedNotes.capacity() < (size_t) kMaxNotes)
        recordedNotes.reserve((size_t) kMaxNotes);
    if (recordedPedals.capacity() < (size_t) kMaxPedals)
        recordedPedals.reserve((size_t) kMaxPedals);
    noteOnBeat.fill(-1.0);

    setUpOutput();

    startTimer(50);
}

QzVeskProcessor::~QzVeskProcessor()
{
    aliveToken.reset();
    stopTimer();
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
            parameters.removeParameterListener(ranged->paramID, this);
}

void QzVeskProcessor::prepareLoop(double rate)
{
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    generatedMidi.ensureSize(kMidiBytes);
    instrumentMidi.ensureSize(kMidiBytes);
    spareMidi.ensureSize(kMidiBytes);
    sizedStorage = { generatedMidi.data.getRawDataPointer(), spareMidi.data.getRawDataPointer() };
    // What sounds now is released by the next block: the instrument has not
    // heard the note-offs yet.
    for (size_t p = 0; p < sounding.size(); ++p)
        releaseAfterPrepare[p] = releaseAfterPrepare[p] || sounding[p];
    releasePending = true;
    sounding.fill(false);
    wasPlaying = false;
    lastBlockEndBeat = -1.0;
    hostClock.reset();
}

double QzVeskProcessor::getTailLengthSeconds() const { return 2.0; }
bool QzVeskProcessor::acceptsMidi() const { return true; }
bool QzVeskProcessor::producesMidi() const { return true; }
bool QzVeskProcessor::hasEditor() const { return true; }
int QzVeskProcessor::getNumPrograms() { return 1; }
int QzVeskProcessor::getCurrentProgram() { return 0; }
void QzVeskProcessor::setCurrentProgram(int) {}
const juce::String QzVeskProcessor::getProgramName(int) { return {}; }
void QzVeskProcessor::changeProgramName(int, const juce::String&) {}

void QzVeskProcessor::parameterChanged(const juce::String&, float) { reprocessPending = true; }

QzVeskProcessor::EvList QzVeskProcessor::buildSeq(const std::vector<qzv::Note>& notes,
                                                  const std::vector<qzv::Pedal>& pedals)
{
    auto list = std::make_shared<std::vector<Ev>>();
    list->reserve(2 * notes.size() + pedals.size());

    // An event without a finite time has no place on the time line (and would
    // break the ordering the audio thread bisects on).
    for (const auto& p : pedals)
        if (std::isfinite(p.time))
            list->push_back({ p.time, 0, 64, (std::uint8_t)(p.down ? 127 : 0), 1 });

    for (const auto& n : notes)
    {
        if (! std::isfinite(n.start) || ! std::isfinite(n.end))
            continue;
        // A note that does not end after it starts would have its off sorted with
        // or before its on (offs go first at one instant) and hang: it ends at the
        // first time after its start instead.
        const double end = n.end > n.start ? n.end : std::nextafter(n.start, std::numeric_limits<double>::infinity());
        const auto pitch = (std::uint8_t) juce::jlimit(0, 127, n.pitch);
        list->push_back({ n.start, 1, pitch, (std::uint8_t) juce::jlimit(1, 127, n.velocity), 0 });
        list->push_back({ end, 0, pitch, 0, 0 });
    }

    // Offs and pedal changes before ons at one instant, otherwise list order.
    std::stable_sort(list->begin(), list->end(),
                     [](const Ev& a, const Ev& b) { return a.time < b.time || (a.time == b.time && a.on < b.on); });
    return list;
}

void QzVeskProcessor::publish(EvList arranged, EvList take)
{
    // The audio thread holds the lock for a few instructions at most. Spinning on
    // the inline try keeps every acquisition of this lock visible to the thread
    // sanitizer, which cannot see into the framework's compiled wait.
    while (! sequenceLock.tryEnter())
        std::this_thread::yield();
    std::swap(pendingArranged, arranged);
    std::swap(pendingTake, take);
    swapPending = true;
    sequenceLock.exit();

    // The replaced lists retire here, so the audio thread, which may still play
    // them, never drops the last reference; lists it never took go at once.
    for (auto* replaced : { &arranged, &take })
        if (*replaced != nullptr)
            retiredLists.push_back(std::move(*replaced));
    releaseRetiredLists();
}

void QzVeskProcessor::releaseRetiredLists()
{
    // Only the retired entry holds such a list: the pending pointers have moved
    // on and the audio thread has let its copy go, so it cannot take it again.
    retiredLists.erase(std::remove_if(retiredLists.begin(), retiredLists.end(),
                                      [](const EvList& list) { return list.use_count() == 1; }),
                       retiredLists.end());
}

void QzVeskProcessor::allNotesOff(juce::MidiBuffer& midi)
{
    if (pedalDown)
    {
        addPedal(midi, 0, 0);
        pedalDown = false;
    }
    for (int p = 0; p < 128; ++p)
        if (sounding[(size_t) p])
        {
            addNoteOff(midi, p, 0);
            sounding[(size_t) p] = false;
        }
}

void QzVeskProcessor::releaseAfterPrepareBlock()
{
    // Sent before this block's playback, so a note it starts comes after the off.
    for (size_t p = 0; p < sounding.size(); ++p)
        sounding[p] = sounding[p] || releaseAfterPrepare[p];
    releaseAfterPrepare.fill(false);
    releasePending = false;
    allNotesOff(generatedMidi);
}

bool QzVeskProcessor::startRecording()
{
    // A compare-and-swap, because the timer may disarm between this block's
    // reading of the state and this change: the disarm then wins.
    int expected = armed;
    if (! recordState.compare_exchange_strong(expected, recording))
        return false;
    recordedNotes.clear();
    recordedPedals.clear();
    noteOnBeat.fill(-1.0);
    noteOpen.fill(false);
    return true;
}

void QzVeskProcessor::sendGenerated(juce::MidiBuffer& midi)
{
    midi.swapWith(generatedMidi);
    // The swap hands us the host's buffer; when it is not one of the two sized
    // here (a host's own buffer that nobody sized), it is traded for the spare,
    // so the next block adds its events without growing it. A host that keeps
    // its buffer then gets ours back and forth.
    if (! sizedHere(generatedMidi) && sizedHere(spareMidi))
        generatedMidi.swapWith(spareMidi);
}

bool QzVeskProcessor::sizedHere(const juce::MidiBuffer& buffer) const
{
    const auto* storage = buffer.data.getRawDataPointer();
    return storage != nullptr && (storage == sizedStorage[0] || storage == sizedStorage[1]);
}

void QzVeskProcessor::emptyBlock(juce::MidiBuffer& midi)
{
    // No time passes, so nothing is played and no state changes; what comes in
    // is recorded at the recording's current end and passed on.
    generatedMidi.clear();
    const auto phase = (RecordState) recordState.load();
    if (phase == recording)
        recordBlock(midi, recordEndBeat, 1.0, 0);

    const bool veskOn = veskValue->load() > 0.5f;
    const bool thruOn = thruValue->load() > 0.5f;
    const EvList& list = veskOn ? liveArranged : liveTake;
    const bool nothingToPlay = phase == recording || ! wasPlaying || list == nullptr || list->empty();
    passThrough(midi, phase == recording || (thruOn && nothingToPlay), 0);
    sendGenerated(midi);
}

QzVeskProcessor::Transport QzVeskProcessor::ownTransportBlock()
{
    // Armed, the transport starts a bar early: the count-in belongs to the take
    // at negative beats.
    if (ownRestart.exchange(false))
        ownPosition = recordState.load() == armed ? -quartersPerBar.load() : 0.0;

    Transport t;
    const double bpm = transportBpm.load();
    t.bpm = std::isfinite(bpm) ? bpm : 120.0;
    t.start = ownPosition;
    t.playing = ownPlaying.load();
    return t;
}

void QzVeskProcessor::recordBlock(const juce::MidiBuffer& midi, double start, double samplesPerBeat, int numSamples)
{
    const auto appendNote = [this](int pitch, double end)
    {
        if (recordedNotes.size() < (size_t) kMaxNotes && recordedNotes.size() < recordedNotes.capacity())
            recordedNotes.push_back({ noteOnBeat[(size_t) pitch], end, pitch, noteOnVelocity[(size_t) pitch], 0 });
    };

    for (const auto m : midi)
    {
        const auto* d = m.data;
        if (m.numBytes < 3 || wellFormedLength(d, m.numBytes) != 3)
            continue;
        const int status = d[0] & 0xF0;
        const int key = d[1];
        const int value = d[2];
        const double t = start + clampOffset(m.samplePosition, numSamples) / samplesPerBeat;

        if (status == 0xB0 && key == 64)
        {
            const bool down = value >= 64;
            if (recordedPedals.size() < (size_t) kMaxPedals && recordedPedals.size() < recordedPedals.capacity()
                && (recordedPedals.empty() || recordedPedals.back().down != down))
                recordedPedals.push_back({ t, down });
        }
        else if (status == 0x90 && value > 0)
        {
            if (noteOpen[(size_t) key])
                appendNote(key, t);
            noteOnBeat[(size_t) key] = t;
            noteOnVelocity[(size_t) key] = value;
            noteOpen[(size_t) key] = true;
        }
        else if ((status == 0x80 || status == 0x90) && noteOpen[(size_t) key])
        {
            appendNote(key, t);
            noteOpen[(size_t) key] = false;
            noteOnBeat[(size_t) key] = -1.0;
        }
    }
}

void QzVeskProcessor::closeOpenNotes()
{
    for (int p = 0; p < 128; ++p)
        if (noteOpen[(size_t) p])
        {
            if (recordedNotes.size() < (size_t) kMaxNotes && recordedNotes.size() < recordedNotes.capacity())
                recordedNotes.push_back({ noteOnBeat[(size_t) p], recordEndBeat, p, noteOnVelocity[(size_t) p], 0 });
            noteOpen[(size_t) p] = false;
            noteOnBeat[(size_t) p] = -1.0;
        }
}

void QzVeskProcessor::playBlock(const std::vector<Ev>& list, double from, double to, double start,
                                double samplesPerBeat, int numSamples)
{
    const auto offsetOf = [&](double time)
    {
        const double d = (time - start) * samplesPerBeat;
        if (! (d > 0.0))
            return 0;
        return d < (double) (numSamples - 1) ? (int) d : numSamples - 1;
    };

    auto it = std::lower_bound(list.begin(), list.end(), from, [](const Ev& e, double s) { return e.time < s; });
    for (; it != list.end() && it->time < to; ++it)
    {
        const int offset = offsetOf(it->time);
        if (it->pedal == 1)
        {
            // The controller carries the value's low seven bits; the state follows the value itself.
            addPedal(generatedMidi, it->value & 0x7F, offset);
            pedalDown = it->value >= 64;
            continue;
        }
        if (it->pitch > 127)
            continue;
        auto& isSounding = sounding[it->pitch];
        if (it->on == 1)
        {
            if (isSounding)
                addNoteOff(generatedMidi, it->pitch, offset);
            addNoteOn(generatedMidi, it->pitch, std::min((int) it->value, 127), offset);
            isSounding = true;
        }
        else if (isSounding)
        {
            addNoteOff(generatedMidi, it->pitch, offset);
            isSounding = false;
        }
    }
}

void QzVeskProcessor::passThrough(const juce::MidiBuffer& midi, bool everything, int numSamples)
{
    for (const auto m : midi)
    {
        const auto* d = m.data;
        const int length = wellFormedLength(d, m.numBytes);
        if (length == 0)
            continue;
        const int status = d[0] & 0xF0;
        const bool isNote = length == 3 && (status == 0x80 || status == 0x90);
        const bool isNoteOn = isNote && status == 0x90 && d[2] > 0;
        auto* held = isNote ? &passedOn[(size_t) (d[0] & 0x0F)][d[1]] : nullptr;
        const int offset = clampOffset(m.samplePosition, numSamples);

        if (everything)
        {
            if (addIfRoom(generatedMidi, d, length, offset) && held != nullptr)
                *held = isNoteOn;
        }
        else if (status == 0xB0 || status == 0xE0)
        {
            addIfRoom(generatedMidi, d, length, offset);
        }
        else if (held != nullptr && ! isNoteOn && *held)
        {
            // The key went out as a note-on: its note-off follows it.
            if (addIfRoom(generatedMidi, d, length, offset))
                *held = false;
        }
    }
}

void QzVeskProcessor::notePassedKeys(const juce::MidiBuffer& midi)
{
    for (const auto m : midi)
        if (m.numBytes >= 3 && wellFormedLength(m.data, m.numBytes) == 3)
        {
            const int status = m.data[0] & 0xF0;
            if (status == 0x80 || status == 0x90)
                passedOn[(size_t) (m.data[0] & 0x0F)][m.data[1]] = status == 0x90 && m.data[2] > 0;
        }
}

QzVeskProcessor::Transport QzVeskProcessor::followTransport(int n)
{
    // The host's whenever it gives a beat position, else our own.
    Transport t;
    bool fromHost = false;
    if (wrapperType != wrapperType_Standalone)
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (auto* head = getPlayHead())
            position = head->getPosition();
        if (position)
            if (const auto sig = position->getTimeSignature(); sig && sig->numerator >= 1)
                quartersPerBar = sig->numerator * 4.0 / (sig->denominator < 2 ? 1 : sig->denominator);
        if (const auto host = hostClock.read(position, n, sampleRate, wrapperType == wrapperType_LV2))
        {
            t.start = host->beat;
            t.bpm = host->bpm;
            t.playing = host->playing;
            fromHost = true;
        }
    }
    ownTransport = ! fromHost;
    if (! fromHost)
        t = ownTransportBlock();

    t.samplesPerBeat = sampleRate * 60.0 / (t.bpm > 1.0 ? t.bpm : 1.0);
    t.end = t.start + n / t.samplesPerBeat;
    if (! fromHost && t.playing)
        ownPosition = t.end;

    isPlaying = t.playing;
    currentBpm = t.bpm;
    if (t.playing)
        displayBeat = t.start;
    return t;
}

bool QzVeskProcessor::takeNewLists()
{
    // A busy lock postpones the hand-over to the next block.
    if (! swapPending.load() || ! sequenceLock.tryEnter())
        return false;
    // The message thread still holds the replaced lists (it retires them), so
    // this never frees one.
    liveArranged = pendingArranged;
    liveTake = pendingTake;
    swapPending = false;
    sequenceLock.exit();
    return true;
}

void QzVeskProcessor::releaseWhatTheListDoesNotHold(const EvList& list, double at)
{
    // Replays the list's state up to `at` as playback would have left it, so
    // only what the new list itself holds there keeps sounding.
    std::array<bool, 128> held {};
    bool pedalHeld = false;
    if (list != nullptr)
        for (const auto& e : *list)
        {
            if (! (e.time < at))
                break;
            if (e.pedal == 1)
                pedalHeld = e.value >= 64;
            else if (e.pitch <= 127)
                held[e.pitch] = e.on == 1;
        }
    if (pedalDown && ! pedalHeld)
    {
        addPedal(generatedMidi, 0, 0);
        pedalDown = false;
    }
    for (size_t p = 0; p < sounding.size(); ++p)
        if (sounding[p] && ! held[p])
        {
            addNoteOff(generatedMidi, (int) p, 0);
            sounding[p] = false;
        }
}

void QzVeskProcessor::processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = audio.getNumSamples();
    if (n <= 0)
    {
        emptyBlock(midi);
        return;
    }
    bypassReleased = false;

    const Transport t = followTransport(n);
    const double samplesPerBeat = t.samplesPerBeat;
    const double end = t.end;
    const bool listsChanged = takeNewLists();

    generatedMidi.clear();
    if (releasePending)
        releaseAfterPrepareBlock();
    const bool veskOn = veskValue->load() > 0.5f;
    const bool thruOn = thruValue->load() > 0.5f;

    // Recording. The phase is the loop's view of the record state in this
    // block: recording while it records, finished in the block that ends a take.
    RecordState phase = (RecordState) recordState.load();
    if (phase == armed)
    {
        if (t.playing)
        {
            if (startRecording())
                phase = recording;
        }
        else if (stopRequest.load())
        {
            // The timer may have disarmed first; either way the request is answered.
            int expected = armed;
            if (recordState.compare_exchange_strong(expected, idle))
                stopRequest = false;
        }
    }
    if (phase == recording)
    {
        bool finish = ! t.playing;
        if (t.playing)
        {
            recordBlock(midi, t.start, samplesPerBeat, n);
            recordEndBeat = end;
            finish = stopRequest.load();
        }
        if (finish)
        {
            closeOpenNotes();
            stopRequest = false;
            recordState = finished;
            phase = finished;
        }
    }

    // Playback. While the host plays on without a jump, this block continues
    // from where the last one ended rather than from the reported start: hosts
    // whose starts jitter around the last end, or whose tempo moved within the
    // last block, would otherwise lose or repeat the events in between.
    const EvList& list = veskOn ? liveArranged : liveTake;
    const bool nothingToPlay = phase == recording || ! t.playing || list == nullptr || list->empty();
    const bool playsOn = wasPlaying && t.playing && ! (std::abs(t.start - lastBlockEndBeat) > kJumpBeats);
    const double from = playsOn ? lastBlockEndBeat : t.start;
    const double to = std::max(end, from);
    if (veskOn != lastVeskOn)
    {
        allNotesOff(generatedMidi);
        lastVeskOn = veskOn;
    }
    if (listsChanged)
        releaseWhatTheListDoesNotHold(t.playing ? list : nullptr, from);
    if (! nothingToPlay)
    {
        if (! playsOn)
            allNotesOff(generatedMidi);
        playBlock(*list, from, to, t.start, samplesPerBeat, n);
    }
    else if (phase == recording || (wasPlaying && ! t.playing))
    {
        // Recording silences the arrangement as a stop does, so nothing it
        // started is left hanging.
        allNotesOff(generatedMidi);
    }
    wasPlaying = t.playing;
    lastBlockEndBeat = to;

    passThrough(midi, phase == recording || (thruOn && nothingToPlay), n);

    renderOutput(audio, n, t, phase, end, samplesPerBeat);

    sendGenerated(midi);
}

void QzVeskProcessor::processBlockBypassed(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int n = audio.getNumSamples();
    // The transport is still followed, so the clock keeps counting and the
    // arrangement comes back in time.
    if (n > 0)
        followTransport(n);
    audio.clear();
    bypassOutput();
    if (bypassReleased)
    {
        // The MIDI passes as it came; the keys it sounds are noted, so their
        // note-offs follow them out once the bypass has ended.
        notePassedKeys(midi);
        return;
    }

    // The first bypassed block releases what the arrangement left sounding;
    // playback starts afresh when the bypass ends.
    bypassReleased = true;
    generatedMidi.clear();
    allNotesOff(generatedMidi);
    wasPlaying = false;
    passThrough(midi, true, n);
    sendGenerated(midi);
}
