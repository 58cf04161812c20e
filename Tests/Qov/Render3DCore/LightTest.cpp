#include "SceneTestSupport.h"

#include "Qov/Render3DCore/AmbientLight.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/LightTarget.h"
#include "Qov/Render3DCore/OmniLight.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/SpotLight.h"
#include "Qov/Render3DCore/ViewPort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Qov;

namespace
{
    class ShinyMaterial : public Material
    {
    };

    // One vertex at p with normal n and colour c through a light placed for the identity matrices.
    uint32_t LightOne(Light* light, Display* display, const Vector3& p, const Vector3& n, uint32_t c,
                      const Material* material = nullptr)
    {
        light->UpdateDisplayLight(Matrix4(), Matrix4());
        light->BatchCalculateDiffuse(display, 1, sizeof(Vector3), &p, sizeof(Vector3), &n, 4, &c, material);
        return c;
    }

    // The packed white share k: each channel k x 255 truncated, alpha untouched (0 here).
    uint32_t Grey(float k)
    {
        uint32_t v = static_cast<uint32_t>(k * 255.0f);
        return v | v << 8 | v << 16;
    }

    // A lit object of one chunk (position, colour, normal, texture records) that relights only when dirty.
    class LitThing : public LightTarget
    {
    public:
        explicit LitThing(uint32_t flags) : chunk(new GeometryChunkPacked(19, 2, 0, 0, 0, flags)) {}
        ~LitThing() override { chunk->Release(); }
        int Update(Display* display, ViewPort* viewport, const Matrix4& modelView, bool force) override
        {
            if (IsDirty() || force)
            {
                GeometryChunk* chunks[1] = {chunk};
                Material* materials[1] = {nullptr};
                ApplyLighting(display, viewport, modelView, count, chunks, materials);
                ++relit;
            }
            SetDirty(false);
            return 0;
        }
        void Place(int i, const Vector3& p, const Vector3& n, uint32_t colour)
        {
            uint8_t* base = chunk->GetVertexDataForWrite() + static_cast<size_t>(i) * chunk->GetStride();
            std::memcpy(base + chunk->FindComponent(kVcPosition), &p, sizeof p);
            std::memcpy(base + chunk->FindComponent(kVcNormal), &n, sizeof n);
            std::memcpy(base + chunk->FindComponent(kVcColour), &colour, 4);
        }
        uint32_t Colour(int i)
        {
            uint32_t c;
            std::memcpy(&c, chunk->GetVertexData() + static_cast<size_t>(i) * chunk->GetStride() +
                                chunk->FindComponent(kVcColour), 4);
            return c;
        }
        GeometryChunkPacked* chunk;
        uint32_t count = 1;
        int relit = 0;
    };
}

TEST(Lights, TypeNumbersConstructorsAndRanges)
{
    auto* ambient = new AmbientLight(Colour{0.5f, 0.5f, 0.5f, 1});
    auto* parallel = new ParallelLight();
    auto* omni = new OmniLight(Vector3(1, 2, 3), 10.0f, Colour{1, 0, 0, 1});
    auto* spot = new SpotLight(Vector3(0, 0, 5), Quaternion(), 20.0f, 120.0f, 2.0f, Colour{1, 1, 1, 1});
    EXPECT_EQ(ambient->GetType(), 5);
    EXPECT_EQ(parallel->GetType(), 6);
    EXPECT_EQ(omni->GetType(), 7);
    EXPECT_EQ(spot->GetType(), 8);
    EXPECT_EQ(omni->kind, DisplayLight::kPoint);
    EXPECT_EQ(spot->kind, DisplayLight::kSpot);
    EXPECT_FLOAT_EQ(spot->GetCutoff(), 90.0f);
    EXPECT_FLOAT_EQ(spot->linearAttenuation, 0.5f);
    EXPECT_FLOAT_EQ(omni->quadraticAttenuation, 0.1f);
    EXPECT_EQ(omni->position, Vector3(1, 2, 3));
    EXPECT_EQ(parallel->direction, Vector3(0, 0, -1));
    EXPECT_FLOAT_EQ(parallel->range, 100000.0f);

    // A smaller range reaches the sphere only at its next rebuild; a larger one at once.
    EXPECT_FLOAT_EQ(omni->GetBoundingSphere().m_radius, 10.0f);
    omni->SetRange(4.0f);
    EXPECT_FLOAT_EQ(omni->GetBoundingSphere().m_radius, 10.0f);
    omni->InvalidateBounds();
    EXPECT_FLOAT_EQ(omni->GetBoundingSphere().m_radius, 4.0f);
    omni->SetRange(30.0f);
    EXPECT_FLOAT_EQ(omni->GetBoundingSphere(false).m_radius, 30.0f);

    // Moving follows into the record: omni position, parallel direction.
    omni->SetPosition(Vector3(7, 0, 0));
    EXPECT_EQ(omni->position, Vector3(7, 0, 0));
    parallel->SetOrientation(Quaternion::FromAxisAngle(3.14159265f / 2, Vector3(1, 0, 0)));
    EXPECT_NEAR(parallel->direction.y, 1.0f, 1e-6f); // local -Z turned a quarter about x
    Particle* copy = spot->Clone();
    EXPECT_EQ(copy->GetType(), 8);
    EXPECT_FLOAT_EQ(static_cast<SpotLight*>(copy)->GetCutoff(), 90.0f);
    EXPECT_EQ(static_cast<SpotLight*>(copy)->position, spot->position);
    copy->Release();
    for (Particle* p : {static_cast<Particle*>(ambient), static_cast<Particle*>(parallel), static_cast<Particle*>(omni),
                        static_cast<Particle*>(spot)})
        p->Release();
}

TEST(Lights, BatchLightingOfEveryKind)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    Display* d = stage.GetDisplay();
    const Vector3 up(0, 0, 1);

    auto* ambient = new AmbientLight(Colour{0.5f, 0.5f, 0.5f, 1});
    EXPECT_EQ(LightOne(ambient, d, Vector3(), up, 0xFF808080u), 0xFFFFFFFFu);
    EXPECT_EQ(LightOne(ambient, d, Vector3(), up, 0x00F0F0F0u), 0x00FFFFFFu); // saturates, alpha kept

    auto* parallel = new ParallelLight(); // shines along -Z
    EXPECT_EQ(LightOne(parallel, d, Vector3(), up, 0xAA000000u), 0xAAFFFFFFu);
    EXPECT_EQ(LightOne(parallel, d, Vector3(), Vector3(1, 0, 0), 0u), 0u); // perpendicular: nothing

    auto* omni = new OmniLight(Vector3(5, 0, 0), 10.0f, Colour{1, 1, 1, 1});
    EXPECT_EQ(LightOne(omni, d, Vector3(), Vector3(1, 0, 0), 0u), Grey(0.53125f));
    EXPECT_EQ(LightOne(omni, d, Vector3(), Vector3(-1, 0, 0), 0u), 0u); // facing away
    auto* edge = new OmniLight(Vector3(0, 0, 0), 4.6875f, Colour{1, 1, 1, 1});
    EXPECT_EQ(LightOne(edge, d, Vector3(-5, 0, 0), Vector3(1, 0, 0), 0u), 0u); // exactly at the range
    EXPECT_EQ(LightOne(edge, d, Vector3(0, 0, 0), Vector3(1, 0, 0), 0u), 0u);  // at the light

    // Spot: cut-off 90 lights a vertex exactly 90 degrees off its axis without the exponent.
    auto* spot = new SpotLight(Vector3(0, 0, 5), Quaternion(), 10.0f, 90.0f, 8.0f, Colour{1, 1, 1, 1});
    EXPECT_EQ(LightOne(spot, d, Vector3(0, 0, 0), up, 0u), Grey((1 - 4.6875f / 10) * 1.0f)); // on the axis: s = 1
    EXPECT_EQ(LightOne(spot, d, Vector3(5, 0, 5), Vector3(-1, 0, 0), 0u), Grey(1 - 4.6875f / 10));
    auto* narrow = new SpotLight(Vector3(0, 0, 5), Quaternion(), 10.0f, 10.0f, 1.0f, Colour{1, 1, 1, 1});
    EXPECT_EQ(LightOne(narrow, d, Vector3(3, 0, 2), up, 0u), 0u); // outside the cone

    // Shininess 1: every front-facing vertex in range as if N.L were 1; the material's diffuse tints.
    auto* shiny = new ShinyMaterial();
    shiny->GetDisplayMaterial().shininess = 1.0f;
    shiny->GetDisplayMaterial().diffuse = Colour{1, 1, 1, 1};
    EXPECT_EQ(LightOne(omni, d, Vector3(0, 0, 0), Vector3(0.1f, 0, 1), 0u, shiny), Grey(0.53125f));
    shiny->GetDisplayMaterial().diffuse = Colour{0, 0, 0, 1};
    EXPECT_EQ(LightOne(parallel, d, Vector3(), up, 0u, shiny), 0u);
    shiny->Release();
    for (Particle* p : {static_cast<Particle*>(ambient), static_cast<Particle*>(parallel), static_cast<Particle*>(omni),
                        static_cast<Particle*>(edge), static_cast<Particle*>(spot), static_cast<Particle*>(narrow)})
        p->Release();
}

TEST(Lights, ObjectSpaceFollowsTheMatrices)
{
    auto* omni = new OmniLight(Vector3(0, 0, -10), 100.0f, Colour{1, 1, 1, 1});
    Matrix4 view; // the eye at the origin
    Matrix4 model;
    model.At(2, 3) = -10.0f; // the object 10 ahead
    omni->UpdateDisplayLight(view, model);
    EXPECT_NEAR(omni->GetObjectPosition().z, 0.0f, 1e-5f);
    auto* parallel = new ParallelLight(Vector3(), Quaternion::FromAxisAngle(3.14159265f / 2, Vector3(0, 1, 0)), 1.0f,
                                       Colour{1, 1, 1, 1});
    Matrix4 turned;
    turned.At(0, 0) = 0;
    turned.At(0, 1) = -1;
    turned.At(1, 0) = 1;
    turned.At(1, 1) = 0; // the object turned a quarter about z
    parallel->UpdateDisplayLight(Matrix4(), turned);
    EXPECT_NEAR(parallel->GetWorldDirection().x, -1.0f, 1e-6f);
    EXPECT_NEAR(parallel->GetObjectDirection().y, 1.0f, 1e-6f);
    omni->Release();
    parallel->Release();
}

TEST(LightTargets, ListsDirtinessAndTheLightingPass)
{
    SceneTest::Stage stage;
    ASSERT_TRUE(stage.ok);
    Display* d = stage.GetDisplay();
    d->GetContext()->ambient = Colour{0.25f, 0.25f, 0.25f, 1};
    auto* camera = new Camera();
    auto* view = new ViewPort(camera);
    auto* parallel = new ParallelLight();
    auto* other = new ParallelLight();

    LitThing thing(4 | GeometryChunk::kLitOnProcessor);
    thing.Place(0, Vector3(), Vector3(0, 0, 1), 0x80000000u);
    EXPECT_FALSE(thing.IsDirty());
    thing.RemoveLight(parallel);
    EXPECT_FALSE(thing.IsDirty()); // not in the list: the flag stays
    thing.AddLight(parallel);
    EXPECT_TRUE(thing.HasLight(parallel));
    EXPECT_FALSE(thing.HasLight(other));

    // Ambient (white material ambient x scene ambient) plus the light, the vertex alpha kept.
    thing.Update(d, view, Matrix4(), false);
    EXPECT_EQ(thing.Colour(0), 0x80000000u | Grey(1.0f));
    EXPECT_EQ(thing.relit, 1);
    thing.Update(d, view, Matrix4(), false);
    EXPECT_EQ(thing.relit, 1); // nothing changed: no relighting

    // Twice assigned: lit twice. Hidden: nothing from it, but it stays.
    thing.Place(0, Vector3(), Vector3(0, 0, 1), 0u);
    other->SetColor(Colour{0.25f, 0.25f, 0.25f, 1});
    thing.ClearLights();
    thing.AddLight(other);
    thing.AddLight(other);
    thing.Update(d, view, Matrix4(), false);
    EXPECT_EQ(thing.Colour(0), Grey(0.25f) + Grey(0.25f) + Grey(0.25f));
    other->SetVisible(false);
    thing.Update(d, view, Matrix4(), true);
    EXPECT_EQ(thing.Colour(0), Grey(0.25f));
    EXPECT_TRUE(thing.HasLight(other));
    thing.RemoveLight(other);
    thing.RemoveLight(other);
    EXPECT_TRUE(thing.GetLights().IsEmpty());

    // Without the CPU-lit flag, or with no chunks, nothing is written.
    LitThing plain(4);
    plain.Place(0, Vector3(), Vector3(0, 0, 1), 0x12345678u);
    plain.AddLight(parallel);
    plain.Update(d, view, Matrix4(), true);
    EXPECT_EQ(plain.Colour(0), 0x12345678u);
    LitThing none(4 | GeometryChunk::kLitOnProcessor);
    none.count = 0;
    none.Place(0, Vector3(), Vector3(0, 0, 1), 0x12345678u);
    none.AddLight(parallel);
    none.Update(d, view, Matrix4(), true);
    EXPECT_EQ(none.Colour(0), 0x12345678u);
    parallel->Release();
    other->Release();
    camera->Release();
}
