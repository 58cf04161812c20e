/*
 * Draws a water surface as separately culled tiles. Water::Render gives each tile a pointer to the
 * node's light list and the node's world centre; the tile tests its bounding sphere against the
 * camera planes and, if it may be visible, queues an item that names the tile itself. Drawing that
 * item later reaches WaterTile::Draw, which passes the lights on to the geometry. Tiles hold
 * counted references to geometry and material, while the node owns its tiles outright and deletes
 * them.
 */
#include "Qov/Water/Water.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/DisplayLight.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/Water/WaterConfig.h"
#include "Qov/Water/WaterGeometry.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    // ---- WaterTile ----

    WaterTile::~WaterTile()
    {
        if (m_material)
            m_material->Release();
        if (m_geometry)
            m_geometry->Release();
    }

    void WaterTile::SetGeometry(WaterGeometry* geometry)
    {
        // The new geometry gains its reference before the old one is released, so setting the same
        // object again cannot drop its last reference. Null just detaches the current one.
        if (geometry)
            geometry->AddRef();
        if (m_geometry)
            m_geometry->Release();
        m_geometry = geometry;
    }

    void WaterTile::SetMaterial(Material* material)
    {
        if (material)
            material->AddRef();
        if (m_material)
            m_material->Release();
        m_material = material;
    }

    void WaterTile::Draw(Display* display, Layer* layer, const RenderItem& item)
    {
        if (m_geometry)
            m_geometry->Draw(display, layer, m_lights, item);
    }

    void WaterTile::Render(ViewPort* viewport, const Matrix4& parentMatrix, const Vector3& nodeCentre)
    {
        Camera* camera = viewport ? viewport->GetCamera() : nullptr;
        if (!camera || !m_geometry)
            return;
        const Vector3 centre = nodeCentre + m_position;
        const float radius = m_geometry->GetRadius();
        const Plane* planes = camera->GetPlanes();
        for (int i = 0; i < 6; ++i)
        {
            // A tile is dropped only when its centre lies behind a plane by the full radius or
            // more: with radius 10, a distance of -10 culls it and -9 keeps it.
            const float d = planes[i].DistanceTo(centre);
            if (d < 0.0f && -d >= radius)
                return;
        }
        if (m_material)
            m_material->SetDrawValue(1.0f);
        RenderItem item;
        item.world = parentMatrix;
        // Only the translation column changes: the parent matrix is applied to the tile's offset.
        // An unrotated, unscaled parent at x = 5 and an offset of x = 2 put the tile at x = 7.
        for (int row = 0; row < 4; ++row)
            item.world.At(row, 3) = parentMatrix.At(row, 0) * m_position.x + parentMatrix.At(row, 1) * m_position.y +
                                    parentMatrix.At(row, 2) * m_position.z + parentMatrix.At(row, 3);
        item.element = this;
        item.word = 0;
        viewport->AddItem(item);
    }

    // ---- Water ----

    Water::~Water()
    {
        for (WaterTile* tile : m_tiles)
            delete tile;
        m_tiles.Clear();
        m_lights.Clear();
    }

    void Water::AddTile(WaterTile* tile)
    {
        if (!tile)
            return;
        // The node deletes every listed tile once when it goes: a second entry would delete it twice.
        for (WaterTile* listed : m_tiles)
            if (listed == tile)
            {
                Log::Print(WaterLog(), "water node %s: the tile is already listed, not added again",
                           GetName().IsNull() ? "(unnamed)" : GetName().Text());
                return;
            }
        m_tiles.PushBack(tile);
        InvalidateBounds();
    }

    void Water::RemoveTile(WaterTile* tile)
    {
        for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it)
            if (*it == tile)
            {
                // Erasing ends the walk at once, because the iterator is not used again after its
                // entry is gone.
                m_tiles.Erase(it);
                break;
            }
        InvalidateBounds();
    }

    bool Water::SetLight(DisplayLight* light)
    {
        // The list is emptied before the kind is checked, so a refused light also removes the one
        // set earlier.
        m_lights.Clear();
        if (!light)
            return true;
        if (light->kind != DisplayLight::kParallel)
            return false;
        m_lights.PushBack(light);
        return true;
    }

    DisplayLight* Water::GetLight() const { return m_lights.Size() > 0 ? *m_lights.begin() : nullptr; }

    // Unites the tile boxes in the node's own space, before orientation and position. A tile
    // without geometry counts as a point at its offset. Without tiles the result is false and both
    // outputs keep their old values.
    bool Water::TileBox(Vector3& minimum, Vector3& maximum) const
    {
        bool any = false;
        for (const WaterTile* tile : m_tiles)
        {
            const WaterGeometry* g = tile->GetGeometry();
            const Vector3 low = tile->GetPosition() + (g ? g->GetBoxMinimum() : Vector3());
            const Vector3 high = tile->GetPosition() + (g ? g->GetBoxMaximum() : Vector3());
            if (!any)
            {
                minimum = low;
                maximum = high;
                any = true;
                continue;
            }
            minimum = Vector3(std::min(minimum.x, low.x), std::min(minimum.y, low.y), std::min(minimum.z, low.z));
            maximum = Vector3(std::max(maximum.x, high.x), std::max(maximum.y, high.y), std::max(maximum.z, high.z));
        }
        return any;
    }

    void Water::RecalculateBoundingSphere()
    {
        m_flags &= uint8_t(~kSphereStale);
        Vector3 minimum, maximum;
        float radius = 0.0f;
        // The radius is the longer distance from the node's origin to the two box corners: (-3, 0,
        // -4) and (6, 0, 8) give 5 and 10, so 10.
        if (TileBox(minimum, maximum))
            radius = std::sqrt(std::max(minimum.LengthSquared(), maximum.LengthSquared()));
        m_sphere.m_radius = radius;
        m_sphere.m_horizontalRadius = radius;
        StoreSphereCentre(GetPosition());
    }

    void Water::GetExtents(Vector3& minimum, Vector3& maximum) const
    {
        if (!TileBox(minimum, maximum))
        {
            minimum = maximum = Vector3();
            return;
        }
        const Quaternion& q = GetOrientationQuaternion();
        minimum = q.Rotate(minimum) + GetPosition();
        maximum = q.Rotate(maximum) + GetPosition();
    }

    void Water::Render(ViewPort* viewport, const Matrix4& parentMatrix)
    {
        for (WaterTile* tile : m_tiles)
        {
            tile->SetLights(&m_lights);
            // The tiles cull with the world centre, so a stale one is brought up to date before
            // the call below.
            if (m_flags & kWorldCentreStale)
                UpdateWorldBounds();
            tile->Render(viewport, parentMatrix, m_worldCentre);
        }
    }
}
