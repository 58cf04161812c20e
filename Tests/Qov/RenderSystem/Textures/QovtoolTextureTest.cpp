// qovtool texture build and texture info, run on descriptors and images made here.
#ifdef QOVTOOL_PATH
#include "Qov/KernelResources/ImageData.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace QovTest;

namespace
{
    // Type 2 is uncompressed true colour, and 0x28 means eight alpha bits with rows stored from
    // the top. One value fills the whole image.
    std::string Tga32(int width, int height, std::uint32_t pixel)
    {
        Bytes body;
        for (int i = 0; i < width * height; ++i)
            Put32(body, pixel);
        return AsString(Tga(2, 0, 0, 0, width, height, 32, 0x28, body));
    }

    TEST(QovtoolTexture, BuildsFromADescriptorAndTellsWhatTheFileHolds)
    {
        TempFolder folder;
        folder.Write("src/img/wall.tga", Tga32(4, 2, 0xFF336699u));
        folder.Write("src/img/mask.tga", Tga32(4, 2, 0x80000000u));
        folder.Write("src/wall.texture.txt",
                     "Primary img/wall.tga\nAlpha img/mask.tga\nTile st\nCompression none\nMinFilter nearest\n");
        std::string out;
        // The info run and the damaged copies below all start from this file, so a failed build
        // ends the test here.
        ASSERT_EQ(RunTool("texture build " + folder.Path("src/wall.texture.txt") + " " + folder.Path("wall.texture"),
                          out), 0);
        ASSERT_EQ(RunTool("texture info " + folder.Path("wall.texture"), out), 0);
        // A 4x2 image gives levels of 4x2, 2x1 and 1x1. At four bytes a pixel these take 32, 8 and
        // 4 bytes, listed from the smallest. "Tile st" comes back as 2 2.
        EXPECT_EQ(out, "version\t260\ndimension\t0\nlevels\t3\ndepth\t1\nformat\t1\nwidth\t4\nheight\t2\nhint\t0\n"
                       "tile\t2 2\nfilters\t0 2 2\nalpha\t1\nanisotropy\t1\nlevel 2\t4\nlevel 1\t8\nlevel 0\t32\n");

        // A damaged file is an error: level counts the INFO chunk cannot mean, fewer or more levels than it
        // states, a chain cut short.
        const std::string good = folder.Read("wall.texture");
        // The tag and the chunk size take eight bytes, then come version and dimension at four
        // bytes apiece, so the level count is the third word.
        const std::size_t levelsAt = good.find("INFO") + 8 + 8;
        // Overwrites the four bytes of the count in a copy, lowest byte first, so the length and
        // all other bytes stay as built.
        auto withLevels = [&](std::uint32_t levels) {
            std::string bytes = good;
            for (int i = 0; i < 4; ++i)
                bytes[levelsAt + std::size_t(i)] = char(levels >> (8 * i));
            return bytes;
        };
        // The true count is 3, so 2 and 4 miss it by one on either side. 0x80000000 turns negative
        // when read as a signed word.
        const std::pair<const char*, std::string> damaged[] = {
            {"levels -2^31", withLevels(0x80000000u)},
            {"levels 0", withLevels(0)},
            {"fewer levels stated", withLevels(2)},
            {"more levels stated", withLevels(4)},
            {"cut short", good.substr(0, good.size() - 20)},
        };
        for (const auto& [what, bytes] : damaged)
        {
            folder.Write("damaged.texture", bytes);
            EXPECT_NE(RunTool("texture info " + folder.Path("damaged.texture"), out), 0) << what;
            // Failing is not enough: the impossible count must not be printed as if it were a fact
            // about the file.
            EXPECT_EQ(out.find("-2147483648"), std::string::npos) << what;
        }
    }

    TEST(QovtoolTexture, RefusesWhatItCannotBuildAndLeavesNoFile)
    {
        TempFolder folder;
        folder.Write("odd.tga", Tga32(3, 2, 0xFF000000u));
        folder.Write("odd.texture.txt", "Primary odd.tga\n");
        folder.Write("none.texture.txt", "Primary missing.tga\n");
        folder.Write("junk.texture", "QIRF\4\0\0\0JUNK");
        std::string out;
        // In turn: an image 3 pixels wide, a descriptor naming an absent image, an absent
        // descriptor, and an image passed as the descriptor. They share one output name, so a file
        // left by one would also fail the next.
        for (const char* descriptor : {"odd.texture.txt", "none.texture.txt", "missing.texture.txt", "odd.tga"})
        {
            EXPECT_NE(RunTool("texture build " + folder.Path(descriptor) + " " + folder.Path("out.texture"), out), 0)
                << descriptor;
            EXPECT_FALSE(std::filesystem::exists(folder.Path("out.texture"))) << descriptor;
            EXPECT_FALSE(std::filesystem::exists(folder.Path("out.texture.tmp"))) << descriptor;
        }
        EXPECT_NE(RunTool("texture info " + folder.Path("junk.texture"), out), 0);
        EXPECT_NE(RunTool("texture info " + folder.Path("nothing.texture"), out), 0);
        // A compressed file whose header states more than its blocks hold: a one-line error, not an abort.
        std::string lying("CFIL\x01\x01\x00\x00\x00\x00\x01\x00\x05\x80" "MMTF\x00", 19);
        // The 19 bytes above are passed with their length because they contain zeros, where a
        // plain C string would end. Zeros then pad the file to 27 bytes.
        lying.resize(12 + 3 * 5, '\0');
        folder.Write("lying.texture", lying);
        EXPECT_EQ(RunToolWithFileLimit("texture info " + folder.Path("lying.texture"), RLIM_INFINITY, out), 1);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(RunTool("texture frobnicate", out), 0);
    }

    TEST(QovtoolTexture, BuildOntoAFullDiskFailsInOneLineAndKeepsTheOldFile)
    {
        TempFolder folder;
        folder.Write("big.tga", Tga32(64, 64, 0xFF336699u));
        folder.Write("big.texture.txt", "Primary big.tga\nCompression none\n");
        folder.Write("big.texture", "the previous texture");
        std::string out;
        // Level 0 alone needs 64 * 64 * 4 = 16384 bytes, so a limit of 4096 stops the write
        // partway. The inputs were written beforehand, outside the limited run.
        EXPECT_EQ(RunToolWithFileLimit("texture build " + folder.Path("big.texture.txt") + " " +
                                           folder.Path("big.texture"),
                                       4096, out),
                  1);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find(folder.Path("big.texture")), std::string::npos) << out;
        // The old contents must survive, so a partial result may not go straight over the
        // destination, nor stay behind under the temporary name.
        EXPECT_EQ(folder.Read("big.texture"), "the previous texture");
        EXPECT_FALSE(std::filesystem::exists(folder.Path("big.texture.tmp")));
    }
}
#endif
