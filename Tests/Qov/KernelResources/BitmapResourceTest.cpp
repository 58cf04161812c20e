// Bitmap, bitmap-frame and colour resources found through a database and drawn into pixel buffers, on the main
// thread and through the background loader.
#include "ImageData.h"
#include "Qov/KernelResource/HeldUses.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelResources/BitmapFrameResource.h"
#include "Qov/KernelResources/BitmapResource.h"
#include "Qov/KernelResources/ColourResource.h"
#include "Qov/KernelResources/ResourceHandle.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace Qov;
using namespace QovTest;

namespace
{
    // Owns the files, options, system and database of one test. The uses taken through Use keep
    // resources held to the end of the test, so pointers it returns can be checked at leisure.
    class BitmapResourceTest : public ::testing::Test
    {
    protected:
        // Caching is off unless a derived fixture passes another option text. BackgroundBitmapTest
        // passes "ResourceCaching=on" to bring in the loader thread.
        explicit BitmapResourceTest(const char* caching = "ResourceCaching=off")
        {
            // The static initialiser runs once per process, for the first fixture built; later
            // tests reuse the same plugin system. The registration list has to be set before
            // Acquire is called.
            static PluginSystem* plugins = [] {
                PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
                return PluginSystem::Acquire();
            }();
            (void)plugins;
            // The options are parsed before Init receives them, since the caching choice has to be
            // in place by then.
            options.Parse(caching);
            system.Init(&options);
            system.SetYieldToLoader(false);
        }
        // The destructor body runs before the members are destroyed. The uses therefore go first,
        // then the database, while the system, the options and the folder still exist.
        ~BitmapResourceTest() override
        {
            uses.ReleaseAll();
            delete database;
        }

        // Creates the database at the first lookup and hands back the same one afterwards. Files
        // may still be written later: broken.bmp and lonely.bmframe.txt are added after the
        // database exists and are found all the same.
        ResourceDatabase& Db()
        {
            if (!database)
                database = new ResourceDatabase("art", folder.Path().c_str());
            return *database;
        }
        // Files land under art/, the database's own name, while lookups leave that prefix out:
        // "art/ui/atlas.tga" is looked up as "ui/atlas.tga".
        void Write(const std::string& name, const std::string& content) { folder.Write("art/" + name, content); }
        // A lookup whose use the test keeps to the end.
        Resource* Use(const char* name) { return uses.Get(Db(), name); }

        // A width x height 32-bit TGA, rows top-down, whose pixel at (x, y) is 0xFF000000 | y << 8 | x.
        static std::string CodedTga(int width, int height)
        {
            // Put32 stores the low byte first, so x ends up in the blue byte and y in the green
            // one. Pixel (2, 1) reads back as 0xFF000102. Coordinates have to stay below 256, or x
            // would spill into y.
            Bytes body;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    Put32(body, 0xFF000000u | std::uint32_t(y) << 8 | std::uint32_t(x));
            return AsString(Tga(2, 0, 0, 0, width, height, 32, 0x28, body));
        }

        // The fill colour is picked by each test so that pixels a draw must not touch can be told
        // from drawn ones. A pitch of 0 lets the buffer work out its own.
        static std::unique_ptr<PixelBuffer> Target(int width, int height, std::uint32_t fill)
        {
            auto b = std::make_unique<PixelBuffer>();
            b->Create({width, height}, 0, PixelBuffer::kXRGB, nullptr, 0);
            b->Fill(fill);
            return b;
        }

        // Declaration order matters here: members are destroyed from the last to the first, so the
        // system goes before the options it was given a pointer to, and the folder goes after
        // both.
        TempFolder folder;
        Options options;
        ResourceSystem system;
        ResourceDatabase* database = nullptr;
        HeldUses uses;
    };

    TEST_F(BitmapResourceTest, ABitmapLoadsItsImageThroughTheDatabase)
    {
        Write("pic.tga", CodedTga(3, 2));
        // A single literal byte 5 gives one pixel of palette entry 5, which is (5, 10, 15).
        Write("pic.pcx", AsString(Pcx(1, 1, 1, {5})));
        auto* pic = dynamic_cast<BitmapResource*>(Use("pic.tga"));
        ASSERT_NE(pic, nullptr);
        ASSERT_EQ(pic->Lock(), RES_OK);
        EXPECT_EQ(pic->GetBitmap()->GetPixel({2, 1}), 0xFF000102u);
        EXPECT_EQ(pic->GetArea(), (Rect{0, 0, 3, 2}));
        EXPECT_EQ(pic->GetDataSize(), 3 * 2 * 4 + int(sizeof(PixelBuffer)));
        // The total equals this one bitmap because pic.pcx has not been looked up yet. Moving that
        // lookup above this line would put the check at risk.
        EXPECT_EQ(system.GetDataTotal(), pic->GetDataSize());
        pic->Unlock();
        auto* pcx = dynamic_cast<BitmapResource*>(Use("pic.pcx"));
        ASSERT_NE(pcx, nullptr);
        ASSERT_EQ(pcx->Lock(), RES_OK);
        EXPECT_EQ(pcx->GetBitmap()->GetPixel({0, 0}), PcxColour(5));
        pcx->Unlock();

        // A damaged image and a JPEG are Invalid once locked.
        Write("broken.bmp", "BM and nothing else");
        // The bytes are a valid TGA, so the failure comes from the .jpg name and not from the
        // content.
        Write("photo.jpg", CodedTga(1, 1));
        for (const char* name : {"broken.bmp", "photo.jpg"})
        {
            Resource* r = Use(name);
            ASSERT_NE(r, nullptr) << name;
            // A lock that fails is not paired with an Unlock.
            EXPECT_EQ(r->Lock(), RES_FAILED_TO_LOAD) << name;
            EXPECT_EQ(r->GetState(), ResourceState::Invalid);
        }
    }

    TEST_F(BitmapResourceTest, AFrameDrawsItsAreaOfTheImageItNames)
    {
        Write("ui/atlas.tga", CodedTga(32, 16));
        // A setting may be written with an equals sign or with a space. The image name is taken
        // relative to the frame's own folder, so atlas.tga resolves to ui/atlas.tga, as checked
        // below. The lookup leaves out the .txt ending.
        Write("ui/frame.bmframe.txt", "; the right half\nArea=16,0,16,16\nImage atlas.tga\n");
        auto* frame = dynamic_cast<BitmapFrameResource*>(Use("ui/frame.bmframe"));
        ASSERT_NE(frame, nullptr);
        auto target = Target(20, 20, 0xFF777777);
        // The 16 x 16 area starts at atlas (16, 0) and lands at (2, 3). Target (17, 18) is
        // therefore 15 right and 15 down, atlas (31, 15). Columns 1 and 18 lie just outside and
        // must keep the fill.
        frame->Draw(0, *target, {2, 3, 16, 16}, 0, target->GetBounds());
        EXPECT_EQ(target->GetPixel({2, 3}), 0xFF000010u);   // atlas (16, 0)
        EXPECT_EQ(target->GetPixel({17, 18}), 0xFF000F1Fu); // atlas (31, 15)
        EXPECT_EQ(target->GetPixel({1, 3}), 0xFF777777u);
        EXPECT_EQ(target->GetPixel({18, 3}), 0xFF777777u);
        ASSERT_NE(frame->GetImage(), nullptr);
        EXPECT_STREQ(frame->GetImage()->GetName().Text(), "ui/atlas.tga");
        // The frame holds one use of its image for as long as it refers to it, whereas the locks
        // on both are taken for the draw alone and must be back at zero.
        EXPECT_EQ(frame->GetImage()->GetUseCount(), 1);
        EXPECT_EQ(frame->GetLockCount(), 0);
        EXPECT_EQ(frame->GetImage()->GetLockCount(), 0);

        // Centred and bottom-right placements, clipped.
        auto small = Target(8, 8, 0);
        // Centring a 16 x 16 area in 20 x 20 leaves a margin of (20 - 16) / 2 = 2, so target (2,
        // 2) shows the first pixel of the area. The buffer is smaller than the placement, which
        // makes the clip cut the rest.
        frame->Draw(0, *small, {0, 0, 20, 20}, BitmapBaseResource::kAlignCentreX | BitmapBaseResource::kAlignCentreY,
                    {0, 0, 8, 8});
        EXPECT_EQ(small->GetPixel({2, 2}), 0xFF000010u);
        frame->Draw(0, *small, {0, 0, 8, 8}, BitmapBaseResource::kAlignRight | BitmapBaseResource::kAlignBottom,
                    small->GetBounds());
        EXPECT_EQ(small->GetPixel({0, 0}), 0xFF000818u); // placed at (-8, -8): atlas (16 + 8, 8)
    }

    TEST_F(BitmapResourceTest, AFrameWithoutItsImageCannotBeLocked)
    {
        // One frame names no image and the other names a file that does not exist. Both are still
        // found by the lookup; the lock is what fails, with RES_LOCK_FAILED instead of the
        // RES_FAILED_TO_LOAD of a damaged image.
        Write("lonely.bmframe.txt", "Area=0,0,4,4\n");
        Write("lost.bmframe.txt", "Area=0,0,4,4\nImage=nowhere.tga\n");
        for (const char* name : {"lonely.bmframe", "lost.bmframe"})
        {
            Resource* frame = Use(name);
            ASSERT_NE(frame, nullptr) << name;
            EXPECT_EQ(frame->Lock(), RES_LOCK_FAILED) << name;
            EXPECT_EQ(frame->GetLockCount(), 0) << name;
            EXPECT_EQ(dynamic_cast<BitmapBaseResource*>(frame)->GetBitmap(), nullptr);
        }
    }

    TEST_F(BitmapResourceTest, TilesAreCutAtTheFarEdgeAndLimitedByTheMaximum)
    {
        Write("tile.tga", CodedTga(10, 10));
        auto* tile = dynamic_cast<BitmapBaseResource*>(Use("tile.tga"));
        ASSERT_NE(tile, nullptr);
        struct Case
        {
            int flags;
            Point maximum;
            int firstColumnX; // the atlas x seen at target column 0
            int drawnColumns;
        };
        // A width of 25 holds tiles of 10, 10 and 5. From the left the cut tile is the last; with
        // right alignment it is the first, so column 0 shows atlas x 5. A maximum of 2 columns
        // stops at 20 pixels, and 0 sets no limit.
        for (const Case& c : {Case{0, {0, 0}, 0, 25}, Case{BitmapBaseResource::kAlignRight, {0, 0}, 5, 25},
                              Case{0, {2, 0}, 0, 20}})
        {
            auto target = Target(30, 10, 0xFF777777);
            tile->DrawTiled(0, *target, {0, 0, 25, 10}, c.flags, target->GetBounds(), c.maximum);
            for (int x = 0; x < 30; ++x)
            {
                const std::uint32_t expected =
                    x < c.drawnColumns ? 0xFF000400u | std::uint32_t((x + c.firstColumnX) % 10) : 0xFF777777u;
                EXPECT_EQ(target->GetPixel({x, 4}), expected) << "flags " << c.flags << " x " << x;
            }
        }
        // Rows from the bottom; the clip cuts as well.
        auto target = Target(10, 25, 0xFF777777);
        // Counted from the bottom of 25 rows, tiles start at rows 15, 5 and -5. Row 0 is then
        // atlas row 5, and row 23 is atlas row 8. Row 24 is inside the area but outside the clip.
        tile->DrawTiledAll(0, *target, {0, 0, 10, 25}, BitmapBaseResource::kAlignBottom, {0, 0, 10, 24});
        EXPECT_EQ(target->GetPixel({1, 0}), 0xFF000501u); // the cut tile is the top one
        EXPECT_EQ(target->GetPixel({1, 23}), 0xFF000801u);
        EXPECT_EQ(target->GetPixel({1, 24}), 0xFF777777u);
    }

    TEST_F(BitmapResourceTest, AColourFillsBlendedAndCannotBePlacedAsABitmap)
    {
        Write("glow.colour.txt", "Red=255\nAlpha 128\nBlend=1\n");
        Write("flat.color.txt", "Green=511\n"); // the low 8 bits
        auto* glow = dynamic_cast<ColourResource*>(Use("glow.colour"));
        auto* flat = dynamic_cast<ColourResource*>(Use("flat.color"));
        ASSERT_NE(glow, nullptr);
        ASSERT_NE(flat, nullptr);
        auto target = Target(6, 6, 0xFF000000);
        // The area covers (1, 1) to (4, 4) and the clip ends before 3, leaving four pixels. Red at
        // alpha 128 over opaque black gives 255 * 129 >> 8 = 128, or 0x80.
        glow->DrawTiledAll(0, *target, {1, 1, 4, 4}, 0, {0, 0, 3, 3});
        EXPECT_EQ(glow->GetColour(), 0x80FF0000u);
        EXPECT_EQ(target->GetPixel({1, 1}), 0xFF800000u);
        EXPECT_EQ(target->GetPixel({2, 2}), 0xFF800000u);
        EXPECT_EQ(target->GetPixel({3, 3}), 0xFF000000u);
        EXPECT_EQ(target->GetPixel({0, 0}), 0xFF000000u);
        // A maximum of one tile does not limit a colour: the whole 6 x 6 area is filled.
        flat->DrawTiled(0, *target, {0, 0, 6, 6}, 0, target->GetBounds(), {1, 1});
        EXPECT_EQ(target->GetPixel({5, 5}), 0xFF00FF00u);
        // A colour has no size to align, so Draw throws. The lock count must be zero after the
        // throw as well.
        EXPECT_THROW(glow->Draw(0, *target, {0, 0, 2, 2}, 0, target->GetBounds()), Exception);
        EXPECT_EQ(glow->GetLockCount(), 0);
    }

    TEST_F(BitmapResourceTest, HandlesLockAroundTheDrawAndSkipWhatCannotBeLocked)
    {
        Write("pic.tga", CodedTga(2, 2));
        ResourceHandle handle;
        handle.resource = Use("pic.tga");
        auto target = Target(2, 2, 0);
        handle.Draw(*target, {0, 0, 2, 2}, 0, target->GetBounds());
        EXPECT_EQ(target->GetPixel({1, 1}), 0xFF000101u);
        EXPECT_EQ(handle.flags, 0);
        EXPECT_EQ(handle.resource->GetLockCount(), 0);
        Write("lonely.bmframe.txt", "Area=0,0,1,1\n");
        handle.resource = Use("lonely.bmframe");
        auto untouched = Target(2, 2, 0xFF123456);
        // The frame has no image and cannot be locked, so the handle leaves the target as it was
        // and reports nothing.
        handle.Blit(*untouched, {0, 0, 2, 2}, 0, untouched->GetBounds(), {0, 0});
        EXPECT_EQ(untouched->GetPixel({0, 0}), 0xFF123456u);
        // This handle was given no resource at all; the test is that the call simply returns.
        ResourceHandle empty;
        empty.Draw(*untouched, {0, 0, 2, 2}, 0, untouched->GetBounds());
    }

    class BackgroundBitmapTest : public BitmapResourceTest
    {
    protected:
        BackgroundBitmapTest() : BitmapResourceTest("ResourceCaching=on") {}
    };

    TEST_F(BackgroundBitmapTest, AFrameLoadedByTheLoaderFindsItsImageWhenItCompletes)
    {
        Write("atlas.tga", CodedTga(4, 4));
        Write("frame.bmframe.txt", "Area=1,1,2,2\nImage=atlas.tga\n");
        auto* frame = dynamic_cast<BitmapFrameResource*>(Use("frame.bmframe"));
        ASSERT_NE(frame, nullptr);
        // Waits by reading the state and deliberately does not call Update: completion, which
        // looks up the image, runs from Update, and the two checks below need the moment before
        // it.
        while (frame->GetState() == ResourceState::Cached || frame->GetState() == ResourceState::Loading)
            std::this_thread::yield();
        // Loaded on the loader thread: the image is named but not looked up yet.
        EXPECT_EQ(frame->GetImage(), nullptr);
        EXPECT_EQ(Db().FindEntry(PooledString("atlas.tga")), nullptr);
        // The loader marks the frame loaded a moment before it hands it to the completion list: on a busy machine
        // the first update can come in between.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Update runs at least once, then again for as long as the frame stays Loaded. The time
        // limit turns a frame that would not complete into a failed check instead of an endless
        // loop.
        do
            system.Update(0.01f);
        while (frame->GetState() == ResourceState::Loaded && std::chrono::steady_clock::now() < limit);
        EXPECT_EQ(frame->GetState(), ResourceState::Available);
        ASSERT_NE(frame->GetImage(), nullptr);
        auto target = Target(2, 2, 0);
        // The area starts at (1, 1), so target (1, 1) shows atlas (2, 2), which proves that the
        // image found on completion is the one drawn.
        frame->Draw(0, *target, {0, 0, 2, 2}, 0, target->GetBounds());
        EXPECT_EQ(target->GetPixel({1, 1}), 0xFF000202u);
    }
}
