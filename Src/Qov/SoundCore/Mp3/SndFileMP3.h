#pragma once
// MPEG-1 and MPEG-2 Layer III sound, decoded one frame at a time as the channels read: raw streams (optionally led
// by an ID3v2 tag) and RIFF WAVE files with format tag 0x55.

#include "Qov/SoundCore/Mp3/Mp3Decoder.h"
#include "Qov/SoundCore/SndFile.h"

#include <cstdint>
#include <memory>

namespace Qov
{
    // Float samples (full scale 1.0) to the output format: 16-bit sample × 32768 or 8-bit sample × 127 + 128,
    // rounded to the nearest step (halves away from zero) and clamped. A frame of one channel count is spread or
    // mixed to the file's count.
    void Mp3StoreSamples(const float* in, int frames, int inChannels, int outChannels, int bytesPerSample,
                         std::uint8_t* out);

    class SndFileMP3 : public SndFile
    {
    public:
        static constexpr int kMaxFrameSamples = 1152;

        SndFileMP3() = default;
        ~SndFileMP3() override;

        bool OpenCached(SoundCacheEntry* entry) override;
        bool OpenStream(SoundSource* source) override;
        void Close(int id, SoundDataOwner* owner) override;
        int Read(void* destination, int frames) override;
        int Skip(int frames) override;
        void Rewind() override;

        std::int64_t GetStartOffset() const { return m_startOffset; }
        int GetFramesDecoded() const { return m_framesDecoded; }

    private:
        bool AllocateBuffers();
        // The ID3v2 tag's end (0 without one) and the first frame header after it; false (logged) without one.
        bool FindStart();
        // Reads the header at the read offset, searching byte by byte for the sync; false at the end of the data
        // or on a header that is not decoded here.
        bool NextFrameHeader(Mp3Header& header);
        // The same, false too when the frame's payload runs past the end of the data: such a frame does not play,
        // so the length and a skip leave it out as reading does.
        bool NextWholeFrame(Mp3Header& header);
        bool DecodeFrame();
        std::int64_t WalkLength();

        std::unique_ptr<Mp3Decoder> m_decoder; // reservoir, overlap and synthesis state
        std::unique_ptr<std::uint8_t[]> m_frame;
        std::unique_ptr<float[]> m_samples;
        std::unique_ptr<std::uint8_t[]> m_pcm; // one decoded frame in the output format
        Mp3Header m_header;
        std::int64_t m_startOffset = 0;
        std::int64_t m_readOffset = 0;
        int m_framesDecoded = 0;
        int m_payload = 0;
        int m_previousPayload = 0;
        int m_outFrames = 0; // frames held by m_pcm
        int m_outPosition = 0;
    };
}
