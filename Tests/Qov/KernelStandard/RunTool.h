#pragma once
// Runs the command-line tool the test was built with (QOVTOOL_PATH) and collects its standard output.
#include "Qov/KernelStandard/BuildPaths.h"

#include <cstdio>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

namespace QovTest
{
#ifdef QOVTOOL_PATH
    // Runs qovtool with the arguments; returns the exit status and fills the standard output.
    inline int RunTool(const std::string& arguments, std::string& out)
    {
        const std::string command = BesideProgram(QOVTOOL_PATH) + " " + arguments + " 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        char buffer[256];
        out.clear();
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs qovtool as on a nearly full disk: no file it writes may grow past `limit` bytes (a write past it fails
    // with EFBIG rather than raising SIGXFSZ). Its standard output and error both go to out.
    inline int RunToolWithFileLimit(const std::string& arguments, rlim_t limit, std::string& out)
    {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit tight = saved;
        tight.rlim_cur = limit;
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        const std::string command = std::string(QOVTOOL_PATH) + " " + arguments + " 2>&1";
        std::FILE* pipe = nullptr;
        if (setrlimit(RLIMIT_FSIZE, &tight) == 0)
        {
            pipe = popen(command.c_str(), "r");
            setrlimit(RLIMIT_FSIZE, &saved);
        }
        std::signal(SIGXFSZ, previous);
        if (!pipe)
            return -1;
        char buffer[256];
        out.clear();
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
#endif
}
