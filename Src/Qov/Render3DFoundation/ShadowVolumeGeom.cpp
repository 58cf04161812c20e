/*
 * Turns a caster mesh into shadow volume geometry in two phases. Build runs once: it merges
 * near-equal positions, rewrites the indices to the merged vertices, computes face normals and
 * links each edge to its faces. BuildForLight then runs per light: ComputeFacing fills m_facing,
 * SilhouetteEdge reads it, and one of two writers turns silhouette and faces into index lists or
 * an extruded mesh. The facing and remap arrays are members overwritten by each light, so one
 * geometry must finish one light before it starts the next.
 */
#include "Qov/Render3DFoundation/ShadowVolumeGeom.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <atomic>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace Qov
{
    namespace
    {
        // Atomic, so constructors and destructors running on different threads do not lose counts.
        std::atomic<uint32_t> g_liveShadowGeometries{0};

        struct WeldPoint
        {
            float x, y, z;
        };

        // The tolerant order of welding: coordinates within the tolerance count as equal, axis by axis.
        bool WeldBefore(const WeldPoint& a, const WeldPoint& b)
        {
            const float t = ShadowVolumeGeom::kWeldTolerance;
            if (a.x - b.x < -t)
                return true;
            // Only a difference above the tolerance lets an axis decide; otherwise the next axis
            // does. (0, 5, 0) and (0.0005, 1, 0) count as equal in x, so y puts the second point
            // first.
            if (std::fabs(a.x - b.x) > t)
                return false;
            if (a.y - b.y < -t)
                return true;
            if (std::fabs(a.y - b.y) > t)
                return false;
            return a.z - b.z < -t;
        }

        // The order is not a strict weak ordering (near points chain), so the standard sorts may not be used on
        // it: a median-of-three quicksort leaves runs of at most 9, and one insertion pass finishes.
        void WeldSort(std::vector<uint32_t>& order, const WeldPoint* p)
        {
            auto less = [p](uint32_t a, uint32_t b) { return WeldBefore(p[a], p[b]); };
            // Ranges still to be split are kept here instead of on the call stack. The bounds are
            // signed because j can step below the start of the array, and an empty order gives the
            // range 0 to -1.
            std::vector<std::pair<int64_t, int64_t>> stack;
            stack.emplace_back(0, int64_t(order.size()) - 1);
            while (!stack.empty())
            {
                auto [lo, hi] = stack.back();
                stack.pop_back();
                // Runs of nine or fewer stay unsorted here; the insertion pass below orders them.
                if (hi - lo + 1 <= 9)
                    continue;
                const int64_t mid = lo + (hi - lo) / 2;
                if (less(order[mid], order[lo]))
                    std::swap(order[mid], order[lo]);
                if (less(order[hi], order[lo]))
                    std::swap(order[hi], order[lo]);
                if (less(order[hi], order[mid]))
                    std::swap(order[hi], order[mid]);
                // The pivot is held by value, since the swaps below may move it away from the
                // middle slot.
                const uint32_t pivot = order[mid];
                int64_t i = lo, j = hi;
                while (i <= j)
                {
                    while (less(order[i], pivot))
                        ++i;
                    while (less(pivot, order[j]))
                        --j;
                    // Elements equal to the pivot are swapped too: both indices must move on after
                    // each exchange, or two equal elements would stop the scans forever.
                    if (i <= j)
                    {
                        std::swap(order[i], order[j]);
                        ++i;
                        --j;
                    }
                }
                if (lo < j)
                    stack.emplace_back(lo, j);
                if (i < hi)
                    stack.emplace_back(i, hi);
            }
            // One pass over the whole array, not one per run. Since less is strict, a point is not
            // moved past a neighbour that counts as equal to it.
            for (size_t k = 1; k < order.size(); ++k)
            {
                const uint32_t value = order[k];
                size_t m = k;
                while (m > 0 && less(value, order[m - 1]))
                {
                    order[m] = order[m - 1];
                    --m;
                }
                order[m] = value;
            }
        }

        Vector3 NormaliseShadow(const Vector3& v)
        {
            const float length = v.Length();
            // A zero vector comes back unchanged instead of being divided by zero, for instance
            // when a positional light sits exactly on the centroid or on a vertex.
            return length > 0.0f ? v * (1.0f / length) : v;
        }
    }

    ShadowVertexBuffer::~ShadowVertexBuffer()
    {
        // The handle and its display are set as a pair; a buffer built with noUpload has neither,
        // and nothing is freed.
        if (handle && display)
            display->FreeVertexBuffer(&handle);
    }

    void ShadowIndexList::Reserve(uint32_t length)
    {
        if (length <= m_capacity)
            return;
        // Rounds up to a multiple of 128 strictly above the length: 3 gives 128, and 128 gives
        // 256. The spare room keeps Push, which asks for three more each time, from reallocating
        // per triangle.
        const uint32_t capacity = (length / 128 + 1) * 128;
        std::unique_ptr<uint16_t[]> grown(new uint16_t[capacity]);
        for (uint32_t i = 0; i < m_length; ++i)
            grown[i] = m_data[i];
        m_data = std::move(grown);
        m_capacity = capacity;
    }

    ShadowVolumeGeom::ShadowVolumeGeom() { ++g_liveShadowGeometries; }

    ShadowVolumeGeom::~ShadowVolumeGeom()
    {
        Clear();
        --g_liveShadowGeometries;
    }

    uint32_t ShadowVolumeGeom::LiveCount() { return g_liveShadowGeometries.load(); }

    void ShadowVolumeGeom::Clear()
    {
        // Destroying the program buffer also frees its display buffer. Render data that still
        // holds the raw pointer from BuildForLight must not use it after this.
        m_programBuffer.reset();
        m_vertices.clear();
        m_triangles.clear();
        m_edges.clear();
        m_faceNormals.clear();
        m_facing.clear();
        m_remap.clear();
        m_centroid = Vector3();
    }

    bool ShadowVolumeGeom::Build(Display* display, std::vector<float> positions, std::vector<uint16_t> indices,
                                 bool noUpload)
    {
        Clear();
        const size_t count = positions.size() / 3;
        // Drops an incomplete last triangle: 8 indices become 8 / 3 * 3 = 6.
        indices.resize(indices.size() / 3 * 3);
        // Checked before welding, because Weld uses every index to look into a table with one
        // entry per position.
        for (uint16_t index : indices)
            if (index >= count)
                return false;
        // No positions and no indices is a valid empty geometry. With indices present, the loop
        // above has already refused it.
        if (count == 0)
            return true;
        Vector3 sum;
        for (size_t i = 0; i < count; ++i)
            sum += Vector3(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
        // The mean is taken over the positions as given, so a point that occurs several times
        // weighs several times.
        m_centroid = sum * (1.0f / float(count));
        Weld(positions, indices);
        // Weld applies the same limit and leaves the indices unrewritten beyond it, so nothing
        // below may run. At 32767 vertices the apex index is 2 * 32767 = 65534; one vertex more
        // would make it 65536, which wraps to 0 in 16 bits.
        if (m_vertices.size() > kMaxWeldedVertices)
        {
            Clear();
            return false;
        }
        m_triangles.resize(indices.size() / 3);
        m_faceNormals.resize(m_triangles.size());
        for (size_t t = 0; t < m_triangles.size(); ++t)
        {
            ShadowTriangle& tri = m_triangles[t];
            for (int k = 0; k < 3; ++k)
                tri.v[k] = indices[3 * t + k];
            const Vector3& p0 = m_vertices[tri.v[0]];
            // Left unnormalised, since the facing test uses only the sign of a dot product. A
            // triangle whose corners were welded together gets a zero normal and therefore counts
            // as unlit for any light.
            m_faceNormals[t] = (m_vertices[tri.v[1]] - p0).Cross(m_vertices[tri.v[2]] - p0);
        }
        if (display && display->HasCapability(10))
        {
            m_programBuffer = std::make_unique<ShadowVertexBuffer>();
            ShadowVertexBuffer& buffer = *m_programBuffer;
            // Two entries per welded vertex plus the apex. BuildProgramIndices computes its
            // indices from this layout, so the two must change together.
            buffer.vertices.reserve(2 * m_vertices.size() + 1);
            for (const Vector3& p : m_vertices)
            {
                buffer.vertices.emplace_back(p.x, p.y, p.z, 1.0f);
                buffer.vertices.emplace_back(p.x, p.y, p.z, 0.0f);
            }
            buffer.vertices.emplace_back(0.0f, 0.0f, 0.0f, 0.0f);
            if (!noUpload)
            {
                buffer.handle = display->AllocateVertexBuffer(uint32_t(buffer.vertices.size()), 16);
                // The display is recorded only when the allocation gave a handle.
                buffer.display = buffer.handle ? display : nullptr;
            }
        }
        BuildEdges();
        // All faces start unlit, so until ComputeFacing runs there are no lit triangles and no
        // silhouette edges.
        m_facing.assign(m_triangles.size(), 0);
        m_remap.assign(m_vertices.size(), -1);
        return true;
    }

    void ShadowVolumeGeom::Weld(const std::vector<float>& positions, std::vector<uint16_t>& indices)
    {
        const size_t count = positions.size() / 3;
        const auto* points = reinterpret_cast<const WeldPoint*>(positions.data());
        static_assert(sizeof(WeldPoint) == 3 * sizeof(float), "positions are packed float triples");
        std::vector<uint32_t> order(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = uint32_t(i);
        WeldSort(order, points);
        // Maps each original position to its welded vertex. It is filled through order[k], because
        // the loop visits the points in sorted order.
        std::vector<uint32_t> unique(count);
        m_vertices.clear();
        const float t = kWeldTolerance;
        WeldPoint current{};
        for (size_t k = 0; k < count; ++k)
        {
            const WeldPoint& p = points[order[k]];
            // Compared with the first point of the group, not with the previous point, so a chain
            // cannot drift into one vertex. For x values 0, 0.0008 and 0.0016 the second joins the
            // first, while the third is 0.0016 away and starts a new vertex.
            if (k == 0 || std::fabs(p.x - current.x) > t || std::fabs(p.y - current.y) > t ||
                std::fabs(p.z - current.z) > t)
            {
                current = p;
                m_vertices.emplace_back(p.x, p.y, p.z);
            }
            unique[order[k]] = uint32_t(m_vertices.size() - 1);
        }
        if (m_vertices.size() > kMaxWeldedVertices)
            return;
        for (uint16_t& index : indices)
            index = uint16_t(unique[index]);
    }

    void ShadowVolumeGeom::BuildEdges()
    {
        m_edges.clear();
        // Every entry stands for at least one triangle side of its own, so three per triangle is
        // the upper limit. The vector therefore never reallocates in the loop, and the reference
        // to a found edge stays valid.
        m_edges.reserve(m_triangles.size() * 3);
        // The first entry of every vertex pair, in either order: the list comes out as a linear search over the
        // entries so far would make it.
        std::unordered_map<uint32_t, uint32_t> first;
        first.reserve(m_triangles.size() * 3);
        // The smaller vertex goes into the high half, so both directions share a key: (5, 2) and
        // (2, 5) both give 2 * 65536 + 5 = 131077.
        auto key = [](uint16_t a, uint16_t b) { return a < b ? uint32_t(a) << 16 | b : uint32_t(b) << 16 | a; };
        for (size_t t = 0; t < m_triangles.size(); ++t)
        {
            const ShadowTriangle& tri = m_triangles[t];
            for (int k = 0; k < 3; ++k)
            {
                const uint16_t a = tri.v[k], b = tri.v[(k + 1) % 3];
                // emplace leaves an existing entry alone, so the map keeps pointing at the pair's
                // first edge; the edges appended by a split are not entered.
                auto [it, added] = first.emplace(key(a, b), uint32_t(m_edges.size()));
                if (added)
                {
                    m_edges.push_back(ShadowEdge{a, b, int32_t(t), -1, 0});
                    continue;
                }
                ShadowEdge& found = m_edges[it->second];
                if (found.secondFace < 0 && !found.split)
                {
                    found.secondFace = int32_t(t);
                    continue;
                }
                // A third face on the same pair breaks the pairing, and each face gets an open
                // edge of its own. With faces 0 to 3 on one pair, face 1 joins face 0, face 2
                // splits them and adds open edges for 1 and 2, and face 3 adds just its own.
                found.split = 1;
                const int32_t g = found.secondFace;
                if (g >= 0)
                {
                    found.secondFace = -1;
                    const ShadowTriangle& other = m_triangles[size_t(g)];
                    ShadowEdge split{found.a, found.b, g, -1, 0};
                    // The shared edge was stored in the first face's winding, so the detached face
                    // is searched for the direction in which it runs the same edge itself.
                    for (int m = 0; m < 3; ++m)
                    {
                        const uint16_t x = other.v[m], y = other.v[(m + 1) % 3];
                        if ((x == found.a && y == found.b) || (x == found.b && y == found.a))
                        {
                            split.a = x;
                            split.b = y;
                            break;
                        }
                    }
                    m_edges.push_back(split);
                }
                m_edges.push_back(ShadowEdge{a, b, int32_t(t), -1, 0});
            }
        }
    }

    Vector3 ShadowVolumeGeom::LightDirection(bool parallel, const Vector3& lightVector) const
    {
        return NormaliseShadow(parallel ? lightVector : m_centroid - lightVector);
    }

    void ShadowVolumeGeom::ComputeFacing(bool parallel, const Vector3& lightVector)
    {
        // Used for parallel light only; a positional light is tested against each triangle
        // separately.
        const Vector3 d = LightDirection(parallel, lightVector);
        m_facing.resize(m_triangles.size());
        for (size_t t = 0; t < m_triangles.size(); ++t)
        {
            const Vector3& n = m_faceNormals[t];
            // Lit means the light travels against the normal: direction (0, 0, -1) with normal (0,
            // 0, 2) gives -2. For a positional light at (0, 0, 5) and a first corner at the
            // origin, the same normal gives 10. Edge-on faces give 0 and are unlit in both cases.
            if (parallel)
                m_facing[t] = d.Dot(n) < 0.0f;
            else
                m_facing[t] = (lightVector - m_vertices[m_triangles[t].v[0]]).Dot(n) > 0.0f;
        }
    }

    bool ShadowVolumeGeom::SilhouetteEdge(uint32_t i, uint16_t& a, uint16_t& b) const
    {
        const ShadowEdge& e = m_edges[i];
        const bool firstLit = m_facing[size_t(e.firstFace)] != 0;
        // With two faces, exactly one of them must be lit. An open edge belongs to the silhouette
        // whenever its single face is lit. On false, a and b are left untouched.
        if (e.secondFace >= 0)
        {
            if (firstLit == (m_facing[size_t(e.secondFace)] != 0))
                return false;
        }
        else if (!firstLit)
            return false;
        // The edge is stored in the first face's winding. If the second face is the lit one, the
        // ends are swapped, as a neighbour with consistent winding runs the edge the other way.
        a = firstLit ? e.a : e.b;
        b = firstLit ? e.b : e.a;
        return true;
    }

    uint32_t ShadowVolumeGeom::CountLit() const
    {
        uint32_t n = 0;
        for (uint8_t f : m_facing)
            n += f != 0;
        return n;
    }

    uint32_t ShadowVolumeGeom::CountSilhouette() const
    {
        uint32_t n = 0;
        uint16_t a, b;
        for (uint32_t i = 0; i < m_edges.size(); ++i)
            n += SilhouetteEdge(i, a, b);
        return n;
    }

    // Counts vertex pairs shared by more than two faces, not the edges made from them: the flag
    // stays on the pair's first entry only.
    uint32_t ShadowVolumeGeom::CountSplit() const
    {
        uint32_t n = 0;
        for (const ShadowEdge& e : m_edges)
            n += e.split != 0;
        return n;
    }

    // Needs ComputeFacing for the same light first. Only the chosen list is rewritten, and its
    // capacity is kept from one light to the next.
    void ShadowVolumeGeom::BuildProgramIndices(ShadowVolumeRenderData& data, bool parallel, bool zPass)
    {
        ShadowIndexList& list = zPass ? data.zPassList : data.zFailList;
        list.Reset();
        const uint16_t apex = uint16_t(2 * m_vertices.size());
        uint16_t a, b;
        for (uint32_t i = 0; i < m_edges.size(); ++i)
        {
            if (!SilhouetteEdge(i, a, b))
                continue;
            const uint16_t a0 = uint16_t(2 * a), b0 = uint16_t(2 * b);
            // Even indices are the w = 1 copies, odd ones the w = 0 copies. Edge 3 to 5 becomes
            // (6, 7, 11) and (11, 10, 6) here, or (apex, 10, 6) below. Both run the edge from b to
            // a, against the lit face, so sides and caps join with matching winding.
            if (!parallel && !zPass)
            {
                list.Push(a0, uint16_t(a0 + 1), uint16_t(b0 + 1));
                list.Push(uint16_t(b0 + 1), b0, a0);
            }
            else
                list.Push(apex, b0, a0);
        }
        // Only the z-fail list is capped, with the lit triangles at their w = 1 vertices.
        if (!zPass)
            for (size_t t = 0; t < m_triangles.size(); ++t)
                if (m_facing[t])
                {
                    const ShadowTriangle& tri = m_triangles[t];
                    list.Push(uint16_t(2 * tri.v[0]), uint16_t(2 * tri.v[1]), uint16_t(2 * tri.v[2]));
                }
    }

    void ShadowVolumeGeom::BuildExtrudedMesh(ShadowVolumeRenderData& data, bool parallel, const Vector3& lightVector,
                                             float extrusionLength)
    {
        const Vector3 d = LightDirection(parallel, lightVector);
        // Both arrays are sized for the worst case, so emit and push need no growth checks. Only
        // the part given by the two count fields is valid.
        data.extrudedVertices.resize(2 * m_vertices.size());
        data.extrudedTriangles.resize(2 * (m_edges.size() + m_triangles.size()));
        data.extrudedVertexCount = 0;
        data.extrudedTriangleCount = 0;
        m_remap.assign(m_vertices.size(), -1);
        // Gives a vertex its pair of slots on first use and the same pair afterwards: near copy at
        // k, extruded copy at k + 1. The first two vertices used thus get 0 and 1, then 2 and 3.
        auto emit = [&](uint16_t v) -> uint32_t {
            if (m_remap[v] < 0)
            {
                const Vector3& p = m_vertices[v];
                const uint32_t k = data.extrudedVertexCount;
                data.extrudedVertices[k] = p;
                // For a positional light each vertex moves along its own ray from the light, so
                // the volume widens; parallel light moves all by the same vector.
                data.extrudedVertices[k + 1] =
                    p + (parallel ? d : NormaliseShadow(p - lightVector)) * extrusionLength;
                data.extrudedVertexCount += 2;
                m_remap[v] = int32_t(k);
            }
            return uint32_t(m_remap[v]);
        };
        auto push = [&](uint32_t x, uint32_t y, uint32_t z) {
            ShadowTriangle& tri = data.extrudedTriangles[data.extrudedTriangleCount++];
            tri.v[0] = uint16_t(x);
            tri.v[1] = uint16_t(y);
            tri.v[2] = uint16_t(z);
        };
        uint16_t a, b;
        for (uint32_t i = 0; i < m_edges.size(); ++i)
        {
            if (!SilhouetteEdge(i, a, b))
                continue;
            const uint32_t ka = emit(a), kb = emit(b);
            push(ka, ka + 1, kb + 1);
            push(kb + 1, kb, ka);
        }
        // Taken between sides and cap: vertices from here on were added by the cap alone, though
        // cap triangles also reuse earlier ones.
        data.capVertexStart = data.extrudedVertexCount;
        data.sideTriangleCount = data.extrudedTriangleCount;
        // The far cap is made of the unlit faces, moved to their extruded copies by the + 1.
        for (size_t t = 0; t < m_triangles.size(); ++t)
            if (!m_facing[t])
            {
                const ShadowTriangle& tri = m_triangles[t];
                push(emit(tri.v[0]) + 1, emit(tri.v[1]) + 1, emit(tri.v[2]) + 1);
            }
    }

    void ShadowVolumeGeom::BuildForLight(ShadowVolumeRenderData& data, const Sphere& casterSphere, float sphereExtra,
                                         const Vector3& lightVector, const Vector3& lightDirection, float floorHeight,
                                         float extrusionLength, bool zPass)
    {
        const bool parallel = data.mode == 3;
        const Vector3 d = LightDirection(parallel, lightVector);
        // Must come before either writer, since both take lit faces and silhouette from m_facing.
        ComputeFacing(parallel, lightVector);
        // Both paths keep what the scissor rectangle of the volume is computed from.
        if (parallel)
        {
            // A parallel light has no position, so a point very far along its direction is stored
            // in the same three floats.
            const Vector3 far = d * 9999999.0f;
            data.lightVector[0] = far.x;
            data.lightVector[1] = far.y;
            data.lightVector[2] = far.z;
        }
        else
        {
            data.lightVector[0] = lightVector.x;
            data.lightVector[1] = lightVector.y;
            data.lightVector[2] = lightVector.z;
        }
        data.lightVector[3] = extrusionLength;
        data.floorHeight = floorHeight;
        data.casterSphere = casterSphere;
        data.sphereExtra = sphereExtra;
        data.lightDirection = lightDirection;
        // Needs both the vertex buffer from Build and a program chosen for this volume; if either
        // is absent, the CPU extrudes.
        if (m_programBuffer && data.UsesPrograms())
        {
            BuildProgramIndices(data, parallel, zPass);
            (zPass ? data.zPassValid : data.zFailValid) = 1;
            data.zPass = zPass;
            // A borrowed pointer: it holds only while this geometry is alive and not built again.
            data.programBuffer = m_programBuffer.get();
        }
        else
        {
            // The null pointer tells this path from the other one. The mesh written here does not
            // depend on zPass.
            data.programBuffer = nullptr;
            BuildExtrudedMesh(data, parallel, lightVector, extrusionLength);
        }
    }
}
