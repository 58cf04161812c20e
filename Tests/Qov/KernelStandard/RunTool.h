#pragma once
// Runs the command-line tool the test was built with (QOVTOOL_PATH) and collects its standard output.
#include "Qov/KernelStandard/BuildPaths.h"

#include <cstdio>
#include <string>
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
#endif
}
