#pragma once
// What the solver takes from the game and tells it. The level model implements these; tests fill and
// record them directly.
#include <cstdint>
#include <vector>

#include "Game/Sim/SolverState.h"

namespace Trellan {

// The Normal, Cross and Quad records of one link definition.
struct SimLinkMaterials {
    MaterialRow normal;
    MaterialRow cross;
    MaterialRow quad;
};

// A sim-object definition as its file gives it (file axes: x, y, z with z up).
struct SimVehicleSource {
    int pointCount = 0;  // "Point" children, at most 8 are used
    SimVec3 points[8] = {};
    float mass = 0.0f;
    float acceleration = 0.0f;
    float maxSpeed = 0.0f;
    int numOfWheels = 0;
    bool hasWheelSteer = false;  // "WheelSteer" was an array of integers
    int wheelSteer[4] = {};
    int wheelCount = 0;  // "Wheel" children, at most 4 are used
    SimVec3 wheels[4] = {};
    const char* name = "";
};

// The object definitions, found by their "SimType" or "SimObject" number.
class SimPrototypeSource {
public:
    virtual ~SimPrototypeSource() = default;
    // False when no definition has this "SimType" or it is not a link.
    virtual bool FindLinkMaterials(int simType, SimLinkMaterials& out) = 0;
    // False when no definition has this "SimObject" or it is not a sim object.
    virtual bool FindVehicleDefinition(int simObject, SimVehicleSource& out) = 0;
};

// Keys and mouse that turn the chase camera, read by the game while its window is active.
struct SimChaseInput {
    bool left, right, up, down, ctrl, mouseButton;
    float mouseDx, mouseDy;
};

// Everything the solver reports outward. Element indices follow the moves reported here; positions and
// velocities are in scene axes.
class SimGameLink {
public:
    virtual ~SimGameLink() = default;
    virtual void OnPointAdded(int) {}
    virtual void OnPointMoved(int, int) {}
    virtual void OnPointRemoved(int) {}
    virtual void OnLinkAdded(int) {}
    virtual void OnLinkMoved(int, int) {}
    virtual void OnLinkChanged(int) {}
    virtual void OnLinkRemoved(int) {}
    virtual void OnQuadAdded(int) {}
    virtual void OnQuadRemoved(int) {}
    virtual void OnVehicleAdded(int /*vehicle*/, float /*height*/, bool /*camera*/, const char* /*definition*/) {}
    virtual void OnVehicleMoved(int, int) {}
    virtual void OnVehicleRemoved(int) {}
    virtual void OnPhaseStarted(int /*phase*/, int /*type*/) {}
    virtual void SpawnDust(SimVec3 /*position*/) {}
    virtual void SpawnSplash(SimVec3 /*position*/, SimVec3 /*velocity*/) {}
    // random: restart at a random point with a random curve; otherwise from the beginning, standard curve.
    virtual void SetCameraShake(bool /*random*/) {}
    virtual void PlayForceFeedback(int /*effect*/) {}
    // The current level's landscape; false without a level or without a hit.
    virtual bool IntersectLandscape(SimVec3 /*from*/, SimVec3 /*to*/, SimVec3& /*hit*/, SimVec3& /*normal*/,
                                    float& /*fraction*/)
    {
        return false;
    }
    // False while the display window is not active.
    virtual bool ReadChaseInput(SimChaseInput&) { return false; }
    virtual void TurnChaseCamera(int /*vehicle*/, float /*yaw*/, float /*pitch*/) {}
    virtual void ShowSimulationScene() {}
};

// The player's design as the level holds it.
enum class SimDesignLinkKind { Normal, Cross, Deck };

struct SimDesignPoint {
    int kind;
    SimVec3 position;  // scene axes
    const void* object;
};

struct SimDesignLink {
    int simType;  // -1 when the definition has no "SimType"
    SimDesignLinkKind kind;
    const void* pointA;
    const void* pointB;
};

struct SimDesign {
    std::vector<SimDesignPoint> points;
    std::vector<SimDesignLink> links;
    uint32_t uid[4] = {};
};

// The level's test set-up.
struct SimPhaseModifier {
    int index = 0;            // the "Phase" child's value, counted from 0
    bool earthquake = false;  // its "Type" is "EarthQuake"
    int strength = 0;
    float duration = 0.0f;    // seconds
};

struct SimSpawnInput {
    int type = 0;
    std::vector<int> carTypes;
    std::vector<int> phases;  // counted from 0
    bool camera = true;
    SimVec3 position = {};    // scene axes
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<SimVec3> waypoints;  // scene axes
    int endPoint = -1;               // -1 when absent
};

struct SimLevelSetup {
    float waterLevel = 0.0f;
    float wind = 0.0f;
    float water = 0.0f;
    std::vector<int> phaseTypes;  // empty when the phases value is not an integer or integer array
    std::vector<SimPhaseModifier> phaseModifiers;
    std::vector<SimSpawnInput> objects;
};

// The least of the engine's sound front end that the simulation sounds use; none while sound is off.
class SimSoundFrontEnd {
public:
    virtual ~SimSoundFrontEnd() = default;
    virtual bool QueryFrequency(const char* name, float& hz) = 0;
    virtual int Create2D(const char* name) = 0;
    virtual int Create3D(const char* name) = 0;
    virtual void SetPosition(int handle, SimVec3 scenePosition) = 0;
    virtual void SetGain(int handle, float gain) = 0;
    virtual void SetFrequency(int handle, int hz) = 0;
    virtual void SetFadeIn(int handle, int ms) = 0;
    virtual bool Play(int handle, int flags) = 0;
    virtual void Release(int handle) = 0;
    virtual void Stop(int handle, int fadeOutMs) = 0;
    virtual void Destroy(int handle) = 0;
};

} // namespace Trellan
