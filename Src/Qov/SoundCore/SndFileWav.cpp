/*
 * Delivers PCM frames as they are stored, without decoding. Each open call begins with BeginOpen
 * and settles the frame size, the length and where the bytes lie; Read then copies through ReadRaw
 * from m_position times the frame size. That position is the whole playing state, so Skip and
 * Rewind just move it and the next Read follows.
 */
#include "Qov/SoundCore/SndFileWav.h"

#include "Qov/SoundCore/RiffWalk.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundSource.h"
#include "Qov/SoundCore/WaveWalk.h"

#include <climits>

namespace Qov
{
    namespace
    {
        // Checks the fields that the length, the milliseconds and the channels' buffers divide by or are sized
        // from; logs the first bad one.
        bool CheckPcmShape(const char* name, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits)
        {
            // Fewer than 8 bits would round down to 0 bytes per sample, and 0 channels would also
            // make the frame size 0, which the length calculation divides by.
            if (channels == 0)
                SoundLogError("%s: the sound format has 0 channels", name);
            else if (rate == 0)
                SoundLogError("%s: the sound format has a sample rate of 0", name);
            else if (rate > std::uint32_t(kSoundMaxRate))
                SoundLogError("%s: the sample rate %u is above %d", name, rate, kSoundMaxRate);
            else if (bits < 8)
                SoundLogError("%s: the sound format has %u bits per sample", name, bits);
            else
                return true;
            return false;
        }
    }

    SndFileWav::~SndFileWav() { Close(0, nullptr); }

    bool SndFileWav::OpenMemory(const void* data, int bytes, const WaveFormat& format)
    {
        BeginOpen();
        m_dataBytes = bytes;
        if (format.formatTag != 1 || !data || bytes < 0 ||
            !CheckPcmShape("(memory)", format.channels, format.sampleRate, format.bitsPerSample))
        {
            m_dataBytes = 0;
            return false;
        }
        bytesPerSample = format.bitsPerSample / 8;
        channels = format.channels;
        rate = std::int32_t(format.sampleRate);
        // An incomplete last frame is dropped: 10 bytes of 16-bit stereo are 10 / 4 = 2 frames.
        length = bytes / (bytesPerSample * channels);
        // The pointer is kept and the samples are not copied, so the caller's memory must stay
        // valid until the file is closed.
        m_data = static_cast<std::uint8_t*>(const_cast<void*>(data));
        m_flags |= kBorrowedData;
        m_position = 0;
        kind = kSoundKindPcm;
        ComputeLengthMs();
        return true;
    }

    bool SndFileWav::OpenCached(SoundCacheEntry* entry)
    {
        BeginOpen();
        if (!SndFile::OpenCached(entry))
            return false;
        // The length comes with the entry's format and is not recomputed; only the fields that
        // later code divides by are checked.
        if (kind != kSoundKindPcm || GetFrameBytes() <= 0 || rate <= 0)
        {
            ForgetCacheEntry();
            return false;
        }
        m_position = 0;
        ComputeLengthMs();
        return true;
    }

    bool SndFileWav::OpenStream(SoundSource* source)
    {
        BeginOpen();
        if (!source || !source->IsOpen())
            return false;
        m_source = source;
        const char* name = Name();
        std::int64_t fileBytes = 0;
        WaveWalkResult found;
        auto takeFormat = [&](const std::uint8_t* f, std::uint32_t) {
            if (RiffU16(f) != 1)
            {
                SoundLogError("%s: format tag %u is not PCM", name, unsigned(RiffU16(f)));
                return false;
            }
            const std::uint32_t bits = RiffU16(f + 14);
            if (!CheckPcmShape(name, RiffU16(f + 2), RiffU32(f + 4), bits))
                return false;
            channels = RiffU16(f + 2);
            rate = std::int32_t(RiffU32(f + 4));
            // Whole bytes per sample, so 16 bits give 2. The shift binds before the mask, which a
            // 16-bit field never exceeds.
            bytesPerSample = std::int32_t(bits >> 3 & 0x1FFF);
            return true;
        };
        const bool valid = SourceSize(source, fileBytes) && WalkWave(*source, fileBytes, name, takeFormat, found);
        if (!valid)
        {
            // The format callback may have succeeded before the walk failed, so its fields are
            // cleared too.
            m_source = nullptr;
            m_dataBytes = 0;
            m_dataOffset = 0;
            static_cast<SoundFormat&>(*this) = SoundFormat();
            return false;
        }
        m_dataOffset = std::int32_t(found.dataOffset);
        m_dataBytes = std::int32_t(found.dataBytes);
        std::int64_t frames = m_dataBytes / GetFrameBytes();
        // The fact count can only shorten: 4000 bytes at 4 a frame are 1000 frames, a fact of 990
        // makes it 990, and 1200 is ignored.
        if (found.fact > 0 && found.fact < frames)
            frames = found.fact;
        length = std::int32_t(frames);
        ComputeLengthMs();
        m_position = 0;
        kind = kSoundKindPcm;
        return true;
    }

    int SndFileWav::Read(void* destination, int frames)
    {
        const int frameBytes = GetFrameBytes();
        if (kind != kSoundKindPcm || frames <= 0 || frameBytes <= 0)
            return 0;
        std::int64_t bytes = std::int64_t(frames) * frameBytes;
        // Rounded down to whole frames so that the request fits an int: 2147483644 bytes for
        // 4-byte frames.
        if (bytes > INT_MAX)
            bytes = INT_MAX / frameBytes * frameBytes;
        // A trailing partial frame is not counted: 10 bytes at 4 a frame return 2, and the next
        // Read starts on a frame boundary.
        const int n = ReadRaw(destination, int(bytes), std::int64_t(m_position) * frameBytes) / frameBytes;
        if (n > 0)
            m_position += n;
        return n;
    }

    int SndFileWav::Skip(int frames)
    {
        const int frameBytes = GetFrameBytes();
        if (kind != kSoundKindPcm || frameBytes <= 0)
            return 0;
        std::int64_t n = frames;
        if (n > std::int64_t(length) - m_position)
            n = std::int64_t(length) - m_position;
        // Checked besides the length because a cached length is copied, not derived from the data
        // size; the position must not pass either.
        const std::int64_t dataFrames = m_dataBytes / frameBytes;
        if (n > dataFrames - m_position)
            n = dataFrames - m_position;
        if (n <= 0)
            return 0;
        m_position += std::int32_t(n);
        return int(n);
    }

    void SndFileWav::Rewind() { m_position = 0; }
}
