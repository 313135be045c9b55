// The standalone's VST3 scan, in a process of its own: the catalogue's scan
// thread starts this beside its executable and ends it when asked to stop. A
// plug-in whose library hangs or crashes while loaded holds or ends this
// process only; the marker then names it, as the catalogue expects. Exits 0
// once every file has been visited.
#include "LayerHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

int main()
{
    // Plug-ins built on a framework of their own may want a message thread while scanned.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::KnownPluginList list;
    qzl::PluginCatalog::readList(list);
    qzl::PluginCatalog::scanHere(list);
    return 0;
}
