#pragma once
// Handle to a shared, counted heap block {share count, element count, elements}; null when empty. Copies of
// the handle share the block. Elements are plain data, or pointers to counted objects that the block holds
// one reference each on: those references are released when the block is freed.

#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace Qov
{
    template <class T>
    class SharedArray
    {
        static constexpr bool kHoldsReferences =
            std::is_pointer_v<T> && std::is_base_of_v<ReferenceCount, std::remove_cv_t<std::remove_pointer_t<T>>>;

        struct Header
        {
            std::atomic<uint32_t> shares;
            uint32_t count;
        };
        static constexpr size_t kElementOffset = (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);

    public:
        SharedArray() noexcept = default;
        SharedArray(const SharedArray& other) noexcept : m_block(other.m_block) { AddShare(); }
        SharedArray(SharedArray&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
        SharedArray& operator=(const SharedArray& other)
        {
            Assign(other);
            return *this;
        }
        SharedArray& operator=(SharedArray&& other)
        {
            if (this != &other)
            {
                Release();
                m_block = std::exchange(other.m_block, nullptr);
            }
            return *this;
        }
        ~SharedArray() { Release(); }

        // A new block of count value-initialised elements (null for references), held by this handle alone.
        static SharedArray Create(uint32_t count)
        {
            return Make(count, [](T* slot, uint32_t) { ::new (static_cast<void*>(slot)) T(); });
        }

        // A new block copied from data; for references, the block takes a reference on each object.
        static SharedArray Create(const T* data, uint32_t count)
        {
            return Make(count, [data](T* slot, uint32_t i) {
                ::new (static_cast<void*>(slot)) T(data[i]);
                if constexpr (kHoldsReferences)
                    if (data[i])
                        static_cast<ReferenceCount*>(data[i])->AddRef();
            });
        }

        uint32_t Count() const noexcept { return m_block ? m_block->count : 0; }
        uint32_t ShareCount() const noexcept { return m_block ? m_block->shares.load(std::memory_order_acquire) : 0; }
        bool IsNull() const noexcept { return m_block == nullptr; }
        T* Data() const noexcept { return m_block ? Elements() : nullptr; }
        T& operator[](uint32_t i) const noexcept { return Elements()[i]; }
        T* begin() const noexcept { return Data(); }
        T* end() const noexcept { return Data() + Count(); }

        // Shares the other block; the new share is taken before the old one goes, so self-assignment is safe.
        void Assign(const SharedArray& other)
        {
            Header* block = other.m_block;
            if (block)
                block->shares.fetch_add(1, std::memory_order_relaxed);
            Release();
            m_block = block;
        }

        // Drops this handle's share and clears the handle; the last share frees the block (releasing the
        // objects it references).
        void Release() { ReleaseReportFreed(); }
        void ReleaseWithElements() { ReleaseReportFreed(); }

        // As Release; returns whether the block was freed.
        bool ReleaseReportFreed()
        {
            Header* block = std::exchange(m_block, nullptr);
            if (!block || block->shares.fetch_sub(1, std::memory_order_acq_rel) != 1)
                return false;
            T* e = ElementsOf(block);
            for (uint32_t i = 0; i < block->count; ++i)
            {
                if constexpr (kHoldsReferences)
                    if (e[i])
                        static_cast<ReferenceCount*>(e[i])->Release();
                e[i].~T();
            }
            block->~Header();
            ::operator delete(block);
            return true;
        }

    private:
        template <class Init>
        static SharedArray Make(uint32_t count, Init init)
        {
            SharedArray a;
            if (count == 0)
                return a;
            a.m_block = Allocate(count);
            T* e = a.Elements();
            for (uint32_t i = 0; i < count; ++i)
                init(e + i, i);
            return a;
        }

        static Header* Allocate(uint32_t count)
        {
            if (uint64_t(count) * sizeof(T) > SIZE_MAX / 2)
                throw std::bad_alloc();
            void* raw = ::operator new(kElementOffset + size_t(count) * sizeof(T));
            Header* h = ::new (raw) Header;
            h->shares.store(1, std::memory_order_relaxed);
            h->count = count;
            return h;
        }
        static T* ElementsOf(Header* block) noexcept
        {
            return std::launder(reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(block) + kElementOffset));
        }
        T* Elements() const noexcept { return ElementsOf(m_block); }
        void AddShare() noexcept
        {
            if (m_block)
                m_block->shares.fetch_add(1, std::memory_order_relaxed);
        }

        Header* m_block = nullptr;
    };
}
