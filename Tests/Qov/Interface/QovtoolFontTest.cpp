// qovtool's font commands, run as a program on fonts of a temporary database: what they print and write.
#include "ResourceTestData.h"

#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/Platform/Glyphs/GlyphFace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

using namespace Qov;
using namespace InterfaceTest;

namespace
{
    // qovtool of this build tree (the test does not build it: without it the test is skipped).
    std::string Qovtool() { return QovTest::BesideProgram("../../../bin/qovtool"); }

    // Runs the command through the shell and returns what it prints. Standard error is merged into
    // standard output, so an error line can be compared like any other output. The status is the
    // raw one from pclose, not the exit code: callers compare it with 0 or take it apart with
    // WEXITSTATUS. It is -1 when the pipe cannot be opened.
    std::string RunTool(const std::string& command, int& status)
    {
        std::string output;
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        if (!pipe)
        {
            status = -1;
            return output;
        }
        char buffer[4096];
        std::size_t n;
        // Reads to the end of the output before pclose, since a program still writing to a closed
        // pipe would be stopped by a signal and give another status.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        status = pclose(pipe);
        return output;
    }
}

TEST(QovtoolFont, MeasuresWithTheFaceAdvancesAndWritesTheOSDAtlas)
{
    if (!std::filesystem::exists(Qovtool()))
        GTEST_SKIP() << "qovtool is not built";
    Data data;
    data.WriteImage("grid.tga", *GridFontImage(16, 8, 10, 12, TestWidths()));
    const std::string tool = Qovtool(), folder = data.folder.Path("ui");
    int status = 0;
    // 12 points are a 16-pixel em: the sum of the face's advances, and its ascender plus descender.
    bool known = false;
    std::unique_ptr<Platform::GlyphFace> face(
        Platform::GlyphFace::Open(Platform::GlyphFaceFile("DejaVu Sans", 0, known), 16, 0));
    ASSERT_TRUE(face);
    // The expected width comes from the face itself, so the test holds no font metrics of its own.
    // The cast keeps a character from turning negative where char is signed.
    int sum = 0;
    for (const char* p = "Hello World"; *p; ++p)
    {
        Platform::GlyphBox box;
        ASSERT_TRUE(face->Box(std::uint8_t(*p), box));
        sum += box.a + box.b + box.c;
    }
    // The font's name has spaces and commas, so the single quotes keep it one argument of the
    // shell.
    std::string out = RunTool(tool + " font measure --data " + folder + " 'DejaVu Sans,12,FFFFFF,0.font' 'Hello World'", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "width " + std::to_string(sum) + " height " + std::to_string(face->Height()) + "\n");

    // The text does not fit into 30 pixels and breaks into two lines of the grid font's 12 pixels
    // each, which gives 24.
    out = RunTool(tool + " font measure --data " + folder + " grid.tga.font 'aaa bbb' --width 30 --flags 2", status);
    EXPECT_EQ(out, "height 24\n");
    // Errors: one line naming the font, status 1.
    out = RunTool(tool + " font measure --data " + folder + " missing.tga.font x", status);
    // The raw status holds the exit code in its upper byte, so it has to be unpacked before it is
    // compared with 1.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(out, "qovtool: missing.tga.font: is not a usable font\n");

    const std::string atlas = data.folder.Path("atlas.tga");
    out = RunTool(tool + " font osd font8a " + atlas, status);
    ASSERT_EQ(status, 0) << out;
    // With 0 as the position, rfind looks at the start alone: the output must begin with this
    // text.
    EXPECT_EQ(out.rfind("lineheight 10\nwidths 0 ", 0), 0u) << out;
    // Adding 6 skips the word "widths", so the stream starts at the first number. The loop ends at
    // the first word that is no number, or at the end, and counts one width for each of the 256
    // byte values.
    std::istringstream words(out.substr(out.find("widths") + 6));
    int width = 0, count = 0;
    while (words >> width)
        ++count;
    EXPECT_EQ(count, 256);
    PixelBuffer image;
    ASSERT_TRUE(image.Load(atlas.c_str()));
    EXPECT_EQ(image.GetWidth(), 512);
    EXPECT_EQ(image.GetHeight(), 512);
    // The independent reader agrees on the size.
    out = RunTool("tgatoppm " + atlas + " | head -c 15", status);
    // The 11 bytes of this header lie within the 15 that head keeps. The status of a pipeline is
    // that of its last command, head, so the output is checked instead.
    EXPECT_EQ(out.rfind("P6\n512 512\n", 0), 0u) << out;

    // The text drawn into a transparent image: ink where the glyphs are, none elsewhere.
    const std::string text = data.folder.Path("text.tga");
    out = RunTool(tool + " font render --data " + folder + " grid.tga.font ab " + text + " --size 40x20 --align 2", status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_TRUE(image.Load(text.c_str()));
    // Alignment 2 puts the text at the right edge: ink begins at column 30 and reaches column 39
    // of 40. Row 11 is the last of a 12-pixel line, so row 12 is clear.
    EXPECT_EQ(image.GetPixel({30, 5}), GlyphColour('a'));
    EXPECT_EQ(image.GetPixel({39, 11}), GlyphColour('b'));
    EXPECT_EQ(image.GetPixel({29, 5}), 0u);
    EXPECT_EQ(image.GetPixel({35, 12}), 0u);
}

TEST(QovtoolFont, DrawsIconsAndBorders)
{
    if (!std::filesystem::exists(Qovtool()))
        GTEST_SKIP() << "qovtool is not built";
    Data data;
    data.WriteImage("red.tga", *Image(4, 4, 0xFFFF0000));
    data.WriteImage("blue.tga", *Image(4, 4, 0xFF0000FF));
    data.Write("two.bmborder.txt", "Group {\nImage {\nImage=red.tga\nJust=Left\nRepeat=0,0,0,0\n}\n"
                                   "Image {\nImage=blue.tga\nJust=Right\nRepeat=0,0,0,0\n}\n}\n");
    data.Write("pic.icon.txt", "Image.Bitmap=red.tga\nImage.Just.Hor=Centre\nImage.Just.Ver=Middle\n");
    const std::string tool = Qovtool(), folder = data.folder.Path("ui"), out = data.folder.Path("out.tga");
    int status = 0;
    std::string said = RunTool(tool + " uires draw --data " + folder + " two.bmborder 20x6 " + out, status);
    ASSERT_EQ(status, 0) << said;
    PixelBuffer image;
    ASSERT_TRUE(image.Load(out.c_str()));
    // The two images share the width of 20, ten columns each. They are only 4 by 4, so red at (9,
    // 5) shows that an image is repeated to fill its part.
    EXPECT_EQ(image.GetPixel({0, 0}), 0xFFFF0000u);
    EXPECT_EQ(image.GetPixel({9, 5}), 0xFFFF0000u);
    EXPECT_EQ(image.GetPixel({10, 0}), 0xFF0000FFu);
    said = RunTool(tool + " uires draw --data " + folder + " pic.icon 10x10 " + out, status);
    ASSERT_EQ(status, 0) << said;
    ASSERT_TRUE(image.Load(out.c_str()));
    // Centred, the 4 by 4 image starts at (10 - 4) / 2 = 3 both ways, and (2, 2) just outside it
    // stays transparent.
    EXPECT_EQ(image.GetPixel({3, 3}), 0xFFFF0000u);
    EXPECT_EQ(image.GetPixel({2, 2}), 0u);
    said = RunTool(tool + " uires draw --data " + folder + " nothing.icon 10x10 " + out, status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(said, "qovtool: nothing.icon: cannot be loaded\n");
}
