#pragma once
// The one hosted instrument of the standalone build: created asynchronously from
// a catalogue description, prepared, swapped in under a lock the audio thread
// only tries, and rendered into the output by the audio thread.

#include "PluginWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qzl
{
class InstrumentSlot : public juce::AudioProcessorParameter::Listener
{
public:
    InstrumentSlot();
    ~InstrumentSlot() override;

    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    // Message thread.
    void load(const juce::PluginDescription& description, const juce::MemoryBlock& state,
              std::function<void(bool, const juce::String&)> onDone);
    void swapIn(std::unique_ptr<juce::AudioPluginInstance> newInstance, const juce::PluginDescription& description);
    void unload();
    // What a restored state named, kept (while it does not play) to be saved
    // again, so that an instrument missing for now is not lost; forgotten when
    // another instrument is chosen or the slot is emptied.
    void keepRestored(const juce::PluginDescription& description, const juce::MemoryBlock& state);
    void prepare(double newSampleRate, int newBlockSize);
    void release();
    void showEditor();

    // Audio thread: what rendering the hosted instrument found.
    enum class Render
    {
        empty,    // the lock was free and no instance is hosted
        busy,     // the message thread held the lock: no instrument this block
        rendered, // the instance played into the output
        silent    // an instance is hosted but gave nothing to hear (no outputs)
    };
    // Renders `numSamples` of the hosted instrument from `midi` into the first
    // two channels of `out` (replacing them) when the main output has at least
    // `outputChannels` >= 2. Never waits, never allocates while the host keeps to
    // its prepared block size.
    Render renderInto(juce::AudioBuffer<float>& out, int outputChannels, juce::MidiBuffer& midi, int numSamples);

    // Members in declaration order; the editor, the menu and the state read them directly.
    juce::CriticalSection lock;
    juce::String instrumentName { "Nessuno strumento" };
    std::atomic<int> lastTouchedParameter { -1 };
    std::atomic<int> touchCount { 0 };
    juce::AudioPluginFormatManager formatManager; // filled at the first load
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription current;
    juce::PluginDescription pending;
    juce::AudioBuffer<float> workBuffer;
    double sampleRate = 48000.0;
    int blockSize = 512;
    // Read by the audio thread without the lock, hence atomic.
    std::atomic<bool> loading { false };
    juce::MemoryBlock pendingState;
    int requestId = 0;
    std::unique_ptr<PluginWindow> window;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool keepsRestored = false;
    juce::PluginDescription restored;
    juce::MemoryBlock restoredState;
    // Instances swapped out, deleted once the framework's callbacks of this
    // round have returned (its VST3 run loop may still call into one).
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> retired;

private:
    // The system's own format (Audio Unit, or LV2 on Linux), then VST3.
    void addFormats();
    void loaded(std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error,
                const juce::PluginDescription& description,
                const std::function<void(bool, const juce::String&)>& onDone);
    void listenTo(juce::AudioPluginInstance& inst, bool listen);
    void retire(std::unique_ptr<juce::AudioPluginInstance> old);
    void forgetRestored();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(InstrumentSlot)
};
} // namespace qzl
