#pragma once
// Walks the chunks of a RIFF WAVE file held by a shared source: an 8-byte header (four-letter identifier, 32-bit
// little-endian size), the body, a pad byte after an odd size. The RIFF size field is ignored; the walk ends when
// fewer than 8 bytes remain. Every size read is checked against what is left of the file in 64-bit arithmetic.

#include <cstdint>

namespace Qov
{
    class SoundSource;

    struct RiffChunk
    {
        char id[4] = {};
        std::uint32_t size = 0;       // as declared
        std::int64_t body = 0;        // offset of the body in the file
        std::int64_t available = 0;   // bytes of the body the file holds: min(size, file length - body)

        bool Is(const char* tag) const
        {
            return id[0] == tag[0] && id[1] == tag[1] && id[2] == tag[2] && id[3] == tag[3];
        }
    };

    class RiffWalk
    {
    public:
        RiffWalk(SoundSource& source, std::int64_t fileBytes) : m_source(source), m_fileBytes(fileBytes) {}

        // True when bytes 0 to 3 are "RIFF" and 8 to 11 "WAVE"; the walk then starts at offset 12.
        bool Start();
        // The next chunk's header; false at the end of the walk (fewer than 8 bytes left, or a short read).
        bool Next(RiffChunk& chunk);
        // Reads up to `bytes` of the chunk's body from its start; the bytes read.
        int ReadBody(const RiffChunk& chunk, void* buffer, int bytes);

    private:
        SoundSource& m_source;
        std::int64_t m_fileBytes;
        std::int64_t m_offset = 12;
    };

    inline std::uint16_t RiffU16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
    inline std::int16_t RiffS16(const std::uint8_t* p) { return std::int16_t(RiffU16(p)); }
    inline std::uint32_t RiffU32(const std::uint8_t* p)
    {
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
}
