#pragma once
// Profiler scopes: a scope adds the time spent in its block to a named counter, less the time spent in scopes
// opened inside it, and counts the calls. Counters enter one global table on first use. A scope records only when
// its counter's category bits meet the global mask, which starts at 0: by default nothing is recorded.
//
//     void ResourceSystem::Update() { QOV_PROFILE_SCOPE("ResourceSystem::Update"); ... }

#include <atomic>
#include <cstdint>

namespace Qov
{
    constexpr uint32_t kProfileCategoryEngine = 0x80000000u;
    constexpr int kProfileTableSize = 4096;

    // One static record per named scope. Times are in ticks of the high-resolution counter (low 32 bits).
    struct ProfileCounter
    {
        constexpr ProfileCounter(const char* counterName, const char* sourceFile,
                                 uint32_t categoryBits = kProfileCategoryEngine)
            : name(counterName), file(sourceFile), category(categoryBits)
        {
        }
        ProfileCounter(const ProfileCounter&) = delete;
        ProfileCounter& operator=(const ProfileCounter&) = delete;

        const char* name;
        const char* file;
        std::atomic<uint32_t> callCount{0};
        std::atomic<uint32_t> time{0};
        std::atomic<int32_t> index{-1};  // place in the table; -1 until registered
        uint32_t category;
    };

    // Scopes nest per thread: a scope's enclosing scope is the one its own thread opened before it.
    class ProfileScope
    {
    public:
        explicit ProfileScope(ProfileCounter& counter);
        ProfileScope(const ProfileScope&) = delete;
        ProfileScope& operator=(const ProfileScope&) = delete;
        ~ProfileScope();

        // Registers the counter when there is room, counts the call and starts the clock.
        void Begin(ProfileCounter& counter);
        // Adds the elapsed time less the nested time to the counter and the elapsed time to the enclosing
        // scope's nested time; returns the elapsed ticks.
        uint32_t End(ProfileCounter& counter);

    private:
        ProfileCounter* m_counter;
        ProfileScope* m_enclosing = nullptr;
        uint32_t m_nested = 0;
        uint32_t m_start = 0;
        // Whether the scope began: a mask changed while it is open must not unbalance the nesting.
        bool m_recording = false;
    };

    void SetProfileMask(uint32_t mask);
    uint32_t GetProfileMask();
    // Whether nested time counts against the enclosing scope (on by default).
    void SetProfileNesting(bool on);

    int GetProfileCounterCount();
    // Null outside 0 .. count - 1.
    ProfileCounter* GetProfileCounter(int index);
    // How many recording scopes the calling thread has open.
    int GetProfileDepth();

    // Empties the table and zeroes the counters it held, which register again on their next use.
    void ResetProfileCounters();

    // The tick source; null restores the high-resolution counter. For measuring against a controlled clock.
    void SetProfileClock(uint32_t (*readTicks)());
}

#define QOV_PROFILE_CONCAT_(a, b) a##b
#define QOV_PROFILE_CONCAT(a, b) QOV_PROFILE_CONCAT_(a, b)
#define QOV_PROFILE_SCOPE(name)                                                                          \
    static ::Qov::ProfileCounter QOV_PROFILE_CONCAT(qovProfileCounter_, __LINE__)((name), __FILE__);     \
    ::Qov::ProfileScope QOV_PROFILE_CONCAT(qovProfileScope_, __LINE__)(QOV_PROFILE_CONCAT(qovProfileCounter_, __LINE__))
