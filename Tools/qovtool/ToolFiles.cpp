/*
 * Reads and writes whole files for the tool's commands and checks the numbers in recipes. Files
 * are read completely and compared with their stated size, and they are saved through a temporary
 * that replaces the target only when everything has been written. The file functions report
 * failure by their result and a short text, while RecipeNumbers throws a RecipeError that names
 * the place and the key.
 */
#include "ToolFiles.h"
#include "Commands.h"

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/AtomicFile.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelResource/ResourceDatabase.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>


namespace QovTool
{
    using namespace Qov;

    namespace
    {
        // Turns an open result into words for the user; a code not listed reads as "cannot open".
        const char* OpenError(int result)
        {
            switch (result)
            {
            case kFileOpenFailed:
                return "cannot open";
            case kFileHeaderReadError:
                return "read error";
            case kFileNotCompressed:
                return "not a block-compressed file";
            case kFileExists:
                return "already exists";
            default:
                return "cannot open";
            }
        }
    }

    // Takes an errno value. ENOSPC and EDQUOT both mean no room is left for this user, and 0 means
    // that no cause was recorded, so strerror is not asked.
    std::string WriteFailure(int error)
    {
        if (error == ENOSPC || error == EDQUOT)
            return "the disk is full; the old file is kept";
        if (error == 0)
            return "writing failed; the old file is kept";
        return std::string("writing failed (") + std::strerror(error) + "); the old file is kept";
    }

    bool ReadWhole(const char* path, std::uint32_t mode, std::string& content, std::string& error)
    {
        try
        {
            File f;
            int result = f.Open(path, mode);
            if (result != kFileOk)
            {
                error = OpenError(result);
                return false;
            }
            // The size is noted before reading so that a file that breaks off early can be told
            // from a complete one.
            const int stated = f.Size();
            std::vector<std::uint8_t> bytes;
            if (!ReadFileToEnd(f, bytes))
            {
                error = "content too long";
                return false;
            }
            // Filled before the length check, so after "content ends early" it holds the part that
            // was read. Callers must go by the result, not by whether content is empty.
            content.assign(bytes.begin(), bytes.end());
            if (int(content.size()) != stated)
            {
                error = "content ends early";
                return false;
            }
            return true;
        }
        catch (const Exception& e)
        {
            error = e.GetReason();
            return false;
        }
    }

    // Every way out before Commit leaves the target as it was, which is what the messages promise.
    // The size is passed as an int, so the content must fit in one.
    bool SaveWhole(const char* path, std::uint32_t mode, const std::string& content, std::string& error)
    {
        AtomicFile save;
        if (!save.Open(path, mode))
        {
            error = std::string("cannot create a file beside it: ") + std::strerror(save.GetError());
            return false;
        }
        try
        {
            if (save.GetFile().Write(content.data(), int(content.size()), 1) != int(content.size()))
            {
                // errno is read straight after the failed write, before another call can change
                // it.
                error = WriteFailure(errno);
                return false;
            }
        }
        catch (const Exception&)
        {
            error = WriteFailure(errno);
            return false;
        }
        if (!save.Commit())
        {
            error = WriteFailure(save.GetError());
            return false;
        }
        return true;
    }

    // For commands that end with a save: returns 0, or the 1 that Fail returns after printing the
    // message, ready to be used as the exit status.
    int SaveWholeOrFail(const char* path, const std::vector<std::uint8_t>& content)
    {
        std::string error;
        if (SaveWhole(path, kFileWrite, std::string(content.begin(), content.end()), error))
            return 0;
        return Fail(path, ("cannot be written: " + error).c_str());
    }

    // Accepts an array or a single number, which counts as an array of one, and returns how many
    // were given. `out` needs room for `most` values and may be partly filled when this throws.
    int RecipeNumbers(const ConfigNode* v, float* out, int least, int most, const std::string& where,
                      const std::string& key)
    {
        int count = 0;
        const ConfigValueKind kind = v->GetKind();
        if (kind == ConfigValueKind::FloatArray || kind == ConfigValueKind::IntArray)
        {
            count = v->GetArrayCount();
            // Copies no more than `most` values but keeps the full count, so the check below still
            // sees the excess. With 2 to 3 allowed and 4 given, three are copied and then the
            // error is thrown.
            for (int i = 0; i < count && i < most; ++i)
                out[i] = kind == ConfigValueKind::FloatArray ? v->GetFloatData()[i] : float(v->GetIntData()[i]);
        }
        else if (kind == ConfigValueKind::Float || kind == ConfigValueKind::Int)
        {
            count = 1;
            out[0] = v->ToFloat();
        }
        else
            throw RecipeError{where + ": \"" + key + "\" is not a number"};
        if (count < least || count > most)
            throw RecipeError{where + ": \"" + key + "\" needs " + std::to_string(least) +
                              (least == most ? "" : " to " + std::to_string(most)) + " numbers"};
        // The count is within `most` by now, so only values that were filled in are tested. This
        // rejects infinities and NaN.
        for (int i = 0; i < count; ++i)
            if (!std::isfinite(out[i]))
                throw RecipeError{where + ": \"" + key + "\" is not a finite number"};
        return count;
    }

    // The caller owns the returned database and has to delete it.
    Qov::ResourceDatabase* NewFolderDatabase(const std::filesystem::path& folder)
    {
        return new Qov::ResourceNamelessDatabase(folder.string().c_str(), "ToolFolder");
    }
}
