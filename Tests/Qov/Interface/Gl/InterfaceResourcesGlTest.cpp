// The cursor sprite and an on-screen console on the OpenGL display of the virtual X server.
#include "GlSession.h"

#include "Qov/Interface/CursorSprite.h"
#include "Qov/Interface/ResourceTestData.h"
#include "Qov/KernelStandard/BuildPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace Qov;
using namespace InterfaceTest;

TEST(CursorSpriteGl, ArrowCoversItsOpaquePixelsAtThePoint)
{
    // Declared first, so it is destroyed last: the sprite and the test data go while the kernel
    // still exists.
    QovTest::GlKernel gl(320, 240);
    ASSERT_TRUE(gl.opened);
    Data data;
    // An arrow: opaque white inside a triangle with its tip at the hot spot, black edge, clear elsewhere.
    auto arrow = Image(32, 32, 0);
    // Row y fills columns 0 to y / 2, black at both ends and white between. Rows 0 to 3 are all
    // black, row 4 has its first white pixel at x = 1, and row 23 ends at column 11.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x <= y / 2; ++x)
            arrow->SetPixel({x, y}, x == y / 2 || x == 0 ? 0xFF000000u : 0xFFFFFFFFu, arrow->GetBounds());
    data.WriteImage("arrow.tga", *arrow);
    data.Write("Arrow.cursor.txt", "File=arrow.tga\nHotSpot=0,0\n");
    CursorSprite sprite;
    ASSERT_TRUE(sprite.SetCursor(&data.Db(), "Arrow.cursor"));
    sprite.SetPosition({100, 100});
    gl.kernel->Update(0.02f);
    gl.kernel->Update(0.02f);
    // Channel answers -1 when there is no image, which is within 8 of a black channel, so without
    // this check the black pixels would pass with no frame at all.
    ASSERT_NE(gl.grab->image, nullptr);
    int checked = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
        {
            const std::uint32_t pixel = arrow->GetPixel({x, y});
            // Pixels with alpha 0 must show the black clear colour. The arrow's black edge gives 0
            // as well, so it is the white pixels that prove where the sprite landed: the one at
            // (1, 4) must be white at (101, 104).
            const std::uint32_t expected = (pixel >> 24) ? pixel & 0xFFFFFF : 0;
            EXPECT_TRUE(QovTest::Near(gl, 100 + x, 100 + y, expected, 8)) << x << ", " << y;
            ++checked;
        }
    EXPECT_EQ(checked, 1024);
    // Nothing of it left of or above the point.
    EXPECT_TRUE(QovTest::Near(gl, 99, 110, 0, 8));
    EXPECT_TRUE(QovTest::Near(gl, 101, 99, 0, 8));
}

TEST(FontConsoleGl, QovtoolShowsTheLinesAndNothingBelow)
{
    const std::string tool = QovTest::BesideProgram("../../../../bin/qovtool");
    const std::string resources = QovTest::BesideProgram("../../../../Data/Qov/Resources");
    if (!std::filesystem::exists(tool) || !std::filesystem::exists(resources + "/font8a.tga"))
        GTEST_SKIP() << "qovtool or the interface data is not built";
    QovTest::TempFolder folder;
    const std::string shot = folder.Path("console.tga");
    // The single quotes keep each console line one shell argument despite its space.
    const std::string command = tool + " font console --data " + resources + " font8a.tga.font " + shot +
                                " 'Hello console' 'Second line' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Our reader and an independent one.
    PixelBuffer image;
    ASSERT_TRUE(image.Load(shot.c_str()));
    ASSERT_EQ(image.GetWidth(), 640);
    ASSERT_EQ(image.GetHeight(), 480);
    // Counts the pixels of rows from to to - 1 that are not black. The mask drops alpha, so an
    // opaque black background counts as empty.
    auto inkInRows = [&](int from, int to) {
        int ink = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < 640; ++x)
                ink += (image.GetPixel({x, y}) & 0xFFFFFF) != 0;
        return ink;
    };
    // The console's origin is (5, 50) and its lines are 10 pixels: the two lines fill rows 50 to 69.
    EXPECT_GT(inkInRows(50, 60), 20);
    EXPECT_GT(inkInRows(60, 70), 20);
    EXPECT_EQ(inkInRows(0, 50), 0);
    EXPECT_EQ(inkInRows(70, 480), 0);
    const std::string ppm = folder.Path("console.ppm");
    ASSERT_EQ(std::system(("tgatoppm " + shot + " > " + ppm + " 2>/dev/null").c_str()), 0);
    std::FILE* in = std::fopen(ppm.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int width = 0, height = 0, maximum = 0;
    ASSERT_EQ(std::fscanf(in, "P6 %d %d %d", &width, &height, &maximum), 3);
    // fscanf stops right after the maximum's digits. The one whitespace byte that ends a P6 header
    // must be consumed here, or every colour sample would be read one byte out of place.
    std::fgetc(in);
    std::vector<unsigned char> rgb(std::size_t(width) * std::size_t(height) * 3);
    ASSERT_EQ(std::fread(rgb.data(), 1, rgb.size(), in), rgb.size());
    std::fclose(in);
    int above = 0, lines = 0, below = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Three bytes per pixel, rows from the top: at width 640 the pixel (5, 50) starts at
            // byte (50 * 640 + 5) * 3 = 96015.
            const unsigned char* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            const bool ink = p[0] || p[1] || p[2];
            (y < 50 ? above : y < 70 ? lines : below) += ink;
        }
    EXPECT_EQ(above, 0);
    EXPECT_GT(lines, 40);
    EXPECT_EQ(below, 0);
}
