// Spawners: their waves and timings, the objects they release where the spawner stands, their settings kept in
// the level file, and bad ranges that must neither hang nor read outside the type list.
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/TrxSpawner.h"
#include "LevelTestSupport.h"

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace Trellan::Test {
namespace {

constexpr const char* kDefinitions = "version 1.0\n"
                                     "Type(still) { RTType = object; }\n"
                                     "Type(drifter) { RTType = object; OnPathEnd = Die; NoFacing = 1;\n"
                                     "  Path { Duration = 2.0; Position { \"0.0\" = 0.0, 0.0, 0.0; } } }\n"
                                     "Type(spawner) { RTType = spawner; }\n";

// The four ranges of a spawner, each as (minimum, maximum).
void ExpectRanges(const TrxSpawner& s, std::array<float, 2> initial, std::array<float, 2> delay,
                  std::array<int32_t, 2> number, std::array<float, 2> spawnDelay)
{
    EXPECT_EQ((std::array<float, 2>{s.initialDelay[0], s.initialDelay[1]}), initial);
    EXPECT_EQ((std::array<float, 2>{s.delay[0], s.delay[1]}), delay);
    EXPECT_EQ((std::array<int32_t, 2>{s.spawnNumber[0], s.spawnNumber[1]}), number);
    EXPECT_EQ((std::array<float, 2>{s.spawnDelay[0], s.spawnDelay[1]}), spawnDelay);
}

class Spawner : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadDefinitions(kDefinitions);
        SeedSceneRandom(1);
        root = new Qov::Particle();
    }
    void TearDown() override
    {
        root->Release();
        GetObjectPrototypeRegistry().Unload();
    }

    // A spawner loaded from a level node's keys (not yet in a scene).
    static TrxSpawner* Make(const std::string& keys)
    {
        auto* spawner = dynamic_cast<TrxSpawner*>(GetObjectPrototypeRegistry().CreateObject("spawner"));
        if (!spawner)
            return nullptr;
        Qov::ConfigParser parser;
        ParseText(parser, ("version 1.0\nNode(spawner) { " + keys + " }\n").c_str());
        EXPECT_TRUE(spawner->Load(*parser.GetRoot()->GetChild(0)));
        return spawner;
    }

    // The times (seconds since the spawner joined the scene) at which it released an object, over `seconds`.
    static std::vector<float> ReleaseTimes(TrxSpawner& spawner, float dt, float seconds)
    {
        std::vector<float> times;
        const long steps = dt > 0.0f ? std::lround(seconds / dt) : 1000;
        int before = spawner.ChildCount();
        for (long i = 1; i <= steps; ++i)
        {
            spawner.Update(dt);
            for (int n = spawner.ChildCount(); before < n; ++before)
                times.push_back(float(i) * dt);
            before = spawner.ChildCount();
        }
        return times;
    }

    Qov::Particle* root = nullptr;
};

// Fixed ranges give a closed-form timetable: the wave starts on the first step the pause is below 0, its first
// object at once, each next one a spawn delay later (a countdown must drop below 0, so at the step after it
// reaches it); the next wave a delay after the last began.
TEST_F(Spawner, WavesAndTimings)
{
    const struct {
        const char* name;
        const char* keys;
        float dt, seconds;
        std::vector<float> times;
    } cases[] = {
        {"two a wave", "InitialDelay = 1, 1; Delay = 10, 10; SpawnNumber = 2, 2; SpawnDelay = 3, 3;", 0.5f, 16.0f,
         {1.5f, 5.0f, 12.0f, 15.5f}},
        // The objects of a wave come one update apart, not all in one: the countdown drops once a call.
        {"no spawn delay", "InitialDelay = 0, 0; Delay = 100, 100; SpawnNumber = 3, 3; SpawnDelay = 0, 0;", 0.5f,
         5.0f, {0.5f, 1.0f, 1.5f}},
        // A wave cut short by the next one: what was left of it is dropped.
        {"waves overlap", "InitialDelay = 0, 0; Delay = 1, 1; SpawnNumber = 3, 3; SpawnDelay = 5, 5;", 0.25f, 3.0f,
         {0.25f, 1.5f, 2.75f}},
        // Nothing moves in a frame of no time: the update returns even with every delay 0.
        {"dt 0", "InitialDelay = 0, 0; Delay = 0, 0; SpawnNumber = 3, 3; SpawnDelay = 0, 0;", 0.0f, 0.0f, {}},
        // A count that gives no object starts an empty wave; the next wave comes all the same.
        {"no object a wave", "InitialDelay = 0, 0; Delay = 1, 1; SpawnNumber = 0, 0; SpawnDelay = 0, 0;", 0.25f,
         5.0f, {}},
        {"negative count", "InitialDelay = 0, 0; Delay = 1, 1; SpawnNumber = -4, -1; SpawnDelay = 0, 0;", 0.25f,
         5.0f, {}},
        // A wave without end still releases one object a spawn delay.
        {"huge count", "InitialDelay = 0, 0; Delay = 100, 100; SpawnNumber = 2147483647, 2147483647; "
                       "SpawnDelay = 1, 1;", 0.5f, 2.0f, {0.5f, 2.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrxSpawner* spawner = Make(std::string(c.keys) + " Spawn = \"still\";");
        ASSERT_NE(spawner, nullptr);
        spawner->AttachToParent(root);
        const std::vector<float> times = ReleaseTimes(*spawner, c.dt, c.seconds);
        ASSERT_EQ(times.size(), c.times.size());
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], c.times[i], 1e-4f) << "object " << i;
        spawner->DetachFromParent(root);
        spawner->Release();
    }
}

// Objects a wave, by the seeded generator: the count range's maximum itself is never drawn, a fixed range always
// gives its value, and a reversed one stays between its ends.
TEST_F(Spawner, ObjectsPerWave)
{
    const struct {
        const char* range;
        std::set<int> allowed;
        std::set<int> seen;
    } cases[] = {
        {"1, 3", {1, 2}, {1, 2}},
        {"2, 2", {2}, {2}},
        {"3, 1", {1, 2, 3}, {1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.range);
        TrxSpawner* spawner = Make(std::string("InitialDelay = 0, 0; Delay = 1, 1; SpawnDelay = 0, 0; "
                                               "Spawn = \"still\"; SpawnNumber = ") + c.range + ";");
        ASSERT_NE(spawner, nullptr);
        spawner->AttachToParent(root);
        // A wave lasts five steps of 0.25 s: room for every object of it, one a step.
        std::vector<int> starts;
        float lastWave = spawner->GetWaveCountdown();
        for (int i = 0; i < 5 * 200; ++i)
        {
            const int before = spawner->ChildCount();
            spawner->Update(0.25f);
            if (spawner->GetWaveCountdown() > lastWave)
                starts.push_back(before);
            lastWave = spawner->GetWaveCountdown();
        }
        starts.push_back(spawner->ChildCount());
        ASSERT_GT(starts.size(), 100u);
        std::set<int> seen;
        for (size_t w = 1; w < starts.size(); ++w)
        {
            const int count = starts[w] - starts[w - 1];
            EXPECT_TRUE(c.allowed.count(count)) << "wave " << w << ": " << count;
            seen.insert(count);
        }
        EXPECT_EQ(seen, c.seen);
        spawner->DetachFromParent(root);
        spawner->Release();
    }
}

// Without types the countdowns never start; a type the registry does not know uses up its place in the wave
// and makes nothing; a list of several types picks among them, never past its end.
TEST_F(Spawner, TypesOfTheWave)
{
    TrxSpawner* none = Make("InitialDelay = 0, 0; SpawnNumber = 2, 2;");
    ASSERT_NE(none, nullptr);
    none->AttachToParent(root);
    const float pause = none->GetInitialCountdown();
    for (int i = 0; i < 1000; ++i)
        none->Update(0.5f);
    EXPECT_EQ(none->ChildCount(), 0);
    EXPECT_EQ(none->GetInitialCountdown(), pause);
    none->DetachFromParent(root);
    none->Release();

    TrxSpawner* unknown =
        Make("InitialDelay = 0, 0; Delay = 100, 100; SpawnNumber = 2, 2; SpawnDelay = 0, 0; Spawn = \"nosuch\";");
    ASSERT_NE(unknown, nullptr);
    unknown->AttachToParent(root);
    std::vector<int> remaining;
    for (int i = 0; i < 3; ++i)
    {
        unknown->Update(0.5f);
        remaining.push_back(unknown->GetRemaining());
    }
    EXPECT_EQ(remaining, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(unknown->ChildCount(), 0);
    unknown->DetachFromParent(root);
    unknown->Release();

    TrxSpawner* mixed = Make("InitialDelay = 0, 0; Delay = 0.5, 0.5; SpawnNumber = 1, 1; SpawnDelay = 0, 0; "
                             "Spawn = \"nosuch\", \"still\", \"drifter\";");
    ASSERT_NE(mixed, nullptr);
    mixed->AttachToParent(root);
    std::set<std::string> made;
    int waves = 0;
    for (int i = 0; i < 600; ++i)
    {
        const float before = mixed->GetWaveCountdown();
        mixed->Update(0.25f);
        waves += mixed->GetWaveCountdown() > before;
        for (int k = 0; k < mixed->ChildCount(); ++k)
            if (auto* object = dynamic_cast<TrxObject*>(mixed->ChildAt(k)))
                made.insert(object->GetTypeName().Text());
    }
    EXPECT_EQ(made, (std::set<std::string>{"still", "drifter"}));
    EXPECT_GT(waves, 100);
    // Some waves drew the unknown type: fewer objects than waves.
    EXPECT_LT(mixed->ChildCount(), waves);
    mixed->DetachFromParent(root);
    mixed->Release();
}

// Leaving the scene stops the waves (the pause stands still too); joining it again starts the whole initial
// pause anew.
TEST_F(Spawner, DetachingStopsAndAttachingRestartsThePause)
{
    TrxSpawner* spawner =
        Make("InitialDelay = 2, 2; Delay = 100, 100; SpawnNumber = 3, 3; SpawnDelay = 1, 1; Spawn = \"still\";");
    ASSERT_NE(spawner, nullptr);
    EXPECT_FALSE(spawner->IsActive());
    spawner->Update(5.0f);
    EXPECT_EQ(spawner->ChildCount(), 0) << "outside a scene";

    spawner->AttachToParent(root);
    EXPECT_TRUE(spawner->IsActive());
    EXPECT_EQ(spawner->GetInitialCountdown(), 2.0f);
    EXPECT_EQ(ReleaseTimes(*spawner, 0.5f, 3.0f), (std::vector<float>{2.5f}));
    spawner->DetachFromParent(root);
    EXPECT_FALSE(spawner->IsActive());
    EXPECT_FALSE(root->HasChild(spawner));
    const float pause = spawner->GetInitialCountdown();
    EXPECT_TRUE(ReleaseTimes(*spawner, 0.5f, 10.0f).empty());
    EXPECT_EQ(spawner->GetInitialCountdown(), pause);

    spawner->AttachToParent(root);
    EXPECT_EQ(spawner->GetInitialCountdown(), 2.0f);
    EXPECT_EQ(ReleaseTimes(*spawner, 0.5f, 4.5f), (std::vector<float>{2.5f, 4.0f}));
    spawner->DetachFromParent(root);
    spawner->Release();
}

// A released object appears where the spawner stands, turned as it is, once: it hangs below the spawner with
// the zero place and no turn of its own. One that follows a path to a "Die" end is gone after it.
TEST_F(Spawner, ReleasedObjectsStartAtTheSpawnerAndDieAtTheirPathsEnd)
{
    root->SetPosition(Qov::Vector3(1.0f, 2.0f, 3.0f));
    for (const char* type : {"still", "drifter"})
    {
        SCOPED_TRACE(type);
        TrxSpawner* s = Make(std::string("Position = 10.0, 20.0, 5.0; "
                                         "Orientation = 0.0, 1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 1.0; "
                                         "InitialDelay = 0, 0; Delay = 100, 100; SpawnNumber = 1, 1; Spawn = \"") +
                             type + "\";");
        ASSERT_NE(s, nullptr);
        s->AttachToParent(root);
        s->Update(0.5f);
        ASSERT_EQ(s->ChildCount(), 1);
        auto* object = dynamic_cast<TrxSceneObject*>(s->ChildAt(0));
        ASSERT_NE(object, nullptr);
        const Qov::Vector3 at = object->GetWorldPosition();
        const Qov::Vector3 want = s->GetWorldPosition();
        EXPECT_NEAR(at.x, 11.0f, 1e-5f);
        EXPECT_NEAR(at.y, 22.0f, 1e-5f);
        EXPECT_NEAR(at.z, 8.0f, 1e-5f);
        EXPECT_NEAR(at.x, want.x, 1e-5f);
        EXPECT_NEAR(at.y, want.y, 1e-5f);
        const Qov::Quaternion turn = Qov::Particle::LocalToWorldOrientation(s, object->GetOrientationQuaternion());
        const Qov::Quaternion spawnerTurn = Qov::Particle::LocalToWorldOrientation(root, s->GetOrientationQuaternion());
        EXPECT_NEAR(std::fabs(turn.Dot(spawnerTurn)), 1.0f, 1e-5f);
        EXPECT_EQ(object->GetLevel(), s->GetLevel());
        // The drifter's path ends after 2 s and it goes; the still object stays.
        for (int i = 0; i < 6; ++i)
            s->Update(0.5f);
        EXPECT_EQ(s->ChildCount(), std::string(type) == "still" ? 1 : 0);
        s->DetachFromParent(root);
        s->Release();
    }
}

// Save writes every setting, the types as a list only when there are any; loading what was saved gives the
// same spawner.
TEST_F(Spawner, SaveAndLoadRoundTrip)
{
    const struct {
        const char* spawn;
        std::vector<std::string> types;
    } cases[] = {
        {"", {}},
        {"Spawn = \"still\";", {"still"}},
        {"Spawn = \"still\", \"drifter\", \"still\";", {"still", "drifter", "still"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.spawn);
        TrxSpawner* first = Make(std::string("Position = 1.5, -2.0, 3.0; InitialDelay = 1, 2; Delay = 3, 4; "
                                             "SpawnNumber = 5, 6; SpawnDelay = 7, 8; ") + c.spawn);
        ASSERT_NE(first, nullptr);
        Qov::ConfigNode saved;
        first->Save(saved);
        EXPECT_STREQ(saved.ToString().Text(), "spawner");
        EXPECT_EQ(saved.FindChild(Qov::PooledString("Spawn").Handle())->IsEmpty(), c.types.empty());
        TrxSpawner* second = dynamic_cast<TrxSpawner*>(GetObjectPrototypeRegistry().CreateObject("spawner"));
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(second->Load(saved));
        for (TrxSpawner* s : {first, second})
        {
            EXPECT_EQ(s->GetPosition().x, 1.5f);
            EXPECT_EQ(s->GetPosition().y, -2.0f);
            ExpectRanges(*s, {1.0f, 2.0f}, {3.0f, 4.0f}, {5, 6}, {7.0f, 8.0f});
            std::vector<std::string> types;
            for (const Qov::PooledString& type : s->GetSpawnTypes())
                types.push_back(type.Text());
            EXPECT_EQ(types, c.types);
        }
        second->Release();
        first->Release();
    }
}

// The defaults of a spawner the level file says nothing about.
TEST_F(Spawner, Defaults)
{
    TrxSpawner* spawner = Make("");
    ASSERT_NE(spawner, nullptr);
    ExpectRanges(*spawner, {5.0f, 20.0f}, {20.0f, 60.0f}, {1, 3}, {5.0f, 10.0f});
    EXPECT_TRUE(spawner->GetSpawnTypes().IsEmpty());
    spawner->AttachToParent(root);
    EXPECT_GE(spawner->GetInitialCountdown(), 5.0f);
    EXPECT_LT(spawner->GetInitialCountdown(), 20.0f);
    spawner->DetachFromParent(root);
    spawner->Release();
}

} // namespace
} // namespace Trellan::Test
