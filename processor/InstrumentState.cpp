// The hosted instrument in the plug-in state (instrument build): its
// description and saved state are written into the document and restored
// from it with the instrument slot.
#include "VeskProcessor.h"

namespace
{
// The framework's Base64 form is a byte count, ".", then six bits a character.
// Its decoder sizes the block by the count before reading a character, so a
// damaged count (negative, or far beyond what the text holds) would ask for
// gigabytes: such a state is taken as no state at all.
juce::MemoryBlock decodeInstrumentState(const juce::String& text)
{
    juce::MemoryBlock state;
    const int dot = text.indexOfChar('.');
    if (dot < 1 || ! text.substring(0, dot).containsOnly("0123456789") || dot > 10)
        return state;
    const auto count = (juce::uint64) text.substring(0, dot).getLargeIntValue();
    const auto payload = (juce::uint64)(text.length() - dot - 1);
    if (count > payload * 6 / 8 + 1 || ! state.fromBase64Encoding(text))
        state.reset();
    return state;
}
} // namespace

void QzVeskProcessor::writeInstrumentState(juce::XmlElement& root)
{
    // The hosted instrument answers for its state on the message thread only
    // (its formats' hosting holds that thread or insists on it), and only
    // there does it stay loaded while it answers: the standalone shell, the
    // one that hosts instruments, saves there.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto& slot = instrumentSlot;
    juce::PluginDescription description;
    juce::MemoryBlock state;
    if (slot.loading.load())
    {
        description = slot.pending;
        state = slot.pendingState;
    }
    else if (slot.instance != nullptr)
    {
        description = slot.current;
        slot.instance->getStateInformation(state);
    }
    else if (slot.keepsRestored)
    {
        description = slot.restored;
        state = slot.restoredState;
    }
    else
    {
        return;
    }
    auto* element = root.createNewChildElement("Instrument");
    element->addChildElement(description.createXml().release());
    element->setAttribute("state", state.toBase64Encoding());
}

void QzVeskProcessor::readInstrumentState(const juce::XmlElement* element)
{
    const auto* plugin = element != nullptr ? element->getChildByName("PLUGIN") : nullptr;
    juce::PluginDescription stored;
    if (plugin == nullptr || ! stored.loadFromXml(*plugin))
        return;
    const auto state = decodeInstrumentState(element->getStringAttribute("state"));
    const auto restored = catalogue->restoredFromState(stored);

    juce::MessageManager::callAsync(
        [this, alive = std::weak_ptr<bool>(aliveToken), restored, state]
        {
            if (alive.lock() == nullptr)
                return;
            if (restored.mayLoad)
                loadInstrument(restored.description, state);
            // One that is missing for now (an unmounted drive, an update under
            // way) is saved again as it was, until another instrument is chosen.
            instrumentSlot.keepRestored(restored.description, state);
        });
}
