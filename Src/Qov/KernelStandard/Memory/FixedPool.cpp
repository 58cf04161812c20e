/*
 * Hands out equal-sized objects from chunks, each a single allocation with a header and a row of
 * slots. Allocate uses the current chunk's untouched slots first, then freed slots, and makes a
 * new chunk only when both have run out. Free finds the owning chunk through the word before the
 * object and releases a chunk once all its slots have come back. A chunk with freed slots is in
 * the free list, otherwise in the full list. The list and slot helpers take no lock themselves;
 * their callers hold it.
 */
#include "Qov/KernelStandard/Memory/FixedPool.h"

#include "Qov/KernelStandard/Memory/Memory.h"

#include <cstring>
#include <limits>

namespace Qov
{
    struct FixedPool::Chunk
    {
        Chunk* next;
        Chunk* previous;
        size_t offset;      // distance back to the start of the allocation
        uint8_t* firstFree; // slot
        // Counts returned slots only; untouched slots of the current chunk are not included.
        size_t freeCount;
    };

    namespace
    {
        // Slot words sit 8 bytes before objects whose alignment may be smaller: read and write them bytewise.
        void* ReadWord(const uint8_t* slot)
        {
            void* value;
            std::memcpy(&value, slot, sizeof value);
            return value;
        }

        void WriteWord(uint8_t* slot, const void* value)
        {
            std::memcpy(slot, &value, sizeof value);
        }

        // The pool's lock is taken directly, without the virtual Lock/Unlock of a ScopedLock.
        struct Hold
        {
            explicit Hold(CriticalSection& section) : m_section(section) { m_section.Enter(); }
            ~Hold() { m_section.Leave(); }
            Hold(const Hold&) = delete;
            Hold& operator=(const Hold&) = delete;
            CriticalSection& m_section;
        };

        bool IsPowerOfTwo(size_t value)
        {
            return value != 0 && (value & (value - 1)) == 0;
        }
    }

    FixedPool::FixedPool(size_t objectSize, size_t objectsPerChunk, size_t alignment)
        : m_objectSize(objectSize), m_objectsPerChunk(objectsPerChunk ? objectsPerChunk : 1)
    {
        m_alignment = IsPowerOfTwo(alignment) ? alignment : 8;
        // The quarter-range limits keep the additions in the rounding below from wrapping.
        if (objectSize > std::numeric_limits<size_t>::max() / 4 || m_alignment > std::numeric_limits<size_t>::max() / 4)
        {
            // No chunk could hold such objects: every allocation fails.
            m_slotSize = m_chunkSize = 0;
            return;
        }
        const size_t raw = objectSize + kWordSize;
        // Rounds up to a multiple of the alignment, so that every object is aligned once the first
        // one is: 20 bytes plus an 8-byte word is 28, which becomes 32 at alignment 8.
        m_slotSize = (raw + m_alignment - 1) & ~(m_alignment - 1);
        if (m_slotSize < m_alignment)
            m_slotSize = m_alignment;
        m_chunkSize = m_objectsPerChunk * m_slotSize + sizeof(Chunk);
    }

    FixedPool::~FixedPool()
    {
        Clear();
    }

    FixedPool::Chunk* FixedPool::NewChunk()
    {
        // Room for the header, the slots and the shift that aligns the first object.
        const size_t spare = m_alignment - 1 + kWordSize;
        // The zero test comes first because it also guards the division. Dividing the limit checks
        // the product without computing it, so m_chunkSize is used only when it did not wrap.
        if (m_slotSize == 0 ||
            m_objectsPerChunk > (std::numeric_limits<size_t>::max() - sizeof(Chunk) - spare) / m_slotSize)
            return nullptr;
        uint8_t* memory = static_cast<uint8_t*>(MemoryAllocator::Allocate(m_chunkSize + spare));
        if (!memory)
            return nullptr;
        // The first object follows the header and its slot word, on an aligned address; the header is placed
        // right before, pointer-aligned.
        const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
        uintptr_t firstObject = start + sizeof(Chunk) + kWordSize;
        // With a 40-byte header, an 8-byte word and alignment 64, memory at 4128 gives 4176,
        // rounded up to 4224. The header then goes to 4176 and its offset is 48, which
        // ReleaseChunk subtracts to recover the allocated address.
        firstObject = (firstObject + m_alignment - 1) & ~uintptr_t(m_alignment - 1);
        uintptr_t header = (firstObject - kWordSize - sizeof(Chunk)) & ~uintptr_t(alignof(Chunk) - 1);
        Chunk* chunk = reinterpret_cast<Chunk*>(header);
        chunk->next = chunk->previous = nullptr;
        chunk->offset = header - start;
        chunk->firstFree = nullptr;
        chunk->freeCount = 0;
        // Points at the slot word, not the object. Allocate relies on this being set here when it
        // makes the chunk current.
        m_nextUnused = reinterpret_cast<uint8_t*>(firstObject - kWordSize);
        return chunk;
    }

    void FixedPool::ReleaseChunk(Chunk* chunk)
    {
        MemoryAllocator::Release(reinterpret_cast<uint8_t*>(chunk) - chunk->offset);
    }

    // The list head is passed by reference because removing the first chunk must move it; the
    // caller must name the list the chunk is really in.
    void FixedPool::Unlink(Chunk*& list, Chunk* chunk)
    {
        if (chunk->previous)
            chunk->previous->next = chunk->next;
        else
            list = chunk->next;
        if (chunk->next)
            chunk->next->previous = chunk->previous;
        chunk->next = chunk->previous = nullptr;
    }

    void FixedPool::PushFront(Chunk*& list, Chunk* chunk)
    {
        chunk->previous = nullptr;
        chunk->next = list;
        if (list)
            list->previous = chunk;
        list = chunk;
    }

    void* FixedPool::Allocate()
    {
        Hold hold(m_lock);
        for (;;)
        {
            if (m_current && m_unusedLeft > 0)
            {
                uint8_t* slot = m_nextUnused;
                m_nextUnused += m_slotSize;
                // While an object is in use its slot word names the owning chunk; while the slot
                // is free the same word links to the next free slot.
                WriteWord(slot, m_current);
                // Clearing m_current with the last untouched slot means it never refers to a chunk
                // that Free may release.
                if (--m_unusedLeft == 0)
                    m_current = nullptr;
                return slot + kWordSize;
            }
            if (m_freeChunks)
            {
                Chunk* chunk = m_freeChunks;
                uint8_t* slot = chunk->firstFree;
                // The link must be read before the next line overwrites the word with the owner.
                // The slot freed last is reused first.
                chunk->firstFree = static_cast<uint8_t*>(ReadWord(slot));
                WriteWord(slot, chunk);
                --chunk->freeCount;
                --m_freeCount;
                if (chunk->freeCount == 0)
                {
                    Unlink(m_freeChunks, chunk);
                    PushFront(m_fullChunks, chunk);
                }
                return slot + kWordSize;
            }
            Chunk* chunk = NewChunk();
            if (!chunk)
                return nullptr;
            // A new chunk has no freed slots, so it starts in the full list although its slots are
            // untouched; the next pass of the loop takes the first one.
            PushFront(m_fullChunks, chunk);
            m_current = chunk;
            m_unusedLeft = m_objectsPerChunk;
        }
    }

    // The object must come from this pool and be in use, since the word before it is taken as its
    // chunk without a check. Null is ignored.
    void FixedPool::Free(void* object)
    {
        if (!object)
            return;
        Hold hold(m_lock);
        uint8_t* slot = static_cast<uint8_t*>(object) - kWordSize;
        Chunk* chunk = static_cast<Chunk*>(ReadWord(slot));
        WriteWord(slot, chunk->firstFree);
        chunk->firstFree = slot;
        ++chunk->freeCount;
        ++m_freeCount;

        // A chunk holds no free slots in the full list; its first freed slot moves it to the other list.
        if (chunk->freeCount == m_objectsPerChunk)
        {
            // A count of 1 here means a one-object chunk, whose first free is also its last, so it
            // is still in the full list. Larger chunks moved to the free list earlier.
            Unlink(chunk->freeCount == 1 ? m_fullChunks : m_freeChunks, chunk);
            // Takes out this chunk's share, including the slot just counted, because those slots
            // vanish with the chunk.
            m_freeCount -= chunk->freeCount;
            ReleaseChunk(chunk);
            return;
        }
        if (chunk->freeCount == 1)
        {
            Unlink(m_fullChunks, chunk);
            PushFront(m_freeChunks, chunk);
        }
    }

    // Releases chunks even if their objects are still in use, so earlier pointers become invalid.
    // No destructors run, and the pool can allocate again afterwards.
    void FixedPool::Clear()
    {
        Hold hold(m_lock);
        for (Chunk* list : {m_fullChunks, m_freeChunks})
        {
            while (list)
            {
                // Read before the release, because the link lies inside the memory being given
                // back.
                Chunk* next = list->next;
                ReleaseChunk(list);
                list = next;
            }
        }
        m_fullChunks = m_freeChunks = m_current = nullptr;
        m_freeCount = m_unusedLeft = 0;
        m_nextUnused = nullptr;
    }

    size_t FixedPool::GetChunkCount()
    {
        Hold hold(m_lock);
        size_t count = 0;
        for (Chunk* list : {m_fullChunks, m_freeChunks})
            for (; list; list = list->next)
                ++count;
        return count;
    }

    // Freed slots waiting for reuse; untouched slots of the current chunk are not counted.
    size_t FixedPool::GetFreeCount()
    {
        Hold hold(m_lock);
        return m_freeCount;
    }
}
