#pragma once
// Resource: the base of every named, loadable object. A resource is created by the type registered for its file
// extension, registered by name in a ResourceDatabase, loaded when locked or in the background by the loader
// thread, completed on the main thread and handed to the resource bin when nobody uses it.
//
// Threads: everything runs on the main thread except Load and LoadFile (and the load methods they call), which
// also run on the loader thread for queued resources. The state and the reference count are atomic because both
// threads change them; use and lock counts belong to the main thread. Load methods must not look other resources
// up (the database tables belong to the main thread): they name them with DeferLookup, which resolves the names
// when the load completes on the main thread.

#include "Qov/KernelResource/ResourceState.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace Qov
{
    class RedirResource;
    class ResourceDatabase;
    class ResourceRef;
    class ResourceTypeBase;
    class File;

    class ResourceObserver
    {
    public:
        virtual void ResourceLoaded(class Resource* resource) = 0;

    protected:
        virtual ~ResourceObserver() = default;
    };

    class Resource
    {
    public:
        // Load paths are handed around in buffers of this many bytes (terminator included).
        static constexpr int kMaxLoadPath = 1024;

        enum Flags : std::uint8_t
        {
            kDataCounted = 0x01,   // the data size is in the resource system's totals
            kLoadOnMainThread = 0x02, // never handed to the background loader (it makes device objects)
            kFromAlias = 0x04,     // made from an ".alias" file
            kLoadDescriptor = 0x08,// load from the ".txt" descriptor rather than the plain file
            kRedirect = 0x10,      // a RedirResource
        };

        Resource(const PooledString& name, ResourceDatabase* database);
        Resource(const Resource&) = delete;
        Resource& operator=(const Resource&) = delete;

        // Makes the resource Available and counts a lock; returns a result code (0, RES_FAILED_TO_LOAD,
        // RES_INVALID, or what a class adds).
        virtual int Lock(int context = 0);
        virtual void Unlock();
        virtual void SetTimeValue(float value);
        virtual void AddObserver(ResourceObserver* observer);
        virtual void RemoveObserver(ResourceObserver* observer);
        virtual ~Resource();
        // A new resource of the same type and database under another name, loading from this one's load name.
        virtual Resource* Duplicate(const PooledString& name);
        // path: a modifiable buffer of kMaxLoadPath bytes. Return a result code.
        virtual int LoadBinary(int context, char* path);
        virtual int LoadText(int context, char* path);
        // Frees loaded data; true when the class has data to free.
        virtual bool Unload();
        virtual void OnLoadComplete();
        // Descriptor callbacks: false stops the reading.
        virtual bool BeginBlock(int keyIndex, const char* value);
        virtual bool EndBlock(int keyIndex, const char* value);
        virtual bool SetKey(int context, int keyIndex, const char* value);
        // Bytes of the object (-1: no size) and of its loaded data.
        virtual int GetObjectSize();
        virtual int GetDataSize();
        virtual Resource* GetTarget();

        // The background loader's synchronous load: Loaded on success, Invalid on failure.
        void Load(int context);
        // Splits the parameters off the path and calls the load method; true on success.
        bool LoadFile(int context, char* path);
        // LoadFile with the file layer's exceptions turned into a failed load.
        bool LoadGuarded(int context, char* path);
        void Touch();
        void QueueIfReady(bool makeReady);
        void FinishLoad();
        void NotifyObservers();
        void Retire();
        // Run when the reference count reaches 0: unregisters, uncounts, deletes.
        void Destroy();
        void RequestCompletion();
        bool HasParameters() const;
        bool IsTemplate() const;
        void SetType(ResourceTypeBase* type);
        void AdoptType(ResourceTypeBase* type);
        void RemoveRedirect(RedirResource* redirect);
        void ReleaseRedirects();

        // Object references.
        void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
        // Drops one reference and destroys the resource when it was the last. On the loader thread the
        // destruction is handed to the main thread instead.
        void Release();

        // Names another resource for ref; the lookup (ResourceRef::Assign in this resource's database) runs on the
        // main thread when this resource's load completes. Safe to call from a load method on any thread.
        void DeferLookup(ResourceRef* ref, const char* name);
        // Forgets lookups still waiting (an unload, a failed load).
        void DropDeferredLookups();

        // Descriptor files: one "key value" per line; keys is sorted without regard to case.
        bool ReadDescriptor(int context, const char* path, const char* const* keys, int keyCount);
        // The line of the descriptor being read (from 1), for the messages of BeginBlock, EndBlock and SetKey.
        int GetDescriptorLine() const { return m_descriptorLine; }
        bool ParseDescriptor(int context, File& file, const char* const* keys, int keyCount);
        bool ParseBlock(int context, File& file, int keyIndex, const char* value, const char* const* keys,
                        int keyCount);
        struct Quad
        {
            int a = 0, b = 0, c = 0, d = 0;
        };
        // The numbers of a pair or a rectangle in a descriptor (positions, sizes, indents, repeat counts) stay
        // within what a screen's coordinates can be, so that the sums drawing and measuring make of them fit.
        static constexpr int kLargestDescriptorNumber = 16384;
        // "a,b" and "a,b,c,d": decimal integers separated by commas, the numbers the text does not supply 0. False
        // (the result untouched) when a number lies outside -largest..largest as written, before it is narrowed to
        // int.
        static bool ParsePair(const char* text, int largest, std::pair<int, int>& pair);
        static bool ParseRect(const char* text, int largest, Quad& quad);
        // The same for the value of key on the line of the descriptor being read, within
        // -kLargestDescriptorNumber..kLargestDescriptorNumber; false after a message that names the file, the key,
        // the value and the line.
        bool ReadPair(const char* key, const char* text, std::pair<int, int>& pair) const;
        bool ReadRect(const char* key, const char* text, Quad& quad) const;
        // The message of a number out of range, for readers that keep their own lines.
        static void ReportOutOfRange(const char* path, const char* key, const char* text, int line);
        // Makes a relative path relative to this resource's folder and expands the %%, %T, %n and %t macros, in a
        // buffer of capacity bytes (cut to fit).
        void ExpandPath(char* path, int capacity = kMaxLoadPath) const;

        // Fields.
        ResourceDatabase* GetDatabase() const { return m_database; }
        void SetDatabase(ResourceDatabase* database) { m_database = database; }
        const PooledString& GetName() const { return m_name; }
        const PooledString& GetParameters() const { return m_parameters; }
        const PooledString& GetLoadName() const { return m_loadName; }
        void SetLoadName(const PooledString& name) { m_loadName = name; }
        float GetCreatedTime() const { return m_createdTime; }
        float GetTimeValue() const { return m_timeValue.load(std::memory_order_relaxed); }
        float GetLoadKey() const { return m_loadKey; }
        void SetLoadKey(float key) { m_loadKey = key; }
        int GetUseCount() const { return m_useCount; }
        void AddUse() { ++m_useCount; }
        void DropUse() { --m_useCount; }
        float GetLastUsed() const { return m_lastUsed; }
        int GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }
        ResourceState GetState() const { return m_state.load(std::memory_order_acquire); }
        void SetState(ResourceState state) { m_state.store(state, std::memory_order_release); }
        ResourceTypeBase* GetType() const { return m_type; }
        int GetLockCount() const { return m_lockCount; }
        std::uint8_t GetFlags() const { return m_flags.load(std::memory_order_relaxed); }
        bool HasFlag(std::uint8_t flag) const { return (GetFlags() & flag) != 0; }
        void SetFlag(std::uint8_t flag, bool on);
        bool IsRedirect() const { return HasFlag(kRedirect); }
        const std::vector<RedirResource*>& GetRedirects() const { return m_redirects; }
        void AddRedirect(RedirResource* redirect) { m_redirects.push_back(redirect); }
        int GetObserverCount() const { return int(m_observers.size()); }
        // Cached sizes: asked once.
        int CachedObjectSize();
        int CachedDataSize();

        // The clock that stamps creation times and ages queued resources, in seconds (tests replace it).
        using TimeSource = double (*)();
        static void SetTimeSource(TimeSource source);
        static double Now();

    private:
        friend class ResourceDatabase;

        ResourceDatabase* m_database;
        PooledString m_name;
        PooledString m_parameters;
        float m_createdTime;
        std::atomic<float> m_timeValue{0.0f};
        float m_loadKey = 0.0f;
        int m_useCount = 0;
        float m_lastUsed = 0.0f;
        std::atomic<std::int32_t> m_refCount{1};
        std::atomic<ResourceState> m_state;
        std::vector<ResourceObserver*> m_observers;
        ResourceTypeBase* m_type = nullptr;
        PooledString m_loadName;
        int m_lockCount = 0;
        std::vector<RedirResource*> m_redirects;
        int m_objectSize = -1;
        int m_dataSize = -1;
        std::atomic<std::uint8_t> m_flags{0};
        std::vector<std::pair<ResourceRef*, PooledString>> m_deferred;
        int m_descriptorLine = 0;
        // The file ReadDescriptor is reading, for the messages of what it reads; null outside it.
        const char* m_descriptorPath = nullptr;
    };

    // A resource that stands for another: lookups of its name are followed to the target.
    class RedirResource : public Resource
    {
    public:
        RedirResource(const PooledString& name, ResourceDatabase* database, Resource* target);
        ~RedirResource() override;
        Resource* GetTarget() override { return m_target; }
        int GetObjectSize() override { return int(sizeof(RedirResource)); }
        // The target goes first (its redirect list no longer holds this one).
        void ForgetTarget() { m_target = nullptr; }

    private:
        Resource* m_target;
    };

    // A counted use of a resource.
    class ResourceRef
    {
    public:
        ResourceRef() = default;
        ~ResourceRef() { Assign(nullptr, nullptr); }
        ResourceRef(const ResourceRef&) = delete;
        ResourceRef& operator=(const ResourceRef&) = delete;

        // Looks the name up in the database (Get flags 0) and holds what it finds; an empty name holds nothing.
        // The resource held before is released.
        void Assign(ResourceDatabase* database, const char* name);
        // The same with lookup flags 1 when flag is false, 0 when true.
        void AssignWithFlag(ResourceDatabase* database, const char* name, bool flag);
        void Clear() { Assign(nullptr, nullptr); }

        Resource* resource = nullptr;
        ResourceDatabase* database = nullptr;

    private:
        void Take(ResourceDatabase* db, const char* name, int flags);
    };

    // Drops one use of a resource handed out by a database lookup: a database resource is only touched at the last
    // use (the bins decide its fate); a free-standing one loses a reference.
    void ReleaseResourceUse(Resource* resource);
}
