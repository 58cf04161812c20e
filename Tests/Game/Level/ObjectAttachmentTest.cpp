// What a level object carries besides its mesh: effects placed by their "Pfx" items (below a named attachment
// point or the object itself), cloned into every copy while event sounds are read anew, and handed to the level
// to die out when the object goes.
#include "EffectFolder.h"
#include "Game/Effects/ParticleEffectsEx.h"
#include "Game/Level/Level.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"
#include "Game/Sound/ObjSndRegistry.h"
#include "Game/Objects/MeshObject.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/Modifier.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderObjectSet.h"
#include "Qov/Render3DFoundation/AttachmentPoint.h"
#include "LevelTestSupport.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace Trellan::Test {
namespace {

class ObjectAttachments : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(effects.IsReady());
        LoadDefinitions("version 1.0\n"
                        "Type(lamp)\n{\n\tRTType = object;\n"
                        "\tPfx(spark.pfx) { Position = 1, 2, 3; Attachment = \"nowhere\"; }\n"
                        "\tPfx(smoke.pfx) { Position = 4, 5, 6; }\n"
                        "\tSound(Hum) { Mode = Loop; }\n}\n");
        TrxObject::SetApplication(&host);
    }
    void TearDown() override
    {
        GetObjectPrototypeRegistry().Unload();
        TrxObject::SetApplication(nullptr);
        EXPECT_EQ(host.ReleaseEffects(), 0) << "an effect outlives its objects";
    }

    static std::vector<Qov::Particle*> Effects(const Qov::Particle& node)
    {
        std::vector<Qov::Particle*> out;
        for (int i = 0; i < node.ChildCount(); ++i)
            if (node.ChildAt(i)->GetType() == Qov::Particle::kParticleFXSystem)
                out.push_back(node.ChildAt(i));
        return out;
    }

    EffectFolder effects{{{"spark.pfx", EffectFolder::Effect("point", "maxParticles = 20;", "") }}};
    // Makes the effects of "Pfx" items through the application's default, the registry.
    EffectKeepingHost host;
};

TEST_F(ObjectAttachments, EffectsWithoutTheirPointHangBelowTheObjectAndCopiesCloneThem)
{
    TrxObject* first = GetObjectPrototypeRegistry().CreateObject("lamp");
    TrxObject* second = GetObjectPrototypeRegistry().CreateObject("lamp");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The prototype's one effect (the unknown one made nothing), from the one loaded effect; a clone in each copy.
    ASSERT_EQ(host.made.size(), 1u);
    EXPECT_EQ(GetObjectPrototypeRegistry().EffectCount(), 1);
    const std::vector<Qov::Particle*> a = Effects(*first), b = Effects(*second);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(a[0], b[0]);
    EXPECT_NE(a[0], host.made[0]);
    EXPECT_EQ(a[0]->GetPosition(), Qov::Vector3(1.0f, 2.0f, 3.0f));
    // The clones run the game's system, as the loaded effect does.
    auto* clone = dynamic_cast<Qov::ParticleFXSystem*>(a[0]);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(dynamic_cast<ParticleFXSystemEx*>(clone->GetPlugin()), nullptr);
    // Event sounds are each copy's own, read from the definition.
    ASSERT_NE(first->GetEventSounds(), nullptr);
    ASSERT_NE(second->GetEventSounds(), nullptr);
    EXPECT_NE(first->GetEventSounds(), second->GetEventSounds());
    clone->AddRef();
    first->Release();
    second->Release();
    EXPECT_EQ(clone->RefCount(), 1) << "the copy's effect goes with the copy";
    clone->Release();
}

TEST_F(ObjectAttachments, TheRegistryLoadsEachEffectOnceAndHandsOutCopies)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    Qov::ParticleFXSystem* first = registry.CreateEffect("spark.pfx");
    ASSERT_NE(first, nullptr);
    // The file is read once: later copies come from the loaded effect.
    std::filesystem::remove(effects.folder.Path("Effects/spark.pfx.txt"));
    Qov::ParticleFXSystem* second = registry.CreateEffect("spark.pfx");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(registry.EffectCount(), 1);
    first->Release();
    second->Release();

    // Names that find nothing, or leave the data folder, make nothing and keep nothing.
    for (const char* name : {"smoke.pfx", "", "../Effects/spark.pfx", "/tmp/spark.pfx"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(registry.CreateEffect(name), nullptr);
    }
    EXPECT_EQ(registry.EffectCount(), 1);
}

TEST_F(ObjectAttachments, OnlyTheCopiesOfAnEffectRunInTheKernel)
{
    Qov::ModifierUpdateTask* task = MeshObject::GetRenderKernel()->GetObjects()->modifierTask;
    ASSERT_NE(task, nullptr);
    const auto running = [task] {
        int count = 0;
        for (Qov::Modifier* modifier : task->Modifiers())
            count += dynamic_cast<Qov::ParticleFXSystem*>(modifier) != nullptr;
        return count;
    };
    const int before = running();
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    Qov::ParticleFXSystem* first = registry.CreateEffect("spark.pfx");
    Qov::ParticleFXSystem* second = registry.CreateEffect("spark.pfx");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The two copies update; the loaded effect they are made from does not.
    EXPECT_EQ(running(), before + 2);
    EXPECT_NE(first->GetHost(), nullptr);
    EXPECT_NE(second->GetHost(), nullptr);
    first->Release();
    second->Release();
}

TEST_F(ObjectAttachments, PlacingFollowsTheNamedPointAndTheAngles)
{
    TrxObject* object = GetObjectPrototypeRegistry().CreateObject("lamp");
    ASSERT_NE(object, nullptr);
    auto* mount = new Qov::AttachmentPoint();
    mount->SetName(Qov::PooledString("mount"));
    Qov::Particle* arm = new Qov::Particle;
    object->AddChild(arm);
    arm->AddChild(mount);
    Qov::ConfigParser parser;
    ParseText(parser, "version 1.0\nPfx(spark.pfx) { Orientation = 0, 0, 1.5707963; Attachment = \"mount\"; }\n");
    object->CreateAttachment(*parser.GetRoot()->GetChild(0));
    ASSERT_EQ(Effects(*mount).size(), 1u);
    const Qov::Particle* placed = Effects(*mount)[0];
    // A quarter turn about z (angles in radians), the identity position.
    const Qov::Vector3 x = placed->GetOrientationQuaternion().Rotate(Qov::Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(std::fabs(x.y), 1.0f, 1e-5f);
    EXPECT_EQ(placed->GetPosition(), Qov::Vector3(0.0f, 0.0f, 0.0f));
    arm->Release();
    mount->Release();
    object->Release();
}

TEST_F(ObjectAttachments, GoingObjectsLeaveTheirEffectsToTheLevelWhereTheyStand)
{
    Level level(&host);
    TrxObject* object = GetObjectPrototypeRegistry().CreateObject("lamp");
    ASSERT_NE(object, nullptr);
    object->SetLevel(&level);
    object->SetPosition(Qov::Vector3(10.0f, 0.0f, 0.0f));
    level.GetRoot(Level::kCommon)->AddChild(object);
    auto* effect = dynamic_cast<Qov::ParticleFXSystem*>(Effects(*object).at(0));
    ASSERT_NE(effect, nullptr);
    auto* system = dynamic_cast<ParticleFXSystemEx*>(effect->GetPlugin());
    ASSERT_NE(system, nullptr);
    TrxObject::ReleaseEffectsToLevel(object);
    EXPECT_TRUE(system->IsFinished()) << "it emits no more";
    EXPECT_TRUE(Effects(*object).empty());
    EXPECT_EQ(effect->GetParent(), level.GetRoot(Level::kSimulation));
    EXPECT_EQ(effect->GetWorldPosition(), Qov::Vector3(11.0f, 2.0f, 3.0f));
    level.GetRoot(Level::kCommon)->RemoveChild(object);

    // Without a level the effects go at once.
    object->SetLevel(nullptr);
    TrxObject* other = GetObjectPrototypeRegistry().CreateObject("lamp");
    ASSERT_NE(other, nullptr);
    Qov::Particle* going = Effects(*other).at(0);
    going->AddRef();
    TrxObject::ReleaseEffectsToLevel(other);
    EXPECT_EQ(going->GetParent(), nullptr);
    EXPECT_EQ(going->RefCount(), 1);
    going->Release();
    other->Release();
    object->Release();
}

TEST_F(ObjectAttachments, AVehicleGoingUnderTheWaterLeavesItsEffectsThereAndIsNotHeardAgain)
{
    LoadDefinitions("version 1.0\n"
                    "Type(car)\n{\n\tRTType = simobject;\n\tSimObject = 1;\n\tPhysics { Mass = 1.0; }\n"
                    "\tReflect = 1;\n\tPfx(spark.pfx) { Position = 0, 0, 1; }\n\tSound(Hum) { Mode = Loop; }\n}\n");
    // Unloading the definitions let the application go.
    TrxObject::SetApplication(&host);
    Level level(&host);
    level.WaterLevel = 0.0f;
    g_Sim.vehicleCount = 1;
    g_Sim.vehicles[0].axisZ = SimFromScene(SimVec3(1, 0, 0));
    g_Sim.vehicles[0].axisY = SimFromScene(SimVec3(0, 0, 1));
    const struct {
        float height;
        bool sunk;
    } steps[] = {{2.0f, false}, {0.5f, false}, {-1.0f, true}, {-3.0f, true}};
    g_Sim.vehicles[0].centre = SimFromScene(SimVec3(0, 0, steps[0].height));
    level.AddSimVehicle("car", 0, 0.0f, false);
    ASSERT_EQ(level.simVehicles.Count(), 1);
    auto* car = dynamic_cast<TrxSimObject*>(level.simVehicles.At(0));
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(Effects(*car).size(), 1u);
    Qov::Particle* effect = Effects(*car)[0];
    ASSERT_NE(car->GetEventSounds(), nullptr);
    const bool reflected = car->IsReflect();
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.height);
        g_Sim.vehicles[0].centre = SimFromScene(SimVec3(0, 0, step.height));
        level.Update(0.02f);
        EXPECT_EQ(Effects(*car).empty(), step.sunk);
        EXPECT_EQ(car->GetEventSounds() == nullptr, step.sunk);
        // Without a chase camera a sunken vehicle leaves the reflection.
        EXPECT_EQ(car->IsReflect(), reflected && !step.sunk);
    }
    // The smoke stays where the car went down, in the level's simulation scene.
    EXPECT_EQ(effect->GetParent(), level.GetRoot(Level::kSimulation));
    EXPECT_NEAR(effect->GetWorldPosition().z, 0.0f, 1e-4f);
    level.ReleaseMirrors();
    g_Sim.vehicleCount = 0;
}

} // namespace
} // namespace Trellan::Test
