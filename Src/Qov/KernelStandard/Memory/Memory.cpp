#include "Qov/KernelStandard/Memory/Memory.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace Qov
{
    namespace
    {
        struct BlockHeader
        {
            BlockHeader* next;         // free-list link while the block is cached; base address of aligned blocks
            std::uint32_t tag;
            std::uint32_t sizeClass;
        };
        static_assert(sizeof(BlockHeader) == MemoryAllocator::kHeaderSize);

        // Each list on its own cache line: lists guarded by different sections must not share one.
        struct alignas(64) FreeList
        {
            BlockHeader* head = nullptr;
            unsigned count = 0;
        };

        // The sections guard a few pointer moves, so a waiter spins briefly before it gives up its time slice
        // (a sleeping lock would cost a system call on every contended allocation).
        class alignas(64) Section
        {
        public:
            void lock() noexcept
            {
                for (unsigned spins = 0; m_locked.exchange(true, std::memory_order_acquire); ++spins)
                {
                    while (m_locked.load(std::memory_order_relaxed))
                    {
                        if (++spins < 64)
                            __builtin_ia32_pause();
                        else
                            std::this_thread::yield();
                    }
                }
            }
            void unlock() noexcept { m_locked.store(false, std::memory_order_release); }

        private:
            std::atomic<bool> m_locked{false};
        };

        // Constant-initialised: usable by the first static initialiser of the program, whatever the order.
        constinit Section g_sections[MemoryAllocator::kSectionCount];
        constinit FreeList g_freeLists[MemoryAllocator::kSmallClassCount + 1];
        constinit std::atomic<bool> g_initialised{false};
        constinit std::atomic<bool> g_shutdownRegistered{false};

        constexpr std::uint32_t kLargestStoredClass = MemoryAllocator::kAlignedClass - 1;

        void* UserAddress(BlockHeader* header) { return reinterpret_cast<char*>(header) + sizeof(BlockHeader); }
        BlockHeader* HeaderOf(void* p)
        {
            return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - sizeof(BlockHeader));
        }

        void AtExitShutdown() { MemoryAllocator::Shutdown(); }
    }

    void* MemoryAllocator::Allocate(std::size_t n) noexcept
    {
        // Reject sizes whose block size would overflow; the runtime heap could not serve them anyway.
        if (n > SIZE_MAX / 2)
            return nullptr;
        const std::uint64_t sizeClass = ClassOf(n);
        if (sizeClass <= kSmallClassCount)
        {
            FreeList& list = g_freeLists[sizeClass];
            Section& section = g_sections[sizeClass % kSectionCount];
            section.lock();
            if (BlockHeader* block = list.head)
            {
                list.head = block->next;
                --list.count;
                section.unlock();
                block->next = nullptr;
                return UserAddress(block);
            }
            section.unlock();
        }
        // The caller gets c * 8 - 4 bytes, as many as a block of this class always had.
        const std::size_t bytes = sizeof(BlockHeader) + static_cast<std::size_t>(sizeClass) * 8u - 4u;
        auto* block = static_cast<BlockHeader*>(std::malloc(bytes));
        if (block == nullptr)
            return nullptr;
        block->next = nullptr;
        block->tag = kTag;
        block->sizeClass = sizeClass > kLargestStoredClass ? kLargestStoredClass
                                                           : static_cast<std::uint32_t>(sizeClass);
        return UserAddress(block);
    }

    void* MemoryAllocator::AllocateAligned(std::size_t n, std::size_t alignment) noexcept
    {
        if (alignment <= kHeaderSize)
            return Allocate(n);
        if ((alignment & (alignment - 1)) != 0 || n > SIZE_MAX / 2 || alignment > SIZE_MAX / 4)
            return nullptr;
        // The header sits directly before the aligned address, inside one leading alignment unit.
        void* base = nullptr;
        if (posix_memalign(&base, alignment, alignment + n) != 0)
            return nullptr;
        char* user = static_cast<char*>(base) + alignment;
        BlockHeader* header = HeaderOf(user);
        header->next = static_cast<BlockHeader*>(base);
        header->tag = kTag;
        header->sizeClass = kAlignedClass;
        return user;
    }

    void MemoryAllocator::Release(void* p) noexcept
    {
        if (p == nullptr)
            return;
        BlockHeader* block = HeaderOf(p);
        const std::uint32_t sizeClass = block->sizeClass;
        if (sizeClass == kAlignedClass)
        {
            std::free(block->next);
            return;
        }
        if (sizeClass > kSmallClassCount)
        {
            std::free(block);
            return;
        }
        FreeList& list = g_freeLists[sizeClass];
        Section& section = g_sections[sizeClass % kSectionCount];
        section.lock();
        if (list.count < CapOf(sizeClass))
        {
            block->next = list.head;
            list.head = block;
            ++list.count;
            section.unlock();
            return;
        }
        section.unlock();
        std::free(block);
    }

    void MemoryAllocator::Init() noexcept
    {
        // Free lists and locks are constant-initialised and may already hold blocks: nothing to reset here.
        if (!g_shutdownRegistered.exchange(true))
            std::atexit(AtExitShutdown);
        g_initialised.store(true, std::memory_order_release);
    }

    void MemoryAllocator::Shutdown() noexcept
    {
        g_initialised.store(false, std::memory_order_release);
    }

    bool MemoryAllocator::IsInitialised() noexcept
    {
        return g_initialised.load(std::memory_order_acquire);
    }

    unsigned MemoryAllocator::FreeCount(unsigned sizeClass) noexcept
    {
        if (sizeClass == 0 || sizeClass > kSmallClassCount)
            return 0;
        std::lock_guard<Section> guard(g_sections[sizeClass % kSectionCount]);
        return g_freeLists[sizeClass].count;
    }
}
