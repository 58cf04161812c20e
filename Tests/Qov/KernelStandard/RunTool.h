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
    // Runs a shell command; returns its exit status (-1 when it did not exit) and fills its standard output.
    inline int RunCommand(const std::string& command, std::string& out)
    {
        out.clear();
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs `tool ui run` on the null display over a data root; standard error joins the output.
    inline int RunUiScript(const std::string& tool, const std::string& dataRoot, const std::string& options,
                           const std::string& scriptPath, std::string& out)
    {
        return RunCommand(tool + " ui run --null --data " + dataRoot + " " + options + " " + scriptPath + " 2>&1", out);
    }

#ifdef QOVTOOL_PATH
    inline std::string ToolCommand(const std::string& arguments)
    {
        return BesideProgram(QOVTOOL_PATH) + " " + arguments;
    }

    // Runs qovtool with the arguments; returns the exit status and fills the standard output.
    inline int RunTool(const std::string& arguments, std::string& out)
    {
        return RunCommand(ToolCommand(arguments) + " 2>/dev/null", out);
    }

    // The same with standard error joined to the output.
    inline int RunToolJoined(const std::string& arguments, std::string& out)
    {
        return RunCommand(ToolCommand(arguments) + " 2>&1", out);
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
        int status = -1;
        if (setrlimit(RLIMIT_FSIZE, &tight) == 0)
        {
            status = RunToolJoined(arguments, out);
            setrlimit(RLIMIT_FSIZE, &saved);
        }
        std::signal(SIGXFSZ, previous);
        return status;
    }
#endif
}
