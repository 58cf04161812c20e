#pragma once
// The container walk of the WAV decoders: "fmt " (16 to 50 bytes, judged by the decoder), "fact" (the frame
// count) and "data" (the coded data; the walk stops there). A "data" chunk that claims more bytes than the file
// holds is cut to the bytes present, so a truncated file plays what it has.

#include <cstdint>
#include <functional>

namespace Qov
{
    class SoundSource;

    struct WaveWalkResult
    {
        std::int64_t fact = 0;        // the "fact" frame count, 0 without one
        std::int64_t dataOffset = 0;
        std::int64_t dataBytes = 0;
    };

    // Walks the RIFF WAVE file of `source` (`fileBytes` long). `takeFormat` gets each "fmt " body of 16 to 50 bytes
    // and answers whether the decoder takes it (it logs why not). True when a "data" chunk follows a taken format;
    // every failure is logged with `name`.
    bool WalkWave(SoundSource& source, std::int64_t fileBytes, const char* name,
                  const std::function<bool(const std::uint8_t* body, std::uint32_t size)>& takeFormat,
                  WaveWalkResult& result);
}
