/*
 * Keeps one file path per input name for the life of the process and rewrites that file on each
 * call. WriteInput fills the shared path table, and RemoveAll walks it at exit. Fail aborts, which
 * skips exit handlers, so the files of a failing run stay on disk.
 */
#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

namespace QovFuzz
{
    namespace
    {
        std::map<std::string, std::string>& Paths()
        {
            static std::map<std::string, std::string> paths;
            return paths;
        }

        void RemoveAll()
        {
            for (const auto& entry : Paths())
                std::remove(entry.second.c_str());
        }
    }

    const char* WriteInput(const std::uint8_t* data, size_t size, const char* name)
    {
        auto& paths = Paths();
        auto found = paths.find(name);
        if (found == paths.end())
        {
            // The table was constructed by the call above, before this registration, so at exit
            // the handler runs before the table is destroyed.
            if (paths.empty())
                std::atexit(RemoveAll);
            const char* folder = std::getenv("TMPDIR");
            std::string path = std::string(folder && *folder ? folder : "/tmp") + "/qovfuzz-" +
                               std::to_string(long(getpid())) + "-" + name;
            found = paths.emplace(name, path).first;
        }
        // Map entries don't move, so the returned pointer stays valid when other names are added.
        const char* path = found->second.c_str();
        std::FILE* file = std::fopen(path, "wb");
        if (!file)
            Fail("cannot write the input file");
        // A size of zero may come with null data; the call then just yields an empty file and its
        // path.
        if (size && std::fwrite(data, 1, size, file) != size)
            Fail("cannot write the input file");
        std::fclose(file);
        return path;
    }

    void Fail(const char* message)
    {
        std::fprintf(stderr, "fuzz invariant broken: %s\n", message);
        std::fflush(stderr);
        std::abort();
    }
}
