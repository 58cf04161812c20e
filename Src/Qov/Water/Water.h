#pragma once
// A water surface in the scene: one node owning rectangular tiles, each a shared grid with the water material at
// an offset inside the node. The node never culls itself; each tile is tested against the view on its own and
// queued for drawing. The node keeps at most one light, a parallel one, for its tiles.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/Element.h"
#include "Qov/RenderSystem/Material.h"

#include <cstdint>

namespace Qov
{
    class WaterGeometry;
    class ViewPort;

    class WaterTile : public Element
    {
    public:
        WaterTile() = default;
        WaterTile(const WaterTile&) = delete;
        WaterTile& operator=(const WaterTile&) = delete;
        // Releases the material and the geometry.
        ~WaterTile() override;

        // Hands the geometry the tile's light list and the item.
        void Draw(Display* display, Layer* layer, const RenderItem& item) override;
        // Culls the tile's sphere (node centre + offset, the geometry's radius) against the camera and queues it.
        virtual void Render(ViewPort* viewport, const Matrix4& parentMatrix, const Vector3& nodeCentre);
        virtual void SetGeometry(WaterGeometry* geometry);
        virtual void SetMaterial(Material* material);
        // Set before the tile joins a node: no bounds are invalidated.
        virtual void SetPosition(const Vector3& position) { m_position = position; }

        const Vector3& GetPosition() const { return m_position; }
        WaterGeometry* GetGeometry() const { return m_geometry; }
        Material* GetMaterial() const { return m_material; }
        const LightList* GetLights() const { return m_lights; }
        void SetLights(const LightList* lights) { m_lights = lights; }

    private:
        Vector3 m_position;
        WaterGeometry* m_geometry = nullptr;
        Material* m_material = nullptr;
        const LightList* m_lights = nullptr;
    };

    class Water : public Particle
    {
    public:
        Water() = default;

        void Render(ViewPort* viewport, const Matrix4& parentMatrix) override;
        // The node is never culled as a whole.
        bool IsInView(ViewPort*) override { return true; }

        // The node owns the tile from now on; a tile already in the list is not added again.
        virtual void AddTile(WaterTile* tile);
        // Hands the tile back to the caller without deleting it.
        virtual void RemoveTile(WaterTile* tile);
        // A parallel light (kind 3) becomes the only light (true); another kind clears the list (false); null
        // clears it (true).
        virtual bool SetLight(DisplayLight* light);
        virtual DisplayLight* GetLight() const;
        // The tiles' box around the node's origin, its two corners turned by the node's orientation and moved
        // by its position; (0, 0, 0) twice without tiles.
        virtual void GetExtents(Vector3& minimum, Vector3& maximum) const;

        int GetTileCount() const { return int(m_tiles.Size()); }
        const SegmentedList<WaterTile*, 13>& GetTiles() const { return m_tiles; }
        const LightList& GetLights() const { return m_lights; }

    protected:
        ~Water() override;
        void RecalculateBoundingSphere() override;

    private:
        bool TileBox(Vector3& minimum, Vector3& maximum) const;

        SegmentedList<WaterTile*, 13> m_tiles;
        LightList m_lights;
    };
}
