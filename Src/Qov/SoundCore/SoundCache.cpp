/*
 * Keeps whole sound files in memory as entries in a ring sorted by rising priority, and hands out
 * files that play from them. Open looks an entry up or loads a new one, evicting unused entries
 * when the free bytes fall short, and returns the plain streamed file when the data cannot be
 * held. Loading an entry takes its size from the free bytes; Evict gives sizes back and Flush
 * restores the full capacity. The user count of an entry decides whether it may be deleted here.
 */
#include "Qov/SoundCore/SoundCache.h"

#include "Qov/SoundCore/SndFile.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundCore/SoundSource.h"

namespace Qov
{
    SoundCache::SoundCache(SoundSourceList& sources) : m_sources(sources) {}

    SoundCache::~SoundCache()
    {
        Clear();
        while (m_head)
        {
            SoundCacheEntry* entry = m_head;
            Unlink(entry);
            delete entry;
        }
    }

    void SoundCache::SetCapacity(std::int32_t bytes)
    {
        if (bytes < 0)
            bytes = 0;
        m_capacity = m_free = bytes;
    }

    SoundCacheEntry* SoundCache::Find(const PooledString& fileName, const PooledString& baseName) const
    {
        SoundCacheEntry* e = m_head;
        // The ring has no null end, so the count stops the walk; when the cache is empty the body
        // does not run and the null head is not read.
        for (int i = 0; i < m_count; ++i, e = e->next)
            if (e->fileName == fileName && e->baseName == baseName)
                return e;
        return nullptr;
    }

    void SoundCache::Unlink(SoundCacheEntry* entry)
    {
        // An entry linked to itself is the last one, so removing it leaves the ring empty.
        if (entry->next == entry)
            m_head = nullptr;
        else
        {
            entry->previous->next = entry->next;
            entry->next->previous = entry->previous;
            if (m_head == entry)
                m_head = entry->next;
        }
        entry->next = entry->previous = nullptr;
        --m_count;
    }

    void SoundCache::InsertByPriority(SoundCacheEntry* entry)
    {
        // After the last entry, searching from the tail, whose priority is not above the new one's; at the head
        // when every entry ranks higher.
        SoundCacheEntry* after = nullptr;
        if (m_head)
        {
            // The head's previous is the tail. With priorities 1, 3, 3, 5 and a new 3, the walk
            // passes 5 and stops at the second 3, so the new entry lands before 5 and stays
            // younger than its equals.
            SoundCacheEntry* e = m_head->previous;
            for (int i = 0; i < m_count; ++i, e = e->previous)
                if (e->priority <= entry->priority)
                {
                    after = e;
                    break;
                }
        }
        if (!m_head)
        {
            entry->next = entry->previous = entry;
            m_head = entry;
        }
        else
        {
            // Behind the tail and in front of the head are the same gap in the ring; only moving
            // m_head makes the new entry the first.
            SoundCacheEntry* before = after ? after->next : m_head;
            entry->next = before;
            entry->previous = before->previous;
            before->previous->next = entry;
            before->previous = entry;
            if (!after)
                m_head = entry;
        }
        ++m_count;
    }

    SndFile* SoundCache::Open(const PooledString& fileName, const PooledString& baseName, std::int32_t priority)
    {
        SoundCacheEntry* entry = Find(fileName, baseName);
        SndFile* file = nullptr;
        if (entry)
        {
            // Opened before the entry is unlinked, so a failure leaves the ring as it was.
            file = OpenCachedFile(entry);
            if (!file)
                return nullptr;
            Unlink(entry);
        }
        else
        {
            file = OpenSoundFile(m_sources, baseName, fileName);
            if (!file)
                return nullptr;
            const std::int32_t size = file->GetDataBytes();
            // With 300 bytes free and a size of 1000, at least 700 more are asked for. Evict may
            // free less, so the room is checked again below.
            if (m_free < size)
                Evict(std::int64_t(size) - m_free);
            if (m_free <= size)
                return file;
            const std::uint8_t* data = file->LoadAll();
            if (!data)
                return file;
            entry = new SoundCacheEntry;
            entry->format = file->GetFormat();
            entry->fileName = fileName;
            entry->baseName = baseName;
            // The file's loaded block becomes the entry's; the file plays from the entry from now on.
            entry->data.reset(const_cast<std::uint8_t*>(data));
            entry->codecData = file->GetCodecData();
            entry->size = size;
            entry->priority = priority;
            entry->kept = true;
            file->PlayFromCacheEntry(entry);
            m_free -= size;
        }
        // Raised while the entry is out of the ring, because InsertByPriority relies on the order
        // of the linked entries.
        if (priority > entry->priority)
            entry->priority = priority;
        ++entry->users;
        InsertByPriority(entry);
        return file;
    }

    std::int64_t SoundCache::Evict(std::int64_t needed)
    {
        std::int64_t freed = 0;
        SoundCacheEntry* e = m_head;
        // The count is taken before the loop, since unlinking lowers m_count and the ring would
        // otherwise lead back to its start.
        for (int n = m_count; n > 0 && freed < needed; --n)
        {
            // Read before the entry can be unlinked and deleted.
            SoundCacheEntry* next = e->next;
            if (e->users <= 0)
            {
                freed += e->size;
                Unlink(e);
                delete e;
            }
            e = next;
        }
        m_free = std::int32_t(m_free + freed);
        return freed;
    }

    void SoundCache::Flush()
    {
        while (m_head)
        {
            SoundCacheEntry* entry = m_head;
            Unlink(entry);
            // Tells the files still playing from the entry that the cache has let go of it and
            // that its deletion is now theirs.
            entry->kept = false;
            if (entry->users <= 0)
                delete entry;
        }
        m_free = m_capacity;
    }

    void SoundCache::Clear()
    {
        Flush();
        m_capacity = m_free = 0;
    }
}
