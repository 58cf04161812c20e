#pragma once
// Paths of the build tree reach the tests relative to the test program's folder (see qov_test_path): this makes
// them whole again, wherever the program is started from.
#include <string>

#include <climits>
#include <unistd.h>

namespace QovTest
{
    inline std::string BesideProgram(const char* relative)
    {
        if (relative[0] == '/')
            return relative;
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            return relative;
        std::string folder(self, static_cast<std::size_t>(length));
        return folder.substr(0, folder.rfind('/') + 1) + relative;
    }
}
