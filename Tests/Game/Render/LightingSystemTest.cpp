// The lighting system's assignments of lights to meshes: the sphere test, the four cases of a pair, the
// interval, switching off and on, registration and the day time.
#include "Game/Objects/MeshObject.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DFoundation/IndexedMeshInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Trellan::LightingSystem;
using Trellan::LightObject;
using Trellan::MeshObject;

// The light object is reference counted and must be released, not deleted.
struct LightDeleter {
    void operator()(LightObject* light) const { light->Release(); }
};
using LightPtr = std::unique_ptr<LightObject, LightDeleter>;

// An omni light of that reach at the position.
LightPtr MakeLight(const Qov::Vector3& at, float range, const char* name = "Lamp")
{
    LightPtr light(new LightObject());
    light->SetName(Qov::PooledString(name));
    // The 10 and 1 are cutoff and exponent, which matter only to spots.
    light->CreateLight(LightObject::kOmni, range, Qov::Colour{1, 1, 1, 1}, 10.0f, 1.0f);
    light->SetPosition(at);
    return light;
}

// A mesh object whose instance is a point at the position.
std::unique_ptr<MeshObject> MakeMesh(const Qov::Vector3& at)
{
    auto mesh = std::make_unique<MeshObject>();
    // Without mesh data the instance has no extent, so only the light's range decides whether the
    // two meet. AdoptMesh takes over the instance, so it is not released here.
    auto* instance = new Qov::IndexedMeshInstance(nullptr);
    instance->SetPosition(at);
    mesh->AdoptMesh(instance);
    return mesh;
}

bool Lit(const MeshObject& mesh, const LightObject& light)
{
    // The mesh holds the engine light and not the light object around it. The mesh object needs an
    // instance for this call.
    return mesh.GetMesh()->HasLight(light.GetLight());
}

int LightCount(const MeshObject& mesh) { return static_cast<int>(mesh.GetMesh()->GetLights().Size()); }

TEST(LightingRange, SpheresThatTouchOrNearlyTouchAreInRange)
{
    // InRange compares squares: the distance squared may exceed the sum of the radii squared by a
    // small tolerance. With both radii 0, 0.005 squared is 0.000025 and passes, while 0.011
    // squared is 0.000121 and does not.
    struct Case {
        float distance;  // between the centres, along x
        float lightRadius, meshRadius;
        bool inRange;
    };
    // Radii 3 + 1: touching at 4. 4.00001^2 - 16 = 0.00008 stays within the tolerance; 4.0001^2 - 16 = 0.0008
    // does not.
    const Case cases[] = {
        {0.0f, 3.0f, 1.0f, true},    {3.0f, 3.0f, 1.0f, true},   {4.0f, 3.0f, 1.0f, true},
        {4.00001f, 3.0f, 1.0f, true}, {4.0001f, 3.0f, 1.0f, false}, {5.0f, 3.0f, 1.0f, false},
        {0.0f, 0.0f, 0.0f, true},    {0.005f, 0.0f, 0.0f, true}, {0.011f, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LightingSystem::InRange(Qov::Vector3(1, 2, 3), c.lightRadius, Qov::Vector3(1 + c.distance, 2, 3),
                                          c.meshRadius),
                  c.inRange)
            << "distance " << c.distance << " radii " << c.lightRadius << " + " << c.meshRadius;
}

class Lighting : public ::testing::Test {
protected:
    // An interval of 0.5: sums of quarters and eighths are exact.
    LightingSystem system{0.5f};

    // 1.0 is over the interval whatever has been added up before, so one call is one evaluation,
    // provided the system is switched on.
    void Evaluate() { system.Update(1.0f); }
};

TEST_F(Lighting, SystemServesTheMeshObjectsWhileItLives)
{
    EXPECT_EQ(MeshObject::GetLightingSystem(), &system);
    {
        // The newest system takes the place of the one before it.
        LightingSystem second(0.05f);
        EXPECT_EQ(MeshObject::GetLightingSystem(), &second);
    }
    // The fixture's system is still alive but is not put back: once the newer one has gone, mesh
    // objects find no system.
    EXPECT_EQ(MeshObject::GetLightingSystem(), nullptr);
}

TEST_F(Lighting, PairsAreAddedRefreshedRemovedOrLeftAlone)
{
    LightPtr lamp = MakeLight(Qov::Vector3(0, 0, 0), 10.0f);
    auto near = MakeMesh(Qov::Vector3(5, 0, 0));
    auto far = MakeMesh(Qov::Vector3(50, 0, 0));
    near->RegisterLighting();
    far->RegisterLighting();
    // Meshes find the system by themselves, lights are handed to it.
    system.RegisterLight(lamp.get());
    Evaluate();
    // Added, and left alone.
    EXPECT_TRUE(Lit(*near, *lamp));
    EXPECT_FALSE(Lit(*far, *lamp));
    // A pair is recorded on both sides, in the mesh's lights and in the light's lit meshes, and
    // both must change together.
    EXPECT_EQ(lamp->GetLitMeshes().Count(), 1u);
    EXPECT_FALSE(lamp->IsChanged());
    EXPECT_FALSE(near->IsLightingDirty());

    // Refreshed: still in range, the mesh relights but keeps one entry of the light.
    near->GetMesh()->SetDirty(false);
    // Changing the colour marks the light, which is what makes the next evaluation look at its
    // pairs again.
    lamp->SetColor(Qov::Colour{1, 0, 0, 1});
    Evaluate();
    EXPECT_TRUE(near->GetMesh()->IsDirty());
    EXPECT_EQ(LightCount(*near), 1);

    // Removed, and added to the other.
    lamp->SetPosition(Qov::Vector3(48, 0, 0));
    // From 48 the near mesh is 43 away and the far one 2, with a reach of 10.
    Evaluate();
    EXPECT_FALSE(Lit(*near, *lamp));
    EXPECT_TRUE(Lit(*far, *lamp));
    EXPECT_EQ(LightCount(*near), 0);
    EXPECT_EQ(lamp->GetLitMeshes().Count(), 1u);
}

TEST_F(Lighting, EvaluatesOnlyAfterTheIntervalAndOnlyWhatIsFlagged)
{
    LightPtr lamp = MakeLight(Qov::Vector3(0, 0, 0), 10.0f);
    auto mesh = MakeMesh(Qov::Vector3(5, 0, 0));
    mesh->RegisterLighting();
    system.RegisterLight(lamp.get());
    system.Update(0.25f);
    system.Update(0.25f);  // exactly the interval: not yet
    EXPECT_FALSE(Lit(*mesh, *lamp));
    // 0.625 in all, now over the interval; the sum has to exceed 0.5, not just reach it.
    system.Update(0.125f);
    EXPECT_TRUE(Lit(*mesh, *lamp));

    // A moved mesh keeps its light until it is flagged.
    mesh->GetMesh()->SetPosition(Qov::Vector3(30, 0, 0));
    // Moving the instance directly flags nothing, so the evaluation passes over the mesh although
    // it is now 30 away.
    Evaluate();
    EXPECT_TRUE(Lit(*mesh, *lamp));
    mesh->SetLightingDirty(true);
    // The sum was 1.0 at the last evaluation. Had the surplus of 0.5 been kept, this call would
    // already evaluate.
    system.Update(0.5f);  // the rest starts from 0 after each evaluation
    EXPECT_TRUE(Lit(*mesh, *lamp));
    system.Update(0.125f);
    EXPECT_FALSE(Lit(*mesh, *lamp));
    EXPECT_FALSE(mesh->IsLightingDirty());
}

TEST_F(Lighting, SwitchingOffTakesEveryLightAwayAndOnRedoesEverything)
{
    LightPtr a = MakeLight(Qov::Vector3(0, 0, 0), 10.0f, "A");
    LightPtr b = MakeLight(Qov::Vector3(2, 0, 0), 10.0f, "B");
    auto mesh = MakeMesh(Qov::Vector3(5, 0, 0));
    mesh->RegisterLighting();
    system.RegisterLight(a.get());
    system.RegisterLight(b.get());
    Evaluate();
    ASSERT_EQ(LightCount(*mesh), 2);

    // Switching off works at once, without waiting for an update.
    system.SetEnabled(false);
    EXPECT_EQ(LightCount(*mesh), 0);
    EXPECT_EQ(a->GetLitMeshes().Count(), 0u);
    Qov::LightTarget::Lights collected;
    EXPECT_EQ(system.CollectEnabledLights(collected), 0);
    EXPECT_TRUE(collected.IsEmpty());

    // A light registered while off gets nothing, however often the system updates.
    LightPtr c = MakeLight(Qov::Vector3(4, 0, 0), 10.0f, "C");
    system.RegisterLight(c.get());
    Evaluate();
    Evaluate();
    EXPECT_EQ(LightCount(*mesh), 0);

    // Everything is flagged again, but the lights return only with the next evaluation.
    system.SetEnabled(true);
    EXPECT_TRUE(mesh->IsLightingDirty());
    EXPECT_TRUE(a->IsChanged());
    // The two updates of 1.0 made while off do not count towards the interval; otherwise this call
    // would evaluate.
    system.Update(0.25f);
    EXPECT_EQ(LightCount(*mesh), 0);
    system.Update(0.5f);
    // The third is C, which was registered while the system was off.
    EXPECT_EQ(LightCount(*mesh), 3);

    // In registration order, only the lights switched on.
    b->SetEnabled(false);
    // This reads the lights' own switches at the time of the call, so no update is needed after
    // switching B off.
    EXPECT_EQ(system.CollectEnabledLights(collected), 2);
    std::vector<Qov::Light*> order;
    for (Qov::Light* light : collected)
        order.push_back(light);
    EXPECT_EQ(order, (std::vector<Qov::Light*>{a->GetLight(), c->GetLight()}));
}

TEST_F(Lighting, UnregisteringALightTakesItFromEveryMeshAtOnceAlsoWhileOff)
{
    // Both rounds use the fixture's one system, so each has to leave it empty and switched on.
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "off" : "on");
        LightPtr lamp = MakeLight(Qov::Vector3(0, 0, 0), 10.0f);
        LightPtr other = MakeLight(Qov::Vector3(1, 0, 0), 10.0f, "Other");
        auto first = MakeMesh(Qov::Vector3(2, 0, 0));
        auto second = MakeMesh(Qov::Vector3(-2, 0, 0));
        first->RegisterLighting();
        second->RegisterLighting();
        system.RegisterLight(lamp.get());
        system.RegisterLight(other.get());
        Evaluate();
        ASSERT_TRUE(Lit(*first, *lamp) && Lit(*second, *lamp));
        if (off) {
            system.SetEnabled(false);
            // Off took the lights away already; a light registered again while off must still go cleanly.
            system.SetEnabled(true);
            Evaluate();
            system.SetEnabled(false);
            EXPECT_EQ(LightCount(*first), 0);
        }
        // No evaluation follows: the meshes must lose the light within this call, since its owner
        // may destroy it right after.
        system.UnregisterLight(lamp.get());
        EXPECT_FALSE(Lit(*first, *lamp));
        EXPECT_FALSE(Lit(*second, *lamp));
        EXPECT_EQ(lamp->GetLitMeshes().Count(), 0u);
        // Unregistering also switches the light itself off.
        EXPECT_FALSE(lamp->IsEnabled());
        EXPECT_FALSE(system.HasLight(lamp.get()));
        EXPECT_EQ(lamp->GetLightingSystem(), nullptr);
        if (!off) {
            EXPECT_TRUE(Lit(*first, *other));
        }
        // Not registered any more: a second call removes nothing.
        system.UnregisterLight(lamp.get());
        // The one left is the other light.
        EXPECT_EQ(system.GetLightCount(), 1);
        system.UnregisterLight(other.get());
        first->UnregisterLighting();
        second->UnregisterLighting();
        system.SetEnabled(true);
    }
}

TEST_F(Lighting, UnregisteringAMeshTakesItsLightsAndOnlyARegisteredOne)
{
    LightPtr lamp = MakeLight(Qov::Vector3(0, 0, 0), 10.0f);
    auto mesh = MakeMesh(Qov::Vector3(1, 0, 0));
    // In the lamp's reach as well, but never registered.
    auto stranger = MakeMesh(Qov::Vector3(1, 0, 0));
    mesh->RegisterLighting();
    mesh->RegisterLighting();  // once only
    EXPECT_EQ(system.GetMeshCount(), 1);
    system.RegisterLight(lamp.get());
    Evaluate();
    ASSERT_TRUE(Lit(*mesh, *lamp));

    system.UnregisterMesh(stranger.get());
    EXPECT_EQ(system.GetMeshCount(), 1);
    // Like a light, a mesh is taken out on both sides at once: its own list and the lamp's lit
    // meshes.
    mesh->UnregisterLighting();
    EXPECT_FALSE(Lit(*mesh, *lamp));
    EXPECT_EQ(lamp->GetLitMeshes().Count(), 0u);
    EXPECT_FALSE(mesh->IsLightingRegistered());
    EXPECT_EQ(system.GetMeshCount(), 0);
}

TEST_F(Lighting, AMeshWithoutInstanceGetsNoLightsButIsCleared)
{
    LightPtr lamp = MakeLight(Qov::Vector3(0, 0, 0), 1000.0f);
    // No AdoptMesh, so there is no instance that could hold lights.
    MeshObject empty;
    empty.RegisterLighting();
    EXPECT_TRUE(empty.IsLightingDirty());
    system.RegisterLight(lamp.get());
    Evaluate();
    // The flag is cleared although nothing could be assigned, so the mesh does not stay flagged
    // from one evaluation to the next.
    EXPECT_FALSE(empty.IsLightingDirty());
    EXPECT_EQ(lamp->GetLitMeshes().Count(), 0u);
}

TEST_F(Lighting, ALightWithoutEngineLightLightsNothing)
{
    Qov::ConfigNode item;
    LightPtr odd(new LightObject());
    // An unknown type loads but makes no engine light, so the registered object has nothing to
    // give to a mesh or to the collected list.
    item.AddChild(Qov::StringPool::Intern("Type"))->SetString(Qov::PooledString("Torch").Handle());
    ASSERT_TRUE(odd->Load(item));
    auto mesh = MakeMesh(Qov::Vector3(0, 0, 0));
    mesh->RegisterLighting();
    system.RegisterLight(odd.get());
    Evaluate();
    EXPECT_EQ(LightCount(*mesh), 0);
    Qov::LightTarget::Lights collected;
    EXPECT_EQ(system.CollectEnabledLights(collected), 0);
}

TEST_F(Lighting, DayTimeReachesEveryLightAndNewOnes)
{
    LightPtr lamp = MakeLight(Qov::Vector3(0, 0, 0), 10.0f);
    Qov::KeyTrack<Qov::Vector4> track;
    track.AddKey(0.0f, Qov::Vector4(1, 1, 1, 1));
    track.AddKey(0.5f, Qov::Vector4(0, 0, 0, 1));
    lamp->SetColorTrack(track);
    // A new system starts at noon, before any day time has been reported.
    EXPECT_EQ(system.GetDayTime(), 0.5f);
    // Registering passes the system's time to the light. Until now the lamp stood at its own time
    // 0, where the track is white.
    system.RegisterLight(lamp.get());
    EXPECT_FALSE(lamp->IsEnabled());  // noon: black, off
    // A new day time reaches the registered lights directly, without an update.
    system.OnDayTime(0.0f);
    EXPECT_TRUE(lamp->IsEnabled());
    EXPECT_EQ(system.GetDayTime(), 0.0f);
}

TEST_F(Lighting, LightsAndMeshesMayOutliveTheSystem)
{
    LightPtr lamp = MakeLight(Qov::Vector3(0, 0, 0), 10.0f);
    auto mesh = MakeMesh(Qov::Vector3(1, 0, 0));
    {
        // Being the newest, this system and not the fixture's is the one the mesh registers with.
        LightingSystem own(0.5f);
        mesh->RegisterLighting();
        own.RegisterLight(lamp.get());
        own.Update(1.0f);
        ASSERT_TRUE(Lit(*mesh, *lamp));
    }
    // Nothing keeps a light the system gave, nothing thinks it is registered: the light goes without a system
    // to call.
    EXPECT_EQ(LightCount(*mesh), 0);
    // The pointer back to the system has to be cleared, or the light's destruction would call into
    // a system that no longer exists.
    EXPECT_EQ(lamp->GetLightingSystem(), nullptr);
    EXPECT_FALSE(mesh->IsLightingRegistered());
    lamp.reset();
    mesh.reset();
}

TEST_F(Lighting, ALightNeverRegisteredGoesQuietly)
{
    LightPtr lamp = MakeLight(Qov::Vector3(0, 0, 0), 10.0f);
    auto mesh = MakeMesh(Qov::Vector3(1, 0, 0));
    mesh->RegisterLighting();
    Evaluate();
    // The system is alive but does not know the light, so its counts stay as they were.
    lamp.reset();
    EXPECT_EQ(system.GetLightCount(), 0);
    EXPECT_EQ(system.GetMeshCount(), 1);
}

} // namespace
