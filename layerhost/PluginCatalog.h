#pragma once
// The process-wide list of installed instruments: the system's own (Audio Units
// on macOS, LV2 on Linux) read at start and on request, and the VST3 plug-ins a
// background scan found, kept in "strumenti.xml" between runs.

#include "InstrumentRegistry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace qzl
{
class PluginCatalog : public juce::ChangeBroadcaster, public juce::Thread
{
public:
    PluginCatalog();
    // With a registry of the caller's (tests hand in entries of their own).
    explicit PluginCatalog(std::unique_ptr<InstrumentRegistry> registry);
    ~PluginCatalog() override;

    // The VST3 scan, on the catalogue's own thread.
    void run() override;

    // <user application data>/Application Support/Brenvald/Corvane, created if missing.
    static juce::File dataDir();
    static juce::File listFile();   // "strumenti.xml" in dataDir()
    static juce::File markerFile(); // "scansione-in-corso.txt" in dataDir()

    void save();
    // Replaces the system's own instruments in the list by those installed now.
    void refreshAudioUnits();
    // The instruments to offer, without our own programs, sorted by maker, name, format.
    juce::Array<juce::PluginDescription> instruments() const;

    // How a registry entry is listed.
    static juce::PluginDescription describe(const QzlAUEntry& entry, const juce::String& formatName);
    // Registry names that are never listed: our own programs.
    static bool isOwnRegistryName(const juce::String& name);

    juce::KnownPluginList list;
    std::unique_ptr<InstrumentRegistry> registry;

private:
    void loadList();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginCatalog)
};
} // namespace qzl
