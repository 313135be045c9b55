#include "PluginCatalog.h"

#include <algorithm>

namespace qzl
{
namespace
{
constexpr int kStopWaitMs = 6000;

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
} // namespace

PluginCatalog::PluginCatalog() : PluginCatalog(InstrumentRegistry::createForPlatform()) {}

PluginCatalog::PluginCatalog(std::unique_ptr<InstrumentRegistry> r)
    : juce::Thread("Corvane: cerco gli strumenti VST3"), registry(std::move(r))
{
    loadList();
    refreshAudioUnits();
}

PluginCatalog::~PluginCatalog()
{
    stopThread(kStopWaitMs);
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

void PluginCatalog::loadList()
{
    const auto file = listFile();
    if (! file.existsAsFile())
        return;
    const auto text = file.loadFileAsString();
    if (text.isEmpty() || nestsTooDeep(text))
        return;
    if (auto xml = juce::parseXML(text))
        list.recreateFromXml(*xml);
}

void PluginCatalog::save()
{
    if (auto xml = list.createXml())
        xml->writeTo(listFile()); // silent on failure: the list in memory stays valid
}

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
    juce::VST3PluginFormat format;
    juce::PluginDirectoryScanner scanner(list, format, format.getDefaultLocationsToSearch(), true, markerFile(),
                                         true);
    juce::String name;
    while (! threadShouldExit())
        if (! scanner.scanNextFile(true, name))
            break;
    save();
    sendChangeMessage();
}

juce::Array<juce::PluginDescription> PluginCatalog::instruments() const
{
    juce::Array<juce::PluginDescription> offered;
    for (const auto& d : list.getTypes())
        if (d.isInstrument && d.name != "Corvane" && d.name != "Qz Vesk" && d.name != "Qz Vesk FX")
            offered.add(d);

    std::sort(offered.begin(), offered.end(), [](const juce::PluginDescription& a, const juce::PluginDescription& b) {
        if (const int m = a.manufacturerName.compareIgnoreCase(b.manufacturerName); m != 0)
            return m < 0;
        if (const int n = a.name.compareIgnoreCase(b.name); n != 0)
            return n < 0;
        return a.pluginFormatName.compare(b.pluginFormatName) < 0;
    });
    return offered;
}
} // namespace qzl
