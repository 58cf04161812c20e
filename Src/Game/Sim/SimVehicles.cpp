// Vehicles: definitions, spawning with their wagons, the autopilot along the waypoints, removal.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Game/Sim/Sim.h"
#include "Game/Sim/SimInternal.h"
#include "Qov/KernelStandard/Math/Quaternion.h"

namespace Trellan {

namespace {

// Corners of the six faces of the body box.
constexpr int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {5, 4, 0, 1}, {7, 6, 2, 3}, {6, 5, 1, 2}, {4, 7, 3, 0}};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// Fills the one shared definition in g_Sim that Sim_AddVehicle and the spawner read, so each
// successful load replaces the last. For an unknown id it returns false before writing, and the
// former definition stays.
bool Sim_LoadVehicleDefinition(int id)
{
    SimVehicleSource src;
    if (!g_SimPrototypes || !g_SimPrototypes->FindVehicleDefinition(id, src))
        return false;
    VehicleDefinition& d = g_Sim.vehicleDefinition;
    d = VehicleDefinition{};
    int points = src.pointCount < 8 ? src.pointCount : 8;
    for (int k = 0; k < points; ++k)
        d.bodyPoints[k] = SimFromScene(src.points[k]);
    d.mass = src.mass;
    d.acceleration = src.acceleration;
    d.maxSpeed = src.maxSpeed;
    d.numOfWheels = src.numOfWheels;
    if (src.hasWheelSteer) {
        for (int k = 0; k < 4; ++k)
            d.wheelSteer[k] = src.wheelSteer[k];
    }
    int wheels = src.wheelCount < 4 ? src.wheelCount : 4;
    for (int k = 0; k < wheels; ++k)
        d.wheels[k] = SimFromScene(src.wheels[k]);
    // Depth of the lowest corner below the body's origin: corners at y -0.8 and 1.2 give 0.8. The
    // spawner raises the origin by this much, so an upright body does not start inside the ground.
    d.groundOffset = -d.bodyPoints[0].y;
    for (const SimVec3& p : d.bodyPoints) {
        if (-p.y > d.groundOffset)
            d.groundOffset = -p.y;
    }
    d.frontExtent = std::fabs(d.bodyPoints[1].z);
    d.rearExtent = std::fabs(d.bodyPoints[2].z);
    std::snprintf(d.name, sizeof(d.name), "%s", src.name ? src.name : "");
    return true;
}

const VehicleDefinition& Sim_GetVehicleDefinition() { return g_Sim.vehicleDefinition; }

// Derives centre, velocity and axes from the corner points; bodyCount must be above zero and
// frameRef set. axisY is perpendicular to axisZ and to the line between the first and third
// reference corners, and the second cross product makes axisX perpendicular to both. Corners that
// have collapsed onto one place leave zero axes.
void Sim_UpdateVehicleFrame(int index)
{
    SimVehicleRecord& v = g_Sim.vehicles[index];
    SimVec3 centre = {0.0f, 0.0f, 0.0f};
    SimVec3 velocity = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < v.bodyCount; ++k) {
        const SimPoint& p = g_Sim.points[v.bodyPoints[k]];
        centre += p.position;
        velocity += p.velocity;
    }
    float n = static_cast<float>(v.bodyCount);
    v.centre = centre / n;
    v.velocity = velocity / n;
    SimVec3 p0 = g_Sim.points[v.bodyPoints[v.frameRef[0]]].position;
    SimVec3 p3 = g_Sim.points[v.bodyPoints[v.frameRef[1]]].position;
    SimVec3 p2 = g_Sim.points[v.bodyPoints[v.frameRef[2]]].position;
    v.axisZ = SimUnit(p3 - p0);
    v.axisY = SimUnit(SimCross(v.axisZ, p2 - p0));
    v.axisX = SimUnit(SimCross(v.axisY, v.axisZ));
}

// Builds a vehicle from the definition loaded last and returns its index, or -1. The id is only
// stored, so the caller must load the matching definition first. vehicleCount grows at the very
// end, so a refused vehicle is not counted.
int Sim_AddVehicle(SimVec3 origin, SimVec3 r0, SimVec3 r1, SimVec3 r2, int id, SimVec3 spawnPosition, bool camera)
{
    int n = g_Sim.vehicleCount;
    if (n >= kSimMaxVehicles) {
        Sim_LogRefusal(kSimRefuseVehicle, "Sim: more than %d vehicles; vehicle refused", kSimMaxVehicles);
        return -1;
    }
    const VehicleDefinition& d = g_Sim.vehicleDefinition;
    SimVehicleRecord& v = g_Sim.vehicles[n];
    v = SimVehicleRecord{};
    v.id = id;
    v.trackedWaypoint = -1;
    v.bodyCount = 8;
    float maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f, maxLen = 0.0f;
    int firstPoint = g_Sim.pointCount;
    for (int k = 0; k < 8; ++k) {
        SimVec3 p = d.bodyPoints[k];
        maxX = std::fmax(maxX, std::fabs(p.x));
        maxY = std::fmax(maxY, std::fabs(p.y));
        maxZ = std::fmax(maxZ, std::fabs(p.z));
        maxLen = std::fmax(maxLen, SimLength(p));
        SimVec3 at = origin + r0 * p.x + r1 * p.y + r2 * p.z;
        int index = Sim_AddPoint(kSimFree, at, nullptr, d.mass * 0.125f, n, kSimLifetimeForever, false);
        // The corners added before the refused one sit at the end of the point array, so dropping
        // the last point until the old count is back undoes this attempt.
        if (index < 0) {
            while (g_Sim.pointCount > firstPoint)
                Sim_RemovePoint(g_Sim.pointCount - 1);
            return -1;
        }
        v.bodyPoints[k] = index;
    }
    v.volume = maxX * maxY * maxZ;
    v.acceleration = d.acceleration;
    v.maxSpeed = d.maxSpeed;
    // The wheel arrays hold four entries: a count of 6 becomes 4, a negative one 0.
    v.wheelCount = d.numOfWheels < 0 ? 0 : (d.numOfWheels > 4 ? 4 : d.numOfWheels);
    for (int w = 0; w < v.wheelCount; ++w) {
        v.wheelSteer[w] = d.wheelSteer[w];
        v.wheels[w] = d.wheels[w];
    }
    v.radius = 1.5f * maxLen;
    v.arrivalRadius = (d.frontExtent + d.rearExtent) / 2.0f;
    for (int k = 0; k < 8; ++k)
        v.mass += g_Sim.points[v.bodyPoints[k]].mass;
    // Links each pair of corners once, 8 * 7 / 2 = 28 links. The diagonals matter: with the edges
    // alone the box could shear flat.
    for (int a = 0; a < 8; ++a) {
        for (int b = a + 1; b < 8; ++b)
            Sim_AddLink(v.bodyPoints[a], v.bodyPoints[b], kSimTypeBody, -1, -1, true);
    }
    v.faceCount = 6;
    for (int f = 0; f < 6; ++f) {
        for (int k = 0; k < 4; ++k)
            v.faces[f][k] = kFaces[f][k];
        v.faceDrag[f] = 0.5f;
    }
    v.frameRef[0] = 0;
    v.frameRef[1] = 3;
    v.frameRef[2] = 2;
    // Needs the corner points and frameRef, and must run before OnVehicleAdded, which is passed a
    // height taken from this centre.
    Sim_UpdateVehicleFrame(n);
    if (g_SimLink)
        g_SimLink->OnVehicleAdded(n, std::fabs(v.centre.y - spawnPosition.y), camera, d.name);
    g_Sim.vehicleCount = n + 1;
    return n;
}

void Sim_SpawnPhaseVehicles()
{
    int P = g_Sim.currentPhase;
    if (P < 1 || P > 16)
        return;
    for (int e = 0; e < g_Sim.spawnCount; ++e) {
        const SimSpawnRecord& s = g_Sim.spawns[e];
        if (!s.phaseMask[P - 1] || !Sim_LoadVehicleDefinition(s.id))
            continue;
        // These ids run two units to the side along r0. Their waypoints are moved by the same
        // amount below, or the autopilot would steer them back to the unshifted line.
        bool shifted = s.id >= 16 && s.id <= 31;
        SimVec3 pos = s.position;
        pos.y += g_Sim.vehicleDefinition.groundOffset + 0.25f;
        if (shifted)
            pos += s.r0 * 2.0f;
        int lead = Sim_AddVehicle(pos, s.r0, s.r1, s.r2, s.id, s.position, s.camera != 0);
        if (lead < 0)
            continue;
        SimVehicleRecord& v = g_Sim.vehicles[lead];
        // Only the lead gets waypoints. Wagons keep a count of zero, so they are pulled by their
        // couplings, and the arrival and loss tests pass over them.
        v.waypointCount = s.waypointCount;
        v.endPoint = s.endPoint;
        for (int w = 0; w < s.waypointCount; ++w)
            v.waypoints[w] = shifted ? s.waypoints[w] + s.r0 * 2.0f : s.waypoints[w];

        SimVec3 q = s.position;
        int before = lead;
        float rearBefore = g_Sim.vehicleDefinition.rearExtent;
        for (int w = 0; w < s.wagonCount; ++w) {
            if (!Sim_LoadVehicleDefinition(s.wagons[w]))
                continue;
            const VehicleDefinition& d = g_Sim.vehicleDefinition;
            // The step is the rear extent of the vehicle ahead, the front extent of this wagon and
            // a gap of one: 3 and 2 give 6. rearBefore had to be saved, as loading this wagon has
            // overwritten the shared definition.
            q += s.r2 * (d.frontExtent + rearBefore + 1.0f);
            SimVec3 at = q;
            at.y += d.groundOffset + 0.25f;
            int wagon = Sim_AddVehicle(at, s.r0, s.r1, s.r2, s.wagons[w], q, false);
            if (wagon < 0)
                continue;
            if (w == s.wagonCount - 1)
                g_Sim.vehicles[wagon].lastOfTrain = 1;
            // The coupling is a point of its own at the wagon's front end, tied to the four rear
            // corners ahead and the four front corners of this wagon. It belongs to neither
            // vehicle, hence the -1.
            SimVec3 couplingAt = q - s.r2 * d.frontExtent + SimVec3{0.0f, 0.5f, 0.0f};
            int coupling = Sim_AddPoint(kSimFree, couplingAt, nullptr, 5000.0f, -1, kSimLifetimeForever, false);
            if (coupling >= 0) {
                for (int k : {2, 3, 6, 7})
                    Sim_AddLink(g_Sim.vehicles[before].bodyPoints[k], coupling, kSimTypeCoupling, -1, -1, true);
                for (int k : {0, 1, 4, 5})
                    Sim_AddLink(g_Sim.vehicles[wagon].bodyPoints[k], coupling, kSimTypeCoupling, -1, -1, true);
            }
            before = wagon;
            rearBefore = d.rearExtent;
        }
    }
}

// Closes the gap by moving later records down one place, so indices above i change and must not be
// kept across this call. Each move is reported through OnVehicleMoved, and the moved vehicle's
// points get the new index.
void Sim_RemoveVehicle(int i)
{
    if (i < 0 || i >= g_Sim.vehicleCount)
        return;
    if (g_SimLink)
        g_SimLink->OnVehicleRemoved(i);
    SimVehicleRecord& v = g_Sim.vehicles[i];
    // Has to come before the shift, which overwrites this record and with it the list of its
    // points.
    for (int k = 0; k < v.bodyCount; ++k) {
        SimPoint& p = g_Sim.points[v.bodyPoints[k]];
        p.lifetime = 2;
        p.vehicle = -1;
    }
    g_Sim.vehicleCount -= 1;
    for (int k = i; k < g_Sim.vehicleCount; ++k) {
        g_Sim.vehicles[k] = g_Sim.vehicles[k + 1];
        if (g_SimLink)
            g_SimLink->OnVehicleMoved(k + 1, k);
        const SimVehicleRecord& moved = g_Sim.vehicles[k];
        for (int b = 0; b < moved.bodyCount; ++b)
            g_Sim.points[moved.bodyPoints[b]].vehicle = k;
    }
}

// One step of the autopilot: sets throttle, steer and brake from the way to the current waypoint,
// then turns them into wheel spin and steering angle. Distances are horizontal, so height plays no
// part in reaching a waypoint. With no waypoint left the wheels just run down.
void Sim_DriveVehicle(int index)
{
    SimVehicleRecord& v = g_Sim.vehicles[index];
    int g = v.waypoint;
    if (g < v.waypointCount) {
        SimVec3 w = v.waypoints[g];
        float hx = v.centre.x - w.x;
        float hz = v.centre.z - w.z;
        float dist = std::sqrt(hx * hx + hz * hz);
        bool offCourse = false;
        // The next waypoint takes over on the following step; the steering below still uses w.
        if (dist < v.arrivalRadius) {
            v.waypoint += 1;
        } else if (g > 0) {
            SimVec3 prev = v.waypoints[g - 1];
            float sx = w.x - prev.x;
            float sz = w.z - prev.z;
            float J = std::sqrt(sx * sx + sz * sz);
            float ox = v.centre.x - prev.x;
            float oz = v.centre.z - prev.z;
            float K = std::sqrt(ox * ox + oz * oz);
            // s is the progress along the segment from the previous waypoint and J the segment's
            // length. Once s reaches J the vehicle has passed the waypoint, even if wide of it,
            // and goes on instead of turning back. For a repeated waypoint both are 0, so it is
            // skipped at once.
            float s = J != 0.0f ? (ox * sx + oz * sz) / J : 0.0f;
            if (J <= K && J <= s)
                v.waypoint += 1;
            // s / K is the cosine of the angle between the segment and the way from prev to the
            // vehicle: K = 10 and s = 9 give 0.9, which is off course.
            offCourse = K != 0.0f && s / K < 0.96f && K > 2.0f;
        }
        float steer = 0.0f;
        if (dist != 0.0f) {
            // h points from the waypoint back to the vehicle and axisZ toward its rear, so they
            // line up, and steer is 0, when it heads straight for the waypoint.
            SimVec3 h = {hx / dist, 0.0f, hz / dist};
            steer = Clamp(SimDot(SimCross(h, v.axisZ), v.axisY), -1.0f, 1.0f);
        }
        v.steer = steer;
        v.brake = offCourse ? 1.0f : 0.0f;
        // Steering costs up to half the throttle. The two formulas meet at 40 units, where 0.5 +
        // 0.0125 * 40 = 1; at 20 units with steer 0.4 the result is 0.5 + 0.25 - 0.2 = 0.55.
        // Descents steeper than about ten degrees get 0.1, and testing for a falling velocity
        // first keeps a standing vehicle from dividing by zero.
        float throttle;
        float speed = SimLength(v.velocity);
        if (offCourse)
            throttle = 0.1f;
        else if (v.velocity.y < 0.0f && -v.velocity.y / speed > 0.174f)
            throttle = 0.1f;
        else if (dist > 40.0f || v.waypoint == v.waypointCount - 1)
            throttle = 1.0f - std::fabs(steer) / 2.0f;
        else
            throttle = 0.5f + 0.0125f * dist - std::fabs(steer) / 2.0f;
        v.throttle = throttle < 0.1f ? 0.1f : throttle;
    } else {
        v.throttle = 0.0f;
        v.steer = 0.0f;
        v.brake = 0.0f;
    }
    if (v.maxSpeed != 0.0f) {
        // Velocities are per step, fifty to the second. maxSpeed 20 gives a target of 0.4; a mean
        // spin of 0.3 leaves d = 0.25, and acceleration 10 at full throttle adds 0.25 * 10 *
        // 0.0004 = 0.001.
        float target = v.maxSpeed * 0.02f;
        float d = (target - (v.wheelSpin[0] + v.wheelSpin[1]) / 2.0f) / target;
        if (d > 0.0f) {
            float push = d * v.acceleration * 0.0004f * v.throttle;
            v.wheelSpin[0] += push;
            v.wheelSpin[1] += push;
        }
    }
    for (float& angle : v.wheelAngle)
        angle += v.wheelSpin[2];
    // The losses multiply: a braked wheel keeps 0.995 * 0.8 = 0.796 of its spin per step.
    for (float& spin : v.wheelSpin) {
        spin *= 0.995f;
        if (v.lastOfTrain)
            spin *= 0.95f;
        if (v.brake == 1.0f)
            spin *= 0.8f;
    }
    v.steerAngle = Clamp(v.steer * 0.6f, -0.6f, 0.6f);
}

// Arrivals are settled before the search for lost vehicles, so one that leaves the level in this
// step is not judged any more.
void Sim_UpdateVehicleStates()
{
    for (int i = 0; i < g_Sim.vehicleCount; ++i) {
        Sim_DriveVehicle(i);
        if (g_Sim.vehicles[i].id >= 32)
            Sim_DriveCraft(i);
        else if (g_Sim.vehicles[i].centre.y > g_Sim.waterLevel)
            Sim_UpdateWheels(i);
    }
    // Runs backwards because a removal moves the later vehicles down, and those have been handled
    // by then.
    for (int i = g_Sim.vehicleCount - 1; i >= 0; --i) {
        SimVehicleRecord& v = g_Sim.vehicles[i];
        if (v.waypointCount <= 0)
            continue;
        if (v.waypoint >= v.waypointCount) {
            int last = i;
            if (v.id == 0) {
                for (int k = i + 1; k < g_Sim.vehicleCount; ++k) {
                    if (g_Sim.vehicles[k].lastOfTrain) {
                        last = k;
                        break;
                    }
                }
            }
            if (!v.finished)
                ++g_Sim.arrived;
            for (int k = last; k >= i; --k)
                Sim_RemoveVehicle(k);
        } else if (v.waypoint > v.endPoint) {
            // Passing endPoint counts as arrival, though the vehicle drives on. With five
            // waypoints and endPoint 3 it counts when waypoint turns 4 and is removed at 5, where
            // finished prevents a second count.
            if (!v.finished)
                ++g_Sim.arrived;
            v.finished = 1;
        }
    }
    Sim_MarkLostVehicles();
}

namespace {

// A vehicle that has not come a stride nearer its waypoint for this long has stopped for good: it lies at the
// bottom of a gap, in the water or against a broken end, and will not get across.
constexpr int kStallSteps = 750;  // 15 s
// nearest is kept until a full stride is won, so slow progress adds up while swaying on the spot
// does not count: from 12 the vehicle must come below 11.
constexpr float kStride = 1.0f;
// A wheeled vehicle's wheels hold nothing under water: one that stays there sank.
constexpr int kSunkenSteps = 100;  // 2 s

// Setting finished as well keeps the vehicle from being counted as arrived later or measured
// again.
void LoseVehicle(int i)
{
    SimVehicleRecord& v = g_Sim.vehicles[i];
    v.lost = 1;
    v.finished = 1;
    // A lead engine takes its wagons with it, as it does when it leaves the level.
    if (v.id != 0)
        return;
    for (int k = i + 1; k < g_Sim.vehicleCount; ++k) {
        SimVehicleRecord& wagon = g_Sim.vehicles[k];
        wagon.lost = 1;
        wagon.finished = 1;
        if (wagon.lastOfTrain)
            break;
    }
}

} // namespace

void Sim_MarkLostVehicles()
{
    for (int i = 0; i < g_Sim.vehicleCount; ++i) {
        SimVehicleRecord& v = g_Sim.vehicles[i];
        // Vehicles without waypoints (wagons) go with their train; finished ones are past caring.
        if (v.finished || v.waypointCount <= 0 || v.waypoint >= v.waypointCount)
            continue;
        const SimVec3& w = v.waypoints[v.waypoint];
        const float hx = v.centre.x - w.x, hz = v.centre.z - w.z;
        const float distance = std::sqrt(hx * hx + hz * hz);
        // trackedWaypoint starts at -1, so the first pass always sets nearest. A new waypoint does
        // the same, since the old distance says nothing about it.
        if (v.trackedWaypoint != v.waypoint || distance < v.nearest - kStride) {
            v.trackedWaypoint = v.waypoint;
            v.nearest = distance;
            v.stalledSteps = 0;
        } else {
            ++v.stalledSteps;
        }
        // Counts steps under water in a row; surfacing once clears it.
        if (v.id < 32 && v.centre.y < g_Sim.waterLevel)
            ++v.sunkenSteps;
        else
            v.sunkenSteps = 0;
        if (v.stalledSteps >= kStallSteps || v.sunkenSteps >= kSunkenSteps)
            LoseVehicle(i);
    }
}

bool Sim_GetVehicleFrame(int index, SimVec3& position, SimVec3& direction, SimVec3& up)
{
    if (index < 0 || index >= g_Sim.vehicleCount)
        return false;
    const SimVehicleRecord& v = g_Sim.vehicles[index];
    position = SimToScene(v.centre);
    direction = SimToScene(v.axisZ);
    up = SimToScene(v.axisY);
    SimVec3 zero = {0.0f, 0.0f, 0.0f};
    // Collapsed corners leave a zero axis, which gives no orientation, so both are replaced by a
    // fixed upright pair.
    if (SimEquals(direction, zero) || SimEquals(up, zero)) {
        direction = {0.0f, 1.0f, 0.0f};
        up = {0.0f, 0.0f, 1.0f};
    }
    return true;
}

bool Sim_GetVehicleFrame(int index, SimVec3& position, Qov::Quaternion& orientation)
{
    SimVec3 direction, up;
    if (!Sim_GetVehicleFrame(index, position, direction, up))
        return false;
    orientation = Qov::Quaternion::FromDirectionY(direction, up);
    return true;
}

void Sim_GetVehicleSpeed(int index, float& speed, float& maxSpeed)
{
    speed = 0.0f;
    maxSpeed = 0.0f;
    if (index < 0 || index >= g_Sim.vehicleCount)
        return;
    // Turns distance per step into distance per second, the scale of maxSpeed.
    speed = SimLength(g_Sim.vehicles[index].velocity) * 50.0f;
    maxSpeed = g_Sim.vehicles[index].maxSpeed;
}

} // namespace Trellan
