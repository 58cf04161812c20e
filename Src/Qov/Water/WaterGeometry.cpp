/*
 * Builds the vertex grid of a water tile and hands it to a material to draw. Create turns a size
 * and spacing into four corners, and CreateFromCorners does the real work: it asks the material
 * for a chunk, interpolates positions and texture coordinates between the corners, and writes two
 * triangles per cell. The wave class runs that same build first and then adds coefficients and
 * slopes to each vertex, so it relies on the positions already being in the chunk. Drawing does
 * nothing until a build has produced a chunk.
 */
#include "Qov/Water/WaterGeometry.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/VertexType.h"
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterMaterial.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Qov
{
    namespace
    {
        // Float epsilon, the threshold at or below which an extent, amplitude or frequency counts
        // as zero.
        constexpr float kGridEpsilon = 1.1920929e-7f;

        // Vertex components may be interleaved, so each write steps by the component's stride. A
        // component the chunk's format lacks comes back with null data and is skipped, which lets
        // one fill loop serve every format.
        void WriteGridFloats(ComponentAccess access, uint32_t vertex, const float* values, size_t count)
        {
            if (access.data)
                std::memcpy(access.data + size_t(vertex) * access.stride, values, count * sizeof(float));
        }
    }

    // Inside a destructor the virtual call reaches this class's own ReleaseChunk, not an override
    // in a derived class.
    WaterGeometry::~WaterGeometry() { ReleaseChunk(); }

    void WaterGeometry::MakeCorners(Size grid, const float spacing[3], const float textureScale[2],
                                    PackedVertexPCT corners[4])
    {
        // A row of w vertices has w - 1 steps, so 65 x 33 vertices at a spacing of 10 reach x =
        // 640 and y = 320. The third spacing value is not used here, and the corners lie at height
        // 0.
        const float x = float(grid.width - 1) * spacing[0];
        const float y = float(grid.height - 1) * spacing[1];
        const float su = textureScale[0], sv = textureScale[1];
        const float positions[4][2] = {{0, 0}, {x, 0}, {x, y}, {0, y}};
        const float uvs[4][2] = {{0, 0}, {su, 0}, {su, sv}, {0, sv}};
        for (int i = 0; i < 4; ++i)
        {
            corners[i].position[0] = positions[i][0];
            corners[i].position[1] = positions[i][1];
            corners[i].position[2] = 0.0f;
            corners[i].colour = 0xFFFFFFFFu;
            corners[i].uv[0] = uvs[i][0];
            corners[i].uv[1] = uvs[i][1];
        }
    }

    bool WaterGeometry::Create(RenderKernel* kernel, Material* material, Size grid, const float spacing[3],
                               const float textureScale[2], bool waves)
    {
        std::copy(spacing, spacing + 3, m_spacing);
        PackedVertexPCT corners[4];
        MakeCorners(grid, spacing, textureScale, corners);
        return CreateFromCorners(kernel, material, grid, corners, waves);
    }

    bool WaterGeometry::CreateFromCorners(RenderKernel* kernel, Material* material, Size grid,
                                          const PackedVertexPCT corners[4], bool waves)
    {
        // The vertex count is checked in 64 bits because 65536 x 65536 would overflow an int. A
        // grid of exactly 65536 vertices passes, since its highest index, 65535, still fits in 16
        // bits.
        const int w = grid.width, h = grid.height;
        // Below 2 x 2 a row or column has no step (1 / (w - 1)); above the limit 16-bit indices cannot reach
        // every vertex.
        if (w < 2 || h < 2 || int64_t(w) * int64_t(h) > kMaxVertices)
        {
            Log::Print(WaterLog(), "water grid %d x %d refused: it must be at least 2 x 2 and at most %lld vertices",
                       w, h, static_cast<long long>(kMaxVertices));
            return false;
        }
        if (!material)
            return false;
        // The old chunk goes only after the size and material checks, so a refused grid leaves the
        // earlier one in place. If the material then gives no chunk, the geometry is left without
        // one and Draw does nothing.
        m_grid = grid;
        // No reference is taken on the material, so the caller must keep it alive for as long as
        // this geometry may draw.
        m_material = material;
        ReleaseChunk();
        const uint32_t vertexCount = uint32_t(w * h);
        const uint32_t cells = uint32_t((w - 1) * (h - 1));
        // Only the water material can be told to add wave components; for other materials the
        // waves flag has no effect. Each cell needs two triangles and six indices: a 3 x 3 grid
        // has 9 vertices, 4 cells, 8 triangles and 24 indices.
        auto* water = dynamic_cast<WaterMaterialFresWave*>(material);
        m_chunk = water ? water->CreateChunkEx(vertexCount, 2 * cells, 6 * cells, nullptr, waves)
                        : material->CreateChunk(vertexCount, 2 * cells, 6 * cells, 0, 0, nullptr);
        if (!m_chunk)
            return false;

        // The corners may come in any orientation, so the box takes the smallest and largest x and
        // y over all four.
        float minX = corners[0].position[0], maxX = minX, minY = corners[0].position[1], maxY = minY;
        for (int i = 1; i < 4; ++i)
        {
            minX = std::min(minX, corners[i].position[0]);
            maxX = std::max(maxX, corners[i].position[0]);
            minY = std::min(minY, corners[i].position[1]);
            maxY = std::max(maxY, corners[i].position[1]);
        }
        // The height range is fixed at 20 either side of zero, whatever heights the corners carry.
        m_boxMinimum = Vector3(minX, minY, -20.0f);
        m_boxMaximum = Vector3(maxX, maxY, 20.0f);
        // The radius is measured from the local origin, not the box centre, and 400 is the square
        // of the height limit 20. Corners reaching 30 in x and 40 in y give sqrt(900 + 1600 +
        // 400), about 53.9. A grid with no extent along an axis keeps the radius it had.
        const float extentX = std::max(std::fabs(minX), std::fabs(maxX));
        const float extentY = std::max(std::fabs(minY), std::fabs(maxY));
        if (extentX > kGridEpsilon && extentY > kGridEpsilon)
            m_radius = std::sqrt(extentX * extentX + extentY * extentY + 400.0f);

        ComponentAccess positions = m_chunk->GetComponentForWrite(kVcPosition);
        ComponentAccess normals = m_chunk->GetComponentForWrite(kVcNormal);
        ComponentAccess uv0 = m_chunk->GetComponentForWrite(kVcTexCoord0);
        ComponentAccess uv1 = m_chunk->GetComponentForWrite(kVcTexCoord0 + 1);
        const float up[3] = {0.0f, 0.0f, 1.0f};
        // These divisions are why a side below 2 is refused above.
        const float rowStep = 1.0f / float(h - 1), columnStep = 1.0f / float(w - 1);
        float s = 0.0f;
        for (int r = 0; r < h; ++r, s += rowStep)
        {
            // Five values are interpolated together: x, y, z, then u and v. Start moves along the
            // edge from corner 0 to corner 3 and end along the edge from corner 1 to corner 2.
            // Corner colours are not written to the chunk.
            float start[5], end[5];
            for (int k = 0; k < 5; ++k)
            {
                const float a0 = k < 3 ? corners[0].position[k] : corners[0].uv[k - 3];
                const float a1 = k < 3 ? corners[1].position[k] : corners[1].uv[k - 3];
                const float a2 = k < 3 ? corners[2].position[k] : corners[2].uv[k - 3];
                const float a3 = k < 3 ? corners[3].position[k] : corners[3].uv[k - 3];
                start[k] = a0 + s * (a3 - a0);
                end[k] = a1 + s * (a2 - a1);
            }
            float t = 0.0f;
            for (int c = 0; c < w; ++c, t += columnStep)
            {
                float v[5];
                // Across the row the values run from start to end. In a 3 x 3 grid spanning 20 x
                // 20 the middle vertex has s = t = 0.5 and lands at (10, 10).
                for (int k = 0; k < 5; ++k)
                    v[k] = start[k] + t * (end[k] - start[k]);
                const uint32_t index = uint32_t(r * w + c);
                WriteGridFloats(positions, index, v, 3);
                WriteGridFloats(normals, index, up, 3);
                WriteGridFloats(uv0, index, v + 3, 2);
                WriteGridFloats(uv1, index, v + 3, 2);
            }
        }
        uint16_t* indices = m_chunk->GetIndicesForWrite();
        // Without an index buffer the loop does not run at all. The last row and column start no
        // cell, because each cell reaches one vertex further both ways.
        for (int r = 0; indices && r + 1 < h; ++r)
            for (int c = 0; c + 1 < w; ++c)
            {
                // With w = 3 the first cell becomes 0, 1, 4 and 0, 4, 3: both triangles share the
                // diagonal and wind the same way, which culling depends on.
                const uint16_t k = uint16_t(r * w + c);
                const uint16_t cell[6] = {k, uint16_t(k + 1), uint16_t(k + w + 1), k, uint16_t(k + w + 1),
                                          uint16_t(k + w)};
                std::memcpy(indices, cell, sizeof cell);
                indices += 6;
            }
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        GeometryChunkSingleStream* single = m_chunk->AsSingleStream();
        if (display && single)
        {
            single->GetVertexTypeFor(*display);
            single->Upload(*display);
        }
        return true;
    }

    void WaterGeometry::Draw(Display* display, Layer* view, const LightList* lights, const RenderItem& item)
    {
        if (display && m_chunk && m_material)
            m_material->DrawChunk(*display, view, m_chunk, lights, item.world);
    }

    // The pointer is cleared so that a second call, such as the destructor's after an explicit
    // release, does nothing.
    void WaterGeometry::ReleaseChunk()
    {
        if (m_chunk)
            m_chunk->Release();
        m_chunk = nullptr;
    }

    // ---- WaterGeometryVS ----

    void WaterGeometryVS::Draw(Display* display, Layer* view, const LightList* lights, const RenderItem& item)
    {
        if (display && m_chunk && m_drawMaterial)
            m_drawMaterial->Submit(display, view, m_chunk, lights, item.world);
    }

    bool WaterGeometryVS::CreateWaveGrid(RenderKernel* kernel, Material* material, Size grid, const float spacing[3],
                                         const float textureScale[2], const float phase[2], float frequency,
                                         float amplitude)
    {
        std::copy(spacing, spacing + 3, m_spacing);
        PackedVertexPCT corners[4];
        MakeCorners(grid, spacing, textureScale, corners);
        return CreateWave(kernel, material, grid, corners, phase, frequency, amplitude);
    }

    bool WaterGeometryVS::CreateWave(RenderKernel* kernel, Material* material, Size grid,
                                     const PackedVertexPCT corners[4], const float phase[2], float frequency,
                                     float amplitude)
    {
        m_drawMaterial = material;
        m_frequency = frequency;
        // Both values must be above the threshold; a zero or negative one asks the material for
        // its plain format.
        const bool waves = amplitude > kGridEpsilon && frequency > kGridEpsilon;
        if (!CreateFromCorners(kernel, material, grid, corners, waves))
            return false;
        // CreateFromCorners may have uploaded the chunk already, before these coefficients exist,
        // so the chunk has to be marked changed once they are written.
        ComponentAccess a1 = m_chunk->GetComponentForWrite(kVcGeneric0 + 1);
        ComponentAccess a2 = m_chunk->GetComponentForWrite(kVcGeneric0 + 2);
        if (a1.data && a2.data)
        {
            const int w = grid.width, h = grid.height;
            ComponentAccess positions = m_chunk->GetComponentForWrite(kVcPosition);
            // Reads back the position stored by the grid build and shifts it by the phase, which
            // moves only the wave pattern and not the vertex.
            auto position = [&](int index, float& x, float& y) {
                const float* p = reinterpret_cast<const float*>(positions.data + size_t(index) * positions.stride);
                x = p[0] + phase[0];
                y = p[1] + phase[1];
            };
            auto coefficients = [&](int index) {
                return reinterpret_cast<float*>(a1.data + size_t(index) * a1.stride);
            };
            auto slopes = [&](int index) { return reinterpret_cast<float*>(a2.data + size_t(index) * a2.stride); };
            const float f = frequency, a = amplitude;
            // Edge coefficients depend only on shifted position, frequency and amplitude, with no
            // random part, so neighbouring tiles can agree along a seam. If one tile is 64 wide
            // with phase 0 and the next has an x phase of 64, both evaluate x = 64 on the shared
            // edge. Edge slopes are zero.
            auto border = [&](int index) {
                float x, y;
                position(index, x, y);
                float* c = coefficients(index);
                c[0] = a * (std::cos(f * x) - std::sin(f * y));
                c[1] = a * (std::cos(f * y) + std::sin(f * x));
                std::fill(slopes(index), slopes(index) + 4, 0.0f);
            };
            for (int c = 0; c < w; ++c)
                border(c);
            for (int c = 0; c < w; ++c)
                border((h - 1) * w + c);
            // The corners were done with the first and last rows, so the side columns skip those
            // rows.
            for (int r = 1; r + 1 < h; ++r)
            {
                border(r * w);
                border(r * w + w - 1);
            }
            RuntimeRandom& random = WaterRandom();
            // Each inner vertex draws four numbers in row order, two scaling the amplitude and two
            // the frequency. Changing the loop order or the grid size therefore changes which
            // vertex gets which numbers. A grid with a side of 2 has no inner vertices and draws
            // none.
            for (int r = 1; r + 1 < h; ++r)
                for (int col = 1; col + 1 < w; ++col)
                {
                    const int index = r * w + col;
                    const float u1 = float(random.Next()) / 32767.0f, u2 = float(random.Next()) / 32767.0f;
                    const float u3 = float(random.Next()) / 32767.0f, u4 = float(random.Next()) / 32767.0f;
                    const float r1 = a * u1, k1 = f * u2, r2 = a * u3, k2 = f * u4;
                    float x, y;
                    position(index, x, y);
                    float* c = coefficients(index);
                    c[0] = std::cos(k1 * x) * r1 - std::sin(k2 * y) * r2;
                    c[1] = std::sin(k1 * x) * r1 - std::cos(k2 * y) * r2;
                }
            // Slopes need a pass of their own, because they read the right and next-row
            // neighbours, whose coefficients must already be final. They are plain differences
            // across two cells, not divided by the spacing.
            for (int r = 1; r + 1 < h; ++r)
                for (int col = 1; col + 1 < w; ++col)
                {
                    const int index = r * w + col;
                    const float* right = coefficients(index + 1);
                    const float* left = coefficients(index - 1);
                    const float* next = coefficients(index + w);
                    const float* previous = coefficients(index - w);
                    float* s = slopes(index);
                    s[0] = right[0] - left[0];
                    s[1] = right[1] - left[1];
                    s[2] = next[0] - previous[0];
                    s[3] = next[1] - previous[1];
                }
        }
        // CreateFromCorners already wrote (0, 0, 1) into every normal the format has.
        m_chunk->MarkChanged(true);
        return true;
    }
}
