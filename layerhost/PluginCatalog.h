#pragma once
// The process-wide list of installed instruments: the system's own (Audio Units
// on macOS, LV2 on Linux) read at start and on request, and the VST3 plug-ins a
// background scan found, kept in "strumenti.xml" between runs. The scan loads
// every plug-in's library, so it runs in a helper process of its own: one that
// hangs or crashes there holds or ends the helper, never this program.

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

    // The VST3 scan, on the catalogue's own thread: runs the helper and takes
    // in what it found. Stopping the thread ends the helper at once.
    void run() override;

    // The helper executable, beside this program's own by default.
    juce::File scanHelper;
    static constexpr const char* kScanHelperName = "qzvesk-vst3-scan";

    // The scan itself, in the calling process (the helper's): every VST3 file
    // not listed yet is loaded and its types added to `list`, which is saved
    // after each file, so a crash loses nothing already found.
    static void scanHere(juce::KnownPluginList& list);
    // Reads "strumenti.xml" into `list`; a missing or unusable file leaves it as it is.
    static void readList(juce::KnownPluginList& list);

    // <user application data>/Application Support/Brenvald/Corvane, created if missing.
    static juce::File dataDir();
    static juce::File listFile();   // "strumenti.xml" in dataDir()
    static juce::File markerFile(); // "scansione-in-corso.txt" in dataDir()

    void save();
    // Replaces the system's own instruments in the list by those installed now.
    void refreshAudioUnits();
    // The instruments to offer, without our own programs, sorted by maker, name, format.
    juce::Array<juce::PluginDescription> instruments() const;

    // A plug-in named by a stored state, as it is to be restored: the listed
    // plug-in's current description when the catalogue knows it, and whether
    // it may be loaded at all. Loading a VST3 file runs its library, so one the
    // catalogue does not list is loaded only from the folders the scan looks
    // in: a project file cannot have an arbitrary library run.
    struct Restored
    {
        juce::PluginDescription description;
        bool mayLoad = false;
    };
    Restored restoredFromState(const juce::PluginDescription& stored) const;

    // How a registry entry is listed.
    static juce::PluginDescription describe(const QzlAUEntry& entry, const juce::String& formatName);
    // Registry names that are never listed: our own programs.
    static bool isOwnRegistryName(const juce::String& name);

    juce::KnownPluginList list;
    std::unique_ptr<InstrumentRegistry> registry;

private:
    enum class HelperEnd
    {
        finished, // every file visited
        stopped,  // ended by this program before it finished
        crashed,  // ended otherwise: a plug-in took it down, or it could not start
    };
    HelperEnd runHelper();
    // Takes in the VST3 types and the blacklist that the helper saved.
    void takeInScanned();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginCatalog)
};
} // namespace qzl
