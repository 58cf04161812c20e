/*
 * Steps through a RIFF WAVE file chunk by chunk to find where the coded data lies, without reading
 * that data. A format body goes straight to the caller's check, a frame count is kept in the
 * result, and the data chunk ends the walk with its offset and size. Other chunks are passed over,
 * and a "fact" chunk behind the data is not seen.
 */
#include "Qov/SoundCore/WaveWalk.h"

#include "Qov/SoundCore/RiffWalk.h"
#include "Qov/SoundCore/SoundLog.h"

namespace Qov
{
    bool WalkWave(SoundSource& source, std::int64_t fileBytes, const char* name,
                  const std::function<bool(const std::uint8_t* body, std::uint32_t size)>& takeFormat,
                  WaveWalkResult& result)
    {
        result = WaveWalkResult();
        RiffWalk walk(source, fileBytes);
        if (!walk.Start())
        {
            SoundLogError("%s: not a RIFF WAVE file", name);
            return false;
        }
        bool haveFormat = false;
        RiffChunk chunk;
        while (walk.Next(chunk))
        {
            if (chunk.Is("fmt "))
            {
                std::uint8_t body[50];
                // Tested before the read because `body` holds 50 bytes: a chunk of 18 is read
                // whole, one of 14 or 52 ends the walk.
                if (chunk.size < 16 || chunk.size > 50)
                {
                    SoundLogError("%s: a \"fmt \" chunk of %u bytes", name, chunk.size);
                    return false;
                }
                if (walk.ReadBody(chunk, body, int(chunk.size)) != int(chunk.size))
                {
                    SoundLogError("%s: the \"fmt \" chunk is cut short", name);
                    return false;
                }
                if (!takeFormat(body, chunk.size))
                    return false;
                haveFormat = true;
            }
            else if (chunk.Is("fact"))
            {
                std::uint8_t count[4];
                if (walk.ReadBody(chunk, count, 4) != 4)
                {
                    SoundLogError("%s: the \"fact\" chunk is cut short", name);
                    return false;
                }
                result.fact = RiffU32(count);
            }
            else if (chunk.Is("data"))
            {
                if (!haveFormat)
                {
                    SoundLogError("%s: the \"data\" chunk comes before the format", name);
                    return false;
                }
                result.dataOffset = chunk.body;
                result.dataBytes = chunk.available;
                return true;
            }
        }
        // The chunks ran out before any data, and `haveFormat` tells the two causes apart.
        // `result` may already hold a frame count here.
        SoundLogError(haveFormat ? "%s: no \"data\" chunk after the format" : "%s: no \"fmt \" chunk", name);
        return false;
    }
}
