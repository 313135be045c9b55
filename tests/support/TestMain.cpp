// Test runner for the framework-side code: the framework is initialised once,
// X errors (a missing or virtual display) never abort a run, and the user's own
// folders are never written: HOME and XDG_CONFIG_HOME point at a fresh folder.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

#if JUCE_LINUX
#include <X11/Xlib.h>
static int ignoreXErrors(Display*, XErrorEvent*) { return 0; }
#endif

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
