// Building the solver model from the design rows, and the element operations used by every pass.
#include <cmath>
#include <cstring>

#include "Game/Sim/Sim.h"
#include "Game/Sim/SimInternal.h"

namespace Trellan {

namespace {

// Design row index -> point index; -1 for rows that yielded no point. Rows of other kinds, or points the
// full array refused, would otherwise shift every later row onto the wrong point.
int g_RowPoint[kSimSlots];

// While the model is built, links are found by their ends through a hash, so that a large design does not
// cost a scan of all links per link. During a run links are few to add and the scan is used.
constexpr int kHashBuckets = 1 << 15;
// The hash is valid just while links are appended. Sim_RemoveLink moves the last link into the gap
// without mending the chains, so no link may be removed while this is set.
bool g_Building = false;
int g_HashHead[kHashBuckets];
// Runs parallel to the link array: each entry holds the next link index in the same bucket, and -1
// ends the chain.
int g_HashNext[kSimSlots];

// The ends are sorted first, so 3-7 and 7-3 fall in the same bucket. The mask works because the
// bucket count is a power of two.
int HashEnds(int a, int b)
{
    uint32_t lo = static_cast<uint32_t>(a < b ? a : b);
    uint32_t hi = static_cast<uint32_t>(a < b ? b : a);
    return static_cast<int>((lo * 73856093u ^ hi * 19349663u) & (kHashBuckets - 1));
}

int FindLinkBetween(int a, int b)
{
    if (g_Building) {
        // Different pairs can share a bucket, so the ends are still compared.
        for (int j = g_HashHead[HashEnds(a, b)]; j >= 0; j = g_HashNext[j]) {
            const SimLinkRecord& l = g_Sim.links[j];
            if ((l.a == a && l.b == b) || (l.a == b && l.b == a))
                return j;
        }
        return -1;
    }
    for (int j = 0; j < g_Sim.linkCount; ++j) {
        const SimLinkRecord& l = g_Sim.links[j];
        if ((l.a == a && l.b == b) || (l.a == b && l.b == a))
            return j;
    }
    return -1;
}

// Points are matched by the address of their design object. The first row wins, and row is left
// unchanged when none matches.
bool FindDesignRow(const void* object, int& row)
{
    for (int i = 0; i < g_Sim.jointRowCount; ++i) {
        if (g_Sim.jointRows[i].object == object) {
            row = i;
            return true;
        }
    }
    return false;
}

} // namespace

// Copies the design into rows in solver axes, so that Sim_ResetAndBuild can build the model again
// without the design. The material rows must already be filled, as the build takes its weights and
// limits from them.
void Sim_Setup(const SimDesign& design)
{
    Sim_SetPaused(false);

    for (SimJointRow& r : g_Sim.jointRows)
        r = SimJointRow{};
    g_Sim.jointRowCount = 0;
    g_Sim.refusedMask = 0;
    for (const SimDesignPoint& p : design.points) {
        if (g_Sim.jointRowCount >= kSimSlots) {
            Sim_LogRefusal(kSimRefuseJointRow, "Sim: design has more than %d points; the rest are left out",
                           kSimSlots);
            break;
        }
        g_Sim.jointRows[g_Sim.jointRowCount++] = {p.kind, SimFromScene(p.position), p.object};
    }

    std::memset(g_Sim.linkRows, 0, sizeof(g_Sim.linkRows));
    g_Sim.linkRowCount = 0;
    for (const SimDesignLink& l : design.links) {
        // For simType 3 a normal or deck link gets row 3 and a cross link row 13. Decks keep the
        // plain type here; the 20 for quad links is added in BuildDeck.
        int type = l.simType % 10 + (l.kind == SimDesignLinkKind::Cross ? 10 : 0);
        if (type < 0 || type >= kSimMaterialRows) {
            Sim_LogRefusal(kSimRefuseLinkType, "Sim: link with material %d has no solver type; left out",
                           l.simType);
            continue;
        }
        // The search runs in row order, as the rows were built.
        int a = -1;
        int b = -1;
        if (!FindDesignRow(l.pointA, a) || !FindDesignRow(l.pointB, b)) {
            Sim_LogRefusal(kSimRefuseLinkEnd, "Sim: link with an end that is not a design point; left out");
            continue;
        }
        if (g_Sim.linkRowCount >= kSimSlots) {
            Sim_LogRefusal(kSimRefuseLinkRow, "Sim: design has more than %d links; the rest are left out",
                           kSimSlots);
            break;
        }
        // The ends stored here are design row numbers, not point indices. Sim_BuildModel
        // translates them through g_RowPoint.
        g_Sim.linkRows[g_Sim.linkRowCount++] = {type, l.simType, l.kind == SimDesignLinkKind::Deck ? 1 : 0, a, b};
    }

    // The seed comes from the design's uid alone, so setting up the same design again starts from
    // the same seed.
    Sim_SeedRandom(design.uid[0] ^ design.uid[1] ^ design.uid[2] ^ design.uid[3]);
    Sim_ResetAndBuild();
    // Must come before the next call, which does nothing while setUp is 0.
    g_Sim.setUp = 1;
    Sim_CycleDebugView(0);
}

void Sim_ResetClocks()
{
    g_Sim.time = 0;
    g_Sim.started = 0;
    g_Sim.broken = 0;
    g_Sim.arrived = 0;
}

// Puts a run back to its start from the stored rows. The counts drop to zero without any removal
// being reported, so mirrors that still exist have to be taken down with Sim_DestroyMirrors
// beforehand.
void Sim_ResetAndBuild()
{
    SimSound_StopAll();
    g_Sim.groundOffsetX = 0.0f;
    g_Sim.groundOffsetZ = 0.0f;
    g_Sim.quakeMagnitude = 0;
    g_Sim.currentPhase = 0;
    g_Sim.pointCount = 0;
    g_Sim.linkCount = 0;
    g_Sim.vehicleCount = 0;
    g_Sim.quadCount = 0;
    Sim_QuakeSoundHook(false);
    // Phases use up their remaining time during a run, so it is refilled from the duration.
    for (SimPhaseRecord& p : g_Sim.phases)
        p.remaining = p.duration;
    Sim_ResetClocks();
    Sim_BuildModel();
}

// Returns the first row closer than 5, not the closest: with rows at distances 4 and 1, the one
// that comes earlier is taken. A distance of exactly 5 does not match.
int Sim_FindJointRowNear(SimVec3 position)
{
    for (int i = 0; i < g_Sim.jointRowCount; ++i) {
        if (SimLength(g_Sim.jointRows[i].position - position) < 5.0f)
            return i;
    }
    return -1;
}

namespace {

// Replaces one design link by a chain of short cable links through new inner points. The points
// are all made before the first link, so a full point table can be undone without touching any
// link.
void BuildCable(int a, int b, float weight)
{
    SimVec3 pa = g_Sim.points[a].position;
    SimVec3 pb = g_Sim.points[b].position;
    float length = SimLength(pb - pa);
    // n counts the points including both ends, about one per 10 units. Length 47 gives 4: two
    // inner points and three segments of about 15.7 each. The minimum of 3 gives even a short
    // cable one inner point to bend at.
    int n = static_cast<int>(std::nearbyint(length * 0.1f - 0.5f));
    if (n < 3)
        n = 3;
    if (n > kSimSlots)
        n = kSimSlots;
    float share = length * weight / static_cast<float>(n);
    SimVec3 step = (pb - pa) / static_cast<float>(n - 1);

    // The chain with both ends repeated, so every segment has a neighbour on each side.
    static int chain[kSimSlots + 2];
    chain[0] = a;
    chain[1] = a;
    int firstInterior = g_Sim.pointCount;
    for (int k = 1; k <= n - 2; ++k) {
        int p = Sim_AddPoint(kSimPlain, pa + step * static_cast<float>(k), nullptr, share, -1, kSimLifetimeForever,
                             true);
        if (p < 0) {
            // Removing from the end means no other point is moved into a gap, and these points
            // have no links yet, so the link hash stays valid.
            while (g_Sim.pointCount > firstInterior)
                Sim_RemovePoint(g_Sim.pointCount - 1);
            Sim_Log("Sim: no room for the points of a cable; cable left out");
            return;
        }
        chain[k + 1] = p;
    }
    chain[n] = b;
    chain[n + 1] = b;
    // For n = 4 the chain is a, a, p1, p2, b, b. The first segment joins p1 and a with p2 as next
    // and a itself as previous; the last joins b and p2 with b itself as next.
    for (int j = 1; j <= n - 1; ++j)
        Sim_AddLink(chain[j + 1], chain[j], kSimTypeCable, -1, chain[j + 2], chain[j - 1], kSimTypeCable, true);
    g_Sim.points[a].mass += share * 0.5f;
    g_Sim.points[b].mass += share * 0.5f;
}

// Looks for the parallel deck link 10 further along z and spans a quad between the two. As the
// search goes toward greater z only, a pair is found from its lower-z link and not a second time
// from the other.
void BuildDeck(const SimLinkRow& row, int a, int b, int link, float m)
{
    int e = Sim_FindJointRowNear(g_Sim.jointRows[row.a].position + SimVec3{0.0f, 0.0f, 10.0f});
    int h = Sim_FindJointRowNear(g_Sim.jointRows[row.b].position + SimVec3{0.0f, 0.0f, 10.0f});
    if (e < 0 || h < 0)
        return;
    for (int r = 0; r < g_Sim.linkRowCount; ++r) {
        const SimLinkRow& partner = g_Sim.linkRows[r];
        if (!partner.deck || partner.type != row.type)
            continue;
        // The partner may have been drawn in either direction. In both cases e lies opposite a's
        // row and h opposite b's, which the corner order below relies on.
        if (!((partner.a == e && partner.b == h) || (partner.a == h && partner.b == e)))
            continue;
        int pe = g_RowPoint[e];
        int ph = g_RowPoint[h];
        if (pe < 0 || ph < 0)
            continue;
        if (g_Sim.quadCount >= kSimSlots) {
            Sim_LogRefusal(kSimRefuseQuad, "Sim: more than %d deck quads; deck left out", kSimSlots);
            return;
        }
        // m is the weight of the whole link and goes to each of the four corners, on top of the
        // half that Sim_BuildModel gave each end for the link itself.
        g_Sim.points[a].mass += m;
        g_Sim.points[b].mass += m;
        g_Sim.points[pe].mass += m;
        g_Sim.points[ph].mass += m;
        // The links need the quad's index before the quad exists, so no other quad may be added
        // between here and Sim_AddQuad.
        int quad = g_Sim.quadCount;
        if (link >= 0)
            g_Sim.links[link].quad = quad;
        // Type 4 becomes 24, the quad row of the same material. The four links are the two end
        // edges, a-pe and b-ph, and the two diagonals.
        int crossType = row.type + 20;
        Sim_AddLink(a, pe, crossType, quad, row.material, true);
        Sim_AddLink(a, ph, crossType, quad, row.material, true);
        Sim_AddLink(b, pe, crossType, quad, row.material, true);
        Sim_AddLink(b, ph, crossType, quad, row.material, true);
        Sim_AddQuad(a, b, ph, pe);
    }
}

} // namespace

// Expects empty point, link and quad tables, as Sim_ResetAndBuild leaves them. Points come first
// because the links find their ends through g_RowPoint.
void Sim_BuildModel()
{
    for (int& head : g_HashHead)
        head = -1;
    g_Building = true;
    for (int r = 0; r < g_Sim.jointRowCount; ++r) {
        const SimJointRow& row = g_Sim.jointRows[r];
        g_RowPoint[r] = -1;
        if (row.kind >= kSimAnchor && row.kind <= kSimCablePoint)
            g_RowPoint[r] = Sim_AddPoint(row.kind, row.position, nullptr, 0.01f, -1, kSimLifetimeForever, false);
    }
    for (int r = 0; r < g_Sim.linkRowCount; ++r) {
        const SimLinkRow& row = g_Sim.linkRows[r];
        int a = g_RowPoint[row.a];
        int b = g_RowPoint[row.b];
        // An end whose row yielded no point drops the link, but the other rows keep their
        // numbering.
        if (a < 0 || b < 0)
            continue;
        float w = g_Sim.materials[row.type].weight;
        if (row.type == kSimTypeCable) {
            BuildCable(a, b, w);
            continue;
        }
        // May return -1, for instance when a link already joins these points. BuildDeck therefore
        // checks the index before it writes to the link.
        int link = Sim_AddLink(a, b, row.type, -1, row.material, true);
        float length = SimLength(g_Sim.points[b].position - g_Sim.points[a].position);
        float m = length * w;
        g_Sim.points[a].mass += m / 2.0f;
        g_Sim.points[b].mass += m / 2.0f;
        if (row.deck && row.a != row.b)
            BuildDeck(row, a, b, link, m);
    }
    // From here on links may be removed and moved, which the hash does not follow, so lookups go
    // back to the scan.
    g_Building = false;
}

// Returns the new index, or -1 when the table is full. A null velocity means at rest, and vehicle
// -1 means the point belongs to none.
int Sim_AddPoint(int kind, SimVec3 position, const SimVec3* velocity, float mass, int vehicle, int lifetime,
                 bool noMirror)
{
    if (g_Sim.pointCount > kSimPointLimit) {
        Sim_LogRefusal(kSimRefusePoint, "Sim: more than %d points; point refused", kSimPointLimit);
        return -1;
    }
    int index = g_Sim.pointCount;
    SimPoint& p = g_Sim.points[index];
    p = SimPoint{};
    p.kind = kind;
    p.noMirror = noMirror ? 1 : 0;
    p.position = p.previous = p.rest = position;
    p.velocity = p.velocityCopy = velocity ? *velocity : SimVec3{0.0f, 0.0f, 0.0f};
    // Keeps a new point from having zero or negative mass.
    p.mass = mass > 0.0f ? mass : 0.001f;
    p.vehicle = vehicle;
    p.lifetime = lifetime;
    // An anchor gets no gravity, damping or collision.
    p.damping = kind != kSimAnchor ? kSimDamping : 0.0f;
    p.gravity = kind != kSimAnchor ? kSimGravity : 0.0f;
    p.bounce = 1.2f;
    p.friction = 0.4f;
    p.collides = kind != kSimAnchor ? 1 : 0;
    // Reported before the count grows, so during OnPointAdded the record is filled but
    // Sim_GetPointPosition still treats the index as out of range.
    if (!noMirror && g_SimLink)
        g_SimLink->OnPointAdded(index);
    g_Sim.pointCount = index + 1;
    return index;
}

// Fills the gap with the last point, so indices held elsewhere can change: with ten points,
// removing 3 turns point 9 into 3. Links, quads and the owning vehicle's body points are rewritten
// here.
void Sim_RemovePoint(int i)
{
    if (i < 0 || i >= g_Sim.pointCount)
        return;
    if (g_SimLink)
        g_SimLink->OnPointRemoved(i);
    int c = --g_Sim.pointCount;
    // Runs before the last point is moved, because Sim_RemoveLink still lowers link counts at the
    // old indices. j stays put after a removal, as another link may now occupy that slot.
    for (int j = 0; j < g_Sim.linkCount;) {
        if (g_Sim.links[j].a == i || g_Sim.links[j].b == i)
            Sim_RemoveLink(j);
        else
            ++j;
    }
    if (i == c)
        return;
    g_Sim.points[i] = g_Sim.points[c];
    if (g_SimLink)
        g_SimLink->OnPointMoved(c, i);
    for (int j = 0; j < g_Sim.linkCount; ++j) {
        SimLinkRecord& l = g_Sim.links[j];
        if (l.a == c) l.a = i;
        if (l.b == c) l.b = i;
        if (l.next == c) l.next = i;
        if (l.previous == c) l.previous = i;
    }
    for (int q = 0; q < g_Sim.quadCount; ++q) {
        for (int& corner : g_Sim.quads[q].corner) {
            if (corner == c)
                corner = i;
        }
    }
    int v = g_Sim.points[i].vehicle;
    if (v >= 0 && v < g_Sim.vehicleCount) {
        SimVehicleRecord& rec = g_Sim.vehicles[v];
        for (int k = 0; k < rec.bodyCount; ++k) {
            if (rec.bodyPoints[k] == c)
                rec.bodyPoints[k] = i;
        }
    }
}

// For links outside a chain: each end stands in for the neighbour on its own side.
int Sim_AddLink(int a, int b, int type, int quad, int material, bool notify)
{
    return Sim_AddLink(a, b, type, quad, a, b, material, notify);
}

// Returns -1 for a bad index or type, for ends at the same position, which would give a rest
// length of zero, and for a pair already joined in either direction, whatever its type. Just a
// full table is logged.
int Sim_AddLink(int a, int b, int type, int quad, int next, int previous, int material, bool notify)
{
    if (a < 0 || b < 0 || a >= g_Sim.pointCount || b >= g_Sim.pointCount)
        return -1;
    if (type < 0 || type >= kSimMaterialRows)
        return -1;
    if (SimEquals(g_Sim.points[a].position, g_Sim.points[b].position))
        return -1;
    if (FindLinkBetween(a, b) >= 0)
        return -1;
    if (g_Sim.linkCount >= kSimSlots) {
        Sim_LogRefusal(kSimRefuseLink, "Sim: more than %d links; link refused", kSimSlots);
        return -1;
    }
    int index = g_Sim.linkCount;
    SimLinkRecord& l = g_Sim.links[index];
    l = SimLinkRecord{};
    const MaterialRow& row = g_Sim.materials[type];
    l.a = a;
    l.b = b;
    l.type = type;
    l.material = material;
    l.state = 10000;
    l.restLength = l.originalLength = SimLength(g_Sim.points[b].position - g_Sim.points[a].position);
    l.next = next;
    l.previous = previous;
    // Elasticity, limits and cycles are copied, so a link keeps them even if its type is changed
    // later, as Sim_RemoveLink does for quad links.
    l.elasticity = row.elasticity;
    l.compressionLimit = row.compressionLimit;
    l.tensionLimit = row.tensionLimit;
    l.cycles = row.cycles;
    l.quad = quad;
    g_Sim.points[a].linkCount += 1;
    g_Sim.points[b].linkCount += 1;
    if (notify && g_SimLink)
        g_SimLink->OnLinkAdded(index);
    g_Sim.linkCount = index + 1;
    // Puts the link at the head of its bucket, so a later duplicate in the same build is found.
    if (g_Building) {
        int bucket = HashEnds(a, b);
        g_HashNext[index] = g_HashHead[bucket];
        g_HashHead[bucket] = index;
    }
    return index;
}

// The last link takes the freed slot, so a loop over links must look at the same index again after
// a call. Losing a link that belongs to a live quad ends the quad too.
void Sim_RemoveLink(int i)
{
    if (i < 0 || i >= g_Sim.linkCount)
        return;
    if (g_SimLink)
        g_SimLink->OnLinkRemoved(i);
    SimLinkRecord& l = g_Sim.links[i];
    int q = l.quad;
    if (q >= 0 && q < g_Sim.quadCount && g_Sim.quads[q].alive) {
        // Cleared at once, so the other links of this quad do not report its removal again when
        // they go.
        g_Sim.quads[q].alive = 0;
        if (g_SimLink)
            g_SimLink->OnQuadRemoved(q);
        for (int j = 0; j < g_Sim.linkCount; ++j) {
            SimLinkRecord& other = g_Sim.links[j];
            // The bracing links fall back to their plain type, 24 to 4. The deck link carries the
            // same quad index but already has a plain type, so the test passes it by.
            if (other.quad == q && other.type > 20) {
                other.type -= 20;
                if (g_SimLink)
                    g_SimLink->OnLinkChanged(j);
            }
        }
    }
    for (int end : {l.a, l.b}) {
        SimPoint& p = g_Sim.points[end];
        p.linkCount -= 1;
        // A point that has lost its last link has its velocity set to zero.
        if (p.linkCount <= 0)
            p.velocity = {0.0f, 0.0f, 0.0f};
    }
    int last = --g_Sim.linkCount;
    if (i != last) {
        // Sent before the copy, so during OnLinkMoved the moved link's record is still in its old
        // slot. Points do it the other way round.
        if (g_SimLink)
            g_SimLink->OnLinkMoved(last, i);
        g_Sim.links[i] = g_Sim.links[last];
    }
}

// Takes the corners in order round the outline, with e opposite a and h opposite b. A quad that
// dies keeps its slot with alive at 0, so quad indices stay fixed during a run.
int Sim_AddQuad(int a, int b, int h, int e)
{
    if (g_Sim.quadCount >= kSimSlots) {
        Sim_LogRefusal(kSimRefuseQuad, "Sim: more than %d deck quads; quad refused", kSimSlots);
        return -1;
    }
    int index = g_Sim.quadCount;
    SimQuadRecord& q = g_Sim.quads[index];
    q.alive = 1;
    // Makes the corner order independent of the direction the link was drawn in: with a at x = 0
    // and b at x = 10 it is a, e, h, b, and the reverse drawing also starts at the lower-x end.
    if (g_Sim.points[a].position.x < g_Sim.points[b].position.x) {
        q.corner[0] = a; q.corner[1] = e; q.corner[2] = h; q.corner[3] = b;
    } else {
        q.corner[0] = b; q.corner[1] = h; q.corner[2] = e; q.corner[3] = a;
    }
    if (g_SimLink)
        g_SimLink->OnQuadAdded(index);
    g_Sim.quadCount = index + 1;
    return index;
}

} // namespace Trellan
