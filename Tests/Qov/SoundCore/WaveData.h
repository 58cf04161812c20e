#pragma once
// RIFF WAVE files built byte by byte for the sound tests, and small helpers to open and read them.

#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/SoundCore/SndFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QovTest
{
    using SoundBytes = std::string;

    inline void Put16(SoundBytes& b, unsigned v)
    {
        b += char(v & 0xFF);
        b += char(v >> 8 & 0xFF);
    }
    inline void Put32(SoundBytes& b, std::uint32_t v)
    {
        Put16(b, v & 0xFFFF);
        Put16(b, v >> 16);
    }

    // One chunk: identifier, size (the body's length unless given), body and the pad byte after an odd size.
    inline SoundBytes Chunk(const char* id, const SoundBytes& body, long long declared = -1)
    {
        SoundBytes c(id, 4);
        Put32(c, std::uint32_t(declared < 0 ? body.size() : std::uint64_t(declared)));
        c += body;
        if (body.size() & 1)
            c += '\0';
        return c;
    }

    inline SoundBytes Riff(const SoundBytes& chunks)
    {
        SoundBytes r("RIFF", 4);
        Put32(r, std::uint32_t(4 + chunks.size()));
        return r + "WAVE" + chunks;
    }

    // A "fmt " body: tag, channels, rate, bytes a second, block align, bits; padded with zeros to `size` bytes.
    inline SoundBytes FmtBody(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, unsigned size = 16,
                              unsigned blockAlign = 0)
    {
        SoundBytes b;
        Put16(b, tag);
        Put16(b, channels);
        Put32(b, rate);
        Put32(b, rate * channels * (bits / 8));
        Put16(b, blockAlign ? blockAlign : channels * (bits / 8));
        Put16(b, bits);
        b.resize(size, '\0');
        return b;
    }

    // The standard seven MS-ADPCM coefficient pairs.
    inline const std::vector<std::pair<int, int>>& StandardCoefficients()
    {
        static const std::vector<std::pair<int, int>> pairs = {
            {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
        return pairs;
    }

    // An ADPCM "fmt " body of 22 + 4 × pairs bytes (or `size`), with the given block size.
    inline SoundBytes AdpcmFmtBody(unsigned channels, std::uint32_t rate, unsigned blockSize,
                                   const std::vector<std::pair<int, int>>& pairs, int size = -1,
                                   int countField = -1)
    {
        SoundBytes b;
        Put16(b, 2);
        Put16(b, channels);
        Put32(b, rate);
        Put32(b, rate * blockSize / 1000);
        Put16(b, blockSize);
        Put16(b, 4);
        Put16(b, 32);
        const unsigned perBlock = channels && blockSize >= 7 * channels ? (blockSize - 7 * channels) * 2 / channels + 2 : 0;
        Put16(b, perBlock);
        Put16(b, countField < 0 ? unsigned(pairs.size()) : unsigned(countField));
        for (const auto& p : pairs)
        {
            Put16(b, unsigned(p.first) & 0xFFFF);
            Put16(b, unsigned(p.second) & 0xFFFF);
        }
        if (size >= 0)
            b.resize(std::size_t(size), '\0');
        return b;
    }

    // Interleaved 16-bit samples as little-endian bytes.
    inline SoundBytes Pcm16(const std::vector<std::int16_t>& samples)
    {
        SoundBytes b;
        for (std::int16_t s : samples)
            Put16(b, std::uint16_t(s));
        return b;
    }

    // A deterministic test signal: two sines and a little noise, frames × channels samples.
    inline std::vector<std::int16_t> Signal(int frames, int channels, std::uint32_t seed = 1)
    {
        std::vector<std::int16_t> s;
        std::uint32_t x = seed;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                x = x * 1664525u + 1013904223u;
                const double t = i / 22050.0;
                const double v = 9000.0 * __builtin_sin(6.2831853 * (440.0 + 110.0 * c) * t) +
                                 6000.0 * __builtin_sin(6.2831853 * 1375.0 * t) + double(int(x >> 20) - 2048);
                s.push_back(std::int16_t(v));
            }
        return s;
    }

    // Reads everything a file delivers in pieces of `chunk` frames, until the first short read.
    inline std::vector<std::uint8_t> ReadAllFrames(Qov::SndFile& file, int chunk)
    {
        std::vector<std::uint8_t> all;
        std::vector<std::uint8_t> buffer(std::size_t(chunk) * std::size_t(file.GetFrameBytes()));
        for (;;)
        {
            const int got = file.Read(buffer.data(), chunk);
            if (got > 0)
                all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got) * file.GetFrameBytes());
            if (got < chunk)
                return all;
        }
    }
}
