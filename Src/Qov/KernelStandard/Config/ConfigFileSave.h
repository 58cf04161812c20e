#pragma once
// Opening and saving the files of configuration trees. A save writes a temporary file beside the target and
// renames it over the target only after a complete write, so a failed save leaves the old file whole.
#include <type_traits>

namespace Qov
{
    class File;

    using ConfigFileCallback = bool (*)(File& file, void* context);

    // Plain or block-compressed (compressed = true) output; false when any step fails (the temporary is deleted).
    bool SaveConfigFileWith(const char* path, bool compressed, ConfigFileCallback write, void* context);
    // Opens for reading with compression detected; false when the file cannot be opened, the callback fails or
    // the file layer reports an error.
    bool LoadConfigFileWith(const char* path, ConfigFileCallback read, void* context);

    template <class F>
    bool SaveConfigFile(const char* path, bool compressed, F write)
    {
        return SaveConfigFileWith(
            path, compressed, [](File& file, void* c) { return (*static_cast<F*>(c))(file); }, &write);
    }

    template <class F>
    bool LoadConfigFile(const char* path, F read)
    {
        return LoadConfigFileWith(path, [](File& file, void* c) { return (*static_cast<F*>(c))(file); }, &read);
    }
}
