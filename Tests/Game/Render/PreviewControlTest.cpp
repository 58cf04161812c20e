/*
 * Draws the preview control into a pixel cache larger than itself and reads single pixels back to
 * see where the picture, the black behind it and the untouched ground end up. PreviewStage holds
 * the control and the cache; a test hands the control a picture, calls Draw with a clip and
 * compares pixels with At. Since the control sits at (10, 20), cache pixel (x, y) shows picture
 * pixel (x - 10, y - 20). The last tests cover the control without a picture and its creation by
 * class name.
 */
#include "Game/Render/Preview.h"

#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGround = 0x11223344u; // what the target held before the draw

// The picture's pixel (x, y) is 0x80xxyy01, so a test can tell which source pixel landed where.
uint32_t PicturePixel(int x, int y) { return 0x80000001u | uint32_t(x) << 16 | uint32_t(y) << 8; }

// The sizes used stay below 256, so each coordinate fits its byte and no two pixels are alike. The
// test keeps ownership; the control gets only a raw pointer.
std::unique_ptr<Qov::PixelBuffer> Picture(int width, int height)
{
    auto picture = std::make_unique<Qov::PixelBuffer>();
    EXPECT_TRUE(picture->Create({width, height}, 0, Qov::PixelBuffer::kARGB, nullptr, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->SetPixel({x, y}, PicturePixel(x, y), picture->GetBounds());
    return picture;
}

// A 40 x 30 preview at (10, 20) of a 128 x 128 cache filled with the ground colour.
struct PreviewStage {
    // The cache takes its size from the control, hence 128 x 128 first and the real 40 x 30
    // afterwards. This leaves ground around the control where stray drawing shows.
    PreviewStage()
    {
        control = new Trellan::Preview();
        control->Resize(128, 128);
        cache = std::make_unique<Qov::UI::RegionCache>(control);
        control->Resize(40, 30);
        cache->GetPixels().Fill(kGround);
    }
    ~PreviewStage()
    {
        cache.reset();
        control->Release();
    }
    uint32_t At(int x, int y) const { return cache->GetPixels().GetPixel({x, y}); }
    // The clip is x, y, width and height in cache pixels, not relative to the control.
    void Draw(const Qov::Rect& clip) { control->DrawContent(cache.get(), {10, 20}, clip); }

    Trellan::Preview* control;
    std::unique_ptr<Qov::UI::RegionCache> cache;
};

} // namespace

TEST(PreviewControl, ALargerPictureIsCutAtTheClipNotScaled)
{
    PreviewStage stage;
    auto picture = Picture(100, 90);
    stage.control->picture = picture.get();
    // The clip is the control's own rectangle.
    stage.Draw({10, 20, 40, 30});
    EXPECT_EQ(stage.At(10, 20), PicturePixel(0, 0));
    // The control's last pixel: 49 - 10 = 39 and 49 - 20 = 29. A scaled picture would show its own
    // corner (99, 89) here.
    EXPECT_EQ(stage.At(49, 49), PicturePixel(39, 29));
    EXPECT_EQ(stage.At(30, 35), PicturePixel(20, 15));
    EXPECT_EQ(stage.At(50, 20), kGround) << "right of the clip";
    EXPECT_EQ(stage.At(10, 50), kGround) << "below the clip";
    EXPECT_EQ(stage.At(9, 20), kGround);
}

TEST(PreviewControl, ASmallerPictureLeavesTheRestOpaqueBlack)
{
    PreviewStage stage;
    auto picture = Picture(15, 10);
    stage.control->picture = picture.get();
    // The clip is the whole cache, so only the control's own rectangle can limit the black.
    stage.Draw({0, 0, 128, 128});
    EXPECT_EQ(stage.At(10, 20), PicturePixel(0, 0));
    EXPECT_EQ(stage.At(24, 29), PicturePixel(14, 9));
    // The picture covers x 10 to 24 and y 20 to 29; black begins one pixel further and ends at 49
    // in both directions.
    EXPECT_EQ(stage.At(25, 20), kBlack);
    EXPECT_EQ(stage.At(10, 30), kBlack);
    EXPECT_EQ(stage.At(49, 49), kBlack);
    EXPECT_EQ(stage.At(50, 49), kGround) << "outside the control";
    EXPECT_EQ(stage.At(49, 50), kGround);
}

TEST(PreviewControl, AClipNarrowerThanAPixelLetsThePictureReachTheWholeTarget)
{
    struct Case {
        const char* name;
        Qov::Rect clip;
    };
    // One side empty at a time, since either alone is enough to lift the limit on the picture.
    const Case cases[] = {{"no width", {10, 20, 0, 30}}, {"no height", {10, 20, 40, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PreviewStage stage;
        auto picture = Picture(100, 90);
        stage.control->picture = picture.get();
        stage.Draw(c.clip);
        // The picture runs past the control to the target's edges; the black ground keeps to the empty clip.
        EXPECT_EQ(stage.At(10, 20), PicturePixel(0, 0));
        // The picture's last pixel, 10 + 99 and 20 + 89, lies far outside the 40 x 30 control.
        EXPECT_EQ(stage.At(109, 109), PicturePixel(99, 89));
        EXPECT_EQ(stage.At(110, 20), kGround);
        EXPECT_EQ(stage.At(9, 20), kGround);
    }
}

TEST(PreviewControl, WithoutAPictureItDrawsAsThePlainStatic)
{
    PreviewStage stage;
    auto picture = Picture(8, 8);
    stage.control->picture = picture.get();
    stage.Draw({0, 0, 128, 128});
    // Proves that the picture really was drawn, so that its absence later means something.
    ASSERT_EQ(stage.At(10, 20), PicturePixel(0, 0));

    // Back to no picture: what a plain static with the same text draws, nothing of the picture or the black.
    stage.control->picture = nullptr;
    stage.control->SetTextValue(Qov::PooledString("Level 3"));
    // Without this refill the first draw's pixels would still be in the cache.
    stage.cache->GetPixels().Fill(kGround);
    stage.Draw({0, 0, 128, 128});
    auto* plain = new Qov::UI::Static();
    plain->SetTextValue(Qov::PooledString("Level 3"));
    // Sized in the same two steps as in PreviewStage, so that both caches and both controls match.
    plain->Resize(128, 128);
    Qov::UI::RegionCache plainCache(plain);
    plain->Resize(40, 30);
    plainCache.GetPixels().Fill(kGround);
    plain->DrawContent(&plainCache, {10, 20}, {0, 0, 128, 128});
    // Stops at the first differing pixel instead of reporting up to 128 x 128 of them.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(stage.At(x, y), plainCache.GetPixels().GetPixel({x, y})) << x << ", " << y;
    // Equality alone would also hold if both controls painted a background; this pixel shows that
    // neither did.
    EXPECT_EQ(stage.At(10, 20), kGround);
    plain->Release();
}

TEST(PreviewControl, ThePluginPreviewMakesThisControl)
{
    // The list is set before Acquire so that the class name is known when the region is created.
    Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
    Qov::PluginSystem* plugins = Qov::PluginSystem::Acquire();
    Qov::UI::Region* region = Qov::UI::CreateRegionByClassName("Preview");
    ASSERT_NE(region, nullptr);
    auto* preview = dynamic_cast<Trellan::Preview*>(region);
    ASSERT_NE(preview, nullptr);
    // A new control has no picture and so draws as a plain static until it is given one.
    EXPECT_EQ(preview->picture, nullptr);
    EXPECT_STREQ(region->GetClassName().Text(), "Preview");
    // The region is released while the plugins that supplied its class are still held.
    region->Release();
    plugins->Release();
}
