/*
 * Drives the editor's selection box with pointer drags on an 800 by 600 view and compares its
 * corners, bounds and boxes with values worked out from the camera. Init fixes the height of the
 * design plane and the depth of the boxes, BeginDrag picks the first corner, Drag moves the
 * second, and EndDrag takes the boxes away. BeginDrag is refused before Init, and Drag without a
 * running drag. The two corners determine the bounds as well as the scale and position of both
 * boxes, which hang under the stage root only while the drag is wide enough on both axes.
 */
#include "RenderTestKernel.h"

#include "Game/Render/EditorSelectionBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace RenderTest;
using Trellan::EditorSelectionBox;

namespace {

// This height and the depth below are exact in binary, so the y bounds can be compared without a
// tolerance: -0.5 + 11 = 10.5.
constexpr float kPlaneY = -0.5f;
constexpr float kDepth = 11.0f;
constexpr int kWidth = 800, kHeight = 600;

// The camera 40 in front of the design plane, a 90 degree view over 800 x 600 pixels: a pixel from the centre is
// 39.5 / 300 along the plane.
struct SelectStage : PrimStage {
    SelectStage()
    {
        camera->SetFieldOfView(3.1415927f / 2.0f, float(kWidth) / float(kHeight));
        viewport->SetOrigin(0, 0);
        viewport->SetSize(kWidth, kHeight);
    }
    // The camera stands at y = -40, which is 39.5 from the plane, and the tangent of half of 90
    // degrees is 1, so 300 pixels cover 39.5 units and 30 pixels 3.95. The same factor holds
    // across the width, because the aspect ratio given to the camera is that of the viewport.
    static float Along(int pixels) { return float(pixels) * (40.0f + kPlaneY) / (kHeight / 2.0f); }
    // Init must have succeeded, since GetBox's result is used without a null check.
    int AttachedBoxes() const
    {
        int n = 0;
        for (uint32_t i = 0; i < EditorSelectionBox::kBoxCount; ++i)
            n += selection.GetBox(i)->GetParent() == root ? 1 : 0;
        return n;
    }
    // As a member of the derived stage it is destroyed before the root and kernel in the base,
    // which its boxes depend on.
    EditorSelectionBox selection;
};

constexpr Qov::Point kCentre{kWidth / 2, kHeight / 2};

// A positive dy goes down the screen, which is why the tests negate it to get z.
Qov::Point FromCentre(int dx, int dy) { return {kCentre.x + dx, kCentre.y + dy}; }

} // namespace

TEST(EditorSelectionBox, InitMakesTwoDetachedBoxesOfTheStyleTable)
{
    SelectStage stage;
    // Zero is the refused depth, not the lower end of a range: a later test passes -3.
    EXPECT_FALSE(stage.selection.Init(&stage.application, kPlaneY, 0.0f)) << "a box depth of exactly 0";
    EXPECT_FALSE(stage.selection.IsInitialised());
    stage.application.renderKernel = nullptr;
    EXPECT_FALSE(stage.selection.Init(&stage.application, kPlaneY, kDepth)) << "no render kernel";
    stage.application.renderKernel = stage.kernel.get();
    ASSERT_TRUE(stage.selection.Init(&stage.application, kPlaneY, kDepth));
    const Qov::Colour colours[] = {{0.7f, 0.7f, 0.0f, 0.7f}, {0.5f, 0.5f, 0.0f, 0.5f}};
    const uint32_t flags[] = {6, 0};
    for (uint32_t i = 0; i < EditorSelectionBox::kBoxCount; ++i)
    {
        SCOPED_TRACE(i);
        Trellan::AlphaBox* box = stage.selection.GetBox(i);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(stage.selection.GetColour(i), colours[i]);
        EXPECT_EQ(box->GetCreationFlags(), flags[i]);
        EXPECT_FLOAT_EQ(box->GetMaterial()->GetAlpha(), colours[i].a);
        EXPECT_EQ(box->IsTwoSided(), i == 0);
        EXPECT_EQ(box->GetReflectFlags(), 0);
        // Before a drag the boxes sit at the plane's own height; Drag lifts them by half the
        // depth, to -0.5 + 5.5 = 5.
        EXPECT_EQ(box->GetPosition().y, kPlaneY);
        // 1 along x, the depth along y, 1 along z.
        EXPECT_NEAR(box->GetRadius(), std::sqrt(0.25f + 5.5f * 5.5f + 0.25f), 0.01f);
        EXPECT_EQ(box->GetParent(), nullptr);
    }
    EXPECT_FALSE(stage.selection.IsDragging());
}

TEST(EditorSelectionBox, AClickWithoutMovementSelectsAFlatBoxAtThePointAndShowsNothing)
{
    SelectStage stage;
    ASSERT_TRUE(stage.selection.Init(&stage.application, kPlaneY, kDepth));
    const Qov::Point click = FromCentre(-30, 20);
    ASSERT_TRUE(stage.selection.BeginDrag(stage.viewport, click));
    EXPECT_TRUE(stage.selection.IsDragging());
    EditorSelectionBox::Bounds b{};
    stage.selection.GetBounds(b);
    // -30 x 39.5 / 300 = -3.95.
    EXPECT_NEAR(b.minX, SelectStage::Along(-30), 1e-4f);
    EXPECT_NEAR(b.minZ, -SelectStage::Along(20), 1e-4f);
    // Both corners are the same picked point, so the bounds are equal exactly.
    EXPECT_EQ(b.minX, b.maxX);
    EXPECT_EQ(b.minZ, b.maxZ);
    EXPECT_EQ(b.minY, kPlaneY);
    EXPECT_EQ(b.maxY, kPlaneY + kDepth);
    EXPECT_EQ(stage.AttachedBoxes(), 0);
}

TEST(EditorSelectionBox, BoxesShowFromHalfAUnitEachWayAndLeaveWhenTheDragShrinks)
{
    SelectStage stage;
    ASSERT_TRUE(stage.selection.Init(&stage.application, kPlaneY, kDepth));
    ASSERT_TRUE(stage.selection.BeginDrag(stage.viewport, kCentre));
    // 4 pixels are 0.527 along the plane, 3 are 0.395.
    struct Step {
        int dx, dy;
        int boxes;
    };
    // Both axes have to pass half a unit: {4, 3} and {-60, 3} fail on z, {3, 4} fails on x. The
    // direction does not matter, as {-60, -5} shows, and shrinking back to {0, 0} takes the boxes
    // out again.
    const Step steps[] = {{4, 3, 0}, {3, 4, 0}, {4, 4, 2}, {60, -40, 2}, {-60, 3, 0}, {-60, -5, 2}, {0, 0, 0}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(::testing::Message() << s.dx << ", " << s.dy);
        ASSERT_TRUE(stage.selection.Drag(FromCentre(s.dx, s.dy)));
        EXPECT_EQ(stage.AttachedBoxes(), s.boxes);
        // The sizes are checked on every step, including those with no box attached, so scale and
        // position must follow the drag even while nothing shows.
        const float dx = SelectStage::Along(std::abs(s.dx)), dz = SelectStage::Along(std::abs(s.dy));
        EditorSelectionBox::Bounds b{};
        stage.selection.GetBounds(b);
        EXPECT_NEAR(b.maxX - b.minX, dx, 1e-4f);
        EXPECT_NEAR(b.maxZ - b.minZ, dz, 1e-4f);
        for (uint32_t i = 0; i < EditorSelectionBox::kBoxCount; ++i)
        {
            Trellan::AlphaBox* box = stage.selection.GetBox(i);
            EXPECT_NEAR(box->GetScale().x, dx, 1e-4f);
            // The boxes are built at their full depth and one unit wide, so a drag stretches x and
            // z and leaves y at 1.
            EXPECT_EQ(box->GetScale().y, 1.0f);
            EXPECT_NEAR(box->GetScale().z, dz, 1e-4f);
            // The drag began at x = 0 and z = 0, so the middle of the box is half the way to the
            // pointer.
            EXPECT_NEAR(box->GetPosition().x, SelectStage::Along(s.dx) / 2.0f, 1e-4f);
            EXPECT_FLOAT_EQ(box->GetPosition().y, kPlaneY + kDepth / 2.0f);
            EXPECT_NEAR(box->GetPosition().z, -SelectStage::Along(s.dy) / 2.0f, 1e-4f);
        }
    }
    ASSERT_TRUE(stage.selection.Drag(FromCentre(50, 50)));
    EXPECT_EQ(stage.AttachedBoxes(), 2);
    stage.selection.EndDrag();
    EXPECT_EQ(stage.AttachedBoxes(), 0);
    EXPECT_FALSE(stage.selection.IsDragging());
    EXPECT_FALSE(stage.selection.Drag(FromCentre(10, 10))) << "after the drag ended";
    // Bounds stay those of the last drag.
    EditorSelectionBox::Bounds b{};
    stage.selection.GetBounds(b);
    EXPECT_NEAR(b.maxX, SelectStage::Along(50), 1e-4f);
}

TEST(EditorSelectionBox, ANegativeDepthReachesBelowThePlane)
{
    SelectStage stage;
    ASSERT_TRUE(stage.selection.Init(&stage.application, 2.0f, -3.0f));
    ASSERT_TRUE(stage.selection.BeginDrag(stage.viewport, kCentre));
    ASSERT_TRUE(stage.selection.Drag(FromCentre(80, 80)));
    EXPECT_EQ(stage.AttachedBoxes(), 2);
    EditorSelectionBox::Bounds b{};
    stage.selection.GetBounds(b);
    // 2 + (-3) = -1 is now the lower end and the plane itself the upper, so the bounds stay in
    // order. The middle lies at (2 - 1) / 2 = 0.5.
    EXPECT_EQ(b.minY, -1.0f);
    EXPECT_EQ(b.maxY, 2.0f);
    EXPECT_FLOAT_EQ(stage.selection.GetBox(0)->GetPosition().y, 0.5f);
}

TEST(EditorSelectionBox, DragBeforeBeginAndEverythingBeforeInitChangeNothing)
{
    SelectStage stage;
    EditorSelectionBox::Bounds given{1, 2, 3, 4, 5, 6};
    EditorSelectionBox::Bounds b = given;
    stage.selection.GetBounds(b);
    // Comparing the bytes catches a write to any of the six numbers.
    EXPECT_EQ(std::memcmp(&b, &given, sizeof b), 0) << "not initialised: left as given";
    EXPECT_FALSE(stage.selection.BeginDrag(stage.viewport, kCentre));
    EXPECT_FALSE(stage.selection.Drag(kCentre));
    // EndDrag returns nothing; the check is that it can be called with no boxes made.
    stage.selection.EndDrag();
    // A failed pick gives the zero vector, which a caller cannot tell from a real hit at the
    // origin.
    EXPECT_EQ(stage.selection.PickPlanePoint(FromCentre(100, 100)), Qov::Vector3());

    ASSERT_TRUE(stage.selection.Init(&stage.application, kPlaneY, kDepth));
    EXPECT_FALSE(stage.selection.Drag(FromCentre(100, 100))) << "no drag runs";
    EXPECT_EQ(stage.selection.GetSecondCorner(), Qov::Vector3());
    EXPECT_EQ(stage.AttachedBoxes(), 0);
    // Init alone is not enough to pick, because the viewport arrives with BeginDrag.
    EXPECT_EQ(stage.selection.PickPlanePoint(FromCentre(100, 100)), Qov::Vector3()) << "no viewport";
}

TEST(EditorSelectionBox, AViewAlongThePlanePicksTheOrigin)
{
    SelectStage stage;
    ASSERT_TRUE(stage.selection.Init(&stage.application, kPlaneY, kDepth));
    // Looking along x: the centre's ray has no y at all.
    stage.camera->SetPosition(Qov::Vector3(-40.0f, 3.0f, 2.0f));
    stage.camera->LookAt(Qov::Vector3(0.0f, 3.0f, 2.0f), Qov::Vector3(0.0f, 0.0f, 1.0f));
    // The drag starts even though the ray misses the plane; the corner is then the zero vector.
    ASSERT_TRUE(stage.selection.BeginDrag(stage.viewport, kCentre));
    EXPECT_EQ(stage.selection.GetFirstCorner(), Qov::Vector3());
    // Off the centre the ray meets the plane again.
    ASSERT_TRUE(stage.selection.Drag(FromCentre(100, 0)));
    // 100 pixels to the side give the ray a part along y, which lets it meet the plane. The hit is
    // computed, hence the tolerance.
    EXPECT_NEAR(stage.selection.GetSecondCorner().y, kPlaneY, 1e-4f);
}

TEST(EditorSelectionBox, BoxesStayOutOfTheMirroredPass)
{
    SelectStage stage;
    ASSERT_TRUE(stage.selection.Init(&stage.application, kPlaneY, kDepth));
    ASSERT_TRUE(stage.selection.BeginDrag(stage.viewport, kCentre));
    ASSERT_TRUE(stage.selection.Drag(FromCentre(80, 80)));
    ASSERT_EQ(stage.AttachedBoxes(), 2);
    stage.application.reflectionPass = true;
    stage.root->Render(stage.viewport, Qov::Matrix4());
    EXPECT_TRUE(stage.viewport->Items().empty());
    stage.application.reflectionPass = false;
    stage.root->Render(stage.viewport, Qov::Matrix4());
    EXPECT_EQ(stage.viewport->Items().size(), 2u);
    // Nothing has drawn these items, so they are dropped before the boxes go with the stage.
    stage.viewport->Items().clear();
}
