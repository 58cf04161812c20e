#pragma once
// The load simulation's single state: fixed-capacity arrays of plain records addressed by index.
#include <cstdint>

#include "Game/Sim/SimVector.h"

namespace Trellan {

constexpr int kSimSlots = 16384;         // points, links, quads, joint rows and link rows
constexpr int kSimPointLimit = 10000;    // an add is refused once the count exceeds this
constexpr int kSimMaxVehicles = 512;
constexpr int kSimMaxPhases = 32;
constexpr int kSimMaxSpawns = 64;
constexpr int kSimMaxWagons = 32;
constexpr int kSimMaxWaypoints = 32;
constexpr int kSimMaterialRows = 32;
constexpr int kSimLifetimeForever = 10000;
constexpr float kSimGravity = 0.00392f;
constexpr float kSimDamping = 0.99999f;
constexpr float kSimLimitScale = 0.0004f;  // material files give limits in units of 1/2500 m

// Point kinds.
enum : int32_t {
    kSimAnchor = 0,
    kSimPlain = 1,
    kSimJoint = 2,
    kSimCablePoint = 3,
    kSimHalfA = 4,
    kSimHalfB = 5,
    kSimFree = 10,
};

// Link type codes with a fixed meaning.
enum : int32_t {
    kSimTypeCable = 4,
    kSimTypeHydraulic = 7,
    kSimTypeBody = 20,
    kSimTypeCoupling = 30,
};

struct SimPoint {
    SimVec3 position;
    SimVec3 previous;
    SimVec3 rest;
    SimVec3 velocity;
    SimVec3 velocityCopy;
    int32_t kind;
    int32_t noMirror;
    float mass;
    float damping;
    float gravity;
    float bounce;
    float friction;
    int32_t linkCount;
    int32_t vehicle;
    int32_t lifetime;
    int32_t collides;
    int32_t contact;  // 0 never struck, 1 struck during this step, 2 struck earlier
};

struct SimLinkRecord {
    int32_t a;
    int32_t b;
    int32_t type;
    int32_t material;
    int32_t state;  // 10000 alive, -1 broken, -2 buried
    float restLength;
    float originalLength;
    int32_t stressSign;
    float stressRatio;
    int32_t maxStressSign;
    float maxStressRatio;
    int32_t quad;
    int32_t fragment;
    int32_t next;
    int32_t previous;
    float elasticity;
    float compressionLimit;
    float tensionLimit;
    int32_t cycles;
    int32_t warned;
};

struct SimQuadRecord {
    int32_t alive;
    int32_t corner[4];
};

struct SimPhaseRecord {
    int32_t type;
    int32_t earthquake;
    int32_t duration;   // milliseconds
    int32_t remaining;  // milliseconds
    int32_t strength;
};

struct SimJointRow {
    int32_t kind;
    SimVec3 position;    // solver axes
    const void* object;  // the design point it was built from
};

struct SimLinkRow {
    int32_t type;
    int32_t material;
    int32_t deck;
    int32_t a;
    int32_t b;
};

struct MaterialRow {
    float elasticity;
    float compressionLimit;
    float tensionLimit;
    int32_t cycles;
    float size;
    float weight;  // mass per metre
};
static_assert(sizeof(MaterialRow) == 24, "six 32-bit values");

struct VehicleDefinition {
    SimVec3 bodyPoints[8];
    float mass;
    float acceleration;
    float maxSpeed;
    int32_t numOfWheels;
    int32_t wheelSteer[4];
    SimVec3 wheels[4];
    float groundOffset;
    float frontExtent;
    float rearExtent;
    char name[128];
};

struct SimSpawnRecord {
    int32_t id;
    int32_t wagonCount;
    int32_t wagons[kSimMaxWagons];
    int32_t phaseMask[kSimMaxPhases];
    int32_t camera;
    SimVec3 position;
    SimVec3 r0, r1, r2;
    int32_t waypointCount;
    SimVec3 waypoints[kSimMaxWaypoints];
    int32_t endPoint;
};

struct SimVehicleRecord {
    int32_t id;
    int32_t lastOfTrain;
    float throttle, steer, brake;
    float wheelSpin[4];
    float steerAngle;
    SimVec3 centre;
    SimVec3 axisX, axisY, axisZ;
    SimVec3 velocity;
    float radius;
    float arrivalRadius;
    float mass;
    float volume;
    float acceleration, maxSpeed;
    int32_t wheelCount;
    int32_t wheelSteer[4];
    SimVec3 wheels[4];
    float wheelAngle[4];
    int32_t frameRef[3];
    int32_t bodyCount;
    int32_t bodyPoints[8];
    int32_t faceCount;
    int32_t faces[6][4];
    float faceDrag[6];
    int32_t waypoint;
    int32_t waypointCount;
    int32_t endPoint;
    int32_t finished;
    SimVec3 waypoints[kSimMaxWaypoints];
    // Whether the vehicle can still cross: the waypoint it was last measured against, the nearest it came to that
    // waypoint, the steps since it last came nearer by a stride and the steps its body has been under water.
    int32_t trackedWaypoint;
    float nearest;
    int32_t stalledSteps;
    int32_t sunkenSteps;
    // 1 once it fell, sank or stopped for good: its part of the test is over without it crossing.
    int32_t lost;
};

struct SolverState {
    SimPoint points[kSimSlots];
    SimLinkRecord links[kSimSlots];
    SimQuadRecord quads[kSimSlots];
    SimJointRow jointRows[kSimSlots];
    SimLinkRow linkRows[kSimSlots];
    SimVehicleRecord vehicles[kSimMaxVehicles];
    SimPhaseRecord phases[kSimMaxPhases];  // phase p at index p - 1
    SimSpawnRecord spawns[kSimMaxSpawns];
    MaterialRow materials[kSimMaterialRows];
    VehicleDefinition vehicleDefinition;

    int32_t pointCount, linkCount, quadCount, vehicleCount;
    int32_t jointRowCount, linkRowCount;
    int32_t spawnCount;
    int32_t phaseCount;
    int32_t currentPhase;
    int32_t time;
    int32_t started;
    int32_t broken;
    int32_t arrived;  // vehicles past their end point or last waypoint since the set-up
    int32_t paused;
    float waterLevel;
    SimVec3 current;
    SimVec3 wind;
    int32_t quakeMagnitude;
    float groundOffsetX, groundOffsetZ;
    int32_t quaking;
    int32_t buriedTestCounter;
    int32_t vectorProcessor;
    int32_t setUp;
    int32_t debugViewMode;
    int32_t rumbleHandle;
    float stepLength;
    float accumulator;
    int32_t speedRange;
    int32_t speedCentre;
    uint32_t refusedMask;  // which capacities refused an add since the last set-up (logged once each)
};

// The one state of the process.
extern SolverState g_Sim;

// Fills one row of the material table; false when the definition that the row needs is missing.
bool Sim_FillMaterialRow(int code);

} // namespace Trellan
