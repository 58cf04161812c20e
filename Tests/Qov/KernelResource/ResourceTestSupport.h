/*
 * Gives the resource tests a complete small system to run against and a record of what was loaded.
 * ResourceFixture parses the options, starts the resource system and creates the database at its
 * first use; lookups then make TestResource objects, whose load methods write to LoadLog and may
 * stop at LoadGate. The log and the gate are shared by the whole program and are touched by the
 * loader thread as well as the test thread, so each guards its state with a mutex. The fixture
 * resets both before it starts its system, so one test does not see the loads of another.
 */
#pragma once
// Test resources and types: "dat" files load their bytes, "cfg" descriptors record their keys, "gen" names make
// resources without a file. Every load is recorded, so tests can tell which resource was loaded, where and how
// often.
#include "HeldUses.h"
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QovTest
{
    // Name and path are copied into strings, so a record stays valid after the resource and the
    // path buffer are gone.
    struct LoadRecord
    {
        std::string name;
        std::string path;
        std::thread::id thread;
    };

    class LoadLog
    {
    public:
        static LoadLog& Get()
        {
            static LoadLog log;
            return log;
        }
        void Add(const LoadRecord& record)
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_records.push_back(record);
        }
        // Returns a copy made under the lock, so callers can walk it while the loader adds more.
        std::vector<LoadRecord> Records()
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            return m_records;
        }
        // Takes no lock itself: Records() locks, and std::mutex is not recursive, so holding it
        // here as well would deadlock.
        std::map<std::string, int> CountByName()
        {
            std::map<std::string, int> counts;
            for (const LoadRecord& r : Records())
                ++counts[r.name];
            return counts;
        }
        void Clear()
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_records.clear();
        }

    private:
        std::mutex m_mutex;
        std::vector<LoadRecord> m_records;
    };

    // Holds loads of names starting with "slow" until opened.
    class LoadGate
    {
    public:
        static LoadGate& Get()
        {
            static LoadGate gate;
            return gate;
        }
        // Called on the loading thread. It first announces that it has arrived, then sleeps until
        // m_open is set; the wait gives up the mutex, so Open can get in. If the gate is already
        // open the wait returns at once, so the order of Open and Pass does not matter.
        void Pass()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_waiting = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_open; });
        }
        // Returns once a load has reached the gate. m_waiting stays set until Reset, so a load
        // that arrived earlier is noticed too.
        void WaitUntilHeld()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_waiting; });
        }
        // Closes the gate again, since m_open otherwise stays true after Open. It wakes nobody, so
        // it belongs where no load is waiting.
        void Reset()
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_waiting = m_open = false;
        }
        void Open()
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_open = true;
            m_changed.notify_all();
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_waiting = false;
        bool m_open = false;
    };

    // Loads the bytes of its file; a descriptor load records its keys.
    class TestResource : public Qov::Resource
    {
    public:
        // The position in this table is the keyIndex handed to SetKey, BeginBlock and EndBlock;
        // moving an entry changes which key the 2 in SetKey refers to.
        static constexpr const char* kKeys[] = {"Block", "Name", "Stop", "Value"};

        TestResource(const Qov::PooledString& name, Qov::ResourceDatabase* database) : Resource(name, database) {}

        int LoadBinary(int, char* path) override
        {
            // The gate comes before the log entry, so a load that is being held does not show up
            // in the records yet.
            if (std::string(GetName().Text()).rfind("slow", 0) == 0)
                LoadGate::Get().Pass();
            // Recorded before the file is opened, so failed loads count as well. The thread id
            // tells the loader's work from a load done inside Lock.
            LoadLog::Get().Add({GetName().Text(), path, std::this_thread::get_id()});
            char qualified[kMaxLoadPath];
            if (GetDatabase())
                GetDatabase()->Qualify(qualified, kMaxLoadPath, path);
            else
                snprintf(qualified, sizeof qualified, "%s", path);
            Qov::File file;
            if (file.Open(qualified, Qov::kFileReadDetect) != Qov::kFileOk)
                return Qov::RES_FAILED_TO_LOAD;
            const int size = file.Size();
            content.assign(std::size_t(size), '\0');
            file.Read(content.data(), size, 1);
            file.Close();
            return Qov::RES_OK;
        }
        int LoadText(int context, char* path) override
        {
            LoadLog::Get().Add({GetName().Text(), path, std::this_thread::get_id()});
            // The 4 is the number of entries in kKeys and has to change along with the table.
            return ReadDescriptor(context, path, kKeys, 4) ? Qov::RES_OK : Qov::RES_FAILED_TO_LOAD;
        }
        bool SetKey(int, int keyIndex, const char* value) override
        {
            keys.push_back(std::string(kKeys[keyIndex]) + "=" + value);
            // The key is recorded either way, but "Stop" (index 2) returns false, so a test can
            // see how the reader treats a refusal.
            return keyIndex != 2;
        }
        bool BeginBlock(int keyIndex, const char* value) override
        {
            keys.push_back(std::string("begin ") + kKeys[keyIndex] + "=" + value);
            return true;
        }
        bool EndBlock(int keyIndex, const char*) override
        {
            keys.push_back(std::string("end ") + kKeys[keyIndex]);
            return true;
        }
        bool Unload() override
        {
            // Clearing the content also brings GetDataSize down to 0.
            content.clear();
            return true;
        }
        // A fixed size keeps the totals easy to predict: a resource holding one byte counts 101 in
        // all.
        int GetObjectSize() override { return 100; }
        int GetDataSize() override { return int(content.size()); }

        std::string content;
        std::vector<std::string> keys;
        // A use of another resource, as a texture keeps one of its image.
        Qov::ResourceRef held;
    };

    class GeneratedType : public Qov::ResourceType<TestResource>
    {
    public:
        using ResourceType::ResourceType;
        Qov::Resource* CreateWithoutFile(const Qov::PooledString& name, Qov::ResourceDatabase* database) override
        {
            return new TestResource(name, database);
        }
    };

    // The static locals create each type at most once, however often this is called, and the types
    // are never deleted. The three ids differ only in their last byte, so a further type needs
    // another value there.
    inline void RegisterTestTypes()
    {
        using namespace Qov;
        static const Guid kDat{0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x01};
        static const Guid kCfg{0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x02};
        static const Guid kGen{0x11111111, 0x2222, 0x3333, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0x03};
        static auto* dat = new ResourceType<TestResource>("dat", kDat, PluginGroupId::ResourceFactory);
        static auto* cfg = new ResourceType<TestResource>("cfg.txt", kCfg, PluginGroupId::ResourceFactory);
        static auto* gen = new GeneratedType("gen", kGen, PluginGroupId::ResourceFactory);
        (void)dat, (void)cfg, (void)gen;
    }

    // One resource system (with the options text) and a database "data" over a temporary folder.
    class ResourceFixture
    {
    public:
        explicit ResourceFixture(const char* options = "ResourceCaching=off")
        {
            // One plugin system for the whole program: the types register once.
            static Qov::PluginSystem* shared = [] {
                // The list has to be set before Acquire. The static initialiser runs this lambda
                // for the first fixture only, and later fixtures reuse the same plugin system.
                Qov::PluginSystem::SetRegistrationList(&RegisterTestTypes);
                return Qov::PluginSystem::Acquire();
            }();
            plugins = shared;
            // Log and gate are cleared before Init, while this fixture's system cannot have loaded
            // anything yet.
            LoadLog::Get().Clear();
            LoadGate::Get().Reset();
            // One option per word.
            std::string text = options;
            // For "ResourceCaching=off ResourceMemory=64" the first space is at 19, so characters
            // 0 to 18 are parsed and start becomes 20. The last word ends at the text's size, 37,
            // and start = 38 ends the loop.
            for (std::size_t start = 0; start < text.size();)
            {
                std::size_t end = text.find(' ', start);
                if (end == std::string::npos)
                    end = text.size();
                store.Parse(text.substr(start, end - start).c_str());
                start = end + 1;
            }
            system.Init(&store);
            system.SetYieldToLoader(false);
        }
        // Also runs after a test has called Shutdown itself. That is harmless, because the
        // pointers are null by then and deleting null does nothing.
        ~ResourceFixture() { Shutdown(); }
        // Destroys the database and then the resource system (stopping the loader).
        void Shutdown()
        {
            // The held uses go first, while the database and the system still exist, and the
            // system goes last because the database works with it. After this the system reference
            // no longer refers to a live object.
            uses.ReleaseAll();
            delete database;
            database = nullptr;
            delete owned;
            owned = nullptr;
        }
        Qov::ResourceDatabase& Db()
        {
            // Created at the first call, so tests that make only free-standing resources run
            // without a database.
            if (!database)
                database = new Qov::ResourceDatabase("data", folder.Path().c_str());
            return *database;
        }
        // The "data/" prefix matches the database's name, so a file written here is found by the
        // same name in Db().
        void Write(const std::string& name, const std::string& content) { folder.Write("data/" + name, content); }
        // A lookup in the database whose use the test keeps until shutdown.
        Qov::Resource* Use(const char* name, int flags = 0) { return uses.Get(Db(), name, flags); }

        // Declared first and therefore destroyed last, so the folder outlasts the other members.
        TempFolder folder;
        Qov::PluginSystem* plugins = nullptr;
        Qov::Options store;
        Qov::ResourceSystem* owned = new Qov::ResourceSystem;
        // Bound to *owned when the fixture is constructed, so it must stay declared after owned.
        Qov::ResourceSystem& system = *owned;
        Qov::ResourceDatabase* database = nullptr;
        HeldUses uses;
    };

    // Gives null for a resource of another class, so it suits only resources made by the types
    // above.
    inline TestResource* AsTest(Qov::Resource* r) { return dynamic_cast<TestResource*>(r); }
}
