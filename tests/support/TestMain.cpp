// Test runner for the framework-side code: the framework is initialised once,
// X errors (a missing or virtual display) never abort a run, and the user's own
// folders are never written: HOME and XDG_CONFIG_HOME point at a fresh folder.
// The LV2 instruments the tests host are only those they choose: LV2_PATH
// names a folder of links to the bundles they use (Debian's synthesizers of
// scripts/deps.sh), whatever else the machine has installed.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#if JUCE_LINUX
#include <X11/Xlib.h>
static int ignoreXErrors(Display*, XErrorEvent*) { return 0; }
#endif

namespace
{
void chooseLv2Bundles(const std::string& home)
{
    const auto folder = home + "/lv2";
    const std::string bundles[] = {
        "/usr/lib/lv2/synthv1.lv2",
        "/usr/lib/lv2/so-synth.lv2",
    };
    juce::File(folder).createDirectory();
    for (const auto& bundle : bundles)
        if (juce::File(bundle).isDirectory())
            symlink(bundle.c_str(), (folder + "/" + juce::File(bundle).getFileName().toStdString()).c_str());
    setenv("LV2_PATH", folder.c_str(), 1);
}
} // namespace

int main(int argc, char** argv)
{
#if JUCE_LINUX
    XSetErrorHandler(ignoreXErrors);
#endif
    char pattern[] = "/tmp/qzv-home-XXXXXX";
    const char* home = mkdtemp(pattern);
    if (home != nullptr)
    {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
        chooseLv2Bundles(home);
    }
    int rc = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
    }
    if (home != nullptr)
        juce::File(home).deleteRecursively();
    return rc;
}
