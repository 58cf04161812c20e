#pragma once
// ResourceDatabase: a named collection of resources over a folder and an archive. Lookups answer from the table
// of registered resources or find the file (plain, ".txt" descriptor or ".alias"), create the resource by the
// type of its extension and register it; a name that cannot be resolved is kept as an Invalid placeholder.
// The tables belong to the main thread; the lock keeps them consistent against the bins.
#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Files/FileEntryRecord.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class Resource;

    class ResourceDatabase
    {
    public:
        static constexpr std::uint32_t kBuckets = 401;

        enum GetFlags : int
        {
            kNoQueue = 2,       // do not hand a Ready resource to the background loader
            kNoPlaceholder = 4, // register nothing for a name that is not found
        };

        // Substitution `name` over root/name.qa (read-only) and root/name/ (writable).
        ResourceDatabase(const char* name, const char* root);
        virtual ~ResourceDatabase();
        ResourceDatabase(const ResourceDatabase&) = delete;
        ResourceDatabase& operator=(const ResourceDatabase&) = delete;

        virtual Resource* Get(const char* name, int flags = 0);
        virtual bool Exists(const char* name);
        virtual PooledString MakeName(const char* stem, const char* extension);
        virtual PooledString CopyName(const PooledString& name);
        // "database name:name" (the name alone for a database without a name); false when it does not fit.
        virtual bool Qualify(char* out, int capacity, const char* name) const;
        // The path of a resource's file within the database's folder ("database name:name"); null when it does
        // not fit a load path.
        PooledString ResolvePath(const PooledString& name) const;

        class SearchHandle
        {
        public:
            virtual ~SearchHandle() = default;
            virtual bool Open(const char* pattern, ResourceDatabase* database) = 0;
            virtual void Close() = 0;
            virtual bool Next() = 0;
            virtual const FileEntryRecord& Entry() const = 0;
        };
        class RDBSearchHandle : public SearchHandle
        {
        public:
            bool Open(const char* pattern, ResourceDatabase* database) override;
            void Close() override { m_find.Close(); }
            bool Next() override { return m_find.Next(); }
            const FileEntryRecord& Entry() const override { return m_find.GetEntry(); }

        private:
            File::Find m_find;
        };
        virtual SearchHandle* CreateSearchHandle();

        // The lookup with ';'-separated alternatives; counts a use on what it hands out (when countUse).
        Resource* Find(const char* name, bool countUse = true);
        void Remove(Resource* resource);
        void ReleaseToBin(Resource* resource);
        // Retires up to 5 unused loaded resources while amount (bytes) stays above 0; lowers amount.
        void FreeMemory(std::int64_t& amount);
        void Lock() { m_lock.Enter(); }
        void Unlock() { m_lock.Leave(); }
        void SetFlag(bool on) { m_flag = on; }
        bool GetFlag() const { return m_flag; }

        const PooledString& GetName() const { return m_name; }
        std::uint32_t GetEntryCount() const { return m_entryCount; }
        // The registered entry under exactly this name (no alternatives, no redirects followed), or null.
        Resource* FindEntry(const PooledString& name);
        // Every registered resource, in table order.
        std::vector<Resource*> Entries();

        std::uint32_t m_findOneCalls = 0;
        std::uint32_t m_misses = 0;
        std::uint32_t m_missesWithoutPlaceholder = 0;

    protected:
        struct NamelessTag
        {
        };
        // The nameless form: substitution `name` over folder.qa and folder/ (trailing separator removed).
        ResourceDatabase(NamelessTag, const char* folder, const char* name);

    private:
        void Construct(const char* archive, const char* folderPath);
        Resource* FindOne(const PooledString& name, bool countUse);
        Resource* FindFile(const PooledString& name, const char* folder);
        Resource* FromAlias(const PooledString& name, const char* aliasPath);
        void Register(Resource* resource, const char* folder, ResourceState state);
        static std::uint32_t Bucket(const PooledString& name);

        PooledString m_name;
        std::vector<Resource*> m_buckets[kBuckets];
        std::uint32_t m_entryCount = 0;
        bool m_flag = true;
        CriticalSection m_lock;
    };

    class ResourceNamelessDatabase : public ResourceDatabase
    {
    public:
        ResourceNamelessDatabase(const char* folder, const char* name);
    };

    // The registered database of that name, or null (also without a resource system).
    ResourceDatabase* FindResourceDatabase(const PooledString& name);

    // The caller's record of a running search over a database's files.
    class ResourceSearch
    {
    public:
        ResourceSearch() = default;
        ~ResourceSearch() { Close(); }
        ResourceSearch(const ResourceSearch&) = delete;
        ResourceSearch& operator=(const ResourceSearch&) = delete;

        bool First(const char* pattern, ResourceDatabase* database);
        bool Next();
        void Close();

        FileEntryRecord entry;

    private:
        ResourceDatabase::SearchHandle* m_handle = nullptr;
    };
}
