#pragma once
// The background loader: one worker thread loading queued resources one at a time, greatest priority key first,
// and handing each finished one to the main thread through the resource system's completion list.
//
// One mutex and one condition variable carry all hand-offs: the queue (a max-heap on the resources' load keys),
// the resource being loaded, and the access lock that keeps the worker idle while a database is destroyed.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Qov
{
    class Resource;
    class Thread;

    class ResourceLoader
    {
    public:
        static constexpr std::uint32_t kCapacity = 5000;

        ResourceLoader();
        // Stops the worker (after the load in progress) and drops the queue's references.
        ~ResourceLoader();
        ResourceLoader(const ResourceLoader&) = delete;
        ResourceLoader& operator=(const ResourceLoader&) = delete;

        // Queues a resource (a reference for the queue, state Cached); a full queue or a Cached resource is
        // ignored.
        void Enqueue(Resource* resource);
        // A queued resource leaves the queue (Locking); for the one being loaded, waits until its load is done.
        void Expedite(Resource* resource);
        // Takes a queued resource out of the queue; false when it is not queued.
        bool Remove(Resource* resource);
        // While held (recursively, by the main thread), the worker starts no load; taking it waits for a load in
        // progress to end.
        void LockAccess();
        void UnlockAccess();

        std::uint32_t GetCount();
        bool IsQueued(Resource* resource);
        Resource* GetCurrent();
        // Loads completed by the worker since creation.
        std::uint64_t GetLoadCount();

    private:
        static int ThreadBody(void* data);
        void Run();
        Resource* PopNext();
        void LoadOne(Resource* resource);
        void MoveUp(std::uint32_t index);
        void MoveDown(std::uint32_t index);
        bool RemoveLocked(Resource* resource);

        std::mutex m_mutex;
        std::condition_variable m_changed;
        Resource** m_items;
        std::uint32_t m_count = 0;
        Resource* m_current = nullptr;
        int m_accessLocks = 0;
        bool m_stop = false;
        std::uint64_t m_loads = 0;
        Thread* m_thread = nullptr;
    };
}
