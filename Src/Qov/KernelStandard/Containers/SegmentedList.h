#pragma once
// A list kept as a ring of fixed-capacity blocks. Element addresses stay put while the list grows at its ends,
// an insertion moves at most one block's elements, and no block is ever empty: a block whose last element is
// erased is freed at once. The list object itself is one pointer to its first block (null when empty).

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace Qov
{
    template <class T, uint32_t N>
    class SegmentedList
    {
        static_assert(N > 0, "blocks hold at least one element");

    public:
        // {next, previous, count, N slots}; slots 0 to count - 1 hold the block's elements in list order.
        struct Block
        {
            Block* next;
            Block* prev;
            uint32_t count;
            alignas(T) unsigned char storage[N * sizeof(T)];

            T* Slots() noexcept { return std::launder(reinterpret_cast<T*>(storage)); }
        };

        // {first block of the list, current block, current element}; the end iterator has no element.
        template <class E>
        class BasicIterator
        {
        public:
            BasicIterator() noexcept = default;
            // At the first slot of the given block; end when the block is null.
            BasicIterator(Block* first, Block* block) noexcept
                : m_first(first), m_block(block), m_element(block ? block->Slots() : nullptr)
            {
            }
            template <class F>
                requires std::is_const_v<E> && (!std::is_const_v<F>)
            BasicIterator(const BasicIterator<F>& other) noexcept
                : m_first(other.FirstBlock()), m_block(other.CurrentBlock()), m_element(other.Element())
            {
            }

            void Init(Block* first, Block* block, T* element) noexcept
            {
                m_first = first;
                m_block = block;
                m_element = element;
            }
            void Assign(const BasicIterator& other) noexcept { *this = other; }

            bool IsEnd() const noexcept { return m_element == nullptr; }
            E& Get() const noexcept { return *m_element; }
            E& operator*() const noexcept { return *m_element; }
            E* operator->() const noexcept { return m_element; }
            T* Element() const noexcept { return m_element; }
            Block* CurrentBlock() const noexcept { return m_block; }
            Block* FirstBlock() const noexcept { return m_first; }
            uint32_t Slot() const noexcept { return uint32_t(m_element - m_block->Slots()); }

            // One element forward; into the next block's first slot; end after the last block.
            BasicIterator& Next() noexcept
            {
                if (!m_element)
                    return *this;
                if (m_element + 1 < m_block->Slots() + m_block->count)
                    ++m_element;
                else if (m_block->next == m_first)
                    SetEnd();
                else
                {
                    m_block = m_block->next;
                    m_element = m_block->Slots();
                }
                return *this;
            }

            // n elements back; end when that would pass the list's first element.
            BasicIterator& Back(uint64_t n) noexcept
            {
                while (m_element && n > 0)
                {
                    const uint32_t slot = Slot();
                    if (n <= slot)
                    {
                        m_element -= n;
                        return *this;
                    }
                    n -= uint64_t(slot) + 1;
                    if (m_block == m_first)
                    {
                        SetEnd();
                        break;
                    }
                    m_block = m_block->prev;
                    m_element = m_block->Slots() + m_block->count - 1;
                }
                return *this;
            }

            // n elements forward (n > 0) or back (n < 0); end past either end of the list.
            BasicIterator& Advance(int64_t n) noexcept
            {
                if (n < 0)
                    return Back(uint64_t(0) - uint64_t(n));
                uint64_t left = uint64_t(n);
                while (m_element && left > 0)
                {
                    const uint32_t after = m_block->count - 1 - Slot();
                    if (left <= after)
                    {
                        m_element += left;
                        return *this;
                    }
                    left -= uint64_t(after) + 1;
                    if (m_block->next == m_first)
                    {
                        SetEnd();
                        break;
                    }
                    m_block = m_block->next;
                    m_element = m_block->Slots();
                }
                return *this;
            }

            BasicIterator& operator++() noexcept { return Next(); }
            friend bool operator==(const BasicIterator& a, const BasicIterator& b) noexcept
            {
                return a.m_element == b.m_element;
            }

        private:
            void SetEnd() noexcept
            {
                m_block = nullptr;
                m_element = nullptr;
            }

            Block* m_first = nullptr;
            Block* m_block = nullptr;
            T* m_element = nullptr;
        };

        using Iterator = BasicIterator<T>;
        using ConstIterator = BasicIterator<const T>;

        SegmentedList() noexcept = default;
        SegmentedList(const SegmentedList&) = delete;
        SegmentedList& operator=(const SegmentedList&) = delete;
        SegmentedList(SegmentedList&& other) noexcept : m_first(std::exchange(other.m_first, nullptr)) {}
        SegmentedList& operator=(SegmentedList&& other) noexcept
        {
            if (this != &other)
            {
                Clear();
                m_first = std::exchange(other.m_first, nullptr);
            }
            return *this;
        }
        ~SegmentedList() { Clear(); }

        static constexpr uint32_t kBlockCapacity = N;

        Block* FirstBlock() const noexcept { return m_first; }
        bool IsEmpty() const noexcept { return m_first == nullptr; }

        Iterator Begin() noexcept { return Iterator(m_first, m_first); }
        ConstIterator Begin() const noexcept { return ConstIterator(m_first, m_first); }
        Iterator Last() noexcept { return MakeLast<Iterator>(); }
        ConstIterator Last() const noexcept { return MakeLast<ConstIterator>(); }
        Iterator begin() noexcept { return Begin(); }
        Iterator end() noexcept { return Iterator(); }
        ConstIterator begin() const noexcept { return Begin(); }
        ConstIterator end() const noexcept { return ConstIterator(); }

        uint64_t Size() const noexcept
        {
            uint64_t size = 0;
            if (Block* b = m_first)
                do
                {
                    size += b->count;
                    b = b->next;
                } while (b != m_first);
            return size;
        }

        // Position of an element counted from the list's start.
        uint64_t IndexOf(const ConstIterator& it) const noexcept
        {
            uint64_t index = 0;
            for (Block* b = m_first; b != it.CurrentBlock(); b = b->next)
                index += b->count;
            return index + it.Slot();
        }

        Iterator PushBack(T value) { return Append(std::move(value)); }

        // Inserts before the iterator's element (at the end iterator: appends); returns the new element.
        Iterator Insert(const Iterator& position, T value)
        {
            if (position.IsEnd())
                return Append(std::move(value));
            Block* block = position.CurrentBlock();
            uint32_t slot = position.Slot();
            if (block == m_first && slot == 0)
            {
                if (block->count == N)
                {
                    // A full first block gets a new first block in front of it.
                    Block* fresh = NewBlock();
                    LinkBefore(fresh, block);
                    m_first = fresh;
                    return Store(fresh, 0, std::move(value));
                }
            }
            else if (block->count == N)
            {
                if (slot == 0)
                {
                    // Before a full block's first element: the end of the previous block is the same place.
                    Block* prev = block->prev;
                    if (prev->count < N)
                        return Store(prev, prev->count, std::move(value));
                    Block* fresh = NewBlock();
                    LinkBefore(fresh, block);
                    return Store(fresh, 0, std::move(value));
                }
                // Split: the upper part moves into a new block right after this one.
                const uint32_t half = N / 2;
                Block* fresh = NewBlock();
                LinkBefore(fresh, block->next);
                MoveRange(fresh->Slots(), block->Slots() + half, N - half);
                fresh->count = N - half;
                block->count = half;
                if (slot > half)
                {
                    block = fresh;
                    slot -= half;
                }
            }
            return Store(block, slot, std::move(value));
        }

        // Inserts by descending 'priority'; a new element goes before every element of equal or lower
        // priority. One pass over the blocks' last elements, then a binary search inside one block.
        Iterator InsertSorted(T value)
            requires requires(const T& t) { t.priority < t.priority; }
        {
            if (!m_first)
                return Append(std::move(value));
            Block* block = m_first;
            while (!(block->Slots()[block->count - 1].priority <= value.priority))
            {
                block = block->next;
                if (block == m_first)
                    return Append(std::move(value));
            }
            const T* slots = block->Slots();
            uint32_t lo = 0, hi = block->count;
            while (lo < hi)
            {
                uint32_t mid = (lo + hi) / 2;
                if (value.priority < slots[mid].priority)
                    lo = mid + 1;
                else if (slots[mid].priority < value.priority)
                    hi = mid;
                else
                {
                    while (mid > 0 && slots[mid - 1].priority == value.priority)
                        --mid;
                    lo = mid;
                    break;
                }
            }
            Iterator position;
            position.Init(m_first, block, block->Slots() + lo);
            return Insert(position, std::move(value));
        }

        // Removes the iterator's element; returns the element that followed it, or end.
        Iterator Erase(const Iterator& position)
        {
            if (position.IsEnd())
                return Iterator();
            Block* block = position.CurrentBlock();
            const uint32_t slot = position.Slot();
            T* slots = block->Slots();
            slots[slot].~T();
            MoveRange(slots + slot, slots + slot + 1, block->count - slot - 1);
            --block->count;
            if (block->count > 0)
            {
                if (slot < block->count)
                {
                    Iterator it;
                    it.Init(m_first, block, slots + slot);
                    return it;
                }
                return block->next == m_first ? Iterator() : Iterator(m_first, block->next);
            }
            // The emptied block goes at once.
            Block* next = block->next;
            const bool wasLast = next == m_first;
            if (next == block)
            {
                FreeBlock(block);
                m_first = nullptr;
                return Iterator();
            }
            block->prev->next = next;
            next->prev = block->prev;
            if (block == m_first)
                m_first = next;
            FreeBlock(block);
            return wasLast ? Iterator() : Iterator(m_first, next);
        }

        // Destroys every element and frees every block.
        void Clear() noexcept
        {
            Block* b = m_first;
            if (!b)
                return;
            b->prev->next = nullptr;
            while (b)
            {
                Block* next = b->next;
                T* slots = b->Slots();
                for (uint32_t i = 0; i < b->count; ++i)
                    slots[i].~T();
                FreeBlock(b);
                b = next;
            }
            m_first = nullptr;
        }

    private:
        template <class It>
        It MakeLast() const noexcept
        {
            It it;
            if (m_first)
            {
                Block* last = m_first->prev;
                it.Init(m_first, last, last->Slots() + last->count - 1);
            }
            return it;
        }

        static Block* NewBlock()
        {
            Block* b = static_cast<Block*>(::operator new(sizeof(Block)));
            b->next = b->prev = b;
            b->count = 0;
            return b;
        }
        static void FreeBlock(Block* b) noexcept { ::operator delete(b); }

        // Links a block into the ring just before 'before'.
        static void LinkBefore(Block* b, Block* before) noexcept
        {
            b->prev = before->prev;
            b->next = before;
            before->prev->next = b;
            before->prev = b;
        }

        // Moves n constructed elements from src to uninitialised dst (the ranges may overlap).
        static void MoveRange(T* dst, T* src, uint32_t n)
        {
            if (n == 0 || dst == src)
                return;
            if constexpr (std::is_trivially_copyable_v<T>)
                std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), size_t(n) * sizeof(T));
            else if (dst < src)
                for (uint32_t i = 0; i < n; ++i)
                {
                    ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
                    src[i].~T();
                }
            else
                for (uint32_t i = n; i-- > 0;)
                {
                    ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
                    src[i].~T();
                }
        }

        // Stores the value at the slot of a block with room, shifting the later elements up by one.
        Iterator Store(Block* block, uint32_t slot, T&& value)
        {
            T* slots = block->Slots();
            MoveRange(slots + slot + 1, slots + slot, block->count - slot);
            ::new (static_cast<void*>(slots + slot)) T(std::move(value));
            ++block->count;
            Iterator it;
            it.Init(m_first, block, slots + slot);
            return it;
        }

        Iterator Append(T&& value)
        {
            if (!m_first)
                m_first = NewBlock();
            Block* last = m_first->prev;
            if (last->count == N)
            {
                Block* fresh = NewBlock();
                LinkBefore(fresh, m_first);
                last = fresh;
            }
            return Store(last, last->count, std::move(value));
        }

        Block* m_first = nullptr;
    };
}
