/*
 * Runs a caller's write or read callback on an opened file and turns a thrown Exception into a
 * false result. Saving commits an AtomicFile as its last step, while loading also counts running
 * out of memory as a failure and closes the file before reporting the callback's result.
 */
#include "Qov/KernelStandard/Config/ConfigFileSave.h"

#include <new>

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/AtomicFile.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cstring>
#include <string>

namespace Qov
{
    bool SaveConfigFileWith(const char* path, bool compressed, ConfigFileCallback write, void* context)
    {
        if (!path || !*path)
            return false;
        AtomicFile save;
        if (!save.Open(path, compressed ? kFileWriteCompressed : kFileWrite))
            return false;
        bool ok;
        try
        {
            ok = write(save.GetFile(), context);
        }
        catch (const Exception&)
        {
            ok = false;
        }
        // The order matters: Commit is reached only when the callback returned true, so a refused
        // or interrupted write never replaces the target.
        return ok && save.Commit();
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
