#include "Qov/KernelStandard/Files/FileSubstList.h"

#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileSub.h"
#include "Qov/KernelStandard/Files/FileSubArchive.h"
#include "Qov/KernelStandard/Files/FileSubPath.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace Qov
{
    namespace
    {
        // Substitutions in ascending order of their name handles.
        struct SubstList
        {
            CriticalSection lock;
            std::vector<FileSubst*> records;

            ~SubstList()
            {
                for (FileSubst* record : records)
                    delete record;
            }
        };

        SubstList& List()
        {
            static SubstList list;
            return list;
        }

        struct Held
        {
            Held() { List().lock.Enter(); }
            ~Held() { List().lock.Leave(); }
        };

        bool HandleBefore(const FileSubst* record, StringPool::Entry* key)
        {
            return std::less<const void*>()(record->GetName().Handle(), key);
        }

        // Index of the first record whose handle is not below the key.
        size_t LowerBound(StringPool::Entry* key)
        {
            auto& records = List().records;
            return size_t(std::lower_bound(records.begin(), records.end(), key, HandleBefore) - records.begin());
        }
    }

    FileSubst::~FileSubst()
    {
        for (FileSub* target : m_targets)
            delete target;
    }

    void FileSubstList::Lock() { List().lock.Enter(); }
    void FileSubstList::Unlock() { List().lock.Leave(); }

    FileSubst* FileSubstList::FindSubst(const char* name)
    {
        if (!name || !*name)
            return nullptr;
        PooledString key(name);
        Held held;
        auto& records = List().records;
        size_t i = LowerBound(key.Handle());
        return i < records.size() && records[i]->GetName() == key ? records[i] : nullptr;
    }

    void FileSubstList::AddTarget(FileSubst* substitution, const char* path, bool writable)
    {
        size_t length = std::strlen(path);
        FileSub* target;
        if (length > 0 && IsPathSeparator(path[length - 1]))
            target = new FileSubPath(path, writable);
        else
            target = new FileSubArchive(path, writable);
        Held held;
        substitution->m_targets.insert(substitution->m_targets.begin(), target);
    }

    void FileSubstList::SetSubst(const char* name, const char* path, bool writable)
    {
        if (!name || !*name)
            return;
        if (!path)
        {
            if (FindSubst(name))
                RemoveSubst(name);
            return;
        }
        PooledString key(name);
        FileSubst* record;
        {
            Held held;
            auto& records = List().records;
            size_t i = LowerBound(key.Handle());
            if (i < records.size() && records[i]->GetName() == key)
                record = records[i];
            else
            {
                record = new FileSubst(name);
                records.insert(records.begin() + long(i), record);
            }
        }
        AddTarget(record, path, writable);
    }

    void FileSubstList::RemoveSubst(const char* name)
    {
        PooledString key(name);
        FileSubst* record = nullptr;
        {
            Held held;
            auto& records = List().records;
            size_t i = LowerBound(key.Handle());
            if (i < records.size() && records[i]->GetName() == key)
            {
                for (FileSubst* each : records)
                    for (FileSub* target : each->m_targets)
                        target->NotifyClosing(name);
                record = records[i];
                records.erase(records.begin() + long(i));
                delete record;
                return;
            }
        }
        QOV_THROW_FILE(kSource, "Subst(%s) Closing non-existant subst?", name ? name : "");
    }

    void FileSubstList::RemoveAll()
    {
        Held held;
        auto& records = List().records;
        for (FileSubst* record : records)
            delete record;
        records.clear();
    }

    bool FileSubstList::DispatchOpenRead(FileSubst* subst, File& file, const char* path, int flags, int permission)
    {
        Held held;
        for (FileSub* target : subst->m_targets)
            if (target->IsAvailable() && target->OpenRead(file, path, flags, permission))
                return true;
        return false;
    }

    bool FileSubstList::DispatchOpenWrite(FileSubst* subst, File& file, const char* path, int flags, int permission)
    {
        Held held;
        for (FileSub* target : subst->m_targets)
            if (!target->IsReadOnly() && target->OpenWrite(file, path, flags, permission))
                return true;
        return false;
    }

    bool FileSubstList::DispatchExists(FileSubst* subst, const char* path)
    {
        Held held;
        for (FileSub* target : subst->m_targets)
            if (target->IsAvailable() && target->Exists(path))
                return true;
        return false;
    }

    bool FileSubstList::DispatchDelete(FileSubst* subst, const char* path)
    {
        Held held;
        bool any = false;
        for (FileSub* target : subst->m_targets)
            if (target->IsAvailable() && !target->IsReadOnly() && target->Delete(path))
                any = true;
        return any;
    }

    bool FileSubstList::DispatchRename(FileSubst* subst, const char* from, const char* to)
    {
        Held held;
        for (FileSub* target : subst->m_targets)
            if (target->IsAvailable() && !target->IsReadOnly() && target->Rename(from, to))
                return true;
        return false;
    }

    bool FileSubstList::DispatchMakeDirectory(FileSubst* subst, const char* path)
    {
        Held held;
        for (FileSub* target : subst->m_targets)
            if (target->IsAvailable() && !target->IsReadOnly() && target->MakeDirectory(path))
                return true;
        return false;
    }

    bool FileSubstList::DispatchGetTime(FileSubst* subst, const char* path, std::int64_t& time)
    {
        Held held;
        for (FileSub* target : subst->m_targets)
            if (target->IsAvailable() && target->GetTime(time, path))
                return true;
        return false;
    }

    void FileSubstList::DispatchCollect(FileSubst* subst, std::vector<FileSub*>& list)
    {
        Held held;
        for (FileSub* target : subst->m_targets)
            if (target->IsAvailable())
                target->CollectForSearch(list);
    }
}
