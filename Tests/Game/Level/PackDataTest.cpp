// The data the packs stand on, as the game loads it from the build tree: the vehicles, decks and tutorial hints
// the levels and the editor name, and every pack level through the level loader.
#include "Game/Level/Level.h"
#include "Game/Objects/ObjectPrototypeRegistry.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "LevelTestSupport.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/Render3DCore/Camera.h"

#include <cmath>
#include <map>
#include <string>

namespace Trellan::Test {
namespace {

using PackData = BuildDataTest<>;

TEST_F(PackData, DefinitionsBuildWithTheirKindsIdsAndFollowCameras)
{
    ObjectPrototypeRegistry& registry = GetObjectPrototypeRegistry();
    const struct {
        const char* name;
        const char* runtimeType;
        int simObject;      // -1: none
        const char* sprite; // a vehicle's view sprites; null: not followed
    } cases[] = {
        {"train", "simobject", 0, "train"},  {"wagon", "simobject", 3, nullptr},
        {"sedan", "simobject", 16, "car"},   {"lorry", "simobject", 17, "truck"},
        {"hauler", "simobject", 18, "hauler"}, {"boat", "simobject", 32, "boat"},
        {"road_deck", "deck", -1, nullptr},  {"rail_deck", "deck", -1, nullptr},
        {"arrow", "object", -1, nullptr},    {"hint_point", "tpoint", -1, nullptr},
        {"hint_link", "tlink", -1, nullptr}, {"hint_deck", "tdeck", -1, nullptr},
        {"hint_hydraulic", "thydraulic", -1, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ObjectDefinition* d = registry.FindDefinition(c.name);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->runtimeType.Text(), c.runtimeType);
        EXPECT_EQ(d->simObject, c.simObject);
        TrxObject* object = registry.CreateObject(c.name);
        ASSERT_NE(object, nullptr) << d->refusal;
        EXPECT_TRUE(d->refusal.empty()) << d->refusal;
        if (auto* vehicle = dynamic_cast<TrxSimObject*>(object))
        {
            EXPECT_EQ(vehicle->hasCamera, c.sprite != nullptr);
            EXPECT_STREQ(vehicle->SpriteRoot.Text(), c.sprite ? c.sprite : "");
        }
        object->Release();
    }
}

// The packs and their levels, each level loaded through the level loader in turn.
struct PackLevels {
    const char* pack;
    int number, levels;
};

template <class Check> void ForEachPackLevel(ApplicationServices* host, Check check)
{
    const PackLevels packs[] = {{"Tutorial", 0, 4}, {"Easy", 1, 5}, {"Medium", 2, 6}, {"Hard", 3, 6}, {"Complex", 4, 5}};
    for (const PackLevels& p : packs)
        for (int n = 1; n <= p.levels; ++n)
        {
            const std::string name = p.pack + std::to_string(n);
            SCOPED_TRACE(name);
            Level level(host);
            ASSERT_TRUE(level.Load("", p.pack, name.c_str())) << level.GetLastError();
            check(p, n, level);
        }
}

TEST_F(PackData, EveryPackLevelLoadsWithItsCodeAnchorsAndNoDesign)
{
    // Each pack's sky and time of day, by pack number.
    const struct {
        const char* sky;
        float dayTime;
    } worlds[] = {{"day", 0.45f}, {"day", 0.45f}, {"morning", 0.3f}, {"dusk", 0.7f}, {"overcast", 0.5f}};
    ForEachPackLevel(&host, [&](const PackLevels& p, int n, Level& level) {
        EXPECT_TRUE(level.GetWarnings().empty()) << level.GetWarnings().front();
        EXPECT_EQ(level.headerValue, uint32_t(p.number * 100 + n));
        EXPECT_GT(level.points.Count(), 0);
        EXPECT_EQ(level.links.Count(), 0);
        EXPECT_TRUE(level.hasPreview);
        EXPECT_GT(level.Budget, 0);
        // The level's world: its pack's sky, read from its file, at the pack's time of day, and the site's
        // ambient sounds.
        EXPECT_STREQ(level.skyName.Text(), worlds[p.number].sky);
        EXPECT_NE(level.sky, nullptr);
        EXPECT_FLOAT_EQ(level.DayTime, worlds[p.number].dayTime);
        EXPECT_FALSE(level.GetAmbientSounds().empty());
    });
}

// A load test starts from the level's home view: the first vehicle of every phase is in the picture where it
// starts (a car on the road short of the gap, a boat down the river), and so is the road beyond the gap's far edge,
// as the game's camera shows them in the editor's and load test's 3-D view at 1024 x 768.
TEST_F(PackData, EveryPackLevelsHomeViewShowsWhereEachPhasesVehiclesStartAndTheFarSide)
{
    const Qov::PooledString objectKey("Object");
    ForEachPackLevel(&host, [&](const PackLevels&, int, Level& level) {
        Qov::Camera camera;
        camera.SetFieldOfView(2.0f * std::atan(camera.GetHeight() / 2.0f / camera.GetNear()), 1024.0f / 681.0f);
        camera.SetPosition(level.cameraRig.homePosition);
        camera.LookAt(level.cameraRig.homeFocus, Qov::Vector3(0.0f, 0.0f, 1.0f));
        camera.UpdateFrustum();

        // Per phase, the start nearest the gap: along the road for cars and trains, up the river for boats.
        std::map<std::pair<int, bool>, Qov::Vector3> leads;
        for (const Qov::ConfigNode* object : level.objectsNode.Children())
        {
            if (object->GetName() != objectKey.Handle())
                continue;
            int32_t phase = 0;
            Qov::Vector3 at;
            ReadInt(*object, "Phase", phase);
            ASSERT_TRUE(ReadVector(*object, "Position", at));
            const bool road = std::fabs(at.y - 5.0f) < 1.0f;
            auto [lead, added] = leads.try_emplace({phase, road}, at);
            if (!added && (road ? at.x > lead->second.x : at.y > lead->second.y))
                lead->second = at;
        }
        ASSERT_FALSE(leads.empty());
        float farEdge = 0.0f;
        for (const TrxObject* point : level.points)
            farEdge = std::max(farEdge, point->GetPosition().x);
        std::vector<std::pair<std::string, Qov::Vector3>> places = {
            {"the road beyond the far edge", Qov::Vector3(farEdge + 10.0f, 5.0f, 0.0f)}};
        for (const auto& [key, at] : leads)
            places.push_back({"phase " + std::to_string(key.first) + (key.second ? "'s car" : "'s boat"), at});
        for (auto [what, at] : places)
        {
            const Qov::Vector3 world = at;
            EXPECT_TRUE(camera.WorldToScreen(at, 0.03f))
                << what << " at " << world.x << ", " << world.y << ", " << world.z << " shows at " << at.x << ", "
                << at.y << " of the view";
        }
    });
}

// The wheel zooms towards the home view's focus and the camera orbits it: the focus stands above the land, so
// that turning the wheel all the way in from the opening view ends at the nearest zoom, in the air over the site,
// not pressed against a bank with the picture full of grass. The picture there, as the game's camera shows it in
// the editor's 3-D view at 1024 x 768, holds the anchors at the near edge of the gap, where the road meets it, and
// the land hides neither of them.
TEST_F(PackData, TurningTheWheelAllTheWayInFromTheHomeViewEndsAtTheNearestZoomAboveTheLand)
{
    ForEachPackLevel(&host, [&](const PackLevels&, int, Level& level) {
        CameraRig rig = level.cameraRig;
        rig.SetHome();
        Qov::Vector3 hit, normal;
        float t = 0.0f;
        const Qov::Vector3 focus = rig.focus;
        EXPECT_FALSE(level.landMap.IntersectSegment(Qov::Vector3(focus.x, focus.y, focus.z + 1000.0f), focus, hit,
                                                    normal, t))
            << "the focus " << focus.x << ", " << focus.y << ", " << focus.z << " lies under the land";
        for (int i = 0; i < 200; ++i)
            rig.Zoom(-12.0f);
        EXPECT_NEAR((rig.position - rig.focus).Length(), rig.zoomMin, 0.01f);
        EXPECT_FALSE(level.landMap.IntersectSegment(rig.position, rig.focus, hit, normal, t))
            << "the land stands between the camera and its focus";

        Qov::Camera camera;
        camera.SetFieldOfView(2.0f * std::atan(camera.GetHeight() / 2.0f / camera.GetNear()), 1024.0f / 681.0f);
        camera.SetPosition(rig.position);
        camera.LookAt(rig.focus, Qov::Vector3(0.0f, 0.0f, 1.0f));
        camera.UpdateFrustum();
        // The anchors at road height on the gap's near edge: the level holds no other points yet.
        float nearEdge = 0.0f;
        for (const TrxObject* point : level.points)
            if (point->GetPosition().z == 0.0f)
                nearEdge = std::min(nearEdge, point->GetPosition().x);
        int seen = 0;
        for (const TrxObject* point : level.points)
        {
            const Qov::Vector3 anchor = point->GetPosition();
            if (anchor.z != 0.0f || anchor.x != nearEdge)
                continue;
            ++seen;
            Qov::Vector3 at = anchor;
            EXPECT_TRUE(camera.WorldToScreen(at, 0.03f))
                << "the anchor at " << anchor.x << ", " << anchor.y << ", " << anchor.z << " shows at " << at.x
                << ", " << at.y << " of the view";
            // A hit short of the anchor itself hides it; one at the anchor is the ground it stands on.
            EXPECT_FALSE(level.landMap.IntersectSegment(rig.position, anchor, hit, normal, t) && t < 0.99f)
                << "the land hides the anchor at " << anchor.x << ", " << anchor.y << ", " << anchor.z;
        }
        EXPECT_EQ(seen, 2) << "the near edge's road anchor and its twin";
    });
}

// From the home view of every pack level the player turns the wheel far in, tips the view down, pans along the
// valley and zooms again: however often a step presses the camera against a slope, the landscape's collision map
// keeps it the level's distance above the land below it.
TEST_F(PackData, TheCameraStaysAboveTheGroundHoweverThePlayerZoomsTurnsAndPans)
{
    ForEachPackLevel(&host, [&](const PackLevels&, int, Level& level) {
        ASSERT_TRUE(level.cameraRig.limitsEnabled);
        ASSERT_GT(level.cameraRig.landDistance, 0.0f);
        CameraRig rig = level.cameraRig;
        rig.SetHome();
        const float clearance = rig.landDistance - 0.05f;
        // The land's height under a point (the map's flat ground height beyond its edge).
        const auto groundUnder = [&](const Qov::Vector3& at) {
            Qov::Vector3 hit, normal;
            float t = 0.0f;
            return level.landMap.IntersectSegment(Qov::Vector3(at.x, at.y, at.z + 1000.0f),
                                                  Qov::Vector3(at.x, at.y, at.z - 1000.0f), hit, normal, t)
                       ? hit.z
                       : level.landMap.GroundHeight();
        };
        const struct {
            char move;
            float a, b;
            int times;
        } steps[] = {{'z', -12.0f, 0, 60}, {'o', 0.0f, 0.05f, 40}, {'z', -12.0f, 0, 20}, {'p', 4.0f, 0, 30},
                     {'o', 0.1f, 0.05f, 30}, {'p', -4.0f, -2.0f, 40}, {'z', -12.0f, 0, 20}, {'o', 0.0f, -0.05f, 60},
                     {'z', -12.0f, 0, 20}};
        for (const auto& step : steps)
            for (int i = 0; i < step.times; ++i)
            {
                if (step.move == 'z')
                    rig.Zoom(step.a);
                else if (step.move == 'o')
                    rig.Orbit(step.a, step.b);
                else
                    rig.Pan(Qov::Vector3(step.a, step.b, 0.0f));
                const Qov::Vector3 at = rig.position;
                ASSERT_GE(at.z - groundUnder(at), clearance)
                    << "after " << i + 1 << " of '" << step.move << "' the camera at " << at.x << ", " << at.y << ", "
                    << at.z << " is " << at.z - groundUnder(at) << " above the land";
            }
    });
}

} // namespace
} // namespace Trellan::Test
