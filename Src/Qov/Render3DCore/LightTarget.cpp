/*
 * Keeps an object's list of assigned lights and relights its chunks from that list. Each change to
 * the list sets the dirty flag, which ApplyLighting neither reads nor clears; that is left to the
 * caller. ApplyLighting runs the ambient pass over the chunks first, then lets each visible light
 * add its share to the vertex colours.
 */
#include "Qov/Render3DCore/LightTarget.h"

#include "Qov/Render3DCore/Light.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunk.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/VertexType.h"

namespace Qov
{
    void LightTarget::ClearLights()
    {
        m_lights.Clear();
        SetDirty(true);
    }

    void LightTarget::AddLight(Light* light)
    {
        m_lights.PushBack(light);
        SetDirty(true);
    }

    void LightTarget::RemoveLight(Light* light)
    {
        for (auto it = m_lights.Begin(); !it.IsEnd(); it.Next())
            if (*it == light)
            {
                // Removes the first match only, so a light added twice needs two removals.
                // Returning at once avoids using the iterator after the erase.
                m_lights.Erase(it);
                SetDirty(true);
                return;
            }
    }

    bool LightTarget::HasLight(Light* light) const
    {
        for (Light* own : m_lights)
            if (own == light)
                return true;
        return false;
    }

    int LightTarget::Update(Display*, ViewPort*, const Matrix4&, bool) { return 0; }

    void LightTarget::ApplyLighting(Display* display, ViewPort* viewport, const Matrix4& modelView, uint32_t count,
                                    GeometryChunk* const* chunks, Material* const* materials)
    {
        if (!display || count == 0)
            return;
        // Without a display context the ambient colour falls back to white.
        const Colour ambient = display->GetContext() ? display->GetContext()->ambient : Colour{1, 1, 1, 1};
        // A chunk without a material reads as a new material's colours: white ambient, no emission.
        DisplayMaterial plain;
        plain.ambient = plain.diffuse = plain.specular = Colour{1, 1, 1, 1};
        // Must precede the light loop, whose contributions only add to the colours. Null chunks
        // and null materials are allowed, but both arrays need count entries.
        for (uint32_t i = 0; i < count; ++i)
            if (chunks[i])
                chunks[i]->ApplyAmbientLighting(*display, materials[i] ? materials[i]->GetDisplayMaterial() : plain,
                                                ambient);
        const Matrix4 view = viewport && viewport->GetCamera() ? viewport->GetCamera()->BuildViewMatrix() : Matrix4();
        for (Light* light : m_lights)
        {
            if (!light->IsVisible())
                continue;
            // Once per light is enough, because all the chunks share one modelView.
            light->UpdateDisplayLight(view, modelView);
            for (uint32_t i = 0; i < count; ++i)
            {
                GeometryChunk* chunk = chunks[i];
                if (!chunk || !(chunk->GetFlags() & GeometryChunk::kLitOnProcessor) || chunk->GetVertexCount() == 0)
                    continue;
                // For a GeometryChunkNmlTemplate, write access to the normals first copies an
                // array still shared with a clone. A chunk lacking any of the three components is
                // skipped.
                ComponentAccess positions = chunk->GetComponentForWrite(kVcPosition);
                ComponentAccess normals = chunk->GetComponentForWrite(kVcNormal);
                ComponentAccess colours = chunk->GetComponentForWrite(kVcColour);
                if (!positions.data || !normals.data || !colours.data)
                    continue;
                light->BatchCalculateDiffuse(display, chunk->GetVertexCount(), positions.stride,
                                             reinterpret_cast<const Vector3*>(positions.data), normals.stride,
                                             reinterpret_cast<const Vector3*>(normals.data), colours.stride,
                                             reinterpret_cast<uint32_t*>(colours.data), materials[i]);
                chunk->MarkChanged(true);
            }
        }
    }
}
