// Descriptor ("texture.txt") and bitmap textures: keys, sources, composition, alpha hints, levels and formats.
#include "TextureFixture.h"

#include "Qov/KernelResources/BitmapBaseResource.h"
#include "Qov/RenderSystem/AsciiTextureResource.h"
#include "Qov/RenderSystem/BitmapTextureResource.h"

#include <memory>
#include <thread>

using namespace Qov;
using namespace QovTest;

namespace
{
    // Drives descriptor and bitmap textures from image to pixel: a test writes its images and
    // descriptor, fetches the texture by name, locks and preloads it, then compares getters and
    // composed pixels with a table of expected values. The lock stays held while the getters are
    // asked, and the test gives it back with Unlock. Many checks rest on Coded images, whose pixel
    // at (x, y) has y in the second-lowest byte and x in the lowest, so a value shows which source
    // pixel it came from. A derived class uses the same helpers with background loading.
    class DescriptorTextureTest : public TextureFixture
    {
    protected:
        // The default argument lets the tests build the fixture without arguments and with caching
        // off, so a load has finished when Lock returns. BackgroundTextureTest passes the other
        // setting through the same parameter.
        explicit DescriptorTextureTest(const char* caching = "ResourceCaching=off") : TextureFixture(caching) {}
        AsciiTextureResource* Descriptor(const std::string& name, const std::string& text)
        {
            // The file is the resource name plus ".txt": "k0.texture" is read from
            // "k0.texture.txt". It has to be written before Use looks the name up.
            Write(name + ".txt", text);
            auto* texture = dynamic_cast<AsciiTextureResource*>(Use(name.c_str()));
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value. A failed lookup therefore reaches the caller as null.
            EXPECT_NE(texture, nullptr) << name;
            return texture;
        }

        // Locks the texture and loads its images at once, as a texture object does before asking.
        static bool LockAndPreload(TextureResource* texture)
        {
            // A failed lock returns before anything needs undoing. After true the caller owes one
            // Unlock.
            if (texture->Lock() != RES_OK)
                return false;
            texture->Preload(true);
            return true;
        }

        // An observer that counts the loads it is told of.
        struct Counter : ResourceObserver
        {
            int told = 0;
            void ResourceLoaded(Resource*) override { ++told; }
        };
    };

    TEST_F(DescriptorTextureTest, KeysSetTheDescription)
    {
        Write("a.tga", Coded(4, 4));
        struct Case
        {
            const char* text;
            int tileS, tileT, dimension, depth, hint, minFilter, magFilter, mipFilter, alphaHint;
        };
        // The numbers are the enum values the keys turn into. Filters left out or misspelt give 2,
        // "nearest" 0 and "linear" 1; "Tile st" gives 2 on both axes, and an axis not named stays
        // 1. An unknown word such as "sphere" or "bogus" keeps the default and does not fail the
        // load. The mixed spellings check that case is ignored in values.
        const Case cases[] = {
            {"Primary a.tga\nTile st\n", 2, 2, 0, 1, 0, 2, 2, 2, 0},
            {"Primary a.tga\nTile s\nHint DYNAMIC\n", 2, 1, 0, 1, 1, 2, 2, 2, 0},
            {"Primary a.tga\nTile T\nMinFilter nearest\nMagFilter Linear\nMipFilter bogus\n", 1, 1, 0, 1, 0, 0, 1, 2, 0},
            // Depth counts only once the texture is a volume.
            {"Primary a.tga\nDepth 4\nDimension volume\n", 1, 1, 2, 1, 0, 2, 2, 2, 0},
            {"Primary a.tga\nDimension volume\nDepth 4\n", 1, 1, 2, 4, 0, 2, 2, 2, 0},
            {"Primary a.tga\nDimension one\nAlphaHint masked\n", 1, 1, 3, 1, 0, 2, 2, 2, 2},
            {"Primary a.tga\nDimension sphere\nAlphaHint semitransparent\n", 1, 1, 0, 1, 0, 2, 2, 2, 1},
        };
        // Numbers the resource names, so that a case does not get the texture an earlier case has
        // already loaded under the same name.
        int n = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            auto* t = Descriptor("k" + std::to_string(n++) + ".texture", c.text);
            ASSERT_TRUE(LockAndPreload(t));
            EXPECT_EQ(t->GetTileS(), c.tileS);
            EXPECT_EQ(t->GetTileT(), c.tileT);
            EXPECT_EQ(t->GetDimension(), c.dimension);
            EXPECT_EQ(t->GetDepth(), c.depth);
            EXPECT_EQ(t->GetHint(), c.hint);
            EXPECT_EQ(t->GetMinFilter(), c.minFilter);
            EXPECT_EQ(t->GetMagFilter(), c.magFilter);
            EXPECT_EQ(t->GetMipFilter(), c.mipFilter);
            EXPECT_EQ(t->GetAlphaHint(), c.alphaHint);
            t->Unlock();
        }
    }

    TEST_F(DescriptorTextureTest, CubesNeedSixFacesAndAlphasMatchPrimaries)
    {
        Write("a.tga", Coded(2, 2));
        // Kept one face short on purpose: the text is used as it stands for the failing cube, and
        // with a sixth Primary line for the good one.
        std::string five = "Dimension cube\n";
        for (int i = 0; i < 5; ++i)
            five += "Primary a.tga\n";
        auto* bad = Descriptor("five.texture", five);
        EXPECT_NE(bad->Lock(), RES_OK);
        // The wrong face count is found while the descriptor is read, so the lock itself fails and
        // the resource ends as Invalid.
        EXPECT_EQ(bad->GetState(), ResourceState::Invalid);

        // Two primaries with one alpha cannot be paired up. Having no alpha at all is allowed, as
        // the cube below shows.
        auto* uneven = Descriptor("uneven.texture", "Primary a.tga\nPrimary a.tga\nAlpha a.tga\n");
        EXPECT_NE(uneven->Lock(), RES_OK);

        // The second Dimension line repeats the first after the faces are listed, and the load
        // still succeeds.
        auto* cube = Descriptor("cube.texture", five + "Primary a.tga\nDimension cube\n");
        ASSERT_TRUE(LockAndPreload(cube));
        // No Depth key is given; the depth of 6 follows from the cube's faces.
        EXPECT_EQ(cube->GetDepth(), 6);
        EXPECT_TRUE(cube->IsReady());
        for (int face = 0; face < 6; ++face)
        {
            // The image belongs to the caller, so it goes into a unique_ptr. Pixel (1, 1) of a
            // Coded image is 0xFF000101: y = 1 gives 0x100 and x = 1 gives 0x001.
            std::unique_ptr<PixelBuffer> image(cube->GetLevelImage(0, face, {2, 2}));
            ASSERT_NE(image, nullptr) << face;
            EXPECT_EQ(image->GetPixel({1, 1}), 0xFF000101u);
        }
        cube->Unlock();
    }

    TEST_F(DescriptorTextureTest, MissingImagesLeaveEmptyEntries)
    {
        Write("a.tga", Coded(2, 2));
        auto* t = Descriptor("missing.texture", "Primary nothing.tga\n");
        // A missing image does not fail the lock, unlike a wrong number of faces. The texture
        // loads and counts as ready, so code that uses it has to cope with a size of 0, no levels
        // and null level images.
        ASSERT_TRUE(LockAndPreload(t));
        // The entry keeps its place with a null image, so the count still matches the lines in the
        // descriptor.
        EXPECT_EQ(t->GetPrimaryCount(), 1);
        EXPECT_EQ(t->GetPrimary(0), nullptr);
        EXPECT_TRUE(t->IsReady());
        EXPECT_EQ(t->GetSize().width, 0);
        EXPECT_EQ(t->GetMipLevels(), 0);
        EXPECT_EQ(t->GetLevelImage(0, 0, {2, 2}), nullptr);
        EXPECT_FALSE(t->Save(ArtPath("missing.out").c_str(), nullptr));
        t->Unlock();
    }

    // A descriptor naming itself, or two naming each other, held uses of themselves and were never freed. Sources
    // that are no images are let go when the load completes and count as missing.
    TEST_F(DescriptorTextureTest, TexturesNamingTexturesDoNotHoldThemselves)
    {
        Write("a.tga", Coded(2, 2));
        auto* self = Descriptor("self.texture", "Primary self.texture\n");
        ASSERT_TRUE(LockAndPreload(self));
        EXPECT_EQ(self->GetPrimaryCount(), 1);
        EXPECT_EQ(self->GetPrimary(0), nullptr);
        // A count of 1 leaves no room for a use held by the texture's own Primary entry, which
        // would keep it alive for good.
        EXPECT_EQ(self->GetUseCount(), 1);
        self->Unlock();

        // Written without loading it, so that ping's load is what first looks pong up. Ping also
        // names itself as its alpha, which covers a cycle of two and a cycle of one in the same
        // texture.
        Write("pong.texture.txt", "Primary ping.texture\nAlpha a.tga\n");
        auto* ping = Descriptor("ping.texture", "Primary pong.texture\nAlpha ping.texture\n");
        ASSERT_TRUE(LockAndPreload(ping));
        EXPECT_EQ(ping->GetPrimary(0), nullptr);
        EXPECT_EQ(ping->GetAlpha(0), nullptr);
        EXPECT_EQ(ping->GetUseCount(), 1);
        auto* pong = dynamic_cast<AsciiTextureResource*>(Use("pong.texture"));
        ASSERT_NE(pong, nullptr);
        ASSERT_TRUE(LockAndPreload(pong));
        EXPECT_EQ(pong->GetPrimary(0), nullptr);
        ASSERT_NE(pong->GetAlpha(0), nullptr);  // images stay
        // Counted again now that pong has loaded too, since pong's Primary line names ping and
        // could have taken a second use of it.
        EXPECT_EQ(ping->GetUseCount(), 1);
        EXPECT_EQ(pong->GetUseCount(), 1);
        pong->Unlock();
        ping->Unlock();
    }

    TEST_F(DescriptorTextureTest, AlphaImagesGiveAlphaAndHints)
    {
        // The primary is opaque and its low bytes give the position: (3, 0) is 0xFF000013 and (3,
        // 3) is 0xFF000313. Composition may change the top byte only, so the low bytes show that
        // the colour came through.
        const auto colour = [](int x, int y) { return 0xFF000000u | std::uint32_t(0x100 * y + x + 0x10); };
        Write("c.tga", Image(4, 4, colour));
        // Opaque alpha maps carry their alpha in blue.
        Write("mask.tga", Image(4, 4, [](int x, int) { return 0xFF000000u | (x < 2 ? 0u : 255u); }, false));
        // Alpha rises by 60 a column: 0, 60, 120, 180. At x = 3 that is 180, or 0xB4, which is the
        // top byte expected for this map below.
        Write("blend.tga", Image(4, 4, [](int x, int) { return std::uint32_t(x * 60) << 24; }));
        Write("solid.tga", Image(4, 4, [](int, int) { return 0xFFFFFFFFu; }));
        Write("small.tga", Image(2, 2, [](int, int) { return 0x00000000u; }));
        struct Case
        {
            const char* alpha;
            int hint, format;
            std::uint32_t pixel30; // composed pixel at (3, 0)
            std::uint32_t pixel33;
        };
        // Hint 2 is masked and 1 is semitransparent. The mask is 0 for x < 2 and 255 beyond, so
        // column 3 stays opaque. The 2 by 2 map reaches only x and y below 2, so (3, 0) and (3, 3)
        // keep the primary's 0xFF even though the map holds nothing but 0.
        const Case cases[] = {
            {"mask.tga", 2, kTexRGBA8888, 0xFF000013u, 0xFF000313u},
            {"blend.tga", 1, kTexRGBA8888, 0xB4000013u, 0xB4000313u},
            // An alpha map of only 255 still masks: nothing in it blends.
            {"solid.tga", 2, kTexRGBA8888, 0xFF000013u, 0xFF000313u},
            // A smaller map covers only what it shares; the rest keeps the primary's own alpha.
            {"small.tga", 2, kTexRGBA8888, 0xFF000013u, 0xFF000313u},
        };
        int n = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.alpha);
            auto* t = Descriptor("alpha" + std::to_string(n++) + ".texture",
                                 std::string("Primary c.tga\nAlpha ") + c.alpha + "\n");
            ASSERT_TRUE(LockAndPreload(t));
            EXPECT_EQ(t->GetAlphaHint(), c.hint);
            EXPECT_EQ(t->GetFormat(), c.format);
            std::unique_ptr<PixelBuffer> image(t->GetLevelImage(0, 0, {4, 4}));
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->GetFormat(), PixelBuffer::kARGB);
            EXPECT_EQ(image->GetPixel({3, 0}), c.pixel30);
            EXPECT_EQ(image->GetPixel({3, 3}), c.pixel33);
            t->Unlock();
        }
        // Fetches the first case's texture, the one with mask.tga, by name. Its column 0 should be
        // fully transparent, which the table does not check because both of its pixels lie in
        // column 3.
        auto* masked = dynamic_cast<AsciiTextureResource*>(Use("alpha0.texture"));
        ASSERT_TRUE(LockAndPreload(masked));
        std::unique_ptr<PixelBuffer> image(masked->GetLevelImage(0, 0, {4, 4}));
        EXPECT_EQ(image->GetPixel({0, 0}) >> 24, 0u);
        masked->Unlock();

        auto* plain = Descriptor("plain.texture", "Primary c.tga\n");
        ASSERT_TRUE(LockAndPreload(plain));
        EXPECT_EQ(plain->GetAlphaHint(), 0);
        // Without an alpha map the format has no alpha channel, although the primary's own pixels
        // carry an alpha of 255.
        EXPECT_EQ(plain->GetFormat(), kTexRGB0888);
        plain->Unlock();
    }

    TEST_F(DescriptorTextureTest, MaxMipLevelsShrinkTheSizeToKeepTheChain)
    {
        Write("big.tga", Coded(256, 256));
        struct Case
        {
            const char* text;
            int width, levels;
        };
        // A full chain from 256 down to 1 has 9 levels. Asking for 4 keeps the end of that chain,
        // 8, 4, 2 and 1, so the width becomes 8. Asking for 20 changes nothing, as only 9 exist.
        // Zero does not shrink the image but gives one level at full size.
        const Case cases[] = {
            {"Primary big.tga\nMaxMipLevels 4\n", 8, 4},
            {"Primary big.tga\n", 256, 9},
            {"Primary big.tga\nMaxMipLevels 0\n", 256, 1},
            {"Primary big.tga\nMaxMipLevels 20\n", 256, 9},
        };
        int n = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            auto* t = Descriptor("mip" + std::to_string(n++) + ".texture", c.text);
            ASSERT_TRUE(LockAndPreload(t));
            EXPECT_EQ(t->GetSize().width, c.width);
            EXPECT_EQ(t->GetSize().height, c.width);
            EXPECT_EQ(t->GetMipLevels(), c.levels);
            t->Unlock();
        }
        auto* four = dynamic_cast<AsciiTextureResource*>(Use("mip0.texture"));
        ASSERT_TRUE(LockAndPreload(four));
        // Level 0 is counted from the reduced size, so it is the 8 by 8 image and not the 256 by
        // 256 source.
        std::unique_ptr<PixelBuffer> level(four->GetLevelImage(0, 0, four->GetSize()));
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->GetWidth(), 8);
        four->Unlock();
    }

    TEST_F(DescriptorTextureTest, CompressionChoosesTheBlockKindByAlpha)
    {
        Write("c.tga", Coded(4, 4));
        Write("blend.tga", Image(4, 4, [](int x, int) { return std::uint32_t(x * 60) << 24; }));
        Write("mask.tga", Image(4, 4, [](int x, int) { return x < 2 ? 0u : 0xFF000000u; }));
        Write("wide.tga", Coded(8, 4));
        struct Case
        {
            const char* text;
            int display;
        };
        // The requested kind matters only when the alpha blends, and then dxt3 and dxt5 are taken
        // as asked. A masked alpha gets kTexDXT1Alpha even if dxt5 was asked for, and no alpha
        // gets kTexDXT1. The 8 by 4 image stays uncompressed although both its sides are multiples
        // of four.
        const Case cases[] = {
            {"Primary c.tga\nAlpha blend.tga\nCompression DXT5\n", kTexDXT5},
            {"Primary c.tga\nAlpha blend.tga\nCompression dxt3\n", kTexDXT3},
            {"Primary c.tga\nAlpha mask.tga\nCompression dxt5\n", kTexDXT1Alpha},
            {"Primary c.tga\nAlpha blend.tga\nCompression dxt1\n", kTexDXT1Alpha},
            {"Primary c.tga\nCompression dxt5\n", kTexDXT1},
            {"Primary c.tga\nCompression dxt1\n", kTexDXT1},
            {"Primary c.tga\nCompression none\n", kTexRGB0888},
            {"Primary wide.tga\nCompression dxt3\n", kTexRGB0888},
        };
        int n = 0;
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            auto* t = Descriptor("dxt" + std::to_string(n++) + ".texture", c.text);
            ASSERT_TRUE(LockAndPreload(t));
            EXPECT_EQ(t->GetDisplayFormat(), c.display);
            t->Unlock();
        }
    }

    // Runs the same helpers with caching on, where a load has two stages: the loader thread reads
    // the file, and the main thread looks up the images during system.Update.
    class BackgroundTextureTest : public DescriptorTextureTest
    {
    protected:
        BackgroundTextureTest() : DescriptorTextureTest("ResourceCaching=on") {}
    };

    TEST_F(BackgroundTextureTest, ImagesAreNamedFromTheDescriptorsFolderAndLookedUpOnTheMainThread)
    {
        // The descriptor says only "c.tga" and the image lies beside it in art/sub, so the lookup
        // works only if the name is taken relative to the descriptor's folder.
        folder.Write("art/sub/c.tga", Coded(2, 2));
        folder.Write("art/sub/t.texture.txt", "Primary c.tga\n");
        folder.Write("art/b.tga", Coded(2, 2));
        auto* t = dynamic_cast<AsciiTextureResource*>(Use("sub/t.texture"));
        auto* b = dynamic_cast<BitmapTextureResource*>(Use("b.tga-tex"));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(b, nullptr);
        Counter counter, bitmapCounter;
        t->AddObserver(&counter);
        b->AddObserver(&bitmapCounter);
        auto loading = [](Resource* r) {
            return r->GetState() == ResourceState::Cached || r->GetState() == ResourceState::Loading;
        };
        // Update is deliberately not called here. The loader thread can finish its part, but
        // nothing can run the main-thread part, so the state between the two stages can be
        // checked.
        while (loading(t) || loading(b))
            std::this_thread::yield();
        // Read on the loader thread: the images are named but not looked up yet.
        EXPECT_EQ(t->GetPrimaryCount(), 1);
        EXPECT_EQ(t->GetPrimary(0), nullptr);
        EXPECT_EQ(b->GetBitmapResource(), nullptr);
        // Each pass lets the main thread do its share of the load. The limit turns a load that
        // never completes into a failed assertion instead of a hang. Readiness and the observers'
        // calls are both waited for, as they need not come in the same pass.
        for (int i = 0; i < 100000 && !(t->IsReady() && b->IsReady() && counter.told && bitmapCounter.told); ++i)
        {
            system.Update(0.01f);
            std::this_thread::yield();
        }
        ASSERT_TRUE(t->IsReady());
        ASSERT_TRUE(b->IsReady());
        // One call per texture, even though the load goes through two stages.
        EXPECT_EQ(counter.told, 1);
        EXPECT_EQ(bitmapCounter.told, 1);
        // The counters are locals registered by address, so they are taken off while they still
        // exist.
        t->RemoveObserver(&counter);
        b->RemoveObserver(&bitmapCounter);
        ASSERT_TRUE(LockAndPreload(t));
        std::unique_ptr<PixelBuffer> image(t->GetLevelImage(0, 0, {2, 2}));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixel({1, 0}), 0xFF000001u);
        t->Unlock();
    }

    TEST_F(DescriptorTextureTest, BitmapTexturesExistOnlyForImagesThatDo)
    {
        Write("wood.tga", Coded(4, 2));
        // A bitmap texture has no file of its own: its name is the image's name plus "-tex". Use
        // gives null when that image or frame does not exist, so a null here means there is
        // nothing to draw from.
        EXPECT_NE(Use("wood.tga-tex"), nullptr);
        EXPECT_EQ(Use("stone.tga-tex"), nullptr);
        EXPECT_EQ(Use("stone.bmframe-tex"), nullptr);
        auto* wood = dynamic_cast<BitmapTextureResource*>(Use("wood.tga-tex"));
        ASSERT_TRUE(LockAndPreload(wood));
        EXPECT_TRUE(wood->IsReady());
        EXPECT_EQ(wood->GetSize().width, 4);
        // The chain of a 4 by 2 image is 4 by 2, 2 by 1 and 1 by 1. The shorter side stops at 1
        // while the longer one is still halved.
        EXPECT_EQ(wood->GetMipLevels(), 3);
        EXPECT_EQ(wood->GetFormat(), kTexRGBA8888);
        std::unique_ptr<PixelBuffer> half(wood->GetLevelImage(1, 0, {2, 1}));
        ASSERT_NE(half, nullptr);
        EXPECT_EQ(half->GetWidth(), 2);
        wood->Unlock();
    }

    TEST_F(DescriptorTextureTest, FrameTexturesTakeTheFramesAreaOfTheAtlas)
    {
        Write("atlas.tga", Coded(8, 8));
        // The area is x, y, width, height. Pixel (0, 0) of the frame is (4, 2) of the atlas, coded
        // 0xFF000204, and (1, 1) is (5, 3), coded 0xFF000305.
        Write("leaf.bmframe.txt", "Image atlas.tga\nArea 4,2,2,2\n");
        auto* leaf = dynamic_cast<BitmapTextureResource*>(Use("leaf.bmframe-tex"));
        ASSERT_NE(leaf, nullptr);
        ASSERT_TRUE(LockAndPreload(leaf));
        ASSERT_TRUE(leaf->IsReady());
        EXPECT_EQ(leaf->GetSize().width, 2);
        EXPECT_EQ(leaf->GetSize().height, 2);
        std::unique_ptr<PixelBuffer> image(leaf->GetLevelImage(0, 0, {2, 2}));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetPixel({0, 0}), 0xFF000204u);
        EXPECT_EQ(image->GetPixel({1, 1}), 0xFF000305u);
        leaf->Unlock();
    }

    TEST_F(DescriptorTextureTest, BitmapAlphaHints)
    {
        struct Case
        {
            const char* name;
            std::string content;
            int hint, preferred;
        };
        // One pixel decides the hint: an alpha of 0 beside 255 is masked (2), while 0x80 makes it
        // semitransparent (1). In the last case the alpha bytes are 0, but the image is written as
        // opaque, so they do not count and the format without alpha is preferred.
        const Case cases[] = {
            {"solid.tga", Image(2, 2, [](int, int) { return 0xFF102030u; }), 0, kTexRGB0888},
            {"mask.tga", Image(2, 2, [](int x, int) { return x ? 0xFF102030u : 0x00102030u; }), 2, kTexRGBA8888},
            {"blend.tga", Image(2, 2, [](int x, int) { return x ? 0xFF102030u : 0x80102030u; }), 1, kTexRGBA8888},
            {"opaque.tga", Image(2, 2, [](int, int) { return 0x00102030u; }, false), 0, kTexRGB0888},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Write(c.name, c.content);
            auto* t = dynamic_cast<BitmapTextureResource*>(Use((std::string(c.name) + "-tex").c_str()));
            ASSERT_NE(t, nullptr);
            ASSERT_TRUE(LockAndPreload(t));
            EXPECT_EQ(t->GetAlphaHint(), c.hint);
            EXPECT_EQ(t->GetPreferredFormat(), c.preferred);
            t->Unlock();
        }
    }
}
