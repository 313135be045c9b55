// Test runner for the framework-side code: the framework is initialised once,
// and X errors (a missing or virtual display) never abort a run.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#if JUCE_LINUX
#include <X11/Xlib.h>
static int ignoreXErrors(Display*, XErrorEvent*) { return 0; }
#endif

int main(int argc, char** argv)
{
#if JUCE_LINUX
    XSetErrorHandler(ignoreXErrors);
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
