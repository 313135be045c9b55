// Linux side of the instrument registry: there is no Audio Unit registry, so the
// installed LV2 instruments take its place, read and loaded through the
// framework's LV2 hosting. Identifiers are the plug-ins' URIs.
#include "InstrumentRegistry.h"

#if ! JUCE_MAC
namespace qzl
{
namespace
{
class Lv2Registry : public InstrumentRegistry
{
public:
    juce::String formatName() const override { return "LV2"; }

    std::vector<QzlAUEntry> findInstruments() override
    {
        // A fresh format reads the installed bundles (in the default places)
        // anew, so an uninstalled plug-in is gone from the answer; asking it to
        // search no further places lists what it has read.
        juce::LV2PluginFormat format;
        std::vector<QzlAUEntry> found;
        for (const auto& uri : format.searchPathsForPlugins({}, true, false))
        {
            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile(types, uri);
            for (const auto* t : types)
            {
                if (! t->isInstrument)
                    continue;
                QzlAUEntry e;
                e.identifier = t->fileOrIdentifier;
                e.name = t->name.isNotEmpty() ? t->name : t->fileOrIdentifier;
                e.manufacturer = t->manufacturerName;
                e.version = t->version;
                found.push_back(e);
            }
        }
        return found;
    }
};
} // namespace

std::unique_ptr<InstrumentRegistry> InstrumentRegistry::createForPlatform()
{
    return std::make_unique<Lv2Registry>();
}

std::unique_ptr<juce::AudioPluginFormat> InstrumentRegistry::createPluginFormat()
{
    return std::make_unique<juce::LV2PluginFormat>();
}
} // namespace qzl
#endif
