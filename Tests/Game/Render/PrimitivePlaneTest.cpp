// Primitive planes: the grid, its radius and bounds, the one material, the colour material's name and alpha.
#include "Game/Objects/MeshObject.h"
#include "Game/Render/PrimitiveObject.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Trellan::PrimitivePlane;

// Builds planes on a headless render kernel and checks their vertex grid, bounds, material and
// vertex colours. Tests get most planes from Make, which creates a coloured plane on the shared
// kernel and records it. Planes a test allocates itself are pushed onto the same list, since
// TearDown releases whatever is there before it destroys the kernel. Geometry is read back from
// the plane's chunk, with Floats unpacking one vertex component at a time.
class Planes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the kernel is constructed, because the colour materials behind CreateColored
        // come from the program's plugins.
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        meshes = std::make_unique<Trellan::HeadlessMeshKernel>();
        // A fatal failure here skips the test body, but TearDown still runs and finds an empty
        // list.
        ASSERT_TRUE(meshes->IsReady());
        kernel = meshes->GetKernel();
    }
    void TearDown() override
    {
        // Each entry stands for the reference its creator got from new, so a test must not release
        // a listed plane itself.
        for (PrimitivePlane* plane : made)
            plane->Release();
        meshes.reset();
    }
    PrimitivePlane* Make(float w, float h, uint32_t sx, uint32_t sy, bool colours = true,
                         const Qov::Colour& colour = Qov::Colour{1, 0.5f, 0, 1})
    {
        auto* plane = new PrimitivePlane();
        // Listed before creation is checked, so a plane that fails to build is still released.
        made.push_back(plane);
        EXPECT_TRUE(plane->CreateColored(kernel, colour, w, h, sx, sy, colours));
        return plane;
    }
    // Packs the first n floats of a component for every vertex without gaps: value k of vertex v
    // lands at v * n + k. A chunk without that component gives an empty vector.
    static std::vector<float> Floats(Qov::GeometryChunk* chunk, int32_t kind, int n)
    {
        std::vector<float> out;
        Qov::ComponentAccess c = chunk->GetComponent(kind);
        for (uint32_t v = 0; c.data && v < chunk->GetVertexCount(); ++v)
            for (int k = 0; k < n; ++k) {
                float f;
                // The stride is in bytes and covers the whole vertex record; memcpy reads the
                // float without assuming alignment.
                std::memcpy(&f, c.data + size_t(v) * c.stride + 4 * k, 4);
                out.push_back(f);
            }
        return out;
    }
    std::unique_ptr<Trellan::HeadlessMeshKernel> meshes;
    // Borrowed from meshes, so it is valid only until TearDown resets that.
    Qov::RenderKernel* kernel = nullptr;
    std::vector<PrimitivePlane*> made;
};

TEST_F(Planes, ZeroSegmentsGiveOneQuad)
{
    PrimitivePlane* plane = Make(2, 2, 0, 0);
    ASSERT_NE(plane->GetChunk(), nullptr);
    // Zero segments count as one on each axis: 2 x 2 corners and two triangles.
    EXPECT_EQ(plane->GetChunk()->GetVertexCount(), 4u);
    EXPECT_EQ(plane->GetTriangleCount(), 2u);
}

TEST_F(Planes, RadiusAndBounds)
{
    PrimitivePlane* plane = Make(3, 4, 1, 1);
    // Half the diagonal of a 3 by 4 plane: sqrt(9 + 16) / 2 = 2.5.
    EXPECT_FLOAT_EQ(plane->GetRadius(), 2.5f);
    EXPECT_FLOAT_EQ(plane->GetSecondRadius(), 2.5f);
    plane->SetPosition(Qov::Vector3(10, 0, 0));
    const Qov::Sphere sphere = plane->GetSphere(true);
    EXPECT_FLOAT_EQ(sphere.m_radius, 2.5f);
    EXPECT_FLOAT_EQ(sphere.m_centre.x, 10.0f);
    // Rebuilding the sphere after a move under 0.01 on every axis keeps the centre and leaves the world centre
    // clean; a larger move marks it.
    plane->SetLocalPositionRaw(Qov::Vector3(10.005f, 0.009f, -0.009f));
    plane->InvalidateBounds();
    plane->GetBoundingSphere(true);
    EXPECT_EQ(plane->GetFlags() & Qov::Particle::kWorldCentreStale, 0);
    EXPECT_FLOAT_EQ(plane->GetSphere(false).m_centre.x, 10.0f);
    // 0.02 from the kept centre at x = 10, so past the 0.01 threshold.
    plane->SetLocalPositionRaw(Qov::Vector3(10.02f, 0, 0));
    plane->InvalidateBounds();
    plane->GetBoundingSphere(true);
    EXPECT_NE(plane->GetFlags() & Qov::Particle::kWorldCentreStale, 0);
}

TEST_F(Planes, GridOfTwoByTwo)
{
    PrimitivePlane* plane = Make(4, 2, 2, 2);
    Qov::GeometryChunk* chunk = plane->GetChunk();
    ASSERT_NE(chunk, nullptr);
    // Two segments a side give 3 x 3 vertices and 2 x 2 cells of two triangles.
    ASSERT_EQ(chunk->GetVertexCount(), 9u);
    EXPECT_EQ(plane->GetTriangleCount(), 8u);
    // A cell whose top left vertex is i gives (i, i+3, i+4) and (i, i+4, i+1), 3 being the
    // vertices in a row. Seen from +z both run counter-clockwise, which agrees with the normals
    // checked below.
    const std::vector<uint16_t> expected = {0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2,
                                            3, 6, 7, 3, 7, 4, 4, 7, 8, 4, 8, 5};
    const uint16_t* indices = chunk->GetIndices();
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 24), expected);
    // Row by row from the top: y = 1, 0, -1; x = -2, 0, 2.
    const std::vector<float> positions = Floats(chunk, Qov::kVcPosition, 3);
    ASSERT_EQ(positions.size(), 27u);
    EXPECT_FLOAT_EQ(positions[0], -2.0f);
    EXPECT_FLOAT_EQ(positions[1], 1.0f);
    // Vertex 5 is the last of the middle row, hence x = 2 and y = 0.
    EXPECT_FLOAT_EQ(positions[5 * 3], 2.0f);
    EXPECT_FLOAT_EQ(positions[5 * 3 + 1], 0.0f);
    // The colour material draws no texture; a textured one takes the coordinates across the plane.
    EXPECT_TRUE(Floats(chunk, Qov::kVcTexCoord0, 2).empty());
    Qov::Material* textured = nullptr;
    ASSERT_EQ(kernel->GetMaterialManager()->GetMaterial(textured, "planetestm.onetex"), 0);
    auto* mapped = new PrimitivePlane();
    made.push_back(mapped);
    ASSERT_TRUE(mapped->CreateWithMaterial(kernel, textured, 4, 2, 2, 2, false));
    textured->Release();
    const std::vector<float> uv = Floats(mapped->GetChunk(), Qov::kVcTexCoord0, 2);
    // u is column / 2 and v is row / 2, with v growing downwards from the top row; vertex 5 gets
    // (1, 0.5).
    const std::vector<float> expectedUv = {0, 0, 0.5f, 0, 1, 0, 0, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0, 1, 0.5f, 1, 1, 1};
    EXPECT_EQ(uv, expectedUv);
    const std::vector<float> normals = Floats(chunk, Qov::kVcNormal, 3);
    for (size_t i = 0; i + 2 < normals.size(); i += 3)
        EXPECT_FLOAT_EQ(normals[i + 2], 1.0f);
    ASSERT_NE(chunk->GetFaceNormals(), nullptr);
    // Face normals hold three floats per triangle, so this is the z of the last of the eight.
    EXPECT_FLOAT_EQ(chunk->GetFaceNormals()[7 * 3 + 2], 1.0f);
}

TEST_F(Planes, OneMaterialNamedAfterTheColour)
{
    const Qov::Colour colour{0.25f, 0.5f, 0.75f, 1.0f};
    PrimitivePlane* plane = Make(1, 1, 1, 1, true, colour);
    ASSERT_NE(plane->GetMaterial(), nullptr);
    char name[64];
    // The name carries the colour as the display packs it, in upper-case hex, so the expectation
    // follows the display's own packing.
    std::snprintf(name, sizeof name, "POMN_Color_%Xm.notex", kernel->GetDisplay()->PackColour(colour));
    EXPECT_STREQ(plane->GetMaterial()->GetDecoratedName().Text(), name);
    EXPECT_FLOAT_EQ(plane->GetMaterial()->GetDisplayMaterial().diffuse.b, 0.75f);
    // A second material is refused and the first kept, so a plane is built once.
    Qov::Material* first = plane->GetMaterial();
    EXPECT_FALSE(plane->SetColorMaterial(kernel, Qov::Colour{1, 1, 1, 1}));
    // Even the material the plane already holds is refused.
    EXPECT_FALSE(plane->SetMaterial(kernel, first));
    EXPECT_FALSE(plane->CreateColored(kernel, colour, 2, 2, 1, 1, true));
    EXPECT_EQ(plane->GetMaterial(), first);
    EXPECT_EQ(plane->GetChunk()->GetVertexCount(), 4u);

    // Another plane takes the same material by share.
    auto* other = new PrimitivePlane();
    made.push_back(other);
    EXPECT_TRUE(other->CreateWithMaterial(kernel, first, 1, 1, 1, 1, false));
    EXPECT_EQ(other->GetMaterial(), first);
}

TEST_F(Planes, AlphaRewritesTheVertexColours)
{
    PrimitivePlane* plane = Make(1, 1, 1, 1);
    Qov::GeometryChunk* chunk = plane->GetChunk();
    // This pointer is read again after SetAlpha, so the test relies on the colours being rewritten
    // in place.
    Qov::ComponentAccess colours = chunk->GetComponent(Qov::kVcColour);
    ASSERT_NE(colours.data, nullptr);
    uint32_t before;
    std::memcpy(&before, colours.data, 4);
    plane->SetAlpha(0.5f);
    EXPECT_FLOAT_EQ(plane->GetAlpha(), 0.5f);
    // Packing the same alpha through the display gives the expected top byte with the display's
    // own rounding.
    const uint32_t alpha = kernel->GetDisplay()->PackColour(Qov::Colour{0, 0, 0, 0.5f}) & 0xFF000000u;
    for (uint32_t v = 0; v < chunk->GetVertexCount(); ++v) {
        uint32_t value;
        std::memcpy(&value, colours.data + size_t(v) * colours.stride, 4);
        EXPECT_EQ(value & 0xFF000000u, alpha);
        // Every vertex is compared with the first one's old colour, so the plane must also be of
        // one colour throughout.
        EXPECT_EQ(value & 0x00FFFFFFu, before & 0x00FFFFFFu);
    }
}

} // namespace
