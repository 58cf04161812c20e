#pragma once
// The global list of file substitutions: named roots that paths of the form "name:path" are opened through.
// Each substitution holds targets (folders and archives), asked from the most recently added. One lock guards
// the list and every dispatch through it.

#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class File;
    class FileSub;

    class FileSubst
    {
    public:
        explicit FileSubst(const char* name) : m_name(name) {}
        ~FileSubst();
        FileSubst(const FileSubst&) = delete;
        FileSubst& operator=(const FileSubst&) = delete;

        const PooledString& GetName() const { return m_name; }
        // Most recently added first.
        const std::vector<FileSub*>& GetTargets() const { return m_targets; }

    private:
        friend class FileSubstList;
        PooledString m_name;
        std::vector<FileSub*> m_targets;
    };

    class FileSubstList
    {
    public:
        static constexpr const char* kSource = "Src/Qov/KernelStandard/FileSubstList";

        // With a path: finds or adds the substitution and adds a target for the path. With a null path: removes
        // the substitution when it exists.
        static void SetSubst(const char* name, const char* path, bool writable);
        // A path ending with '/' or '\\' makes a folder target, any other an archive target; it goes first.
        static void AddTarget(FileSubst* substitution, const char* path, bool writable);
        // Throws FileEx when the name is not in the list.
        static void RemoveSubst(const char* name);
        static FileSubst* FindSubst(const char* name);
        // Removes every substitution (process exit, tests).
        static void RemoveAll();

        static void Lock();
        static void Unlock();

        // Dispatch of File operations; path is the part after the colon without one leading separator.
        static bool DispatchOpenRead(FileSubst* subst, File& file, const char* path, int flags, int permission);
        static bool DispatchOpenWrite(FileSubst* subst, File& file, const char* path, int flags, int permission);
        static bool DispatchExists(FileSubst* subst, const char* path);
        static bool DispatchDelete(FileSubst* subst, const char* path);
        static bool DispatchRename(FileSubst* subst, const char* from, const char* to);
        static bool DispatchMakeDirectory(FileSubst* subst, const char* path);
        static bool DispatchGetTime(FileSubst* subst, const char* path, std::int64_t& time);
        // Every available target of the substitution, most recently added first.
        static void DispatchCollect(FileSubst* subst, std::vector<FileSub*>& list);
    };
}
