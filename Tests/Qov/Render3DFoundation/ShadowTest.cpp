// Stencil shadow volumes: the shared geometry (welding, edges, facing, silhouettes, program lists, extruded
// meshes), the volumes and casters (visibility, z-pass choice, lights coming and going) and the stencil passes
// and dark quad as the recording display sees them.
#define GFX_CORPUS_PATH ""
#include "../RenderSystem/Programs/GfxTestSupport.h"
#include "../Render3DCore/SceneTestSupport.h"

#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/OmniLight.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/SpotLight.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DFoundation/ShadowCaster.h"
#include "Qov/Render3DFoundation/ShadowRender.h"
#include "Qov/Render3DFoundation/ShadowVolumeGeom.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // A box of the half sizes around the origin, four vertices a face (24, welding to 8), faces wound outwards.
    void BoxMesh(float hx, float hy, float hz, std::vector<float>& positions, std::vector<uint16_t>& indices)
    {
        const float faces[6][4][3] = {
            {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     // top
            {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}, // bottom
            {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},     // +x
            {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}}, // -x
            {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},     // +y
            {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, // -y
        };
        positions.clear();
        indices.clear();
        for (int f = 0; f < 6; ++f)
        {
            const uint16_t base = uint16_t(positions.size() / 3);
            for (const auto& c : faces[f])
            {
                positions.push_back(c[0] * hx);
                positions.push_back(c[1] * hy);
                positions.push_back(c[2] * hz);
            }
            for (uint16_t k : {0, 1, 2, 2, 3, 0})
                indices.push_back(uint16_t(base + k));
        }
    }

    ShadowVolumeGeom* BuildGeometry(std::vector<float> positions, std::vector<uint16_t> indices)
    {
        auto* geometry = new ShadowVolumeGeom();
        EXPECT_TRUE(geometry->Build(nullptr, std::move(positions), std::move(indices), true));
        return geometry;
    }

    ShadowVolumeGeom* Box()
    {
        std::vector<float> p;
        std::vector<uint16_t> i;
        BoxMesh(1, 1, 0.5f, p, i);
        return BuildGeometry(p, i);
    }

    std::vector<uint16_t> ListOf(const ShadowIndexList& list)
    {
        return std::vector<uint16_t>(list.Data(), list.Data() + list.Length());
    }

    // Lines of the log from the first that starts with the marker.
    std::vector<std::string> From(const std::vector<std::string>& calls, const std::string& marker)
    {
        auto it = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(marker, 0) == 0; });
        return std::vector<std::string>(it, calls.end());
    }
}

TEST(ShadowGeometry, WeldingJoinsPositionsWithinTheToleranceOnEveryAxis)
{
    struct Case
    {
        float dx, dy, dz;
        size_t vertices;
    } cases[] = {
        {0.001f, 0.0f, 0.0f, 4},    {0.0f, 0.0009f, 0.0009f, 4}, {0.0012f, 0.0f, 0.0f, 5},
        {0.0f, 0.0012f, 0.0f, 5},   {0.0f, 0.0f, 0.0012f, 5},    {-0.0005f, 0.0005f, -0.001f, 4},
    };
    for (const Case& c : cases)
    {
        // Two triangles sharing an edge; the second's copy of vertex 0 is moved by the offset.
        std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, c.dx, c.dy, c.dz, 0, -1, 0, 1, 0, 0};
        ShadowVolumeGeom* g = BuildGeometry(p, {0, 1, 2, 3, 4, 5});
        EXPECT_EQ(g->GetVertices().size(), c.vertices) << c.dx << " " << c.dy << " " << c.dz;
        EXPECT_EQ(g->GetTriangles().size(), 2u);
        // The centroid is the mean before welding.
        EXPECT_NEAR(g->GetCentroid().x, (2.0f + c.dx) / 6.0f, 1e-6f);
        g->Release();
    }
    ShadowVolumeGeom* box = Box();
    EXPECT_EQ(box->GetVertices().size(), 8u);
    EXPECT_EQ(box->GetTriangles().size(), 12u);
    // Face normals are (p1 - p0) x (p2 - p0), not normalised: the top is 2 x 2 units.
    EXPECT_FLOAT_EQ(box->GetFaceNormals()[0].z, 4.0f);
    box->Release();
}

TEST(ShadowGeometry, EdgesPairFacesAndSplitWhereMoreThanTwoMeet)
{
    ShadowVolumeGeom* box = Box();
    EXPECT_EQ(box->GetEdges().size(), 18u);
    EXPECT_EQ(box->CountSplit(), 0u);
    for (const ShadowEdge& e : box->GetEdges())
        EXPECT_GE(e.secondFace, 0);
    box->Release();

    // Three triangles on the edge (0, 1): the first entry is marked split, the pair falls apart into one-sided
    // edges, each in its own triangle's winding.
    std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 1};
    ShadowVolumeGeom* fin = BuildGeometry(p, {0, 1, 2, 1, 0, 3, 0, 1, 4});
    const std::vector<ShadowEdge>& edges = fin->GetEdges();
    ASSERT_EQ(edges.size(), 9u);
    EXPECT_EQ(fin->CountSplit(), 1u);
    const uint16_t a = fin->GetTriangles()[0].v[0], b = fin->GetTriangles()[0].v[1];
    int onPair = 0;
    for (const ShadowEdge& e : edges)
        if ((e.a == a && e.b == b) || (e.a == b && e.b == a))
        {
            ++onPair;
            EXPECT_EQ(e.secondFace, -1);
            const ShadowTriangle& t = fin->GetTriangles()[size_t(e.firstFace)];
            bool inWinding = false;
            for (int k = 0; k < 3; ++k)
                inWinding = inWinding || (t.v[k] == e.a && t.v[(k + 1) % 3] == e.b);
            EXPECT_TRUE(inWinding);
        }
    EXPECT_EQ(onPair, 3);
    // Each of them is a silhouette edge whenever its face is lit: the two flat triangles are, the upright one
    // is not, and with it the flat ones' other four edges.
    fin->ComputeFacing(true, Vector3(0, 0, -1));
    EXPECT_EQ(fin->CountLit(), 2u);
    EXPECT_EQ(fin->CountSilhouette(), 6u);
    fin->Release();
}

TEST(ShadowGeometry, FacingAndSilhouettes)
{
    ShadowVolumeGeom* box = Box();
    struct Case
    {
        bool parallel;
        Vector3 light;
        uint32_t lit, silhouette;
    } cases[] = {
        {true, {0, 0, -1}, 2, 4},   // only the top faces the light
        {true, {1, 0, 0}, 2, 4},    // faces in the light's plane (D . n = 0) stay unlit
        {true, {1, 1, -1}, 6, 6},   // three faces: a hexagonal silhouette
        {false, {0, 0, 5}, 2, 4},   // a light above the top
        {false, {0, 0, 0.2f}, 0, 0} // a light inside lights nothing
    };
    for (const Case& c : cases)
    {
        box->ComputeFacing(c.parallel, c.light);
        EXPECT_EQ(box->CountLit(), c.lit) << c.light.x << " " << c.light.y << " " << c.light.z;
        EXPECT_EQ(box->CountSilhouette(), c.silhouette) << c.light.x << " " << c.light.y << " " << c.light.z;
    }
    box->Release();

    // An open triangle: every edge of a lit face without a neighbour is a silhouette edge.
    ShadowVolumeGeom* open = BuildGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    open->ComputeFacing(true, Vector3(0, 0, -1));
    EXPECT_EQ(open->CountSilhouette(), 3u);
    open->ComputeFacing(true, Vector3(0, 0, 1));
    EXPECT_EQ(open->CountSilhouette(), 0u);
    open->Release();
}

TEST(ShadowGeometry, ProgramIndexLists)
{
    ShadowVolumeGeom* tri = BuildGeometry({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    ShadowVolumeRenderData data(nullptr, 3);
    // Parallel: each silhouette edge (a, b) in the lit face's winding gives (apex, 2b, 2a); z-fail adds the lit
    // triangles at their w = 1 copies.
    tri->ComputeFacing(true, Vector3(0, 0, -1));
    tri->BuildProgramIndices(data, true, true);
    tri->BuildProgramIndices(data, true, false);
    const uint16_t apex = 6;
    std::vector<std::vector<uint16_t>> sides;
    for (uint32_t i = 0; i < tri->GetEdges().size(); ++i)
    {
        uint16_t a, b;
        ASSERT_TRUE(tri->SilhouetteEdge(i, a, b));
        sides.push_back({apex, uint16_t(2 * b), uint16_t(2 * a)});
    }
    std::vector<uint16_t> zPass;
    for (const auto& s : sides)
        zPass.insert(zPass.end(), s.begin(), s.end());
    EXPECT_EQ(ListOf(data.zPassList), zPass);
    std::vector<uint16_t> zFail = zPass;
    const ShadowTriangle& t = tri->GetTriangles()[0];
    for (uint16_t v : t.v)
        zFail.push_back(uint16_t(2 * v));
    EXPECT_EQ(ListOf(data.zFailList), zFail);

    // Positional z-fail: a quad of both copies per edge, then the front cap.
    tri->ComputeFacing(false, Vector3(0.2f, 0.2f, 3));
    tri->BuildProgramIndices(data, false, false);
    std::vector<uint16_t> quads;
    for (uint32_t i = 0; i < tri->GetEdges().size(); ++i)
    {
        uint16_t a, b;
        ASSERT_TRUE(tri->SilhouetteEdge(i, a, b));
        const uint16_t a0 = uint16_t(2 * a), b0 = uint16_t(2 * b);
        quads.insert(quads.end(), {a0, uint16_t(a0 + 1), uint16_t(b0 + 1), uint16_t(b0 + 1), b0, a0});
    }
    for (uint16_t v : t.v)
        quads.push_back(uint16_t(2 * v));
    EXPECT_EQ(ListOf(data.zFailList), quads);
    tri->Release();

    // Lists grow in steps of 128 and keep what they hold.
    ShadowIndexList list;
    list.Push(1, 2, 3);
    EXPECT_EQ(list.Capacity(), 128u);
    for (int i = 0; i < 50; ++i)
        list.Push(4, 5, 6);
    EXPECT_EQ(list.Capacity(), 256u);
    EXPECT_EQ(list.Data()[0], 1);
    EXPECT_EQ(list.Data()[2], 3);
}

TEST(ShadowGeometry, ExtrudedMeshes)
{
    ShadowVolumeGeom* box = Box();
    ShadowVolumeRenderData data(nullptr, 3);
    box->ComputeFacing(true, Vector3(0, 0, -1));
    box->BuildExtrudedMesh(data, true, Vector3(0, 0, -1), 10.0f);
    EXPECT_EQ(data.extrudedVertexCount, 16u);
    EXPECT_EQ(data.sideTriangleCount, 8u);
    EXPECT_EQ(data.capVertexStart, 8u); // the rim's four vertices and their copies
    EXPECT_EQ(data.extrudedTriangleCount - data.sideTriangleCount, 10u);
    // Every vertex k is followed by its copy pushed along the light.
    for (uint32_t k = 0; k < data.extrudedVertexCount; k += 2)
    {
        const Vector3 d = data.extrudedVertices[k + 1] - data.extrudedVertices[k];
        EXPECT_NEAR(d.z, -10.0f, 1e-5f);
        EXPECT_NEAR(d.x * d.x + d.y * d.y, 0.0f, 1e-8f);
    }
    // The back cap is made of extruded copies only.
    for (uint32_t i = data.sideTriangleCount; i < data.extrudedTriangleCount; ++i)
        for (uint16_t v : data.extrudedTriangles[i].v)
            EXPECT_EQ(v % 2, 1);
    // A point light pushes each vertex away from itself.
    const Vector3 light(0, 0, 5);
    box->ComputeFacing(false, light);
    box->BuildExtrudedMesh(data, false, light, 3.0f);
    for (uint32_t k = 0; k < data.extrudedVertexCount; k += 2)
    {
        const Vector3 p = data.extrudedVertices[k];
        const Vector3 away = (p - light) * (1.0f / (p - light).Length());
        const Vector3 q = data.extrudedVertices[k + 1];
        EXPECT_NEAR((q - (p + away * 3.0f)).Length(), 0.0f, 1e-5f);
    }
    box->Release();
}

TEST(ShadowGeometry, BadOrTooLargeInputCastsNothing)
{
    auto* g = new ShadowVolumeGeom();
    EXPECT_FALSE(g->Build(nullptr, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}, true));
    EXPECT_TRUE(g->GetTriangles().empty());
    // 32768 distinct positions weld to too many vertices for the program buffer's 16-bit indices.
    std::vector<float> p;
    std::vector<uint16_t> i;
    for (int k = 0; k < 32768; ++k)
    {
        p.insert(p.end(), {float(k), 0.0f, 0.0f});
        if (k % 3 == 2)
            i.insert(i.end(), {uint16_t(k - 2), uint16_t(k - 1), uint16_t(k)});
    }
    EXPECT_FALSE(g->Build(nullptr, p, i, true));
    EXPECT_TRUE(g->GetVertices().empty());
    p.resize(32767 * 3);
    i.resize(i.size() - 3);
    EXPECT_TRUE(g->Build(nullptr, p, i, true));
    g->Release();
}

// ---- volumes on a display ----

namespace
{
    class ShadowKernel : public RenderKernel
    {
    public:
        explicit ShadowKernel(std::set<int> capabilities) : RenderKernel(nullptr, 8.0f), m_capabilities(capabilities) {}
        QovTest::GfxTestDisplay* Recorder() const { return static_cast<QovTest::GfxTestDisplay*>(GetDisplay()); }

    protected:
        Display* NewNullDisplay() override
        {
            auto* display = new QovTest::GfxTestDisplay(m_capabilities.count(10) != 0);
            display->capabilities = m_capabilities;
            // Generation 1.0 programs need capability 11 besides 10, as on the ARB back end.
            if (m_capabilities.count(10))
                display->capabilities.insert(11);
            return display;
        }

    private:
        std::set<int> m_capabilities;
    };

    // A kernel over a recording display with the capabilities, a camera looking down at the origin from above
    // and one side, and chunks of a box with the stand-in material.
    class ShadowStage : public QovTest::GfxLanguageTest
    {
    protected:
        void Open(std::set<int> capabilities)
        {
            core = std::make_unique<AppCore>(nullptr, "", nullptr, "Test");
            core->options->Parse("-NullRender -Width=640 -Height=480");
            plugin = new SceneTest::ColourMaterialPlugin();
            kernel = std::make_unique<ShadowKernel>(capabilities);
            ASSERT_TRUE(kernel->Init(core.get(), nullptr));
            camera = new Camera();
            camera->SetPosition(Vector3(0, -10, 8));
            camera->SetFieldOfView(1.0f, 640.0f / 480.0f);
            camera->LookAt(Vector3(0, 0, 0), Vector3(0, 0, 1));
            ViewRect rect{0, 0, 640, 480};
            view = new ViewPort(camera, &rect);
            view->SetKernel(kernel.get());
            camera->ApplyProjection(kernel.get());
            owner = new Particle();
            std::vector<float> p;
            std::vector<uint16_t> i;
            BoxMesh(1, 1, 0.5f, p, i);
            chunk = new GeometryChunkPacked(3, uint32_t(p.size() / 3), uint32_t(i.size() / 3), uint32_t(i.size()), 0, 4);
            ComponentAccess positions = chunk->GetComponentForWrite(kVcPosition);
            for (size_t v = 0; v < p.size() / 3; ++v)
                std::memcpy(positions.data + positions.stride * v, &p[3 * v], 12);
            std::copy(i.begin(), i.end(), chunk->GetIndicesForWrite());
            material = new SceneTest::ColourMaterial();
        }

        void TearDown() override
        {
            caster.reset();
            for (Light* light : lights)
                light->Release();
            if (chunk)
                chunk->Release();
            if (material)
                material->Release();
            if (owner)
                owner->Release();
            delete view;
            if (camera)
                camera->Release();
            kernel.reset();
            if (plugin)
                plugin->Release();
        }

        void MakeCaster(float floor = -1.0f)
        {
            caster = std::make_unique<ShadowCaster>(floor, kernel.get(), owner, false, true, false);
            GeometryChunk* chunks[1] = {chunk};
            Material* materials[1] = {material};
            caster->SetChunks(1, chunks, materials);
        }

        template <class L>
        L* AddLight(L* light)
        {
            lights.push_back(light);
            caster->AddLight(light);
            return light;
        }

        ParallelLight* Down()
        {
            return AddLight(new ParallelLight(Vector3(0, 0, 50), Quaternion(), 1000.0f, Colour{1, 1, 1, 1}));
        }

        // One frame's update of the caster with the camera's model-view, and the shadow cache flushed.
        std::vector<std::string> Frame(bool force = true)
        {
            QovTest::GfxTestDisplay* d = kernel->Recorder();
            d->BeginFrame(0.02f);
            caster->GetGenerator().IsAnyVisible(*camera, caster->OwnerSphere());
            d->ClearLog();
            caster->Update(d, view, camera->BuildViewMatrix(), force);
            if (ShadowCache* cache = ShadowCache::Get())
                cache->Flush(d, view);
            return d->calls;
        }

        ShadowVolume* Volume(size_t i = 0)
        {
            return static_cast<ShadowVolume*>(caster->GetGenerator().GetShadows().at(i).get());
        }

        std::unique_ptr<AppCore> core;
        SceneTest::ColourMaterialPlugin* plugin = nullptr;
        std::unique_ptr<ShadowKernel> kernel;
        Camera* camera = nullptr;
        ViewPort* view = nullptr;
        Particle* owner = nullptr;
        GeometryChunk* chunk = nullptr;
        Material* material = nullptr;
        std::vector<Light*> lights;
        std::unique_ptr<ShadowCaster> caster;
    };
}

TEST_F(ShadowStage, WithoutAStencilBufferNoVolumeIsMade)
{
    Open({6, 7, 9, 10});
    MakeCaster();
    Down();
    EXPECT_EQ(caster->GetLastAddResult(), 0);
    EXPECT_TRUE(caster->GetGenerator().GetShadows().empty());
    EXPECT_EQ(ShadowCache::Get()->GetQueuedCount(), 0u);
}

TEST_F(ShadowStage, LightsMakeAndRemoveVolumes)
{
    Open({5});
    MakeCaster();
    ParallelLight* down = Down();
    EXPECT_EQ(caster->GetLastAddResult(), 1);
    OmniLight* omni = AddLight(new OmniLight(Vector3(0, 0, 4), 100.0f, Colour{1, 1, 1, 1}));
    EXPECT_EQ(caster->GetLastAddResult(), 1);
    ASSERT_EQ(caster->GetGenerator().GetShadows().size(), 2u);
    // Both volumes share the one geometry.
    EXPECT_EQ(Volume(0)->GetGeometry(), Volume(1)->GetGeometry());
    EXPECT_EQ(Volume(0)->GetRenderData()->mode, 3);
    EXPECT_EQ(Volume(1)->GetRenderData()->mode, 1);
    // The omni light's volume draws nothing; the parallel one draws.
    const std::vector<std::string> calls = Frame();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("DrawIndexed 3", 0) == 0; }),
              3); // two single-sided passes of one volume and the dark quad
    EXPECT_EQ(Volume(1)->GetRenderData()->extrudedTriangleCount, 0u);

    // Removing a light deletes its volume; an unassigned light changes nothing.
    auto* stranger = new ParallelLight();
    caster->RemoveLight(stranger);
    EXPECT_EQ(caster->GetGenerator().GetShadows().size(), 2u);
    stranger->Release();
    caster->RemoveLight(omni);
    ASSERT_EQ(caster->GetGenerator().GetShadows().size(), 1u);
    EXPECT_EQ(Volume(0)->GetLight(), down);
    // A caster without chunks updates nothing.
    caster->SetChunks(0, nullptr, nullptr);
    EXPECT_EQ(caster->UpdateShadows(kernel->GetDisplay(), view, camera->BuildViewMatrix(), true), 0);
}

TEST_F(ShadowStage, VisibilityReachAndTheFloorCut)
{
    Open({5});
    MakeCaster(-0.5f);
    auto* weak = AddLight(new ParallelLight(Vector3(0, 0, 50), Quaternion(), 20.0f, Colour{1, 1, 1, 1}));
    const Sphere sphere = caster->OwnerSphere();
    // Farther from the light than its range: not visible, not queued.
    EXPECT_FALSE(Volume()->IsVisible(*camera, sphere, 7));
    Frame(true);
    EXPECT_EQ(ShadowCache::Get()->GetQueuedCount(), 0u);
    weak->SetRange(100.0f);
    weak->range = 100.0f;
    EXPECT_TRUE(Volume()->IsVisible(*camera, sphere, 7));
    EXPECT_EQ(Volume()->GetLastVisibleFrame(), 7u);
    // The sweep ends at the floor: radius plus the drop from the sphere's top to the floor.
    const float r = sphere.m_radius;
    EXPECT_NEAR(Volume()->GetExtrusionLength(), r + (sphere.m_centre.z + r - -0.5f), 1e-4f);

    // A horizontal light is never cut (no division by its zero height).
    auto* side = AddLight(new ParallelLight(Vector3(-50, 0, 0), Quaternion(0, 0.70710677f, 0, 0.70710677f), 1000.0f,
                                            Colour{1, 1, 1, 1}));
    ASSERT_NEAR(side->GetWorldDirection().z, 0.0f, 1e-6f);
    ShadowVolume* horizontal = Volume(1);
    EXPECT_TRUE(horizontal->IsVisible(*camera, sphere, 8));
    EXPECT_TRUE(std::isfinite(horizontal->GetExtrusionLength()));
    EXPECT_NEAR(horizontal->GetExtrusionLength(), 1000.0f - (side->GetWorldPosition() - sphere.m_centre).Length() + r, 1e-2f);
}

TEST_F(ShadowStage, ZPassWhileTheVolumeCannotReachTheNearRectangle)
{
    Open({5, 6, 7, 9, 10});
    MakeCaster();
    Down();
    const Sphere sphere = caster->OwnerSphere();
    EXPECT_TRUE(Volume()->ChooseZPass(*view, sphere));
    // The camera in the box's shadow, looking up at it: the volume crosses the near rectangle.
    camera->SetPosition(Vector3(0.1f, 0.1f, -3));
    camera->LookAt(Vector3(0, 0, 0), Vector3(0, 1, 0));
    EXPECT_FALSE(Volume()->ChooseZPass(*view, sphere));
    // Z-fail lists are built on demand and kept: a second frame only flips the flag.
    Frame(true);
    ShadowVolumeRenderData* data = Volume()->GetRenderData();
    ASSERT_TRUE(data->UsesPrograms());
    EXPECT_EQ(data->zPass, 0);
    EXPECT_EQ(data->zFailValid, 1);
    EXPECT_EQ(data->zPassValid, 0);
    camera->SetPosition(Vector3(0, -10, 8));
    camera->LookAt(Vector3(0, 0, 0), Vector3(0, 0, 1));
    Frame(false);
    EXPECT_EQ(data->zPass, 1);
    EXPECT_EQ(data->zPassValid, 1);
    EXPECT_EQ(data->zFailValid, 1);
}

TEST_F(ShadowStage, TwoSidedStencilPassesOfTheProgramPath)
{
    Open({5, 6, 7, 9, 10});
    MakeCaster();
    Down();
    ASSERT_TRUE(Volume()->GetRenderData()->UsesPrograms());
    const std::vector<std::string> calls = From(Frame(), "SetWorldMatrix");
    ASSERT_FALSE(calls.empty());
    std::vector<std::string> stencil;
    for (const std::string& c : calls)
        if (c.find("Stencil") != std::string::npos || c.rfind("DrawIndexed", 0) == 0 ||
            c.rfind("SetCullMode", 0) == 0 || c.rfind("EnableDepthClamp", 0) == 0 ||
            c.rfind("SetWriteMask 1", 0) == 0)
            stencil.push_back(c);
    const std::vector<std::string> sequence = {
        "SetWriteMask 1 0",
        "EnableDepthClamp 1",
        "EnableStencil 1 1",
        "SetCullMode 0",
        "SetStencil 0 7 1 4294967295 0 0 5",
        "SetStencil 1 7 1 4294967295 0 0 6",
        "DrawIndexed 3 4 17 12 0 0",
        "EnableDepthClamp 0",
        "EnableStencil 0 0",
        "SetCullMode 1",
        "SetWriteMask 1 15",
        // the dark quad
        "SetCullMode 0",
        "EnableStencil 1 0",
        "SetStencil 0 2 1 4294967295 1 1 1",
        "DrawIndexed 3 2 4 6 0 0",
        "EnableStencil 0 0",
        "SetCullMode 1",
    };
    EXPECT_EQ(stencil, sequence);
}

TEST_F(ShadowStage, SingleSidedStencilPassesOfTheProgramPath)
{
    Open({5, 7, 10});
    MakeCaster();
    Down();
    std::vector<std::string> stencil;
    for (const std::string& c : Frame())
        if (c.find("Stencil") != std::string::npos || c.rfind("DrawIndexed", 0) == 0 ||
            c.rfind("SetCullMode", 0) == 0 || c.rfind("EnableDepthClamp", 0) == 0)
            stencil.push_back(c);
    const std::vector<std::string> sequence = {
        "EnableStencil 1 0",
        "SetStencil 0 7 1 4294967295 0 0 5",
        "DrawIndexed 3 4 17 12 0 0",
        "SetStencil 0 7 1 4294967295 0 0 6",
        "SetCullMode 2",
        "DrawIndexed 3 4 17 12 0 0",
        "EnableStencil 0 0",
        "SetCullMode 1",
        "SetCullMode 0",
        "EnableStencil 1 0",
        "SetStencil 0 2 1 4294967295 1 1 1",
        "DrawIndexed 3 2 4 6 0 0",
        "EnableStencil 0 0",
        "SetCullMode 1",
    };
    EXPECT_EQ(stencil, sequence);

    // Z-fail counts where the depth test fails, back faces first, with reference 0.
    camera->SetPosition(Vector3(0.1f, 0.1f, -3));
    camera->LookAt(Vector3(0, 0, 0), Vector3(0, 1, 0));
    stencil.clear();
    for (const std::string& c : Frame())
        if (c.rfind("SetStencil ", 0) == 0 || c.rfind("SetCullMode", 0) == 0 || c.rfind("SetDepthFunc", 0) == 0)
            stencil.push_back(c);
    const std::vector<std::string> zFail = {
        "SetDepthFunc 1",
        "SetStencil 0 7 0 4294967295 0 5 0",
        "SetCullMode 2",
        "SetStencil 0 7 0 4294967295 0 6 0",
        "SetCullMode 1",
        "SetDepthFunc 2",
        "SetCullMode 0",
        "SetStencil 0 2 1 4294967295 1 1 1",
        "SetCullMode 1",
    };
    EXPECT_EQ(stencil, zFail);
}

TEST_F(ShadowStage, CpuPathDrawsTheExtrudedMeshCountingFromTheEye)
{
    Open({5, 6, 7, 9});
    MakeCaster();
    Down();
    ShadowVolumeRenderData* data = Volume()->GetRenderData();
    EXPECT_FALSE(data->UsesPrograms());
    std::vector<std::string> stencil;
    for (const std::string& c : Frame())
        if (c.find("Stencil") != std::string::npos || c.rfind("DrawIndexed", 0) == 0 ||
            c.rfind("SetDepthFunc", 0) == 0)
            stencil.push_back(c);
    // 16 vertices, 8 side and 10 cap triangles; z-pass always.
    const std::vector<std::string> sequence = {
        "EnableStencil 1 1",
        "SetStencil 0 7 1 4294967295 0 0 5",
        "SetStencil 1 7 1 4294967295 0 0 6",
        "DrawIndexed 3 18 16 54 0 0",
        "EnableStencil 0 0",
        "EnableStencil 1 0",
        "SetStencil 0 2 1 4294967295 1 1 1",
        "DrawIndexed 3 2 4 6 0 0",
        "EnableStencil 0 0",
    };
    EXPECT_EQ(stencil, sequence);
    EXPECT_EQ(data->zPass, 1);
    EXPECT_EQ(data->zPassValid, 0);
}

TEST_F(ShadowStage, SpotLightsAreExtrudedOnTheCpu)
{
    Open({5, 6, 7, 9, 10});
    MakeCaster();
    AddLight(new SpotLight(Vector3(0, 0, 6), Quaternion(), 100.0f, 60.0f, 1.0f, Colour{1, 1, 1, 1}));
    Frame();
    ShadowVolumeRenderData* data = Volume()->GetRenderData();
    EXPECT_EQ(data->mode, 1);
    EXPECT_FALSE(data->UsesPrograms());
    EXPECT_EQ(data->extrudedVertexCount, 16u);
    EXPECT_EQ(data->sideTriangleCount, 8u);
}

TEST_F(ShadowStage, ScissorRectangles)
{
    Open({5, 6, 7, 9, 10});
    MakeCaster();
    Down();
    Frame();
    const ShadowVolumeRenderData& data = *Volume()->GetRenderData();
    const DisplayRect rect = ShadowScreenRect(*kernel->GetDisplay(), *view, data);
    EXPECT_GT(rect.width, 0);
    EXPECT_GT(rect.height, 0);
    EXPECT_LT(rect.width, 640);
    EXPECT_GE(rect.x, 0);
    EXPECT_LE(rect.x + rect.width, 640);
    EXPECT_LE(rect.y + rect.height, 480);
    // The box is in the middle of the view, so is its rectangle.
    EXPECT_LT(std::abs(rect.x + rect.width / 2 - 320), 80);

    // Turned away from the volume: it lies behind the near plane, and the rectangle is empty.
    camera->LookAt(Vector3(0, -30, 8), Vector3(0, 0, 1));
    EXPECT_EQ(ShadowScreenRect(*kernel->GetDisplay(), *view, data), (DisplayRect{0, 0, 0, 0}));
}

TEST_F(ShadowStage, NearCappingLaysTheNearPartOntoThePlane)
{
    Open({5});
    MakeCaster(-100.0f);
    Down();
    Frame();
    const ShadowVolumeRenderData& data = *Volume()->GetRenderData();
    std::vector<Vector3> vertices;
    std::vector<uint16_t> indices;
    // Far from the eye: the mesh as it is.
    Matrix4 modelView = camera->BuildViewMatrix();
    CapShadowAtNearPlane(data, modelView, 0.3f, vertices, indices);
    EXPECT_EQ(vertices.size(), data.extrudedVertexCount);
    EXPECT_EQ(indices.size(), 3u * data.extrudedTriangleCount);
    // The eye inside the volume, looking down along it: the part above the plane is laid onto it.
    camera->SetPosition(Vector3(0, 0, -2));
    camera->LookAt(Vector3(0, 0, -10), Vector3(0, 1, 0));
    modelView = camera->BuildViewMatrix();
    CapShadowAtNearPlane(data, modelView, 0.3f, vertices, indices);
    EXPECT_GT(vertices.size(), data.extrudedVertexCount);
    for (uint16_t i : indices)
        ASSERT_LT(i, vertices.size());
    // No vertex is left between the eye and the plane (z = -2 - 1.1).
    for (const Vector3& v : vertices)
        EXPECT_LE(v.z, -3.1f + 1e-4f);
    // Cap triangles beyond the plane are dropped: the far cap of the volume does not come back.
    EXPECT_LT(indices.size(), 3u * data.extrudedTriangleCount + 3u * 3u * 8u);
}

TEST_F(ShadowStage, NothingQueuedDrawsNothingAndTheDarkQuadClearsTheStencil)
{
    Open({5, 6});
    ShadowVolumeGenerator generator(kernel.get());
    QovTest::GfxTestDisplay* d = kernel->Recorder();
    d->ClearLog();
    ShadowCache::Get()->Flush(d, view);
    EXPECT_TRUE(d->calls.empty());

    ShadowDarkLayer::Get()->SetColour(0.5f, 0.25f, 1.0f, 0.0f);
    ShadowDarkLayer::Get()->DrawQuad(*d, *camera);
    const std::vector<std::string> expected = {"EnableTextureCached 0", "EnableTexture 0",
                                               "EnableBlend 1", "SetBlendFunc 2 0", "SetCullMode 0",
                                               "SetWriteMask 2 0", "EnableDepthTest 0", "EnableStencil 1 0",
                                               "SetStencil 0 2 1 4294967295 1 1 1", "ResetWorldMatrix"};
    std::vector<std::string> head(d->calls.begin(), d->calls.begin() + std::min(d->calls.size(), expected.size()));
    EXPECT_EQ(head, expected);
    ASSERT_EQ(d->indexedDraws.size(), 1u);
    // The colour goes through packed, a zero alpha read as opaque.
    const uint32_t* quad = static_cast<const uint32_t*>(d->indexedDraws[0].vertexData);
    EXPECT_EQ(quad[3], 0xFFFF3F7Fu);
    // The quad reaches past the view at its depth, for a wide view too.
    camera->SetFieldOfView(2.6f, 640.0f / 480.0f);
    d->indexedDraws.clear();
    ShadowDarkLayer::Get()->DrawQuad(*d, *camera);
    const float* v = static_cast<const float*>(d->indexedDraws[0].vertexData);
    const float depth = -v[2];
    EXPECT_GT(std::fabs(v[0]), depth * std::tan(2.6f / 2) * 640.0f / 480.0f);
    EXPECT_GT(std::fabs(v[1]), depth * std::tan(2.6f / 2));
}

TEST_F(ShadowStage, TheCacheLivesWithTheGenerators)
{
    Open({5});
    EXPECT_EQ(ShadowCache::Get(), nullptr);
    {
        ShadowVolumeGenerator a(kernel.get());
        ShadowVolumeGenerator b(kernel.get());
        ASSERT_NE(ShadowCache::Get(), nullptr);
        EXPECT_EQ(kernel->FindCache(PooledString("ShadowCache")), ShadowCache::Get());
        EXPECT_NE(ShadowDarkLayer::Get(), nullptr);
        EXPECT_EQ(ShadowModule::GetGeneratorCount(), 2u);
    }
    EXPECT_EQ(ShadowCache::Get(), nullptr);
    EXPECT_EQ(ShadowDarkLayer::Get(), nullptr);
    EXPECT_EQ(kernel->FindCache(PooledString("ShadowCache")), nullptr);
}

TEST_F(ShadowStage, CastersOfOneMeshShareAGeometry)
{
    Open({5});
    MakeCaster();
    GeometryChunk* chunks[1] = {chunk};
    Material* materials[1] = {material};
    ShadowVolumeGeom* shared = caster->GetGenerator().BuildGeometry(1, chunks, materials, -1.0f, true);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetVertices().size(), 8u);
    caster->GetGenerator().SetGeometry(shared, false);
    Down();
    EXPECT_EQ(Volume()->GetGeometry(), shared);
    // A clone shares the chunks and the geometry, not the lights.
    std::unique_ptr<ShadowCaster> copy(caster->Clone(owner));
    EXPECT_EQ(copy->GetGenerator().GetGeometry(), shared);
    EXPECT_EQ(copy->GetChunkCount(), 1u);
    EXPECT_TRUE(copy->GetLights().IsEmpty());
    shared->Release();
    // A chunk without a material casts nothing; without chunks that cast there is no geometry.
    Material* none[1] = {nullptr};
    EXPECT_EQ(caster->GetGenerator().BuildGeometry(1, chunks, none, -1.0f, true), nullptr);
}

TEST_F(ShadowStage, AVolumeCulledWhileItsCasterTurnsIsRebuiltWhenItComesBack)
{
    Open({5, 6, 7, 9, 10});
    MakeCaster();
    Down();
    auto* side = AddLight(new ParallelLight(Vector3(-50, 0, 50), Quaternion(0, 0.38268343f, 0, 0.92387953f), 1000.0f,
                                            Colour{1, 1, 1, 1}));
    ASSERT_EQ(caster->GetGenerator().GetShadows().size(), 2u);
    // One frame's update with the caster turned by the angle about z.
    const auto frame = [&](float turn, bool force) {
        QovTest::GfxTestDisplay* d = kernel->Recorder();
        d->BeginFrame(0.02f);
        caster->GetGenerator().IsAnyVisible(*camera, caster->OwnerSphere());
        Matrix4 modelView = camera->BuildViewMatrix();
        Matrix4 rotation;
        Quaternion::FromAxisAngle(turn, Vector3(0, 0, 1)).ToMatrix(rotation, false);
        modelView.MultiplyInPlace(rotation);
        caster->Update(d, view, modelView, force);
        if (ShadowCache* cache = ShadowCache::Get())
            cache->Flush(d, view);
    };
    const auto sideList = [&] { return ListOf(Volume(1)->GetRenderData()->zPassList); };
    frame(0.0f, true);
    const std::vector<uint16_t> before = sideList();
    ASSERT_FALSE(before.empty());

    // The side light is out of reach while the box turns a quarter: its volume is skipped that frame.
    side->SetRange(20.0f);
    side->range = 20.0f;
    caster->SetDirty(true);
    frame(1.5707964f, false);
    EXPECT_FALSE(caster->IsDirty());
    // Back in reach, the volume is built for the turned box, as a forced build makes it.
    side->SetRange(1000.0f);
    side->range = 1000.0f;
    frame(1.5707964f, false);
    const std::vector<uint16_t> reused = sideList();
    frame(1.5707964f, true);
    const std::vector<uint16_t> fresh = sideList();
    EXPECT_NE(fresh, before) << "the turn changes the side light's silhouette";
    EXPECT_EQ(reused, fresh);
}
