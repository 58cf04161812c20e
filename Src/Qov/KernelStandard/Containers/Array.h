#pragma once
// Contiguous growable array. Storage grows in whole steps of N elements so that lists built one element at a
// time reallocate rarely. Destroying the array frees its storage but does not destroy the elements: arrays
// hold plain values or handles that their owner releases; ClearDestroying and ClearDeleting do it in place.

#include "Qov/KernelStandard/Memory/OwnedObject.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Qov
{
    template <class T, uint32_t N>
    class Array
    {
        static_assert(N > 0, "growth step must be positive");

    public:
        // {array, index}; the end iterator is (null, 0).
        class Iterator
        {
        public:
            Iterator() noexcept = default;
            Iterator(Array* array, uint32_t index) noexcept : m_array(array), m_index(index) {}

            bool IsEnd() const noexcept { return m_array == nullptr; }
            uint32_t Index() const noexcept { return m_index; }
            T& Get() const noexcept { return m_array->m_elements[m_index]; }
            T& operator*() const noexcept { return Get(); }
            T* operator->() const noexcept { return &Get(); }

            void Next() noexcept
            {
                if (!m_array)
                    return;
                if (++m_index >= m_array->m_count)
                {
                    m_array = nullptr;
                    m_index = 0;
                }
            }

            friend bool operator==(const Iterator&, const Iterator&) = default;

        private:
            Array* m_array = nullptr;
            uint32_t m_index = 0;
        };

        Array() noexcept = default;
        Array(const Array&) = delete;
        Array& operator=(const Array&) = delete;
        Array(Array&& other) noexcept
            : m_count(std::exchange(other.m_count, 0)), m_capacity(std::exchange(other.m_capacity, 0)),
              m_elements(std::exchange(other.m_elements, nullptr))
        {
        }
        Array& operator=(Array&& other) noexcept
        {
            if (this != &other)
            {
                FreeStorage();
                m_count = std::exchange(other.m_count, 0);
                m_capacity = std::exchange(other.m_capacity, 0);
                m_elements = std::exchange(other.m_elements, nullptr);
            }
            return *this;
        }
        ~Array() { FreeStorage(); }

        static constexpr uint32_t kGrowthStep = N;

        uint32_t Count() const noexcept { return m_count; }
        uint32_t Capacity() const noexcept { return m_capacity; }
        bool IsEmpty() const noexcept { return m_count == 0; }
        T* Data() noexcept { return m_elements; }
        const T* Data() const noexcept { return m_elements; }
        T& operator[](uint32_t i) noexcept { return m_elements[i]; }
        const T& operator[](uint32_t i) const noexcept { return m_elements[i]; }

        T* begin() noexcept { return m_elements; }
        T* end() noexcept { return m_elements + m_count; }
        const T* begin() const noexcept { return m_elements; }
        const T* end() const noexcept { return m_elements + m_count; }

        Iterator Begin() noexcept { return m_count ? Iterator(this, 0) : Iterator(); }

        // Copies n elements to the end, growing to the next multiple of N strictly above the needed count.
        // The source may lie inside this array: it is read before the old storage is given up.
        void Append(const T* elements, uint32_t n)
        {
            if (n == 0)
                return;
            const uint64_t needed = uint64_t(m_count) + n;
            if (needed > m_capacity)
            {
                const uint32_t capacity = RoundedCapacity(needed);
                T* storage = Allocate(capacity);
                for (uint32_t i = 0; i < n; ++i)
                    ::new (static_cast<void*>(storage + m_count + i)) T(elements[i]);
                Relocate(storage, capacity);
                m_count += n;
                return;
            }
            for (uint32_t i = 0; i < n; ++i)
            {
                ::new (static_cast<void*>(m_elements + m_count)) T(elements[i]);
                ++m_count;
            }
        }
        void Append(const T& element) { Append(&element, 1); }
        void Append(T&& element)
        {
            if (m_count < m_capacity)
            {
                ::new (static_cast<void*>(m_elements + m_count)) T(std::move(element));
                ++m_count;
                return;
            }
            const uint32_t capacity = RoundedCapacity(uint64_t(m_count) + 1);
            T* storage = Allocate(capacity);
            ::new (static_cast<void*>(storage + m_count)) T(std::move(element));
            Relocate(storage, capacity);
            ++m_count;
        }
        void AppendCopies(const T* elements, uint32_t n) { Append(elements, n); }

        // Adds exactly n slots to the capacity (no rounding).
        void Reserve(uint32_t n)
        {
            if (n == 0)
                return;
            Reallocate(CheckedCapacity(uint64_t(m_capacity) + n));
        }

        // Destroys every element in place, then empties the array and frees its storage.
        void ClearDestroying()
        {
            for (uint32_t i = 0; i < m_count; ++i)
                m_elements[i].~T();
            m_count = 0;
            FreeStorage();
        }

        // For arrays of counted objects (pointers or OwnedObject holders): releases every non-null element,
        // then empties the array and frees its storage.
        void ClearDeleting()
        {
            for (uint32_t i = 0; i < m_count; ++i)
            {
                if constexpr (std::is_pointer_v<T>)
                {
                    if (m_elements[i])
                        static_cast<ReferenceCount*>(m_elements[i])->Release();
                }
                else
                {
                    m_elements[i].Delete();
                    m_elements[i].~T();
                }
            }
            m_count = 0;
            FreeStorage();
        }

    private:
        static uint32_t CheckedCapacity(uint64_t capacity)
        {
            if (capacity > UINT32_MAX || capacity * sizeof(T) > SIZE_MAX / 2)
                throw std::bad_alloc();
            return uint32_t(capacity);
        }
        static uint32_t RoundedCapacity(uint64_t needed) { return CheckedCapacity((needed + N) / N * N); }

        static T* Allocate(uint32_t capacity)
        {
            return static_cast<T*>(::operator new(size_t(capacity) * sizeof(T)));
        }

        void Reallocate(uint32_t capacity) { Relocate(Allocate(capacity), capacity); }

        // Moves the current elements into new storage and frees the old.
        void Relocate(T* storage, uint32_t capacity)
        {
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                if (m_count)
                    std::memcpy(static_cast<void*>(storage), m_elements, size_t(m_count) * sizeof(T));
            }
            else
            {
                // Elements with a constructor are moved properly rather than copied as raw bytes.
                for (uint32_t i = 0; i < m_count; ++i)
                {
                    ::new (static_cast<void*>(storage + i)) T(std::move(m_elements[i]));
                    m_elements[i].~T();
                }
            }
            ::operator delete(m_elements);
            m_elements = storage;
            m_capacity = capacity;
        }

        void FreeStorage() noexcept
        {
            m_count = 0;
            ::operator delete(m_elements);
            m_elements = nullptr;
            m_capacity = 0;
        }

        uint32_t m_count = 0;
        uint32_t m_capacity = 0;
        T* m_elements = nullptr;
    };
}
