// Air and water acting on the structure: plate pressure on deck quads, drag on links, splashes and dust.
#include <cmath>

#include "Game/Sim/Sim.h"
#include "Game/Sim/SimInternal.h"

namespace Trellan {

// Applies air and water to the structure as changes of point velocity, using the water level, wind
// and current in g_Sim. Sim_IntersectWater locates a crossing, Sim_SubmergedShare turns it into
// the wet part of a segment, and Sim_MediumDensity combines two such parts into a density.
// Sim_UpdateQuads retires decks and presses on the rest, reading velocityCopy as it finds it.
// Sim_ApplyLinkDrag refreshes that copy itself, then handles splashes, sounds and drag link by
// link, and ends by ageing ground contacts.
bool Sim_IntersectWater(SimVec3 from, SimVec3 to, float& fraction, SimVec3& hit)
{
    const float level = g_Sim.waterLevel;
    bool down = from.y >= level && to.y <= level;
    bool up = from.y < level && to.y > level;
    if (!down && !up)
        return false;
    float dy = to.y - from.y;
    // dy is zero when the whole segment lies at the water level, which the down test accepts; the
    // start is then the hit.
    fraction = dy != 0.0f ? (level - from.y) / dy : 0.0f;
    hit = from + (to - from) * fraction;
    return true;
}

float Sim_SubmergedShare(SimVec3 p, SimVec3 q)
{
    const float level = g_Sim.waterLevel;
    bool pWet = p.y < level;
    bool qWet = q.y < level;
    if (pWet == qWet)
        return pWet ? 1.0f : 0.0f;
    float fraction;
    SimVec3 hit;
    // The wet end goes first so that the fraction measures the wet part: from 1 below to 3 above
    // the level it is 0.25.
    if (pWet)
        return Sim_IntersectWater(p, q, fraction, hit) ? fraction : 0.0f;
    return Sim_IntersectWater(q, p, fraction, hit) ? fraction : 0.0f;
}

// Ranges from 1.29 for a dry corner with dry neighbours to 1000 when both edges are fully wet.
// Shares of 1 and 0.5 give 0.5 * 998.71 + 1.29 = 500.645.
float Sim_MediumDensity(SimVec3 p, SimVec3 q, SimVec3 r)
{
    return Sim_SubmergedShare(p, q) * Sim_SubmergedShare(p, r) * 998.71f + 1.29f;
}

float Sim_HeronArea(SimVec3 a, SimVec3 b, SimVec3 c)
{
    float la = SimLength(b - a);
    float lb = SimLength(c - b);
    float lc = SimLength(a - c);
    float s = (la + lb + lc) / 2.0f;
    float product = s * (s - la) * (s - lb) * (s - lc);
    // Rounding can make the product slightly negative for a nearly flat triangle, and the root
    // would then be NaN.
    return product > 0.0f ? std::sqrt(product) : 0.0f;
}

void Sim_UpdateQuads()
{
    for (int q = 0; q < g_Sim.quadCount; ++q) {
        SimQuadRecord& quad = g_Sim.quads[q];
        if (!quad.alive)
            continue;
        for (int corner : quad.corner) {
            // One corner of kind kSimFree retires the whole quad. This pass runs before any
            // pressure is applied, and since dead quads are skipped, the game link hears of each
            // removal once.
            if (g_Sim.points[corner].kind == kSimFree) {
                quad.alive = 0;
                if (g_SimLink)
                    g_SimLink->OnQuadRemoved(q);
                break;
            }
        }
    }
    const float level = g_Sim.waterLevel;
    for (int q = 0; q < g_Sim.quadCount; ++q) {
        const SimQuadRecord& quad = g_Sim.quads[q];
        if (!quad.alive)
            continue;
        SimVec3 c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = g_Sim.points[quad.corner[k]].position;
        SimVec3 n = Sim_TriangleNormal(c[0], c[1], c[2]);
        float area = (Sim_HeronArea(c[0], c[1], c[2]) + Sim_HeronArea(c[0], c[2], c[3])) / 4.0f;
        for (int k = 0; k < 4; ++k) {
            SimPoint& p = g_Sim.points[quad.corner[k]];
            float rho = Sim_MediumDensity(c[k], c[(k + 3) % 4], c[(k + 1) % 4]);
            SimVec3 medium = p.position.y > level ? g_Sim.wind : g_Sim.current;
            SimVec3 rel = p.velocityCopy + medium * 0.02f;
            float vn = SimDot(rel, n);
            // A plate resists from both sides, so n is turned to follow the motion. It stays
            // turned for the next corner, which turns it again if needed.
            if (vn <= 0.0f) {
                n = -n;
                vn = SimDot(rel, n);
            }
            float delta = -(rho * vn * vn * area * 2500.0f * 0.25f * 0.0004f) / p.mass;
            // Pressure can at most cancel the motion along the normal; without the cap a light
            // corner would be thrown back.
            if (std::fabs(delta) > vn)
                delta = -vn;
            p.velocity += n * delta;
        }
    }
}

void Sim_ApplyLinkDrag()
{
    const int np = g_Sim.pointCount;
    // Drag reads this copy while it writes velocity, so a point shared by several links gets the
    // same drag from each, whatever their order.
    for (int i = 0; i < np; ++i)
        g_Sim.points[i].velocityCopy = g_Sim.points[i].velocity;
    const float level = g_Sim.waterLevel;
    for (int i = 0; i < g_Sim.linkCount; ++i) {
        const SimLinkRecord& l = g_Sim.links[i];
        if (l.type >= 20)
            continue;
        SimPoint& pa = g_Sim.points[l.a];
        SimPoint& pb = g_Sim.points[l.b];
        float area = 2.0f * g_Sim.materials[l.type].size * l.restLength;
        // A factor from 0.69 to 1.00 and one of events 13 to 15. Both numbers are drawn even if no
        // sound follows, so each link handled advances the random sequence by two.
        float factor = 0.69f + 0.01f * static_cast<float>(Sim_RuntimeRand() & 31);
        int event = 13 + Sim_RuntimeRand() % 3;

        bool aAbove = pa.position.y > level;
        bool aBelow = pa.position.y < level;
        bool bAbove = pb.position.y > level;
        bool bBelow = pb.position.y < level;
        if ((aAbove && bBelow) || (aBelow && bAbove)) {
            float t;
            SimVec3 hit;
            if (Sim_IntersectWater(pb.position, pa.position, t, hit)) {
                SimVec3 m = (pa.velocity + pb.velocity) / 2.0f;
                float speed = SimLength(m) * 5.0f;
                // Without the movement test a link resting across the water line could splash
                // again on each call.
                bool moved = SimLength(pa.position - pa.previous) > 0.05f ||
                             SimLength(pb.position - pb.previous) > 0.05f;
                if (moved && speed > 0.3f) {
                    SimSound_Play(event, &pb.position, speed, false, factor, 0);
                    Sim_SpawnSplash(hit, -m);
                }
            }
        }
        for (int end = 0; end < 2; ++end) {
            SimPoint& g = end == 0 ? pa : pb;
            SimPoint& o = end == 0 ? pb : pa;
            // Only an end that went from above to below the level since its previous position
            // counts, so entering the water triggers this and leaving it does not.
            if (!(g.position.y < level && g.previous.y > level))
                continue;
            float t;
            SimVec3 h;
            if (!Sim_IntersectWater(g.position, o.previous, t, h))
                continue;
            SimVec3 s = SimVec3{h.x - g.position.x, h.y - level, h.z - g.position.z} / 4.0f;
            SimVec3 m = (pa.velocity + pb.velocity) / 2.0f;
            float speed = SimLength(m) * 5.0f;
            if (speed > 0.3f) {
                SimSound_Play(event, &g.position, speed, false, factor, 0);
                SimVec3 base = {g.position.x, level, g.position.z};
                for (int j = 0; j < 5; ++j)
                    Sim_SpawnSplash(base + s * static_cast<float>(j), -m);
            }
        }
        SimVec3 u = SimUnit(pb.position - pa.position);
        for (int end = 0; end < 2; ++end) {
            SimPoint& x = end == 0 ? pa : pb;
            if (x.damping == 0.0f)
                continue;
            SimVec3 medium = x.position.y > level ? g_Sim.wind : g_Sim.current;
            SimVec3 rel = x.velocityCopy + medium * 0.02f;
            // Only the part of the flow across the link sets the strength, so flow along the link
            // gives no drag, yet the change acts against the whole relative velocity.
            float c = SimLength(SimCross(rel, u));
            SimVec3 r = SimUnit(rel);
            float rho = x.position.y < level ? 1000.0f : 1.29f;
            float f = (-0.25f / x.mass) * rho * (c * c) * area * 0.5f;
            x.velocity += r * f;
        }
        if (pa.contact == 1 && pb.contact == 1)
            Sim_OnLinkOnGround(l.a, l.b);
    }
    // Contact 1 marks a fresh touch. It is aged only after all links have been seen, so every link
    // between two fresh points is reported above, and not again while they stay at 2.
    for (int i = 0; i < np; ++i) {
        if (g_Sim.points[i].contact == 1)
            g_Sim.points[i].contact = 2;
    }
}

} // namespace Trellan
