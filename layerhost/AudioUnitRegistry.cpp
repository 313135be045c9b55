// macOS side of the instrument registry: the Audio Component registry's music
// devices, read directly, loaded through the framework's Audio Unit format.
#include "InstrumentRegistry.h"

#if JUCE_MAC
#include <AudioToolbox/AudioToolbox.h>
#include <CoreFoundation/CoreFoundation.h>

namespace qzl
{
namespace
{
// Holds no state of its own: each search walks the system registry again, so a later call sees
// what is installed at that moment.
class AudioUnitRegistry : public InstrumentRegistry
{
public:
    juce::String formatName() const override { return "AudioUnit"; }

    std::vector<QzlAUEntry> findInstruments() override
    {
        std::vector<QzlAUEntry> found;
        // Zeroed fields match anything in an Audio Component search, so with only the type set,
        // instruments of every sub-type and maker are found.
        AudioComponentDescription search {};
        search.componentType = kAudioUnitType_MusicDevice; // 'aumu'
        AudioComponent comp = nullptr;
        // The search resumes after the component passed in; null starts it and a null answer ends
        // it. A `continue` below therefore still moves on.
        while ((comp = AudioComponentFindNext(comp, &search)) != nullptr)
        {
            AudioComponentDescription d {};
            if (AudioComponentGetDescription(comp, &d) != noErr)
                continue;
            const auto identifier = audioUnitIdentifier(d.componentType, d.componentSubType, d.componentManufacturer);

            char utf8[512] = {};
            bool named = false;
            CFStringRef cfName = nullptr;
            if (AudioComponentCopyName(comp, &cfName) == noErr && cfName != nullptr)
            {
                // Fails when the name does not fit the 512 bytes with its terminator; the entry is
                // then named by its identifier.
                named = CFStringGetCString(cfName, utf8, sizeof(utf8), kCFStringEncodingUTF8);
                // A Copy function hands ownership to the caller, so the string is released here
                // once its text is in the buffer.
                CFRelease(cfName);
            }
            std::optional<std::uint32_t> version;
            UInt32 v = 0;
            if (AudioComponentGetVersion(comp, &v) == noErr)
                version = v;
            found.push_back(registryEntry(identifier, named ? utf8 : nullptr, version));
        }
        return found;
    }
};
} // namespace

std::unique_ptr<InstrumentRegistry> InstrumentRegistry::createForPlatform()
{
    return std::make_unique<AudioUnitRegistry>();
}

std::unique_ptr<juce::AudioPluginFormat> InstrumentRegistry::createPluginFormat()
{
    return std::make_unique<juce::AudioUnitPluginFormat>();
}
} // namespace qzl
#endif
