/*
 * Turns a chunk's indexed triangles into a binary tree of boxes kept in one flat array, and tests
 * rays against those boxes. Build makes a box per usable face, BuildNode partitions that list in
 * place and writes nodes parent first, and Enter gives Walk the point where a ray enters a box. A
 * node's position carries meaning, since a left child directly follows its parent, so nodes cannot
 * be reordered afterwards.
 */
#include "Qov/Render3DFoundation/MeshPickTree.h"

#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstring>
#include <limits>

namespace Qov
{
    namespace
    {
        constexpr uint32_t kLeafFaces = 4;

    }

    bool MeshFaceCorners(GeometryChunk* chunk, uint32_t face, Vector3 out[3])
    {
        if (!chunk || face >= chunk->GetPrimitiveCount())
            return false;
        const uint16_t* idx = chunk->IndexArray().Data();
        const uint32_t count = chunk->GetIndexCount();
        uint32_t c[3];
        switch (chunk->GetFlags() & GeometryChunk::kPrimitiveMask)
        {
        case 4: c[0] = 3 * face; c[1] = 3 * face + 1; c[2] = 3 * face + 2; break;
        case 8:
            c[0] = face;
            // Odd strip faces swap their last two corners to keep the winding: face 2 reads index
            // slots 2, 3, 4 and face 3 reads 3, 5, 4.
            c[1] = face % 2 ? face + 2 : face + 1;
            c[2] = face % 2 ? face + 1 : face + 2;
            break;
        case 16: c[0] = 0; c[1] = face + 1; c[2] = face + 2; break;
        default: return false;
        }
        if (!idx || c[0] >= count || c[1] >= count || c[2] >= count)
            return false;
        const ComponentAccess p = chunk->GetComponent(kVcPosition);
        for (int k = 0; k < 3; ++k)
        {
            float xyz[3] = {0, 0, 0};
            const uint32_t v = idx[c[k]];
            // A vertex number past the chunk, or a chunk without positions, leaves this corner at
            // the origin and the face still counts.
            if (p.data && v < chunk->GetVertexCount())
                std::memcpy(xyz, p.data + size_t(v) * p.stride, 12);
            out[k] = Vector3(xyz[0], xyz[1], xyz[2]);
        }
        return true;
    }

    std::unique_ptr<MeshPickTree> MeshPickTree::Build(GeometryChunk* chunk)
    {
        auto tree = std::make_unique<MeshPickTree>();
        tree->m_chunk = chunk;
        if (!chunk)
            return tree;
        std::vector<FaceBox> boxes;
        boxes.reserve(chunk->GetPrimitiveCount());
        for (uint32_t f = 0; f < chunk->GetPrimitiveCount(); ++f)
        {
            Vector3 c[3];
            // Skipped faces make list positions differ from face numbers, so each box carries its
            // own face number.
            if (!MeshFaceCorners(chunk, f, c))
                continue;
            FaceBox b;
            b.face = f;
            const float xs[3][3] = {{c[0].x, c[1].x, c[2].x}, {c[0].y, c[1].y, c[2].y}, {c[0].z, c[1].z, c[2].z}};
            for (int k = 0; k < 3; ++k)
            {
                const float a = xs[k][0], m = xs[k][1], z = xs[k][2];
                b.lo[k] = std::min(a, std::min(m, z));
                b.hi[k] = std::max(a, std::max(m, z));
                b.centre[k] = (b.lo[k] + b.hi[k]) * 0.5f;
            }
            boxes.push_back(b);
        }
        if (boxes.empty())
            return tree;

        // An estimate, not a bound; BuildNode copes with the array growing.
        tree->m_nodes.reserve(2 * boxes.size() / kLeafFaces + 2);
        tree->m_faces.reserve(boxes.size());
        tree->BuildNode(boxes, 0, uint32_t(boxes.size()));
        const Node& root = tree->m_nodes[0];
        // The largest absolute coordinate in the mesh, from which Walk scales its rounding margin.
        for (int k = 0; k < 3; ++k)
            tree->m_size = std::max(tree->m_size, std::max(std::fabs(root.lo[k]), std::fabs(root.hi[k])));
        return tree;
    }

    uint32_t MeshPickTree::BuildNode(std::vector<FaceBox>& boxes, uint32_t begin, uint32_t end)
    {
        const uint32_t index = uint32_t(m_nodes.size());
        m_nodes.emplace_back();
        // Filled as a local and stored by index at the end, because the recursion below appends to
        // m_nodes and may move its elements.
        Node node;
        float clo[3], chi[3];
        for (int k = 0; k < 3; ++k)
        {
            node.lo[k] = clo[k] = std::numeric_limits<float>::max();
            node.hi[k] = chi[k] = -std::numeric_limits<float>::max();
        }
        for (uint32_t i = begin; i < end; ++i)
            for (int k = 0; k < 3; ++k)
            {
                node.lo[k] = std::min(node.lo[k], boxes[i].lo[k]);
                node.hi[k] = std::max(node.hi[k], boxes[i].hi[k]);
                clo[k] = std::min(clo[k], boxes[i].centre[k]);
                chi[k] = std::max(chi[k], boxes[i].centre[k]);
            }
        if (end - begin <= kLeafFaces)
        {
            node.first = uint32_t(m_faces.size());
            node.count = end - begin;
            for (uint32_t i = begin; i < end; ++i)
                m_faces.push_back(boxes[i].face);
            m_nodes[index] = node;
            return index;
        }
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (chi[k] - clo[k] > chi[axis] - clo[axis])
                axis = k;
        // Split at the median by count: every level halves the faces, which bounds the depth.
        const uint32_t mid = begin + (end - begin) / 2;
        // Only partitions around mid, which is cheaper than a full sort. The face number breaks
        // ties, so equal centres still have a definite order. With 9 faces, 4 go left and form a
        // leaf, and 5 go right and split into 2 and 3.
        std::nth_element(boxes.begin() + begin, boxes.begin() + mid, boxes.begin() + end,
                         [axis](const FaceBox& a, const FaceBox& b) {
                             return a.centre[axis] < b.centre[axis] ||
                                    (a.centre[axis] == b.centre[axis] && a.face < b.face);
                         });
        // The left half must come first: it lands at index + 1, where Walk expects it, so only the
        // right child's index is stored.
        BuildNode(boxes, begin, mid);
        node.first = BuildNode(boxes, mid, end);
        m_nodes[index] = node;
        return index;
    }

    // Intersects the ray's parameter range with the box's slab on each axis. Starting at 0 gives a
    // box around the origin entry 0, which leaves negative values free to mean a miss.
    float MeshPickTree::Enter(const Node& node, const float o[3], const float inv[3], const bool flat[3], float tEnd,
                              float margin) const
    {
        float tn = 0.0f, tf = tEnd;
        for (int k = 0; k < 3; ++k)
        {
            const float lo = node.lo[k] - margin, hi = node.hi[k] + margin;
            // inv is 0 on a flat axis, so the slab formula says nothing there; the origin has to
            // lie between the two faces already.
            if (flat[k])
            {
                if (o[k] < lo || o[k] > hi)
                    return -1.0f;
                continue;
            }
            float t1 = (lo - o[k]) * inv[k], t2 = (hi - o[k]) * inv[k];
            if (t1 > t2)
                std::swap(t1, t2);
            tn = std::max(tn, t1);
            tf = std::min(tf, t2);
        }
        return tn <= tf ? tn : -1.0f;
    }
}
