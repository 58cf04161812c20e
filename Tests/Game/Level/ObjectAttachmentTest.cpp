// What a level object carries besides its mesh: effects placed by their "Pfx" items (below a named attachment
// point or the object itself), cloned into every copy while event sounds are read anew, and handed to the level
// to die out when the object goes.
#include "Game/Level/Level.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Sound/ObjSndRegistry.h"
#include "Qov/Render3DFoundation/AttachmentPoint.h"
#include "LevelTestSupport.h"

#include <cmath>
#include <string>

namespace Trellan::Test {
namespace {

int g_effectsAlive = 0;

class TestEffect : public ParticleEffect {
public:
    TestEffect() { ++g_effectsAlive; }
    Qov::Particle* Clone() const override
    {
        auto* copy = new TestEffect;
        copy->SetPosition(GetPosition());
        return copy;
    }
    void StopEmitting() override { stopped = true; }
    bool stopped = false;

protected:
    ~TestEffect() override { --g_effectsAlive; }
};

// Makes "spark" effects; every other name is unknown.
class EffectHost : public TestHost {
public:
    ParticleEffect* CreateEffect(const char* name) override
    {
        return std::string(name) == "spark" ? new TestEffect : nullptr;
    }
};

class ObjectAttachments : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_effectsAlive = 0;
        LoadDefinitions("version 1.0\n"
                        "Type(lamp)\n{\n\tRTType = object;\n"
                        "\tPfx(spark) { Position = 1, 2, 3; Attachment = \"nowhere\"; }\n"
                        "\tPfx(smoke) { Position = 4, 5, 6; }\n"
                        "\tSound(Hum) { Mode = Loop; }\n}\n");
        TrxObject::SetApplication(&host);
    }
    void TearDown() override
    {
        GetObjectPrototypeRegistry().Unload();
        TrxObject::SetApplication(nullptr);
    }

    static std::vector<Qov::Particle*> Effects(const Qov::Particle& node)
    {
        std::vector<Qov::Particle*> out;
        for (int i = 0; i < node.ChildCount(); ++i)
            if (node.ChildAt(i)->GetType() == ParticleEffect::kEffectSystem)
                out.push_back(node.ChildAt(i));
        return out;
    }

    EffectHost host;
};

TEST_F(ObjectAttachments, EffectsWithoutTheirPointHangBelowTheObjectAndCopiesCloneThem)
{
    TrxObject* first = GetObjectPrototypeRegistry().CreateObject("lamp");
    TrxObject* second = GetObjectPrototypeRegistry().CreateObject("lamp");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The prototype's one effect (the unknown one made nothing) and a clone in each copy.
    EXPECT_EQ(g_effectsAlive, 3);
    const std::vector<Qov::Particle*> a = Effects(*first), b = Effects(*second);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[0]->GetPosition(), Qov::Vector3(1.0f, 2.0f, 3.0f));
    // Event sounds are each copy's own, read from the definition.
    ASSERT_NE(first->GetEventSounds(), nullptr);
    ASSERT_NE(second->GetEventSounds(), nullptr);
    EXPECT_NE(first->GetEventSounds(), second->GetEventSounds());
    first->Release();
    second->Release();
    EXPECT_EQ(g_effectsAlive, 1);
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
    ParseText(parser, "version 1.0\nPfx(spark) { Orientation = 0, 0, 1.5707963; Attachment = \"mount\"; }\n");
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
    auto* effect = static_cast<TestEffect*>(Effects(*object).at(0));
    TrxObject::ReleaseEffectsToLevel(object);
    EXPECT_TRUE(effect->stopped);
    EXPECT_TRUE(Effects(*object).empty());
    EXPECT_EQ(effect->GetParent(), level.GetRoot(Level::kSimulation));
    EXPECT_EQ(effect->GetWorldPosition(), Qov::Vector3(11.0f, 2.0f, 3.0f));
    level.GetRoot(Level::kCommon)->RemoveChild(object);

    // Without a level the effects go at once.
    const int before = g_effectsAlive;
    object->SetLevel(nullptr);
    TrxObject* other = GetObjectPrototypeRegistry().CreateObject("lamp");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(g_effectsAlive, before + 1);
    TrxObject::ReleaseEffectsToLevel(other);
    EXPECT_EQ(g_effectsAlive, before);
    other->Release();
    object->Release();
}

} // namespace
} // namespace Trellan::Test
