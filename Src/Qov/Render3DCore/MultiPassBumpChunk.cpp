/*
 * Computes the tangents of a chunk's vertices, using the tangent slots themselves as accumulators.
 * The slots are zeroed, each usable triangle adds its s direction to its three corners, and
 * vertices with equal position and normal pool their sums. Only the lowest vertex of such a group
 * is then normalised and made perpendicular to the normal, and the others copy it. The steps
 * depend on this order, since each reads what the one before left in the slots.
 */
#include "Qov/Render3DCore/MultiPassBumpChunk.h"

#include "Qov/RenderSystem/VertexType.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace Qov
{
    namespace
    {
        constexpr int32_t kBumpTangentKind = kVcGeneric0 + 3;
        // Compared with the determinant of a triangle's texture edges, twice its area in texture
        // space. Edges (0.004, 0) and (0, 0.002) give 0.000008, so that triangle adds nothing.
        constexpr float kBumpDegenerateLimit = 1e-5f;

        // Reaches one component of interleaved records by stepping a whole stride per vertex.
        // There is no range check, so callers keep i below the vertex count.
        struct BumpComponent
        {
            ComponentAccess access;
            float* At(uint32_t i) const { return reinterpret_cast<float*>(access.data + size_t(i) * access.stride); }
        };

        // The vertex numbers of primitive p by the primitive kind; false when the walk defines no triangle or
        // a number leaves the index block or the vertices.
        bool BumpTriangleOf(const GeometryChunk& chunk, const uint16_t* indices, uint32_t p, uint32_t out[3])
        {
            // Places in the index block when there are indices, otherwise vertex numbers already.
            uint32_t n[3];
            switch (chunk.GetFlags() & GeometryChunk::kPrimitiveMask)
            {
            case 4:
                n[0] = 3 * p, n[1] = 3 * p + 1, n[2] = 3 * p + 2;
                break;
            case 8:
                // Odd strip triangles swap their last two corners to keep the winding: p = 1 gives
                // 1, 3, 2.
                if (p & 1)
                    n[0] = p, n[1] = p + 2, n[2] = p + 1;
                else
                    n[0] = p, n[1] = p + 1, n[2] = p + 2;
                break;
            case 16:
                // Every fan triangle shares vertex 0 and the next two of the rim.
                n[0] = 0, n[1] = p + 1, n[2] = p + 2;
                break;
            default:
                return false;
            }
            for (int k = 0; k < 3; ++k)
            {
                uint32_t v = n[k];
                if (indices)
                {
                    // The place is checked before the read, and the vertex number it yields is
                    // checked again below.
                    if (v >= chunk.GetIndexCount())
                        return false;
                    v = indices[v];
                }
                if (v >= chunk.GetVertexCount())
                    return false;
                out[k] = v;
            }
            return true;
        }

        // Exact position and normal, -0 folded onto +0 so that the key's bytes decide equality as == does.
        struct BumpWeldKey
        {
            float v[6];
            bool operator==(const BumpWeldKey& o) const { return std::memcmp(v, o.v, sizeof(v)) == 0; }
        };
        struct BumpWeldHash
        {
            size_t operator()(const BumpWeldKey& k) const
            {
                // Multiplication carries only upwards, so the final shift folds the high bits back
                // into the low ones. The hash merely picks the bucket; operator== decides.
                uint64_t h = 1469598103934665603ull;
                uint32_t bits[6];
                std::memcpy(bits, k.v, sizeof(bits));
                for (uint32_t b : bits)
                    h = (h ^ b) * 1099511628211ull;
                return size_t(h ^ (h >> 29));
            }
        };
    }

    void MultiPassBumpChunkBase::CalculateTangents(GeometryChunk& chunk, uint32_t firstVertex,
                                                   uint32_t firstPrimitive, uint32_t)
    {
        CalculateChunkTangents(chunk, firstVertex, firstPrimitive, false);
    }

    // The two starts belong together: primitives from firstPrimitive on should use only vertices
    // from firstVertex on, because only those are cleared and finished here.
    void CalculateChunkTangents(GeometryChunk& chunk, uint32_t firstVertex, uint32_t firstPrimitive, bool pairwiseWeld)
    {
        if (chunk.GetFlags() == 0)
            return;
        const BumpComponent tangent{chunk.GetComponentForWrite(kBumpTangentKind)};
        const BumpComponent position{chunk.GetComponentForWrite(kVcPosition)};
        const BumpComponent normal{chunk.GetComponentForWrite(kVcNormal)};
        const BumpComponent uv{chunk.GetComponentForWrite(kVcTexCoord0)};
        if (!tangent.access.data || !position.access.data || !normal.access.data || !uv.access.data)
            return;
        const uint32_t count = chunk.GetVertexCount();
        for (uint32_t i = firstVertex; i < count; ++i)
            std::memset(tangent.At(i), 0, 3 * sizeof(float));

        const uint16_t* indices = chunk.GetIndexCount() ? chunk.GetIndices() : nullptr;
        for (uint32_t p = firstPrimitive; p < chunk.GetPrimitiveCount(); ++p)
        {
            uint32_t v[3];
            if (!BumpTriangleOf(chunk, indices, p, v))
                continue;
            const float* p0 = position.At(v[0]);
            const float* p1 = position.At(v[1]);
            const float* p2 = position.At(v[2]);
            const float* t0 = uv.At(v[0]);
            const float* t1 = uv.At(v[1]);
            const float* t2 = uv.At(v[2]);
            const float ds1 = t1[0] - t0[0], dt1 = t1[1] - t0[1];
            const float ds2 = t2[0] - t0[0], dt2 = t2[1] - t0[1];
            const float det = ds1 * dt2 - ds2 * dt1;
            // Written as a negated test so that a NaN determinant is skipped too.
            if (!(std::fabs(det) > kBumpDegenerateLimit))
                continue;
            float t[3];
            // Solves the two edge equations for the change of position per unit of s. Corners
            // (0,0,0), (2,0,0), (0,2,0) with coordinates (0,0), (1,0), (0,1) give det = 1 and t =
            // (2,0,0). The length is kept, so it weights the sum.
            for (int a = 0; a < 3; ++a)
                t[a] = (dt2 * (p1[a] - p0[a]) - dt1 * (p2[a] - p0[a])) / det;
            for (uint32_t k : v)
            {
                float* out = tangent.At(k);
                out[0] += t[0], out[1] += t[1], out[2] += t[2];
            }
        }

        // Without this exit the unsigned subtraction below would wrap to a huge size.
        if (firstVertex >= count)
            return;
        // Indexed from firstVertex but holding absolute vertex numbers; -1 marks a vertex that is
        // its own master.
        std::vector<int32_t> master(count - firstVertex, -1);
        auto addInto = [&](uint32_t into, uint32_t from) {
            float* a = tangent.At(into);
            const float* b = tangent.At(from);
            a[0] += b[0], a[1] += b[1], a[2] += b[2];
        };
        if (pairwiseWeld)
        {
            for (uint32_t i = firstVertex; i < count; ++i)
            {
                if (master[i - firstVertex] != -1)
                    continue;
                const float* pi = position.At(i);
                const float* ni = normal.At(i);
                for (uint32_t j = i + 1; j < count; ++j)
                {
                    const float* pj = position.At(j);
                    const float* nj = normal.At(j);
                    if (pi[0] == pj[0] && pi[1] == pj[1] && pi[2] == pj[2] && ni[0] == nj[0] && ni[1] == nj[1] &&
                        ni[2] == nj[2])
                    {
                        addInto(i, j);
                        master[j - firstVertex] = int32_t(i);
                    }
                }
            }
        }
        else
        {
            // Grouping by exact key gives each vertex the lowest equal vertex as master and adds the others to
            // it in ascending order: the pairwise scan's sums, in linear time.
            std::unordered_map<BumpWeldKey, uint32_t, BumpWeldHash> first;
            first.reserve(count - firstVertex);
            for (uint32_t i = firstVertex; i < count; ++i)
            {
                BumpWeldKey key;
                std::memcpy(key.v, position.At(i), 3 * sizeof(float));
                std::memcpy(key.v + 3, normal.At(i), 3 * sizeof(float));
                bool hasNaN = false;
                for (float& f : key.v)
                {
                    hasNaN |= std::isnan(f);
                    if (f == 0.0f)
                        f = 0.0f;
                }
                if (hasNaN)
                    continue; // never equal to anything
                // Vertices arrive in ascending order and try_emplace keeps the existing entry, so
                // the stored vertex is the lowest of its group.
                auto [it, added] = first.try_emplace(key, i);
                if (!added)
                {
                    addInto(it->second, i);
                    master[i - firstVertex] = int32_t(it->second);
                }
            }
        }

        for (uint32_t i = firstVertex; i < count; ++i)
        {
            if (master[i - firstVertex] != -1)
                continue;
            float* t = tangent.At(i);
            const float* n = normal.At(i);
            const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            // A vertex without usable triangles, or whose sums cancel, gets the x axis instead of
            // a division by zero.
            if (length > 0.0f)
                t[0] /= length, t[1] /= length, t[2] /= length;
            else
                t[0] = 1.0f, t[1] = 0.0f, t[2] = 0.0f;
            // b = t x n, then t = n x b, which for a unit normal removes the part of t along n.
            // With n = (0,0,1) and t = (0.6,0,0.8), b is (0,-0.6,0) and t becomes (0.6,0,0).
            const float b[3] = {t[1] * n[2] - t[2] * n[1], t[2] * n[0] - t[0] * n[2], t[0] * n[1] - t[1] * n[0]};
            t[0] = n[1] * b[2] - n[2] * b[1];
            t[1] = n[2] * b[0] - n[0] * b[2];
            t[2] = n[0] * b[1] - n[1] * b[0];
        }
        for (uint32_t i = firstVertex; i < count; ++i)
            if (master[i - firstVertex] != -1)
                std::memcpy(tangent.At(i), tangent.At(uint32_t(master[i - firstVertex])), 3 * sizeof(float));
    }
}
