#pragma once
// The load simulation's operations. The solver lives in g_Sim (SolverState.h); game code reaches it through
// these functions. Positions handed in or out by the read-back functions are in scene axes.
#include "Game/Sim/SimInterfaces.h"
#include "Game/Sim/SolverState.h"

namespace Qov {
class ConfigParser;
struct Quaternion;
}

namespace Trellan {

// ---- life cycle and model (SimModel.cpp, SimDriver.cpp)
bool Sim_Init(SimPrototypeSource* prototypes);
void Sim_Shutdown();
void Sim_SetGameLink(SimGameLink* link);
SimGameLink* Sim_GetGameLink();
void Sim_ReadLevelSetup(const SimLevelSetup& setup);
void Sim_Setup(const SimDesign& design);
void Sim_ResetAndBuild();
void Sim_ResetClocks();
void Sim_BuildModel();
void Sim_DestroyMirrors();
// Returns the new point's index, or -1 when the point array is full.
int Sim_AddPoint(int kind, SimVec3 position, const SimVec3* velocity, float mass, int vehicle, int lifetime,
                 bool noMirror);
void Sim_RemovePoint(int index);
// Returns the new link's index, or -1 when it was refused.
int Sim_AddLink(int a, int b, int type, int quad, int next, int previous, int material, bool notify);
int Sim_AddLink(int a, int b, int type, int quad, int material, bool notify);
void Sim_RemoveLink(int index);
int Sim_AddQuad(int a, int b, int h, int e);
int Sim_FindJointRowNear(SimVec3 position);

// ---- step (SimStep.cpp, SimSolve.cpp)
void Sim_Step();
void Sim_Integrate();
void Sim_CollideLandscape(int point);
void Sim_SplitContactVelocity(SimVec3 velocity, SimVec3 normal, float friction, SimVec3& normalPart,
                              SimVec3& frictionPart);
void Sim_AgePoints();
void Sim_SolveLinks();
void Sim_CheckLinkStrain();
// The relaxation sweeps alone, in either form (the step picks by the vector-processor flag).
void Sim_RelaxLinksScalar();
void Sim_RelaxLinksVector();
bool Sim_VectorFormAvailable();
// The application's processor check; the vector form runs only where it is also built (x86-64 always).
void Sim_SetVectorProcessor(bool present);

// ---- drag (SimDrag.cpp)
void Sim_UpdateQuads();
void Sim_ApplyLinkDrag();
bool Sim_IntersectWater(SimVec3 from, SimVec3 to, float& fraction, SimVec3& hit);

// ---- vehicles (SimVehicles.cpp)
bool Sim_LoadVehicleDefinition(int id);
const VehicleDefinition& Sim_GetVehicleDefinition();
void Sim_SpawnPhaseVehicles();
int Sim_AddVehicle(SimVec3 origin, SimVec3 r0, SimVec3 r1, SimVec3 r2, int id, SimVec3 spawnPosition, bool camera);
void Sim_RemoveVehicle(int index);
void Sim_UpdateVehicleStates();
// Part of each step's vehicle pass: a vehicle that fell, sank or stopped for good is finished without crossing.
void Sim_MarkLostVehicles();
void Sim_DriveVehicle(int index);
void Sim_UpdateVehicleFrame(int index);
// Scene axes: the body's forward axis and up axis, or (0, 1, 0) and (0, 0, 1) while either is zero.
bool Sim_GetVehicleFrame(int index, SimVec3& position, SimVec3& direction, SimVec3& up);
// The same frame as a rotation whose Y axis points along the direction.
bool Sim_GetVehicleFrame(int index, SimVec3& position, Qov::Quaternion& orientation);
void Sim_GetVehicleSpeed(int index, float& speed, float& maxSpeed);

// ---- vehicle contacts (SimContact.cpp)
void Sim_UpdateVehicleBodies();
void Sim_UpdateWheels(int v);
SimVec3 Sim_TyreForce(int v, int wheel, float fraction, SimVec3 rel, SimVec3 normal);
void Sim_DriveCraft(int v);
void Sim_CollideVehicles(int v);
void Sim_CollideVehicleDecks(int v);
SimVec3 Sim_GetVehicleVelocityAt(int v, SimVec3 x);
void Sim_ApplyVehicleImpulse(int v, SimVec3 dv, SimVec3 x);
bool Sim_IntersectVehicle(SimVec3 from, SimVec3 to, int other, SimVec3& hit, SimVec3& normal, float& fraction);
bool Sim_IntersectQuad(SimVec3 from, SimVec3 to, int quad, SimVec3& hit, SimVec3& normal, float& fraction);
bool Sim_IntersectTriangle(SimVec3 from, SimVec3 to, const SimVec3 tri[3], SimVec3 normal, float& fraction);
bool Sim_IntersectPlane(SimVec3 from, SimVec3 to, SimVec3 point, SimVec3 normal, float& fraction);
SimVec3 Sim_TriangleNormal(SimVec3 a, SimVec3 b, SimVec3 c);
// Inverse-distance weights of n positions (n at most 8) at x.
void Sim_InverseDistanceWeights(const SimVec3* positions, int n, SimVec3 x, float* weights);
void Sim_QuadCornerWeights(int quad, SimVec3 x, float weights[4]);

// ---- phases, earthquake, hydraulics (SimPhases.cpp)
void Sim_StartRun();
void Sim_UpdateGroundMotion();
void Sim_UpdatePhase();
void Sim_SetQuakeMagnitude(int magnitude);
int Sim_GetQuakeMagnitude();
void Sim_SetQuakeSound(bool on);
bool Sim_IsQuaking();
bool Sim_HasQuakePhase();
void Sim_QuakeSoundHook(bool on);
int Sim_Random();
void Sim_SeedRandom(uint32_t seed);

// ---- driver and read-back (SimDriver.cpp)
void Sim_Update(int followedVehicle, float dt);
void Sim_SetSpeedRange(int range);
void Sim_SetSpeed(int position);
float Sim_GetSpeedFactor();
void Sim_SetPaused(bool paused);
bool Sim_IsPaused();
int Sim_GetPhase();
int Sim_GetPhaseCount();
int Sim_GetTimeMs();
int Sim_GetBrokenCount();
// Vehicles that reached their end point or drove off past their last waypoint since the last set-up: a test
// that ends with none has carried nothing across.
int Sim_GetArrivedCount();
float Sim_GetAverageMaxStress();
void Sim_CycleDebugView(int mode);
SimVec3 Sim_GetPointPosition(int point);
struct SimLinkState {
    SimVec3 a, b;
    float stressRatio;
    int stressSign;
    float maxStressRatio;
    int maxStressSign;
};
SimLinkState Sim_GetLinkState(int link);
void Sim_GetLinkNeighbours(int link, SimVec3& next, SimVec3& previous);
bool Sim_IsLinkFragment(int link);
void Sim_GetQuadFrame(int quad, SimVec3& centreA, SimVec3& centreB, SimVec3& normal);
int Sim_GetDeckStyle(float y1, float y2);
int Sim_GetQuadStyle(int quad);
bool Sim_RayCastLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal);
bool Sim_IntersectLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal, float& fraction);
void Sim_OnPointHitGround(int point);
void Sim_OnLinkOnGround(int a, int b);
void Sim_SpawnSplash(SimVec3 position, SimVec3 velocity);
// The runtime library's pseudo-random numbers that pick sounds (0 .. 32767).
int Sim_RuntimeRand();
void Sim_SeedRuntimeRand(uint32_t seed);

// ---- log (SimLog.cpp): refusals of full tables and skipped rows, each kind once per set-up
enum SimRefusal : uint32_t {
    kSimRefusePoint = 1u << 0,
    kSimRefuseLink = 1u << 1,
    kSimRefuseQuad = 1u << 2,
    kSimRefuseVehicle = 1u << 3,
    kSimRefuseJointRow = 1u << 4,
    kSimRefuseLinkRow = 1u << 5,
    kSimRefuseLinkType = 1u << 6,
    kSimRefuseLinkEnd = 1u << 7,
    kSimRefusePhase = 1u << 8,
    kSimRefuseSpawn = 1u << 9,
    kSimRefuseWagon = 1u << 10,
    kSimRefuseWaypoint = 1u << 11,
};
void Sim_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Sim_LogRefusal(uint32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
const char* Sim_GetLastLogLine();

// ---- sounds (SimSound.cpp)
constexpr int kSimSoundEvents = 28;
constexpr int kSimPlayingSounds = 24;
void SimSound_SetFrontEnd(SimSoundFrontEnd* frontEnd);
// Reads "sim.sounds.txt" from the "Sound" folder of the data database: "SimSnd<n>" keys of its "SimSounds"
// node name each event's sound. A missing file leaves every event silent.
bool SimSound_Load();
bool SimSound_LoadTable(Qov::ConfigParser& parser, int loadResult);
void SimSound_SetEvent(int event, const char* soundName);
int SimSound_Play(int event, const SimVec3* position, float gain, bool loop, float factor, int fadeInMs);
void SimSound_Stop(int handle, int fadeOutMs);
void SimSound_StopAll();
void SimSound_OnSoundEnded(int handle);
// Slots of the playing table in use.
int SimSound_PlayingCount();

} // namespace Trellan
