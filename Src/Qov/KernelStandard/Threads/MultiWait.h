#pragma once
// A wait on several objects at once: for any one of them or for all of them together.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qov
{
    class SyncObject;
    class WaitObject;

    class MultiWait
    {
    public:
        static constexpr uint32_t kFailed = 0;
        static constexpr uint32_t kTimedOut = 1;
        static constexpr uint32_t kSignalled = 0x10000000;  // + the index of the object
        static constexpr uint32_t kAbandoned = 0x20000000;  // + the index of a mutex whose owner ended holding it

        // Gathers the objects' wait handles; with waitNow, waits for ever for any one.
        MultiWait(SyncObject* const* objects, int count, bool waitNow = false);
        MultiWait(const MultiWait&) = delete;
        MultiWait& operator=(const MultiWait&) = delete;
        // Unlocks every object a wait took (flagged).
        ~MultiWait();

        // Negative milliseconds wait for ever. Waiting for all takes every object in one step and answers
        // kSignalled + 0. An object without a wait handle (a critical section) makes every wait fail.
        uint32_t Wait(int milliseconds, bool all);

        bool IsFlagged(int index) const { return m_flags[static_cast<size_t>(index)] != 0; }

    private:
        std::vector<SyncObject*> m_objects;
        std::vector<WaitObject*> m_handles;
        std::vector<uint8_t> m_flags;
    };
}
