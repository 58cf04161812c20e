// Format probing: the RIFF probe, the MPEG probe and the order OpenSoundFile asks them in.
#include "SoundTestFiles.h"

#include "Qov/SoundCore/SoundLog.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Qov;
using namespace QovTest;

namespace
{
    // A file and the answer expected from each probe. 0 means not recognised; any other number is
    // the kind of the decoder to open.
    struct ProbeCase
    {
        const char* what;
        SoundBytes file;
        int riff;
        int mpeg;
    };

    // A four-byte frame header followed by 400 filler bytes. The filler holds no 0xFF, so the only
    // possible frame start is the one at the front.
    SoundBytes Frame(unsigned second, unsigned third)
    {
        SoundBytes f;
        f += char(0xFF);
        f += char(second);
        f += char(third);
        f += '\0';
        return f + SoundBytes(400, '\x55');
    }

    SoundBytes Id3(std::uint32_t size, const SoundBytes& inside)
    {
        SoundBytes tag = "ID3";
        tag += '\x03';
        tag += '\0';
        tag += '\0';
        // The tag stores its size as four groups of 7 bits, highest first, with the top bit of
        // each byte clear. 4096 becomes 00 00 20 00, since 0x20 << 7 is 4096.
        for (int shift : {21, 14, 7, 0})
            tag += char(size >> shift & 0x7F);
        SoundBytes body = inside;
        // Cuts or pads the content to the declared size, so what is appended begins right where
        // the tag says it ends.
        body.resize(size, '\0');
        return tag + body;
    }

    TEST(SoundProbe, RiffThenMpegInTheirOrder)
    {
        const SoundBytes data = Chunk("data", SoundBytes(64, '\0'));
        const SoundBytes layer3 = Frame(0xFB, 0x90);
        // A fake frame start inside the tag would fail the header check: only a skipped tag finds the frame.
        const SoundBytes fakeSync("\xFF\xE3\x00\x00", 4);
        // With 4095 bytes in front, the 0xFF of the header is the last byte of the first 4096 and
        // the rest lies beyond. The tag size with its high bit set is invalid, so no tag is
        // skipped and the scan finds the frame behind the zero bytes. In 0x9C the two sampling
        // bits are both set, which is the reserved index 3.
        const ProbeCase cases[] = {
            {"PCM", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 8)) + data), 1, 0},
            {"ADPCM", Riff(Chunk("fmt ", AdpcmFmtBody(1, 8000, 256, StandardCoefficients())) + data), 2, 0},
            {"RIFF MPEG", Riff(Chunk("fmt ", FmtBody(0x55, 2, 44100, 0, 30)) + data), 0, 3},
            {"RIFF fmt of 60 bytes", Riff(Chunk("fmt ", FmtBody(0x55, 2, 44100, 0, 60)) + data), 0, 0},
            {"the first fmt decides", Riff(Chunk("fmt ", FmtBody(3, 1, 8000, 32)) + Chunk("fmt ", FmtBody(1, 1, 8000, 8)) + data), 0, 0},
            {"MPEG-1 Layer III", layer3, 0, 3},
            {"MPEG-2 Layer III", Frame(0xF3, 0x80), 0, 3},
            {"after other bytes", SoundBytes("abc") + layer3, 0, 3},
            {"across the probe's reads", SoundBytes(4095, 'x') + layer3, 0, 3},
            {"after an ID3v2 tag", Id3(4096, fakeSync) + layer3, 0, 3},
            {"ID3v2 size with a high bit", Id3(4096, "").replace(6, 1, "\x80") + layer3, 0, 3},
            {"MPEG 2.5", Frame(0xE3, 0x90), 0, 0},
            {"reserved version", Frame(0xEB, 0x90), 0, 0},
            {"Layer II", Frame(0xFD, 0x90), 0, 0},
            {"sampling index 3", Frame(0xFB, 0x9C), 0, 0},
            {"free bit rate", Frame(0xFB, 0x00), 0, 0},
            {"no frame start", SoundBytes(5000, '\x7F'), 0, 0},
            {"a frame start cut short", SoundBytes("\x01\xFF\xFB", 3), 0, 0},
            {"empty", "", 0, 0},
        };
        SoundFolder sounds;
        int i = 0;
        for (const ProbeCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            // Each case gets its own file name, so no case can meet another one's file or source.
            const std::string name = "probe" + std::to_string(i++);
            sounds.folder.Write(name, c.file);
            SoundSource* source = SoundSource::Open(sounds.sources, PooledString(), sounds.Name(name));
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(ProbeRiff(*source, source->Size()), c.riff);
            EXPECT_EQ(ProbeMpeg(*source, source->Size()), c.mpeg);
            // Released before the file is opened by name, so the open below starts with its own
            // source.
            SoundSource::Release(source);
            // The probes pick the decoder. An MPEG file opens when a frame header is found in its data; the RIFF
            // case holds no frame in its "data" chunk.
            ClearSoundError();
            auto file = sounds.OpenExisting(name);
            const bool opens = c.riff != 0 || (c.mpeg != 0 && std::strcmp(c.what, "RIFF MPEG") != 0);
            EXPECT_EQ(file != nullptr, opens) << SoundLastError();
            if (file)
            {
                // The RIFF answer goes first when there is one; the MPEG probe only decides what
                // RIFF left at 0.
                EXPECT_EQ(file->kind, c.riff ? c.riff : c.mpeg);
            }
        }
        // Also covers the files that failed to open: they must have given up their sources too.
        EXPECT_EQ(sounds.sources.Count(), 0);
    }

    TEST(SoundProbe, Id3v2TagLength)
    {
        struct Case
        {
            SoundBytes header;
            long long bytes;
        };
        // The result is the whole tag, 10 header bytes plus the size: four bytes of 0x7F give 28
        // set bits, 0x0FFFFFFF. A size of 0, a size byte above 0x7F, another mark or fewer than 10
        // bytes all answer 0, meaning there is nothing to skip. The lengths are written out
        // because the headers contain zero bytes.
        const Case cases[] = {
            {SoundBytes("ID3\x04\0\0\0\0\x20\0", 10), 10 + 4096},
            {SoundBytes("ID3\x04\0\0\x7F\x7F\x7F\x7F", 10), 10 + 0x0FFFFFFF},
            {SoundBytes("ID3\x04\0\0\0\0\0\0", 10), 0},
            {SoundBytes("ID3\x04\0\0\0\x80\0\0", 10), 0},
            {SoundBytes("ID2\x04\0\0\0\0\x20\0", 10), 0},
            {SoundBytes("ID3\x04\0\0\0\0\x20", 9), 0},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Id3v2TagBytes(reinterpret_cast<const std::uint8_t*>(c.header.data()), int(c.header.size())),
                      c.bytes);
    }
}
