/*
 * Holds the storage side of a sound file: where its bytes come from, who frees them, and the chain
 * of files that follow it. Data is read through a source, or lies in memory that the file owns,
 * borrows, or shares through a cache entry. ReadRaw hides that difference from its callers,
 * LoadAll moves a file from source to memory, and Close lets go of whichever kind is held.
 * Deleting a file takes its successors with it.
 */
#include "Qov/SoundCore/SndFile.h"

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundDataOwner.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundSource.h"

#include <cstring>
#include <new>

namespace Qov
{
    SndFile::~SndFile()
    {
        // The successors belong to this file: deleting it without them would lose them.
        DeleteChain(0, nullptr);
        SndFile::Close(0, nullptr);
    }

    bool SndFile::OpenMemory(const void*, int, const WaveFormat&) { return false; }

    bool SndFile::OpenCached(SoundCacheEntry* entry)
    {
        if (!entry)
            return false;
        // Assigns only the SoundFormat part of this object, so the chain and the flags keep their
        // values.
        static_cast<SoundFormat&>(*this) = entry->format;
        m_dataBytes = entry->size;
        m_data = entry->data.get();
        // The entry's user count is not raised here although Close lowers it, so this use has to
        // be counted elsewhere.
        m_cacheEntry = entry;
        return true;
    }

    std::unique_ptr<std::uint8_t[]> SndFile::GetCodecData() { return nullptr; }

    void SndFile::Close(int id, SoundDataOwner* owner)
    {
        if (m_source)
        {
            SoundSource::Release(m_source);
            m_source = nullptr;
        }
        if (m_cacheEntry)
        {
            SoundCacheEntry* entry = m_cacheEntry;
            m_cacheEntry = nullptr;
            // With two users the first Close leaves the entry alive; the last one deletes it,
            // unless it is marked kept. The data belongs to the entry, which is why the branch
            // below must not free it.
            if (--entry->users <= 0 && !entry->kept)
                delete entry;
        }
        else if (m_data)
        {
            if (!(m_flags & kBorrowedData))
                delete[] m_data;
            else if (owner)
                owner->NotifyData(id, m_data);
        }
        m_flags &= std::uint8_t(~kBorrowedData);
        kind = kSoundKindNone;
        m_dataBytes = 0;
        m_data = nullptr;
    }

    const std::uint8_t* SndFile::LoadAll()
    {
        // Data already in memory is returned as it is; with neither data nor a source the result
        // is null.
        if (m_dataBytes <= 0 || !m_source || m_data)
            return m_data;
        auto* block = new (std::nothrow) std::uint8_t[std::size_t(m_dataBytes)];
        if (!block)
        {
            SoundLogError("%s: no memory for %d bytes of sound data", Name(), int(m_dataBytes));
            return nullptr;
        }
        // A short read counts as failure. The source is still held then, so ReadRaw can go on
        // reading from it.
        if (m_source->ReadAt(block, m_dataBytes, m_dataOffset) != m_dataBytes)
        {
            delete[] block;
            return nullptr;
        }
        SoundSource::Release(m_source);
        m_source = nullptr;
        m_data = block;
        m_flags &= std::uint8_t(~kBorrowedData);
        return m_data;
    }

    int SndFile::ReadRaw(void* destination, int bytes, std::int64_t offset)
    {
        if (m_dataBytes <= 0 || bytes <= 0 || offset < 0)
            return 0;
        // Reads end at the end of the data, from memory and from a source alike: whatever follows the data in
        // the file (more chunks) is not sound.
        const std::int64_t left = std::int64_t(m_dataBytes) - offset;
        // With 1000 bytes of data, asking for 200 at offset 900 yields 100, and an offset of 1200
        // yields none.
        const int n = left < bytes ? int(left < 0 ? 0 : left) : bytes;
        if (n <= 0)
            return 0;
        if (m_data)
        {
            std::memcpy(destination, m_data + offset, std::size_t(n));
            return n;
        }
        if (m_source)
            return m_source->ReadAt(destination, n, m_dataOffset + offset);
        return 0;
    }

    int SndFile::GetRemainingMs()
    {
        if (kind == kSoundKindNone || rate <= 0 || m_position >= length)
            return 0;
        // The product is formed in 64 bits because 2147484 or more units times 1000 no longer fit
        // in 32. With 22050 left at a rate of 44100 the result is 500.
        return int((std::int64_t(length) - m_position) * 1000 / rate);
    }

    int SndFile::GetPositionMs()
    {
        if (kind == kSoundKindNone || rate <= 0)
            return 0;
        return int(std::int64_t(m_position) * 1000 / rate);
    }

    void SndFile::DeleteChain(int id, SoundDataOwner* owner)
    {
        if (!m_next)
            return;
        SndFile* next = m_next;
        m_next = nullptr;
        // Closed explicitly before the delete, since the destructor closes with a null owner and
        // lent data would then go unreported. The recursion carries the same id and owner down the
        // chain.
        next->Close(id, owner);
        next->DeleteChain(id, owner);
        delete next;
    }

    void SndFile::PlayFromCacheEntry(SoundCacheEntry* entry)
    {
        m_cacheEntry = entry;
        m_flags &= std::uint8_t(~kBorrowedData);
    }

    void SndFile::BeginOpen()
    {
        m_next = nullptr;
        Close(0, nullptr);
    }

    void SndFile::ForgetCacheEntry()
    {
        // Drops the entry without touching its user count. Clearing the data pointer as well keeps
        // a later Close from freeing memory that belongs to the entry.
        m_cacheEntry = nullptr;
        m_data = nullptr;
        m_dataBytes = 0;
        kind = kSoundKindNone;
    }

    void SndFile::ComputeLengthMs()
    {
        m_lengthMs = rate > 0 ? std::int32_t(std::int64_t(length) * 1000 / rate) : 0;
    }

    bool SndFile::SourceSize(SoundSource* source, std::int64_t& bytes)
    {
        // Turns the exception of a failing source into a logged false with a size of 0, so callers
        // need no handler of their own.
        try
        {
            bytes = source->Size();
            return true;
        }
        catch (const Exception& e)
        {
            SoundLogError("%s: %s", source->GetFileName().Text(), e.GetReason());
            bytes = 0;
            return false;
        }
    }

    const char* SndFile::Name() const
    {
        return m_source ? m_source->GetFileName().Text() : "(memory)";
    }
}
