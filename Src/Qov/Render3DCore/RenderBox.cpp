/*
 * Builds a box centred on the origin as one chunk of lines or triangles, and answers radius and
 * ray queries from its half extents. Create stores the extents first, because BuildGeometry reads
 * them, then makes the material and the geometry. Both geometry forms walk the box in rings around
 * the z axis, from +z at level 0 to -z at level l, and the indices rely on that vertex order. The
 * queries apply m_scale to the extents themselves and do not read the vertices.
 */
#include "Qov/Render3DCore/RenderBox.h"

#include "Qov/KernelStandard/Math/FastHypot.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        // Perimeter point k of a c x r grid around a box face, in ring order: the top edge left to right, the
        // right edge downwards, the bottom edge right to left, the left edge upwards. Answers (column, row).
        void BoxRingCell(uint64_t k, uint64_t c, uint64_t r, uint64_t& column, uint64_t& row)
        {
            // Each corner belongs to the side that starts there, so no point comes up twice. With
            // c = 2 and r = 1, k = 0 to 5 gives (0, 0), (1, 0), (2, 0), (2, 1), (1, 1), (0, 1).
            if (k < c)
            {
                column = k;
                row = 0;
            }
            else if (k < c + r)
            {
                column = c;
                row = k - c;
            }
            else if (k < 2 * c + r)
            {
                column = c - (k - c - r);
                row = r;
            }
            else
            {
                column = 0;
                row = r - (k - 2 * c - r);
            }
        }
    }

    bool RenderBox::Create(RenderKernel* kernel, const Colour& colour, float width, float height, float depth,
                           int32_t columns, int32_t rows, int32_t layers, uint32_t creationFlags)
    {
        m_halfWidth = width / 2.0f;
        m_halfHeight = height / 2.0f;
        m_halfDepth = depth / 2.0f;
        InvalidateBounds();
        if (!CreateMaterial(kernel, colour, creationFlags))
            return false;
        return BuildGeometry(columns, rows, layers, creationFlags);
    }

    bool RenderBox::BuildGeometry(int32_t columns, int32_t rows, int32_t layers, uint32_t creationFlags)
    {
        // The negated comparisons refuse NaN as well as zero and negative sizes.
        if (!(m_halfWidth > 0.0f) || !(m_halfHeight > 0.0f) || !(m_halfDepth > 0.0f))
            return false;
        uint64_t c = columns > 0 ? static_cast<uint64_t>(columns) : 1;
        uint64_t r = rows > 0 ? static_cast<uint64_t>(rows) : 1;
        uint64_t l = layers > 0 ? static_cast<uint64_t>(layers) : 1;
        // With one cell per axis the line form comes down to 8 vertices and the 12 edges of the
        // box.
        if (creationFlags & kOutline)
            c = r = l = 1;
        const float w = m_halfWidth, h = m_halfHeight, d = m_halfDepth;
        const uint64_t ring = 2 * (c + r);
        auto cellPoint = [&](uint64_t column, uint64_t row, float z) {
            return Vector3(-w + 2 * w * static_cast<float>(column) / static_cast<float>(c),
                           h - 2 * h * static_cast<float>(row) / static_cast<float>(r), z);
        };
        auto levelZ = [&](uint64_t level) { return d - 2 * d * static_cast<float>(level) / static_cast<float>(l); };
        std::vector<Vector3> points;
        std::vector<uint16_t> indices;
        GeometryChunk* chunk = nullptr;
        if (creationFlags & kStyleMask)
        {
            const uint64_t vertices = ring * (l + 1);
            // Checked before the indices are narrowed to 16 bits below.
            if (vertices > kMaxVertices)
                return false;
            for (uint64_t level = 0; level <= l; ++level)
                for (uint64_t k = 0; k < ring; ++k)
                {
                    uint64_t column, row;
                    BoxRingCell(k, c, r, column, row);
                    points.push_back(cellPoint(column, row, levelZ(level)));
                }
            // The top and bottom rings, and the four corner edges level by level.
            for (uint64_t level : {uint64_t(0), l})
                for (uint64_t k = 0; k < ring; ++k)
                {
                    indices.push_back(static_cast<uint16_t>(level * ring + k));
                    indices.push_back(static_cast<uint16_t>(level * ring + (k + 1) % ring));
                }
            for (uint64_t corner : {uint64_t(0), c, c + r, 2 * c + r})
                for (uint64_t level = 0; level < l; ++level)
                {
                    indices.push_back(static_cast<uint16_t>(level * ring + corner));
                    indices.push_back(static_cast<uint16_t>((level + 1) * ring + corner));
                }
            // The line count is two rings of 2 * (c + r) lines plus four edges of l lines each.
            chunk = AddChunk(static_cast<uint32_t>(vertices), static_cast<uint32_t>(4 * (c + r + l)),
                             static_cast<uint32_t>(indices.size()), 3);
            return chunk && FillChunk(chunk, points, indices);
        }

        const uint64_t grid = (c + 1) * (r + 1);
        // The two end faces are full grids, while the levels between them need only a ring. For c
        // = 2, r = 1, l = 3 that is 3 * 4 + 2 * 6 = 24 vertices.
        if ((c + r) * (2 * l - 2) + 2 * grid > kMaxVertices)
            return false;
        // The +z grid, the inner rings, the -z grid.
        for (uint64_t row = 0; row <= r; ++row)
            for (uint64_t column = 0; column <= c; ++column)
                points.push_back(cellPoint(column, row, d));
        for (uint64_t level = 1; level < l; ++level)
            for (uint64_t k = 0; k < ring; ++k)
            {
                uint64_t column, row;
                BoxRingCell(k, c, r, column, row);
                points.push_back(cellPoint(column, row, levelZ(level)));
            }
        const uint64_t bottom = grid + ring * (l - 1);
        for (uint64_t row = 0; row <= r; ++row)
            for (uint64_t column = 0; column <= c; ++column)
                points.push_back(cellPoint(column, row, -d));
        // Gives the vertex at ring position k, wrapping past the end. The end levels have no ring
        // of their own and borrow the border of their grid, so sides and faces share vertices.
        // With c = 2, r = 1, l = 3, position 3 is vertex 5 on level 0, 6 + 3 = 9 on level 1 and 18
        // + 5 = 23 on level 3.
        auto ringVertex = [&](uint64_t level, uint64_t k) -> uint16_t {
            if (level == 0 || level == l)
            {
                uint64_t column, row;
                BoxRingCell(k % ring, c, r, column, row);
                return static_cast<uint16_t>((level == 0 ? 0 : bottom) + row * (c + 1) + column);
            }
            return static_cast<uint16_t>(grid + (level - 1) * ring + k % ring);
        };
        for (uint64_t row = 0; row < r; ++row)
            for (uint64_t column = 0; column < c; ++column)
            {
                // a and b are the upper corners of the cell, e and f the lower ones. The +z
                // triangles run counter-clockwise seen from outside; the -z ones swap two corners
                // to do the same from their side.
                auto a = static_cast<uint16_t>(row * (c + 1) + column);
                auto b = static_cast<uint16_t>(a + 1);
                auto e = static_cast<uint16_t>(a + c + 1);
                auto f = static_cast<uint16_t>(e + 1);
                indices.insert(indices.end(), {a, e, b, b, e, f});
                auto ba = static_cast<uint16_t>(bottom + a), bb = static_cast<uint16_t>(bottom + b);
                auto be = static_cast<uint16_t>(bottom + e), bf = static_cast<uint16_t>(bottom + f);
                indices.insert(indices.end(), {ba, bb, be, bb, bf, be});
            }
        for (uint64_t level = 0; level < l; ++level)
            for (uint64_t k = 0; k < ring; ++k)
            {
                // On the last quad k + 1 equals ring, which ringVertex wraps to 0 to close the
                // side.
                uint16_t u0 = ringVertex(level, k), u1 = ringVertex(level, k + 1);
                uint16_t l0 = ringVertex(level + 1, k), l1 = ringVertex(level + 1, k + 1);
                indices.insert(indices.end(), {u0, u1, l0, u1, l1, l0});
            }
        chunk = AddChunk(static_cast<uint32_t>(points.size()), static_cast<uint32_t>(indices.size() / 3),
                         static_cast<uint32_t>(indices.size()), 0);
        return chunk && FillChunk(chunk, points, indices);
    }

    Particle* RenderBox::Clone() const
    {
        auto* copy = new RenderBox();
        CopyTo(*copy);
        copy->m_halfWidth = m_halfWidth;
        copy->m_halfHeight = m_halfHeight;
        copy->m_halfDepth = m_halfDepth;
        return copy;
    }

    float RenderBox::GetRadius() const
    {
        // This is half the scaled diagonal; the absolute values make the sign of the scale
        // irrelevant.
        return FastHypot(FastHypot(std::fabs(m_halfHeight * m_scale.y), std::fabs(m_halfWidth * m_scale.x)),
                         std::fabs(m_halfDepth * m_scale.z));
    }

    bool RenderBox::IntersectLocal(const Line& ray, Vector3& hit) const
    {
        const float e[3] = {m_halfWidth * m_scale.x, m_halfHeight * m_scale.y, m_halfDepth * m_scale.z};
        const Vector3& origin = ray.GetOrigin();
        const Vector3& direction = ray.GetDirection();
        const float o[3] = {origin.x, origin.y, origin.z};
        const float d[3] = {direction.x, direction.y, direction.z};
        // The slack grows with the box: extents 1, 2, 3 give 0.00006. It also decides when a
        // direction component counts as parallel to a face.
        const float tolerance = 0.00001f * (std::fabs(e[0]) + std::fabs(e[1]) + std::fabs(e[2]));
        bool inside = true;
        for (int a = 0; a < 3; ++a)
            inside = inside && -e[a] < o[a] && o[a] < e[a];
        float t = -1.0f;
        if (inside)
        {
            // From inside, a ray can only meet the back of a face, which a one-sided box does not
            // show.
            if (!IsTwoSided())
                return false;
            bool any = false;
            for (int a = 0; a < 3; ++a)
            {
                if (!(std::fabs(d[a]) > tolerance))
                    continue;
                // The nearest exit wins: from the centre of a box with extents 1, direction (0.6,
                // 0.8, 0) exits at about 1.67 in x and 1.25 in y, so the hit is (0.75, 1, 0).
                float exit = d[a] > 0.0f ? (e[a] - o[a]) / d[a] : (e[a] + o[a]) / -d[a];
                if (!any || exit < t)
                    t = exit;
                any = true;
            }
            if (!any)
                return false;
        }
        else
        {
            for (int a = 0; a < 3; ++a)
            {
                if (!(o[a] <= -e[a] || o[a] >= e[a]) || !(std::fabs(d[a]) > tolerance))
                    continue;
                // The box is entered only once the last of these faces is crossed, hence the
                // largest t: from (3, 0, 0) along (-1, 0, 0) with extents 1 it is 2. The absolute
                // value also gives a positive t to a ray heading away; the bounds check below then
                // rejects its point.
                float entry = (o[a] >= e[a] ? o[a] - e[a] : -e[a] - o[a]) / std::fabs(d[a]);
                t = std::max(t, entry);
            }
        }
        if (t < 0.0f)
            return false;
        Vector3 p = origin + direction * t;
        const float q[3] = {p.x, p.y, p.z};
        // The slack absorbs rounding on the face just hit. This check also drops rays that pass
        // beside the box, and hit is left untouched on failure.
        for (int a = 0; a < 3; ++a)
            if (q[a] < -e[a] - tolerance || q[a] > e[a] + tolerance)
                return false;
        hit = p;
        return true;
    }
}
