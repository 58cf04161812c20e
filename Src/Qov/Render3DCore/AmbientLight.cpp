/*
 * Adds one constant colour to a batch of vertices: the ambient colour is combined with the
 * material and packed once, then added to each entry of the caller's colour array. Positions and
 * normals take no part.
 */
#include "Qov/Render3DCore/AmbientLight.h"

#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    AmbientLight::AmbientLight(const Colour& colour, float lightRange) : Light(kAmbient, Vector3(), lightRange)
    {
        ambient = colour;
    }

    void AmbientLight::BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t, const Vector3*, uint32_t,
                                             const Vector3*, uint32_t colourStride, uint32_t* colours,
                                             const Material* material)
    {
        QOV_PROFILE_SCOPE("AmbientLight::BatchCalculateDiffuse");
        if (count == 0 || !display || !colours)
            return;
        Colour c = BatchColour(ambient, material);
        // The material's diffuse alpha replaces the one from BatchColour; without a material that
        // one stands.
        if (material)
            c.a = material->GetDisplayMaterial().diffuse.a;
        const uint32_t packed = display->PackColour(c);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t& v = VertexColour(colours, colourStride, i);
            v = AddPacked(v, packed);
        }
    }
}
