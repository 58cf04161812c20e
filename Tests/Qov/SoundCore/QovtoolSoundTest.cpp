// qovtool sound info and sound decode, run on files made here.
#ifdef QOVTOOL_PATH
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "WaveData.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace QovTest;

namespace
{
    SoundBytes AdpcmSignalFile(int blocks)
    {
        SoundBytes data;
        for (int b = 0; b < blocks; ++b)
        {
            SoundBytes block;
            block += char(b % 7);
            block += char((b + 1) % 7);
            for (int v : {30 + b, 50, 200, -200 + b, -50, 9})
                Put16(block, unsigned(v) & 0xFFFF);
            while (block.size() < 512)
                block += char(block.size() * 13 + b * 5);
            data += block;
        }
        return Riff(Chunk("fmt ", AdpcmFmtBody(2, 22050, 512, StandardCoefficients())) + Chunk("data", data));
    }

    TEST(QovtoolSound, InfoPrintsTheFormat)
    {
        TempFolder folder;
        folder.Write("pcm.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 22050, 16)) + Chunk("data", SoundBytes(88200, '\0'))));
        folder.Write("adpcm.wav", AdpcmSignalFile(4));
        std::string out;
        ASSERT_EQ(RunTool("sound info " + folder.Path("pcm.wav"), out), 0);
        EXPECT_EQ(out, "kind: 1\nbytes_per_sample: 2\nrate: 22050\nchannels: 2\nframes: 22050\nms: 1000\n");
        ASSERT_EQ(RunTool("sound info " + folder.Path("adpcm.wav"), out), 0);
        EXPECT_EQ(out, "kind: 2\nbytes_per_sample: 2\nrate: 22050\nchannels: 2\nframes: 2000\nms: 90\n");
    }

    TEST(QovtoolSound, DecodeWritesThePcmThatReadDelivers)
    {
        TempFolder folder;
        SoundBytes pcm;
        for (int i = 0; i < 3000; ++i)
            pcm += char(i * 3);
        folder.Write("pcm.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 8)) + Chunk("data", pcm)));
        folder.Write("adpcm.wav", AdpcmSignalFile(6));
        std::string out;
        ASSERT_EQ(RunTool("sound decode " + folder.Path("pcm.wav") + " " + folder.Path("a.raw"), out), 0);
        EXPECT_EQ(folder.Read("a.raw"), pcm);
        ASSERT_EQ(RunTool("sound decode " + folder.Path("pcm.wav") + " " + folder.Path("b.raw") +
                              " --skip 1001 --chunk 7 --cached", out), 0);
        EXPECT_EQ(folder.Read("b.raw"), pcm.substr(1001));

        ASSERT_EQ(RunTool("sound decode " + folder.Path("adpcm.wav") + " " + folder.Path("whole.raw"), out), 0);
        const std::string whole = folder.Read("whole.raw");
        EXPECT_EQ(whole.size(), 6u * 500 * 4);
        struct Variant
        {
            const char* options;
            std::size_t from;
        };
        for (const Variant& v : {Variant{"--cached", 0}, Variant{"--chunk 1", 0}, Variant{"--skip 499 --chunk 77", 499},
                                 Variant{"--skip 1000 --cached --chunk 500", 1000}, Variant{"--skip 99999", 3000}})
        {
            SCOPED_TRACE(v.options);
            ASSERT_EQ(RunTool("sound decode " + folder.Path("adpcm.wav") + " " + folder.Path("v.raw") + " " +
                                  v.options, out), 0);
            EXPECT_EQ(folder.Read("v.raw"), whole.substr(v.from * 4));
        }
    }

    TEST(QovtoolSound, FailuresNameTheFileOnOneLine)
    {
        TempFolder folder;
        folder.Write("junk.wav", "RIFF....WAVEjunk");
        folder.Write("zero.wav", Riff(Chunk("fmt ", FmtBody(1, 0, 8000, 8)) + Chunk("data", "abcd")));
        folder.Write("frame.mp3", Riff(Chunk("fmt ", FmtBody(0x55, 2, 44100, 0, 30)) + Chunk("data", SoundBytes(64, '\0'))));
        struct Case
        {
            std::string arguments;
            const char* says;
        };
        const Case cases[] = {
            {"sound info " + folder.Path("missing.wav"), "does not open"},
            {"sound info " + folder.Path("junk.wav"), "not a WAV"},
            {"sound decode " + folder.Path("zero.wav") + " " + folder.Path("o.raw"), "0 channels"},
            {"sound decode " + folder.Path("frame.mp3") + " " + folder.Path("o.raw") + " --cached", "no MPEG-1 or MPEG-2 Layer III frame"},
            {"sound decode " + folder.Path("junk.wav"), "usage"},
            {"sound decode " + folder.Path("junk.wav") + " " + folder.Path("o.raw") + " --chunk 0", "usage"},
            {"sound decode " + folder.Path("junk.wav") + " " + folder.Path("o.raw") + " --skip -3", "usage"},
            {"sound play x", "usage"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.arguments);
            std::string out;
            EXPECT_EQ(RunToolJoined(c.arguments, out), 1);
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        }
        EXPECT_EQ(folder.Read("o.raw"), "");
    }
}
#endif
