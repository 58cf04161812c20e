// One solver step: integration with landscape collision, point lifetimes, and the strain and breaking pass.
#include "Game/Sim/Sim.h"
#include "Game/Sim/SimInternal.h"

namespace Trellan {

// Advances the clock by 20 and runs the passes in a fixed order. The link solve changes velocities
// after Sim_Integrate has moved the points, so its corrections reach the positions in the next
// step. The strain check therefore measures position plus velocity.
void Sim_Step()
{
    g_Sim.time += 20;
    Sim_UpdateGroundMotion();
    Sim_Integrate();
    Sim_AgePoints();
    Sim_UpdateQuads();
    Sim_SolveLinks();
    Sim_CheckLinkStrain();
    Sim_UpdateVehicleBodies();
    Sim_UpdateVehicleStates();
    Sim_UpdatePhase();
}

// Updates velocities first, then moves the points and collides them. A damping of 0 zeroes the
// velocity and so holds a point in place, which matches the zero weight the link solve gives it.
void Sim_Integrate()
{
    const int n = g_Sim.pointCount;
    for (int i = 0; i < n; ++i) {
        SimPoint& p = g_Sim.points[i];
        p.velocity.y -= p.gravity;
        p.velocity *= p.damping;
        p.velocityCopy = p.velocity;
    }
    for (int i = 0; i < n; ++i) {
        SimPoint& p = g_Sim.points[i];
        p.previous = p.position;
        p.position += p.velocity;
        if (p.collides)
            Sim_CollideLandscape(i);
    }
}

// Splits off the part along the unit normal and the part friction removes, capped at the sliding
// speed so friction cannot reverse the motion. For velocity (3, -4, 0), normal (0, 1, 0) and
// friction 0.5 the parts are (0, -4, 0) and (2, 0, 0).
void Sim_SplitContactVelocity(SimVec3 velocity, SimVec3 normal, float friction, SimVec3& normalPart,
                              SimVec3& frictionPart)
{
    normalPart = normal * SimDot(velocity, normal);
    SimVec3 t = velocity - normalPart;
    float lt = SimLength(t);
    if (lt < 0.00001f) {
        frictionPart = {0.0f, 0.0f, 0.0f};
        return;
    }
    float limit = SimLength(normalPart) * friction;
    frictionPart = t / lt * (lt < limit ? lt : limit);
}

void Sim_CollideLandscape(int index)
{
    SimPoint& p = g_Sim.points[index];
    bool struck = false;
    for (int bounce = 0; bounce < 10; ++bounce) {
        SimVec3 hit, normal;
        float fraction;
        if (!Sim_IntersectLandscape(p.previous, p.position, hit, normal, fraction))
            break;
        SimVec3 start = p.previous;
        if (p.contact == 0)
            struck = true;
        // Lifted slightly off the surface so that the next cast does not begin on it.
        p.position = hit + normal * 0.01f;
        float r = 1.0f - fraction;
        if (SimDot(p.velocity, normal) < 0.0f) {
            SimVec3 vn, f;
            Sim_SplitContactVelocity(p.velocity, normal, p.friction, vn, f);
            // A bounce of 1 cancels the motion into the ground, and 2 would reflect it in full.
            p.velocity = p.velocity - vn * p.bounce - f;
        }
        p.previous = p.position;
        p.position = p.position + p.velocity * r;
        SimVec3 hit2, normal2;
        float fraction2;
        // The lifted and deflected path may pass through other ground. The direct line from the
        // start is tested as well, and if blocked the point goes back there with reduced speed.
        if (Sim_IntersectLandscape(start, p.position, hit2, normal2, fraction2)) {
            p.position = p.previous = start;
            p.velocity *= fraction2;
            break;
        }
    }
    if (struck) {
        p.contact = 1;
        Sim_OnPointHitGround(index);
    }
}

// A point without links expires at once. Others count down unless they last forever: a lifetime of
// 2 goes to 1, then 0, and the point is removed in the third step.
void Sim_AgePoints()
{
    for (int i = 0; i < g_Sim.pointCount; ++i) {
        if (g_Sim.points[i].linkCount <= 0)
            g_Sim.points[i].lifetime = -1;
    }
    for (int i = 0; i < g_Sim.pointCount; ++i) {
        if (g_Sim.points[i].lifetime < kSimLifetimeForever)
            g_Sim.points[i].lifetime -= 1;
        // Removal puts another point at i, which the loop would step past, so it is aged here and
        // removed too if its time is up.
        while (i < g_Sim.pointCount && g_Sim.points[i].lifetime < 0) {
            Sim_RemovePoint(i);
            if (i < g_Sim.pointCount && g_Sim.points[i].lifetime < kSimLifetimeForever)
                g_Sim.points[i].lifetime -= 1;
        }
    }
}

namespace {

// Ground above the point: a vertical cast from just above it.
bool GroundAbove(SimVec3 p, float lift)
{
    SimVec3 hit, normal;
    float fraction;
    return Sim_IntersectLandscape(p + SimVec3{0.0f, lift, 0.0f}, p + SimVec3{0.0f, 1000.0f, 0.0f}, hit, normal,
                                  fraction);
}

// Compression passes two negative numbers, so -2 against a limit of -4 gives 0.5. The result stays
// between 0 and 1.
float StressRatio(float e, float limit)
{
    // A material without a limit on this side has nothing to compare with.
    if (limit == 0.0f)
        return e != 0.0f ? 1.0f : 0.0f;
    float r = e / limit;
    return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

SimVec3 Midpoint(const SimLinkRecord& l)
{
    return (g_Sim.points[l.a].position + g_Sim.points[l.b].position) * 0.5f;
}

bool IsCableType(int type) { return type == 4 || type == 5; }

// Adds a loose copy of a breaking link, with its own two end points at the previous positions,
// both moving at the mean velocity. Nothing is made when ground lies above either end.
void MakeFragment(int i)
{
    SimLinkRecord& l = g_Sim.links[i];
    const SimPoint& pa = g_Sim.points[l.a];
    const SimPoint& pb = g_Sim.points[l.b];
    if (GroundAbove(pa.previous, 0.0f) || GroundAbove(pb.previous, 0.0f))
        return;
    SimVec3 vm = (pa.velocity + pb.velocity) / 2.0f;
    SimVec3 prevB = pb.previous;
    float massB = pb.mass;
    int first = Sim_AddPoint(kSimFree, pa.previous, &vm, pa.mass, -1, kSimLifetimeForever, false);
    if (first < 0)
        return;
    int second = Sim_AddPoint(kSimFree, prevB, &vm, massB, -1, kSimLifetimeForever, false);
    if (second < 0) {
        Sim_RemovePoint(first);
        return;
    }
    SimLinkRecord& old = g_Sim.links[i];
    int f = Sim_AddLink(second, first, old.type, -1, old.material, false);
    if (f < 0)
        return;  // the two points lose their only chance of a link and expire in the next step
    SimLinkRecord& frag = g_Sim.links[f];
    frag.fragment = 1;
    // Copied because the strain pass does not compute stress for fragments.
    frag.stressSign = old.stressSign;
    frag.stressRatio = old.stressRatio;
    frag.maxStressSign = old.maxStressSign;
    frag.maxStressRatio = old.maxStressRatio;
    if (g_SimLink)
        g_SimLink->OnLinkMoved(i, f);
}

} // namespace

void Sim_CheckLinkStrain()
{
    for (int i = 0; i < g_Sim.linkCount; ++i) {
        SimLinkRecord& l = g_Sim.links[i];
        const SimPoint& pa = g_Sim.points[l.a];
        const SimPoint& pb = g_Sim.points[l.b];
        SimVec3 sep = (pb.position + pb.velocity) - (pa.position + pa.velocity);
        float e = SimLength(sep) - l.restLength;
        // A material that cannot push goes slack without strain, the same rule as in the link
        // solve.
        if (g_Sim.materials[l.type].compressionLimit == 0.0f && e < 0.0f)
            e = 0.0f;
        if (!l.fragment) {
            // The warning sounds beyond 80 percent of a limit and is armed again only below 70
            // percent. With limits of -10 and 10, a strain wavering between 7.5 and 8.5 creaks
            // once.
            if (e < l.compressionLimit || e > l.tensionLimit) {
                l.state = -1;
            } else if (l.warned == 0 && (e < 0.8f * l.compressionLimit || e > 0.8f * l.tensionLimit)) {
                l.warned = 1;
                int event = IsCableType(l.type) ? Sim_RuntimeRand() % 3 + 22 : Sim_RuntimeRand() % 5 + 16;
                SimVec3 mid = Midpoint(l);
                SimSound_Play(event, &mid, 1.0f, false, 1.0f, 0);
            } else if (e > 0.7f * l.compressionLimit && e < 0.7f * l.tensionLimit) {
                l.warned = 0;
            }
        }
        // The counter runs on across links and steps, so the costly ground casts are made for
        // every fifth link visited.
        int before = g_Sim.buriedTestCounter++;
        if (before > 3) {
            g_Sim.buriedTestCounter = 0;
            if (GroundAbove(pa.position, 0.1f) && GroundAbove(pb.position, 0.1f))
                l.state = -2;
        }
        if (!l.fragment) {
            int sign = e < 0.0f ? 0 : 1;
            float ratio = e < 0.0f ? StressRatio(e, l.compressionLimit) : StressRatio(e, l.tensionLimit);
            l.stressSign = sign;
            l.stressRatio = ratio;
            if (l.maxStressRatio < ratio) {
                l.maxStressRatio = ratio;
                l.maxStressSign = sign;
            }
        }
    }

    // Fragments are appended as new links, so the count is taken beforehand. They are made before
    // any removal, while the indices still hold.
    const int count = g_Sim.linkCount;
    for (int i = 0; i < count; ++i) {
        if (g_Sim.links[i].state == -1 && !g_Sim.links[i].fragment)
            MakeFragment(i);
    }

    for (int i = 0; i < g_Sim.linkCount;) {
        SimLinkRecord& l = g_Sim.links[i];
        if (l.state >= 0) {
            ++i;
            continue;
        }
        if (!l.fragment) {
            int event = IsCableType(l.type) ? Sim_RuntimeRand() % 3 + 25 : 3;
            SimVec3 mid = Midpoint(l);
            SimSound_Play(event, &mid, 1.0f, false, 1.0f, 0);
            if (l.type != kSimTypeBody)
                g_Sim.broken += 1;
        }
        // Another link may take this place, so i is not advanced.
        Sim_RemoveLink(i);
    }
}

} // namespace Trellan
