// The level while it is shown: per-frame update, fly-throughs, the camera's water state, ground queries,
// arrows, simulation mirrors with their splashes, dust and mesh batches, and the chase camera of a vehicle.
#include "EffectFolder.h"
#include "Game/Effects/ParticleEffectsEx.h"
#include "Game/Level/Level.h"
#include "Game/Objects/TrxPoint.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Sim/Sim.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/Render3DExtension/ParticleFXSystem.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderObjectSet.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Trellan::Test {
namespace {

using Qov::Vector3;

// The arguments of one RequestCameraMove call, kept by value so that they can be compared after
// later frames.
struct CameraMove {
    Vector3 position, focus, up;
};

// The application as the runtime sees it: records camera requests, follow requests and effects made.
class RuntimeHost : public EffectKeepingHost {
public:
    // Reports whatever position the test has put in cameraPosition, with an unturned camera, and
    // always succeeds.
    bool GetMainCamera(Vector3& position, Qov::Matrix3& orientation) override
    {
        position = cameraPosition;
        orientation.SetIdentity();
        return true;
    }
    void RequestCameraMove(const Vector3& position, const Vector3& focus, const Vector3& up) override
    {
        moves.push_back({position, focus, up});
    }
    void SetUserCameraControl(bool on) override { control.push_back(on); }
    void ReturnCameraHome() override { ++homes; }
    bool FollowVehicle(TrxSimObject* vehicle, bool follow) override
    {
        // The request is noted before it is answered, so a refused one would be recorded as well.
        follows.emplace_back(vehicle, follow);
        return followAnswer;
    }
    void SetPreloadProgress(int percent) override { preload.push_back(percent); }

    Vector3 cameraPosition;
    std::vector<CameraMove> moves;
    // Keeps each call and not just the last state, so a repeated or surplus switch shows up in a
    // comparison.
    std::vector<bool> control;
    int homes = 0;
    std::vector<std::pair<TrxSimObject*, bool>> follows;
    bool followAnswer = true;
    std::vector<int> preload;
};

void ExpectNear(const Vector3& got, const Vector3& expected)
{
    EXPECT_NEAR(got.x, expected.x, 1e-4f);
    EXPECT_NEAR(got.y, expected.y, 1e-4f);
    EXPECT_NEAR(got.z, expected.z, 1e-4f);
}

// ---- per frame

class Recorder : public TrxSimParticle {
public:
    // The recorders of a test share one log by reference, so the order of its entries is the order
    // of calls across all the lists.
    Recorder(std::vector<std::string>& log, std::string tag) : entries(log), name(std::move(tag)) {}
    void Update(float) override { entries.push_back(name); }
    void SetPaused(bool paused) override { entries.push_back(name + (paused ? " paused" : " resumed")); }
    void OnPhaseStarted(int phase, int type) override
    {
        entries.push_back(name + " phase " + std::to_string(phase) + "/" + std::to_string(type));
    }

private:
    std::vector<std::string>& entries;
    std::string name;
};

TEST(LevelRuntime, UpdateVisitsEveryListInItsOrder)
{
    RuntimeHost host;
    Level level(&host);
    std::vector<std::string> log;
    // Pairs each list with its tag, in the order in which Update has to visit them. The expected
    // log is built from this same table.
    const std::pair<const char*, LevelObjectList*> lists[] = {
        {"points", &level.points},           {"links", &level.links},
        {"decks", &level.decks},             {"pendingPoints", &level.pendingPoints},
        {"pendingLinks", &level.pendingLinks}, {"pendingDecks", &level.pendingDecks},
        {"scene", &level.sceneObjects},      {"arrows", &level.arrows},
        {"tutorial", &level.tutorialParts},  {"vehicles", &level.simVehicles},
        {"simLinks", &level.simLinks},       {"particles", &level.simParticles}};
    // Filled in reverse, so an update that walks the lists in any other order shows.
    for (int i = 11; i >= 0; --i)
        lists[i].second->Append(new Recorder(log, lists[i].first));
    level.Update(0.02f);
    std::vector<std::string> expected;
    for (const auto& list : lists)
        expected.push_back(list.first);
    EXPECT_EQ(log, expected);

    // Drops the update entries so that the next comparison sees only the pause and phase calls.
    log.clear();
    // Only the vehicles, simLinks and particles lists answer to pausing and phases. The recorders
    // in the other nine lists are still there, so the exact comparison also proves that they stay
    // silent.
    level.PauseSimObjects(true);
    level.NotifyPhaseStarted(2, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"vehicles paused", "simLinks paused", "particles paused",
                                             "vehicles phase 2/1", "simLinks phase 2/1", "particles phase 2/1"}));
}

// A one-shot flight along x from (0,0,10) to (5,0,10) at 25 units a second, looking at points that end one unit
// behind its end: the last pose faces -x.
std::unique_ptr<Qov::FlyThrough> OneShotFlight(QovTest::TempFolder& folder)
{
    // The flight names its two splines by file name, so all three files have to be written before
    // Load is called.
    folder.Write("title.fly.txt", "version 1.0\nFlyThrough { Loop = false;\n"
                                  "  Path { Speed = 25.0; Spline = \"at.txt\"; LookAtSpline = \"look.txt\"; } }\n");
    folder.Write("at.txt", "version 1.0\nspline(bspline) { tension = 0.0; loop = false;\n"
                           "  points { p = 0.0, 0.0, 10.0; p = 5.0, 0.0, 10.0; } }\n");
    folder.Write("look.txt", "version 1.0\nspline(bspline) { tension = 0.0; loop = false;\n"
                             "  points { p = 0.0, -1.0, 10.0; p = 4.0, 0.0, 10.0; } }\n");
    auto flight = std::make_unique<Qov::FlyThrough>();
    // A fatal ASSERT needs a function returning void, and this one returns the flight, so a failed
    // load is only noted here.
    EXPECT_TRUE(flight->Load(nullptr, folder.Path("title.fly.txt").c_str()));
    return flight;
}

TEST(LevelRuntime, TitleFlyThroughEndsInItsLastFrameAndLeavesCameraControlOff)
{
    RuntimeHost host;
    Level level(&host);
    level.StartFlyThrough(true);  // no title path: nothing changes
    EXPECT_FALSE(level.IsFlyThroughRunning());
    EXPECT_TRUE(host.control.empty());

    QovTest::TempFolder folder;
    level.titleFlyThrough = OneShotFlight(folder);
    Vector3 position;
    Qov::Quaternion orientation;
    // Five units at 25 a second take 0.2 s, so a step of one second runs past the end. Without the
    // rewind the first Update below would find the flight already over.
    level.titleFlyThrough->Update(1.0f, position, orientation);  // ended: starting again rewinds it
    level.StartFlyThrough(true);
    EXPECT_TRUE(level.IsFlyThroughRunning());
    EXPECT_EQ(host.control, std::vector<bool>{false});

    level.Update(0.1f);
    EXPECT_TRUE(level.IsFlyThroughRunning());
    ASSERT_EQ(host.moves.size(), 1u);
    EXPECT_NEAR(host.moves[0].position.x, 2.5f, 0.05f) << "a tenth of a second at 25 units a second";
    // Brings the flight to 0.3 s, beyond its 0.2 s. The pose is still sent in this frame and stays
    // at the end, x = 5, instead of running on to 7.5.
    level.Update(0.2f);
    EXPECT_FALSE(level.IsFlyThroughRunning()) << "the path ended in this frame";
    ASSERT_EQ(host.moves.size(), 2u);
    ExpectNear(host.moves[1].position, {5, 0, 10});
    ExpectNear(host.moves[1].focus, {4, 0, 10});
    ExpectNear(host.moves[1].up, {0, 0, 1});
    level.Update(0.1f);
    // A flight that has ended sends no more camera moves.
    EXPECT_EQ(host.moves.size(), 2u);
    EXPECT_EQ(host.control, std::vector<bool>{false}) << "control waits for the stop";

    // The stop still matters after the path has run out: it is what gives control back to the user
    // and sends the camera home, once.
    level.StopFlyThrough();
    EXPECT_EQ(host.control, (std::vector<bool>{false, true}));
    EXPECT_EQ(host.homes, 1);
}

TEST(LevelRuntime, AmbientSoundsHearOfTheCameraCrossingTheWater)
{
    RuntimeHost host;
    Level level(&host);
    level.WaterLevel = -1.0f;
    for (int i = 0; i < 2; ++i)
        level.ambientSounds.emplace_back(new AmbientSound(&host));

    // Goes from above the water at -1 to below it, then deeper, then out again. The third step
    // crosses nothing and checks that the sounds keep their state.
    const struct {
        float height;
        bool under;
    } steps[] = {{5.0f, false}, {-2.0f, true}, {-3.0f, true}, {4.0f, false}};
    for (const auto& step : steps)
    {
        host.cameraPosition = Vector3(0, 0, step.height);
        level.UpdateCameraWaterState();
        for (const auto& sound : level.ambientSounds)
            EXPECT_EQ(sound->IsUnderWater(), step.under) << step.height;
    }
    // The level remembers the height of the last step, which is what a next crossing would be
    // judged against.
    EXPECT_EQ(level.lastCameraHeight, 4.0f);

    level.EnableAmbientSounds(true);
    // Looks at the second sound to show that the switch reaches past the first one.
    EXPECT_TRUE(level.ambientSounds[1]->IsEnabled());
}

// ---- ground

TEST(LevelRuntime, GroundQueriesFollowTheLandscape)
{
    Level level(nullptr);
    // A plateau at height 20 over the whole map, against the flat ground at 0 of a level without one.
    std::vector<float> heights(512 * 512, 20.0f);
    // Being above the surface is not enough. Over flat ground 1.5 passes and 0.5 fails, and 20.5
    // over the plateau at 20 fails too, so some clearance between 0.5 and 1.5 is required.
    const struct {
        bool plateau;
        float z;
        bool above;
    } cases[] = {{false, 5.0f, true},  {false, 1.5f, true},   {false, 0.5f, false}, {false, -3.0f, false},
                 {true, 25.0f, true},  {true, 15.0f, false},  {true, 20.5f, false}, {true, -50.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "plateau " << c.plateau << " z " << c.z);
        if (c.plateau)
            level.landMap.BuildFromHeights(heights.data(), 400.0f);
        else
            level.landMap.Clear();
        EXPECT_EQ(level.IsAboveGround(Vector3(10, -10, c.z)), c.above);
    }

    // Anchors stand in the ground; other points must be clear of it.
    level.landMap.Clear();
    // These points are never added to the level, so the test holds them and has to release them
    // itself.
    auto* anchor = new TrxPoint;
    auto* plain = new TrxPoint;
    anchor->SetKind(TrxPoint::kAnchor);
    plain->SetKind(TrxPoint::kPlain);
    anchor->SetPosition(Vector3(0, 0, -5));
    plain->SetPosition(Vector3(0, 0, -5));
    // A null point counts as clear.
    EXPECT_TRUE(level.IsPointClearOfGround(nullptr));
    EXPECT_TRUE(level.IsPointClearOfGround(anchor));
    EXPECT_FALSE(level.IsPointClearOfGround(plain));
    plain->SetPosition(Vector3(0, 0, 5));
    EXPECT_TRUE(level.IsPointClearOfGround(plain));
    anchor->Release();
    plain->Release();
}

// ---- arrows

TEST(LevelRuntime, ArrowsPointFromOneSpotToAnotherUntilCleared)
{
    RuntimeHost host;
    Level level(&host);
    // With an empty set of definitions the call has to be a quiet no-op, leaving the list empty.
    LoadDefinitions("version 1.0\n");
    level.AddArrow({0, 0, 0}, {0, 10, 0});
    EXPECT_EQ(level.arrows.Count(), 0) << "no arrow definition";

    LoadDefinitions("version 1.0\nType(arrow) { RTType = object; }\n");
    // The hard case for building an orientation: the direction is parallel to the world's up axis,
    // which therefore cannot serve as the second reference. Only the x axis of the result is
    // checked.
    level.AddArrow({1, 2, 3}, {1, 2, 13});  // straight up
    level.AddArrow({5, 0, 0}, {0, 0, 0});   // towards -x
    ASSERT_EQ(level.arrows.Count(), 2);
    TrxObject* arrow = level.arrows.At(1);
    EXPECT_EQ(arrow->GetLevel(), &level);
    EXPECT_TRUE(arrow->AreEffectsActive());
    // Arrows are held in two places, the level's list and the scene below designRoot, and both
    // have to be emptied when they go.
    EXPECT_TRUE(level.designRoot->HasChild(arrow));
    EXPECT_EQ(arrow->GetPosition(), Vector3(5, 0, 0));
    const Qov::Matrix3& r = arrow->GetOrientation();
    // Column 0 of the matrix is the object's x axis. From (5, 0, 0) to the origin the unit
    // direction is (-1, 0, 0).
    ExpectNear({r.At(0, 0), r.At(1, 0), r.At(2, 0)}, {-1, 0, 0});  // its x axis faces the target
    ExpectNear({r.At(0, 2), r.At(1, 2), r.At(2, 2)}, {0, 0, 1});
    const Qov::Matrix3& up = level.arrows.At(0)->GetOrientation();
    ExpectNear({up.At(0, 0), up.At(1, 0), up.At(2, 0)}, {0, 0, 1});

    level.StopTutorial();  // the tutorial takes its arrows with it
    EXPECT_EQ(level.arrows.Count(), 0);
    EXPECT_EQ(level.designRoot->ChildCount(), 0);
    // The registry is shared by all tests, so the definitions loaded here must not stay for the
    // next one.
    GetObjectPrototypeRegistry().Unload();
}

// ---- mirrors

const char* const kMirrorDefinitions = "version 1.0\n"
                                       "Type(girder) { RTType = simlink; SimType = 73; }\n"
                                       "Type(road) { RTType = simdeck; SimType = 201; }\n"
                                       "Type(rail) { RTType = simdeck; SimType = 202; }\n"
                                       "Type(dot) { RTType = simparticle; SimType = 301; }\n"
                                       "Type(rock) { RTType = object; SimType = 302; }\n";

TEST(LevelRuntime, LinkMirrorsAreFoundByIndexAndType)
{
    RuntimeHost host;
    Level level(&host);
    LoadDefinitions(kMirrorDefinitions);

    level.AddSimLink(113, 7, true);  // no definition of 113: the one of 73 stands in
    // Index 7 is now used by two mirrors of different type, so each call below has to match both
    // index and type.
    level.AddSimLink(201, 7, true);  // a deck quad of the same solver index
    level.AddSimLink(150, 8, true);  // neither 150 nor 110: nothing
    ASSERT_EQ(level.simLinks.Count(), 2);
    TrxObject* link = level.simLinks.At(0);
    EXPECT_EQ(link->GetTypeName(), Qov::PooledString("girder"));
    // The mirror keeps the type it was asked for, 113, and not the 73 of its definition. Later
    // calls pass 113 and would miss it otherwise.
    EXPECT_EQ(dynamic_cast<TrxSimObjectBase*>(link)->mirrorType, 113);
    EXPECT_TRUE(level.simulationRoot->HasChild(link));

    // Hiding takes the mirror out of the scene but leaves it in the list, where the next call
    // finds it again.
    level.ShowSimLink(113, 7, false);
    EXPECT_FALSE(level.simulationRoot->HasChild(link));
    level.ShowSimLink(113, 7, true);
    EXPECT_TRUE(level.simulationRoot->HasChild(link));

    level.RenumberSimLink(201, 7, 3);  // only the deck moves
    EXPECT_EQ(dynamic_cast<TrxSimObjectBase*>(link)->solverIndex, 7);
    EXPECT_EQ(dynamic_cast<TrxSimObjectBase*>(level.simLinks.At(1))->solverIndex, 3);

    // The deck was renumbered from 7 to 3, so nothing of type 201 is left at index 7. The link at
    // 7 must not be removed in its place.
    EXPECT_FALSE(level.RemoveSimLink(201, 7));
    EXPECT_TRUE(level.RemoveSimLink(113, 7));
    ASSERT_EQ(level.simLinks.Count(), 1);
    EXPECT_EQ(level.simLinks.At(0)->GetTypeName(), Qov::PooledString("road"));
    EXPECT_FALSE(level.simulationRoot->HasChild(link));

    // A deck made as a rail deck whose corners now read as a road deck's is still removed.
    g_Sim.spawnCount = 0;
    level.AddSimLink(202, 4, true);
    // The report carries only the solver index, not the type the mirror was made with. The rail
    // deck at 4 has to go and the road deck at 3 has to stay.
    level.GetSimGameLink()->OnQuadRemoved(4);
    ASSERT_EQ(level.simLinks.Count(), 1);
    EXPECT_EQ(level.simLinks.At(0)->GetTypeName(), Qov::PooledString("road"));

    // Point mirrors: a definition of another class is dropped.
    level.AddSimParticle(302, 0);
    level.AddSimParticle(301, 4);
    level.AddSimParticle(301, 5);
    ASSERT_EQ(level.simParticles.Count(), 2);
    // Index 5 becomes 1 before 4 is removed, so the survivor is the mirror that now reads 1.
    level.RenumberSimParticle(5, 1);
    level.RemoveSimParticle(4);
    // Removing an index that no mirror has does nothing.
    level.RemoveSimParticle(9);
    ASSERT_EQ(level.simParticles.Count(), 1);
    EXPECT_EQ(dynamic_cast<TrxSimObjectBase*>(level.simParticles.At(0))->solverIndex, 1);

    level.ReleaseMirrors();
    EXPECT_EQ(level.simulationRoot->ChildCount(), 0);
    GetObjectPrototypeRegistry().Unload();
}

// ---- splashes and dust, from the solver's reports

class EffectsFixture : public ::testing::Test {
protected:
    // A new level over a data folder with these effect files.
    void Open(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // Closing first lets one test open several levels in turn, each starting without anything
        // remembered from the last.
        Close();
        // The folder with the effect files has to be in place before the level that will ask for
        // them.
        effects = std::make_unique<EffectFolder>(files);
        ASSERT_TRUE(effects->IsReady());
        level = std::make_unique<Level>(&host);
        // From here on the Sim_ calls of the tests report to this level.
        Sim_SetGameLink(level->GetSimGameLink());
    }
    // The order matters. The solver's link is cut first so that no report can reach a level that
    // is gone, then the level goes, then the host's effects are counted, and the folder with its
    // kernel goes last. It can be called when nothing is open.
    void Close()
    {
        Sim_SetGameLink(nullptr);
        level.reset();
        GetObjectPrototypeRegistry().Unload();
        EXPECT_EQ(host.ReleaseEffects(), 0) << "an effect outlives the level";
        effects.reset();
    }
    void TearDown() override { Close(); }
    // Counts requests by exact name, so a test can tell one attempt from repeated ones.
    int Asked(const char* name) const
    {
        int n = 0;
        for (const std::string& asked : host.effectsAsked)
            n += asked == name;
        return n;
    }
    // Frames of the kernel's modifiers, which run the effects.
    void RunEffects(int frames, float dt)
    {
        // Drives the modifier task directly, so the effects advance by exactly dt a step without
        // drawing anything.
        for (int i = 0; i < frames; ++i)
            effects->GetKernel()->GetObjects()->modifierTask->Update(dt);
    }

    // Declared before the level, which holds a pointer to it, and so destroyed after it.
    RuntimeHost host;
    std::unique_ptr<EffectFolder> effects;
    std::unique_ptr<Level> level;
};

TEST_F(EffectsFixture, SplashesQueueOnTheOneSplashEmitter)
{
    Open({{"simsplash.pfx", EffectFolder::Effect("simsplash", "maxParticles = 50; updateDelay = 0.02; "
                                                              "particleLifetime = < 0 - 1; >")}});
    // Solver axes: y is up and z is minus the scene's y.
    Sim_SpawnSplash(SimVec3(1, -10, -2), SimVec3(0.5f, 2, -1));
    Sim_SpawnSplash(SimVec3(3, -10, 0), SimVec3(0, 1, 0));
    // Two splashes ask for the file once, because the second reuses the emitter found by the
    // first.
    EXPECT_EQ(Asked("simsplash.pfx"), 1);
    ParticleFxEmitterSplash* emitter = level->splashEmitter;
    ASSERT_NE(emitter, nullptr);
    ASSERT_EQ(emitter->requests.size(), 2u);
    const SplashRequest& first = emitter->requests[0];
    EXPECT_EQ((std::vector<float>{first.point.x, first.point.y, first.point.z, first.velocityX, first.velocityY,
                                  first.extra}),
              (std::vector<float>{1, 2, -10, 0.5f, 1, 10}));

    ASSERT_EQ(level->simulationRoot->ChildCount(), 1);
    auto* effect = dynamic_cast<Qov::ParticleFXSystem*>(level->simulationRoot->ChildAt(0));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetType(), Qov::Particle::kParticleFXSystem);
    EXPECT_EQ(FindSplashEmitter(effect), emitter);
    // One effect serves splashes anywhere in the scene, so its sphere has to be far larger than a
    // single splash.
    EXPECT_EQ(effect->GetBoundingSphere().m_radius, 10000.0f);

    // The request list grows in blocks of 128.
    EXPECT_EQ(emitter->requests.capacity(), 128u);
    // Two requests are already waiting, so 127 more make 129, one past the first block.
    for (int i = 0; i < 127; ++i)
        level->AddSplash({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(emitter->requests.capacity(), 256u);

    // The kernel's next frame turns them into particles: the two apart and six at the origin, where the crowd
    // of droplets then suppresses the rest; all are dropped afterwards.
    RunEffects(1, 0.02f);
    auto* system = dynamic_cast<ParticleFXSystemEx*>(effect->GetPlugin());
    ASSERT_NE(system, nullptr);
    // Two splashes that stand apart and six at the origin make 8, out of 129 requests.
    EXPECT_EQ(system->GetLiveCount(), 8);
    EXPECT_TRUE(emitter->requests.empty());
}

TEST_F(EffectsFixture, ASplashEffectThatCannotBeMadeIsTriedOnce)
{
    // Three ways to fail: the file is absent, it loads but holds no splash emitter, or it cannot
    // be loaded. All have to end in the same state.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
    } cases[] = {{"no effect", {}},
                 {"effect without a splash emitter", {{"simsplash.pfx", EffectFolder::Effect("point")}}},
                 {"effect that does not load", {{"simsplash.pfx", "version 1.0\nsystem(base) { }\n"}}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Open(c.files);
        // Forgets the requests of the case before, so the count below belongs to this level alone.
        host.effectsAsked.clear();
        for (int i = 0; i < 3; ++i)
            level->AddSplash({0, 0, 0}, {0, 0, 1});
        // Three splashes but one request: the level remembers the failure and does not search
        // again for each splash.
        EXPECT_EQ(Asked("simsplash.pfx"), 1);
        EXPECT_EQ(level->splashEmitter, nullptr);
        EXPECT_EQ(level->simulationRoot->ChildCount(), 0);
        EXPECT_EQ(host.ReleaseEffects(), 0) << "the unusable effect is dropped";
    }
}

TEST_F(EffectsFixture, DustRisesAlongALinkOnDryGroundOnlyAndGoesWhenItHasPlayed)
{
    Open({{"dust.pfx", EffectFolder::Effect("disc", "maxParticles = 20; updateDelay = 0.05; lifeTime = 0.2; "
                                                    "particleLifetime = < 0 - 0.1; >")}});
    // The link's points lie at height 5, so water at 0 leaves them dry.
    g_Sim.waterLevel = 0.0f;
    g_Sim.pointCount = 2;
    g_Sim.points[0].position = SimVec3(0, 5, 0);
    g_Sim.points[1].position = SimVec3(10, 5, 0);
    // A 10 m link makes 5 parts; dust at the inner points 1 to 3.
    Sim_OnLinkOnGround(0, 1);
    std::vector<float> xs;
    for (int i = 0; i < level->simulationRoot->ChildCount(); ++i)
    {
        Qov::Particle* dust = level->simulationRoot->ChildAt(i);
        EXPECT_EQ(dust->GetType(), Qov::Particle::kParticleFXSystem);
        xs.push_back(dust->GetPosition().x);
        // The solver's y of 5 arrives as the scene's z.
        EXPECT_EQ(dust->GetPosition().z, 5.0f);
    }
    // Each part is 10 / 5 = 2 m long, so points 1, 2 and 3 stand at x 2, 4 and 6. The two ends and
    // the point at 8 get no dust.
    EXPECT_EQ(xs, (std::vector<float>{2, 4, 6}));

    // Under water there is no dust.
    g_Sim.waterLevel = 6.0f;
    Sim_OnLinkOnGround(0, 1);
    EXPECT_EQ(level->simulationRoot->ChildCount(), 3);

    // Without a dust effect nothing is added, and the level keeps nothing.
    level->DustPfxName = Qov::PooledString("none.pfx");
    level->AddDust({0, 0, 0});
    EXPECT_EQ(level->simulationRoot->ChildCount(), 3);
    // The solver state is global, so the two points are taken back for the tests that follow.
    g_Sim.pointCount = 0;

    // Each puff plays its 0.2 s once; when its last particle has died it leaves the scene.
    RunEffects(20, 0.05f);
    EXPECT_EQ(level->simulationRoot->ChildCount(), 0);
}

// ---- mesh groups

class CountingGroup : public MeshGroup {
public:
    // Opens its own row in the record when it is made, so rows follow the order of creation. It
    // keeps the row's index and not its address, because the outer vector may move its rows when
    // further groups are added.
    CountingGroup(size_t room, std::vector<std::vector<float>>& record)
        : MeshGroup(nullptr), capacity(room), groups(record)
    {
        index = groups.size();
        groups.emplace_back();
    }
    bool Add(Qov::GroupedIndexedMesh* instance) override
    {
        // A full group takes nothing and returns false, which leaves the instance for the caller
        // to put elsewhere.
        if (groups[index].size() >= capacity)
            return false;
        // The meshes sit at the origin of their mirrors, so the world position is what tells one
        // mirror from another.
        groups[index].push_back(instance->GetWorldPosition().x);
        return true;
    }

private:
    size_t capacity;
    std::vector<std::vector<float>>& groups;
    size_t index;
};

// Hands the level a function that makes counting groups in place of drawing ones. The function
// captures this object and the groups write to its record, so it has to outlive both.
class CountingRenderer {
public:
    explicit CountingRenderer(size_t room) : capacity(room) {}
    std::function<MeshGroup*()> Maker()
    {
        // The caller takes over the new group; the renderer keeps only the record.
        return [this] { return new CountingGroup(capacity, groups); };
    }
    size_t capacity;
    std::vector<std::vector<float>> groups;  // the x of each instance, by group in order of creation
};

TEST(LevelRuntime, MeshGroupsBatchMirrorsInSlices40Wide)
{
    Level level(nullptr);
    // A mirror without a grouped mesh is left out.
    level.simVehicles.Append(new TrxSimParticle);
    // Given out of order, so neighbours in the list are not neighbours in space and grouping by
    // list order would show.
    for (float x : {60.0f, 0.0f, 100.0f, 20.0f})
    {
        auto* mirror = new TrxSimParticle;
        auto* mesh = new Qov::GroupedIndexedMesh;
        mirror->SetPosition(Vector3(x, 0, 0));
        mirror->AddChild(mesh);
        // The mirror holds its own reference after AddChild, so the test gives up the one it got
        // from new.
        mesh->Release();
        level.simulationRoot->AddChild(mirror);
        level.simParticles.Append(mirror);
    }
    CountingRenderer roomy(8);
    level.BuildMeshGroups(roomy.Maker());
    // The instances at 60 and 100 share one group, and those at 0 and 20 the other. Groups appear
    // in the order in which their first instance is met, so the one with 60 comes first.
    EXPECT_EQ(roomy.groups, (std::vector<std::vector<float>>{{60, 100}, {0, 20}}));
    EXPECT_EQ(level.meshGroups.size(), 2u);

    // A full group hands its slice on to a new one.
    CountingRenderer tight(1);
    level.BuildMeshGroups(tight.Maker());
    // With room for one, 60 and 0 each open a group. Then 100 finds the group of 60 full and opens
    // a third, and 20 finds the group of 0 full and opens a fourth.
    EXPECT_EQ(tight.groups, (std::vector<std::vector<float>>{{60}, {0}, {100}, {20}}));
    // The count is 4 and not 6, since each build replaces the groups of the one before.
    EXPECT_EQ(level.meshGroups.size(), 4u);

    level.ReleaseMirrors();
    level.BuildMeshGroups(tight.Maker());
    // With no mirrors left the build still has to drop the old groups, although it has none to put
    // in their place.
    EXPECT_TRUE(level.meshGroups.empty());
}

// ---- the chase camera

const char* const kVehicleDefinitions =
    "version 1.0\n"
    "Type(truck) { RTType = simobject; SimObject = 16; Physics { Mass = 1.0; }\n"
    "  CameraPosition { Focus = 0.0, 0.0, 1.0; Position = 0.0, -10.0, 5.0; } }\n"
    "Type(cart) { RTType = simobject; SimObject = 17; Physics { Mass = 1.0; } }\n";

// Follows one truck through the whole life of a chase: granted at creation, started by SetActive,
// moved by the level's update, and given up under water or at a phase start.
TEST(LevelRuntime, ChaseCameraFollowsTheMovingVehicleUntilItGoesUnderWater)
{
    RuntimeHost host;
    LoadDefinitions(kVehicleDefinitions);
    TrxObject::SetApplication(&host);
    g_Sim.vehicleCount = 0;  // the mirror is placed by hand here
    Level level(&host);
    // Far below the camera's height of 4, so water plays no part until the level is raised further
    // down.
    level.WaterLevel = -50.0f;

    level.AddSimVehicle("truck", 0, 1.0f, true);
    ASSERT_EQ(level.simVehicles.Count(), 1);
    auto* truck = dynamic_cast<TrxSimObject*>(level.simVehicles.At(0));
    ASSERT_NE(truck, nullptr);
    // The follow is requested while the mirror is being added, before the vehicle is active.
    ASSERT_EQ(host.follows.size(), 1u);
    EXPECT_EQ(host.follows[0], std::make_pair(truck, true));
    // The rig's home is lowered by the ground offset.
    ExpectNear(truck->cameraRig.position, {0, -10, 4});

    truck->MoveCamera({0, 0, 1});  // not followed yet: nothing
    EXPECT_TRUE(host.moves.empty());

    truck->SetActive(true);
    EXPECT_EQ(host.control, std::vector<bool>{false});
    // The solver moved the truck to x 100 and turned it a quarter to the left.
    truck->SetPosition(Vector3(100, 0, 0));
    truck->SetOrientation(Qov::Matrix3::RotationZ(1.5707964f));
    level.Update(0.02f);
    ASSERT_FALSE(host.moves.empty());
    ExpectNear(host.moves.back().position, {110, 0, 4});
    // The focus is lowered by the same offset: its z of 1 becomes 0.
    ExpectNear(host.moves.back().focus, {100, 0, 0});
    ExpectNear(host.moves.back().up, {0, 0, 1});

    truck->MoveCamera({0, 0, 1});
    // The move of 1 along z is applied on top of the home pose, raising 4 to 5, and a request goes
    // out at once without waiting for an update.
    ExpectNear(host.moves.back().position, {110, 0, 5});
    float yaw = truck->cameraRig.yaw;
    // The vehicle is addressed by its solver index, 0. A positive turn lowers the yaw by the same
    // amount.
    level.GetSimGameLink()->TurnChaseCamera(0, 0.25f, 0.0f);
    EXPECT_NEAR(truck->cameraRig.yaw, yaw - 0.25f, 1e-4f);
    // Drops both the move and the turn, so the camera is back at its home relative to the truck's
    // present pose.
    truck->ResetCamera();
    ExpectNear(host.moves.back().position, {110, 0, 4});

    // The camera would be under water: the follow is given up.
    level.WaterLevel = 10.0f;
    level.Update(0.02f);
    EXPECT_EQ(host.follows.back(), std::make_pair(truck, false));
    truck->SetActive(false);
    // Giving up the follow did not switch control back; that came with SetActive(false), and each
    // switch was sent once.
    EXPECT_EQ(host.control, (std::vector<bool>{false, true}));

    // A phase start also drops the follow; a vehicle without a camera never asks.
    host.follows.clear();
    truck->OnPhaseStarted(2, 0);
    EXPECT_EQ(host.follows.size(), 1u);
    level.AddSimVehicle("cart", 1, 0.0f, true);
    level.AddSimVehicle("truck", 2, 0.0f, false);
    EXPECT_EQ(level.simVehicles.Count(), 3);
    // Three vehicles exist but no request was added: the cart has no CameraPosition, and the
    // second truck was added with false as its last argument.
    EXPECT_EQ(host.follows.size(), 1u);

    // The mirrors go while the application pointer and the definitions are still in place, and
    // only then are those two cleared.
    level.ReleaseMirrors();
    TrxObject::SetApplication(nullptr);
    GetObjectPrototypeRegistry().Unload();
}

// ---- the first level load

TEST(LevelRuntime, FirstLevelLoadPreloadsTheSimulationDefinitions)
{
    RuntimeHost host;
    QovTest::TempFolder folder;
    folder.Write("Levels/Pack/Site.level", "version 1.0\nLevel { Budget = 10; }\n");
    // Points the "Data" prefix at the temporary folder, which is where Load then finds Pack/Site.
    Qov::File::SetSubst("Data", folder.Path().c_str(), true);
    LoadDefinitions("version 1.0\n"
                    "Type(a) { RTType = simobject; SimObject = 1; Physics { Mass = 1.0; } }\n"
                    "Type(b) { RTType = simobject; SimObject = 2; Physics { Mass = 1.0; } }\n"
                    "Type(c) { RTType = object; }\n"
                    "Type(d) { RTType = simobject; SimObject = 3; Physics { Mass = 1.0; } }\n"
                    "Type(e) { RTType = simobject; SimObject = 4; Physics { Mass = 1.0; } }\n");
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    {
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Pack", "Site")) << level.GetLastError();
    }
    // There are four simobject definitions, and after each the progress is its number times 95 /
    // 4, cut to a whole: 23.75, 47.5, 71.25 and 95. The plain object c does not count.
    EXPECT_EQ(host.preload, (std::vector<int>{23, 47, 71, 95}));
    EXPECT_TRUE(registry.IsPreloaded());
    TrxObject* prototype = registry.FindPrototype("e");
    // Not an ASSERT, so that a failure here still lets the test reach the Unload at its end.
    EXPECT_NE(prototype, nullptr);
    if (prototype)
        prototype->Release();
    // Only the simobject definitions were preloaded, and looking for another one does not make it.
    EXPECT_EQ(registry.FindPrototype("c"), nullptr);
    {
        Level level(&host);
        ASSERT_TRUE(level.Load("", "Pack", "Site"));
    }
    EXPECT_EQ(host.preload.size(), 4u) << "only the first load preloads";
    // The preloaded state belongs to the registry and outlived both levels, so it has to be
    // cleared here.
    registry.Unload();
    EXPECT_FALSE(registry.IsPreloaded());
}

} // namespace
} // namespace Trellan::Test
