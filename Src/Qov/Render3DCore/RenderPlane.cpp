/*
 * Builds a flat rectangle as an outline, grid lines or filled cells, and answers the size
 * questions the picking code asks about it. The material must exist before the geometry, which is
 * why Create stops when CreateMaterial fails. Each style fills the same point and index lists, and
 * one shared call at the end writes them to the chunk. Vertices hold the unscaled size; GetRadius
 * and Contains apply m_scale themselves.
 */
#include "Qov/Render3DCore/RenderPlane.h"

#include "Qov/KernelStandard/Math/FastHypot.h"

#include <cmath>

namespace Qov
{
    bool RenderPlane::Create(RenderKernel* kernel, const Colour& colour, float width, float height, int32_t columns,
                             int32_t rows, uint32_t creationFlags)
    {
        if (!CreateMaterial(kernel, colour, creationFlags))
            return false;
        return BuildGeometry(kernel, colour, width, height, columns, rows, creationFlags);
    }

    bool RenderPlane::BuildGeometry(RenderKernel*, const Colour&, float width, float height, int32_t columns,
                                    int32_t rows, uint32_t creationFlags)
    {
        if (!(width > 0.0f) || !(height > 0.0f))
            return false;
        m_halfWidth = width / 2.0f;
        m_halfHeight = height / 2.0f;
        // The cached bounding sphere comes from these half sizes, so it is stale as soon as they
        // change.
        InvalidateBounds();
        // Counts of zero or less become one cell. Working in 64 bits keeps the vertex products
        // below from wrapping before they are compared with the limit.
        const uint64_t c = columns > 0 ? static_cast<uint64_t>(columns) : 1;
        const uint64_t r = rows > 0 ? static_cast<uint64_t>(rows) : 1;
        const float w = m_halfWidth, h = m_halfHeight;
        std::vector<Vector3> points;
        std::vector<uint16_t> indices;
        GeometryChunk* chunk = nullptr;
        // Outline is tested first, so it wins when both style bits are set.
        if (creationFlags & kOutline)
        {
            points = {{-w, h, 0}, {w, h, 0}, {w, -h, 0}, {-w, -h, 0}};
            // The fifth index returns to the first corner and closes the line strip.
            indices = {0, 1, 2, 3, 0};
            chunk = AddChunk(4, 4, 5, 4);
        }
        else if (creationFlags & kGridLines)
        {
            // There are c + 1 column lines but only r - 1 inner row lines, two vertices each. With
            // c = 3 and r = 2 that is 10 vertices, and 7 lines once the two edges are added.
            const uint64_t vertices = 2 * (c + r);
            if (vertices > kMaxVertices)
                return false;
            const float stepX = width / static_cast<float>(c), stepY = height / static_cast<float>(r);
            for (uint64_t i = 0; i <= c; ++i)
            {
                float x = -w + stepX * static_cast<float>(i);
                points.push_back({x, h, 0});
                points.push_back({x, -h, 0});
            }
            for (uint64_t j = 1; j < r; ++j)
            {
                float y = h - stepY * static_cast<float>(j);
                points.push_back({-w, y, 0});
                points.push_back({w, y, 0});
            }
            for (uint64_t i = 0; i < vertices; i += 2)
            {
                indices.push_back(static_cast<uint16_t>(i));
                indices.push_back(static_cast<uint16_t>(i + 1));
            }
            // The top and bottom edges join the outer column ends.
            indices.insert(indices.end(), {0, static_cast<uint16_t>(2 * c), 1, static_cast<uint16_t>(2 * c + 1)});
            chunk = AddChunk(static_cast<uint32_t>(vertices), static_cast<uint32_t>(c + r + 2),
                             static_cast<uint32_t>(indices.size()), 3);
        }
        else
        {
            const uint64_t vertices = (c + 1) * (r + 1);
            if (vertices > kMaxVertices)
                return false;
            for (uint64_t j = 0; j <= r; ++j)
                for (uint64_t i = 0; i <= c; ++i)
                    points.push_back({-w + width * static_cast<float>(i) / static_cast<float>(c),
                                      h - height * static_cast<float>(j) / static_cast<float>(r), 0});
            for (uint64_t j = 0; j < r; ++j)
                for (uint64_t i = 0; i < c; ++i)
                {
                    // Here a is the cell's top left corner, b its right neighbour, and d and e the
                    // two below. Both triangles run counter-clockwise seen from +z; a single cell
                    // gives 0, 2, 1 and 1, 2, 3.
                    auto a = static_cast<uint16_t>(j * (c + 1) + i);
                    auto b = static_cast<uint16_t>(a + 1);
                    auto d = static_cast<uint16_t>(a + c + 1);
                    auto e = static_cast<uint16_t>(d + 1);
                    indices.insert(indices.end(), {a, d, b, b, d, e});
                }
            chunk = AddChunk(static_cast<uint32_t>(vertices), static_cast<uint32_t>(2 * c * r),
                             static_cast<uint32_t>(indices.size()), 0);
        }
        return chunk && FillChunk(chunk, points, indices);
    }

    Particle* RenderPlane::Clone() const
    {
        auto* copy = new RenderPlane();
        CopyTo(*copy);
        // CopyTo shares the chunks, so nothing is rebuilt, but the half sizes belong to this class
        // and are copied here.
        copy->m_halfWidth = m_halfWidth;
        copy->m_halfHeight = m_halfHeight;
        return copy;
    }

    float RenderPlane::GetRadius() const
    {
        // This is half the diagonal of the scaled rectangle; the absolute values make a mirroring
        // scale count by its size.
        return FastHypot(std::fabs(m_halfHeight * m_scale.y), std::fabs(m_halfWidth * m_scale.x));
    }

    bool RenderPlane::Contains(const Vector3& point) const
    {
        // The edges count as inside. The z value is not looked at, because HitLocal has already
        // moved the point onto the plane.
        return std::fabs(point.x) <= m_halfWidth * m_scale.x && std::fabs(point.y) <= m_halfHeight * m_scale.y;
    }
}
