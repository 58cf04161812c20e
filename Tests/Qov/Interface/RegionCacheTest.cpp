// Region caches on the recording display: buffer growth, dirty rectangles, the fade, removal, the canvas's name and
// order, the registry's queue, and regions too large for a cache.
#include "CacheFixture.h"
#include "PatternRegion.h"
#include "ResourceTestData.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/Interface/Window.h"
#include "Qov/RenderSystem/DisplayTexture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qov;
using namespace Qov::UI;
using QovTest::PatternRegion;

namespace
{
    class RegionCacheTest : public QovTest::CacheFixture
    {
    protected:
        PatternRegion* Cached(Rect rect)
        {
            auto* region = new PatternRegion(rect);
            roots.push_back(region);
            region->CreateCache();
            return region;
        }

        // A 100 x 20 edit box alone in a dialog over the data's "boxes.dialog", drawn with the icons named; the
        // caller makes them visible.
        EditBox* BoxInADialog(InterfaceTest::Data& data, const char* icons, Dialog*& dialog)
        {
            data.Write("boxes.dialog.txt", "");
            dialog = new Dialog();
            dialog->SetRect({0, 0, 100, 20});
            dialog->SetDatabase(&data.Db(), "boxes.dialog");
            auto* box = new EditBox();
            box->SetRect({0, 0, 100, 20});
            EXPECT_TRUE(dialog->AddChild(box));
            roots.push_back(dialog);
            EXPECT_EQ(box->GetResourceDatabase(), &data.Db());
            box->SetIcons(icons);
            return box;
        }
    };
}

TEST_F(RegionCacheTest, BuffersGrowInStepsOf64AndNeverShrink)
{
    PatternRegion* region = Cached({0, 0, 100, 40});
    RegionCache* cache = region->GetCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->IsAllocated());
    EXPECT_EQ(cache->GetPixels().GetWidth(), 128);
    EXPECT_EQ(cache->GetPixels().GetHeight(), 64);
    Canvas* canvas = cache->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetArea(), (Rect{0, 0, 128, 64}));
    region->Resize(Size{120, 40});
    EXPECT_EQ(cache->GetPixels().GetWidth(), 128);
    EXPECT_EQ(cache->GetCanvas(), canvas);
    EXPECT_EQ(cache->GetUsedArea().Bounds(), (Rect{0, 0, 120, 40}));
    region->Resize(Size{130, 40});
    EXPECT_EQ(cache->GetPixels().GetWidth(), 192);
    EXPECT_EQ(cache->GetPixels().GetHeight(), 64);
    ASSERT_NE(cache->GetCanvas(), nullptr);
    EXPECT_EQ(cache->GetCanvas()->GetArea(), (Rect{0, 0, 192, 64}));
    region->Resize(Size{50, 20});
    EXPECT_EQ(cache->GetPixels().GetWidth(), 192);
    EXPECT_EQ(cache->GetDirtyList().Bounds(), (Rect{0, 0, 130, 40}));
}

// A cache has no picture until it is first drawn: regions built and resized but never shown (a dialog read by a
// tool, a menu laid out many times while it loads) cost no buffer. The first frame has it at the last size asked
// for and draws all of it; no canvas texture is made before that.
TEST_F(RegionCacheTest, TheBufferIsHadAtTheFirstDrawAtTheLastSizeAskedFor)
{
    PatternRegion* region = Cached({30, 20, 100, 40});
    RegionCache* cache = region->GetCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->IsAllocated());
    for (const Size size : {Size{7000, 2600}, Size{300, 900}, Size{150, 70}})
        region->Resize(size);
    EXPECT_FALSE(cache->HoldsPicture());
    EXPECT_EQ(display->CountOf("TextureCreate"), 0u);
    EXPECT_EQ(region->paints, 0);
    registry->Update(1.0f);
    ASSERT_TRUE(cache->HoldsPicture());
    EXPECT_EQ(region->paints, 1);
    EXPECT_EQ(region->lastClip, (Rect{0, 0, 150, 70}));
    EXPECT_EQ(cache->GetPixels().GetWidth(), 192);
    EXPECT_EQ(cache->GetPixels().GetHeight(), 128);
}

TEST_F(RegionCacheTest, DirtyRectanglesWidenToEvenEdgesAndAreDrawnOnce)
{
    PatternRegion* region = Cached({30, 20, 100, 40});
    RegionCache* cache = region->GetCache();
    registry->Update(1.0f);
    EXPECT_EQ(region->paints, 1);
    EXPECT_EQ(region->lastClip, (Rect{0, 0, 100, 40}));
    ASSERT_TRUE(cache->GetDirtyList().IsEmpty());

    cache->AddDirtyRect({3, 5, 4, 3});
    EXPECT_EQ(Dirty(region), (std::vector<Rect>{{2, 4, 6, 4}}));
    cache->AddDirtyRect({90, 30, 20, 20});
    display->ClearLog();
    registry->Update(1.0f);
    // One draw over the bounds of the dirty list, cut to the region; each dirty rectangle copied.
    EXPECT_EQ(region->paints, 2);
    EXPECT_EQ(region->lastClip, (Rect{2, 4, 98, 36}));
    EXPECT_EQ(display->CallsOf("TextureUpdateRegion"),
              (std::vector<std::string>{"TextureUpdateRegion 1 level 0 face 0 at 2 4 6x4 format 1 = 1",
                                        "TextureUpdateRegion 1 level 0 face 0 at 90 30 20x20 format 1 = 1"}));
    auto* tile = static_cast<const MemoryTexture*>(cache->GetCanvas()->GetTile(0, 0));
    EXPECT_EQ(tile->GetLevel(0)->Word(5, 6), QovTest::PatternAt(5, 6));
    EXPECT_EQ(tile->GetLevel(0)->Word(99, 39), QovTest::PatternAt(99, 39));
    EXPECT_EQ(tile->GetLevel(0)->Word(1, 1), QovTest::PatternAt(1, 1)); // from the first frame

    // A frame without changes draws and uploads nothing.
    display->ClearLog();
    registry->Update(1.0f);
    EXPECT_EQ(region->paints, 2);
    EXPECT_EQ(display->CountOf("TextureUpdateRegion"), 0u);
    EXPECT_TRUE(registry->GetQueue().empty());
}

TEST_F(RegionCacheTest, OpacityFadesInAtTheRateOfTheFrameTime)
{
    PatternRegion* slow = Cached({0, 0, 100, 40});
    RegionCache* cache = slow->GetCache();
    EXPECT_FLOAT_EQ(cache->GetOpacity(), 0.0f);
    EXPECT_FLOAT_EQ(cache->GetCanvas()->GetOpacity(), 0.0f);
    std::vector<float> seen;
    for (int frame = 0; frame < 4; ++frame)
    {
        registry->Update(1.0f / 250.0f);
        seen.push_back(cache->GetCanvas()->GetOpacity());
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NEAR(seen[0], 0.4f, 1e-5f);
    EXPECT_NEAR(seen[1], 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(seen[2], 1.0f);
    EXPECT_FLOAT_EQ(seen[3], 1.0f);
    EXPECT_TRUE(registry->GetQueue().empty());

    PatternRegion* fast = Cached({0, 0, 10, 10});
    registry->Update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(fast->GetCache()->GetOpacity(), 1.0f);
    // A target of 0.5 (a control dragged as a control) is reached the same way.
    fast->SetCacheOpacity(0.5f);
    registry->Update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(fast->GetCache()->GetCanvas()->GetOpacity(), 0.5f);
}

TEST_F(RegionCacheTest, RemovedCacheStaysUntilFadedOutThenIsDeleted)
{
    PatternRegion* region = Cached({0, 0, 100, 40});
    registry->Update(1.0f);
    ASSERT_EQ(registry->GetCount(), 1u);
    const uint32_t layers = kernel->GetLayerCount();
    region->DestroyCache();
    EXPECT_EQ(region->GetCache(), nullptr);
    ASSERT_EQ(registry->GetCount(), 1u);
    ASSERT_EQ(registry->GetQueue().size(), 1u);
    Canvas* canvas = registry->GetQueue()[0]->GetCanvas();
    std::vector<float> seen;
    while (registry->GetCount() == 1u && seen.size() < 10)
    {
        EXPECT_TRUE(canvas->IsEnabled());
        registry->Update(1.0f / 250.0f);
        if (registry->GetCount() == 1u)
            seen.push_back(canvas->GetOpacity());
    }
    EXPECT_EQ(registry->GetCount(), 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0], 0.6f, 1e-5f);
    EXPECT_NEAR(seen[1], 0.2f, 1e-5f);
    EXPECT_EQ(kernel->GetLayerCount(), layers - 1);
    EXPECT_EQ(region->paints, 1);

    // One removed before it ever faded in is deleted at its next update.
    PatternRegion* unseen = Cached({0, 0, 10, 10});
    unseen->DestroyCache();
    EXPECT_EQ(registry->GetCount(), 1u);
    registry->Update(1.0f / 250.0f);
    EXPECT_EQ(registry->GetCount(), 0u);
    EXPECT_EQ(unseen->paints, 0);
}

TEST_F(RegionCacheTest, CanvasIsNamedAfterTheTopLevelDialog)
{
    PatternRegion* top = Cached({40, 30, 100, 40});
    Canvas* canvas = top->GetCache()->GetCanvas();
    EXPECT_EQ(std::string(canvas->GetName().Text()), "?");
    EXPECT_EQ(canvas->GetOrder(), 0);
    EXPECT_EQ(canvas->GetPosition(), (Point{40, 30}));
    EXPECT_TRUE(canvas->IsEnabled());

    auto* dialog = new PatternRegion({0, 0, 300, 200});
    dialog->SetName(PooledString("Options"));
    roots.push_back(dialog);
    auto* child = new PatternRegion({10, 10, 50, 50});
    ASSERT_TRUE(dialog->AddChild(child));
    SetDialogLayerInfo({nullptr, [](Region*) { return int32_t(1200); }});
    child->CreateCache();
    EXPECT_EQ(std::string(child->GetCache()->GetCanvas()->GetName().Text()), "Options");
    EXPECT_EQ(child->GetCache()->GetCanvas()->GetOrder(), 1200);
    SetDialogLayerInfo({});

    // Moving and hiding a cached region moves and hides its canvas.
    top->SetPosition(Point{50, 60});
    EXPECT_EQ(canvas->GetPosition(), (Point{50, 60}));
    top->SetVisible(false);
    EXPECT_FALSE(canvas->IsEnabled());
}

TEST_F(RegionCacheTest, CacheIsQueuedAtMostOnceAFrame)
{
    PatternRegion* region = Cached({0, 0, 200, 100});
    for (int i = 0; i < 20; ++i)
        region->GetCache()->AddDirtyRect({i * 5, i * 3, 7, 7});
    region->SetCacheOpacity(0.7f);
    EXPECT_EQ(registry->GetQueue().size(), 1u);
    registry->Update(1.0f / 250.0f);
    EXPECT_EQ(region->paints, 1);
    // Still fading: queued again, for the next frame only.
    EXPECT_EQ(registry->GetQueue().size(), 1u);
}

TEST_F(RegionCacheTest, RegionsBeyondTheLargestBufferGetNoCache)
{
    for (const Size size : {Size{100000, 40}, Size{40, 100000}, Size{8193, 1}})
    {
        auto* region = new PatternRegion({0, 0, size.width, size.height});
        roots.push_back(region);
        region->CreateCache();
        EXPECT_EQ(region->GetCache(), nullptr) << size.width << "x" << size.height;
    }
    EXPECT_EQ(registry->GetCount(), 0u);
    EXPECT_TRUE(registry->GetQueue().empty());

    PatternRegion* edge = Cached({0, 0, 8192, 8});
    ASSERT_NE(edge->GetCache(), nullptr);
    EXPECT_EQ(edge->GetCache()->GetPixels().GetWidth(), 8192);

    // Grown past the limit, a cache keeps its buffer and draws what fits.
    PatternRegion* grown = Cached({0, 0, 100, 40});
    RegionCache* cache = grown->GetCache();
    registry->Update(1.0f);
    grown->Resize(Size{9000, 40});
    EXPECT_EQ(grown->GetCache(), cache);
    EXPECT_EQ(cache->GetPixels().GetWidth(), 128);
    registry->Update(1.0f);
    EXPECT_EQ(grown->lastClip, (Rect{0, 0, 128, 40}));
}

namespace
{
    // Paints like a translucent text: each draw adds to what the buffer holds instead of replacing it. A label
    // can be changed: it then paints a different pattern.
    class BlendingRegion : public PatternRegion
    {
    public:
        using PatternRegion::PatternRegion;
        void DrawContent(RegionCache* target, const Point& position, const Rect& clip) override
        {
            ++paints;
            PixelBuffer& pixels = target->GetPixels();
            const Rect area = Rect::Intersect(clip, pixels.GetBounds());
            for (int y = area.y; y < area.y + area.height; ++y)
                for (int x = area.x; x < area.x + area.width; ++x)
                    if ((x - position.x + label) % 3 == 0)
                        pixels.SetPixel({x, y}, pixels.GetPixel({x, y}) + 0x20202020u, pixels.GetBounds());
        }
        int label = 0;
    };
}

TEST_F(RegionCacheTest, RedrawnAreaShowsOnlyTheNewPicture)
{
    auto* region = new BlendingRegion({0, 0, 64, 16});
    roots.push_back(region);
    region->CreateCache();
    RegionCache* cache = region->GetCache();
    registry->Update(1.0f);
    const PixelBuffer& pixels = cache->GetPixels();
    ASSERT_EQ(pixels.GetPixel({3, 2}), 0x20202020u);

    // The label changes and is redrawn twice over: each pixel holds one paint of the new label and nothing of
    // the old, exactly as a first draw of the new label would.
    region->label = 1;
    for (int pass = 0; pass < 2; ++pass)
    {
        cache->AddDirtyRect({0, 0, 32, 16});
        registry->Update(1.0f);
    }
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(pixels.GetPixel({x, 5}), (x + 1) % 3 == 0 ? 0x20202020u : 0u) << "x " << x;
    // Outside the redrawn area the old picture stays as it was drawn.
    EXPECT_EQ(pixels.GetPixel({33, 5}), 0x20202020u);
    EXPECT_EQ(pixels.GetPixel({34, 5}), 0u);
}

TEST_F(RegionCacheTest, WindowInsideACachedWindowDrawsThroughItsCache)
{
    // Bound as a page is: the inner window binds before the outer one.
    auto* outer = new Window();
    outer->SetDefaults();
    outer->SetRect({0, 600, 1024, 128});
    auto* inner = new Window();
    inner->SetDefaults();
    inner->SetRect({20, 46, 260, 70});
    ASSERT_TRUE(outer->AddChild(inner));
    roots.push_back(outer);
    outer->SetVisible(true);
    inner->SetVisible(true);
    outer->BindPartsRecursive();
    ASSERT_NE(outer->GetCache(), nullptr);
    EXPECT_EQ(inner->GetCache(), nullptr);
    registry->Update(1.0f);
    // The only canvas is the outer window's, and a change inside the inner window reaches it.
    EXPECT_EQ(registry->GetCount(), 1u);
    inner->Invalidate();
    EXPECT_EQ(Dirty(outer), (std::vector<Rect>{{20, 46, 260, 70}}));
}

TEST_F(RegionCacheTest, AnEditBoxScrollsItsTextButNotItsPicture)
{
    // The box's picture: ten red columns at its left edge. A long text scrolled far to the left must not take
    // them along.
    InterfaceTest::Data data;
    data.WriteImage("mark.tga", *InterfaceTest::Image(10, 20, 0xFFFF0000));
    data.Write("Mark.icon.txt", "Image.Bitmap = mark.tga\nImage.Just.Hor = Left\nImage.Just.Ver = Top\n");
    Dialog* dialog = nullptr;
    EditBox* box = BoxInADialog(data, "Mark", dialog);
    ASSERT_NE(box->GetCurrentIconResource(), nullptr);
    dialog->SetVisible(true);
    box->SetVisible(true);
    box->SetTextQuiet(PooledString(std::string(200, 'x').c_str()));
    box->GotKeyFocus();
    dialog->CreateCache();
    ASSERT_NE(dialog->GetCache(), nullptr);
    registry->Update(1.0f);
    ASSERT_GT(box->GetScroll(), 10);
    const PixelBuffer& pixels = dialog->GetCache()->GetPixels();
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(pixels.GetPixel({x, 5}), 0xFFFF0000u) << "x " << x;
    box->LostKeyFocus();
}

// A selection in an edit box is drawn in the box's picture with the look of the interface's selection box: a light
// outer frame, a dark inner one and a faint light fill, over the selected characters (after the icon's text offset)
// and nowhere else; typing over it takes it away.
TEST_F(RegionCacheTest, AnEditBoxDrawsItsSelectionOverTheSelectedTextOnly)
{
    const uint32_t plate = 0xFF202020;
    InterfaceTest::Data data;
    data.WriteImage("plate.tga", *InterfaceTest::Image(100, 20, plate));
    data.Write("Plate.icon.txt", "Image.Bitmap = plate.tga\nImage.Just.Hor = Left\nImage.Just.Ver = Top\n"
                                 "Text.Offset = 6,0\n");
    Dialog* dialog = nullptr;
    EditBox* box = BoxInADialog(data, "Plate", dialog);
    ASSERT_NE(box->GetCurrentIconResource(), nullptr);
    dialog->SetVisible(true);
    box->SetVisible(true);
    box->SetTextQuiet(PooledString("abcd"));
    box->GotKeyFocus();
    dialog->CreateCache();
    ASSERT_NE(dialog->GetCache(), nullptr);
    const PixelBuffer& pixels = dialog->GetCache()->GetPixels();
    auto grey = [&](int x, int y) { return int(pixels.GetPixel({x, y}) & 0xFF); };
    registry->Update(1.0f);
    ASSERT_EQ(pixels.GetPixel({4, 10}), plate) << "nothing selected yet";

    // Without a font each character is two pixels wide: "abcd" runs from 6 to 14, and the frame stands two pixels
    // outside it, from column 4 to column 15 and from row 2 to row 17.
    box->SelectAll();
    registry->Update(1.0f);
    const struct {
        int x, y;
        int low, high; // the blue channel's range there
    } rows[] = {
        {4, 10, 200, 255},  {15, 10, 200, 255}, {10, 2, 200, 255}, {10, 17, 200, 255}, // the outer frame
        {5, 10, 0, 12},     {14, 10, 0, 12},    {10, 3, 0, 12},                        // the inner frame
        {10, 10, 50, 70},                                                             // the fill
        {3, 10, 32, 32},    {16, 10, 32, 32},   {10, 1, 32, 32},   {40, 10, 32, 32},   // the plate beside it
    };
    for (const auto& row : rows)
    {
        EXPECT_GE(grey(row.x, row.y), row.low) << row.x << ", " << row.y;
        EXPECT_LE(grey(row.x, row.y), row.high) << row.x << ", " << row.y;
    }
    box->OnChar('x', 0);
    registry->Update(1.0f);
    for (const auto& row : rows)
        EXPECT_EQ(pixels.GetPixel({row.x, row.y}), plate) << row.x << ", " << row.y;
    box->LostKeyFocus();
}

// A control shown for the first time and moved in the same step (a question box placing the buttons it needs) is
// waiting for its first draw, so the move invalidates nothing. The next update must still draw all of it and put
// all of it on screen: whether it lies beyond what is dirty, or inside the bounds of two dirty areas (a neighbour
// moved past it) but in neither of them.
TEST_F(RegionCacheTest, AChildShownAndMovedBeforeItsFirstDrawReachesTheScreenWhole)
{
    const struct {
        const char* what;
        bool neighbourMoves;
    } cases[] = {{"beyond the dirty areas", false}, {"between two dirty areas", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PatternRegion* root = Cached({0, 0, 200, 100});
        auto* neighbour = new PatternRegion({0, 20, 40, 20});
        auto* child = new PatternRegion({10, 60, 60, 20});
        ASSERT_TRUE(root->AddChild(neighbour));
        ASSERT_TRUE(root->AddChild(child));
        child->SetVisible(false);
        registry->Update(1.0f);
        ASSERT_TRUE(child->HasFlag(RegionFlag::kPendingDraw));

        if (c.neighbourMoves)
            neighbour->MoveTo({150, 20});
        child->SetVisible(true);
        child->MoveTo({50, 20});
        registry->Update(1.0f);
        auto* tile = static_cast<const MemoryTexture*>(root->GetCache()->GetCanvas()->GetTile(0, 0));
        for (int y = 20; y < 40; y += 3)
            for (int x = 50; x < 110; x += 3)
                ASSERT_EQ(tile->GetLevel(0)->Word(x, y), QovTest::PatternAt(x - 50, y - 20)) << "at " << x << ", " << y;
        // Where it stood before, the parent shows again.
        EXPECT_EQ(tile->GetLevel(0)->Word(12, 62), QovTest::PatternAt(12, 62));
        // Later updates have nothing left to draw.
        const int paints = child->paints;
        registry->Update(1.0f);
        EXPECT_EQ(child->paints, paints);
    }
}
