// Vehicle contacts: wheels on decks and ground, bodies against decks, other vehicles and (for craft) links,
// buoyancy and drag of the body box in water and air.
#include <cmath>

#include "Game/Sim/Sim.h"
#include "Game/Sim/SimInternal.h"

namespace Trellan {

// Turns vehicle contacts, buoyancy and drag into velocity changes on the shared mass points in
// g_Sim. Segment tests find a hit, inverse-distance weights interpolate the velocities there and
// spread the response over body points and deck corners, and mass shares divide it between the two
// sides. Point velocities at a contact are read from velocityCopy while results go into velocity,
// so hits within one pass do not see each other's results. Sim_UpdateVehicleBodies resolves
// vehicle and deck collisions first, then refreshes velocityCopy for buoyancy and face drag;
// wheels and craft drive have entry points of their own.
SimVec3 Sim_TriangleNormal(SimVec3 a, SimVec3 b, SimVec3 c) { return SimUnit(SimCross(b - a, c - a)); }

// One-sided: a segment that leaves through the back, or lies in the plane, is no hit. fraction is
// written only on success.
bool Sim_IntersectPlane(SimVec3 from, SimVec3 to, SimVec3 point, SimVec3 normal, float& fraction)
{
    float da = SimDot(from - point, normal);
    float db = SimDot(to - point, normal);
    // From the front side (or on the plane) to the back side.
    if (!(da >= 0.0f && db <= 0.0f && da > db))
        return false;
    // da > db was required above, so the divisor is positive. With da = 3 and db = -1 the hit lies
    // at 3 / 4 = 0.75 of the segment.
    fraction = da / (da - db);
    return true;
}

// The normal must belong to the vertex order of tri, as Sim_TriangleNormal gives it; with the
// opposite normal the edge tests would reject interior points.
bool Sim_IntersectTriangle(SimVec3 from, SimVec3 to, const SimVec3 tri[3], SimVec3 normal, float& fraction)
{
    float t;
    if (!Sim_IntersectPlane(from, to, tri[0], normal, t))
        return false;
    SimVec3 hit = from + (to - from) * t;
    for (int k = 0; k < 3; ++k) {
        SimVec3 edge = tri[(k + 1) % 3] - tri[k];
        // The hit must lie on the inner side of all three edges. Zero passes, so a hit exactly on
        // an edge counts and the diagonal shared by two triangles leaves no gap.
        if (SimDot(SimCross(edge, hit - tri[k]), normal) < 0.0f)
            return false;
    }
    fraction = t;
    return true;
}

// Each weight is the product of the distances to the other points, divided by the sum of these
// products. That equals normalised 1/d without dividing by a distance: for distances 1 and 3 the
// products are 3 and 1, the weights 0.75 and 0.25. The weights sum to 1, and d limits n to 8.
void Sim_InverseDistanceWeights(const SimVec3* positions, int n, SimVec3 x, float* weights)
{
    float d[8];
    int atPoint = 0;
    for (int j = 0; j < n; ++j) {
        d[j] = SimLength(positions[j] - x);
        if (d[j] == 0.0f)
            ++atPoint;
    }
    // Points lying exactly at x share everything; the formula would give 0/0 with two or more of them.
    if (atPoint > 0) {
        float share = 1.0f / static_cast<float>(atPoint);
        for (int j = 0; j < n; ++j)
            weights[j] = d[j] == 0.0f ? share : 0.0f;
        return;
    }
    float sum = 0.0f;
    for (int j = 0; j < n; ++j) {
        float product = 1.0f;
        for (int k = 0; k < n; ++k) {
            if (k != j)
                product *= d[k];
        }
        weights[j] = product;
        sum += product;
    }
    for (int j = 0; j < n; ++j)
        weights[j] = weights[j] / sum;
}

void Sim_QuadCornerWeights(int quad, SimVec3 x, float weights[4])
{
    SimVec3 c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = g_Sim.points[g_Sim.quads[quad].corner[k]].position;
    Sim_InverseDistanceWeights(c, 4, x, weights);
}

namespace {

// The local array holds 8 positions, so bodyCount must not exceed 8. Weights are indexed like
// bodyPoints.
void BodyWeights(int v, SimVec3 x, float weights[8])
{
    const SimVehicleRecord& rec = g_Sim.vehicles[v];
    SimVec3 p[8];
    for (int k = 0; k < rec.bodyCount; ++k)
        p[k] = g_Sim.points[rec.bodyPoints[k]].position;
    Sim_InverseDistanceWeights(p, rec.bodyCount, x, weights);
}

// Reads velocityCopy, not velocity, so impulses already given to the deck in this pass do not show
// here.
SimVec3 QuadVelocity(int quad, const float w[4])
{
    SimVec3 u = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k)
        u += g_Sim.points[g_Sim.quads[quad].corner[k]].velocityCopy * w[k];
    return u;
}

float QuadMass(int quad)
{
    float m = 0.0f;
    for (int k = 0; k < 4; ++k)
        m += g_Sim.points[g_Sim.quads[quad].corner[k]].mass;
    return m;
}

} // namespace

// Interpolates the body points' velocityCopy, so the result stays the same through a pass however
// many impulses Sim_ApplyVehicleImpulse has added to velocity.
SimVec3 Sim_GetVehicleVelocityAt(int v, SimVec3 x)
{
    float w[8];
    BodyWeights(v, x, w);
    const SimVehicleRecord& rec = g_Sim.vehicles[v];
    SimVec3 u = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < rec.bodyCount; ++k)
        u += g_Sim.points[rec.bodyPoints[k]].velocityCopy * w[k];
    return u;
}

// dv is a velocity change already scaled for mass by the caller. The weights sum to 1, so the
// points share dv between them, and those nearest x take most of it, which also lets an off-centre
// hit turn the body.
void Sim_ApplyVehicleImpulse(int v, SimVec3 dv, SimVec3 x)
{
    float w[8];
    BodyWeights(v, x, w);
    const SimVehicleRecord& rec = g_Sim.vehicles[v];
    for (int k = 0; k < rec.bodyCount; ++k)
        g_Sim.points[rec.bodyPoints[k]].velocity += dv * w[k];
}

bool Sim_IntersectVehicle(SimVec3 from, SimVec3 to, int other, SimVec3& hit, SimVec3& normal, float& fraction)
{
    const SimVehicleRecord& w = g_Sim.vehicles[other];
    // Only the start of the segment is tested, against a cube of half side radius around the
    // centre. A segment that starts outside is rejected even if it ends inside, so the order of
    // from and to matters.
    if (std::fabs(from.x - w.centre.x) > w.radius || std::fabs(from.y - w.centre.y) > w.radius ||
        std::fabs(from.z - w.centre.z) > w.radius)
        return false;
    bool found = false;
    float best = 1.0f;
    for (int f = 0; f < w.faceCount; ++f) {
        SimVec3 c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = g_Sim.points[w.bodyPoints[w.faces[f][k]]].position;
        // Each face is split along its 0-2 diagonal and keeps one winding, so it is hit only from
        // the side its normal points to.
        const SimVec3 tris[2][3] = {{c[0], c[1], c[2]}, {c[0], c[2], c[3]}};
        for (const auto& tri : tris) {
            SimVec3 n = Sim_TriangleNormal(tri[0], tri[1], tri[2]);
            float t;
            // best starts at 1, so a hit exactly at the end of the segment does not count. hit,
            // normal and fraction keep the caller's values when nothing is found.
            if (Sim_IntersectTriangle(from, to, tri, n, t) && t < best) {
                best = t;
                normal = n;
                found = true;
            }
        }
    }
    if (found) {
        fraction = best;
        hit = from + (to - from) * best;
    }
    return found;
}

bool Sim_IntersectQuad(SimVec3 from, SimVec3 to, int quad, SimVec3& hit, SimVec3& normal, float& fraction)
{
    const SimQuadRecord& q = g_Sim.quads[quad];
    if (!q.alive)
        return false;
    SimVec3 c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = g_Sim.points[q.corner[k]].position;
    // Cheap rejection before the eight triangle tests: the segment's end must be within 60 of
    // corner 0 on each axis.
    if (std::fabs(c[0].x - to.x) > 60.0f || std::fabs(c[0].y - to.y) > 60.0f || std::fabs(c[0].z - to.z) > 60.0f)
        return false;
    // Both ways of splitting the quad are tried, along diagonal 0-2 and along 1-3. The corners of
    // a bent deck need not lie in one plane, and the hit nearest to from on either split wins.
    static constexpr int kTris[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}};
    bool found = false;
    float best = 1.0f;
    for (const auto& idx : kTris) {
        for (int winding = 0; winding < 2; ++winding) {
            // Swapping the last two vertices reverses the normal, so the deck is hit from above
            // and below and the returned normal faces the side the segment came from.
            SimVec3 tri[3] = {c[idx[0]], winding ? c[idx[2]] : c[idx[1]], winding ? c[idx[1]] : c[idx[2]]};
            SimVec3 n = Sim_TriangleNormal(tri[0], tri[1], tri[2]);
            float t;
            if (Sim_IntersectTriangle(from, to, tri, n, t) && t < best) {
                best = t;
                normal = n;
                found = true;
            }
        }
    }
    if (found) {
        fraction = best;
        hit = from + (to - from) * best;
    }
    return found;
}

void Sim_CollideVehicles(int v)
{
    SimVehicleRecord& rec = g_Sim.vehicles[v];
    // For these ids, a link of type below 20 that pierces the body has both ends set to the
    // vehicle's velocity outright. No mass enters, and the vehicle gets no reaction.
    if (rec.id >= 32) {
        for (int i = 0; i < g_Sim.linkCount; ++i) {
            const SimLinkRecord& l = g_Sim.links[i];
            if (l.type >= 20)
                continue;
            SimVec3 hit, n;
            float t;
            if (Sim_IntersectVehicle(g_Sim.points[l.a].position, g_Sim.points[l.b].position, v, hit, n, t)) {
                g_Sim.points[l.a].velocity = rec.velocity;
                g_Sim.points[l.b].velocity = rec.velocity;
            }
        }
    }
    for (int w = 0; w < g_Sim.vehicleCount; ++w) {
        if (w == v)
            continue;
        for (int k = 0; k < rec.bodyCount; ++k) {
            SimVec3 x, n;
            float t;
            // The segment runs from this vehicle's centre to one of its body points, so a hit
            // means that the part between them has entered a face of w. The caller's loop also
            // visits the pair with the roles exchanged.
            if (!Sim_IntersectVehicle(rec.centre, g_Sim.points[rec.bodyPoints[k]].position, w, x, n, t))
                continue;
            SimVec3 rel = Sim_GetVehicleVelocityAt(v, x) - Sim_GetVehicleVelocityAt(w, x);
            float speed = SimLength(rel);
            if (speed > 0.2f)
                SimSound_Play(8, &x, speed, false, 1.0f, 0);
            // A factor of 1 would just cancel the approach; the extra 0.2 makes the bodies part
            // again.
            rel *= 1.2f;
            // The lighter side takes the larger change. With masses 3000 and 1000 the share is
            // 0.75: w gets 0.75 of rel and v gets -0.25 of it.
            float share = rec.mass / (rec.mass + g_Sim.vehicles[w].mass);
            // n faces the side v came from, so a negative product means approach. Bodies already
            // separating get no impulse, which would otherwise pull them back together.
            if (SimDot(rel, n) < 0.0f) {
                Sim_ApplyVehicleImpulse(w, rel * share, x);
                Sim_ApplyVehicleImpulse(v, rel * -(1.0f - share), x);
            }
        }
    }
}

void Sim_CollideVehicleDecks(int v)
{
    const SimVehicleRecord& rec = g_Sim.vehicles[v];
    for (int q = 0; q < g_Sim.quadCount; ++q) {
        if (!g_Sim.quads[q].alive)
            continue;
        for (int k = 0; k < rec.bodyCount; ++k) {
            SimVec3 x, n;
            float t;
            if (!Sim_IntersectQuad(rec.centre, g_Sim.points[rec.bodyPoints[k]].position, q, x, n, t))
                continue;
            float w[4];
            Sim_QuadCornerWeights(q, x, w);
            SimVec3 rel = Sim_GetVehicleVelocityAt(v, x) - QuadVelocity(q, w);
            SimVec3 vn, f;
            Sim_SplitContactVelocity(rel, n, 0.3f, vn, f);
            // The combined normal and friction parts are doubled before being shared by mass,
            // against the factor 1.2 between vehicles.
            rel = (f + vn) * 2.0f;
            // A vehicle of 2000 on a deck whose corners total 500 gives z = 0.8: the corners share
            // 0.8 of rel by weight and the vehicle gets -0.2 of it.
            float z = rec.mass / (rec.mass + QuadMass(q));
            if (SimDot(rel, n) < 0.0f) {
                for (int c = 0; c < 4; ++c)
                    g_Sim.points[g_Sim.quads[q].corner[c]].velocity += rel * (z * w[c]);
                Sim_ApplyVehicleImpulse(v, rel * -(1.0f - z), x);
            }
        }
    }
}

// Returns a velocity change, not a force: a push h along the normal plus a friction part in the
// surface. It also changes wheelSpin, so it must be called once per contact.
SimVec3 Sim_TyreForce(int v, int wheel, float fraction, SimVec3 rel, SimVec3 normal)
{
    SimVehicleRecord& rec = g_Sim.vehicles[v];
    float g = SimDot(rel, normal);
    // The push grows with the square of the compression. A hit at fraction 0.2 gives 0.64 * 0.125
    // = 0.08, and one at 0 gives 0.125, cut to 0.1 below. Separation speed is subtracted, which
    // damps the rebound.
    float h = (1.0f - fraction) * (1.0f - fraction) * 0.125f;
    if (g > 0.0f)
        h -= g;
    h = h < 0.0f ? 0.0f : (h > 0.1f ? 0.1f : h);
    rel -= normal * g;
    SimVec3 heading = rec.axisZ;
    if (rec.wheelSteer[wheel])
        heading = rec.axisZ * std::cos(rec.steerAngle) - rec.axisX * std::sin(rec.steerAngle);
    // The heading is laid into the surface, so on a slope the wheel drives along the slope and not
    // into it.
    SimVec3 r = SimUnit(heading - normal * SimDot(normal, heading));
    // Slip is the surface motion plus the wheel's spin along r. The correction below opposes it,
    // so positive spin on a standing vehicle drives it towards -axisZ, the direction
    // Sim_DriveCraft also pushes.
    rel += r * rec.wheelSpin[wheel];
    float grip = rec.id >= 16 ? h * 0.8f : h * 2.0f;
    float k = SimLength(rel);
    // Friction removes the slip up to the grip limit. For an id below 16 and h = 0.08 the grip is
    // 0.16, so a slip of 0.05 is corrected by 0.0495 and a slip of 1 by only 0.1584.
    if (k != 0.0f)
        rel = -(rel / k) * (grip < k ? grip : k) * 0.99f;
    else
        rel = {0.0f, 0.0f, 0.0f};
    // The tyre's reaction feeds back into the spin: driving slows the wheel and braking friction
    // speeds it up.
    rec.wheelSpin[wheel] += SimDot(r, rel);
    return rel + normal * h;
}

void Sim_UpdateWheels(int v)
{
    for (int i = 0; i < g_Sim.vehicles[v].wheelCount; ++i) {
        const SimVehicleRecord& rec = g_Sim.vehicles[v];
        SimVec3 c = rec.wheels[i];
        // The wheel mount is stored in body axes, so the vehicle's centre and axes must be up to
        // date. The suspension reaches down from it by length.
        SimVec3 top = rec.centre + rec.axisX * c.x + rec.axisY * c.y + rec.axisZ * c.z;
        float length = rec.id >= 16 ? 0.2f : 0.25f;
        SimVec3 bottom = top - rec.axisY * length;
        for (int q = 0; q < g_Sim.quadCount; ++q) {
            SimVec3 x, n;
            float s;
            // Dead quads are refused inside this test. The search does not stop at the first hit:
            // a wheel over two decks gets a push from each, and from the ground too.
            if (!Sim_IntersectQuad(top, bottom, q, x, n, s))
                continue;
            float w[4];
            Sim_QuadCornerWeights(q, x, w);
            SimVec3 rel = Sim_GetVehicleVelocityAt(v, top) - QuadVelocity(q, w);
            rel = Sim_TyreForce(v, i, s, rel, n);
            // One wheel stands for a quarter of the vehicle, whatever wheelCount is. With a
            // vehicle of 4000 and a deck of 3000, z = 1000 / 4000 = 0.25.
            float quarter = rec.mass / 4.0f;
            float z = quarter / (quarter + QuadMass(q));
            // Zero push means zero grip as well, so there is nothing to hand on.
            if (SimDot(rel, n) > 0.0f) {
                for (int k = 0; k < 4; ++k)
                    g_Sim.points[g_Sim.quads[q].corner[k]].velocity -= rel * (z * w[k]);
                rel *= 1.0f - z;
                Sim_ApplyVehicleImpulse(v, rel, top);
            }
        }
        SimVec3 hit, n;
        float s;
        // The ground does not yield, so the vehicle takes the whole change instead of the 1 - z
        // share.
        if (Sim_IntersectLandscape(top, bottom, hit, n, s)) {
            SimVec3 rel = Sim_TyreForce(v, i, s, Sim_GetVehicleVelocityAt(v, top), n);
            Sim_ApplyVehicleImpulse(v, rel, top);
        }
    }
}

void Sim_DriveCraft(int v)
{
    const SimVehicleRecord& rec = g_Sim.vehicles[v];
    bool wet = false;
    for (int k = 0; k < rec.bodyCount; ++k) {
        // One body point under water is enough for the drive to work.
        if (g_Sim.points[rec.bodyPoints[k]].position.y < g_Sim.waterLevel)
            wet = true;
    }
    if (!wet)
        return;
    float thrust = rec.acceleration * rec.throttle * 0.0004f;
    int n = rec.bodyCount < 4 ? rec.bodyCount : 4;
    for (int k = 0; k < n; ++k) {
        SimPoint& p = g_Sim.points[rec.bodyPoints[k]];
        // Thrust acts on body points 2 and 3 only. Steering pushes points 0 and 1 one way along
        // axisX and 2 and 3 the other, which turns the craft without moving it sideways; it does
        // not depend on the throttle.
        if (k >= 2)
            p.velocity -= rec.axisZ * thrust;
        float s = k < 2 ? 1.0f : -1.0f;
        p.velocity += rec.axisX * (s * rec.steer * rec.acceleration * 0.0004f);
    }
}

void Sim_UpdateVehicleBodies()
{
    for (int v = 0; v < g_Sim.vehicleCount; ++v)
        Sim_CollideVehicles(v);
    for (int v = 0; v < g_Sim.vehicleCount; ++v)
        Sim_CollideVehicleDecks(v);
    // The collisions above must be finished first: from here on drag works on velocities that
    // include their impulses, and stays independent of the order of faces that share a point.
    for (int i = 0; i < g_Sim.pointCount; ++i)
        g_Sim.points[i].velocityCopy = g_Sim.points[i].velocity;
    const float level = g_Sim.waterLevel;
    for (int v = 0; v < g_Sim.vehicleCount; ++v) {
        Sim_UpdateVehicleFrame(v);
        const SimVehicleRecord& rec = g_Sim.vehicles[v];
        for (int k = 0; k < rec.bodyCount; ++k) {
            SimPoint& p = g_Sim.points[rec.bodyPoints[k]];
            bool pWet = p.position.y < level;
            bool cWet = rec.centre.y < level;
            if (!pWet && !cWet)
                continue;
            float f = 125.0f / p.mass * rec.volume;
            // With the water line between point and centre, lift is scaled by the wet part of that
            // line: a point 1 below and a centre 3 above give a quarter.
            if (pWet != cWet)
                f *= Sim_SubmergedShare(p.position, rec.centre);
            p.velocity.y += f * 0.0004f;
        }
        for (int face = 0; face < rec.faceCount; ++face) {
            int idx[4];
            SimVec3 c[4];
            for (int k = 0; k < 4; ++k) {
                idx[k] = rec.bodyPoints[rec.faces[face][k]];
                c[k] = g_Sim.points[idx[k]].position;
            }
            // Mind the order of the product: it is the reverse of Sim_TriangleNormal's, and the
            // sign of n decides which faces pass the vn > 0 test below.
            SimVec3 n = SimUnit(SimCross(c[2] - c[0], c[1] - c[0]));
            float area = Sim_HeronArea(c[0], c[1], c[2]) + Sim_HeronArea(c[0], c[2], c[3]);
            SimVec3 crossings[2];
            int crossingCount = 0;
            for (int k = 0; k < 4; ++k) {
                SimPoint& p = g_Sim.points[idx[k]];
                SimVec3 q = c[(k + 3) % 4];
                SimVec3 r = c[(k + 1) % 4];
                float rho = Sim_MediumDensity(c[k], q, r);
                // Each edge is the forward edge of exactly one corner, so a crossing is remembered once.
                float t;
                SimVec3 hit;
                bool kWet = c[k].y < level;
                bool rWet = r.y < level;
                // The wet end is passed first, so the test is an upward crossing. The count limit
                // protects the two-element array when corners alternate between wet and dry.
                if (kWet != rWet && crossingCount < 2 &&
                    (kWet ? Sim_IntersectWater(c[k], r, t, hit) : Sim_IntersectWater(r, c[k], t, hit)))
                    crossings[crossingCount++] = hit;
                SimVec3 medium = p.position.y > level ? g_Sim.wind : g_Sim.current;
                SimVec3 rel = p.velocityCopy + medium * 0.02f;
                float vn = SimDot(n, rel);
                if (vn > 0.0f) {
                    float delta = -(rho * vn * vn * area * 0.25f * 2500.0f * rec.faceDrag[face] * 0.5f * 0.0004f) /
                                  p.mass;
                    // Drag may stop the motion along n but not reverse it: with vn = 0.1 a
                    // computed -0.25 becomes -0.1.
                    if (delta < -vn)
                        delta = -vn;
                    p.velocity += n * delta;
                }
            }
            if (rec.id < 32 && crossingCount == 2) {
                SimVec3 mean = {0.0f, 0.0f, 0.0f};
                for (int k = 0; k < 4; ++k)
                    mean += g_Sim.points[idx[k]].velocity;
                SimVec3 m = -(mean / 4.0f);
                if (SimLength(m) * 5.0f > 0.3f) {
                    // A quarter step with k from 0 to 4 puts five splashes on the face's water
                    // line, both crossings included.
                    SimVec3 step = (crossings[1] - crossings[0]) / 4.0f;
                    for (int k = 0; k < 5; ++k)
                        Sim_SpawnSplash(crossings[0] + step * static_cast<float>(k), m);
                }
            }
        }
    }
}

} // namespace Trellan
