#pragma once
// Microsoft ADPCM (WAVE format tag 2) decoded block by block into 16-bit PCM as the channels read. Skips are
// remembered and carried out by the next Read: whole blocks are stepped over without decoding and the rest is
// decoded without output, so the state is exact at the new position.

#include "Qov/SoundCore/SndFile.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    class SndFileAdpcm : public SndFile
    {
    public:
        static constexpr int kMaxCoefficients = 7;
        static constexpr int kCodecDataBytes = 64; // block size, coefficient count, seven pairs: 32-bit each

        SndFileAdpcm() = default;
        ~SndFileAdpcm() override;

        bool OpenCached(SoundCacheEntry* entry) override;
        bool OpenStream(SoundSource* source) override;
        std::unique_ptr<std::uint8_t[]> GetCodecData() override;
        void Close(int id, SoundDataOwner* owner) override;
        int Read(void* destination, int frames) override;
        int Skip(int frames) override;
        void Rewind() override;

        std::int32_t GetBlockSize() const { return m_blockSize; }
        std::int32_t GetSamplesPerBlock() const { return m_samplesPerBlock; }
        std::int32_t GetCoefficientCount() const { return m_coefficientCount; }

        // ADPCM length in frames of `dataBytes` in blocks of `blockSize` for 1 or 2 channels (64-bit; the caller
        // clamps).
        static std::int64_t FramesOf(std::int64_t dataBytes, std::int32_t blockSize, int channels);

    private:
        struct ChannelState
        {
            std::int32_t predictor = 0;
            std::int32_t delta = 0;
            std::int32_t sample1 = 0;
            std::int32_t sample2 = 0;
        };

        static std::int16_t DecodeAdpcmNibble(ChannelState& state, const std::int32_t* pair, int nibble);
        // Reads and starts the next block; false when decoding ends (short block, bad predictor index).
        bool StartBlock();
        // Decodes up to `frames` frames of the current block into out (null: without output); the frames done.
        int DecodeInBlock(std::int16_t* out, int frames);
        // Decodes up to `frames` frames across blocks; the frames done.
        int Decode(std::int16_t* out, int frames);
        // Carries out the pending skip.
        void DoPendingSkip();
        void ResetBlocks();
        std::int32_t FramesPerBlock() const;

        std::int32_t m_pendingSkip = 0;
        ChannelState m_state[2];
        std::int32_t m_blockBytes = 0;      // bytes of the current block read
        std::int32_t m_blockFrames = 0;     // frames still to decode in it
        std::int32_t m_blockCursor = 0;     // next byte of the block to decode
        std::int32_t m_headerFrames = 0;    // of the two header frames, those still to output
        std::unique_ptr<std::uint8_t[]> m_block;
        std::int64_t m_readOffset = 0;      // of the next block within the data
        std::int32_t m_blockSize = 0;
        std::int32_t m_samplesPerBlock = 0;
        std::int32_t m_coefficientCount = 0;
        std::int32_t m_coefficients[kMaxCoefficients][2] = {};
    };
}
