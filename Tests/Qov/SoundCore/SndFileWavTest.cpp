// PCM WAV files: the container walk, reading, skipping, rewinding and PCM lent from memory.
#include "SoundTestFiles.h"

#include "Qov/SoundCore/SndFileWav.h"
#include "Qov/SoundCore/SoundDataOwner.h"
#include "Qov/SoundCore/SoundLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

using namespace Qov;
using namespace QovTest;

namespace
{
    struct RecordingOwner : SoundDataOwner
    {
        void NotifyData(int id, const void* data) override { calls.emplace_back(id, data); }
        std::vector<std::pair<int, const void*>> calls;
    };

    struct WavCase
    {
        const char* what;
        SoundBytes file;
        int length;           // -1: refused
        int bytesPerSample;
        int channels;
        int rate;
    };

    SoundBytes Data(int bytes) { return SoundBytes(std::size_t(bytes), '\x11'); }

    SoundBytes Cut(const SoundBytes& b, std::size_t n) { return b.substr(0, n); }

    TEST(SndFileWav, ContainerWalkTakesOrRefusesEachLayout)
    {
        const SoundBytes fmt = Chunk("fmt ", FmtBody(1, 2, 22050, 16));
        const SoundBytes plain = Riff(fmt + Chunk("data", Data(400)));
        SoundBytes noRiff = plain;
        noRiff[0] = 'X';
        SoundBytes noWave = plain;
        noWave[8] = 'X';
        const WavCase cases[] = {
            {"16-bit stereo", plain, 100, 2, 2, 22050},
            {"16-bit mono", Riff(Chunk("fmt ", FmtBody(1, 1, 11025, 16)) + Chunk("data", Data(400))), 200, 2, 1, 11025},
            {"8-bit mono", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 8)) + Chunk("data", Data(400))), 400, 1, 1, 8000},
            {"8-bit stereo", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 8)) + Chunk("data", Data(400))), 200, 1, 2, 44100},
            {"data before fmt", Riff(Chunk("data", Data(400)) + fmt), -1, 0, 0, 0},
            {"odd chunk and its pad byte", Riff(Chunk("LIST", "abc") + fmt + Chunk("data", Data(400))), 100, 2, 2, 22050},
            {"fmt of 15 bytes", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 16, 15)) + Chunk("data", Data(400))), -1, 0, 0, 0},
            {"fmt of 50 bytes", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 16, 50)) + Chunk("data", Data(400))), 100, 2, 2, 22050},
            {"fmt of 51 bytes", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 16, 51)) + Chunk("data", Data(400))), -1, 0, 0, 0},
            {"fact 0 ignored", Riff(fmt + Chunk("fact", SoundBytes(4, '\0')) + Chunk("data", Data(400))), 100, 2, 2, 22050},
            {"fact below the data", Riff(fmt + Chunk("fact", SoundBytes("\x32\0\0\0", 4)) + Chunk("data", Data(400))), 50, 2, 2, 22050},
            {"fact equal to the data", Riff(fmt + Chunk("fact", SoundBytes("\x64\0\0\0", 4)) + Chunk("data", Data(400))), 100, 2, 2, 22050},
            {"fact above the data", Riff(fmt + Chunk("fact", SoundBytes("\x88\x13\0\0", 4)) + Chunk("data", Data(400))), 100, 2, 2, 22050},
            {"no RIFF", noRiff, -1, 0, 0, 0},
            {"no WAVE", noWave, -1, 0, 0, 0},
            {"cut in the RIFF header", Cut(plain, 10), -1, 0, 0, 0},
            {"cut in the fmt header", Cut(plain, 16), -1, 0, 0, 0},
            {"cut in the fmt body", Cut(plain, 30), -1, 0, 0, 0},
            {"cut before data", Cut(plain, 36), -1, 0, 0, 0},
            {"data longer than the file", Riff(fmt + Chunk("data", Data(400), 100000)), 100, 2, 2, 22050},
            {"no data chunk", Riff(fmt + Chunk("LIST", "abcd")), -1, 0, 0, 0},
            {"not PCM", Riff(Chunk("fmt ", FmtBody(3, 2, 22050, 32)) + Chunk("data", Data(400))), -1, 0, 0, 0},
            {"0 channels", Riff(Chunk("fmt ", FmtBody(1, 0, 22050, 16)) + Chunk("data", Data(400))), -1, 0, 0, 0},
            {"rate 0", Riff(Chunk("fmt ", FmtBody(1, 2, 0, 16)) + Chunk("data", Data(400))), -1, 0, 0, 0},
            {"4 bits", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 4)) + Chunk("data", Data(400))), -1, 0, 0, 0},
            {"rate 192001", Riff(Chunk("fmt ", FmtBody(1, 1, 192001, 16)) + Chunk("data", Data(400))), -1, 0, 0, 0},
            {"rate 192000", Riff(Chunk("fmt ", FmtBody(1, 1, 192000, 16)) + Chunk("data", Data(400))), 200, 2, 1, 192000},
            {"empty file", "", -1, 0, 0, 0},
        };
        SoundFolder sounds;
        int i = 0;
        for (const WavCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            auto file = sounds.Open("case" + std::to_string(i++) + ".wav", c.file);
            if (c.length < 0)
            {
                EXPECT_EQ(file, nullptr);
                continue;
            }
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->kind, kSoundKindPcm);
            EXPECT_EQ(file->length, c.length);
            EXPECT_EQ(file->bytesPerSample, c.bytesPerSample);
            EXPECT_EQ(file->channels, c.channels);
            EXPECT_EQ(file->rate, c.rate);
            EXPECT_EQ(file->GetLengthMs(), int(std::int64_t(c.length) * 1000 / c.rate));
        }
        // Every refused file released its source.
        EXPECT_EQ(sounds.sources.Count(), 0);
    }

    TEST(SndFileWav, RefusalsNameTheFileAndTheField)
    {
        SoundFolder sounds;
        ClearSoundError();
        EXPECT_EQ(sounds.Open("zero.wav", Riff(Chunk("fmt ", FmtBody(1, 0, 22050, 16)) + Chunk("data", Data(8)))),
                  nullptr);
        EXPECT_NE(std::strstr(SoundLastError(), "zero.wav"), nullptr) << SoundLastError();
        EXPECT_NE(std::strstr(SoundLastError(), "0 channels"), nullptr) << SoundLastError();
        EXPECT_EQ(sounds.Open("late.wav", Riff(Chunk("data", Data(8)) + Chunk("fmt ", FmtBody(1, 1, 8000, 8)))),
                  nullptr);
        EXPECT_NE(std::strstr(SoundLastError(), "before the format"), nullptr) << SoundLastError();
    }

    TEST(SndFileWav, ReadsSkipsAndRewindsFrameExactly)
    {
        std::vector<std::int16_t> samples(22050);
        for (int i = 0; i < 22050; ++i)
            samples[std::size_t(i)] = std::int16_t(i * 7);
        SoundFolder sounds;
        // A chunk after the data is not sound: reads stop at the end of the data chunk.
        auto file = sounds.Open("ramp.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 16)) +
                                                 Chunk("data", Pcm16(samples)) + Chunk("LIST", "trailing")));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->length, 22050);
        EXPECT_EQ(file->GetRemainingMs(), 1000);
        EXPECT_EQ(file->Skip(11025), 11025);
        EXPECT_EQ(file->GetRemainingMs(), 500);
        EXPECT_EQ(file->GetPositionMs(), 500);
        std::int16_t out[4];
        ASSERT_EQ(file->Read(out, 4), 4);
        EXPECT_EQ(out[0], std::int16_t(11025 * 7));
        EXPECT_EQ(out[3], std::int16_t(11028 * 7));
        EXPECT_EQ(file->Skip(100000), 22050 - 11029);
        EXPECT_EQ(file->GetRemainingMs(), 0);
        EXPECT_EQ(file->Read(out, 4), 0);
        EXPECT_EQ(file->Skip(1), 0);
        file->Rewind();
        EXPECT_EQ(file->GetPositionMs(), 0);
        const std::vector<std::uint8_t> all = ReadAllFrames(*file, 1000);
        ASSERT_EQ(all.size(), samples.size() * 2);
        EXPECT_EQ(std::memcmp(all.data(), samples.data(), all.size()), 0);
        EXPECT_EQ(file->GetPosition(), 22050);
        // Raw reads at or past the end of the data deliver nothing.
        char raw[8];
        EXPECT_LE(file->ReadRaw(raw, 8, 44100), 0);
        EXPECT_EQ(file->ReadRaw(raw, 8, 44098), 2);
    }

    TEST(SndFileWav, ATruncatedFilePlaysWhatItHas)
    {
        SoundFolder sounds;
        const SoundBytes whole = Riff(Chunk("fmt ", FmtBody(1, 2, 8000, 16)) + Chunk("data", Data(4000)));
        // Cut in the middle of a frame: the whole frames are played.
        auto file = sounds.Open("cut.wav", whole.substr(0, whole.size() - 1001));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->length, 749);
        std::vector<std::uint8_t> all = ReadAllFrames(*file, 300);
        EXPECT_EQ(all.size(), 749u * 4);
    }

    TEST(SndFileWav, MemoryIsBorrowedAndHandedBackToItsOwner)
    {
        static const std::uint8_t pcm[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        WaveFormat format;
        format.formatTag = 1;
        format.channels = 2;
        format.sampleRate = 1000;
        format.bitsPerSample = 16;
        RecordingOwner owner;
        {
            SndFileWav file;
            ASSERT_TRUE(file.OpenMemory(pcm, 12, format));
            EXPECT_EQ(file.length, 3);
            EXPECT_EQ(file.GetLengthMs(), 3);
            EXPECT_TRUE(file.GetFlags() & SndFile::kBorrowedData);
            std::uint8_t out[8];
            ASSERT_EQ(file.Skip(1), 1);
            ASSERT_EQ(file.Read(out, 2), 2);
            EXPECT_EQ(out[0], 5);
            EXPECT_EQ(out[7], 12);
            file.Close(42, &owner);
            ASSERT_EQ(owner.calls.size(), 1u);
            EXPECT_EQ(owner.calls[0].first, 42);
            EXPECT_EQ(owner.calls[0].second, pcm);
            EXPECT_EQ(file.kind, kSoundKindNone);
            EXPECT_EQ(file.GetDataBytes(), 0);
            // Refusals: another tag, no channels, too few bits.
            WaveFormat bad = format;
            bad.formatTag = 2;
            EXPECT_FALSE(file.OpenMemory(pcm, 12, bad));
            bad = format;
            bad.channels = 0;
            EXPECT_FALSE(file.OpenMemory(pcm, 12, bad));
            bad = format;
            bad.bitsPerSample = 7;
            EXPECT_FALSE(file.OpenMemory(pcm, 12, bad));
            EXPECT_EQ(file.GetDataBytes(), 0);
            // Closing without an owner does not notify anyone; neither does the destructor.
            ASSERT_TRUE(file.OpenMemory(pcm, 12, format));
        }
        EXPECT_EQ(owner.calls.size(), 1u);
    }
}
