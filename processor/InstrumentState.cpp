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
    const auto payload = (juce::uint64) (text.length() - dot - 1);
    if (count > payload * 6 / 8 + 1 || ! state.fromBase64Encoding(text))
        state.reset();
    return state;
}

// A VST3 file is a library that loading runs: one named by a stored state and
// not known to the catalogue is loaded only from the places the scan looks in,
// so a project file cannot have an arbitrary library run. The system's own
// instruments are found by identifier among the installed ones.
bool mayLoadUnlisted(const juce::PluginDescription& d)
{
    if (d.pluginFormatName != "VST3")
        return true;
    if (! juce::File::isAbsolutePath(d.fileOrIdentifier))
        return false;
    return juce::VST3PluginFormat().getDefaultLocationsToSearch().isFileInPath(juce::File(d.fileOrIdentifier), true);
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
    juce::PluginDescription description;
    if (plugin == nullptr || ! description.loadFromXml(*plugin))
        return;
    const auto state = decodeInstrumentState(element->getStringAttribute("state"));

    // The installed plug-in's current description, when the catalogue knows it.
    bool listed = false;
    for (const auto& known : catalogue->list.getTypes())
        if (known.fileOrIdentifier == description.fileOrIdentifier)
        {
            description = known;
            listed = true;
            break;
        }
    const bool loads = listed || mayLoadUnlisted(description);

    juce::MessageManager::callAsync([this, alive = std::weak_ptr<bool>(aliveToken), description, state, loads] {
        if (alive.lock() == nullptr)
            return;
        if (loads)
            loadInstrument(description, state);
        // One that is missing for now (an unmounted drive, an update under
        // way) is saved again as it was, until another instrument is chosen.
        instrumentSlot.keepRestored(description, state);
    });
}
