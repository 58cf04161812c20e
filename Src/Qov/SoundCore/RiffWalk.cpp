/*
 * Steps through the chunks of a RIFF WAVE source by file offset. Start checks the 12-byte header,
 * Next reads one chunk header and moves on, and ReadBody works from the chunk's own offset, so it
 * leaves the walk where it was.
 */
#include "Qov/SoundCore/RiffWalk.h"

#include "Qov/SoundCore/SoundSource.h"

#include <cstring>

namespace Qov
{
    bool RiffWalk::Start()
    {
        std::uint8_t header[12];
        m_offset = 12;
        if (m_fileBytes < 12 || m_source.ReadAt(header, 12, 0) != 12)
            return false;
        return std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
    }

    bool RiffWalk::Next(RiffChunk& chunk)
    {
        if (m_fileBytes - m_offset < 8)
            return false;
        std::uint8_t header[8];
        if (m_source.ReadAt(header, 8, m_offset) != 8)
            return false;
        std::memcpy(chunk.id, header, 4);
        chunk.size = RiffU32(header + 4);
        chunk.body = m_offset + 8;
        const std::int64_t left = m_fileBytes - chunk.body;
        chunk.available = std::int64_t(chunk.size) < left ? std::int64_t(chunk.size) : left;
        // Advances by the declared size, not the available one: size 5 at body 20 gives 26. A
        // truncated chunk puts the offset past the end, and the next call then returns false.
        m_offset = chunk.body + std::int64_t(chunk.size) + (chunk.size & 1);
        return true;
    }

    int RiffWalk::ReadBody(const RiffChunk& chunk, void* buffer, int bytes)
    {
        if (bytes > chunk.available)
            bytes = int(chunk.available);
        return bytes > 0 ? m_source.ReadAt(buffer, bytes, chunk.body) : 0;
    }
}
