// Animated scenery: each copy starts the definition's animation on its mesh's skeleton, the skeleton's
// events act by "OnAnimationEnd", "AnimationCount" counts the animations "Next" plays, and a path bone hides
// the object until the skeleton has placed it.
#include "Game/Objects/ShadowObject.h"
#include "Game/Objects/TrxObject.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"
#include "Game/Sim/SolverState.h"
#include "LevelTestSupport.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResource/ResourceSystem.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/Render3DFoundation/SkeletonModifier.h"

#include <filesystem>
#include <set>
#include <string>

namespace Trellan::Test {
namespace {

class SceneAnimation : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string data = QovTest::BesideProgram(QOV_TEST_DATA);
        Qov::File::SetSubst("Data", data.c_str(), false);
        ASSERT_TRUE(host.StartRenderKernel());
        options.Parse("-ResourceCaching=off");
        resources.Init(&options);
        resources.SetYieldToLoader(false);
        // The database "Data" is the folder of that name inside its root.
        database = new Qov::ResourceDatabase("Data", std::filesystem::path(data).parent_path().parent_path().c_str());
        TrxObject::SetApplication(&host);
    }
    void TearDown() override
    {
        GetObjectPrototypeRegistry().Unload();
        TrxObject::SetApplication(nullptr);
        delete database;
    }

    // A crane type with the given extra definition keys, and a holder without mesh.
    static void DefineCrane(const std::string& keys, const char* animation = "\"crane.kin\"")
    {
        LoadDefinitions(("version 1.0\nType(crane) { RTType = object; Mesh = \"crane.im\"; ShadowMesh = \"crane.im\"; "
                         "Animation = " + std::string(animation) + "; " + keys + " }\n"
                         "Type(holder) { RTType = object; }\n")
                            .c_str());
    }
    static TrxSceneObject* Make() { return static_cast<TrxSceneObject*>(GetObjectPrototypeRegistry().CreateObject("crane")); }

    // The running animation's loop event, as the skeleton sends it.
    static void Loop(TrxSceneObject& object)
    {
        ASSERT_FALSE(object.GetAnimator()->GetAnimations().empty());
        Qov::AnimationEvent event;
        event.value = Qov::AnimationModifier::kEventLooped;
        event.animation = object.GetAnimator()->GetAnimations().back();
        object.OnAnimationEvent(event);
    }

    TestHost host;
    Qov::Options options;
    Qov::ResourceSystem resources;
    Qov::ResourceDatabase* database = nullptr;
};

TEST_F(SceneAnimation, CopiesPlayOnTheirSkeletonAndTheEndActionsAct)
{
    DefineCrane("OnAnimationEnd = Stop;");
    TrxSceneObject* crane = Make();
    ASSERT_NE(crane, nullptr);
    ASSERT_NE(crane->GetAnimator(), nullptr);
    ASSERT_EQ(crane->GetAnimator()->GetAnimations().size(), 1u);
    EXPECT_STREQ(crane->GetAnimationName().Text(), "crane.kin");
    EXPECT_EQ(crane->GetSkeleton()->GetBlenderCount(), 4u);
    // The skeleton turns the base bone: after half the two-second run it stands a quarter turned.
    Qov::Particle* base = crane->GetSceneMesh().GetMesh()->FindDescendant("b.base");
    ASSERT_NE(base, nullptr);
    crane->GetSkeleton()->Update(0.6f);  // the 0.5 s fade-in
    crane->GetSkeleton()->Update(0.4f);
    EXPECT_NEAR(std::fabs(base->GetOrientation().At(0, 0)), 0.0f, 0.05f);
    // Stop: the loop ends the animation.
    crane->GetSkeleton()->Update(1.1f);
    EXPECT_TRUE(crane->GetAnimator()->GetAnimations().empty());
    crane->Release();

    // Die: the parent releases the object in its next update; without a parent nothing happens.
    DefineCrane("OnAnimationEnd = Die;");
    TrxSceneObject* alone = Make();
    ASSERT_NE(alone, nullptr);
    Loop(*alone);
    EXPECT_FALSE(alone->IsMarkedForRemoval());
    TrxObject* parent = GetObjectPrototypeRegistry().CreateObject("holder");
    ASSERT_NE(parent, nullptr);
    alone->AttachToParent(parent);
    alone->Release();
    EXPECT_EQ(parent->ChildCount(), 2);  // the object and its shadow
    Loop(*alone);
    EXPECT_TRUE(alone->IsMarkedForRemoval());
    EXPECT_TRUE(alone->GetAnimationName().IsNull() || alone->GetAnimationName().IsEmpty());
    parent->Update(0.0f);
    EXPECT_EQ(parent->ChildCount(), 0);
    parent->Release();

    // Continue: the animation goes on.
    DefineCrane("OnAnimationEnd = Continue;");
    TrxSceneObject* steady = Make();
    ASSERT_NE(steady, nullptr);
    Loop(*steady);
    EXPECT_EQ(steady->GetAnimator()->GetAnimations().size(), 1u);
    EXPECT_FALSE(steady->IsMarkedForRemoval());
    steady->Release();
}

TEST_F(SceneAnimation, AnimationCountBoundsTheAnimationsNextPlays)
{
    // (3, 3): the setup and two more; the speed is drawn anew for each.
    DefineCrane("OnAnimationEnd = Next; AnimationCount = 3, 3; AnimationSpeed = 1.0, 2.0;");
    TrxSceneObject* crane = Make();
    ASSERT_NE(crane, nullptr);
    EXPECT_EQ(crane->GetRemainingAnimations(), 3);
    std::set<float> speeds{crane->GetAnimationSpeed()};
    EXPECT_GE(crane->GetAnimationSpeed(), 1.0f);
    EXPECT_LT(crane->GetAnimationSpeed(), 2.0f);
    for (int loop = 0; loop < 5; ++loop)
    {
        Loop(*crane);
        speeds.insert(crane->GetAnimationSpeed());
    }
    EXPECT_EQ(speeds.size(), 3u);
    // The same animation again only took the new speed.
    ASSERT_EQ(crane->GetAnimator()->GetAnimations().size(), 1u);
    EXPECT_FLOAT_EQ(crane->GetAnimator()->GetAnimations().back()->GetSpeed(), crane->GetAnimationSpeed());
    crane->Release();

    // (2, 4): two or three, never four.
    DefineCrane("OnAnimationEnd = Next; AnimationCount = 2, 4;");
    std::set<int> counts;
    for (int i = 0; i < 40; ++i)
    {
        TrxSceneObject* copy = Make();
        ASSERT_NE(copy, nullptr);
        counts.insert(copy->GetRemainingAnimations());
        copy->Release();
    }
    EXPECT_EQ(counts, (std::set<int>{2, 3}));
}

TEST_F(SceneAnimation, PathBoneHidesForFiveFramesAndCentresTheCullTest)
{
    DefineCrane("PathBone = \"b.hook\";");
    TrxSceneObject* crane = Make();
    ASSERT_NE(crane, nullptr);
    ASSERT_NE(crane->GetPathBone(), nullptr);
    EXPECT_FALSE(crane->IsVisible());
    EXPECT_FALSE(crane->GetSceneMesh().GetShadow()->IsVisible());
    for (int frame = 1; frame <= 5; ++frame)
    {
        EXPECT_FALSE(crane->IsVisible()) << frame;
        crane->Update(0.02f);
    }
    EXPECT_TRUE(crane->IsVisible());
    EXPECT_TRUE(crane->GetSceneMesh().GetShadow()->IsVisible());

    // The camera looks at the hook's world position; the object's own centre far behind it does not count.
    Qov::Camera* camera = new Qov::Camera;
    Qov::ViewPort view(camera);
    const Qov::Vector3 hook = crane->GetPathBone()->GetWorldPosition();
    camera->SetPosition(hook + Qov::Vector3(0.0f, -30.0f, 0.0f));
    camera->LookAt(hook, Qov::Vector3(0.0f, 0.0f, 1.0f));
    camera->Update(0.0f);
    EXPECT_TRUE(crane->IsInView(&view));
    camera->SetPosition(hook + Qov::Vector3(0.0f, 30.0f, 0.0f));
    camera->LookAt(hook + Qov::Vector3(0.0f, 60.0f, 0.0f), Qov::Vector3(0.0f, 0.0f, 1.0f));
    camera->Update(0.0f);
    EXPECT_FALSE(crane->IsInView(&view));
    EXPECT_FALSE(crane->IsInView(nullptr));
    crane->Release();
    camera->Release();

    // Without "Animation" there is no animator, and no path bone either.
    LoadDefinitions("version 1.0\nType(crane) { RTType = object; Mesh = \"crane.im\"; PathBone = \"b.hook\"; }\n");
    TrxSceneObject* still = Make();
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->GetAnimator(), nullptr);
    EXPECT_EQ(still->GetPathBone(), nullptr);
    EXPECT_TRUE(still->IsVisible());
    still->Release();
}

TEST_F(SceneAnimation, MissingOrEscapingAnimationsLeaveTheObjectStill)
{
    for (const char* name : {"\"nothing.kin\"", "\"../Models/crane.kin\""})
    {
        DefineCrane("", name);
        TrxSceneObject* crane = Make();
        ASSERT_NE(crane, nullptr) << name;
        ASSERT_NE(crane->GetAnimator(), nullptr);
        EXPECT_TRUE(crane->GetAnimator()->GetAnimations().empty()) << name;
        EXPECT_TRUE(crane->GetAnimationName().IsNull() || crane->GetAnimationName().IsEmpty()) << name;
        crane->Release();
    }
}

TEST_F(SceneAnimation, VehicleAnimationPlaysAtTheSpeedItDrives)
{
    // "AnimationDist" is the distance one run of the animation covers: a vehicle at v m/s plays it v / dist runs
    // a second, so wheels turn with the ground under them and stop with the vehicle or a paused test.
    LoadDefinitions("version 1.0\n"
                    "Type(cart) { RTType = simobject; Physics { Mass = 1.0; } Mesh = \"crane.im\"; "
                    "Animation = \"crane.kin\"; AnimationDist = 5.0; }\n"
                    "Type(barge) { RTType = simobject; Physics { Mass = 1.0; } Mesh = \"crane.im\"; "
                    "Animation = \"crane.kin\"; }\n");
    auto* cart = dynamic_cast<TrxSimObject*>(GetObjectPrototypeRegistry().CreateObject("cart"));
    auto* drifter = dynamic_cast<TrxSimObject*>(GetObjectPrototypeRegistry().CreateObject("barge"));
    ASSERT_NE(cart, nullptr);
    ASSERT_NE(drifter, nullptr);
    ASSERT_NE(cart->GetAnimator(), nullptr);
    ASSERT_EQ(cart->GetAnimator()->GetAnimations().size(), 1u);
    const Qov::AnimationModifier* run = cart->GetAnimator()->GetAnimations().back();
    const Qov::AnimationModifier* drift = drifter->GetAnimator()->GetAnimations().back();
    const float length = run->GetLength();
    ASSERT_GT(length, 0.0f);
    const float ownPace = drift->GetSpeed();
    cart->solverIndex = 0;
    drifter->solverIndex = 0;

    const int32_t savedCount = g_Sim.vehicleCount, savedPaused = g_Sim.paused;
    const SimVec3 savedVelocity = g_Sim.vehicles[0].velocity;
    g_Sim.vehicleCount = 1;
    struct Case
    {
        float metresPerStep;  // solver velocity along x; one step is 20 ms
        bool paused;
        float runsPerSecond;
    };
    const Case cases[] = {
        {0.1f, false, 5.0f / 5.0f},   // 5 m/s over 5 m
        {0.3f, false, 15.0f / 5.0f},  // faster driving, faster wheels
        {0.3f, true, 0.0f},           // a paused test freezes them
        {0.0f, false, 0.0f},          // and so does standing still
    };
    for (const Case& c : cases)
    {
        g_Sim.vehicles[0].velocity = SimVec3(c.metresPerStep, 0, 0);
        g_Sim.paused = c.paused ? 1 : 0;
        cart->Update(0.02f);
        drifter->Update(0.02f);
        // Playing speed in animation lengths per second of the animation's own time.
        EXPECT_NEAR(run->GetSpeed(), c.runsPerSecond * length, 1e-4f)
            << c.metresPerStep << (c.paused ? " paused" : "");
        EXPECT_EQ(drift->GetSpeed(), ownPace) << "without AnimationDist the pace is the animation's own";
    }
    g_Sim.vehicleCount = savedCount;
    g_Sim.paused = savedPaused;
    g_Sim.vehicles[0].velocity = savedVelocity;
    drifter->Release();
    cart->Release();
}

} // namespace
} // namespace Trellan::Test
