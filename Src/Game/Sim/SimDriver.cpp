// The boundary between the solver and the game: life cycle, the per-frame driver with its fixed-step
// accumulator and speed control, read-back in scene axes, and the reports that go out to the level.
#include <cmath>
#include <cstring>

#include "Game/Sim/Sim.h"
#include "Game/Sim/SimInternal.h"

namespace Trellan {

// Zero in the image, not built at start: its 4.5 MB would otherwise be written by every program linking the game
// before main, the tools' many short runs included.
constinit SolverState g_Sim{};
SimGameLink* g_SimLink = nullptr;
SimPrototypeSource* g_SimPrototypes = nullptr;

// Types 2 to 7 fill three rows from one definition, so code 14 looks up type 4 and writes rows 4,
// 14 and 24. False means that a definition was needed and not found. Codes that belong to no
// family return true and leave their row as it was.
bool Sim_FillMaterialRow(int code)
{
    MaterialRow* rows = g_Sim.materials;
    if (code == 1) {
        rows[1].compressionLimit = -150.0f * kSimLimitScale;
        rows[1].tensionLimit = 150.0f * kSimLimitScale;
        rows[1].size = 0.5f;
        return true;
    }
    if (code == 11) {
        rows[11].compressionLimit = -100.0f * kSimLimitScale;
        rows[11].tensionLimit = 100.0f * kSimLimitScale;
        rows[11].size = 0.35f;
        return true;
    }
    SimLinkMaterials m;
    // These two are looked up by their whole code and have one row each, so they must be caught
    // before the code is reduced to its last digit.
    if (code == kSimTypeBody || code == kSimTypeCoupling) {
        if (!g_SimPrototypes || !g_SimPrototypes->FindLinkMaterials(code, m))
            return false;
        rows[code] = m.normal;
        return true;
    }
    int t = code % 10;
    if (t < 2 || t > 7)
        return true;
    if (!g_SimPrototypes || !g_SimPrototypes->FindLinkMaterials(t, m))
        return false;
    rows[t] = m.normal;
    rows[t + 10] = m.cross;
    rows[t + 20] = m.quad;
    return true;
}

// A missing definition stops the start at that row, before the step length and speed range are
// set. A null source fails in the same way at the first row that needs a lookup.
bool Sim_Init(SimPrototypeSource* prototypes)
{
    g_SimPrototypes = prototypes;
    // Rows that Sim_FillMaterialRow passes over, such as row 0, must read as zero and not keep
    // values from an earlier start.
    std::memset(g_Sim.materials, 0, sizeof(g_Sim.materials));
    for (int code = 0; code < kSimMaterialRows; ++code) {
        if (!Sim_FillMaterialRow(code)) {
            Sim_Log("Sim: no link definition for material row %d", code);
            return false;
        }
    }
    // Real time: 0.02 s of frame time is paid for each step, so 50 steps run per second.
    g_Sim.stepLength = 0.02f;
    g_Sim.speedRange = 2;
    g_Sim.speedCentre = 1;
    g_Sim.accumulator = 0.0f;
    g_Sim.vectorProcessor = Sim_VectorFormAvailable() ? 1 : 0;
    return true;
}

void Sim_Shutdown()
{
    g_SimPrototypes = nullptr;
    g_SimLink = nullptr;
}

void Sim_SetGameLink(SimGameLink* link) { g_SimLink = link; }
SimGameLink* Sim_GetGameLink() { return g_SimLink; }

// Sends the removals for all that the counts still cover, so it has to run before
// Sim_ResetAndBuild sets those counts to zero. The records and counts themselves stay untouched.
// Points made with noMirror are reported as well, though no OnPointAdded was sent for them.
void Sim_DestroyMirrors()
{
    g_Sim.setUp = 0;
    if (g_SimLink) {
        for (int i = 0; i < g_Sim.vehicleCount; ++i)
            g_SimLink->OnVehicleRemoved(i);
        for (int i = 0; i < g_Sim.linkCount; ++i)
            g_SimLink->OnLinkRemoved(i);
        for (int i = 0; i < g_Sim.quadCount; ++i)
            g_SimLink->OnQuadRemoved(i);
        for (int i = 0; i < g_Sim.pointCount; ++i)
            g_SimLink->OnPointRemoved(i);
    }
    SimSound_StopAll();
}

// Vehicle controls are cleared and the chase camera is turned before the pause test, so the camera
// still answers while the simulation stands still. Steps are then paid for out of the accumulated
// frame time.
void Sim_Update(int followed, float dt)
{
    for (int i = 0; i < g_Sim.vehicleCount; ++i) {
        g_Sim.vehicles[i].throttle = 0.0f;
        g_Sim.vehicles[i].steer = 0.0f;
        g_Sim.vehicles[i].brake = 0.0f;
    }
    SimChaseInput in = {};
    if (g_SimLink && followed >= 0 && followed < g_Sim.vehicleCount && g_SimLink->ReadChaseInput(in)) {
        // Keys act as a rate, so they are scaled by dt, and opposite keys cancel. Holding right
        // for a 0.02 s frame gives a yaw of 0.024, or 0.048 with ctrl.
        float yaw = (static_cast<float>(in.right) - static_cast<float>(in.left)) * 1.2f * dt;
        float pitch = (static_cast<float>(in.down) - static_cast<float>(in.up)) * 0.8f * dt;
        if (in.ctrl) {
            yaw *= 2.0f;
            pitch *= 2.0f;
        }
        if (in.left || in.right || in.up || in.down)
            g_SimLink->TurnChaseCamera(followed, yaw, pitch);
        // Mouse deltas are already an amount of movement and not a rate, so dt does not enter
        // here.
        if (in.ctrl && in.mouseButton && (in.mouseDx != 0.0f || in.mouseDy != 0.0f))
            g_SimLink->TurnChaseCamera(followed, in.mouseDx * 0.005f, in.mouseDy * 0.005f);
    }
    if (g_Sim.paused)
        return;
    // A long stall must not turn into a long burst of steps: a 3 s frame adds just 0.5 s, and the
    // store never holds more than 1 s.
    g_Sim.accumulator += dt < 0.5f ? dt : 0.5f;
    if (g_Sim.accumulator >= 1.0f)
        g_Sim.accumulator = 1.0f;
    // Time that is not used up stays for later frames. At 0.02 s per step, a 0.5 s frame runs five
    // steps and carries 0.4 s over. At triple speed five steps cover about 0.033 s, so below some
    // 30 frames a second the run falls behind the chosen speed.
    for (int steps = 0; steps < 5 && g_Sim.accumulator >= g_Sim.stepLength; ++steps) {
        // Taken before the step so that the break below fires just on the step that crosses the
        // end. A run that was already over goes on stepping at the normal rate.
        const bool wasOver = Sim_GetPhase() > Sim_GetPhaseCount();
        Sim_Step();
        g_Sim.accumulator -= g_Sim.stepLength;
        // The step that ends the last phase ends the frame's steps: the page reads the run's time and verdict after
        // this call, and at a higher speed a further step of the same frame would count in the run's time.
        if (!wasOver && Sim_GetPhase() > Sim_GetPhaseCount())
            break;
    }
    if (g_Sim.quaking && g_SimLink)
        g_SimLink->SetCameraShake(true);
}

// The centre is the real-time position, rounded down: range 4 has its centre at 2. Changing the
// range also returns the speed to real time.
void Sim_SetSpeedRange(int range)
{
    g_Sim.speedRange = range;
    g_Sim.speedCentre = range / 2;
    Sim_SetSpeed(g_Sim.speedCentre);
}

// The step length is the frame time paid per step, so a shorter one runs faster. With centre 2,
// position 4 gives about 0.0067 s, three times real time, and position 0 gives 0.12 s, a sixth of
// it. These ends hold for positions from 0 to twice the centre.
void Sim_SetSpeed(int position)
{
    // Time saved up under the old step length would otherwise be spent at the new rate, as a burst
    // of steps after a change to a faster speed.
    g_Sim.accumulator = 0.0f;
    int c = g_Sim.speedCentre;
    // A range below 2 has its centre at 0 and no room to either side: real time.
    if (c <= 0 || position == c) {
        g_Sim.stepLength = 0.02f;
        return;
    }
    float fc = static_cast<float>(c);
    if (position > c)
        g_Sim.stepLength = 0.02f - 0.013333333f / fc * static_cast<float>(position - c);
    else
        g_Sim.stepLength = 0.02f + 0.099999994f / fc * static_cast<float>(c - position);
}

// The guard covers the state before Sim_Init, when the step length is still zero.
float Sim_GetSpeedFactor() { return g_Sim.stepLength > 0.0f ? 0.02f / g_Sim.stepLength : 1.0f; }
void Sim_SetPaused(bool paused) { g_Sim.paused = paused ? 1 : 0; }
bool Sim_IsPaused() { return g_Sim.paused != 0; }
int Sim_GetPhase() { return g_Sim.currentPhase; }
int Sim_GetPhaseCount() { return g_Sim.phaseCount; }
int Sim_GetTimeMs() { return g_Sim.time; }
int Sim_GetBrokenCount() { return g_Sim.broken; }
int Sim_GetArrivedCount() { return g_Sim.arrived; }

// Each broken link counts as a full 1.0 beside the peak ratios of the links that remain. Two links
// at 0.4 and 0.6 with one broken give 2.0 / 3, about 0.67. With nothing to count the result is 0.
float Sim_GetAverageMaxStress()
{
    float sum = 0.0f;
    int n = 0;
    for (int i = 0; i < g_Sim.linkCount; ++i) {
        const SimLinkRecord& l = g_Sim.links[i];
        if (l.fragment || l.type == kSimTypeBody || l.type == kSimTypeCoupling)
            continue;
        sum += std::fabs(l.maxStressRatio);
        ++n;
    }
    sum += static_cast<float>(g_Sim.broken);
    n += g_Sim.broken;
    return n != 0 ? sum / static_cast<float>(n) : 0.0f;
}

void Sim_CycleDebugView(int mode)
{
    if (!g_Sim.setUp)
        return;
    g_Sim.debugViewMode = mode;
    if (g_SimLink)
        g_SimLink->ShowSimulationScene();
}

namespace {

bool ValidPoint(int p) { return p >= 0 && p < g_Sim.pointCount; }
bool ValidLink(int l) { return l >= 0 && l < g_Sim.linkCount; }
// An index out of range gives the origin, which a caller cannot tell from a real point lying
// there.
SimVec3 ScenePoint(int p) { return ValidPoint(p) ? SimToScene(g_Sim.points[p].position) : SimVec3{0, 0, 0}; }

} // namespace

SimVec3 Sim_GetPointPosition(int point) { return ScenePoint(point); }

SimLinkState Sim_GetLinkState(int link)
{
    SimLinkState s = {};
    if (!ValidLink(link))
        return s;
    const SimLinkRecord& l = g_Sim.links[link];
    s.a = ScenePoint(l.a);
    s.b = ScenePoint(l.b);
    s.stressRatio = l.stressRatio;
    s.stressSign = l.stressSign;
    s.maxStressRatio = l.maxStressRatio;
    s.maxStressSign = l.maxStressSign;
    return s;
}

// The next and previous fields hold point indices, not link indices. A link added without
// neighbours has its own ends in them, so its own end positions come back.
void Sim_GetLinkNeighbours(int link, SimVec3& next, SimVec3& previous)
{
    next = previous = {0.0f, 0.0f, 0.0f};
    if (!ValidLink(link))
        return;
    next = ScenePoint(g_Sim.links[link].next);
    previous = ScenePoint(g_Sim.links[link].previous);
}

bool Sim_IsLinkFragment(int link) { return ValidLink(link) && g_Sim.links[link].fragment != 0; }

void Sim_GetQuadFrame(int quad, SimVec3& centreA, SimVec3& centreB, SimVec3& normal)
{
    centreA = centreB = normal = {0.0f, 0.0f, 0.0f};
    if (quad < 0 || quad >= kSimSlots)
        return;
    // Sim_AddQuad puts the corners of the lower-x end in 0 and 1 and those of the other end in 2
    // and 3, so the two centres are the midpoints of the deck's ends.
    const int* c = g_Sim.quads[quad].corner;
    SimVec3 p[4];
    for (int k = 0; k < 4; ++k)
        p[k] = g_Sim.points[c[k]].position;
    SimVec3 a = (p[0] + p[1]) / 2.0f;
    SimVec3 b = (p[2] + p[3]) / 2.0f;
    centreA = SimToScene(a);
    centreB = SimToScene(b);
    normal = SimToScene(Sim_TriangleNormal(a, p[2], p[3]));
}

namespace {

// The first match in spawn order decides, not the nearest. Ids below 16 give style 2, ids 16 to 31
// give 1, and higher ids are passed over. With no match the style is 1.
int StyleOfFirstSpawn(float zLow, float zHigh, bool closedLow)
{
    for (int i = 0; i < g_Sim.spawnCount; ++i) {
        const SimSpawnRecord& s = g_Sim.spawns[i];
        if (s.id >= 32)
            continue;
        float z = s.position.z;
        if ((closedLow ? z >= zLow : z > zLow) && z < zHigh)
            return s.id < 16 ? 2 : 1;
    }
    return 1;
}

} // namespace

// Solver z runs against the y values given here, so the bounds are negated and swapped. For y1 = 0
// and y2 = 10 the search covers z from -10 up to but not including 0, which includes y2 and leaves
// out y1.
int Sim_GetDeckStyle(float y1, float y2) { return StyleOfFirstSpawn(-y2, -y1, true); }

int Sim_GetQuadStyle(int quad)
{
    if (quad < 0 || quad >= kSimSlots)
        return 1;
    float z0 = g_Sim.points[g_Sim.quads[quad].corner[0]].position.z;
    float z1 = g_Sim.points[g_Sim.quads[quad].corner[1]].position.z;
    return StyleOfFirstSpawn(z0 < z1 ? z0 : z1, z0 < z1 ? z1 : z0, false);
}

bool Sim_RayCastLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal)
{
    float fraction;
    if (!g_SimLink || !g_SimLink->IntersectLandscape(from, to, hit, normal, fraction))
        return false;
    return true;
}

// The counterpart of Sim_RayCastLandscape for callers in solver axes: the ray is converted on the
// way out, the hit and normal on the way back. Both keep their old values when there is no hit.
bool Sim_IntersectLandscape(SimVec3 from, SimVec3 to, SimVec3& hit, SimVec3& normal, float& fraction)
{
    if (!g_SimLink)
        return false;
    SimVec3 h, n;
    if (!g_SimLink->IntersectLandscape(SimToScene(from), SimToScene(to), h, n, fraction))
        return false;
    hit = SimFromScene(h);
    normal = SimFromScene(n);
    return true;
}

void Sim_OnPointHitGround(int point)
{
    if (!g_SimLink || !ValidPoint(point))
        return;
    const SimPoint& p = g_Sim.points[point];
    if (p.position.y > g_Sim.waterLevel)
        g_SimLink->SpawnDust(SimToScene(p.position));
    // Shake and force feedback are kept for mirrored points that are not free. The inner points of
    // a cable are made with noMirror, so a cable falling on the ground raises dust without shaking
    // the camera.
    if (p.kind != kSimFree && !p.noMirror) {
        g_SimLink->PlayForceFeedback(2);
        g_SimLink->SetCameraShake(false);
    }
}

// Spreads dust along the link about every two units. Both indices are used unchecked and must name
// live points.
void Sim_OnLinkOnGround(int a, int b)
{
    if (!g_SimLink)
        return;
    SimVec3 pa = g_Sim.points[a].position;
    SimVec3 d = g_Sim.points[b].position - pa;
    // For a length of 21.3 this gives 21 / 2 = 10, so dust appears at 0.1 to 0.8 of the way from a
    // to b. Links shorter than about 6 give n of 2 or less and no dust, which also keeps n = 0
    // away from the division.
    int n = static_cast<int>(std::nearbyint(SimLength(d) - 0.5f)) / 2;
    for (int i = 1; i <= n - 2; ++i) {
        SimVec3 p = pa + d * (static_cast<float>(i) / static_cast<float>(n));
        // The walk from a ends at the first place at or below the water, so nothing beyond it gets
        // dust, even if the link rises out again.
        if (!(p.y > g_Sim.waterLevel))
            break;
        g_SimLink->SpawnDust(SimToScene(p));
    }
}

void Sim_SpawnSplash(SimVec3 position, SimVec3 velocity)
{
    if (g_SimLink)
        g_SimLink->SpawnSplash(SimToScene(position), SimToScene(velocity));
}

} // namespace Trellan
