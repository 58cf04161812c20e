#pragma once
// ResourceSystem: the one global manager of resources. It keeps the databases, completes background loads on the
// main thread, runs the bin, keeps the memory held by resources under the budget "ResourceMemory" (millions of
// bytes) and serialises concurrent locks of one resource through eight lock slots.
#include "Qov/KernelStandard/Threads/CriticalSection.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Qov
{
    class Options;
    class Resource;
    class ResourceBin;
    class ResourceDatabase;
    class ResourceLoader;
    class ResourceSystemTask;

    // The base of memory-owning subsystems.
    class MemorySubSystem
    {
    public:
        virtual ~MemorySubSystem() = default;
        virtual int FreeMemory(int amount) { (void)amount; return 0; }
    };

    class ResourceSystem : public MemorySubSystem
    {
    public:
        static constexpr int kLockSlots = 8;
        static constexpr float kPriority = 5.0f;
        static constexpr const char* kTaskName = "ResourceSystem";

        ResourceSystem();
        ~ResourceSystem() override;
        ResourceSystem(const ResourceSystem&) = delete;
        ResourceSystem& operator=(const ResourceSystem&) = delete;

        // The global system, set by Init and cleared by the destructor.
        static ResourceSystem* Instance() { return s_instance; }

        // Reads "ResourceCaching", "ResourceMemory" and "ResourceInstantBin"; options may be null (defaults).
        void Init(Options* options);
        // One frame: completes finished loads, processes the bin, checks memory every 0.1 s of frame time.
        void Update(float dt);

        void SetBin(ResourceBin* bin);
        ResourceBin* GetBin() const { return m_bin; }
        ResourceSystemTask* GetTask() const { return m_task; }

        void AddDatabase(ResourceDatabase* database);
        void RemoveDatabase(ResourceDatabase* database);
        ResourceDatabase* FindDatabase(const PooledString& name) const;
        const std::vector<ResourceDatabase*>& GetDatabases() const { return m_databases; }

        // Background loading (all do nothing without it).
        bool IsCaching() const { return m_loader != nullptr; }
        ResourceLoader* GetLoader() const { return m_loader; }
        void QueueLoad(Resource* resource);
        void Expedite(Resource* resource);
        void LockLoader();
        void UnlockLoader();

        // The completion list: loads waiting for OnLoadComplete on the main thread.
        void AddCompleted(Resource* resource);
        void RemoveCompleted(Resource* resource);
        int GetCompletedCount();
        void CompleteLoads();

        void EnterLockSlot(Resource* resource);
        void LeaveLockSlot(Resource* resource);

        // Accounting (sizes of -1 are never counted).
        void CountObject(Resource* resource);
        void UncountObject(Resource* resource);
        void CountData(Resource* resource);
        void UncountData(Resource* resource);
        void CountBinned(Resource* resource);
        void UncountBinned(Resource* resource);

        // Creation by type (the plugin named after the extension in the group "ResourceFactory").
        Resource* CreateResource(const PooledString& name, ResourceDatabase* database, bool descriptor);
        Resource* CreateByType(const PooledString& name, ResourceDatabase* database);

        // A resource whose last reference went on the loader thread: destroyed on the main thread's next update.
        void DeferDestroy(Resource* resource);
        void DestroyDeferred();

        float GetClock() const { return m_clock; }
        std::int64_t GetBudget() const { return m_budget; }
        std::int64_t GetObjectTotal() const { return m_objectTotal; }
        std::int64_t GetDataTotal() const { return m_dataTotal; }
        std::int64_t GetBinnedTotal() const { return m_binnedTotal; }
        int GetObjectCount() const { return m_objectCount; }
        int GetDataCount() const { return m_dataCount; }
        int GetBinnedCount() const { return m_binnedCount; }

        // Sleeps while the loader has work (the main thread yields to it); tests switch it off.
        void SetYieldToLoader(bool on) { m_yieldToLoader = on; }
        // True on the thread that ran Init.
        bool IsMainThread() const { return std::this_thread::get_id() == m_mainThread; }

    private:
        // A resource being locked, by which thread, how deeply.
        struct LockSlot
        {
            Resource* resource = nullptr;
            std::thread::id owner;
            int depth = 0;
        };

        void CheckMemory(float dt);

        static ResourceSystem* s_instance;

        std::vector<ResourceDatabase*> m_databases;
        Options* m_binOptions = nullptr;
        ResourceBin* m_bin = nullptr;
        ResourceSystemTask* m_task = nullptr;
        bool m_caching = true;
        ResourceLoader* m_loader = nullptr;
        std::vector<Resource*> m_completed;
        CriticalSection m_completionLock{"LoadComplete"};
        std::vector<Resource*> m_deferredDestroy; // guarded by the completion lock
        // The lock slots: one mutex and condition variable, so that no two locks are ever taken in opposite orders.
        LockSlot m_slots[kLockSlots];
        std::mutex m_slotMutex;
        std::condition_variable m_slotChanged;
        float m_clock = 0.0f;
        float m_nextCheck = 0.0f;
        int m_objectCount = 0;
        int m_dataCount = 0;
        int m_binnedCount = 0;
        std::int64_t m_objectTotal = 0;
        std::int64_t m_dataTotal = 0;
        std::int64_t m_binnedTotal = 0;
        std::int64_t m_budget = 30000000;
        bool m_yieldToLoader = true;
        std::thread::id m_mainThread;
    };
}
