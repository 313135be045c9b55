#include "PluginCatalog.h"

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qzl
{
namespace
{
// A helper run that a plug-in took down is run again: the marker names that
// plug-in, so the next run blacklists it and goes on. Each such run leaves one
// more plug-in out; this bounds only a helper that keeps failing otherwise.
constexpr int kMaxHelperRuns = 16;
// How often the scan thread looks at the helper (a stop request wakes it at once).
constexpr int kHelperPollMs = 50;
// A killed helper ends at once, unless the kernel holds it (a hung network
// share): it is then left to be reaped by the system rather than waited for.
constexpr int kReapPolls = 200;
constexpr int kReapPollMs = 10;

// A list document deeper than this is not one we wrote (ours is two levels
// deep); the framework's parser recurses per level, so such a file is refused
// before parsing rather than allowed to exhaust the stack.
constexpr int kMaxListDepth = 32;

bool nestsTooDeep(const juce::String& text)
{
    int depth = 0;
    auto p = text.getCharPointer();
    juce::juce_wchar quote = 0;
    bool inTag = false;
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (inTag)
        {
            if (c == '"' || c == '\'')
                quote = c;
            else if (c == '/' && *p == '>')
                --depth;
            else if (c == '>')
                inTag = false;
            continue;
        }
        if (c != '<')
            continue;
        const auto next = *p;
        if (next == '/')
            --depth;
        else if (next != '?' && next != '!')
        {
            if (++depth > kMaxListDepth)
                return true;
            inTag = true;
        }
    }
    return false;
}

juce::StringArray markerLines()
{
    juce::StringArray lines;
    PluginCatalog::markerFile().readLines(lines);
    lines.removeEmptyStrings();
    return lines;
}

void writeList(const juce::KnownPluginList& list)
{
    if (auto xml = list.createXml())
        xml->writeTo(PluginCatalog::listFile()); // silent on failure: the list in memory stays valid
}
} // namespace

PluginCatalog::PluginCatalog() : PluginCatalog(InstrumentRegistry::createForPlatform()) {}

PluginCatalog::PluginCatalog(std::unique_ptr<InstrumentRegistry> r)
    : juce::Thread("Corvane: cerco gli strumenti VST3"), registry(std::move(r))
{
    scanHelper = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(kScanHelperName);
    readList(list);
    refreshAudioUnits();
}

PluginCatalog::~PluginCatalog()
{
    // The scan thread only waits for the helper, which the stop request ends
    // at once: it is waited for to its end, never killed.
    stopThread(-1);
}

juce::File PluginCatalog::dataDir()
{
    const auto dir = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                         .getChildFile("Application Support")
                         .getChildFile("Brenvald")
                         .getChildFile("Corvane");
    if (! dir.isDirectory())
        dir.createDirectory(); // a failure shows later as an unwritten list, nothing more
    return dir;
}

juce::File PluginCatalog::listFile() { return dataDir().getChildFile("strumenti.xml"); }
juce::File PluginCatalog::markerFile() { return dataDir().getChildFile("scansione-in-corso.txt"); }

void PluginCatalog::readList(juce::KnownPluginList& into)
{
    const auto file = listFile();
    if (! file.existsAsFile())
        return;
    const auto text = file.loadFileAsString();
    if (text.isEmpty() || nestsTooDeep(text))
        return;
    if (auto xml = juce::parseXML(text))
        into.recreateFromXml(*xml);
}

void PluginCatalog::save() { writeList(list); }

juce::PluginDescription PluginCatalog::describe(const QzlAUEntry& entry, const juce::String& formatName)
{
    juce::PluginDescription d;
    d.name = entry.name;
    d.descriptiveName = entry.name;
    d.pluginFormatName = formatName;
    d.category = "Synth";
    d.manufacturerName = entry.manufacturer;
    d.version = entry.version;
    d.fileOrIdentifier = entry.identifier;
    d.uniqueId = d.deprecatedUid = entry.identifier.hashCode();
    d.isInstrument = true;
    d.numInputChannels = 0;
    d.numOutputChannels = 2;
    d.lastFileModTime = juce::Time();
    d.lastInfoUpdateTime = juce::Time();
    d.hasSharedContainer = false;
    d.hasARAExtension = false;
    return d;
}

bool PluginCatalog::isOwnRegistryName(const juce::String& name)
{
    return name == "Corvane" || name.substring(0, 7) == "Qz Vesk";
}

void PluginCatalog::refreshAudioUnits()
{
    const auto formatName = registry->formatName();
    const auto found = registry->findInstruments();

    for (const auto& d : list.getTypes())
        if (d.pluginFormatName == formatName)
            list.removeType(d);

    for (const auto& entry : found)
        if (! isOwnRegistryName(entry.name))
            list.addType(describe(entry, formatName));

    save();
    sendChangeMessage();
}

void PluginCatalog::run()
{
    save(); // the helper starts from this list
    for (int runs = 0; runs < kMaxHelperRuns; ++runs)
    {
        const auto before = markerLines();
        const auto end = runHelper();
        if (end == HelperEnd::finished)
            break;
        if (end == HelperEnd::stopped)
        {
            // Cut short while loading a library that had not crashed it: that
            // plug-in is not marked, only what was there before stays.
            juce::StringArray kept;
            for (const auto& line : markerLines())
                if (before.contains(line))
                    kept.add(line);
            markerFile().replaceWithText(kept.joinIntoString("\n"), true, true);
            break;
        }
        bool named = false;
        for (const auto& line : markerLines())
            named = named || ! before.contains(line);
        if (! named || threadShouldExit())
            break;
    }
    takeInScanned();
    save();
    sendChangeMessage();
}

PluginCatalog::HelperEnd PluginCatalog::runHelper()
{
    const auto path = scanHelper.getFullPathName();
    if (! scanHelper.existsAsFile())
        return HelperEnd::crashed;
    char* argv[] = { const_cast<char*>(path.toRawUTF8()), nullptr };
    // The helper starts with no signal blocked, whatever this thread blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.toRawUTF8(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0)
        return HelperEnd::crashed;

    int status = 0;
    while (! threadShouldExit())
    {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? HelperEnd::finished : HelperEnd::crashed;
        if (ended < 0 && errno != EINTR)
            return HelperEnd::crashed;
        wait(kHelperPollMs);
    }
    kill(pid, SIGKILL);
    for (int i = 0; i < kReapPolls && waitpid(pid, &status, WNOHANG) == 0; ++i)
        juce::Thread::sleep(kReapPollMs);
    return HelperEnd::stopped;
}

void PluginCatalog::takeInScanned()
{
    // The helper adds to the list file and removes nothing; the system's own
    // instruments in it may be older than this program's, so only the VST3
    // types and the blacklist are taken.
    juce::KnownPluginList scanned;
    readList(scanned);
    const auto vst3 = juce::VST3PluginFormat::getFormatName();
    for (const auto& d : scanned.getTypes())
        if (d.pluginFormatName == vst3)
            list.addType(d);
    for (const auto& id : scanned.getBlacklistedFiles())
        list.addToBlacklist(id);
}

void PluginCatalog::scanHere(juce::KnownPluginList& into)
{
    juce::VST3PluginFormat format;
    juce::PluginDirectoryScanner scanner(into, format, format.getDefaultLocationsToSearch(), true, markerFile(), true);
    juce::String name;
    for (bool more = true; more;)
    {
        const auto types = into.getNumTypes();
        const auto blacklisted = into.getBlacklistedFiles().size();
        more = scanner.scanNextFile(true, name);
        if (into.getNumTypes() != types || into.getBlacklistedFiles().size() != blacklisted)
            writeList(into);
    }
    writeList(into);
}

PluginCatalog::Restored PluginCatalog::restoredFromState(const juce::PluginDescription& stored) const
{
    for (const auto& known : list.getTypes())
        if (known.fileOrIdentifier == stored.fileOrIdentifier)
            return { known, true };
    // The system's own instruments are found by identifier among the installed ones.
    if (stored.pluginFormatName != juce::VST3PluginFormat::getFormatName())
        return { stored, true };
    if (! juce::File::isAbsolutePath(stored.fileOrIdentifier))
        return { stored, false };
    const juce::File file(stored.fileOrIdentifier);
    return { stored, juce::VST3PluginFormat().getDefaultLocationsToSearch().isFileInPath(file, true) };
}

juce::Array<juce::PluginDescription> PluginCatalog::instruments() const
{
    juce::Array<juce::PluginDescription> offered;
    for (const auto& d : list.getTypes())
        if (d.isInstrument && d.name != "Corvane" && d.name != "Qz Vesk" && d.name != "Qz Vesk FX")
            offered.add(d);

    std::sort(offered.begin(), offered.end(),
              [](const juce::PluginDescription& a, const juce::PluginDescription& b)
              {
                  if (const int m = a.manufacturerName.compareIgnoreCase(b.manufacturerName); m != 0)
                      return m < 0;
                  if (const int n = a.name.compareIgnoreCase(b.name); n != 0)
                      return n < 0;
                  return a.pluginFormatName.compare(b.pluginFormatName) < 0;
              });
    return offered;
}
} // namespace qzl
