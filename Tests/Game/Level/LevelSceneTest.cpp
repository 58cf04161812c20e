// The level's three scene roots under the application's main scene.
#include "Game/Level/Level.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "LevelTestSupport.h"

#include <vector>

namespace Trellan::Test {
namespace {

// Checks how a Level puts its scene roots under the host's main scene, hands the time of day to
// its host and empties its object lists. SceneHost supplies a real main scene, so the first test
// can look up and count the roots; the other tests use hosts without one. Each test declares its
// host before its Level, so the Level is destroyed while the host still exists.
class SceneHost : public TestHost {
public:
    SceneHost() : scene(new Qov::Particle) {}
    ~SceneHost() override { scene->Release(); }
    Qov::Particle* GetMainScene() override { return scene; }
    Qov::Particle* scene;
};

TEST(LevelScene, RootsShowHideAndSwitchWithTheViewMode)
{
    SceneHost host;
    Level level(&host);
    auto shown = [&](int kind) { return host.scene->HasChild(level.GetRoot(kind)); };

    // The argument combines root kinds as bits: 3 is 1 | 2. Mode 4 then has to take root 2 out and
    // leave root 1 in.
    level.ShowScenes(3);
    level.SetViewMode(4);
    EXPECT_TRUE(shown(1));
    EXPECT_FALSE(shown(2));
    EXPECT_TRUE(shown(4));

    // Showing again moves the root to the end; hiding one that is not shown changes nothing.
    level.ShowScenes(1);
    EXPECT_EQ(host.scene->ChildAt(host.scene->ChildCount() - 1), level.GetRoot(1));
    level.HideScenes(2);
    EXPECT_EQ(host.scene->ChildCount(), 2);

    // Any other mode only releases the mirrors.
    auto* mirror = new TrxSimParticle;
    level.simulationRoot->AddChild(mirror);
    // The mirror is entered in both the root and the list, so the release has to clear it from
    // each.
    level.simParticles.Append(mirror);
    level.SetViewMode(3);
    EXPECT_EQ(level.simParticles.Count(), 0);
    EXPECT_EQ(level.simulationRoot->ChildCount(), 0);
    EXPECT_TRUE(shown(4));

    level.SetViewMode(2);
    EXPECT_TRUE(shown(2));
    EXPECT_FALSE(shown(4));
    level.Deactivate();
    EXPECT_EQ(host.scene->ChildCount(), 0);
}

TEST(LevelScene, ActivatingAndTheSliderPassTheTimeOfDayOn)
{
    struct DayHost : TestHost {
        void NotifyDayTime(float time) override { notified.push_back(time); }
        std::vector<float> notified;
    } host;
    Level level(&host);
    level.DayTime = 0.75f;
    level.Activate();
    level.SetDayTime(0.25f);
    // Activate sends the stored 0.75 first; SetDayTime then sends 0.25 and stores it.
    EXPECT_EQ(host.notified, (std::vector<float>{0.75f, 0.25f}));
    EXPECT_EQ(level.DayTime, 0.25f);
    level.Deactivate();
}

TEST(LevelScene, ReleasingAListKeepsItsCapacity)
{
    TestHost host;
    Level level(&host);
    for (int i = 0; i < 3; ++i)
    {
        auto* object = new TrxSimParticle;
        level.designRoot->AddChild(object);
        level.points.Append(object);
    }
    size_t capacity = level.points.Capacity();
    level.ReleaseList(level.points, Level::kDesign);
    EXPECT_EQ(level.points.Count(), 0);
    EXPECT_EQ(level.points.Capacity(), capacity);
    EXPECT_EQ(level.designRoot->ChildCount(), 0);
}

} // namespace
} // namespace Trellan::Test
