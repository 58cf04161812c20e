/*
 * Supplies the fallback behaviour of a substitution target, mostly a plain refusal. Two defaults
 * answer true: a target counts as read-only, and MakeDirectory() reports success without doing
 * anything.
 */
#include "Qov/KernelStandard/Files/FileSub.h"

#include "Qov/KernelStandard/Run/Exception.h"

namespace Qov
{
    FileSub::~FileSub() = default;

    void FileSub::NotifyClosing(const char*) {}
    bool FileSub::IsReadOnly() { return true; }
    bool FileSub::IsAvailable() { return false; }
    int FileSub::GetVersion() { return 0; }
    bool FileSub::IsKind(int) { return false; }
    bool FileSub::OpenWrite(File&, const char*, int, int) { return false; }
    bool FileSub::OpenRead(File&, const char*, int, int) { return false; }

    int FileSub::CloseFile(File&)
    {
        // The base opens no file, so none can come back to it for closing. A target that overrides
        // OpenRead() or OpenWrite() must override CloseFile() as well.
        QOV_THROW_FILE(kSource, "CloseFile() Logic Error");
    }

    bool FileSub::Exists(const char*) { return false; }
    bool FileSub::Delete(const char*) { return false; }
    bool FileSub::Rename(const char*, const char*) { return false; }
    bool FileSub::MakeDirectory(const char*) { return true; }
    bool FileSub::Resolve(char*) { return false; }
    bool FileSub::GetTime(std::int64_t&, const char*) { return false; }
    void FileSub::SetReadOnly(const char*, bool) {}
    void FileSub::CollectForSearch(std::vector<FileSub*>&) {}
    void FileSub::Lock() {}
    void FileSub::Unlock() {}
    bool FileSub::IsSamePath(const char*) { return false; }
}
