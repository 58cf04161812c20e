// qovtool image info and image convert, run on files made here.
#ifdef QOVTOOL_PATH
#include "ImageData.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace Qov;
using namespace QovTest;

namespace
{
    // Lists the pixels row by row from y = 0, so a flipped or mirrored picture gives a different
    // list. The size itself is not in the list, only the product of width and height. A failed
    // load is reported, but the caller carries on.
    std::vector<std::uint32_t> Pixels(const std::string& path)
    {
        PixelBuffer b;
        EXPECT_TRUE(b.Load(path.c_str())) << path;
        std::vector<std::uint32_t> all;
        for (int y = 0; y < b.GetHeight(); ++y)
            for (int x = 0; x < b.GetWidth(); ++x)
                all.push_back(b.GetPixel({x, y}));
        return all;
    }

    TEST(QovtoolImage, InfoTellsTypeHeaderDepthSizeAndSurfaceFormat)
    {
        TempFolder folder;
        folder.Write("a.tga", AsString(Tga(2, 0, 0, 0, 3, 2, 16, 0x20, Bytes(12, 0))));
        folder.Write("b.pcx", AsString(Pcx(2, 1, 2, {1, 2})));
        folder.Write("c.TGA", AsString(Tga(2, 0, 0, 0, 1, 1, 32, 0x28, Bytes(4, 0))));
        std::string out;
        EXPECT_EQ(RunTool("image info " + folder.Path("a.tga"), out), 0);
        // The output is compared whole, including tabs and order. Depth is that of the file while
        // format is that of the loaded surface: the 16-bit TGA and the 8-bit PCX both report
        // format 3.
        EXPECT_EQ(out, "type\ttga\ndepth\t16\nwidth\t3\nheight\t2\nformat\t3\n");
        EXPECT_EQ(RunTool("image info " + folder.Path("b.pcx"), out), 0);
        EXPECT_EQ(out, "type\tpcx\ndepth\t8\nwidth\t2\nheight\t1\nformat\t3\n");
        // The upper-case extension is accepted and the type is still printed in lower case.
        EXPECT_EQ(RunTool("image info " + folder.Path("c.TGA"), out), 0);
        EXPECT_EQ(out, "type\ttga\ndepth\t32\nwidth\t1\nheight\t1\nformat\t2\n");
        // The first two bytes are a proper BMP signature, so the failure has to come from what
        // follows them.
        folder.Write("d.bmp", "BM broken");
        EXPECT_NE(RunTool("image info " + folder.Path("d.bmp"), out), 0);
        EXPECT_NE(RunTool("image info " + folder.Path("missing.tga"), out), 0);
    }

    TEST(QovtoolImage, ConvertKeepsThePictureUprightInBmpAndTga)
    {
        TempFolder folder;
        Bytes body;
        // Pixel i holds alpha 0x80 and channels i, 2i and 3i, so pixel 1 is 0x80010203 and the
        // last is 0x80070E15. No channel carries into the next, and all eight values differ, so a
        // flip, a mirroring or a channel swap shows up.
        for (std::uint32_t i = 0; i < 8; ++i)
            Put32(body, 0x80000000u | i * 0x00010203u);
        folder.Write("in.tga", AsString(Tga(2, 0, 0, 0, 4, 2, 32, 0x28, body)));
        // The picture is 3 wide with 4 bytes per line, so the 0 that ends each line is padding and
        // must not appear as a pixel.
        folder.Write("in.pcx", AsString(Pcx(3, 2, 4, {1, 2, 3, 0, 4, 5, 6, 0})));
        const std::vector<std::uint32_t> picture = Pixels(folder.Path("in.tga"));
        std::string out;
        ASSERT_EQ(RunTool("image convert " + folder.Path("in.tga") + " " + folder.Path("out.tga"), out), 0);
        EXPECT_EQ(Pixels(folder.Path("out.tga")), picture);
        ASSERT_EQ(RunTool("image convert " + folder.Path("in.tga") + " " + folder.Path("out.bmp"), out), 0);
        // The BMP does not bring alpha back: 0x80010203 is expected to return as 0xFF010203, with
        // the colours unchanged.
        std::vector<std::uint32_t> opaque = picture;
        for (std::uint32_t& p : opaque)
            p |= 0xFF000000u;
        EXPECT_EQ(Pixels(folder.Path("out.bmp")), opaque);
        // An opaque image becomes a TGA with alpha 255, upright.
        ASSERT_EQ(RunTool("image convert " + folder.Path("in.pcx") + " " + folder.Path("pcx.tga"), out), 0);
        EXPECT_EQ(Pixels(folder.Path("pcx.tga")), Pixels(folder.Path("in.pcx")));
        // Being readable does not make a format writable: PCX is refused as a target although it
        // was a source just above.
        EXPECT_NE(RunTool("image convert " + folder.Path("in.tga") + " " + folder.Path("out.pcx"), out), 0);
        EXPECT_NE(RunTool("image convert " + folder.Path("in.tga") + " " + folder.Path("out.png"), out), 0);
        EXPECT_NE(RunTool("image convert " + folder.Path("none.tga") + " " + folder.Path("x.bmp"), out), 0);
    }

    TEST(QovtoolImage, ConvertOntoAFullDiskFailsInOneLineAndKeepsTheOldFile)
    {
        TempFolder folder;
        Bytes body;
        // 64 x 64 pixels of 4 bytes are 16384 bytes, and even 3 bytes per pixel would need 12288,
        // so neither target format fits within the limit of 4096.
        for (int i = 0; i < 64 * 64; ++i)
            Put32(body, 0xFF000000u | std::uint32_t(i));
        folder.Write("in.tga", AsString(Tga(2, 0, 0, 0, 64, 64, 32, 0x28, body)));
        for (const char* name : {"old.tga", "old.bmp"})
        {
            SCOPED_TRACE(name);
            folder.Write(name, "the previous picture");
            std::string out;
            EXPECT_EQ(RunToolWithFileLimit("image convert " + folder.Path("in.tga") + " " + folder.Path(name), 4096,
                                           out),
                      1);
            // One line break means one message, and that message has to name the target file.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_NE(out.find(folder.Path(name)), std::string::npos) << out;
            // The old content survives only if the tool leaves the target alone until the new
            // picture is completely written.
            EXPECT_EQ(folder.Read(name), "the previous picture");
        }
        // Nothing half-written is left beside them.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            files += entry.is_regular_file();
        // The three are in.tga, old.tga and old.bmp; a leftover temporary file would make it four.
        EXPECT_EQ(files, 3);
    }
}
#endif
