#include "SystemFolder.h"

#if JUCE_LINUX
#include <cerrno>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qzsys
{
#if JUCE_LINUX
// The framework hands the path to a shell, where quotes, "$" or "`" in a folder
// name would be read as commands. Here the desktop's opener gets the path as
// its one argument, and a short-lived middle process lets the opener run on
// without leaving a zombie behind.
bool openFolder(const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
    const std::string path = folder.getFullPathName().toStdString();
    char opener[] = "xdg-open";
    char* const argv[] = { opener, const_cast<char*>(path.c_str()), nullptr };

    const pid_t middle = fork();
    if (middle < 0)
        return false;
    if (middle == 0)
    {
        if (fork() == 0)
        {
            setsid();
            execvp(argv[0], argv);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR)
    {
    }
    return true;
}
#else
bool openFolder(const juce::File& folder) { return folder.isDirectory() && folder.startAsProcess(); }
#endif
} // namespace qzsys
