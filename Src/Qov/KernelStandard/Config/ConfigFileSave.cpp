#include "Qov/KernelStandard/Config/ConfigFileSave.h"

#include <new>

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cstring>
#include <string>

namespace Qov
{
    bool SaveConfigFileWith(const char* path, bool compressed, ConfigFileCallback write, void* context)
    {
        if (!path || !*path)
            return false;
        char suffix[32];
        MakeTemporaryName(suffix, sizeof suffix);
        const std::string temporary = std::string(path) + suffix;

        bool ok = false;
        {
            File file;
            if (file.Open(temporary.c_str(), (compressed ? kFileWriteCompressed : kFileWrite) | kFileCreateNew) !=
                kFileOk)
                return false;
            try
            {
                ok = write(file, context);
                if (ok && !compressed)
                    file.Commit();
            }
            catch (const Exception&)
            {
                ok = false;
            }
            // Closing compresses a compressed file and reports a failed flush.
            if (file.Close() != 0)
                ok = false;
        }
        if (ok)
            ok = File::Rename(temporary.c_str(), path);
        if (!ok)
            File::Delete(temporary.c_str());
        return ok;
    }

    bool LoadConfigFileWith(const char* path, ConfigFileCallback read, void* context)
    {
        if (!path)
            return false;
        File file;
        if (file.Open(path, kFileReadDetect | kFileOpenExisting) != kFileOk)
            return false;
        bool ok;
        try
        {
            ok = read(file, context);
        }
        catch (const Exception&)
        {
            ok = false;
        }
        catch (const std::bad_alloc&)
        {
            // A damaged count can still ask for more than there is: a failed load, not the end of the program.
            ok = false;
        }
        file.Close();
        return ok;
    }
}
