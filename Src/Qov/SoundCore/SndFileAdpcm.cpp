/*
 * Turns the 4-bit codes of an ADPCM stream into 16-bit samples. OpenStream takes the block layout
 * and coefficients from a WAVE source, while OpenCached rebuilds them from the bytes GetCodecData
 * wrote; both allocate the one-block buffer and finish with Rewind. Read carries out a pending
 * skip and then calls Decode, which alternates StartBlock (fill the buffer, load the header into
 * m_state) with DecodeInBlock (use it up). When m_headerFrames and m_blockFrames are both 0, the
 * next block is due. m_readOffset counts bytes by block and m_position counts frames, so the two
 * move separately.
 */
#include "Qov/SoundCore/SndFileAdpcm.h"

#include "Qov/SoundCore/RiffWalk.h"
#include "Qov/SoundCore/SoundCache.h"
#include "Qov/SoundCore/SoundLog.h"
#include "Qov/SoundCore/SoundSource.h"
#include "Qov/SoundCore/WaveWalk.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace Qov
{
    namespace
    {
        // Step multipliers in 1/256 units, indexed by the raw nibble: 230 shrinks the step for the
        // small codes (0 to 3 and -3 to -1), while 768 triples it for code 8, which means -8.
        constexpr std::int32_t kAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                                       768, 614, 512, 409, 307, 230, 230, 230};
        // Repeated shrinking would otherwise take the step to 0, where multiplying could never
        // raise it again.
        constexpr std::int64_t kAdpcmDeltaFloor = 16;
        // No real encoder comes near this; it keeps a crafted run of large nibbles from growing the delta past
        // what 32-bit arithmetic holds. Any delta above 65536 already saturates every non-zero nibble.
        constexpr std::int64_t kAdpcmDeltaCeiling = 1 << 24;

        // Each channel has a predictor byte, a 16-bit step and two 16-bit samples: 7 bytes in
        // mono, 14 in stereo.
        int HeaderBytes(int channels) { return 7 * channels; }

        // Checks the fields a decoder divides by or sizes its state from; logs the first bad one.
        bool CheckAdpcmShape(const char* name, std::uint32_t channels, std::uint32_t rate, std::uint32_t blockSize,
                             std::uint32_t coefficients)
        {
            // The channel count is tested first because the block size test multiplies by it and
            // m_state has room for two. A block that passes holds its whole header, so
            // FramesPerBlock is at least 2, and the coefficient limit keeps the pairs inside
            // m_coefficients.
            if (channels != 1 && channels != 2)
                SoundLogError("%s: ADPCM with %u channels (1 or 2 are decoded)", name, channels);
            else if (rate == 0)
                SoundLogError("%s: the sound format has a sample rate of 0", name);
            else if (rate > std::uint32_t(kSoundMaxRate))
                SoundLogError("%s: the sample rate %u is above %d", name, rate, kSoundMaxRate);
            else if (blockSize < std::uint32_t(HeaderBytes(int(channels))))
                SoundLogError("%s: an ADPCM block size of %u is below its %d-byte header", name, blockSize,
                              HeaderBytes(int(channels)));
            else if (coefficients > std::uint32_t(SndFileAdpcm::kMaxCoefficients))
                SoundLogError("%s: %u ADPCM coefficient pairs (at most 7)", name, coefficients);
            else
                return true;
            return false;
        }

        void PutAdpcm32(std::uint8_t* p, std::int32_t v)
        {
            // Going through unsigned keeps the bit pattern of negative coefficients: -1 is stored
            // as four 0xFF bytes and comes back as -1 in OpenCached.
            const auto u = std::uint32_t(v);
            p[0] = std::uint8_t(u);
            p[1] = std::uint8_t(u >> 8);
            p[2] = std::uint8_t(u >> 16);
            p[3] = std::uint8_t(u >> 24);
        }
    }

    // One sample from one nibble: the prediction from the two previous samples plus the nibble (-8 to 7) times the
    // step, clamped to 16 bits; the step then adapts to the nibble's size.
    inline std::int16_t SndFileAdpcm::DecodeAdpcmNibble(ChannelState& s, const std::int32_t* pair, int nibble)
    {
        // Coefficients are in 1/256 units. With samples 100 and 90, pair (512, -256), step 16 and
        // nibble 12 (-4), the prediction is (51200 - 23040) >> 8 = 110, the output 110 - 64 = 46
        // and the next step 307 * 16 >> 8 = 19. The sum needs 64 bits, since two products of
        // 16-bit extremes already reach 2^31.
        const std::int64_t predictor = (std::int64_t(s.sample1) * pair[0] + std::int64_t(s.sample2) * pair[1]) >> 8;
        std::int64_t value = predictor + std::int64_t(nibble >= 8 ? nibble - 16 : nibble) * s.delta;
        value = value < -32768 ? -32768 : value > 32767 ? 32767 : value;
        std::int64_t delta = (std::int64_t(kAdpcmAdaptation[nibble]) * s.delta) >> 8;
        delta = delta < kAdpcmDeltaFloor ? kAdpcmDeltaFloor : delta > kAdpcmDeltaCeiling ? kAdpcmDeltaCeiling : delta;
        s.delta = std::int32_t(delta);
        // The older sample must be replaced before the newer one is overwritten. The clamped value
        // is what enters the history, so the next prediction builds on what was output.
        s.sample2 = s.sample1;
        s.sample1 = std::int32_t(value);
        return std::int16_t(value);
    }

    // Virtual calls made in the base destructor no longer reach this class, so its own Close has
    // to run here.
    SndFileAdpcm::~SndFileAdpcm() { Close(0, nullptr); }

    std::int64_t SndFileAdpcm::FramesOf(std::int64_t dataBytes, std::int32_t blockSize, int channels)
    {
        // Also keeps the divisions below from dividing by zero.
        if (blockSize <= 0 || dataBytes <= 0)
            return 0;
        const std::int64_t blocks = dataBytes / blockSize;
        const std::int64_t rest = dataBytes % blockSize;
        // A stereo block gives 2 header frames plus one per byte after its 14-byte header, hence
        // size - 12. A short tail counts only if it has at least one byte past the header. With
        // 1024-byte blocks, 2100 bytes are 2 blocks and 52 bytes: 2 * 1012 + 40 = 2064 frames.
        if (channels == 2)
            return blocks * (blockSize - 12) + (rest >= 15 ? rest - 12 : 0);
        // Mono packs two frames into a byte after a 7-byte header: 2 + 2 * (size - 7) = 2 * (size
        // - 6), so a 256-byte block holds 500 frames.
        return 2 * (blocks * (blockSize - 6) + (rest >= 8 ? rest - 6 : 0));
    }

    bool SndFileAdpcm::OpenStream(SoundSource* source)
    {
        BeginOpen();
        if (!source || !source->IsOpen())
            return false;
        // Set before validation because Name and the log lines take the file's name from the
        // source.
        m_source = source;
        const char* name = Name();
        auto takeFormat = [&](const std::uint8_t* f, std::uint32_t size) {
            if (RiffU16(f) != 2)
            {
                SoundLogError("%s: format tag %u is not ADPCM", name, unsigned(RiffU16(f)));
                return false;
            }
            // The coefficient count occupies bytes 20 and 21, so a shorter chunk must be refused
            // before it is read.
            if (size < 22)
            {
                SoundLogError("%s: an ADPCM \"fmt \" chunk of %u bytes holds no coefficient count", name, size);
                return false;
            }
            const std::uint32_t count = RiffU16(f + 20);
            if (!CheckAdpcmShape(name, RiffU16(f + 2), RiffU32(f + 4), RiffU16(f + 12), count))
                return false;
            // Each pair takes 4 bytes after the 22 fixed ones, so 7 pairs need a chunk of at least
            // 50 bytes. The count is already limited to 7 here, which keeps the product small.
            if (size < count * 4 + 22)
            {
                SoundLogError("%s: %u ADPCM coefficient pairs do not fit a \"fmt \" chunk of %u bytes", name, count,
                              size);
                return false;
            }
            channels = RiffU16(f + 2);
            rate = std::int32_t(RiffU32(f + 4));
            m_blockSize = RiffU16(f + 12);
            m_samplesPerBlock = RiffU16(f + 18);
            m_coefficientCount = std::int32_t(count);
            // Clears pairs left from an earlier open, as GetCodecData stores all seven whatever
            // the count.
            std::memset(m_coefficients, 0, sizeof m_coefficients);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                m_coefficients[i][0] = RiffS16(f + 22 + 4 * i);
                m_coefficients[i][1] = RiffS16(f + 24 + 4 * i);
            }
            bytesPerSample = 2;
            return true;
        };
        std::int64_t fileBytes = 0;
        WaveWalkResult found;
        bool valid = SourceSize(source, fileBytes) && WalkWave(*source, fileBytes, name, takeFormat, found);
        if (valid)
        {
            m_block.reset(new (std::nothrow) std::uint8_t[std::size_t(m_blockSize)]);
            valid = m_block != nullptr;
        }
        if (!valid)
        {
            // The format callback may have filled in fields before the walk failed, so the whole
            // format is reset. The source pointer is simply dropped, without going through Close.
            m_source = nullptr;
            m_dataBytes = 0;
            m_dataOffset = 0;
            static_cast<SoundFormat&>(*this) = SoundFormat();
            return false;
        }
        m_dataOffset = std::int32_t(found.dataOffset);
        m_dataBytes = std::int32_t(found.dataBytes);
        std::int64_t frames = FramesOf(m_dataBytes, m_blockSize, channels);
        // The fact count can only shorten the sound, for instance to cut padding in the last
        // block; 0 or a count beyond the data is ignored.
        if (found.fact > 0 && found.fact < frames)
            frames = found.fact;
        // Mono yields almost two frames a byte, so data near 2 GB can exceed the 32-bit length.
        length = std::int32_t(frames > INT_MAX ? INT_MAX : frames);
        ComputeLengthMs();
        Rewind();
        // Set last, because Read, Skip and GetCodecData refuse to work until the kind is ADPCM.
        kind = kSoundKindAdpcm;
        return true;
    }

    bool SndFileAdpcm::OpenCached(SoundCacheEntry* entry)
    {
        BeginOpen();
        if (!SndFile::OpenCached(entry))
            return false;
        const std::uint8_t* codec = entry->codecData.get();
        bool ok = kind == kSoundKindAdpcm && codec;
        if (ok)
        {
            m_blockSize = std::int32_t(RiffU32(codec));
            m_coefficientCount = std::int32_t(RiffU32(codec + 4));
            // The values are checked again before they size the buffer or bound an index. 0xFFFF
            // is the most that the 16-bit field read by OpenStream can give, and a negative
            // coefficient count becomes a huge unsigned one and is refused.
            ok = m_blockSize > 0 && m_blockSize <= 0xFFFF && bytesPerSample == 2 &&
                 CheckAdpcmShape("(cached)", std::uint32_t(channels), std::uint32_t(rate), std::uint32_t(m_blockSize),
                                 std::uint32_t(m_coefficientCount));
        }
        if (ok)
        {
            for (int i = 0; i < kMaxCoefficients; ++i)
            {
                m_coefficients[i][0] = std::int32_t(RiffU32(codec + 8 + 8 * i));
                m_coefficients[i][1] = std::int32_t(RiffU32(codec + 12 + 8 * i));
            }
            m_block.reset(new (std::nothrow) std::uint8_t[std::size_t(m_blockSize)]);
            ok = m_block != nullptr;
        }
        if (!ok)
        {
            m_block.reset();
            ForgetCacheEntry();
            return false;
        }
        ComputeLengthMs();
        Rewind();
        return true;
    }

    std::unique_ptr<std::uint8_t[]> SndFileAdpcm::GetCodecData()
    {
        if (kind != kSoundKindAdpcm)
            return nullptr;
        std::unique_ptr<std::uint8_t[]> codec(new (std::nothrow) std::uint8_t[kCodecDataBytes]);
        if (!codec)
            return nullptr;
        // The layout must match OpenCached byte for byte: block size at 0, count at 4, then pair i
        // at 8 + 8 * i. The last pair starts at 56 and ends the 64 bytes.
        PutAdpcm32(codec.get(), m_blockSize);
        PutAdpcm32(codec.get() + 4, m_coefficientCount);
        for (int i = 0; i < kMaxCoefficients; ++i)
        {
            PutAdpcm32(codec.get() + 8 + 8 * i, m_coefficients[i][0]);
            PutAdpcm32(codec.get() + 12 + 8 * i, m_coefficients[i][1]);
        }
        return codec;
    }

    void SndFileAdpcm::Close(int id, SoundDataOwner* owner)
    {
        m_block.reset();
        SndFile::Close(id, owner);
    }

    void SndFileAdpcm::ResetBlocks()
    {
        // Leaves m_readOffset alone, so the next StartBlock carries on with the following block.
        m_blockBytes = 0;
        m_blockFrames = 0;
        m_blockCursor = 0;
        m_headerFrames = 0;
    }

    void SndFileAdpcm::Rewind()
    {
        ResetBlocks();
        m_readOffset = 0;
        m_position = 0;
        // A skip still pending belongs to the old position; if kept, the next Read would start
        // past the first frame.
        m_pendingSkip = 0;
    }

    std::int32_t SndFileAdpcm::FramesPerBlock() const
    {
        return channels == 2 ? m_blockSize - 12 : 2 * m_blockSize - 12;
    }

    bool SndFileAdpcm::StartBlock()
    {
        // Cleared first so that a failure below leaves no frames of the previous block to decode.
        ResetBlocks();
        if (!m_block || m_readOffset >= m_dataBytes)
            return false;
        const int got = ReadRaw(m_block.get(), m_blockSize, m_readOffset);
        if (got > 0)
            m_readOffset += got;
        m_blockBytes = got;
        const std::uint8_t* b = m_block.get();
        if (channels == 2)
        {
            if (got < 14)
                return false;
            // Stereo headers interleave the channels field by field: predictors at 0 and 1, steps
            // at 2 and 4, newer samples at 6 and 8, older ones at 10 and 12.
            for (int c = 0; c < 2; ++c)
            {
                ChannelState& s = m_state[c];
                s.predictor = b[c];
                s.delta = RiffS16(b + 2 + 2 * c);
                s.sample1 = RiffS16(b + 6 + 2 * c);
                s.sample2 = RiffS16(b + 10 + 2 * c);
            }
            // Uses the bytes actually read, so a short last block still plays: 52 bytes give 38
            // frames here plus the 2 from the header, the same 40 that FramesOf counts.
            m_blockFrames = got - 14;
        }
        else
        {
            if (got < 7)
                return false;
            ChannelState& s = m_state[0];
            s.predictor = b[0];
            s.delta = RiffS16(b + 1);
            s.sample1 = RiffS16(b + 3);
            s.sample2 = RiffS16(b + 5);
            m_blockFrames = (got - 7) * 2;
        }
        // The predictor byte can be up to 255 and indexes m_coefficients, so it must be below the
        // count. The reset also withdraws the frame count set above.
        for (int c = 0; c < channels; ++c)
            if (m_state[c].predictor >= m_coefficientCount)
            {
                ResetBlocks();
                return false;
            }
        m_headerFrames = 2;
        return true;
    }

    int SndFileAdpcm::DecodeInBlock(std::int16_t* out, int frames)
    {
        const int ch = channels;
        int done = 0;
        while (done < frames && m_headerFrames > 0)
        {
            // The header's older sample is the first frame, the newer one the second.
            for (int c = 0; c < ch; ++c)
            {
                // The state is only read: these two samples are already the history that the first
                // nibble's prediction needs.
                const ChannelState& s = m_state[c];
                if (out)
                    *out++ = std::int16_t(m_headerFrames == 2 ? s.sample2 : s.sample1);
            }
            --m_headerFrames;
            ++done;
        }
        const std::uint8_t* nibbles = m_block.get() + HeaderBytes(ch);
        if (ch == 2)
        {
            // One byte a frame: left in the high nibble, right in the low one.
            ChannelState left = m_state[0], right = m_state[1];
            const std::int32_t* leftPair = m_coefficients[left.predictor];
            const std::int32_t* rightPair = m_coefficients[right.predictor];
            const int n = std::min(frames - done, m_blockFrames);
            for (int i = 0; i < n; ++i)
            {
                const std::uint8_t byte = nibbles[m_blockCursor + i];
                const std::int16_t l = DecodeAdpcmNibble(left, leftPair, byte >> 4);
                const std::int16_t r = DecodeAdpcmNibble(right, rightPair, byte & 0x0F);
                if (out)
                {
                    *out++ = l;
                    *out++ = r;
                }
            }
            m_state[0] = left;
            m_state[1] = right;
            m_blockCursor += n;
            m_blockFrames -= n;
            done += n;
        }
        else
        {
            // Two frames a byte, high nibble first.
            ChannelState state = m_state[0];
            const std::int32_t* pair = m_coefficients[state.predictor];
            const int n = std::min(frames - done, m_blockFrames);
            for (int i = 0; i < n; ++i)
            {
                // In mono the cursor counts nibbles, not bytes, so a read may stop in the middle
                // of a byte: cursor 5 resumes at the low nibble of byte 2.
                const int index = m_blockCursor + i;
                const std::uint8_t byte = nibbles[index >> 1];
                const std::int16_t v = DecodeAdpcmNibble(state, pair, index & 1 ? byte & 0x0F : byte >> 4);
                if (out)
                    *out++ = v;
            }
            m_state[0] = state;
            m_blockCursor += n;
            m_blockFrames -= n;
            done += n;
        }
        return done;
    }

    int SndFileAdpcm::Decode(std::int16_t* out, int frames)
    {
        int done = 0;
        while (done < frames)
        {
            // A started block always has its 2 header frames, so each pass makes progress and the
            // loop ends with the request or the data.
            if (m_headerFrames == 0 && m_blockFrames == 0 && !StartBlock())
                break;
            done += DecodeInBlock(out ? out + std::size_t(done) * std::size_t(channels) : nullptr, frames - done);
        }
        return done;
    }

    void SndFileAdpcm::DoPendingSkip()
    {
        if (m_pendingSkip <= 0)
            return;
        std::int32_t skip = m_pendingSkip;
        m_pendingSkip = 0;
        // Skip has already moved the position forward. It is taken back and then advanced by the
        // frames really passed, so it stays right if the data ends early.
        m_position -= skip;
        // The rest of the current block is decoded without output: its state carries on from its own samples.
        std::int32_t n = DecodeInBlock(nullptr, skip);
        m_position += n;
        skip -= n;
        // Whole blocks are stepped over unread; the block after them starts from its own header.
        const std::int32_t perBlock = FramesPerBlock();
        // If skip is still above 0 the current block is used up, so m_readOffset is at a block
        // start. From a fresh start with 1024-byte stereo blocks, a skip of 3000 steps over two
        // blocks (2024 frames) and leaves 976 to decode. A short last block fails the size test
        // and goes to Decode.
        while (perBlock > 0 && skip >= perBlock && std::int64_t(m_readOffset) + m_blockSize <= m_dataBytes)
        {
            m_readOffset += m_blockSize;
            m_position += perBlock;
            skip -= perBlock;
        }
        n = Decode(nullptr, skip);
        m_position += n;
    }

    int SndFileAdpcm::Read(void* destination, int frames)
    {
        if (kind != kSoundKindAdpcm || frames <= 0)
            return 0;
        // Must come before decoding, or the output would come from the place before the skip.
        DoPendingSkip();
        const int n = Decode(static_cast<std::int16_t*>(destination), frames);
        m_position += n;
        return n;
    }

    int SndFileAdpcm::Skip(int frames)
    {
        if (kind != kSoundKindAdpcm)
            return 0;
        std::int64_t n = frames;
        // m_position already includes earlier pending skips, so their sum cannot pass the length.
        // At 900 of 1000 frames, Skip(300) returns 100 and a second call returns 0.
        if (n > std::int64_t(length) - m_position)
            n = std::int64_t(length) - m_position;
        if (n <= 0)
            return 0;
        m_pendingSkip += std::int32_t(n);
        m_position += std::int32_t(n);
        return int(n);
    }
}
