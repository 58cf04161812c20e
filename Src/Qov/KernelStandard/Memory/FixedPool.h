#pragma once
// A pool of objects of one size, allocated in chunks, with its own lock. Freeing and re-allocating a slot is a
// list pop and push. Each slot is a pointer-sized word (its chunk while in use, the next free slot while free)
// followed by the object, and the chunks' first objects are aligned, so every object is.

#include "Qov/KernelStandard/Threads/CriticalSection.h"

#include <cstddef>
#include <cstdint>

namespace Qov
{
    class FixedPool
    {
    public:
        // An alignment that is not a positive power of two becomes 8.
        FixedPool(size_t objectSize, size_t objectsPerChunk, size_t alignment);
        FixedPool(const FixedPool&) = delete;
        FixedPool& operator=(const FixedPool&) = delete;
        ~FixedPool();

        // Null only when memory runs out.
        void* Allocate();
        // Null does nothing.
        void Free(void* object);
        // Releases every chunk: every object of the pool is gone.
        void Clear();

        size_t GetSlotSize() const { return m_slotSize; }
        size_t GetAlignment() const { return m_alignment; }
        // Chunks held, and free slots in chunks that have some (never-used slots of the current chunk aside).
        size_t GetChunkCount();
        size_t GetFreeCount();

    private:
        struct Chunk;
        static constexpr size_t kWordSize = sizeof(void*);

        Chunk* NewChunk();
        void ReleaseChunk(Chunk* chunk);
        static void Unlink(Chunk*& list, Chunk* chunk);
        static void PushFront(Chunk*& list, Chunk* chunk);

        size_t m_objectSize;
        size_t m_objectsPerChunk;
        size_t m_alignment;
        size_t m_slotSize;
        size_t m_chunkSize;
        Chunk* m_fullChunks = nullptr;   // no free slots
        Chunk* m_freeChunks = nullptr;   // with free slots
        size_t m_freeCount = 0;
        Chunk* m_current = nullptr;      // being cut
        size_t m_unusedLeft = 0;         // never-used slots left in the current chunk
        uint8_t* m_nextUnused = nullptr;
        CriticalSection m_lock;
    };
}
