#pragma once
// The processor: records a take on the audio thread, re-arranges it on the
// message thread and plays the arrangement back as MIDI.

#include "ClickEvents.h"
#include "ContextAnalyser.h"
#include "HostClock.h"
#include "Parameters.h"
#include "PreviewPiano.h"
#include "Quantize.h"
#include "Records.h"
#include "Track.h"
#if ! QZV_FX_BUILD
#include "LayerHost.h"
#endif

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QzVeskProcessor : public juce::AudioProcessor,
                        public juce::ChangeBroadcaster,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::Timer
{
public:
    // One playback event; lists of them are sorted by time, offs before ons.
    struct Ev
    {
        double time = 0.0;
        std::uint8_t on = 0;
        std::uint8_t pitch = 0;
        std::uint8_t value = 0;
        std::uint8_t pedal = 0;
    };
    using EvList = std::shared_ptr<const std::vector<Ev>>;

    QzVeskProcessor();
    ~QzVeskProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    // Bypassed: releases what sounds, passes the MIDI on and keeps following
    // the transport.
    void processBlockBypassed(juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override; // defined with the editor
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int) override;
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override;
    void getStateInformation(juce::MemoryBlock& dest) override;
    void setStateInformation(const void* data, int size) override;
    bool isBusesLayoutSupported(const BusesLayout& layout) const override;
    void parameterChanged(const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    // Message thread: re-arrangement and its settings.
    void reprocess();
    qzv::Params engineParams() const;
    qzq::Params quantParams() const;

    static EvList buildSeq(const std::vector<qzv::Note>& notes, const std::vector<qzv::Pedal>& pedals);
    // Message thread: hands two new lists to the audio thread.
    void publish(EvList arranged, EvList take);
    // Message thread: frees the retired lists the audio thread no longer holds.
    void releaseRetiredLists();

    void allNotesOff(juce::MidiBuffer& midi);

    // Message thread: the arrangement (true) or the quantised take as a MIDI file
    // in the temporary "Qz Vesk" folder; an empty file when nothing was written.
    juce::File writeMidiFile(bool arranged) const;
    // Message thread: the notes and pedal changes of a MIDI file become the take.
    void loadTakeFromMidiFile(const juce::File& file);
    // Audio thread: moves armed to recording and empties the buffers; false
    // when the state moved on meanwhile (a disarm came first).
    bool startRecording();

    // Message thread: the reference recording, loaded on its own thread and
    // lined up with the transport.
    void loadReference(const juce::File& file);
    void updateReferenceOffset();

    // Message thread: the user's preset folder (created when missing), shared by
    // both builds, and saving the style and knobs there under a name. A name
    // that leaves nothing legal for a file name, or a file that could not be
    // written, saves nothing and changes nothing (returns false).
    juce::File presetFolder() const;
    bool savePreset(const juce::String& name);

    // Message thread: what the side-chain listener has heard (nothing in the
    // MIDI effect, which has none), and forgetting it.
    qzv::Context sideChainContext() const;
    void resetSideChain();

#if ! QZV_FX_BUILD
    // Message thread: loads an instrument into the slot in the background and
    // announces the change (again when it has loaded or failed).
    void loadInstrument(const juce::PluginDescription& description, const juce::MemoryBlock& state);
#endif

    static constexpr int kMaxNotes = 16384;
    static constexpr int kMaxPedals = 8192;
    // Room made in each MIDI buffer by prepareToPlay: a long system message
    // passing through fits; one that does not is left out.
    static constexpr int kMidiBytes = 65536;

    // Record states, stored as plain ints in recordState.
    enum RecordState : int
    {
        idle = 0,
        armed = 1,
        recording = 2,
        finished = 3
    };

    // Members grouped by the thread that owns them; the editor reads and writes
    // them directly. The parameters come first so they outlive everything else;
    // the audio thread reads only their plain atomic values.
    juce::AudioProcessorValueTreeState parameters;

    // The reference worker, built right after the parameters and destroyed
    // just before them: the message thread starts and stops it, the audio
    // thread only tries its audioLock.
    qzref::Track referenceTrack;

    // Audio thread only (prepareToPlay runs while no block does). The message
    // thread reads the recording buffers only in the finished state.
    EvList liveArranged, liveTake;
    std::vector<qzv::Note> recordedNotes;
    std::vector<qzv::Pedal> recordedPedals;
    std::array<double, 128> noteOnBeat {};
    std::array<int, 128> noteOnVelocity {};
    // Whether a pitch's note-on is open: kept apart from its beat, because
    // count-in and pre-roll notes start at negative beats, -1.0 among them.
    std::array<bool, 128> noteOpen {};
    double recordEndBeat = 0.0;
    std::array<bool, 128> sounding {};
    bool pedalDown = false;
    double clickToneLevel = 0.0, clickPhase = 0.0, clickFrequency = 1000.0, clickNoiseLevel = 0.0;
    juce::Random clickRandom;
    ClickEvents clickEvents; // the click's events of the last block
    double ownPosition = 0.0;
    std::shared_ptr<const qzref::Audio> referenceAudio; // the loop's own copy of the decoded reference
    bool wasPlaying = false;
    bool lastVeskOn = true;
    double lastBlockEndBeat = -1.0;
    double sampleRate = 48000.0;
    juce::MidiBuffer generatedMidi, instrumentMidi;
    // Takes the place of a host's unsized buffer that the output swap hands us;
    // the storages of the two buffers sized by prepareToPlay.
    juce::MidiBuffer spareMidi;
    std::array<const juce::uint8*, 2> sizedStorage {};
    // What sounded at the last prepareToPlay, released by the next block.
    std::array<bool, 128> releaseAfterPrepare {};
    bool releasePending = false;
    // Set by the first bypassed block, which releases what sounds.
    bool bypassReleased = false;

#if ! QZV_FX_BUILD
    // The preview piano, rendered here under its own lock, and the side-chain
    // listener, fed here; the listener's smoothed values are atomics that the
    // message thread reads and resets.
    PreviewPiano::Synth piano;
    // Whether the piano was the output in the last block: it starts silent
    // whenever it becomes the output again, so no voice frozen meanwhile resumes.
    bool pianoWasOutput = false;
    juce::MidiBuffer pianoMidi; // the piano's share of the generated MIDI
    ContextAnalyser sideChain { &reprocessPending };

    // Output volume, ramped over 50 ms.
    struct GainRamp
    {
        float current = 0.0f, target = 0.0f;
        int stepsLeft = 0;
        float step = 0.0f;
        int length = 0;
    } outputGain;
#endif

    // Shared between the threads as atomics.
    std::atomic<bool> listenReference { true };
    std::atomic<bool> referenceAsContext { true };
    std::atomic<float> referenceGainDb { qzvp::kDefaultReferenceGainDb };
    std::atomic<bool> reprocessPending { true };
    std::atomic<bool> stopRequest { false };
    std::atomic<int> recordState { idle };
    std::atomic<double> currentBpm { 120.0 };
    std::atomic<bool> ownTransport { false };
    std::atomic<bool> ownPlaying { false };
    std::atomic<bool> ownRestart { true };
    std::atomic<double> transportBpm { qzvp::kDefaultTransportBpm };
    std::atomic<double> referenceStart { 0.0 };
    std::atomic<double> referencePlayPosition { -1.0 };
    std::atomic<double> displayBeat { 0.0 };
    std::atomic<double> quartersPerBar { 4.0 };
    std::atomic<bool> isPlaying { false };

    // Shared under sequenceLock: the newest lists and the flag announcing them.
    EvList pendingArranged, pendingTake;
    juce::SpinLock sequenceLock;
    std::atomic<bool> swapPending { false };

    // What the plug-in state reads or writes and the message thread also uses:
    // presetName, rawTake, takePedals, the reference alignment and file. A host
    // may save or restore on any thread; neither call waits for the message
    // thread, which holds this lock only to copy or replace those members.
    juce::CriticalSection stateLock;

    // Message thread only.
    juce::String presetName;
#if ! QZV_FX_BUILD
    // The hosted instrument (the audio thread only tries the slot's lock) and
    // the process-wide catalogue it is chosen from.
    qzl::InstrumentSlot instrumentSlot;
    juce::SharedResourcePointer<qzl::PluginCatalog> catalogue;
#endif
    std::vector<qzv::Note> rawTake, quantisedTake;
    std::vector<qzv::Pedal> takePedals;
    qzv::Result result;
    double bpmAtLastReprocess = 0.0;
    double referenceNudge = 0.0;
    double referenceTempoFactor = 1.0;
    int referenceBeatShift = 0;
    int lastRecordState = -1;
    std::shared_ptr<bool> aliveToken = std::make_shared<bool>(true);
    // Replaced playback lists, kept until the audio thread has let them go.
    std::vector<EvList> retiredLists;

private:
    struct Transport
    {
        double start = 0.0, bpm = 120.0;
        bool playing = false;
        double samplesPerBeat = 24000.0, end = 0.0;
    };
    // The transport of a block of n samples, published for the message thread;
    // the own transport moves on when it plays.
    Transport followTransport(int n);
    // Takes the newest lists when the lock is free; true when it did.
    bool takeNewLists();
    // After new lists were taken: releases every note and the pedal that the
    // list does not hold at beat `at` (all of them for no list).
    void releaseWhatTheListDoesNotHold(const EvList& list, double at);
    void notePassedKeys(const juce::MidiBuffer& midi);
    // The own transport when the host gives no beat position: rewinds on a
    // restart (one bar early when armed, for the count-in) and gives its tempo
    // and position; the loop moves it on while it plays.
    Transport ownTransportBlock();
    void recordBlock(const juce::MidiBuffer& midi, double start, double samplesPerBeat, int numSamples);
    void closeOpenNotes();
    void releaseAfterPrepareBlock();
    void emptyBlock(juce::MidiBuffer& midi);
    void sendGenerated(juce::MidiBuffer& midi);
    bool sizedHere(const juce::MidiBuffer& buffer) const;
    // Plays the events in [from, to); offsets count from the block's start.
    void playBlock(const std::vector<Ev>& list, double from, double to, double start, double samplesPerBeat,
                   int numSamples);
    void passThrough(const juce::MidiBuffer& midi, bool everything, int numSamples);
    static bool addIfRoom(juce::MidiBuffer& midi, const juce::uint8* data, int length, int offset);

    // What each build defines in a file of its own: its buses, and its output
    // stage, set up once, rendered in a block and told of a bypassed block.
    // The MIDI effect produces no audio.
    static BusesProperties busLayout();
    void setUpOutput();
    void renderOutput(juce::AudioBuffer<float>& audio, int numSamples, const Transport& t, RecordState phase,
                      double end, double samplesPerBeat);
    void bypassOutput();
#if ! QZV_FX_BUILD
    void applyVolume(juce::AudioBuffer<float>& audio, int numSamples);
    // The click of the block: its events, then the voice added to the output.
    void clickBlock(juce::AudioBuffer<float>& audio, int numSamples, bool playing, RecordState phase, double start,
                    double end, double samplesPerBeat);
    void renderClick(juce::AudioBuffer<float>& audio, int numSamples);
    // The side-chain bus's channels to the listener, when "context" is on.
    void feedSideChain(const juce::AudioBuffer<float>& audio, int numSamples);
    // The preview piano into the main output, from the generated MIDI; the
    // loop calls it while no instrument is hosted or loading.
    void renderPreviewPiano(juce::AudioBuffer<float>& audio, int numSamples);
#endif
    // What both builds prepare for the loop.
    void prepareLoop(double sampleRate);
    // Adds the reference recording, in time with the transport, to the output.
    void playReference(juce::AudioBuffer<float>& audio, double start, double bpm1, bool playing, int numSamples);
    // Takes the newest decoded reference when its lock is free.
    void takeReferenceAudio();

    // Message thread: the completion of a reference analysis; starting a load
    // once the worker has let go of the previous one; freeing the decoded
    // recordings the audio thread has put down.
    void referenceFinished();
    void startReference(const juce::File& file);
    void serviceReference();

    // Plug-in state: the reference file to store, and its reload once the
    // restore has returned.
    juce::File referenceFileForState() const;
    void restoreReferenceLater(const juce::File& file, double nudge, double tempoFactor, int beatShift);
    // Plug-in state: the hosted instrument's element, written into the document
    // and read from its stored "Instrument" element (nullptr: there is none).
    // The MIDI effect hosts no instrument and stores none.
    void writeInstrumentState(juce::XmlElement& root);
    void readInstrumentState(const juce::XmlElement* element);

    // Plain parameter values the loop reads every block, looked up once.
    std::atomic<float>* veskValue = nullptr;
    std::atomic<float>* thruValue = nullptr;
    std::atomic<float>* volumeValue = nullptr;
    std::atomic<float>* clickModeValue = nullptr;
    std::atomic<float>* clickBeatsValue = nullptr;
    std::atomic<float>* clickSubValue = nullptr;
    std::atomic<float>* clickVolValue = nullptr;
    std::atomic<float>* contextValue = nullptr;
    // Keys passed through as note-ons, per channel, so their note-offs follow
    // them out even when playback has taken over in between.
    std::array<std::array<bool, 128>, 16> passedOn {};
    // The host's transport, carried between the blocks it does not report.
    HostClock hostClock;

    // A decoded recording is far too large to free on the audio thread: the
    // loop puts the ones it lets go of here and the message thread frees them.
    // A slot is the audio thread's while its flag is clear, the message thread's while set.
    static constexpr int kRetiredReferences = 4;
    std::array<std::shared_ptr<const qzref::Audio>, kRetiredReferences> retiredReference;
    std::array<std::atomic<bool>, kRetiredReferences> referenceRetired {};
    // A load asked for while the worker was still busy with the previous file
    // starts as soon as the worker has stopped, rather than killing it.
    juce::File waitingReference;
    bool referenceWaiting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QzVeskProcessor)
};
