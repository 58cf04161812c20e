/*
 * Plays MPEG Layer III sound from a raw stream or the data chunk of a RIFF WAVE file, decoding a
 * frame at a time. Both ways of opening allocate the buffers, find the first frame header and
 * rewind; opening from a source also looks for a RIFF container and works out the length.
 * DecodeFrame reads a payload at m_readOffset, decodes it to floats and converts them into m_pcm,
 * from which Read copies. Skip passes over whole frames by their headers and decodes just the one
 * it ends in. m_readOffset is the byte cursor shared by the header search, the length walk,
 * decoding and skipping, so whoever moves it ahead must put it back.
 */
#include "Qov/SoundCore/Mp3/SndFileMP3.h"

#include "Qov/SoundCore/RiffWalk.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundFileOpen.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundSource.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace Qov
{
    namespace
    {
        constexpr std::uint16_t kMp3WaveTag = 0x55;
        constexpr std::uint32_t kMp3LongestFormat = 4096;
        // The most samples one byte of Layer III can carry (8 kbit/s MPEG-2 at 24000 Hz: 576 samples in 24
        // bytes); a "fact" count above data bytes × this cannot be true.
        constexpr std::int64_t kMp3MostSamplesPerByte = 24;

        // The defaults describe a raw stream: no container, 16-bit output and no sample count.
        struct Mp3Container
        {
            bool riff = false; // a RIFF WAVE file whose "fmt " has tag 0x55
            int bytesPerSample = 2;
            std::int64_t fact = 0;
            bool hasData = false;
            std::int64_t dataOffset = 0;
            std::int64_t dataBytes = 0;
        };

        // Takes chunks in file order. "fact" and "data" count only after an accepted "fmt ", and
        // the walk ends at the first such "data", so a "fact" behind it is not read. An early
        // return leaves riff false, and the caller then treats the whole file as a raw stream.
        void WalkMp3Riff(SoundSource& source, std::int64_t fileBytes, const char* name, Mp3Container& c)
        {
            RiffWalk walk(source, fileBytes);
            if (!walk.Start())
                return;
            RiffChunk chunk;
            while (walk.Next(chunk))
            {
                if (chunk.Is("fmt "))
                {
                    // The first accepted "fmt " stands; later ones are passed over.
                    if (c.riff)
                        continue;
                    if (chunk.size < 16 || chunk.size > kMp3LongestFormat)
                        return;
                    std::uint8_t f[16];
                    if (walk.ReadBody(chunk, f, 16) != 16 || RiffU16(f) != kMp3WaveTag)
                        return;
                    c.riff = true;
                    // Bytes 14 and 15 hold the bits per sample, which set the output width here. 8
                    // gives one byte; 16 gives two, and so does 0, which compressed formats often
                    // store.
                    c.bytesPerSample = (RiffU16(f + 14) >> 3 & 0x1FFF) == 1 ? 1 : 2;
                }
                else if (chunk.Is("fact") && c.riff)
                {
                    std::uint8_t n[4];
                    if (walk.ReadBody(chunk, n, 4) == 4)
                        c.fact = RiffU32(n);
                }
                else if (chunk.Is("data") && c.riff)
                {
                    c.hasData = true;
                    c.dataOffset = chunk.body;
                    c.dataBytes = chunk.available;
                    // 1000 bytes of data allow a count of at most 24000. A rejected count becomes
                    // 0, which makes OpenStream count the frames itself.
                    if (c.fact > c.dataBytes * kMp3MostSamplesPerByte || c.fact > INT_MAX)
                    {
                        SoundLogError("%s: the \"fact\" count %lld does not fit %lld bytes of data; frames are counted",
                                      name, static_cast<long long>(c.fact), static_cast<long long>(c.dataBytes));
                        c.fact = 0;
                    }
                    return;
                }
            }
        }

        // Exact for every float in the sample range: the sum is formed in double, where adding a half loses nothing.
        int Mp3RoundSample(float v) { return static_cast<int>(double(v) + (v < 0.0f ? -0.5 : 0.5)); }
    }

    // The output buffer must hold frames × outChannels × bytesPerSample bytes. Samples are
    // interleaved on both sides.
    void Mp3StoreSamples(const float* in, int frames, int inChannels, int outChannels, int bytesPerSample,
                         std::uint8_t* out)
    {
        // The usual case, 16-bit samples of the stream's own channels, in one straight loop: the same steps as below.
        if (bytesPerSample == 2 && inChannels == outChannels)
        {
            const std::size_t count = std::size_t(frames) * std::size_t(outChannels);
            // Four at a time in the vector unit, rounding as Mp3RoundSample does: the truncated value and its
            // fraction (exact in float), moved one step away from zero when the fraction is a half or more.
            using Floats = float __attribute__((vector_size(16)));
            using Ints = std::int32_t __attribute__((vector_size(16)));
            using Shorts = std::int16_t __attribute__((vector_size(8)));
            const Floats scale = {32768.0f, 32768.0f, 32768.0f, 32768.0f};
            const Floats high = {32767.0f, 32767.0f, 32767.0f, 32767.0f};
            const Floats low = {-32768.0f, -32768.0f, -32768.0f, -32768.0f};
            const Floats half = {0.5f, 0.5f, 0.5f, 0.5f};
            std::size_t i = 0;
            for (; i + 4 <= count; i += 4)
            {
                Floats v;
                // Copied through memcpy because neither buffer has to be aligned for the vector
                // type.
                std::memcpy(&v, in + i, sizeof v);
                v *= scale;
                // Clamping before the conversion keeps the float within the integer's range, and
                // rounding cannot leave the 16-bit range afterwards, as both limits are whole
                // numbers.
                v = v > high ? high : v;
                v = v < low ? low : v;
                const Ints whole = __builtin_convertvector(v, Ints);
                const Floats fraction = v - __builtin_convertvector(whole, Floats);
                // The comparisons give -1 where true.
                const Ints rounded = whole - (fraction >= half) + (fraction <= -half);
                const Shorts s = __builtin_convertvector(rounded, Shorts);
                std::memcpy(out + 2 * i, &s, sizeof s);
            }
            // The last one to three samples, with the same scale, clamp and rounding, so a
            // sample's result does not depend on its place in the frame.
            for (; i < count; ++i)
            {
                float v = in[i] * 32768.0f;
                v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
                const std::int16_t s = static_cast<std::int16_t>(Mp3RoundSample(v));
                std::memcpy(out + 2 * i, &s, 2);
            }
            return;
        }
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < outChannels; ++ch)
            {
                float x;
                // One input channel is copied to each output channel. Two are averaged into one,
                // and the factor 0.5 keeps two full-scale channels from exceeding full scale.
                if (inChannels == outChannels)
                    x = in[f * inChannels + ch];
                else if (inChannels == 1)
                    x = in[f];
                else
                    x = 0.5f * (in[f * 2] + in[f * 2 + 1]);
                // Rounded to the nearest step, halves away from zero (truncation would be off by half a step on
                // average); clamped first so that no float outside the integer range is converted. Full scale is
                // 2^15 steps, as the standard's reference decoder has it: a scale of 32767 makes every sample
                // 1/32768 of itself too small, a third of a step on loud passages, over the stream.
                if (bytesPerSample == 2)
                {
                    float v = x * 32768.0f;
                    v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
                    const std::int16_t s = static_cast<std::int16_t>(Mp3RoundSample(v));
                    std::memcpy(out + (std::size_t(f) * std::size_t(outChannels) + std::size_t(ch)) * 2, &s, 2);
                }
                else
                {
                    // Rounded about the middle, as the 16-bit samples are, then moved up by 128.
                    float v = x * 127.0f;
                    // Full scale maps to 1 and 255 around the middle of 128; input below -1.0 can
                    // reach 0 through the lower limit.
                    v = v > 127.0f ? 127.0f : v < -128.0f ? -128.0f : v;
                    out[std::size_t(f) * std::size_t(outChannels) + std::size_t(ch)] =
                        static_cast<std::uint8_t>(Mp3RoundSample(v) + 128);
                }
            }
    }

    SndFileMP3::~SndFileMP3()
    {
        // In a destructor the call resolves to this class's own Close, which frees the buffers and
        // then closes the base.
        Close(0, nullptr);
    }

    // The allocations return null instead of throwing, so one test covers all four. After a
    // failure, those that succeeded stay with their owners until a reset. m_pcm has room for 1152
    // frames of two channels at two bytes, 4608 bytes.
    bool SndFileMP3::AllocateBuffers()
    {
        m_decoder.reset(new (std::nothrow) Mp3Decoder);
        m_frame.reset(new (std::nothrow) std::uint8_t[Mp3Decoder::kMaxFrameBuffer]);
        m_samples.reset(new (std::nothrow) float[kMaxFrameSamples * 2]);
        m_pcm.reset(new (std::nothrow) std::uint8_t[kMaxFrameSamples * 2 * 2]);
        if (m_decoder && m_frame && m_samples && m_pcm)
            return true;
        SoundLogError("%s: no memory for the MPEG decoder", Name());
        return false;
    }

    // Without a decoder Read and Skip return 0, and the cleared counters leave no stale frame to
    // copy.
    void SndFileMP3::Close(int id, SoundDataOwner* owner)
    {
        m_decoder.reset();
        m_frame.reset();
        m_samples.reset();
        m_pcm.reset();
        m_outFrames = m_outPosition = 0;
        SndFile::Close(id, owner);
    }

    // Leaves the first frame's header in m_header, from which OpenStream takes rate and channels.
    // m_startOffset stays at the end of the tag, even if other bytes lie between it and the first
    // sync.
    bool SndFileMP3::FindStart()
    {
        std::uint8_t head[10];
        const int got = ReadRaw(head, 10, 0);
        m_startOffset = Id3v2TagBytes(head, got);
        if (m_startOffset > m_dataBytes)
        {
            SoundLogError("%s: the ID3v2 tag claims %lld bytes, more than the %d bytes of the file", Name(),
                          static_cast<long long>(m_startOffset), int(m_dataBytes));
            return false;
        }
        m_readOffset = m_startOffset;
        if (!NextFrameHeader(m_header))
        {
            SoundLogError("%s: no MPEG-1 or MPEG-2 Layer III frame found", Name());
            return false;
        }
        // The search moved the offset past the header; put back, the first frame is found again
        // when decoding starts.
        m_readOffset = m_startOffset;
        return true;
    }

    // On success the read offset stands just behind the four header bytes, at the payload. A
    // header that fails to parse also returns false, and the callers stop there as they do at the
    // end of the data.
    bool SndFileMP3::NextFrameHeader(Mp3Header& header)
    {
        std::uint8_t b[4];
        if (ReadRaw(b, 4, m_readOffset) != 4)
            return false;
        m_readOffset += 4;
        std::uint32_t word = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
        while (!Mp3IsSync(word))
        {
            std::uint8_t next;
            if (ReadRaw(&next, 1, m_readOffset) != 1)
                return false;
            ++m_readOffset;
            // Slides a four-byte window along by one byte: 00 FF FB 90 followed by 64 becomes FF
            // FB 90 64.
            word = word << 8 | next;
        }
        return Mp3ParseHeader(word, header);
    }

    // The header must be read first, since that moves the offset to the payload, from where the
    // remaining bytes are measured. The payload itself is not passed; the caller does that.
    bool SndFileMP3::NextWholeFrame(Mp3Header& header)
    {
        return NextFrameHeader(header) && header.payload <= std::int64_t(m_dataBytes) - m_readOffset;
    }

    // Adds up samples per channel from the headers without decoding; ten frames of 1152 give
    // 11520. It leaves the read offset at the end, so a rewind has to follow.
    std::int64_t SndFileMP3::WalkLength()
    {
        std::int64_t frames = 0;
        Mp3Header h;
        m_readOffset = m_startOffset;
        while (NextWholeFrame(h))
        {
            frames += h.samplesPerFrame;
            m_readOffset += h.payload;
        }
        return frames;
    }

    bool SndFileMP3::OpenStream(SoundSource* source)
    {
        BeginOpen();
        if (!source || !source->IsOpen())
            return false;
        m_source = source;
        const char* name = Name();
        std::int64_t fileBytes = 0;
        if (!SourceSize(source, fileBytes) || fileBytes > INT_MAX)
        {
            if (fileBytes > INT_MAX)
                SoundLogError("%s: %lld bytes is too large for a sound file", name, static_cast<long long>(fileBytes));
            m_source = nullptr;
            return false;
        }
        m_dataBytes = std::int32_t(fileBytes);
        Mp3Container container;
        WalkMp3Riff(*source, fileBytes, name, container);
        // A container without a "data" chunk is searched from its first byte like a raw stream.
        const bool riffData = container.riff && container.hasData;
        m_dataOffset = riffData ? std::int32_t(container.dataOffset) : 0;
        // The size is narrowed to the chunk before FindStart, so bytes of later chunks are not
        // taken for frames.
        m_dataBytes = riffData ? std::int32_t(container.dataBytes) : std::int32_t(fileBytes);
        if (!AllocateBuffers() || !FindStart())
        {
            // The source stays with the caller, who releases it.
            m_source = nullptr;
            Close(0, nullptr);
            m_dataOffset = 0;
            // Assigns just the base part, which clears the format fields and leaves the other
            // members alone.
            static_cast<SoundFormat&>(*this) = SoundFormat();
            return false;
        }
        bytesPerSample = container.riff ? container.bytesPerSample : 2;
        rate = m_header.sampleRate;
        channels = m_header.channels;
        // A usable "fact" count saves a pass over all the headers; 0 means it was absent or
        // rejected.
        const std::int64_t frames = container.fact > 0 ? container.fact : WalkLength();
        length = std::int32_t(std::min<std::int64_t>(frames, INT_MAX));
        ComputeLengthMs();
        kind = kSoundKindMpeg;
        // Needed after WalkLength, which has moved the read offset.
        Rewind();
        return true;
    }

    bool SndFileMP3::OpenCached(SoundCacheEntry* entry)
    {
        BeginOpen();
        if (!SndFile::OpenCached(entry))
            return false;
        // m_pcm is sized for at most two channels of two bytes. A wider format would make
        // Mp3StoreSamples write past its end.
        if (kind != kSoundKindMpeg || (bytesPerSample != 1 && bytesPerSample != 2) || channels < 1 || channels > 2)
        {
            ForgetCacheEntry();
            return false;
        }
        m_dataOffset = 0;
        if (!AllocateBuffers() || !FindStart())
        {
            // Read and Skip test the decoder, so dropping it is enough to make them return 0.
            m_decoder.reset();
            ForgetCacheEntry();
            return false;
        }
        kind = kSoundKindMpeg;
        Rewind();
        return true;
    }

    // The decoder is reset along with the offsets, because its state carries over from frame to
    // frame and would otherwise leak into the start of the replay.
    void SndFileMP3::Rewind()
    {
        m_position = 0;
        m_framesDecoded = 0;
        m_readOffset = m_startOffset;
        m_payload = m_previousPayload = 0;
        m_outFrames = m_outPosition = 0;
        if (m_decoder)
            m_decoder->Reset();
    }

    // Puts the next frame into m_pcm in the file's own channel count and sample width, whatever
    // the frame's header says about channels. On failure m_pcm and its counters keep their old
    // values, so a caller that had used up the buffer still finds it used up.
    bool SndFileMP3::DecodeFrame()
    {
        m_previousPayload = m_payload;
        Mp3Header h;
        if (!NextFrameHeader(h))
            return false;
        // Counted before the payload is read, so a frame that then fails is included.
        ++m_framesDecoded;
        if (ReadRaw(m_frame.get(), h.payload, m_readOffset) != h.payload)
            return false;
        m_readOffset += h.payload;
        m_payload = h.payload;
        if (!m_decoder->DecodeFrame(h, m_frame.get(), std::size_t(h.payload), m_samples.get()))
            return false;
        m_header = h;
        Mp3StoreSamples(m_samples.get(), h.samplesPerFrame, h.channels, channels, bytesPerSample, m_pcm.get());
        m_outFrames = h.samplesPerFrame;
        m_outPosition = 0;
        return true;
    }

    // Returns the frames copied, fewer than asked when the data ends or a frame fails. With 152
    // frames left in the buffer, a request for 500 copies those, decodes the next frame and copies
    // 348 of it.
    int SndFileMP3::Read(void* destination, int frames)
    {
        if (kind != kSoundKindMpeg || !m_decoder || frames <= 0)
            return 0;
        const int frameBytes = GetFrameBytes();
        auto* out = static_cast<std::uint8_t*>(destination);
        int copied = 0;
        while (copied < frames)
        {
            if (m_outPosition >= m_outFrames)
            {
                if (!DecodeFrame())
                    break;
                continue;
            }
            const int n = std::min(frames - copied, m_outFrames - m_outPosition);
            std::memcpy(out + std::size_t(copied) * std::size_t(frameBytes),
                        m_pcm.get() + std::size_t(m_outPosition) * std::size_t(frameBytes),
                        std::size_t(n) * std::size_t(frameBytes));
            m_outPosition += n;
            copied += n;
        }
        m_position += copied;
        return copied;
    }

    // Works in three steps: the rest of the buffer, whole frames by header, then part of a decoded
    // frame. To skip 3000 with 100 buffered and frames of 1152, it takes 100, then two frames to
    // reach 2404, then decodes one and starts 596 into it.
    int SndFileMP3::Skip(int frames)
    {
        if (kind != kSoundKindMpeg || !m_decoder || frames <= 0)
            return 0;
        int done = std::min(frames, m_outFrames - m_outPosition);
        m_outPosition += done;
        // Whole frames: headers only. The next decoded frame cannot reach back into what was skipped. Each frame is
        // measured by its own header, as a stream may change MPEG version (576 or 1152 samples) between frames; a
        // frame longer than what is left to skip is decoded instead, so that the skip never passes the count.
        bool skipped = false;
        Mp3Header h;
        while (done < frames)
        {
            // Kept so that a frame which is not skipped has its header read again by DecodeFrame.
            const std::int64_t at = m_readOffset;
            if (!NextWholeFrame(h) || h.samplesPerFrame > frames - done)
            {
                m_readOffset = at;
                break;
            }
            m_readOffset += h.payload;
            ++m_framesDecoded;
            done += h.samplesPerFrame;
            skipped = true;
        }
        // Done just when frames were passed over, so a skip within the buffer leaves the decoder's
        // state whole.
        if (skipped)
            m_decoder->DropReservoir();
        // The old buffer is used up by now, so decoding over it loses nothing. At the end of the
        // data this fails and the shorter count is returned.
        if (done < frames && DecodeFrame())
        {
            const int n = std::min(frames - done, m_outFrames);
            m_outPosition = n;
            done += n;
        }
        m_position += done;
        return done;
    }
}
