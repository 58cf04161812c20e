/*
 * Keeps a landscape as triangles sorted into a square grid of cells and finds where segments and
 * spheres around a point meet it. LoadFromMemory or BuildFromHeights fills the tables: cellStart_
 * holds offsets into cellTriangles_, whose entries index triangles_, whose corners index
 * vertices_. Cells are numbered x first, cell = x * side + y, and both builders and queries must
 * agree on that. PushOut rests on Probe, Probe on IntersectSegment, and that one on TestGround and
 * TestTriangle. The queries index the tables without checks, so whatever fills them must leave
 * every index in range.
 */
#include "Game/Sim/LandMap.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Game/Sim/Sim.h"
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"

namespace Trellan {

namespace {

constexpr float kParallel = 1.1920929e-7f;
// Compared with squared lengths, so it stands for a distance of about 0.00003.
constexpr float kTiny = 1e-9f;

// Reads little-endian values from a borrowed buffer, which must outlive the reader. A read that
// does not fit returns false and leaves the position where it was.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Bytes(void* out, size_t n)
    {
        // pos_ never passes size_, so the subtraction cannot wrap, whereas pos_ + n could for a
        // huge n.
        if (n > size_ - pos_)
            return false;
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool U32(uint32_t& v)
    {
        uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        // Put together byte by byte, so the result does not depend on the byte order of the
        // machine.
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool F32(float& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool Vec(SimVec3& v) { return F32(v.x) && F32(v.y) && F32(v.z); }
    uint64_t Left() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Drops whatever was loaded so far, so that no half-filled table is left for the queries. Returns
// false so callers can return its result directly.
bool Fail(LandMap& map, const char* why)
{
    map.Clear();
    Sim_Log("LandMap: %s; the landscape is flat ground", why);
    return false;
}

} // namespace

// Empties the tables only; groundHeight_, cellSize_ and halfCells_ keep their values.
void LandMap::Clear()
{
    cellStart_.clear();
    cellTriangles_.clear();
    vertices_.clear();
    normals_.clear();
    triangles_.clear();
}

bool LandMap::Load(const char* path)
{
    Clear();
    // Through the engine's file layer, which reads block-compressed files transparently.
    std::vector<uint8_t> bytes;
    try {
        Qov::File file;
        if (file.Open(path, Qov::kFileReadDetect) != Qov::kFileOk)
            return Fail(*this, "file not found");
        uint8_t block[16384];
        for (;;) {
            int n = file.Read(block, sizeof(block), 1);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), block, block + n);
            // A short block is taken as the end of the file. An empty file gets through to
            // LoadFromMemory, which rejects it for its missing magic.
            if (n < static_cast<int>(sizeof(block)))
                break;
        }
        file.Close();
    } catch (const Qov::Exception&) {
        return Fail(*this, "file could not be read");
    }
    return LoadFromMemory(bytes.data(), bytes.size());
}

bool LandMap::LoadFromMemory(const uint8_t* data, size_t size)
{
    Clear();
    Reader r(data, size);
    char magic[7];
    if (!r.Bytes(magic, 7) || std::memcmp(magic, "LANDMAP", 7) != 0)
        return Fail(*this, "not a LANDMAP file");
    float ground, cell;
    int32_t half;
    if (!r.F32(ground) || !r.F32(cell) || !r.I32(half))
        return Fail(*this, "truncated header");
    // Stored before the remaining checks, and Clear does not touch it, so a load that fails
    // further on still leaves this file's ground height behind.
    groundHeight_ = ground;
    // Written as a negated comparison so that a NaN fails too; the second test catches infinity.
    if (!(cell > 0.0f) || !std::isfinite(cell))
        return Fail(*this, "bad cell size");
    // The side is checked before it is squared: a half count near 2^31 squares past 64 bits.
    if (half < 0 || int64_t(2) * half > kMaxCells || int64_t(2) * half * int64_t(2) * half > kMaxCells)
        return Fail(*this, "grid too large");
    uint32_t vertexCount;
    // A vertex takes 12 bytes. Checking the count against the bytes left, in 64 bits, keeps a
    // false count from causing a huge allocation and means the reads below cannot run short.
    if (!r.U32(vertexCount) || uint64_t(vertexCount) * 12 > r.Left())
        return Fail(*this, "truncated vertex block");
    vertices_.resize(vertexCount);
    for (SimVec3& v : vertices_)
        r.Vec(v);
    uint32_t triangleCount;
    // A triangle takes 24 bytes: three indices and a normal of three floats.
    if (!r.U32(triangleCount) || uint64_t(triangleCount) * 24 > r.Left())
        return Fail(*this, "truncated triangle block");
    triangles_.resize(triangleCount);
    for (LandTriangle& t : triangles_) {
        r.I32(t.a);
        r.I32(t.b);
        r.I32(t.c);
        r.Vec(t.normal);
        // TestTriangle uses these indices unchecked, so a bad one has to be refused here.
        for (int32_t i : {t.a, t.b, t.c}) {
            if (i < 0 || uint32_t(i) >= vertexCount)
                return Fail(*this, "triangle with a vertex index outside the vertex block");
        }
    }
    uint32_t cellCount;
    // The grid has 2 * half cells on each side: half = 4 gives 8 * 8 = 64 lists.
    int64_t expected = int64_t(2) * half * int64_t(2) * half;
    if (!r.U32(cellCount) || int64_t(cellCount) != expected)
        return Fail(*this, "cell count does not match the grid");
    std::vector<int32_t> starts;
    starts.reserve(size_t(cellCount) + 1);
    std::vector<int32_t> entries;
    for (uint32_t c = 0; c < cellCount; ++c) {
        starts.push_back(static_cast<int32_t>(entries.size()));
        uint32_t n;
        if (!r.U32(n) || uint64_t(n) * 4 > r.Left())
            return Fail(*this, "truncated cell list");
        for (uint32_t k = 0; k < n; ++k) {
            int32_t t;
            r.I32(t);
            if (t < 0 || uint32_t(t) >= triangleCount)
                return Fail(*this, "cell entry outside the triangle block");
            entries.push_back(t);
        }
    }
    // One extra offset closes the last cell, so the list of cell c is always starts[c] up to
    // starts[c + 1], and equal offsets mean an empty cell.
    starts.push_back(static_cast<int32_t>(entries.size()));
    // The grid fields are set only after the whole file has passed its checks.
    cellSize_ = cell;
    halfCells_ = half;
    cellStart_ = std::move(starts);
    cellTriangles_ = std::move(entries);
    return true;
}

void LandMap::BuildFromHeights(const float* heights, float extent)
{
    Clear();
    // The extent comes from the level's object positions: clamped before it becomes an int.
    const float wanted = std::ceil(extent / 5.0f);
    // n counts the 5-unit steps from the centre to the edge. A NaN or non-positive extent gives 0.
    int n = wanted > 0.0f ? static_cast<int>(std::fmin(wanted, 254.0f)) : 0;
    // A grid cell is two steps wide, so n must be even. An extent of 33 gives 6.6, rounded up to 7
    // and then 8: 17 vertices a side, reaching from -40 to 40, in 8 cells of 10 units.
    if (n % 2)
        n += 1;
    if (n > 253)
        n = 254;
    groundHeight_ = 0.0f;
    cellSize_ = 10.0f;
    halfCells_ = n / 2;
    const int side = 2 * n + 1;
    vertices_.reserve(size_t(side) * side);
    for (int i = -n; i <= n; ++i) {
        for (int j = -n; j <= n; ++j) {
            // heights must hold 512 * 512 values, with j choosing the row and i the column. As n
            // is at most 254, both indices stay within 2 to 510.
            float h = heights[(j + 256) * 512 + (i + 256)];
            vertices_.push_back({5.0f * static_cast<float>(i), 5.0f * static_cast<float>(j), h});
        }
    }
    normals_.assign(vertices_.size(), SimVec3{0.0f, 0.0f, 0.0f});
    auto vertex = [&](int i, int j) { return (i + n) * side + (j + n); };
    const int cellsPerSide = 2 * halfCells_;
    std::vector<int32_t> cellOf;
    for (int i = -n + 1; i <= n; ++i) {
        for (int j = -n + 1; j <= n; ++j) {
            // Splits one 5-unit square along its diagonal. Both triangles run counterclockwise
            // seen from above, the winding TestTriangle expects around an upward normal.
            const int tris[2][3] = {{vertex(i, j), vertex(i - 1, j - 1), vertex(i, j - 1)},
                                    {vertex(i, j), vertex(i - 1, j), vertex(i - 1, j - 1)}};
            for (const auto& t : tris) {
                SimVec3 a = vertices_[size_t(t[0])];
                SimVec3 normal = SimUnit(SimCross(vertices_[size_t(t[1])] - a, vertices_[size_t(t[2])] - a));
                if (normal.z < 0.0f)
                    normal = -normal;
                // A unit normal has a component well above 0.01, so this catches only triangles
                // without a usable one. Such a triangle stays in the list with a zero normal, and
                // TestTriangle then never hits it.
                if (std::fabs(normal.x) <= 0.01f && std::fabs(normal.y) <= 0.01f && std::fabs(normal.z) <= 0.01f) {
                    normal = {0.0f, 0.0f, 0.0f};
                } else {
                    // Sums the unit normals of the triangles around each vertex; the sums are
                    // scaled to unit length after the loop.
                    for (int k = 0; k < 3; ++k)
                        normals_[size_t(t[k])] += normal;
                }
                triangles_.push_back({t[0], t[1], t[2], normal});
                // Two squares in each direction share a cell, eight triangles in all. With n = 8,
                // i = -7 and i = -6 both give cell column 0, and i = -5 gives 1.
                cellOf.push_back(((i - 1 + n) / 2) * cellsPerSide + (j - 1 + n) / 2);
            }
        }
    }
    for (SimVec3& v : normals_) {
        if (!SimEquals(v, SimVec3{0.0f, 0.0f, 0.0f}))
            v = SimUnit(v);
    }
    // Cell lists keep the order in which their triangles were made.
    const size_t cells = size_t(cellsPerSide) * cellsPerSide;
    // Counting sort: sizes are counted one place further on, and the running sum turns them into
    // start offsets. Sizes 8, 8 become 0, 8, 16.
    cellStart_.assign(cells + 1, 0);
    for (int32_t c : cellOf)
        cellStart_[size_t(c) + 1] += 1;
    for (size_t c = 0; c < cells; ++c)
        cellStart_[c + 1] += cellStart_[c];
    cellTriangles_.assign(cellOf.size(), 0);
    // A copy serves as the write positions, since cellStart_ itself must stay unchanged.
    std::vector<int32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (size_t t = 0; t < cellOf.size(); ++t)
        cellTriangles_[size_t(fill[size_t(cellOf[t])]++)] = static_cast<int32_t>(t);
}

// Appends to out without clearing it; a cell number outside the grid adds nothing.
void LandMap::CollectCellTriangles(int cell, std::vector<LandTriangle>& out) const
{
    if (cell < 0 || cell >= CellCount())
        return;
    for (int32_t k = cellStart_[size_t(cell)]; k < cellStart_[size_t(cell) + 1]; ++k)
        out.push_back(triangles_[size_t(cellTriangles_[size_t(k)])]);
}

bool LandMap::TestGround(SimVec3 s, SimVec3 dir, float length, float& t) const
{
    // Only a ray going down can hit the ground plane, which is why IntersectSegment starts from
    // the higher end.
    if (dir.z > -kParallel)
        return false;
    float d = (groundHeight_ - s.z) / dir.z;
    if (d < 0.0f || d > length)
        return false;
    t = d;
    return true;
}

// Meets the triangle's plane first, then checks that the point lies on the inner side of each
// edge. Rays from either side count, and t is written only on a hit.
bool LandMap::TestTriangle(const LandTriangle& tri, SimVec3 s, SimVec3 dir, float length, float& t) const
{
    const SimVec3& n = tri.normal;
    float denom = SimDot(dir, n);
    if (std::fabs(denom) < kParallel)
        return false;
    SimVec3 a = vertices_[size_t(tri.a)];
    float d = SimDot(a - s, n) / denom;
    if (d < 0.0f || d > length)
        return false;
    SimVec3 hit = s + dir * d;
    const SimVec3 v[3] = {a, vertices_[size_t(tri.b)], vertices_[size_t(tri.c)]};
    // Edges c-a, a-b, b-c, each from the previous vertex to its end vertex.
    for (int k = 0; k < 3; ++k) {
        SimVec3 from = v[(k + 2) % 3];
        SimVec3 to = v[k];
        SimVec3 edge = to - from;
        if (SimDot(edge, edge) <= kTiny)
            return false;
        SimVec3 rel = hit - to;
        // The point lies on a corner, which counts as a hit.
        if (SimDot(rel, rel) <= kTiny)
            break;
        SimVec3 cr = SimCross(edge, rel);
        // The point lies on this edge's line, where the cross product has no usable direction; the
        // other edges decide.
        if (SimDot(cr, cr) <= kTiny)
            continue;
        if (!(SimDot(SimUnit(cr), n) > 0.0f))
            return false;
    }
    t = d;
    return true;
}

// Returns the hit nearest the higher end, which need not be the one nearest start. The outputs
// stay untouched on a miss.
bool LandMap::IntersectSegment(SimVec3 start, SimVec3 end, SimVec3& hit, SimVec3& normal, float& parameter) const
{
    SimVec3 s = start;
    SimVec3 e = end;
    if (s.z < e.z) {
        SimVec3 tmp = s;
        s = e;
        e = tmp;
    }
    // Keeps length above zero for the division below. The end is already the lower one, so moving
    // it down can only widen the gap.
    if (std::fabs(s.x - e.x) < 0.001f && std::fabs(s.y - e.y) < 0.001f && std::fabs(s.z - e.z) < 0.001f)
        e.z -= 0.001f;
    SimVec3 delta = e - s;
    float length = SimLength(delta);
    SimVec3 dir = delta / length;

    bool found = false;
    float best = 1.0e10f;
    SimVec3 bestNormal = {0.0f, 0.0f, 1.0f};
    if (!HasTable()) {
        found = TestGround(s, dir, length, best);
    } else {
        const float offset = static_cast<float>(halfCells_) * cellSize_;
        const int limit = 2 * halfCells_;
        // A point far outside the grid (or a cell size near zero) gives a cell number no int holds: it is
        // outside, like any other cell past the edge.
        auto cellOf = [&](float c) {
            // Subtracting a half before rounding picks the cell containing c: with offset 40 and
            // cells of 10, c = 13 gives 4.8 and so cell 5.
            const float cell = std::nearbyint((c + offset) / cellSize_ - 0.5f);
            return cell >= 0.0f && cell < static_cast<float>(limit) ? static_cast<int>(cell) : -1;
        };
        int x0 = cellOf(s.x), x1 = cellOf(e.x), y0 = cellOf(s.y), y1 = cellOf(e.y);
        // A segment with either end outside the grid counts as a miss as a whole.
        for (int c : {x0, x1, y0, y1}) {
            if (c < 0 || c >= limit)
                return false;
        }
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        for (int cx = x0; cx <= x1; ++cx) {
            for (int cy = y0; cy <= y1; ++cy) {
                size_t cell = size_t(cx) * size_t(limit) + size_t(cy);
                int32_t first = cellStart_[cell];
                int32_t last = cellStart_[cell + 1];
                float t;
                // A cell without triangles stands for flat ground at groundHeight_.
                if (first == last) {
                    if (TestGround(s, dir, length, t) && t < best) {
                        best = t;
                        bestNormal = {0.0f, 0.0f, 1.0f};
                        found = true;
                    }
                    continue;
                }
                for (int32_t k = first; k < last; ++k) {
                    const LandTriangle& tri = triangles_[size_t(cellTriangles_[size_t(k)])];
                    if (TestTriangle(tri, s, dir, length, t) && t < best) {
                        best = t;
                        bestNormal = tri.normal;
                        found = true;
                    }
                }
            }
        }
    }
    if (!found)
        return false;
    hit = s + dir * best;
    normal = bestNormal;
    // Measured from the caller's start, undoing the swap: from z = -2 to z = 8 over ground at 0
    // the parameter is 2 / 10 = 0.2. A segment along the surface gives 0.
    float along = SimDot(end - start, normal);
    parameter = along != 0.0f ? SimDot(hit - start, normal) / along : 0.0f;
    return true;
}

bool LandMap::Probe(SimVec3 centre, float radius, SimVec3& hit, SimVec3& normal) const
{
    // Six axis directions of length 1 and eight diagonals of length about 1.27, so the diagonals
    // reach beyond radius.
    static const SimVec3 kDirections[14] = {
        {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1},
        {0.8660254f, 0.8660254f, 0.35355341f}, {-0.8660254f, 0.8660254f, 0.35355341f},
        {0.8660254f, -0.8660254f, 0.35355341f}, {0.8660254f, 0.8660254f, -0.35355341f},
        {-0.8660254f, -0.8660254f, 0.35355341f}, {-0.8660254f, 0.8660254f, -0.35355341f},
        {0.8660254f, -0.8660254f, -0.35355341f}, {-0.8660254f, -0.8660254f, -0.35355341f},
    };
    bool found = false;
    float best = 0.0f;
    for (const SimVec3& d : kDirections) {
        SimVec3 h, n;
        float t;
        if (!IntersectSegment(centre, centre + d * radius, h, n, t))
            continue;
        SimVec3 rel = h - centre;
        float dist = SimDot(rel, rel);
        if (!found || dist < best) {
            best = dist;
            hit = h;
            normal = n;
            found = true;
        }
    }
    return found;
}

// Returns true when nothing was near and the point stayed put, false when it was moved. The new
// place is not probed again.
bool LandMap::PushOut(SimVec3& point, float radius) const
{
    SimVec3 hit, normal;
    if (!Probe(point, radius, hit, normal))
        return true;
    // The extra 0.01 keeps the straight-down probe from touching flat ground again: with radius 1
    // the point ends up 1.01 above it.
    point = hit + normal * (radius + 0.01f);
    return false;
}

} // namespace Trellan
