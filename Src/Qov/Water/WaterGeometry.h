#pragma once
// The grid a water tile draws: one regular grid of vertices between four corners, built once on the processor into
// one geometry chunk and shared by reference between tiles. WaterGeometryVS adds, per vertex, the coefficients a
// vertex program turns into moving waves, so the waves cost nothing on the processor after the build.
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/Material.h"

#include <cstdint>

namespace Qov
{
    class Display;
    class GeometryChunk;
    class Layer;
    class RenderKernel;
    struct RenderItem;

    class WaterGeometry : public ReferenceCount
    {
    public:
        // 16-bit indices: a grid may not have more vertices than this.
        static constexpr int64_t kMaxVertices = 65536;

        WaterGeometry() = default;
        WaterGeometry(const WaterGeometry&) = delete;
        WaterGeometry& operator=(const WaterGeometry&) = delete;

        // A flat grid from (0, 0, 0) to ((w - 1) sx, (h - 1) sy, 0), texture coordinates from (0, 0) to (su, sv).
        virtual bool Create(RenderKernel* kernel, Material* material, Size grid, const float spacing[3],
                            const float textureScale[2], bool waves);
        // Corners 0-3: first and last vertex of the first row, last and first vertex of the last row. False (with
        // a log line) for a grid below 2 x 2 or above kMaxVertices, or when the material gives no chunk.
        virtual bool CreateFromCorners(RenderKernel* kernel, Material* material, Size grid,
                                       const PackedVertexPCT corners[4], bool waves);
        // Hands the chunk to the material's DrawChunk.
        virtual void Draw(Display* display, Layer* view, const LightList* lights, const RenderItem& item);
        virtual void ReleaseChunk();

        GeometryChunk* GetChunk() const { return m_chunk; }
        Material* GetMaterial() const { return m_material; }
        Size GetGridSize() const { return m_grid; }
        const Vector3& GetBoxMinimum() const { return m_boxMinimum; }
        const Vector3& GetBoxMaximum() const { return m_boxMaximum; }
        float GetRadius() const { return m_radius; }

        // The four corners of a grid of w x h vertices at the spacing, with texture coordinates up to the scale.
        static void MakeCorners(Size grid, const float spacing[3], const float textureScale[2],
                                PackedVertexPCT corners[4]);

    protected:
        ~WaterGeometry() override;

        GeometryChunk* m_chunk = nullptr;
        Material* m_material = nullptr;
        Size m_grid;
        float m_spacing[3] = {};
        Vector3 m_boxMinimum;
        Vector3 m_boxMaximum;
        float m_radius = 0.0f;
    };

    class WaterGeometryVS : public WaterGeometry
    {
    public:
        // Hands the chunk to the draw material's Submit (its render caches).
        void Draw(Display* display, Layer* view, const LightList* lights, const RenderItem& item) override;
        // The corners as Create makes them, then CreateWave.
        virtual bool CreateWaveGrid(RenderKernel* kernel, Material* material, Size grid, const float spacing[3],
                                    const float textureScale[2], const float phase[2], float frequency,
                                    float amplitude);
        // A grid with wave coefficients when both frequency and amplitude are above float epsilon; a flat grid
        // in the material's plain format otherwise.
        virtual bool CreateWave(RenderKernel* kernel, Material* material, Size grid, const PackedVertexPCT corners[4],
                                const float phase[2], float frequency, float amplitude);

        float GetFrequency() const { return m_frequency; }
        Material* GetDrawMaterial() const { return m_drawMaterial; }

    protected:
        ~WaterGeometryVS() override = default;

    private:
        float m_frequency = 0.0f;
        Material* m_drawMaterial = nullptr;
    };
}
