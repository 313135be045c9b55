// Linux side of the instrument registry: there is no Audio Unit registry, so the
// installed LV2 instruments take its place. They are listed straight from the
// LV2 world (the framework's own LV2 hosting, which loads them, would first
// write out and read its whole set of LV2 definition bundles, on every start); the
// identifier is the plug-in's URI, which that hosting loads them by.
#include "InstrumentRegistry.h"

#if ! JUCE_MAC
#include <lilv/lilv.h>

#include <cstdlib>

namespace qzl
{
namespace
{
constexpr const char* kInstrumentClass = "http://lv2plug.in/ns/lv2core#InstrumentPlugin";
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

juce::String text(const LilvNode* node)
{
    return node != nullptr ? juce::String::fromUTF8(lilv_node_as_string(node)) : juce::String();
}

// A node the caller owns, freed at the end of its scope.
struct OwnedNode
{
    LilvNode* node;
    ~OwnedNode() { lilv_node_free(node); }
};

// LV2_PATH, the LV2 hosts' own variable, when it is set: the folders a user or
// a test run chose in place of the usual ones.
juce::String ownSearchPath()
{
    const char* own = std::getenv("LV2_PATH");
    return own != nullptr ? juce::String::fromUTF8(own).trim() : juce::String();
}

// The places the framework's LV2 hosting loads plug-ins from (asking it would
// build the whole hosting just to answer), or LV2_PATH's folders when it is set.
juce::String searchPath()
{
    if (const auto own = ownSearchPath(); own.isNotEmpty())
        return own;
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".lv2");
    const bool lib64 = juce::File("/usr/lib64/lv2").exists() || juce::File("/usr/local/lib64/lv2").exists();
    return home.getFullPathName()
        + (lib64 ? ":/usr/lib64/lv2:/usr/local/lib64/lv2" : ":/usr/lib/lv2:/usr/local/lib/lv2");
}

class Lv2Registry : public InstrumentRegistry
{
public:
    juce::String formatName() const override { return "LV2"; }

    std::vector<QzlAUEntry> findInstruments() override
    {
        // A fresh world reads the installed bundles anew (in the places the
        // framework's LV2 hosting loads from), so an uninstalled plug-in is gone.
        std::vector<QzlAUEntry> found;
        LilvWorld* world = lilv_world_new();
        if (world == nullptr)
            return found;
        {
            const OwnedNode path { lilv_new_string(world, searchPath().toRawUTF8()) };
            lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path.node);
            lilv_world_load_all(world);

            const OwnedNode type { lilv_new_uri(world, kRdfType) };
            const OwnedNode instrument { lilv_new_uri(world, kInstrumentClass) };
            const LilvPlugins* plugins = lilv_world_get_all_plugins(world);
            LILV_FOREACH(plugins, it, plugins)
            {
                const LilvPlugin* plugin = lilv_plugins_get(plugins, it);
                LilvNodes* types = lilv_plugin_get_value(plugin, type.node);
                const bool isInstrument = types != nullptr && lilv_nodes_contains(types, instrument.node);
                lilv_nodes_free(types);
                if (! isInstrument)
                    continue;
                QzlAUEntry e;
                e.identifier = text(lilv_plugin_get_uri(plugin));
                const OwnedNode name { lilv_plugin_get_name(plugin) };
                const OwnedNode author { lilv_plugin_get_author_name(plugin) };
                e.name = text(name.node).isNotEmpty() ? text(name.node) : e.identifier;
                e.manufacturer = text(author.node);
                found.push_back(e);
            }
        }
        lilv_world_free(world);
        return found;
    }
};
} // namespace

std::unique_ptr<InstrumentRegistry> InstrumentRegistry::createForPlatform() { return std::make_unique<Lv2Registry>(); }

std::unique_ptr<juce::AudioPluginFormat> InstrumentRegistry::createPluginFormat()
{
    auto format = std::make_unique<juce::LV2PluginFormat>();
    // The hosting reads its usual places in any case; LV2_PATH's other folders,
    // which the registry lists from, are read into it too.
    const auto usual = format->getDefaultLocationsToSearch();
    juce::FileSearchPath others;
    const auto inUsualPlace = [&](const juce::File& folder)
    {
        for (int i = 0; i < usual.getNumPaths(); ++i)
            if (usual[i] == folder)
                return true;
        return false;
    };
    for (const auto& path : juce::StringArray::fromTokens(ownSearchPath(), ":", ""))
    {
        if (! juce::File::isAbsolutePath(path) || inUsualPlace(juce::File(path)))
            continue;
        // A folder of links to bundles in the usual places adds only duplicates.
        for (const auto& bundle : juce::File(path).findChildFiles(juce::File::findDirectories, false))
            if (! inUsualPlace(bundle.getLinkedTarget().getParentDirectory()))
            {
                others.add(juce::File(path));
                break;
            }
    }
    if (others.getNumPaths() > 0)
        format->searchPathsForPlugins(others, true, false);
    return format;
}
} // namespace qzl
#endif
