// Region drawing order, invalidation through the nearest cache owner, hit testing and the calls that pass state
// to the caches of a subtree, on the recording display.
#include "CacheFixture.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/Region.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/RegionList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Qov;
using namespace Qov::UI;

namespace
{
    std::vector<std::string> g_regionDrawJournal;

    // Notes its draw hooks as "name.Back", "name.Content", "name.Front".
    class RegionDrawNote : public Region
    {
    public:
        explicit RegionDrawNote(const char* name, Rect rect = {}, uint32_t flags = RegionFlag::kDefault)
        {
            SetName(PooledString(name));
            SetRect(rect);
            SetFlags(flags);
        }
        void DrawBack(RegionCache*, const Point&, const Rect&) override { Note("Back"); }
        void DrawContent(RegionCache*, const Point& position, const Rect& clip) override
        {
            Note("Content");
            lastPosition = position;
            lastClip = clip;
        }
        void DrawFront(RegionCache*, const Point&, const Rect&) override { Note("Front"); }

        Point lastPosition{};
        Rect lastClip{};

    private:
        void Note(const char* what) { g_regionDrawJournal.push_back(std::string(GetName().Text()) + "." + what); }
    };

    // Stands for the tab control: a region of class "Tab", never hit itself. Its own namespace keeps the name
    // apart from the toolkit's Tab in builds that join test files.
    namespace RegionDrawStandIn
    {
        class Tab : public RegionDrawNote
        {
        public:
            using RegionDrawNote::RegionDrawNote;
        };
    }

    constexpr uint32_t kRegionDrawShown = RegionFlag::kDefault & ~RegionFlag::kPendingDraw;

    RegionDrawNote* RegionDrawAdd(Region* parent, const char* name, Rect rect, uint32_t flags = kRegionDrawShown)
    {
        auto* child = new RegionDrawNote(name, rect, flags);
        EXPECT_TRUE(parent->AddChild(child));
        return child;
    }

    class RegionDrawTest : public QovTest::CacheFixture
    {
    protected:
        void SetUp() override
        {
            g_regionDrawJournal.clear();
            CacheFixture::SetUp();
        }
        RegionDrawNote* Root(const char* name, Rect rect, uint32_t flags = kRegionDrawShown)
        {
            auto* root = new RegionDrawNote(name, rect, flags);
            roots.push_back(root);
            return root;
        }
        // Marks a tree as drawn (as a first frame would), then forgets what its caches collected.
        void Settle()
        {
            registry->Update(1.0f);
            g_regionDrawJournal.clear();
        }
    };
}

TEST_F(RegionDrawTest, DrawPaintsBackContentChildrenFrontAndMarksDrawn)
{
    RegionDrawNote* root = Root("root", {0, 0, 100, 100}, RegionFlag::kDefault);
    RegionDrawNote* a = RegionDrawAdd(root, "a", {10, 10, 20, 20}, RegionFlag::kDefault);
    RegionDrawAdd(a, "a1", {0, 0, 5, 5});
    RegionDrawAdd(root, "b", {40, 40, 20, 20});
    RegionDrawAdd(root, "hidden", {0, 0, 20, 20}, kRegionDrawShown & ~RegionFlag::kVisible);
    root->Draw(nullptr, Point{5, 7}, Rect{0, 0, 200, 200});
    EXPECT_EQ(g_regionDrawJournal, (std::vector<std::string>{"root.Back", "root.Content", "a.Back", "a.Content", "a1.Back",
                                                 "a1.Content", "a1.Front", "a.Front", "b.Back", "b.Content", "b.Front",
                                                 "root.Front"}));
    EXPECT_EQ(a->lastPosition, (Point{15, 17}));
    EXPECT_EQ(a->lastClip, (Rect{15, 17, 20, 20}));
    for (Region* r : {static_cast<Region*>(root), static_cast<Region*>(a)})
    {
        EXPECT_TRUE(r->GetStateWord() & RegionState::kDrawn);
        EXPECT_FALSE(r->HasFlag(RegionFlag::kPendingDraw));
    }
    // A region wholly outside the clip is drawn with an empty clip (nothing to paint), its children not at all.
    g_regionDrawJournal.clear();
    root->Draw(nullptr, Point{0, 0}, Rect{500, 500, 10, 10});
    EXPECT_EQ(root->lastClip.IsEmpty(), true);
    EXPECT_EQ(g_regionDrawJournal, (std::vector<std::string>{"root.Back", "root.Content", "root.Front"}));
}

TEST_F(RegionDrawTest, ChildrenPendingTheirFirstDrawShowOutsideTheClip)
{
    RegionDrawNote* root = Root("root", {0, 0, 100, 100});
    RegionDrawAdd(root, "pending", {60, 60, 20, 20}, RegionFlag::kDefault);
    RegionDrawAdd(root, "outside", {60, 10, 20, 20});
    RegionDrawAdd(root, "inside", {10, 10, 20, 20});
    RegionDrawAdd(root, "beyond", {200, 0, 20, 20}, RegionFlag::kDefault);
    root->DrawChildren(nullptr, Point{0, 0}, Rect{0, 0, 50, 50});
    EXPECT_EQ(g_regionDrawJournal, (std::vector<std::string>{"pending.Back", "pending.Content", "pending.Front", "inside.Back",
                                                 "inside.Content", "inside.Front"}));
}

TEST_F(RegionDrawTest, InvalidationIsClippedByEveryAncestorUpToTheCacheOwner)
{
    RegionDrawNote* window = Root("window", {100, 50, 200, 150});
    window->CreateCache();
    ASSERT_NE(window->GetCache(), nullptr);
    RegionDrawNote* panel = RegionDrawAdd(window, "panel", {20, 10, 50, 50});
    RegionDrawNote* edge = RegionDrawAdd(panel, "edge", {-5, 0, 10, 10});
    RegionDrawNote* away = RegionDrawAdd(panel, "away", {60, 0, 10, 10});
    RegionDrawNote* deep = RegionDrawAdd(panel, "deep", {30, 30, 10, 10});
    Settle();
    ASSERT_TRUE(window->GetCache()->GetDirtyList().IsEmpty());

    // 10 wide at x = -5 in its parent: from the parent's left edge, 5 wide (6 once widened to even edges).
    edge->Invalidate();
    EXPECT_EQ(Dirty(window), (std::vector<Rect>{{20, 10, 6, 10}}));
    Settle();
    // Wholly outside its parent: nothing.
    away->Invalidate();
    EXPECT_TRUE(window->GetCache()->GetDirtyList().IsEmpty());
    deep->Invalidate();
    EXPECT_EQ(Dirty(window), (std::vector<Rect>{{50, 40, 10, 10}}));
    Settle();
    // A rectangle given in screen coordinates, cut by the window.
    window->InvalidateRect({90, 40, 30, 30});
    EXPECT_EQ(Dirty(window), (std::vector<Rect>{{0, 0, 20, 20}}));
    Settle();

    // Regions that were never drawn add nothing through the redraw guard (moving one, for instance).
    RegionDrawNote* fresh = RegionDrawAdd(panel, "fresh", {0, 20, 10, 10}, RegionFlag::kDefault);
    fresh->SetPosition(Point{2, 22});
    fresh->InvalidateWhenShown();
    EXPECT_TRUE(window->GetCache()->GetDirtyList().IsEmpty());

    // A tree without any cache owner: nothing happens.
    RegionDrawNote* loose = Root("loose", {0, 0, 50, 50});
    RegionDrawNote* leaf = RegionDrawAdd(loose, "leaf", {0, 0, 10, 10});
    leaf->Invalidate();
    loose->Invalidate();
    EXPECT_TRUE(window->GetCache()->GetDirtyList().IsEmpty());
}

TEST_F(RegionDrawTest, FindRegionAtTakesTheTopmostEligibleRegion)
{
    RegionDrawNote* root = Root("root", {0, 0, 400, 300});
    RegionDrawAdd(root, "low", {10, 10, 100, 100});
    RegionDrawAdd(root, "high", {50, 50, 100, 100});
    RegionDrawAdd(root, "hidden", {0, 200, 50, 50}, kRegionDrawShown & ~RegionFlag::kVisible);
    RegionDrawAdd(root, "closed", {0, 200, 40, 40}, kRegionDrawShown | RegionFlag::kClosed);
    RegionDrawAdd(root, "dragged", {0, 200, 30, 30}, kRegionDrawShown | RegionFlag::kDragged);
    RegionDrawAdd(root, "floor", {0, 200, 60, 60});
    RegionDrawAdd(root, "deaf", {200, 0, 50, 50}, kRegionDrawShown & ~RegionFlag::kInput);
    RegionDrawAdd(root, "target", {260, 0, 50, 50}, kRegionDrawShown | RegionFlag::kDropTarget);
    RegionDrawNote* outer = RegionDrawAdd(root, "outer", {200, 100, 40, 40});
    RegionDrawAdd(outer, "spill", {30, 0, 40, 40});
    auto* tab = new RegionDrawStandIn::Tab("tab", {300, 200, 80, 80}, kRegionDrawShown);
    ASSERT_TRUE(root->AddChild(tab));
    RegionDrawAdd(tab, "page", {0, 40, 80, 40});

    struct Row
    {
        Point at;
        int mode;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {{60, 60}, 0, "high"},    {{20, 20}, 0, "low"},     {{109, 109}, 0, "high"}, {{150, 150}, 0, "root"},
        {{5, 205}, 0, "floor"},   {{45, 245}, 0, "floor"},  {{210, 10}, 0, "deaf"},  {{210, 10}, 1, "root"},
        {{270, 10}, 2, "target"}, {{60, 60}, 2, nullptr},   {{235, 105}, 0, "spill"}, {{245, 105}, 0, "root"},
        {{310, 210}, 0, "root"},  {{310, 250}, 0, "page"},  {{399, 299}, 0, "root"},  {{400, 10}, 0, nullptr},
        {{-1, 10}, 0, nullptr},
    };
    for (const Row& row : rows)
    {
        Region* hit = Region::FindRegionAt(root, row.at, Point{0, 0}, Rect{0, 0, 1024, 768}, row.mode);
        const std::string name = hit ? hit->GetName().Text() : "(none)";
        EXPECT_EQ(name, row.expected ? row.expected : "(none)") << row.at.x << "," << row.at.y << " mode " << row.mode;
    }
    // Nothing outside the clip is hit.
    EXPECT_EQ(Region::FindRegionAt(root, {60, 60}, {0, 0}, {0, 0, 55, 55}, 0), nullptr);
    EXPECT_EQ(Region::FindRegionAt(root, {54, 54}, {0, 0}, {0, 0, 55, 55}, 0),
              root->GetChild(PooledString("high"), false));
    // A hidden region's children are not examined.
    RegionDrawNote* shut = RegionDrawAdd(root, "shut", {0, 0, 400, 300}, kRegionDrawShown & ~RegionFlag::kVisible);
    RegionDrawAdd(shut, "under", {0, 0, 400, 300});
    EXPECT_EQ(Region::FindRegionAt(shut, {1, 1}, {0, 0}, {0, 0, 1024, 768}, 0), nullptr);
}

TEST_F(RegionDrawTest, StateReachesTheCachesOfASubtree)
{
    RegionDrawNote* root = Root("root", {0, 0, 400, 300});
    RegionDrawNote* panel = RegionDrawAdd(root, "panel", {10, 10, 100, 100});
    RegionDrawNote* plain = RegionDrawAdd(root, "plain", {200, 10, 100, 100});
    panel->CreateCache();
    RegionCache* cache = panel->GetCache();
    ASSERT_NE(cache, nullptr);
    // The root has no cache: the calls go down to the panel's.
    SetDialogLayerInfo({nullptr, [](Region*) { return int32_t(7000); }});
    // The answer is the last child's: none here, though the panel's canvas took the dialog's depth.
    EXPECT_EQ(root->SyncLayerDepth(), nullptr);
    EXPECT_EQ(cache->GetCanvas()->GetOrder(), 7000);
    EXPECT_EQ(panel->SyncLayerDepth(), static_cast<Layer*>(cache->GetCanvas()));
    SetDialogLayerInfo({});
    EXPECT_EQ(plain->SyncLayerDepth(), nullptr);

    root->SyncCacheVisibility(false);
    EXPECT_FALSE(cache->GetFlags() & RegionCache::kVisible);
    EXPECT_FALSE(cache->GetCanvas()->IsEnabled());
    root->SyncCacheVisibility(true);
    EXPECT_TRUE(cache->GetFlags() & RegionCache::kVisible);
    EXPECT_TRUE(cache->GetCanvas()->IsEnabled());
    panel->SetFlag(RegionFlag::kVisible, false);
    root->SyncCacheVisibility(true);
    EXPECT_FALSE(cache->GetFlags() & RegionCache::kVisible);

    panel->SetCacheOpacity(0.5f);
    EXPECT_FLOAT_EQ(cache->GetFadeTarget(), 0.5f);
    root->SetCacheOpacity(0.25f); // no cache of its own: nothing
    EXPECT_FLOAT_EQ(cache->GetFadeTarget(), 0.5f);
}
