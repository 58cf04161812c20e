#pragma once
// Fixtures for the solver tests: object definitions filled by hand, a game link that records what the solver
// reports, and small design builders.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Sim/LandMap.h"
#include "Game/Sim/Sim.h"

namespace Trellan::Test {

inline MaterialRow Material(float elasticity, float compression, float tension, int cycles, float size = 0.0f,
                            float weight = 0.0f)
{
    return {elasticity, compression, tension, cycles, size, weight};
}

class TestPrototypes : public SimPrototypeSource {
public:
    std::map<int, SimLinkMaterials> links;
    std::map<int, SimVehicleSource> vehicles;

    // A definition whose Normal, Cross and Quad records are all the same.
    void SetLink(int simType, MaterialRow row) { links[simType] = {row, row, row}; }

    bool FindLinkMaterials(int simType, SimLinkMaterials& out) override
    {
        auto it = links.find(simType);
        if (it == links.end())
            return false;
        out = it->second;
        return true;
    }
    bool FindVehicleDefinition(int simObject, SimVehicleSource& out) override
    {
        auto it = vehicles.find(simObject);
        if (it == vehicles.end())
            return false;
        out = it->second;
        return true;
    }
};

// Game-like materials: simTypes 2..7, body links 20 and couplings 30.
inline void FillGameMaterials(TestPrototypes& p, int cycles = 15, float size = 0.0f)
{
    for (int t = 2; t <= 7; ++t)
        p.SetLink(t, Material(0.3f, -60.0f * kSimLimitScale, 60.0f * kSimLimitScale, cycles, size, 40.0f));
    p.SetLink(4, Material(0.3f, 0.0f, 80.0f * kSimLimitScale, cycles, size, 10.0f));
    p.SetLink(20, Material(0.25f, -10.0f, 10.0f, 0, 0.0f, 0.0f));
    p.SetLink(30, Material(0.25f, -10.0f, 10.0f, 0, 0.0f, 0.0f));
}

// A box-shaped vehicle centred on its origin (file axes, y forward), four wheels just below its floor: the
// wheels are placed from the centre of the body points.
inline SimVehicleSource BoxVehicle(float mass, float maxSpeed, const char* name)
{
    SimVehicleSource v;
    v.pointCount = 8;
    // Body points 0, 1, 4, 5 form the front face (file y = +2), 2, 3, 6, 7 the rear (file y = -2).
    const float w = 1.0f, h = 0.65f, l = 2.0f;
    v.points[0] = {-w, l, -h};
    v.points[1] = {w, l, -h};
    v.points[4] = {-w, l, h};
    v.points[5] = {w, l, h};
    v.points[3] = {-w, -l, -h};
    v.points[2] = {w, -l, -h};
    v.points[7] = {-w, -l, h};
    v.points[6] = {w, -l, h};
    v.mass = mass;
    v.acceleration = 10.0f;
    v.maxSpeed = maxSpeed;
    v.numOfWheels = 4;
    v.hasWheelSteer = true;
    v.wheelSteer[0] = 1;
    v.wheelSteer[1] = 1;
    v.wheelCount = 4;
    v.wheels[0] = {-w, l - 0.5f, -h + 0.07f};
    v.wheels[1] = {w, l - 0.5f, -h + 0.07f};
    v.wheels[2] = {-w, -l + 0.5f, -h + 0.07f};
    v.wheels[3] = {w, -l + 0.5f, -h + 0.07f};
    v.name = name;
    return v;
}

struct Event {
    std::string what;
    int a;
    int b;
    bool operator==(const Event&) const = default;
};

class RecordingLink : public SimGameLink {
public:
    std::vector<Event> events;
    const LandMap* land = nullptr;
    int dust = 0;
    int splashes = 0;
    int shakes = 0;

    void Add(const char* w, int a = -1, int b = -1) { events.push_back({w, a, b}); }
    int Count(const char* w) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.what == w;
        return n;
    }

    void OnPointAdded(int p) override { Add("PointAdded", p); }
    void OnPointMoved(int f, int t) override { Add("PointMoved", f, t); }
    void OnPointRemoved(int p) override { Add("PointRemoved", p); }
    void OnLinkAdded(int l) override { Add("LinkAdded", l); }
    void OnLinkMoved(int f, int t) override { Add("LinkMoved", f, t); }
    void OnLinkChanged(int l) override { Add("LinkChanged", l); }
    void OnLinkRemoved(int l) override { Add("LinkRemoved", l); }
    void OnQuadAdded(int q) override { Add("QuadAdded", q); }
    void OnQuadRemoved(int q) override { Add("QuadRemoved", q); }
    void OnVehicleAdded(int v, float, bool, const char*) override { Add("VehicleAdded", v); }
    void OnVehicleMoved(int f, int t) override { Add("VehicleMoved", f, t); }
    void OnVehicleRemoved(int v) override { Add("VehicleRemoved", v); }
    void OnPhaseStarted(int p, int t) override { Add("PhaseStarted", p, t); }
    void SpawnDust(SimVec3) override { ++dust; }
    void SpawnSplash(SimVec3, SimVec3) override { ++splashes; }
    void SetCameraShake(bool) override { ++shakes; }
    bool IntersectLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal, float& fraction) override
    {
        return land && land->IntersectSegment(from, to, hit, normal, fraction);
    }
};

// Builds a design from scene positions; links name their points by index.
class DesignBuilder {
public:
    SimDesign design;
    std::vector<int> tokens;

    DesignBuilder() { tokens.resize(20000); }
    int Point(int kind, float x, float y, float z)
    {
        int i = static_cast<int>(design.points.size());
        design.points.push_back({kind, {x, y, z}, &tokens[static_cast<size_t>(i)]});
        return i;
    }
    void Link(int simType, int a, int b, SimDesignLinkKind kind = SimDesignLinkKind::Normal)
    {
        design.links.push_back({simType, kind, &tokens[static_cast<size_t>(a)], &tokens[static_cast<size_t>(b)]});
    }
};

// A solver with the given definitions and a recording link; the state is reset for each test.
class SimFixture : public ::testing::Test {
protected:
    TestPrototypes prototypes;
    RecordingLink link;
    LandMap land;

    void SetUp() override
    {
        std::memset(static_cast<void*>(&g_Sim), 0, sizeof(g_Sim));
        Sim_SeedRuntimeRand(1);
        link.land = &land;
        Sim_SetGameLink(&link);
        SimSound_SetFrontEnd(nullptr);
    }
    void TearDown() override { Sim_Shutdown(); }

    void Init()
    {
        ASSERT_TRUE(Sim_Init(&prototypes));
        Sim_SetGameLink(&link);
    }
    // No ground within reach: the landscape is flat far below.
    void FlatGround(float height) { land.LoadFromMemory(nullptr, 0), SetGround(height); }
    void NoGround() { SetGround(-1.0e6f); }
    // A file that ends after its header leaves an empty map: flat ground at the header's height.
    void SetGround(float height)
    {
        std::vector<uint8_t> bytes = {'L', 'A', 'N', 'D', 'M', 'A', 'P'};
        auto put = [&](const void* v) {
            const uint8_t* p = static_cast<const uint8_t*>(v);
            bytes.insert(bytes.end(), p, p + 4);
        };
        float cell = 10.0f;
        int32_t half = 1;
        put(&height);
        put(&cell);
        put(&half);
        land.LoadFromMemory(bytes.data(), bytes.size());
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            Sim_Step();
    }
};

} // namespace Trellan::Test

namespace Trellan::Test {

// A sound front end that plays everything and remembers what it was asked.
class RecordingSound : public SimSoundFrontEnd {
public:
    std::vector<std::string> played;
    int nextHandle = 1;
    bool QueryFrequency(const char*, float& hz) override
    {
        hz = 22050.0f;
        return true;
    }
    int Create2D(const char* name) override { return Create(name); }
    int Create3D(const char* name) override { return Create(name); }
    void SetPosition(int, SimVec3) override {}
    void SetGain(int, float) override {}
    void SetFrequency(int, int) override {}
    void SetFadeIn(int, int) override {}
    bool Play(int, int) override { return true; }
    void Release(int) override {}
    void Stop(int, int) override {}
    void Destroy(int) override {}
    int Create(const char* name)
    {
        played.push_back(name);
        return nextHandle++;
    }
    // Names every event "Sound/e<number>.sound".
    void Install()
    {
        SimSound_SetFrontEnd(this);
        for (int i = 0; i < kSimSoundEvents; ++i)
            SimSound_SetEvent(i, ("e" + std::to_string(i)).c_str());
    }
    int CountEvent(int first, int last) const
    {
        int n = 0;
        for (const std::string& s : played) {
            int e = std::atoi(s.c_str() + 7);
            n += e >= first && e <= last;
        }
        return n;
    }
};

} // namespace Trellan::Test
