// The standalone application's entry: the framework's own standalone shell
// (window, options menu, audio settings, state kept between runs), started only
// once a graphical display answers. Without one the framework's first window
// would crash, or the program would run on with nothing to show.
#include "FrameworkTexts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if JUCE_LINUX
#include <X11/Xlib.h>
#endif

// The framework's standalone application, made by its standalone client.
juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
#if JUCE_LINUX
// Why the framework could not open a window: the X server named by DISPLAY,
// tried the way the framework will connect to it. Empty when it answers.
std::string missingDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "DISPLAY non \u00e8 impostato";
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return std::string("il display ") + name + " non risponde";
    XCloseDisplay(display);
    return {};
}
#else
std::string missingDisplay() { return {}; }
#endif

// The shell speaks Italian from its first window on. The framework is running
// by now; the window is made by the application's start, which runs before the
// message posted here.
juce::JUCEApplicationBase* createApplication()
{
    qzlang::install();
    juce::MessageManager::callAsync(
        []
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                qzlang::relabel(*juce::TopLevelWindow::getTopLevelWindow(i));
        });
    return juce_CreateApplication();
}
} // namespace

int main(int argc, char* argv[])
{
    if (const auto why = missingDisplay(); ! why.empty())
    {
        std::fprintf(stderr, "Qz Vesk ha bisogno di uno schermo grafico: %s.\n", why.c_str());
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, (const char**) argv);
}
