#pragma once
// MeshPickTree: a bounding-volume hierarchy over the triangles of one geometry chunk, so that a ray or segment
// test visits the few triangles whose boxes it passes through instead of every triangle. It only chooses which
// faces to test: the faces themselves are tested exactly as without it, so a pick gives the same answer.
// The tree is built from the chunk's positions once and must be rebuilt if they move.
#include "Qov/KernelStandard/Math/Vector3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class GeometryChunk;

    // The corners of face f in the chunk's triangle order (list 4, strip 8 with odd faces turned, fan 16); false
    // for other primitive kinds, a face beyond the chunk or an index beyond the index array.
    bool MeshFaceCorners(GeometryChunk* chunk, uint32_t face, Vector3 out[3]);

    class MeshPickTree
    {
    public:
        // Over every face of the chunk that has corners; the chunk is remembered only to tell whether the tree
        // still belongs to it.
        static std::unique_ptr<MeshPickTree> Build(GeometryChunk* chunk);

        const GeometryChunk* GetChunk() const { return m_chunk; }
        uint32_t GetNodeCount() const { return uint32_t(m_nodes.size()); }

        // Visits the faces whose boxes the query reaches for a parameter t in [0, tEnd] along origin + t * dir
        // (tEnd: infinity for a ray, 1 for a segment from origin to origin + dir), nearer boxes first. visit(face)
        // tests a face; bound() is the parameter of the best hit so far (infinity without one): boxes entered
        // beyond it are skipped. Boxes are widened by a margin that covers the rounding of the face tests.
        template <class Visit, class Bound>
        void Walk(const Vector3& origin, const Vector3& dir, float tEnd, Visit&& visit, Bound&& bound) const;

    private:
        struct Node
        {
            float lo[3], hi[3];
            // A leaf when count > 0 (faces first .. first + count - 1 of m_faces); otherwise the children are
            // the next node and node `first`.
            uint32_t first = 0, count = 0;
        };

        struct FaceBox
        {
            float lo[3], hi[3], centre[3];
            uint32_t face;
        };
        // Fills the node for faces begin .. end - 1 and its subtree after it; returns the node's index.
        uint32_t BuildNode(std::vector<FaceBox>& boxes, uint32_t begin, uint32_t end);
        // Entry parameter of the ray into the node's widened box within [0, tEnd], or a negative value on a miss.
        float Enter(const Node& node, const float o[3], const float inv[3], const bool flat[3], float tEnd,
                    float margin) const;

        const GeometryChunk* m_chunk = nullptr;
        std::vector<Node> m_nodes;
        std::vector<uint32_t> m_faces;
        float m_size = 0;
    };

    template <class Visit, class Bound>
    void MeshPickTree::Walk(const Vector3& origin, const Vector3& dir, float tEnd, Visit&& visit,
                            Bound&& bound) const
    {
        if (m_nodes.empty())
            return;
        const float o[3] = {origin.x, origin.y, origin.z};
        const float d[3] = {dir.x, dir.y, dir.z};
        const float longest = std::max(std::fabs(d[0]), std::max(std::fabs(d[1]), std::fabs(d[2])));
        if (!(longest > 0.0f))
            return;
        float inv[3];
        bool flat[3];
        for (int k = 0; k < 3; ++k)
        {
            // A component this small moves the query less than the margin over any distance a hit can have.
            flat[k] = std::fabs(d[k]) <= longest * 1e-12f;
            inv[k] = flat[k] ? 0.0f : 1.0f / d[k];
        }
        // Scale-aware: the face tests round relative to the mesh's size and to the query's distance from it.
        const float reach = std::max(std::fabs(o[0]), std::max(std::fabs(o[1]), std::fabs(o[2])));
        const float margin = 1e-5f * (m_size + reach) + 1e-6f;
        const float slack = margin / longest;

        struct Pending
        {
            uint32_t node;
            float t;
        };
        // Depth first with the nearer child on top: at most one pending sibling per level, and the median splits
        // keep the depth under 32.
        Pending stack[64];
        int top = 0;
        const float t0 = Enter(m_nodes[0], o, inv, flat, tEnd, margin);
        if (t0 < 0.0f)
            return;
        stack[top++] = {0, t0};
        while (top > 0)
        {
            const Pending p = stack[--top];
            if (p.t > bound() * 1.0001f + slack)
                continue;
            const Node& node = m_nodes[p.node];
            if (node.count > 0)
            {
                for (uint32_t i = 0; i < node.count; ++i)
                    visit(m_faces[node.first + i]);
                continue;
            }
            const uint32_t a = p.node + 1, b = node.first;
            const float ta = Enter(m_nodes[a], o, inv, flat, tEnd, margin);
            const float tb = Enter(m_nodes[b], o, inv, flat, tEnd, margin);
            // The nearer child goes on top so it is tested first and tightens the bound for the farther one.
            const bool aFirst = ta >= 0.0f && (tb < 0.0f || ta <= tb);
            if (aFirst)
            {
                if (tb >= 0.0f)
                    stack[top++] = {b, tb};
                stack[top++] = {a, ta};
            }
            else
            {
                if (ta >= 0.0f)
                    stack[top++] = {a, ta};
                if (tb >= 0.0f)
                    stack[top++] = {b, tb};
            }
        }
    }
}
