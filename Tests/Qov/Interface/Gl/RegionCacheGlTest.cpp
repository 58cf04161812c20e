// A cached region on the OpenGL display: once faded in, what it painted shows at its place on screen; with a
// target opacity of one half it blends half with the clear colour.
#include "GlSession.h"

#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/RegionList.h"
#include "../PatternRegion.h"

#include <gtest/gtest.h>

using namespace Qov;
using namespace Qov::UI;

TEST(RegionCacheGl, CachedRegionShowsItsPictureAndFadesToHalf)
{
    QovTest::GlKernel gl(320, 240);
    ASSERT_TRUE(gl.opened);
    {
        RegionCacheRegistry registry;
        auto* region = new QovTest::PatternRegion({40, 30, 200, 100});
        region->CreateCache();
        ASSERT_NE(region->GetCache(), nullptr);
        auto frame = [&] {
            registry.Update(1.0f / 60.0f);
            ASSERT_EQ(gl.kernel->Update(1.0f / 60.0f), 0);
            ASSERT_NE(gl.grab->image, nullptr);
        };
        for (float opacity : {1.0f, 0.5f})
        {
            region->SetCacheOpacity(opacity);
            frame();
            EXPECT_FLOAT_EQ(region->GetCache()->GetOpacity(), opacity);
            const int tolerance = opacity < 1.0f ? 3 : 2;
            for (int y : {0, 1, 50, 99})
                for (int x : {0, 1, 127, 128, 199})
                {
                    const uint32_t want = QovTest::PatternAt(x, y) & 0xFFFFFFu;
                    const uint32_t shown =
                        opacity < 1.0f ? (want >> 17 & 0x7F) << 16 | (want >> 9 & 0x7F) << 8 | 64u : want;
                    EXPECT_TRUE(QovTest::Near(gl, 40 + x, 30 + y, shown, tolerance))
                        << "opacity " << opacity << " at " << x << "," << y << ": " << gl.Channel(40 + x, 30 + y, 16)
                        << " " << gl.Channel(40 + x, 30 + y, 8) << " " << gl.Channel(40 + x, 30 + y, 0);
                }
            // The buffer is larger than the region (256 x 128): beyond the region it is clear, and so is the
            // screen around it.
            for (const auto& [x, y] : {std::pair{39, 30}, std::pair{40, 29}, std::pair{240, 50}, std::pair{60, 130}})
                EXPECT_TRUE(QovTest::Near(gl, x, y, 0, 0)) << x << "," << y;
        }
        ReleaseTree(region);
    }
}
