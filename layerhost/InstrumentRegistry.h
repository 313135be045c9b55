#pragma once
// Where the system's own instruments are listed: the Audio Unit registry on
// macOS, the installed LV2 plug-ins on Linux. The catalogue sees only this
// interface, so tests can hand it entries of their own.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One instrument found in the registry, as the catalogue lists it.
struct QzlAUEntry
{
    juce::String identifier;   // 8-bit text
    juce::String name;         // UTF-8
    juce::String manufacturer; // UTF-8, empty when the registry name has no maker part
    juce::String version;      // 8-bit text, empty when the registry gives none
};

namespace qzl
{
class InstrumentRegistry
{
public:
    virtual ~InstrumentRegistry() = default;

    // Format name of the descriptions built from the entries: "AudioUnit" or "LV2".
    virtual juce::String formatName() const = 0;
    // Every installed instrument now, in registry order.
    virtual std::vector<QzlAUEntry> findInstruments() = 0;

    // The registry of this platform, and the plug-in format that loads its entries.
    static std::unique_ptr<InstrumentRegistry> createForPlatform();
    static std::unique_ptr<juce::AudioPluginFormat> createPluginFormat();
};

// Registry texts, shared by the platform sides and checked by the tests.
// A four-character code, most significant byte first; a zero byte ends it.
juce::String fourCharCode(std::uint32_t code);
// "AudioUnit:Synths/" + type "," sub-type "," manufacturer.
juce::String audioUnitIdentifier(std::uint32_t type, std::uint32_t subType, std::uint32_t manufacturer);
// major.minor.revision from a packed registry version.
juce::String versionText(std::uint32_t version);
// An entry from the registry's answers: the name as UTF-8 (null when it could not
// be read, "maker: name" split at the first ": ") and the version if any.
QzlAUEntry registryEntry(const juce::String& identifier, const char* utf8Name, std::optional<std::uint32_t> version);
} // namespace qzl
