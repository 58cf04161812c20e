// MS-ADPCM: lengths, the block decoding against hand-computed samples, skipping, and sox as an oracle.
#include "SoundTestFiles.h"

#include "Qov/SoundCore/SndFileAdpcm.h"
#include "Qov/SoundCore/SoundLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace Qov;
using namespace QovTest;

namespace
{
    SoundBytes MonoBlock(int predictor, int delta, int sample1, int sample2, const SoundBytes& nibbles)
    {
        SoundBytes b(1, char(predictor));
        Put16(b, unsigned(delta) & 0xFFFF);
        Put16(b, unsigned(sample1) & 0xFFFF);
        Put16(b, unsigned(sample2) & 0xFFFF);
        return b + nibbles;
    }

    SoundBytes StereoBlock(const int predictor[2], const int delta[2], const int sample1[2], const int sample2[2],
                           const SoundBytes& nibbles)
    {
        SoundBytes b;
        b += char(predictor[0]);
        b += char(predictor[1]);
        for (const int* field : {delta, sample1, sample2})
        {
            Put16(b, unsigned(field[0]) & 0xFFFF);
            Put16(b, unsigned(field[1]) & 0xFFFF);
        }
        return b + nibbles;
    }

    SoundBytes AdpcmFile(int channels, unsigned blockSize, const SoundBytes& data, long long fact = -1)
    {
        SoundBytes chunks = Chunk("fmt ", AdpcmFmtBody(unsigned(channels), 22050, blockSize, StandardCoefficients()));
        if (fact >= 0)
        {
            SoundBytes count;
            Put32(count, std::uint32_t(fact));
            chunks += Chunk("fact", count);
        }
        return Riff(chunks + Chunk("data", data));
    }

    std::vector<std::int16_t> Samples(const std::vector<std::uint8_t>& bytes)
    {
        std::vector<std::int16_t> s(bytes.size() / 2);
        std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }

    // Blocks of pseudo-random nibbles behind valid headers: every path of the decoder, deterministic.
    SoundBytes NoiseBlocks(int channels, int blockSize, int blocks, int tailBytes, std::uint32_t seed)
    {
        SoundBytes data;
        std::uint32_t x = seed;
        auto next = [&] {
            x = x * 1103515245u + 12345u;
            return x >> 16;
        };
        for (int b = 0; b <= blocks; ++b)
        {
            const int bytes = b < blocks ? blockSize : tailBytes;
            if (bytes <= 0)
                break;
            SoundBytes block;
            for (int c = 0; c < channels; ++c)
                block += char(next() % 7);
            for (int field = 0; field < 3; ++field)
                for (int c = 0; c < channels; ++c)
                    Put16(block, field == 0 ? 16 + next() % 600 : next() & 0xFFFF);
            while (int(block.size()) < bytes)
                block += char(next() & 0xFF);
            data += block.substr(0, std::size_t(bytes));
        }
        return data;
    }

    TEST(SndFileAdpcm, LengthFollowsBlocksAndPartialBlocks)
    {
        struct Case
        {
            int channels;
            int blockSize;
            int dataBytes;
            int frames;
        };
        const Case cases[] = {
            {1, 256, 1024, 2000}, {1, 256, 1031, 2000}, {1, 256, 1032, 2004}, {1, 256, 1030, 2000},
            {2, 512, 1024, 1000}, {2, 512, 1038, 1000}, {2, 512, 1039, 1003}, {1, 7, 70, 20},
            {2, 14, 28, 4},
        };
        SoundFolder sounds;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.channels) + " channels, block " + std::to_string(c.blockSize) + ", " +
                         std::to_string(c.dataBytes) + " bytes");
            EXPECT_EQ(SndFileAdpcm::FramesOf(c.dataBytes, c.blockSize, c.channels), c.frames);
            auto file = sounds.Open("len.wav", AdpcmFile(c.channels, unsigned(c.blockSize),
                                                        SoundBytes(std::size_t(c.dataBytes), '\0')));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->kind, kSoundKindAdpcm);
            EXPECT_EQ(file->bytesPerSample, 2);
            EXPECT_EQ(file->length, c.frames);
        }
        // A "fact" count below the blocks' frames is the length; 0 or more is ignored.
        for (long long fact : {0LL, 1500LL, 2000LL, 5000LL})
        {
            auto file = sounds.Open("fact.wav", AdpcmFile(1, 256, SoundBytes(1024, '\0'), fact));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->length, fact == 1500 ? 1500 : 2000) << fact;
        }
    }

    struct NibbleCase
    {
        const char* what;
        SoundBytes block;
        std::vector<std::int16_t> expected;
        unsigned blockSize; // 0: the block's own length
    };

    TEST(SndFileAdpcm, DecodesNibblesAsComputedByHand)
    {
        SoundBytes everyPredictor;
        std::vector<std::int16_t> everyPredictorOut;
        // s1 1000, s2 -600, delta 64; nibbles 2 then 0 with each of the seven coefficient pairs.
        const std::int16_t second[7][2] = {{1128, 1128}, {2728, 4456}, {128, 0},   {728, 796},
                                           {1065, 998},  {2412, 3521}, {2203, 2467}};
        for (int p = 0; p < 7; ++p)
        {
            everyPredictor += MonoBlock(p, 64, 1000, -600, "\x20");
            everyPredictorOut.insert(everyPredictorOut.end(), {-600, 1000, second[p][0], second[p][1]});
        }
        const NibbleCase cases[] = {
            // delta 20 -> 17 -> 16 (floor) -> 16 -> 38
            {"delta floor", MonoBlock(0, 20, 100, 50, "\x11\xF7"), {50, 100, 120, 137, 121, 233}, 0},
            {"clamp high", MonoBlock(1, 1000, 32000, 0, "\x78"), {0, 32000, 32767, 14350}, 0},
            {"clamp low", MonoBlock(1, 1000, -32000, 0, "\x87"), {0, -32000, -32768, -12536}, 0},
            {"arithmetic shift", MonoBlock(3, 16, -1, 0, SoundBytes(1, '\0')), {0, -1, -1, -1}, 0},
            {"every predictor", everyPredictor, everyPredictorOut, 8},
        };
        SoundFolder sounds;
        for (const NibbleCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            const unsigned blockSize = c.blockSize ? c.blockSize : unsigned(c.block.size());
            auto file = sounds.Open("nibbles.wav", AdpcmFile(1, blockSize, c.block));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->length, int(c.expected.size()));
            EXPECT_EQ(Samples(ReadAllFrames(*file, 3)), c.expected);
        }
        // Stereo: the high nibble is the left channel.
        const int predictor[2] = {0, 2}, delta[2] = {16, 16}, sample1[2] = {10, 20}, sample2[2] = {5, 6};
        auto stereo = sounds.Open("stereo.wav", AdpcmFile(2, 15, StereoBlock(predictor, delta, sample1, sample2, "\x1F")));
        ASSERT_NE(stereo, nullptr);
        EXPECT_EQ(Samples(ReadAllFrames(*stereo, 2)), (std::vector<std::int16_t>{5, 6, 10, 20, 26, -16}));
        // A predictor index not below the coefficient count ends decoding at that block.
        auto bad = sounds.Open("bad.wav", AdpcmFile(1, 8, MonoBlock(0, 16, 1, 2, "\x00") + MonoBlock(7, 16, 1, 2, "\x00")));
        ASSERT_NE(bad, nullptr);
        std::int16_t out[8];
        EXPECT_EQ(bad->Read(out, 8), 4);
    }

    TEST(SndFileAdpcm, SkipThenReadEqualsReadingThrough)
    {
        struct Layout
        {
            int channels;
            int blockSize;
            int tailBytes;
        };
        SoundFolder sounds;
        for (const Layout& layout : {Layout{1, 256, 100}, Layout{2, 512, 301}, Layout{2, 36, 0}})
        {
            const SoundBytes data = NoiseBlocks(layout.channels, layout.blockSize, 40, layout.tailBytes, 7);
            sounds.folder.Write("noise.wav", AdpcmFile(layout.channels, unsigned(layout.blockSize), data));
            auto reference = sounds.OpenExisting("noise.wav");
            ASSERT_NE(reference, nullptr);
            const std::vector<std::uint8_t> whole = ReadAllFrames(*reference, 4096);
            const int frameBytes = reference->GetFrameBytes();
            const int length = reference->length;
            ASSERT_EQ(int(whole.size()) / frameBytes, length);
            const int perBlock = layout.channels == 2 ? layout.blockSize - 12 : 2 * layout.blockSize - 12;
            for (int offset : {0, 1, 2, 3, perBlock - 1, perBlock, perBlock + 1, perBlock + 2, 2 * perBlock + 5,
                               10000, length - 1, length})
            {
                if (offset > length)
                    continue;
                for (int piece : {1, 7, 500, 4096})
                {
                    SCOPED_TRACE(std::to_string(layout.channels) + " channels, skip " + std::to_string(offset) +
                                 ", pieces of " + std::to_string(piece));
                    auto file = sounds.OpenExisting("noise.wav");
                    ASSERT_NE(file, nullptr);
                    // Two skips in a row add up.
                    ASSERT_EQ(file->Skip(offset / 3), offset / 3);
                    ASSERT_EQ(file->Skip(offset - offset / 3), offset - offset / 3);
                    EXPECT_EQ(file->GetPosition(), offset);
                    const std::vector<std::uint8_t> tail = ReadAllFrames(*file, piece);
                    ASSERT_EQ(tail.size(), whole.size() - std::size_t(offset) * std::size_t(frameBytes));
                    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + std::ptrdiff_t(offset) * frameBytes));
                }
            }
            // A skip from the middle of a block, after reading.
            auto file = sounds.OpenExisting("noise.wav");
            std::vector<std::uint8_t> head(std::size_t(37) * std::size_t(frameBytes));
            ASSERT_EQ(file->Read(head.data(), 37), 37);
            ASSERT_EQ(file->Skip(perBlock * 2 + 3), perBlock * 2 + 3);
            const std::vector<std::uint8_t> rest = ReadAllFrames(*file, 64);
            const std::size_t at = std::size_t(37 + perBlock * 2 + 3) * std::size_t(frameBytes);
            ASSERT_EQ(rest.size(), whole.size() - at);
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + std::ptrdiff_t(at)));
            // Rewind starts again from the first block.
            file->Rewind();
            EXPECT_EQ(ReadAllFrames(*file, 999), whole);
        }
    }

    TEST(SndFileAdpcm, RefusesFormatsItCannotDecode)
    {
        struct Case
        {
            const char* what;
            SoundBytes fmt;
            const char* message;
        };
        const auto& pairs = StandardCoefficients();
        std::vector<std::pair<int, int>> eight = pairs;
        eight.emplace_back(1, 1);
        const Case cases[] = {
            {"3 channels", AdpcmFmtBody(3, 22050, 512, pairs), "3 channels"},
            {"0 channels", AdpcmFmtBody(0, 22050, 512, pairs), "0 channels"},
            {"rate 0", AdpcmFmtBody(1, 0, 256, pairs), "sample rate of 0"},
            {"rate above 192000", AdpcmFmtBody(1, 400000, 256, pairs), "above 192000"},
            {"block size 0", AdpcmFmtBody(1, 22050, 0, pairs), "block size of 0"},
            {"stereo block below its header", AdpcmFmtBody(2, 22050, 13, pairs), "block size of 13"},
            {"mono block below its header", AdpcmFmtBody(1, 22050, 6, pairs), "block size of 6"},
            {"eight coefficient pairs", AdpcmFmtBody(1, 22050, 256, eight, 50, 8), "8 ADPCM coefficient pairs"},
            {"coefficients beyond the chunk", AdpcmFmtBody(1, 22050, 256, pairs, 40), "do not fit"},
            {"no coefficient count", AdpcmFmtBody(1, 22050, 256, pairs, 20), "no coefficient count"},
        };
        SoundFolder sounds;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            ClearSoundError();
            EXPECT_EQ(sounds.Open("bad.wav", Riff(Chunk("fmt ", c.fmt) + Chunk("data", SoundBytes(1024, '\0')))),
                      nullptr);
            EXPECT_NE(std::strstr(SoundLastError(), c.message), nullptr) << SoundLastError();
            EXPECT_NE(std::strstr(SoundLastError(), "bad.wav"), nullptr) << SoundLastError();
        }
        EXPECT_EQ(sounds.sources.Count(), 0);
    }

#ifdef QOV_SOX_PATH
    bool RunSox(const std::string& arguments)
    {
        const std::string command = std::string(QOV_SOX_PATH) + " " + arguments + " 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    // sox encodes our signals as MS-ADPCM and decodes them with the same arithmetic; it decodes whole blocks and
    // ignores "fact", so the first "fact" frames are compared.
    TEST(SndFileAdpcm, DecodesLikeSox)
    {
        SoundFolder sounds;
        for (int channels : {1, 2})
            for (int frames : {1, 999, 22050})
            {
                SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
                const std::vector<std::int16_t> signal = Signal(frames, channels, std::uint32_t(frames + channels));
                sounds.folder.Write("in.wav", Riff(Chunk("fmt ", FmtBody(1, unsigned(channels), 22050, 16)) +
                                                   Chunk("data", Pcm16(signal))));
                const std::string in = sounds.folder.Path("in.wav"), coded = sounds.folder.Path("coded.wav"),
                                  raw = sounds.folder.Path("sox.raw");
                ASSERT_TRUE(RunSox(in + " -e ms-adpcm " + coded));
                ASSERT_TRUE(RunSox(coded + " -t raw -e signed -b 16 " + raw));
                const std::string theirs = sounds.folder.Read("sox.raw");
                auto file = sounds.OpenExisting("coded.wav");
                ASSERT_NE(file, nullptr);
                EXPECT_EQ(file->kind, kSoundKindAdpcm);
                EXPECT_EQ(file->length, frames);
                EXPECT_EQ(file->channels, channels);
                const std::vector<std::uint8_t> ours = ReadAllFrames(*file, 1000);
                const std::size_t compared = std::size_t(frames) * std::size_t(channels) * 2;
                ASSERT_GE(ours.size(), compared);
                ASSERT_GE(theirs.size(), compared);
                EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), compared), 0);
            }
    }
#endif
}
