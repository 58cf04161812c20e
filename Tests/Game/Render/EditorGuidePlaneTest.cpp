/*
 * Exercises translucent primitives and the editor's guide plane on a test stage, from the decision
 * to draw down to the place a draw ends up in. The primitive tests set the pass state on the
 * application, render or draw one AlphaPlane, and then look at the viewport's items or at the
 * transparent cache. The guide plane tests follow Init, Show, SetMode, Hide and Reset by asking
 * which planes hang under the stage root. Show is refused without a successful Init or after
 * Reset, and a plane takes part in a frame through its place under the root.
 */
#include "RenderTestKernel.h"

#include "Game/Render/EditorGuidePlane.h"
#include "Game/Render/RenderAlphaPrim.h"
#include "Game/Render/TrxAlphaCaches.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/GeometryChunk.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace RenderTest;
using Trellan::AlphaBox;
using Trellan::AlphaPlane;
using Trellan::EditorGuidePlane;

namespace {

// The caller gets the plane's one reference and must release it or pass it on. A failed Create is
// reported with EXPECT and the plane is returned anyway, because ASSERT cannot be used in a
// function that returns a value.
AlphaPlane* NewPlane(PrimStage& stage, float alpha, uint8_t reflectFlags = 0)
{
    auto* plane = new AlphaPlane(&stage.application);
    EXPECT_TRUE(plane->Create(stage.kernel.get(), Qov::Colour{0.5f, 0.5f, 0.5f, alpha}, 4.0f, 2.0f, 2, 1,
                              Qov::RenderPrimitive::kTwoSided));
    plane->SetReflectFlags(reflectFlags);
    return plane;
}

} // namespace

TEST(RenderAlphaPrim, RendersOutsideMirroredPassesAndInThemOnlyAsItsFlagsSay)
{
    using F = Qov::ReflectObject<Qov::RenderPlane>;
    // In the mirrored pass two conditions must hold together: kNoClipReflect has to match
    // noClipPass, and the plane needs kReflect, or kRefract with the camera under water. For
    // example kRefract with underWater set draws in the clipped sub-pass, and adding
    // kNoClipReflect moves it to the other one.
    struct Case {
        uint8_t flags;
        bool reflectionPass, noClipPass, underWater;
        bool rendered;
    };
    const Case cases[] = {
        // Outside the mirrored pass every primitive renders.
        {0, false, false, false, true},
        {0, false, true, true, true},
        {F::kReflect | F::kRefract | F::kNoClipReflect, false, false, false, true},
        // Created without flags: never in a mirrored pass, above or below the water, in either sub-pass.
        {0, true, false, false, false},
        {0, true, false, true, false},
        {0, true, true, false, false},
        {0, true, true, true, false},
        // Reflect: in the sub-pass that matches its no-clip flag, above and below the water.
        {F::kReflect, true, false, false, true},
        {F::kReflect, true, false, true, true},
        {F::kReflect, true, true, false, false},
        {F::kReflect | F::kNoClipReflect, true, true, false, true},
        {F::kReflect | F::kNoClipReflect, true, false, false, false},
        // Refract: only with the camera under water.
        {F::kRefract, true, false, false, false},
        {F::kRefract, true, false, true, true},
        {F::kRefract | F::kNoClipReflect, true, true, true, true},
        {F::kRefract | F::kNoClipReflect, true, false, true, false},
        // No-clip alone draws nothing.
        {F::kNoClipReflect, true, true, false, false},
        {F::kNoClipReflect, true, true, true, false},
    };
    PrimStage stage;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "flags " << int(c.flags) << " pass " << c.reflectionPass << " noclip "
                                          << c.noClipPass << " under " << c.underWater);
        // All rows share one stage, so the three pass fields are set anew for each.
        stage.application.reflectionPass = c.reflectionPass;
        stage.application.noClipPass = c.noClipPass;
        stage.application.underWater = c.underWater;
        AlphaPlane* plane = NewPlane(stage, 0.5f, c.flags);
        // Render adds to this list, so items from the previous row would spoil the count.
        stage.viewport->Items().clear();
        plane->Render(stage.viewport, Qov::Matrix4());
        EXPECT_EQ(stage.viewport->Items().size(), c.rendered ? 1u : 0u);
        // The plane's own answer has to agree with what Render has just queued.
        EXPECT_EQ(plane->DrawsInCurrentPass(), c.rendered);
        plane->Release();
    }
}

TEST(RenderAlphaPrim, TranslucentDrawsGoThroughTheTransparentCacheWithTheWorldMatrixAndPosition)
{
    PrimStage stage;
    // The cache has to exist before the draw, otherwise even a translucent plane goes straight to
    // the display.
    Trellan::TrxAlphaCache* cache = stage.MakeCache();
    AlphaPlane* plane = NewPlane(stage, 0.5f);
    // Different factors on x and y and an offset on z alone make each part show up in its own cell
    // of the matrix.
    plane->SetScale(Qov::Vector3(2.0f, 3.0f, 1.0f));
    plane->AddOffset(Qov::Vector3(0.0f, 0.0f, 1.0f));
    Qov::RenderItem item;
    item.element = plane;
    // The queued matrix: the node placed at (5, 6, 7) in the world.
    item.world.At(0, 3) = 5.0f;
    item.world.At(1, 3) = 6.0f;
    item.world.At(2, 3) = 7.0f;
    plane->Draw(stage.kernel->GetDisplay(), stage.viewport, item);
    // An ASSERT, because reading request 0 below needs an entry to be there.
    ASSERT_EQ(cache->GetCount(), 1u);
    const auto& request = cache->GetRequest(0);
    EXPECT_EQ(request.chunk, plane->GetChunks().front());
    EXPECT_EQ(request.material, plane->GetMaterial());
    EXPECT_EQ(request.drawData, nullptr);
    // The position is the node's own place without the plane's offset: (5, 6, 7) and not (5, 6,
    // 8).
    EXPECT_EQ(request.position, Qov::Vector3(5.0f, 6.0f, 7.0f));
    // Scale on the axes, the offset added to the node's place.
    EXPECT_FLOAT_EQ(request.renderContext.At(0, 0), 2.0f);
    EXPECT_FLOAT_EQ(request.renderContext.At(1, 1), 3.0f);
    EXPECT_FLOAT_EQ(request.renderContext.At(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(request.renderContext.At(0, 3), 5.0f);
    // 7 from the node plus 1 from the offset gives 8.
    EXPECT_FLOAT_EQ(request.renderContext.At(2, 3), 8.0f);
    // Comparing the whole matrix with ComposeDrawMatrix also covers the cells not named above.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_FLOAT_EQ(request.renderContext.At(row, column),
                            plane->ComposeDrawMatrix(item.world).At(row, column));
    plane->Release();
}

TEST(RenderAlphaPrim, OpaqueDrawsAndDrawsWithoutTheCacheGoStraightToTheDisplay)
{
    struct Case {
        const char* name;
        float alpha;
        bool cache;
        bool cached;
    };
    // The switch lies at an alpha of 0.9999: 0.9998 still goes to the cache, while 0.9999 itself
    // already counts as opaque. A low alpha alone is not enough, as the last row shows.
    const Case cases[] = {
        {"translucent with the cache", 0.5f, true, true},
        {"just below the threshold", 0.9998f, true, true},
        {"at the threshold", 0.9999f, true, false},
        {"opaque", 1.0f, true, false},
        {"translucent without the cache", 0.5f, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PrimStage stage;
        // Without a cache the pointer stays null and the count check below is left out, so that
        // row rests on the frame's draw count alone.
        Trellan::TrxAlphaCache* cache = c.cache ? stage.MakeCache() : nullptr;
        AlphaPlane* plane = NewPlane(stage, c.alpha);
        stage.root->AddChild(plane);
        // The root keeps the plane alive from here on, so the pointer can still be used below.
        plane->Release();
        // The frame draws the plane either way: from the game's cache or through the material's own.
        EXPECT_EQ(stage.Frame(), 1u);
        if (cache)
        {
            Qov::RenderItem item;
            item.element = plane;
            // Drawn once more by hand, because the frame has already flushed the cache and its
            // count can no longer tell where that draw went.
            plane->Draw(stage.kernel->GetDisplay(), stage.viewport, item);
            EXPECT_EQ(cache->GetCount(), c.cached ? 1u : 0u);
            // Drops the request made by hand, which points at this plane's chunk and material,
            // before the stage ends with the loop body.
            cache->Reset();
        }
    }
}

TEST(EditorGuidePlane, MakesFiveUprightPlanesOfTheStyleTable)
{
    PrimStage stage;
    EditorGuidePlane guide;
    ASSERT_TRUE(guide.Init(&stage.application, 12, 8, 2.5f, 3));
    struct Expected {
        float width, height;
        uint32_t columns, rows;
        Qov::Colour colour;
        uint32_t flags;
    };
    // A cell is 80 units wide, so 12 by 8 cells make 960 by 640. Plane 0 adds the 2.5 given to
    // Init to both sides. The remaining planes divide a cell by 1, 4, 16 and 32: plane 3 has 12 x
    // 16 = 192 columns and 8 x 16 = 128 rows.
    const Expected expected[] = {
        {962.5f, 642.5f, 12, 8, {0.1f, 0.1f, 0.1f, 0.4f}, 4},
        {960.0f, 640.0f, 12, 8, {0.7f, 0.7f, 0.7f, 0.7f}, 2},
        {960.0f, 640.0f, 48, 32, {0.6f, 0.6f, 0.6f, 0.6f}, 2},
        {960.0f, 640.0f, 192, 128, {0.5f, 0.5f, 0.5f, 0.4f}, 2},
        {960.0f, 640.0f, 384, 256, {0.4f, 0.4f, 0.4f, 0.3f}, 2},
    };
    for (uint32_t i = 0; i < EditorGuidePlane::kPlaneCount; ++i)
    {
        SCOPED_TRACE(i);
        AlphaPlane* plane = guide.GetPlane(i);
        ASSERT_NE(plane, nullptr);
        const Expected& e = expected[i];
        EXPECT_FLOAT_EQ(plane->GetHalfWidth() * 2.0f, e.width);
        EXPECT_FLOAT_EQ(plane->GetHalfHeight() * 2.0f, e.height);
        EXPECT_EQ(plane->GetCreationFlags(), e.flags);
        EXPECT_EQ(guide.GetColour(i), e.colour);
        // An alpha below 0.9999 is what sends these planes through the transparent cache.
        EXPECT_FLOAT_EQ(plane->GetMaterial()->GetAlpha(), e.colour.a);
        // Reflect flags of 0 keep the planes out of the mirrored pass.
        EXPECT_EQ(plane->GetReflectFlags(), 0);
        ASSERT_EQ(plane->GetChunks().size(), 1u);
        // A solid plane has a vertex per grid corner, a lined one two per line.
        const uint32_t vertices = e.flags & Qov::RenderPrimitive::kGridLines ? 2 * (e.columns + e.rows)
                                                                              : (e.columns + 1) * (e.rows + 1);
        // For 12 by 8 cells a solid plane has 13 x 9 = 117 vertices and a lined one 2 x (12 + 8) =
        // 40.
        EXPECT_EQ(plane->GetChunks().front()->GetVertexCount(), vertices);
        // Upright: the plane's own up (+y) points up the world (+z), its normal along y.
        const Qov::Matrix3& r = plane->GetOrientation();
        EXPECT_NEAR(r.At(2, 1), 1.0f, 1e-6f);
        // The absolute value accepts a normal that points either way along y.
        EXPECT_NEAR(std::fabs(r.At(1, 2)), 1.0f, 1e-6f);
        EXPECT_NEAR(r.At(0, 0), 1.0f, 1e-6f);
        // Init only builds the planes; Show attaches them.
        EXPECT_EQ(plane->GetParent(), nullptr);
    }
    EXPECT_FALSE(guide.IsShown());
}

TEST(EditorGuidePlane, InitRefusesZeroCellsAModeOfFiveAndAMissingKernel)
{
    PrimStage stage;
    struct Case {
        const char* name;
        uint32_t width, height, mode;
        bool kernel;
        bool ok;
    };
    // The mode is the index of the last plane shown, so with five planes 4 is the highest one
    // accepted and 5 is refused.
    const Case cases[] = {
        {"zero width", 0, 8, 3, true, false},
        {"zero height", 12, 0, 3, true, false},
        {"mode 5", 12, 8, 5, true, false},
        {"mode 4", 12, 8, 4, true, true},
        {"mode 0", 12, 8, 0, true, true},
        {"no render kernel", 12, 8, 3, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set for each row, since the stage is shared and a row may take the kernel away.
        stage.application.renderKernel = c.kernel ? stage.kernel.get() : nullptr;
        EditorGuidePlane guide;
        // A refusal also forgets an earlier success.
        ASSERT_TRUE(c.kernel ? guide.Init(&stage.application, 2, 2, 1.0f, 1) : true);
        EXPECT_EQ(guide.Init(&stage.application, c.width, c.height, 2.5f, c.mode), c.ok);
        // Owner, planes and Show have to agree with Init's answer. After a refusal GetPlane gives
        // null, not a plane of the Init that had succeeded just before.
        EXPECT_EQ(guide.GetOwner() != nullptr, c.ok);
        EXPECT_EQ(guide.GetPlane(0) != nullptr, c.ok);
        EXPECT_EQ(guide.Show(stage.root), c.ok);
        // Also runs after a refused Init, when there are no planes to take out.
        guide.Hide();
    }
}

TEST(EditorGuidePlane, ShowAttachesThePlanesUpToTheModeAndSetModeShowsThemAgain)
{
    PrimStage stage;
    EditorGuidePlane guide;
    ASSERT_TRUE(guide.Init(&stage.application, 12, 8, 2.5f, 0));
    // Gives the indices of the planes that hang under the root at the time of the call. The planes
    // must exist, because GetPlane's result is used without a null check.
    auto attached = [&] {
        std::vector<int> planes;
        for (uint32_t i = 0; i < EditorGuidePlane::kPlaneCount; ++i)
            if (guide.GetPlane(i)->GetParent() == stage.root)
                planes.push_back(int(i));
        return planes;
    };
    // A null parent is refused, and the guide can still be shown afterwards.
    EXPECT_FALSE(guide.Show(nullptr));
    EXPECT_TRUE(guide.Show(stage.root));
    EXPECT_EQ(attached(), std::vector<int>({0}));
    EXPECT_TRUE(guide.IsShown());
    EXPECT_FALSE(guide.SetMode(0)) << "the same mode";
    // While the guide is shown a new mode acts at once, with no further call to Show.
    EXPECT_TRUE(guide.SetMode(3));
    EXPECT_EQ(attached(), std::vector<int>({0, 1, 2, 3}));
    // The count shows that plane 0, which was already attached, was not added a second time.
    EXPECT_EQ(stage.root->ChildCount(), 4);
    // Going from mode 3 to 1 takes planes 2 and 3 out and leaves 0 and 1 in place.
    EXPECT_TRUE(guide.SetMode(1));
    EXPECT_EQ(attached(), std::vector<int>({0, 1}));
    EXPECT_EQ(stage.root->ChildCount(), 2);

    guide.Hide();
    EXPECT_EQ(attached(), std::vector<int>());
    EXPECT_FALSE(guide.IsShown());
    // While hidden a new mode is kept and nothing shows until the editor shows the plane again.
    EXPECT_TRUE(guide.SetMode(4));
    EXPECT_EQ(guide.GetMode(), 4u);
    EXPECT_EQ(stage.root->ChildCount(), 0);
    // The mode chosen while hidden takes effect here.
    EXPECT_TRUE(guide.Show(stage.root));
    EXPECT_EQ(attached(), std::vector<int>({0, 1, 2, 3, 4}));

    // Reset takes the planes out of the scene.
    guide.Reset();
    EXPECT_EQ(stage.root->ChildCount(), 0);
    EXPECT_FALSE(guide.IsShown());
    // Reset goes further than Hide: after Hide both calls still worked, here both are refused.
    EXPECT_FALSE(guide.SetMode(2));
    EXPECT_FALSE(guide.Show(stage.root));
}

TEST(EditorGuidePlane, NeverAppearsInTheMirroredPassAndDrawsThroughTheTransparentCache)
{
    PrimStage stage;
    Trellan::TrxAlphaCache* cache = stage.MakeCache();
    EditorGuidePlane guide;
    ASSERT_TRUE(guide.Init(&stage.application, 12, 8, 2.5f, 3));
    ASSERT_TRUE(guide.Show(stage.root));
    stage.application.reflectionPass = true;
    stage.viewport->Items().clear();
    // Rendering starts at the root, so it reaches the attached planes, and each of them declines.
    stage.root->Render(stage.viewport, Qov::Matrix4());
    EXPECT_TRUE(stage.viewport->Items().empty());
    // Must be cleared before the frame, or the planes would stay out of that one too.
    stage.application.reflectionPass = false;
    // Every plane is translucent: the four shown go through the game's cache, drawn in the frame.
    EXPECT_EQ(stage.Frame(), 4u);
    EXPECT_EQ(cache->GetCount(), 0u) << "flushed with the frame";
}
