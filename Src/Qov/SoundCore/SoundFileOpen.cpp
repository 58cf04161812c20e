/*
 * Finds out what coding a sound file has and opens the matching decoder on it. OpenSoundFile gets
 * the source, tries ProbeRiff and then ProbeMpeg, creates a decoder through CreateSndFile and
 * passes it the source. When no decoder results, the source is released here; otherwise it stays
 * with the opened file. OpenCachedFile skips the probes, because a cache entry already records its
 * kind.
 */
#include "Qov/SoundCore/SoundFileOpen.h"

#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/SoundCore/RiffWalk.h"
#include "Qov/SoundCore/SndFileAdpcm.h"
#include "Qov/SoundCore/SndFileWav.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundSource.h"

namespace Qov
{
    namespace
    {
        constexpr std::uint16_t kWaveTagMpegLayer3 = 0x55;

        // The format tag of the first "fmt " chunk when it is 16 to 50 bytes long; -1 otherwise (no RIFF WAVE,
        // no such chunk, another size).
        int FirstFormatTag(SoundSource& source, std::int64_t bytes)
        {
            RiffWalk walk(source, bytes);
            if (!walk.Start())
                return -1;
            RiffChunk chunk;
            while (walk.Next(chunk))
            {
                // Chunks ahead of the format chunk are skipped; the first format chunk settles the
                // answer, even when its size is refused.
                if (!chunk.Is("fmt "))
                    continue;
                std::uint8_t tag[2];
                if (chunk.size < 16 || chunk.size > 50 || walk.ReadBody(chunk, tag, 2) != 2)
                    return -1;
                return RiffU16(tag);
            }
            return -1;
        }

        const char* KindName(int kind)
        {
            switch (kind)
            {
            case kSoundKindPcm: return "PCM";
            case kSoundKindAdpcm: return "ADPCM";
            case kSoundKindMpeg: return "MPEG";
            default: return "unknown";
            }
        }
    }

    SndFile* CreateSndFile(int kind)
    {
        switch (kind)
        {
        case kSoundKindPcm: return new SndFileWav;
        case kSoundKindAdpcm: return new SndFileAdpcm;
        case kSoundKindMpeg: return CreateMpegSndFile();
        default: return nullptr;
        }
    }

    std::int64_t Id3v2TagBytes(const std::uint8_t* header, int available)
    {
        if (available < 10 || header[0] != 'I' || header[1] != 'D' || header[2] != '3')
            return 0;
        std::int64_t size = 0;
        for (int i = 6; i < 10; ++i)
        {
            // Each size byte carries seven bits, so a set top bit means this is no valid tag.
            if (header[i] >= 0x80)
                return 0;
            // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, and the result is 267 with the ten
            // header bytes.
            size = size << 7 | header[i];
        }
        return size ? 10 + size : 0;
    }

    int ProbeRiff(SoundSource& source, std::int64_t bytes)
    {
        // Any other tag, 0x55 included, gives no kind here, which sends OpenSoundFile on to
        // ProbeMpeg.
        const int tag = FirstFormatTag(source, bytes);
        return tag == 2 ? kSoundKindAdpcm : tag == 1 ? kSoundKindPcm : kSoundKindNone;
    }

    int ProbeMpeg(SoundSource& source, std::int64_t bytes)
    {
        if (FirstFormatTag(source, bytes) == kWaveTagMpegLayer3)
            return kSoundKindMpeg;
        std::uint8_t buffer[4096];
        int got = source.ReadAt(buffer, 10, 0);
        // The search starts behind a leading tag, whose contents could hold a byte pair that looks
        // like a frame header. Without a tag the offset is 0.
        std::int64_t offset = Id3v2TagBytes(buffer, got);
        // Look for a byte 0xFF followed by one of 0xE0 or more; the buffer keeps the last byte of the previous
        // piece in front so that a pair split between two reads is found.
        int kept = 0;
        for (;;)
        {
            got = source.ReadAt(buffer + kept, int(sizeof buffer) - kept, offset);
            if (got <= 0)
                return kSoundKindNone;
            const int end = kept + got;
            for (int i = 0; i + 1 < end; ++i)
            {
                if (buffer[i] != 0xFF || buffer[i + 1] < 0xE0)
                    continue;
                std::uint8_t header[4];
                // offset is the file position of the latest read, and buffer[0] lies kept bytes
                // before it. After a first read of 4096 bytes from position 0, the second has
                // offset 4096 and kept 1, so index 0 maps to 4095.
                const std::int64_t at = offset - kept + i;
                // Read afresh from the source, because the four bytes may run past the end of the
                // buffer.
                if (source.ReadAt(header, 4, at) != 4)
                    return kSoundKindNone;
                const int version = header[1] >> 3 & 3;
                const int layer = header[1] >> 1 & 3;
                const int bitRate = header[2] >> 4;
                const int sampling = header[2] >> 2 & 3;
                // The first pair found decides, with no further search. A header FF FB 90 gives
                // version 3, layer 1, bit rate 9 and sampling 0, which is accepted as Layer III.
                const bool layer3 = version != 1 && version != 0 && layer == 1 && sampling != 3 && bitRate != 0;
                return layer3 ? kSoundKindMpeg : kSoundKindNone;
            }
            offset += got;
            buffer[0] = buffer[end - 1];
            kept = 1;
        }
    }

    SndFile* OpenSoundFile(SoundSourceList& sources, const PooledString& baseName, const PooledString& fileName)
    {
        const char* name = fileName.IsNull() ? "" : fileName.Text();
        SoundSource* source = SoundSource::Open(sources, baseName, fileName);
        if (!source)
        {
            SoundLogError("%s: the sound file does not open", name);
            return nullptr;
        }
        // Declared outside the try block so that the handler can delete a decoder whose opening
        // threw.
        SndFile* file = nullptr;
        try
        {
            const std::int64_t bytes = source->Size();
            int kind = ProbeRiff(*source, bytes);
            if (kind != kSoundKindPcm && kind != kSoundKindAdpcm)
                kind = ProbeMpeg(*source, bytes);
            if (kind == kSoundKindNone)
                SoundLogError("%s: not a WAV (PCM or ADPCM) or MPEG Layer III sound file", name);
            else if (!(file = CreateSndFile(kind)))
                SoundLogError("%s: no decoder for %s sound in this build", name, KindName(kind));
            else if (!file->OpenStream(source))
            {
                delete file;
                file = nullptr;
            }
        }
        catch (const Exception& e)
        {
            SoundLogError("%s: %s", name, e.GetReason());
            delete file;
            file = nullptr;
        }
        // Reached by each failure after the source was opened. The decoder is deleted before this
        // point, so it does not outlive its hold on the source.
        if (!file)
            SoundSource::Release(source);
        return file;
    }

    SndFile* OpenCachedFile(SoundCacheEntry* entry)
    {
        if (!entry)
            return nullptr;
        const int kind = entry->format.kind;
        if (kind != kSoundKindPcm && kind != kSoundKindAdpcm && kind != kSoundKindMpeg)
            return nullptr;
        // The result may be null for a known kind too, when the build lacks its decoder.
        SndFile* file = CreateSndFile(kind);
        if (file && !file->OpenCached(entry))
        {
            delete file;
            file = nullptr;
        }
        return file;
    }
}
