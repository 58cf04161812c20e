// The null display's textures: what a description may hold, which uploads are taken, and partial updates.
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/RenderTestSupport.h"
#include "Qov/RenderSystem/TextureFormat.h"

#include <gtest/gtest.h>

using namespace Qov;

namespace
{
    // Builds the square description the tests start from. Dimension, depth and hint keep their
    // defaults, and a test that needs a cube, a volume or a dynamic texture sets them on the
    // result.
    TextureDescription Flat(int side, int format, int levels)
    {
        TextureDescription d;
        d.size = {side, side};
        d.format = format;
        d.levels = levels;
        return d;
    }

    // Holds one reference to a texture made by the display and releases it at the end of the
    // scope, also when an ASSERT leaves the test early. Tests declare it after the display, so the
    // texture is released before the display is destroyed.
    struct HeldTexture
    {
        explicit HeldTexture(QovTest::OpenedDisplay& display) : texture(dynamic_cast<MemoryTexture*>(display->CreateTexture())) {}
        ~HeldTexture() { texture->Release(); }
        MemoryTexture* operator->() const { return texture; }
        MemoryTexture* texture;
    };

    // Makes an image with memory of its own and fills it with one colour. The format sets the row
    // layout, which an upload compares with the texture's format.
    std::unique_ptr<PixelBuffer> Pixels(int width, int height, int format, std::uint32_t colour)
    {
        auto image = std::make_unique<PixelBuffer>();
        EXPECT_TRUE(image->Create({width, height}, 0, format, nullptr, 0));
        image->Fill(colour);
        return image;
    }

    TEST(DisplayTexture, DescriptionsDecideLevelsFlagsAndSize)
    {
        QovTest::OpenedDisplay display;
        struct Case
        {
            const char* what;
            TextureDescription description;
            bool made;
            int levels;
            std::uint32_t flags, bytes;
        };
        // A dynamic texture asks for 4 levels here but gets 1, and so loses the mipmapped flag as
        // well.
        TextureDescription dynamic = Flat(8, kTexRGBA8888, 4);
        dynamic.hint = 1;
        TextureDescription cube = Flat(4, kTexRGB0888, 3);
        cube.dimension = 1;
        cube.depth = 6;
        TextureDescription badDimension = Flat(4, kTexRGBA8888, 1);
        badDimension.dimension = 4;
        TextureDescription deep = Flat(4, kTexRGBA8888, 1);
        deep.dimension = 2;
        deep.depth = 1 << 30;
        // The byte size covers the top level of one face: 8 * 8 * 4 = 256 with or without mipmaps,
        // 8 * 8 * 3 = 192 for kTexRGB888, and 4 * 4 * 4 = 64 for the cube despite its six faces.
        // DXT5 takes one byte a pixel, so 8 by 8 gives 64.
        const Case cases[] = {
            {"mipmapped", Flat(8, kTexRGBA8888, 4), true, 4, DisplayTexture::kMipmapped, 256},
            {"one level", Flat(8, kTexRGB888, 1), true, 1, 0, 192},
            {"dynamic", dynamic, true, 1, 0, 256},
            {"compressed", Flat(8, kTexDXT5, 4), true, 4, DisplayTexture::kMipmapped | DisplayTexture::kCompressed, 64},
            {"cube", cube, true, 3, DisplayTexture::kMipmapped, 64},
            {"no pixels", Flat(0, kTexRGBA8888, 1), false, 0, 0, 0},
            {"no levels", Flat(4, kTexRGBA8888, 0), false, 0, 0, 0},
            {"unknown format", Flat(4, 99, 1), false, 0, 0, 0},
            {"unknown dimension", badDimension, false, 0, 0, 0},
            {"more slices than any texture has", deep, false, 0, 0, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            HeldTexture t(display);
            EXPECT_EQ(t->Create(c.description), c.made);
            EXPECT_EQ(t->IsCreated(), c.made);
            if (!c.made)
            {
                // A refused description leaves the texture uncreated, so it cannot be bound and
                // has no levels or size worth comparing.
                EXPECT_FALSE(t->Bind(0));
                continue;
            }
            EXPECT_EQ(t->GetLevels(), c.levels);
            EXPECT_EQ(t->GetFlags(), c.flags);
            EXPECT_EQ(t->GetByteSize(), c.bytes);
        }
    }

    TEST(DisplayTexture, UploadsMustMatchTheLevelAndTheFormat)
    {
        QovTest::OpenedDisplay display;
        HeldTexture t(display);
        // Two levels, 4 by 4 and 2 by 2, with six faces each, so valid levels are 0 and 1 and
        // valid faces 0 to 5.
        TextureDescription d = Flat(4, kTexRGBA8888, 2);
        d.dimension = 1;
        d.depth = 6;
        ASSERT_TRUE(t->Create(d));
        auto argb = Pixels(4, 4, PixelBuffer::kARGB, 0xFF112233u);
        auto small = Pixels(2, 2, PixelBuffer::kARGB, 0xFF112233u);
        auto rgb = Pixels(4, 4, PixelBuffer::kRGB24, 0xFF112233u);
        // A 4 by 4 level of kTexRGBA8888 needs 4 * 4 * 4 = 64 bytes. The stored buffer has just
        // that many, and short_ is told of one byte fewer.
        std::uint8_t raw[64] = {};
        PixelBuffer stored, short_;
        stored.Create({4, 4}, 0, PixelBuffer::kNoMemory, raw, sizeof raw);
        short_.Create({4, 4}, 0, PixelBuffer::kNoMemory, raw, sizeof raw - 1);
        struct Case
        {
            const char* what;
            int level, format;
            const PixelBuffer* image;
            int face;
            bool taken;
        };
        // A level past the end counts as taken though nothing is stored, so a caller can send a
        // longer chain than the texture keeps. A negative level or a face out of range is refused.
        const Case cases[] = {
            {"pixels", 0, kTexRGBA8888, argb.get(), 5, true},
            {"stored bytes", 0, kTexRGBA8888, &stored, 0, true},
            {"smaller level", 1, kTexRGBA8888, small.get(), 2, true},
            {"beyond the levels, ignored", 7, kTexRGBA8888, argb.get(), 0, true},
            {"face beyond the cube", 0, kTexRGBA8888, argb.get(), 6, false},
            {"wrong size for the level", 1, kTexRGBA8888, argb.get(), 0, false},
            {"rows of another layout", 0, kTexRGBA8888, rgb.get(), 0, false},
            {"too few stored bytes", 0, kTexRGBA8888, &short_, 0, false},
            {"negative level", -1, kTexRGBA8888, argb.get(), 0, false},
        };
        // The uploads go into the same texture one after another, and the checks after the loop
        // look at what they leave behind together.
        for (const Case& c : cases)
            EXPECT_EQ(t->Upload(c.level, c.format, *c.image, c.face), c.taken) << c.what;
        EXPECT_EQ(t->GetLevel(0, 5)->Word(3, 3), 0xFF112233u);
        EXPECT_NE(t->GetLevel(1, 2), nullptr);
        // Level 1 was offered for face 0 at the wrong size, so only face 2 has it. A refused
        // upload leaves no level behind.
        EXPECT_EQ(t->GetLevel(1, 0), nullptr);
        EXPECT_EQ(t->GetLevel(7, 0), nullptr);

        // A texture that was never created takes nothing.
        HeldTexture empty(display);
        EXPECT_FALSE(empty->Upload(0, kTexRGBA8888, *argb, 0));
    }

    TEST(DisplayTexture, RegionsChangeOnlyUploadedUncompressedLevels)
    {
        QovTest::OpenedDisplay display;
        HeldTexture t(display);
        ASSERT_TRUE(t->Create(Flat(4, kTexRGB0888, 3)));
        auto patch = Pixels(2, 2, PixelBuffer::kXRGB, 0xFFFFFFFFu);
        EXPECT_FALSE(t->UpdateRegion(0, {0, 0, 2, 2}, kTexRGB0888, *patch, 0)); // nothing there yet
        ASSERT_TRUE(t->Upload(0, kTexRGB0888, *Pixels(4, 4, PixelBuffer::kXRGB, 0xFF000000u), 0));
        // The region is x, y, width, height, so it covers columns 2 and 3 of rows 1 and 2. Word(3,
        // 2) is its last pixel, while (1, 1) lies just left of it and (2, 3) just below, and both
        // must stay black.
        EXPECT_TRUE(t->UpdateRegion(0, {2, 1, 2, 2}, kTexRGB0888, *patch, 0));
        EXPECT_EQ(t->GetLevel(0)->Word(3, 2), 0xFFFFFFFFu);
        EXPECT_EQ(t->GetLevel(0)->Word(1, 1), 0xFF000000u);
        EXPECT_EQ(t->GetLevel(0)->Word(2, 3), 0xFF000000u);
        EXPECT_FALSE(t->UpdateRegion(0, {3, 3, 2, 2}, kTexRGB0888, *patch, 0));  // past the edge
        EXPECT_FALSE(t->UpdateRegion(0, {0, 0, 4, 4}, kTexRGB0888, *patch, 0));  // more than the image holds
        EXPECT_FALSE(t->UpdateRegion(0, {0, 0, 2, 2}, kTexRGB888, *patch, 0));   // another pixel size
        EXPECT_TRUE(t->UpdateRegion(5, {0, 0, 2, 2}, kTexRGB0888, *patch, 0));   // beyond the levels

        HeldTexture blocks(display);
        ASSERT_TRUE(blocks->Create(Flat(4, kTexDXT1, 1)));
        // A 4 by 4 DXT1 level is a single block of 8 bytes.
        std::uint8_t raw[8] = {};
        PixelBuffer stored;
        stored.Create({4, 4}, 0, PixelBuffer::kNoMemory, raw, sizeof raw);
        ASSERT_TRUE(blocks->Upload(0, kTexDXT1, stored, 0));
        // Even a region that covers the whole level is refused for a compressed texture, so its
        // pixels can be replaced only through Upload.
        EXPECT_FALSE(blocks->UpdateRegion(0, {0, 0, 4, 4}, kTexDXT1, stored, 0));
    }

    TEST(DisplayTexture, ClonesKeepTheDescriptionWithoutPixels)
    {
        QovTest::OpenedDisplay display;
        HeldTexture t(display);
        ASSERT_TRUE(t->Create(Flat(4, kTexRGBA8888, 3)));
        ASSERT_TRUE(t->Upload(0, kTexRGBA8888, *Pixels(4, 4, PixelBuffer::kARGB, 0xFF0000FFu), 0));
        // The clone is a separate texture with a reference of its own, which the test has to
        // release itself as no HeldTexture holds it.
        auto* copy = dynamic_cast<MemoryTexture*>(t->Clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(copy->IsCreated());
        EXPECT_EQ(copy->GetWidth(), 4);
        EXPECT_EQ(copy->GetLevels(), 3);
        // The original has level 0 uploaded. The clone starts with none, so its pixels have to be
        // uploaded again before it shows anything.
        EXPECT_EQ(copy->GetLevelsUploaded(), 0);
        copy->Release();
        EXPECT_EQ(display->CountOf("TextureClone"), 1u);
    }
}
