// A canvas drawn by the OpenGL display (Mesa under a virtual X server): the picture lands at the canvas position,
// whole across its tile seams, and its opacity blends it with what is below.
#include "GlSession.h"

#include "Qov/Interface/Canvas.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qov;

namespace
{
    uint32_t CanvasGlPatternRgb(int x, int y) { return uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | 128u; }
}

TEST(CanvasGl, PatternShowsAtItsPositionAcrossTilesAndBlendsByOpacity)
{
    QovTest::GlKernel gl(320, 240);
    ASSERT_TRUE(gl.opened);
    // Tiles of 64 pixels: the picture crosses three seams across and one down.
    const int width = 200, height = 100;
    auto* canvas = new Canvas(PooledString("Picture"), 1000);
    ASSERT_TRUE(canvas->Create({64, 64}, {0, 0, width, height}));
    canvas->SetPosition({40, 30});
    std::vector<uint32_t> pixels(size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y * width + x)] = 0xFF000000u | CanvasGlPatternRgb(x, y);
    DirtyRectList all;
    all.Add({0, 0, width, height});
    canvas->Upload(all, all, pixels.data(), width);
    for (float opacity : {1.0f, 0.5f})
    {
        canvas->SetOpacity(opacity);
        ASSERT_EQ(gl.kernel->Update(0.02f), 0);
        ASSERT_NE(gl.grab->image, nullptr);
        const int tolerance = opacity < 1.0f ? 3 : 2;
        for (int y : {0, 1, 63, 64, 65, 99})
            for (int x : {0, 63, 64, 127, 128, 150, 199})
            {
                const uint32_t want = CanvasGlPatternRgb(x, y);
                const uint32_t blended = opacity < 1.0f ? (want >> 17 & 0x7F) << 16 | (want >> 9 & 0x7F) << 8 | 64u
                                                        : want;
                EXPECT_TRUE(QovTest::Near(gl, 40 + x, 30 + y, blended, tolerance))
                    << "opacity " << opacity << " at " << x << "," << y << ": " << gl.Channel(40 + x, 30 + y, 16)
                    << " " << gl.Channel(40 + x, 30 + y, 8) << " " << gl.Channel(40 + x, 30 + y, 0);
            }
        // Outside the canvas the clear colour stays.
        for (const auto& [x, y] : {std::pair{39, 30}, std::pair{40, 29}, std::pair{240, 129}, std::pair{100, 130}})
            EXPECT_TRUE(QovTest::Near(gl, x, y, 0, 0)) << x << "," << y;
    }
}
