#pragma once
// The process-wide allocator. Small requests are recycled through per-size-class caches of freed blocks so the
// many short-lived engine objects never reach the runtime heap; large requests go straight to the runtime heap.
// The global allocation operators forward here (GlobalOperators.cpp), except in sanitizer builds, where they use
// malloc/free directly so the sanitizers see every block.
//
// Every block starts with a 16-byte header: while the block is free it carries the free-list link, always the
// tag and the class number. The header keeps the caller's address 16-byte aligned (SSE loads, 8-byte atomics).
// All state is constant-initialised, so the allocator works before Init runs (static initialisers allocate).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Qov
{
    class MemoryAllocator
    {
    public:
        static constexpr unsigned kSmallClassCount = 127;          // classes 1..127: requests up to 1012 bytes
        static constexpr std::size_t kLargestSmallRequest = 1012;
        static constexpr unsigned kSectionCount = 16;              // class c is guarded by lock c % 16
        static constexpr std::size_t kHeaderSize = 16;
        static constexpr std::uint32_t kTag = 0x51564D42u;          // marks a block made by this allocator
        static constexpr std::uint32_t kAlignedClass = 0xFFFFFFFFu; // over-aligned block: the link holds the base

        // n usable bytes aligned to 16, or null when the runtime heap is exhausted (never throws).
        static void* Allocate(std::size_t n) noexcept;
        // n usable bytes aligned to `alignment` (a power of two), or null. Released by Release like any block.
        static void* AllocateAligned(std::size_t n, std::size_t alignment) noexcept;
        // Returns a block of either kind; null does nothing.
        static void Release(void* p) noexcept;

        // Marks the allocator set up and registers Shutdown to run at process exit. Safe to call more than once.
        static void Init() noexcept;
        // The locks need no deletion (they are constant-initialised); blocks stay usable after Shutdown, because
        // destructors of static objects still release memory after it runs.
        static void Shutdown() noexcept;
        static bool IsInitialised() noexcept;

        // Size class of a request of n bytes: 1 for 0 bytes, else (n + 11) / 8; above 127 a block is large.
        static constexpr std::uint64_t ClassOf(std::size_t n) noexcept
        {
            return n == 0 ? 1u : (static_cast<std::uint64_t>(n) + 11u) / 8u;
        }
        // Freed blocks a small class keeps: roughly 8 KB worth.
        static constexpr unsigned CapOf(unsigned sizeClass) noexcept { return 8192u / (8u * sizeClass) + 1u; }

        // Number of blocks cached on a small class's free list (0 for other classes).
        static unsigned FreeCount(unsigned sizeClass) noexcept;

        // Header inspection, inline so that a program can check that its `new` reaches this allocator without
        // referencing any of its symbols.
        static bool CarriesHeader(const void* p) noexcept
        {
            std::uint32_t tag;
            std::memcpy(&tag, HeaderField(p, 8), sizeof tag);
            return tag == kTag;
        }
        // Class number from a block's header: kAlignedClass for over-aligned blocks; huge classes are clamped below it.
        static std::uint32_t ClassOfBlock(const void* p) noexcept
        {
            std::uint32_t sizeClass;
            std::memcpy(&sizeClass, HeaderField(p, 4), sizeof sizeClass);
            return sizeClass;
        }

    private:
        // The header lies before the caller's object; the address is computed as an integer so the compiler does
        // not take it for an access outside that object.
        static const void* HeaderField(const void* p, std::uintptr_t offsetBefore) noexcept
        {
            return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) - offsetBefore);
        }
    };
}
