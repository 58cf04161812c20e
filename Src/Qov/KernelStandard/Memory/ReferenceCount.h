#pragma once
// Base of every shared engine object: a thread-safe count that starts at 1 for the creator. Holders release
// their reference instead of deleting; the last release hands the object to LastReleased, which subclasses
// override to pass it elsewhere (a cache bin, a factory) instead of destroying it.

#include <atomic>
#include <cstdint>

namespace Qov
{
    class ReferenceCount
    {
    public:
        ReferenceCount() noexcept : m_count(1) {}
        // A copy is a new object with its own single reference, whatever the original's count.
        ReferenceCount(const ReferenceCount&) noexcept : m_count(1) {}
        ReferenceCount& operator=(const ReferenceCount&) noexcept { return *this; }

        void AddRef() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }

        // Drops one reference; on the last one calls LastReleased and returns true.
        bool Release()
        {
            if (m_count.fetch_sub(1, std::memory_order_acq_rel) != 1)
                return false;
            LastReleased();
            return true;
        }

        int32_t RefCount() const noexcept { return m_count.load(std::memory_order_acquire); }

    protected:
        // Called once, when the count falls to zero; the default destroys the object.
        virtual void LastReleased() { delete this; }
        virtual ~ReferenceCount() = default;

    private:
        std::atomic<int32_t> m_count;
    };
}
