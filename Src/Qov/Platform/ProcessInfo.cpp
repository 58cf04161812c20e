/*
 * Answers questions about the running process from Linux's /proc. The folder and the stem are both
 * cut from the path that ExecutablePath reads afresh on each call, so a failed read leaves them
 * empty too.
 */
#include "Qov/Platform/ProcessInfo.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Qov::Platform
{
    std::string ExecutablePath()
    {
        char buf[PATH_MAX];
        // readlink writes no terminating zero, so the string is built from the returned length.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return {};
        return std::string(buf, static_cast<size_t>(n));
    }

    std::string ExecutableFolder()
    {
        std::string path = ExecutablePath();
        size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return {};
        // A program directly in the root keeps the slash: "/trellan" gives "/", while
        // "/opt/qov/trellan" gives "/opt/qov".
        return path.substr(0, slash == 0 ? 1 : slash);
    }

    std::string ExecutableStem()
    {
        std::string path = ExecutablePath();
        size_t slash = path.rfind('/');
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // Just the last extension goes ("a.b.c" gives "a.b"), and a leading dot is part of the
        // name.
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0)
            name.resize(dot);
        return name;
    }

    bool DebuggerAttached()
    {
        std::FILE* f = std::fopen("/proc/self/status", "r");
        if (!f)
            return false;
        char line[256];
        bool attached = false;
        while (std::fgets(line, sizeof line, f))
        {
            if (!std::strncmp(line, "TracerPid:", 10))
            {
                attached = std::strtol(line + 10, nullptr, 10) != 0;
                break;
            }
        }
        std::fclose(f);
        return attached;
    }
}
