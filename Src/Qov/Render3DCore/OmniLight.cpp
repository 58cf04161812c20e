/*
 * Adds a point light's diffuse share to packed vertex colours on the CPU, fading to nothing at the
 * range. BatchCalculateDiffuse measures from m_objectPosition, so UpdateDisplayLight has to run
 * first for the current matrices. CopyLightTo takes that computed position along to the copy.
 */
#include "Qov/Render3DCore/OmniLight.h"

#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    OmniLight::OmniLight() : Light(kPoint, Vector3(), 1000.0f)
    {
        // With range 0 the batch skips every vertex until a range is set.
        range = 0.0f;
        diffuse = Colour{1, 1, 1, 1};
        constantAttenuation = 0.0f;
        linearAttenuation = 0.5f;
        quadraticAttenuation = 0.0f;
    }

    OmniLight::OmniLight(const Vector3& at, float lightRange, const Colour& colour) : Light(kPoint, at, lightRange)
    {
        diffuse = colour;
        constantAttenuation = 0.0f;
        linearAttenuation = 0.0f;
        // For range 10 this gives 0.1, so 1 / (0.1 * d * d) has fallen to a tenth at d = 10.
        quadraticAttenuation = 1.0f / (0.1f * lightRange * lightRange);
        position = at;
    }

    void OmniLight::UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView)
    {
        Light::UpdateDisplayLight(view, modelView);
        m_objectPosition = ObjectPosition(position, view, modelView);
    }

    void OmniLight::CopyLightTo(Light& target) const
    {
        Light::CopyLightTo(target);
        // The cast is unchecked: target must be an OmniLight, as NewLight makes.
        static_cast<OmniLight&>(target).m_objectPosition = m_objectPosition;
    }

    void OmniLight::BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t positionStride,
                                          const Vector3* positions, uint32_t normalStride, const Vector3* normals,
                                          uint32_t colourStride, uint32_t* colours, const Material* material)
    {
        QOV_PROFILE_SCOPE("OmniLight::BatchCalculateDiffuse");
        if (count == 0 || !display || !colours || !normals || !positions)
            return;
        const Colour c = BatchColour(diffuse, material);
        const float reach = range;
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector3 d = m_objectPosition - VertexVector(positions, positionStride, i);
            float f = VertexVector(normals, normalStride, i).Dot(d) / d.Length();
            // The negated test also drops NaN, which 0 / 0 yields for a vertex exactly at the
            // light.
            if (!(f > 0.0f))
                continue;
            float distance = ApproximateLength(d);
            if (!(distance < reach))
                continue;
            // At distance 25 of range 100 the fade is 0.75.
            float k = (1.0f - distance / reach) * Shine(f, material);
            uint32_t& v = VertexColour(colours, colourStride, i);
            v = AddPacked(v, display->PackColour(Scaled(c, k)));
        }
    }
}
