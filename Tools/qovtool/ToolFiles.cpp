#include "ToolFiles.h"

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace QovTool
{
    using namespace Qov;

    namespace
    {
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
            const int stated = f.Size();
            std::vector<std::uint8_t> bytes;
            if (!ReadFileToEnd(f, bytes))
            {
                error = "content too long";
                return false;
            }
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

    bool SaveWhole(const char* path, std::uint32_t mode, const std::string& content, std::string& error)
    {
        char temporary[kMaxPath], name[32];
        PathBuffer target(path);
        std::memcpy(temporary, target.text, sizeof temporary);
        PathStripFileName(temporary, false);
        std::snprintf(name, sizeof name, ".qovtool-%d.tmp", int(getpid()));
        if (!target.text[0] || !PathAppend(temporary, name))
        {
            error = "path too long";
            return false;
        }
        try
        {
            File f;
            int result = f.Open(temporary, mode | kFileCreate);
            if (result != kFileOk)
            {
                error = "cannot create a file beside it";
                return false;
            }
            if (f.Write(content.data(), int(content.size()), 1) != int(content.size()) || f.Close() != 0)
            {
                File::Delete(temporary);
                error = "writing failed";
                return false;
            }
        }
        catch (const Exception& e)
        {
            File::Delete(temporary);
            error = e.GetReason();
            return false;
        }
        if (::rename(temporary, path) != 0)
        {
            error = std::strerror(errno);
            File::Delete(temporary);
            return false;
        }
        return true;
    }
}
