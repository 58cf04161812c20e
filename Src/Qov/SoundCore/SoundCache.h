#pragma once
// The decoded-sound cache: short sounds are loaded once into memory and every later sound of the same file plays
// from there; sounds that do not fit are streamed. Entries are kept in ascending priority from the head, older
// before newer among equal priorities, so eviction frees the least important unused entries first.

#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/SoundCore/SoundFormat.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    class SndFile;
    class SoundSourceList;

    // One file's whole coded data. While `kept` it is in the cache's list; an entry that is not kept belongs to
    // the files playing from it, and the last of them to close frees it.
    class SoundCacheEntry
    {
    public:
        SoundCacheEntry* next = nullptr;
        SoundCacheEntry* previous = nullptr;
        SoundFormat format;                          // copied from the file that loaded it, kind included
        PooledString fileName;
        PooledString baseName;
        std::unique_ptr<std::uint8_t[]> data;        // the file's whole coded data
        std::unique_ptr<std::uint8_t[]> codecData;   // the decoder's extra data, or null
        std::int32_t size = 0;                       // bytes of data, counted against the capacity
        std::int32_t priority = 0;                   // largest priority of the sounds that opened it
        std::int32_t users = 0;                      // open files playing from it
        bool kept = false;
    };

    class SoundCache
    {
    public:
        static constexpr std::int32_t kDefaultCapacity = 1000000;

        // Files that are not cached are opened through `sources`.
        explicit SoundCache(SoundSourceList& sources);
        ~SoundCache();
        SoundCache(const SoundCache&) = delete;
        SoundCache& operator=(const SoundCache&) = delete;

        // Capacity and free bytes both become `bytes`.
        void SetCapacity(std::int32_t bytes);
        // A file of (file name, base name) playing from its entry, loaded into a new entry when it fits into the
        // free bytes, or streamed when it does not; null when it does not open.
        SndFile* Open(const PooledString& fileName, const PooledString& baseName, std::int32_t priority);
        // Every entry leaves the list: unused ones are freed, used ones are freed by their last file.
        void Flush();
        // Flush, then no capacity.
        void Clear();
        // Frees unused entries from the head until `needed` bytes are freed or the list ends; the bytes freed.
        std::int64_t Evict(std::int64_t needed);

        std::int32_t GetCapacity() const { return m_capacity; }
        std::int32_t GetFreeBytes() const { return m_free; }
        int Count() const { return m_count; }
        // Entries from the head (lowest priority), for inspection.
        const SoundCacheEntry* GetHead() const { return m_head; }
        SoundCacheEntry* Find(const PooledString& fileName, const PooledString& baseName) const;

    private:
        void Unlink(SoundCacheEntry* entry);
        void InsertByPriority(SoundCacheEntry* entry);

        SoundSourceList& m_sources;
        SoundCacheEntry* m_head = nullptr;
        int m_count = 0;
        std::int32_t m_capacity = kDefaultCapacity;
        std::int32_t m_free = kDefaultCapacity;
    };
}
