/*
 * Hosts one plug-in instrument and hands it from the message thread to the audio thread. A load
 * creates the instance asynchronously, prepares it and restores its state while the audio thread
 * cannot reach it, then swaps it in under the lock. Rendering only tries that lock and reports a
 * busy block instead of waiting. Replaced instances are parked and deleted after the current round
 * of callbacks. Late callbacks check a weak token of `alive` before they touch the slot.
 */
#include "InstrumentSlot.h"

#include "InstrumentRegistry.h"
#include "MessageRound.h"

#include <climits>

namespace qzl
{
namespace
{
// Channels the work buffer has room for from the start; instruments with more
// enlarge it once.
constexpr int kWorkChannels = 16;

constexpr const char* kNoOutputs = "non ha uscite audio";

// For literals with characters outside ASCII, such as the middle dot, which the plain juce::String
// constructor does not take as UTF-8.
juce::String utf8(const char* s) { return juce::String::fromUTF8(s); }

// Only the main output, in stereo when the instrument allows it.
void keepMainBusesOnly(juce::AudioPluginInstance& inst)
{
    // First asks for no inputs and a stereo main output together.
    auto layout = inst.getBusesLayout();
    for (auto& in : layout.inputBuses)
        in = juce::AudioChannelSet::disabled();
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    if (inst.setBusesLayout(layout))
        return;
    // An instrument that refuses to lose its inputs is asked again with its current layout and
    // only the main output changed. The answer is not checked: one that refuses this too keeps its
    // layout, so callers must still handle mono.
    layout = inst.getBusesLayout();
    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::stereo();
    inst.setBusesLayout(layout);
}
} // namespace

InstrumentSlot::InstrumentSlot() = default;

void InstrumentSlot::addFormats()
{
    // Made when first needed: the framework's LV2 hosting writes out and reads
    // its own LV2 definition bundles when it is made, which would slow every start.
    if (formatManager.getNumFormats() > 0)
        return;
    // The manager takes ownership of the formats it is given.
    formatManager.addFormat(InstrumentRegistry::createPluginFormat().release());
    formatManager.addFormat(new juce::VST3PluginFormat());
}

InstrumentSlot::~InstrumentSlot()
{
    *alive = false;
    // Expires the tokens held by pending load, window and deletion callbacks, so one that arrives
    // later returns without using this object.
    alive.reset();
    // The window goes before the instance, because its editor was made for that instance.
    window.reset();
    if (instance != nullptr)
    {
        listenTo(*instance, false);
        instance->releaseResources();
    }
    {
        const juce::ScopedLock sl(lock);
        instance.reset();
    }
    // The deletion callbacks do nothing once the token has expired, so parked instances are freed
    // here.
    retired.clear();
}

void InstrumentSlot::parameterValueChanged(int, float) {}

void InstrumentSlot::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    if (gestureIsStarting)
    {
        // The count rises even when the same parameter is touched twice in a row, which the index
        // alone would not show.
        lastTouchedParameter = parameterIndex;
        ++touchCount;
    }
}

void InstrumentSlot::listenTo(juce::AudioPluginInstance& inst, bool listen)
{
    for (auto* p : inst.getParameters())
        if (listen)
            p->addListener(this);
        else
            p->removeListener(this);
}

void InstrumentSlot::load(const juce::PluginDescription& description, const juce::MemoryBlock& state,
                          std::function<void(bool, const juce::String&)> onDone)
{
    window.reset();
    forgetRestored();
    loading = true;
    pending = description;
    pendingState = state;
    // Numbers the requests so that only the newest answer counts: if A gets 1 and B gets 2 before
    // A arrives, A is dropped and its `onDone` is not called. Until the swap, the old instance
    // keeps playing.
    const int request = ++requestId;
    instrumentName = "Carico " + description.name + "...";

    addFormats();
    std::weak_ptr<bool> token = alive;
    formatManager.createPluginInstanceAsync(
        description, sampleRate, blockSize,
        [this, token, request, description, onDone](std::unique_ptr<juce::AudioPluginInstance> created,
                                                    const juce::String& error)
        {
            // The token is tested first, since `requestId` can only be read while the slot exists.
            if (token.expired() || request != requestId)
                return; // `created` goes with this answer
            loaded(std::move(created), error, description, onDone);
        });
}

void InstrumentSlot::loaded(std::unique_ptr<juce::AudioPluginInstance> created, const juce::String& error,
                            const juce::PluginDescription& description,
                            const std::function<void(bool, const juce::String&)>& onDone)
{
    loading = false;
    if (created == nullptr)
    {
        instrumentName = "Non riesco a caricare " + description.name
            + (error.isNotEmpty() ? ": " + error : juce::String());
        pendingState.reset();
        if (onDone)
            onDone(false, instrumentName);
        return;
    }

    // The layout is settled before prepareToPlay, as JUCE expects bus changes only on an
    // unprepared processor. No lock is needed, since the audio thread cannot see `created` yet.
    keepMainBusesOnly(*created);
    created->setRateAndBufferSizeDetails(sampleRate, blockSize);
    created->prepareToPlay(sampleRate, blockSize);
    if (pendingState.getSize() > 0)
        created->setStateInformation(pendingState.getData(),
                                     (int) juce::jmin(pendingState.getSize(), (size_t) INT_MAX));
    pendingState.reset();

    // An instance that gives no sound (an effect, say) would silence what
    // plays now: it is refused like a failed load.
    const int outputs = created->getTotalNumOutputChannels();
    if (outputs < 1)
    {
        created.reset();
        instrumentName = "Non riesco a caricare " + description.name + ": " + utf8(kNoOutputs);
        pendingState.reset();
        if (onDone)
            onDone(false, instrumentName);
        return;
    }
    swapIn(std::move(created), description);
    instrumentName = description.name + utf8("  ·  ") + description.pluginFormatName
        + (outputs == 1 ? utf8("  ·  uscita mono") : juce::String());
    if (onDone)
        onDone(true, instrumentName);
}

void InstrumentSlot::swapIn(std::unique_ptr<juce::AudioPluginInstance> newInstance,
                            const juce::PluginDescription& description)
{
    std::unique_ptr<juce::AudioPluginInstance> old;
    {
        // Only the exchange happens under the lock; the slower teardown of the old instance
        // follows outside it, so rendering finds the slot busy only briefly. The touched index is
        // reset because it belonged to the old instance's parameters.
        const juce::ScopedLock sl(lock);
        old = std::exchange(instance, std::move(newInstance));
        current = description;
        lastTouchedParameter = -1;
    }
    // The audio thread can no longer reach the old instance.
    if (old != nullptr)
    {
        // The old instance is still alive here, so its editor can close before it is released and
        // parked.
        window.reset();
        listenTo(*old, false);
        old->releaseResources();
        retire(std::move(old));
    }
    if (instance != nullptr)
        listenTo(*instance, true);
}

void InstrumentSlot::retire(std::unique_ptr<juce::AudioPluginInstance> old)
{
    // Called from a menu's answer or a load's, the framework may still call
    // into this instance (its VST3 run loop, which the instance's deletion can
    // take with it) before the round of callbacks ends: it goes after that.
    retired.push_back(std::move(old));
    std::weak_ptr<bool> token = alive;
    afterThisRound(
        [this, token]
        {
            if (! token.expired())
                retired.clear();
        });
}

void InstrumentSlot::keepRestored(const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    // Starts no load and leaves the playing instance alone; the next load or unload forgets what
    // is kept here.
    keepsRestored = true;
    restored = description;
    restoredState = state;
}

void InstrumentSlot::forgetRestored()
{
    keepsRestored = false;
    restored = {};
    restoredState.reset();
}

void InstrumentSlot::unload()
{
    window.reset();
    forgetRestored();
    // Makes the answer of a load still under way stale. That answer will not reach `loaded`, so
    // the loading flag and the pending state are cleared here.
    ++requestId;
    loading = false;
    pendingState.reset();
    swapIn(nullptr, {});
    instrumentName = "Nessuno strumento";
}

void InstrumentSlot::prepare(double newSampleRate, int newBlockSize)
{
    // Held throughout, so no block is rendered while the instance is prepared again or the work
    // buffer is resized.
    const juce::ScopedLock sl(lock);
    newBlockSize = juce::jmax(1, newBlockSize);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    if (instance != nullptr)
    {
        instance->setRateAndBufferSizeDetails(sampleRate, blockSize);
        instance->prepareToPlay(sampleRate, blockSize);
    }
    // Channels never shrink: a buffer already grown to 24 stays at 24.
    workBuffer.setSize(juce::jmax(kWorkChannels, workBuffer.getNumChannels()), blockSize, false, true, true);
}

void InstrumentSlot::showEditor()
{
    if (instance == nullptr)
        return;
    if (window != nullptr)
    {
        window->setVisible(true);
        window->toFront(true);
        return;
    }
    // An instrument without an editor of its own, or whose editor cannot be made, gets JUCE's
    // generic parameter view.
    juce::AudioProcessorEditor* editor = instance->hasEditor() ? instance->createEditorIfNeeded() : nullptr;
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor(*instance);

    std::weak_ptr<bool> token = alive;
    window = std::make_unique<PluginWindow>(current.name + utf8("  ·  Qz Vesk"), editor,
                                            [this, token]
                                            {
                                                if (! token.expired())
                                                    window.reset();
                                            });
}

void InstrumentSlot::release()
{
    const juce::ScopedLock sl(lock);
    // The instance stays hosted; `prepare` makes it ready to play again.
    if (instance != nullptr)
        instance->releaseResources();
}

InstrumentSlot::Render InstrumentSlot::renderInto(juce::AudioBuffer<float>& out, int outputChannels,
                                                  juce::MidiBuffer& midi, int numSamples)
{
    const juce::ScopedTryLock sl(lock);
    if (! sl.isLocked())
        return Render::busy;
    if (instance == nullptr)
        return Render::empty;
    if (juce::jmin(outputChannels, out.getNumChannels()) < 2 || numSamples <= 0)
        return Render::silent;
    const int outs = instance->getTotalNumOutputChannels();
    if (outs < 1)
        return Render::silent;

    // processBlock reads inputs and writes outputs in the same channels, so the larger count is
    // needed: 0 in and 1 out gives 2, 2 in and 6 out gives 6.
    const int channels = juce::jmax(instance->getTotalNumInputChannels(), outs, 2);
    // Reached with more channels or samples than there is room for; neither dimension is ever
    // reduced.
    if (workBuffer.getNumChannels() < channels || workBuffer.getNumSamples() < numSamples)
        workBuffer.setSize(juce::jmax(channels, workBuffer.getNumChannels()),
                           juce::jmax(numSamples, workBuffer.getNumSamples()), false, true, true);

    // Refers to the work buffer's memory without copying, so the instance sees exactly this
    // block's length even when the buffer is longer.
    juce::AudioBuffer<float> view(workBuffer.getArrayOfWritePointers(), channels, numSamples);
    // Gives any inputs silence and removes what the previous block left.
    view.clear();
    instance->processBlock(view, midi);
    out.copyFrom(0, 0, view, 0, 0, numSamples);
    // A mono instrument's single channel goes to both sides; output channels past the second are
    // not heard.
    out.copyFrom(1, 0, view, outs == 1 ? 0 : 1, 0, numSamples);
    return Render::rendered;
}
} // namespace qzl
