// The load test's phases: vehicles, releasing and restoring joints with the hydraulics, timed phases and the
// earthquake that shakes the anchors.
#include <cmath>
#include <cstring>

#include "Game/Sim/Sim.h"
#include "Game/Sim/SimInternal.h"

namespace Trellan {

// Clears the wind, water, phase and spawn state, then refills it from setup. The phase types are
// read before the modifiers because a modifier's index is checked against phaseCount, which must
// be final by then. A list longer than its table is cut at the limit and reported, and the entries
// before the cut stay in use. currentPhase is left alone; Sim_StartRun sets it.
void Sim_ReadLevelSetup(const SimLevelSetup& setup)
{
    g_Sim.wind = {0.0f, 0.0f, setup.wind};
    g_Sim.current = {0.0f, 0.0f, setup.water};
    g_Sim.waterLevel = 0.0f;
    std::memset(g_Sim.phases, 0, sizeof(g_Sim.phases));
    g_Sim.phaseCount = 0;
    for (SimSpawnRecord& r : g_Sim.spawns)
        r = SimSpawnRecord{};
    g_Sim.spawnCount = 0;
    g_Sim.refusedMask = 0;
    g_Sim.waterLevel = setup.waterLevel;

    int count = static_cast<int>(setup.phaseTypes.size());
    if (count > kSimMaxPhases) {
        Sim_LogRefusal(kSimRefusePhase, "Sim: level has %d phases; only the first %d are used", count,
                       kSimMaxPhases);
        count = kSimMaxPhases;
    }
    g_Sim.phaseCount = count;
    for (int i = 0; i < count; ++i)
        g_Sim.phases[i].type = setup.phaseTypes[static_cast<size_t>(i)];

    for (const SimPhaseModifier& m : setup.phaseModifiers) {
        // The index counts from zero. The check also drops modifiers for phases that were cut off
        // by the limit above.
        if (m.index < 0 || m.index >= g_Sim.phaseCount)
            continue;
        if (!m.earthquake)
            continue;
        SimPhaseRecord& p = g_Sim.phases[m.index];
        p.earthquake = 1;
        p.strength = m.strength;
        // Stores whole thousandths. Subtracting a half drops a fraction: 1250.4 becomes 1249.9 and
        // rounds to 1250. In the default rounding mode ties go to the even number, so 1250 and
        // 1251 both end as 1250.
        p.duration = static_cast<int32_t>(std::nearbyint(m.duration * 1000.0f - 0.5f));
    }

    for (const SimSpawnInput& in : setup.objects) {
        if (g_Sim.spawnCount >= kSimMaxSpawns) {
            Sim_LogRefusal(kSimRefuseSpawn, "Sim: level has more than %d vehicle entries; the rest are left out",
                           kSimMaxSpawns);
            break;
        }
        SimSpawnRecord& s = g_Sim.spawns[g_Sim.spawnCount++];
        s.id = in.type;
        for (int car : in.carTypes) {
            if (s.wagonCount >= kSimMaxWagons) {
                Sim_LogRefusal(kSimRefuseWagon, "Sim: more than %d wagons in a train; the rest are left out",
                               kSimMaxWagons);
                break;
            }
            s.wagons[s.wagonCount++] = car;
        }
        for (int phase : in.phases) {
            if (phase >= 0 && phase < kSimMaxPhases)
                s.phaseMask[phase] = 1;
        }
        s.camera = in.camera ? 1 : 0;
        s.position = SimFromScene(in.position);
        const float* o = in.orientation;
        s.r0 = {o[0], o[1], o[2]};
        s.r1 = {o[6], o[7], o[8]};
        // The second and third rows trade places. The swap flips the determinant's sign and the
        // negation flips it back, so a rotation stays a rotation and is not mirrored.
        s.r2 = -SimVec3{o[3], o[4], o[5]};
        for (const SimVec3& w : in.waypoints) {
            if (s.waypointCount >= kSimMaxWaypoints) {
                Sim_LogRefusal(kSimRefuseWaypoint, "Sim: more than %d waypoints; the rest are left out",
                               kSimMaxWaypoints);
                break;
            }
            s.waypoints[s.waypointCount++] = SimFromScene(w);
        }
        // A negative end point means the number of waypoints kept, so this must follow the loop:
        // with three stored and -1 given, it becomes 3.
        s.endPoint = in.endPoint >= 0 ? in.endPoint : s.waypointCount;
    }
}

// Phases are numbered from 1, and 0 keeps Sim_UpdatePhase idle. The first phase's vehicles are not
// spawned here but in Sim_UpdatePhase, once the clock allows it.
void Sim_StartRun()
{
    g_Sim.currentPhase = 1;
    int type = g_Sim.phaseCount >= 1 ? g_Sim.phases[0].type : 0;
    if (g_SimLink)
        g_SimLink->OnPhaseStarted(1, type);
}

void Sim_SetQuakeMagnitude(int magnitude) { g_Sim.quakeMagnitude = magnitude; }
int Sim_GetQuakeMagnitude() { return g_Sim.quakeMagnitude; }
void Sim_SetQuakeSound(bool on) { Sim_QuakeSoundHook(on); }
bool Sim_IsQuaking() { return g_Sim.quaking != 0; }

bool Sim_HasQuakePhase()
{
    for (int i = 0; i < g_Sim.phaseCount; ++i) {
        if (g_Sim.phases[i].earthquake == 1)
            return true;
    }
    return false;
}

// Sets the flag that makes Sim_UpdateGroundMotion shake the anchors, besides switching the rumble.
// Sim_UpdatePhase calls it with the wanted state step after step, so it acts only on a change;
// otherwise the loop would be started again each time.
void Sim_QuakeSoundHook(bool on)
{
    int flag = on ? 1 : 0;
    if (flag == g_Sim.quaking)
        return;
    if (g_Sim.quaking && g_Sim.rumbleHandle > 0) {
        SimSound_Stop(g_Sim.rumbleHandle, 1000);
        // Forgotten at once although the sound is still fading, so that a new earthquake can start
        // its own rumble.
        g_Sim.rumbleHandle = 0;
    }
    g_Sim.quaking = flag;
    // If no sound can be played the handle stays 0 and the earthquake runs silently, with no new
    // attempt until the flag changes again.
    if (on && g_Sim.rumbleHandle <= 0)
        g_Sim.rumbleHandle = SimSound_Play(21, nullptr, 1.0f, true, 1.0f, 500);
}

// The offset is a random walk that loses a fifth of its size per step, so it stays bounded while
// new kicks arrive. During an earthquake it pushes the anchors; afterwards they creep back to
// rest.
void Sim_UpdateGroundMotion()
{
    g_Sim.groundOffsetX *= 0.8f;
    g_Sim.groundOffsetZ *= 0.8f;
    const int n = g_Sim.pointCount;
    if (g_Sim.quaking) {
        // Magnitude 5 gives 1/450000 and magnitude 7 gives 1/50000, nine times as strong. The
        // draws below run from -1000 to 999, so a kick at 7 is at most 0.02. X draws before z, and
        // swapping them would change how a level shakes.
        float k = 1.0f / static_cast<float>(1450000 - g_Sim.quakeMagnitude * 200000);
        g_Sim.groundOffsetX += static_cast<float>(Sim_Random() % 2000 - 1000) * k;
        g_Sim.groundOffsetZ += static_cast<float>(Sim_Random() % 2000 - 1000) * k;
        for (int i = 0; i < n; ++i) {
            SimPoint& p = g_Sim.points[i];
            if (p.kind != kSimAnchor)
                continue;
            float dx = 5.0f * g_Sim.groundOffsetX;
            // A step that would carry the anchor more than 0.3 from rest is taken the other way:
            // at 0.25 with a step of 0.1 it goes to 0.15, not 0.35.
            if (std::fabs(p.position.x - p.rest.x + dx) > 0.3f)
                dx = -dx;
            p.position.x += dx;
            float dz = 5.0f * g_Sim.groundOffsetZ;
            if (std::fabs(p.position.z - p.rest.z + dz) > 0.3f)
                dz = -dz;
            p.position.z += dz;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        SimPoint& p = g_Sim.points[i];
        if (p.kind != kSimAnchor)
            continue;
        // The margin equals the step, so an anchor stops within 0.01 of rest instead of hopping
        // back and forth across it. From 0.3 away that takes about 29 steps.
        if (p.position.x > p.rest.x + 0.01f)
            p.position.x -= 0.01f;
        else if (p.position.x < p.rest.x - 0.01f)
            p.position.x += 0.01f;
        if (p.position.z > p.rest.z + 0.01f)
            p.position.z -= 0.01f;
        else if (p.position.z < p.rest.z - 0.01f)
            p.position.z += 0.01f;
    }
}

namespace {

float HydraulicStep(const SimLinkRecord& l)
{
    // The step is largest halfway between the two ends of the stroke, 0.5 L and L: 0.035 at 0.75 L
    // and 0.01 at either end. It never reaches zero within that range, so the movement always
    // finishes.
    float L = l.originalLength;
    return 0.1f * (0.35f - std::fabs(l.restLength - 0.75f * L) / L);
}

// Splits every joint into two halves; true when any joint was split.
bool SplitJoints()
{
    bool any = false;
    for (int j = 0; j < g_Sim.pointCount;) {
        if (g_Sim.points[j].kind != kSimJoint) {
            ++j;
            continue;
        }
        SimPoint joint = g_Sim.points[j];
        SimSound_Play(6, &joint.position, 1.0f, false, 1.0f, 0);
        float half = joint.mass * 0.5f;
        int p4 = Sim_AddPoint(kSimHalfA, joint.position, &joint.velocity, half, -1, kSimLifetimeForever, false);
        if (p4 < 0) {
            ++j;
            continue;
        }
        // Both halves must exist before any link is touched. If the second cannot be added, the
        // first is taken back and the joint stays whole.
        int p5 = Sim_AddPoint(kSimHalfB, joint.position, &joint.velocity, half, -1, kSimLifetimeForever, false);
        if (p5 < 0) {
            Sim_RemovePoint(p4);
            ++j;
            continue;
        }
        // Set only for a completed split. Joints that cannot be split for lack of points therefore
        // do not hold up the phase, which waits while this function returns true.
        any = true;
        for (int i = 0; i < g_Sim.linkCount; ++i) {
            SimLinkRecord& l = g_Sim.links[i];
            for (int end = 0; end < 2; ++end) {
                int& e = end == 0 ? l.a : l.b;
                int& follower = end == 0 ? l.next : l.previous;
                int other = end == 0 ? l.b : l.a;
                if (e == j) {
                    // Links reaching more than 1.0 toward positive x go to p5, the others to p4.
                    // With the joint at x = 10, a far end at 12 picks p5, while 10.5 or 8 picks
                    // p4.
                    int side = joint.position.x + 1.0f < g_Sim.points[other].position.x ? p5 : p4;
                    e = side;
                    g_Sim.points[j].linkCount -= 1;
                    // The counts must follow the links: Sim_AgePoints expires a point whose count
                    // is zero, which also clears away a half that received no link.
                    g_Sim.points[side].linkCount += 1;
                    if (l.quad >= 0 && l.quad < g_Sim.quadCount) {
                        int* c = g_Sim.quads[l.quad].corner;
                        for (int k = 0; k < 4; ++k) {
                            // A quad is always divided the same way, its first two corners to p5
                            // and the last two to p4, whichever half its link went to.
                            if (c[k] == j)
                                c[k] = k < 2 ? p5 : p4;
                        }
                    }
                    if (follower == j)
                        follower = side;
                } else if (follower == j) {
                    // This end is not on the joint but its follower is, so the half is chosen by
                    // where this end lies.
                    follower = joint.position.x + 1.0f < g_Sim.points[e].position.x ? p5 : p4;
                }
            }
        }
        // Removal comes last, when nothing refers to j any more. Another point may now be at j, so
        // j is not advanced.
        Sim_RemovePoint(j);
    }
    return any;
}

// Joins halves that have met again; true while any half is left.
bool JoinHalves()
{
    bool any = false;
    for (int i = 0; i < g_Sim.pointCount; ++i) {
        int ki = g_Sim.points[i].kind;
        if (ki != kSimHalfA && ki != kSimHalfB)
            continue;
        // Also set for a pair joined in this call, so the phase ends one step after the last join
        // at the earliest.
        any = true;
        int partnerKind = ki == kSimHalfA ? kSimHalfB : kSimHalfA;
        for (int j = i + 1; j < g_Sim.pointCount; ++j) {
            if (g_Sim.points[j].kind != partnerKind)
                continue;
            const SimPoint& pi = g_Sim.points[i];
            const SimPoint& pj = g_Sim.points[j];
            SimVec3 s = (pj.position + pj.velocityCopy) - (pi.position + pi.velocityCopy);
            float len = SimLength(s);
            if (len < 0.1f) {
                SimVec3 pos = pi.position;
                SimVec3 vel = pi.velocity;
                SimSound_Play(6, &pos, 1.0f, false, 1.0f, 0);
                // Undoes the halving in SplitJoints; it relies on both halves having equal mass.
                // If no point can be added, the halves remain and the next step tries again.
                int n = Sim_AddPoint(kSimJoint, pos, &vel, pi.mass * 2.0f, -1, kSimLifetimeForever, false);
                if (n < 0)
                    continue;
                for (int k = 0; k < g_Sim.linkCount; ++k) {
                    SimLinkRecord& l = g_Sim.links[k];
                    // The followers too: cable drag reads them, and the halves' places go to other points below.
                    for (int* f : {&l.next, &l.previous}) {
                        if (*f == i || *f == j)
                            *f = n;
                    }
                    bool touched = false;
                    for (int* e : {&l.a, &l.b}) {
                        if (*e == i || *e == j) {
                            *e = n;
                            g_Sim.points[n].linkCount += 1;
                            touched = true;
                        }
                    }
                    if (touched && l.quad >= 0 && l.quad < g_Sim.quadCount) {
                        for (int& c : g_Sim.quads[l.quad].corner) {
                            if (c == i || c == j)
                                c = n;
                        }
                    }
                }
                // j is the higher index, so removing it first leaves i valid.
                Sim_RemovePoint(j);
                Sim_RemovePoint(i);
                // The search resumes at i, which now holds another point.
                --i;
                break;
            }
            // Halves between 0.1 and 2.0 apart each gain 0.01 of velocity toward the other. The
            // length cannot be zero here, because everything below 0.1 has left this pass above.
            if (len < 2.0f) {
                SimVec3 pull = s / len * 0.01f;
                g_Sim.points[i].velocity += pull;
                g_Sim.points[j].velocity -= pull;
            }
        }
    }
    return any;
}

} // namespace

// Runs the current phase for one step. In the switch, a return means the phase is still busy,
// while a break falls through to the code that enters the next phase.
void Sim_UpdatePhase()
{
    int P = g_Sim.currentPhase;
    if (P == 0)
        return;
    bool inTable = P >= 1 && P <= g_Sim.phaseCount;
    if (P == 1 && !g_Sim.started) {
        // The first phase waits for a multiple of 1000 on the clock. At 20 per step that is at
        // most 50 steps.
        if (g_Sim.time % 1000 != 0)
            return;
        if (inTable)
            Sim_SpawnPhaseVehicles();
        g_Sim.started = 1;
    }
    // Past the last phase an all-zero record stands in: no earthquake, nothing to wait for but the vehicles.
    SimPhaseRecord past = {};
    SimPhaseRecord& phase = inTable ? g_Sim.phases[P - 1] : past;
    // Counts down in step with g_Sim.time, whatever the phase type. Starting from 100, an
    // earthquake is on for four steps, at 80, 60, 40 and 20, and off at 0.
    phase.remaining -= 20;
    bool quaking = phase.earthquake == 1 && phase.remaining > 0;
    if (quaking)
        g_Sim.quakeMagnitude = phase.strength;
    // Must come before the switch, whose returns would otherwise skip it.
    Sim_QuakeSoundHook(quaking);

    switch (phase.type) {
    case 0:
        // Looks at all vehicles present, including those from earlier phases. With none, the phase
        // ends at once.
        for (int v = 0; v < g_Sim.vehicleCount; ++v) {
            if (!g_Sim.vehicles[v].finished)
                return;
        }
        break;
    case 1: {
        bool split = SplitJoints();
        bool moving = false;
        for (int i = 0; i < g_Sim.linkCount; ++i) {
            SimLinkRecord& l = g_Sim.links[i];
            if (l.type != kSimTypeHydraulic || !(l.restLength > 0.5f * l.originalLength))
                continue;
            moving = true;
            float r = l.restLength - HydraulicStep(l);
            float lowest = 0.5f * l.originalLength;
            // Clamping to exactly half length makes the test above fail in the next step, which is
            // how the phase learns that the hydraulics are done.
            l.restLength = r < lowest ? lowest : r;
        }
        if (split || moving)
            return;
        break;
    }
    case 2: {
        bool moving = false;
        for (int i = 0; i < g_Sim.linkCount; ++i) {
            SimLinkRecord& l = g_Sim.links[i];
            if (l.type != kSimTypeHydraulic || !(l.restLength < l.originalLength))
                continue;
            moving = true;
            float r = l.restLength + HydraulicStep(l);
            l.restLength = r > l.originalLength ? l.originalLength : r;
        }
        if (moving)
            return;
        // Reached only when every hydraulic is back at full length, so the halves are drawn
        // together after the bridge has closed.
        if (JoinHalves())
            return;
        break;
    }
    case 3:
        if (phase.remaining > 0)
            return;
        break;
    default:
        break;
    }

    // currentPhase stops at phaseCount + 1, so the move past the last phase is reported once, with
    // type 0. Vehicles are spawned only for phases in the table.
    if (P <= g_Sim.phaseCount) {
        P += 1;
        g_Sim.currentPhase = P;
        int type = P <= g_Sim.phaseCount ? g_Sim.phases[P - 1].type : 0;
        if (g_SimLink)
            g_SimLink->OnPhaseStarted(P, type);
        if (P <= g_Sim.phaseCount)
            Sim_SpawnPhaseVehicles();
    }
}

} // namespace Trellan
