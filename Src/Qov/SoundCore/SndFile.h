#pragma once
// One open sound: a source of interleaved PCM frames that channels pull from, frame-exact, as they play. Where the
// data lives (a shared source file read on demand, a decoded-sound cache entry, or PCM lent by the caller) and how
// it is coded (PCM, MS-ADPCM, MPEG) is the business of the derived decoders. Files chain: `next` is played right
// after this one and is owned by it.
//
// Sound code never throws to its callers: every failure is a false, null or short result.

#include "Qov/SoundCore/SoundFormat.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    class SoundCacheEntry;
    class SoundDataOwner;
    class SoundSource;

    class SndFile : public SoundFormat
    {
    public:
        // Flag bits.
        static constexpr std::uint8_t kBorrowedData = 0x01; // the in-memory data belongs to someone else

        SndFile() = default;
        SndFile(const SndFile&) = delete;
        SndFile& operator=(const SndFile&) = delete;
        // Closes (id 0, no owner) and deletes the chain of successors. Derived decoders close themselves in their
        // own destructors as well.
        virtual ~SndFile();

        // Plays PCM held by the caller (the PCM decoder only; the others answer false).
        virtual bool OpenMemory(const void* data, int bytes, const WaveFormat& format);
        // Plays a cache entry's data: copies its format, data size and data pointer and remembers the entry. The
        // caller raises the entry's use count after a successful open; a failed open forgets the entry untouched.
        virtual bool OpenCached(SoundCacheEntry* entry);
        // Opens the coded data of a shared source, walking its container.
        virtual bool OpenStream(SoundSource* source) = 0;
        // The decoder's extra format data, kept with a cache entry so that OpenCached can rebuild the decoder;
        // null when the decoder needs none.
        virtual std::unique_ptr<std::uint8_t[]> GetCodecData();
        // Releases the source, the cache entry or the data; borrowed data goes back to `owner` (when given) with
        // `id`. Kind and data bytes become 0, data null. Safe to call on a closed file.
        virtual void Close(int id, SoundDataOwner* owner);
        // Reads the whole coded data into memory and releases the source; from then on ReadRaw reads memory. The
        // current data when there is nothing to load; null when the read falls short.
        virtual const std::uint8_t* LoadAll();
        // Up to `bytes` raw coded bytes at `offset` within the data; a count below the request means the end.
        virtual int ReadRaw(void* destination, int bytes, std::int64_t offset);
        // Decodes up to `frames` frames of interleaved PCM; fewer at the end of the data or on a short read.
        virtual int Read(void* destination, int frames) = 0;
        // Advances up to `frames` frames without output; returns the frames advanced.
        virtual int Skip(int frames) = 0;
        // Back to the first frame.
        virtual void Rewind() = 0;
        // (length - position) in ms, truncated; 0 at or past the end or when closed.
        virtual int GetRemainingMs();
        // position in ms; 0 when closed.
        virtual int GetPositionMs();

        // Closes the successor with the same arguments, deletes its own chain and it, and clears the link.
        void DeleteChain(int id, SoundDataOwner* owner);

        const SoundFormat& GetFormat() const { return *this; }
        int GetFrameBytes() const { return bytesPerSample * channels; }
        std::int32_t GetDataBytes() const { return m_dataBytes; }
        std::uint8_t GetFlags() const { return m_flags; }
        const std::uint8_t* GetData() const { return m_data; }
        SoundSource* GetSource() const { return m_source; }
        std::int32_t GetDataOffset() const { return m_dataOffset; }
        std::int32_t GetPosition() const { return m_position; }
        SoundCacheEntry* GetCacheEntry() const { return m_cacheEntry; }
        std::int32_t GetLengthMs() const { return m_lengthMs; }
        SndFile* GetNext() const { return m_next; }
        // Links a successor (owned from now on); a previous successor is not deleted.
        void SetNext(SndFile* next) { m_next = next; }

        // Hands the file's loaded data to a cache entry, which owns it from now on (the decoded-sound cache).
        void PlayFromCacheEntry(SoundCacheEntry* entry);
        // The name of the source for log lines ("(memory)" without one).
        const char* Name() const;

    protected:
        // The start of every open operation: clears the successor link (without deleting it) and closes.
        void BeginOpen();
        // Forgets a cache entry whose open failed, leaving its use count alone.
        void ForgetCacheEntry();
        // length × 1000 / rate in 64-bit arithmetic; 0 for a zero rate.
        void ComputeLengthMs();
        // The source's length, or false (logged with the file's name) when it cannot be told.
        bool SourceSize(SoundSource* source, std::int64_t& bytes);

        std::int32_t m_dataBytes = 0;         // size of the coded data (the whole file while probing)
        std::uint8_t m_flags = 0;
        std::uint8_t* m_data = nullptr;       // coded data in memory: owned, borrowed or the cache entry's
        SoundSource* m_source = nullptr;      // shared source read on demand (one user held)
        std::int32_t m_dataOffset = 0;        // where the coded data starts within the source
        std::int32_t m_position = 0;          // next frame Read returns
        SoundCacheEntry* m_cacheEntry = nullptr;
        std::int32_t m_lengthMs = 0;
        SndFile* m_next = nullptr;
    };
}
