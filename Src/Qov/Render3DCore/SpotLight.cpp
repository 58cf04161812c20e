/*
 * Adds the diffuse light of a cone-shaped source to vertex colours on the CPU. UpdateDisplayLight
 * carries the light's position into the space of the model being drawn, and BatchCalculateDiffuse
 * measures each vertex against that cached position and the cached direction. The update must
 * therefore run for a model before its vertices are lit.
 */
#include "Qov/Render3DCore/SpotLight.h"

#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    SpotLight::SpotLight() : ParallelLight(kSpot)
    {
        diffuse = Colour{1, 1, 1, 1};
        spotExponent = 1.0f;
        spotCutoff = 10.0f;
        constantAttenuation = 0.0f;
        linearAttenuation = 0.5f;
        quadraticAttenuation = 0.0f;
    }

    SpotLight::SpotLight(const Vector3& at, const Quaternion& orientation, float lightRange, float cutoff,
                         float exponent, const Colour& colour)
        : ParallelLight(at, orientation, lightRange, colour, kSpot)
    {
        // Limits the angle between axis and edge to 90 degrees, which is a half space: 120 is
        // stored as 90.
        spotCutoff = std::min(cutoff, 90.0f);
        spotExponent = exponent;
        constantAttenuation = 0.0f;
        // Equals 10 / range, so the range must not be 0: a range of 50 gives 0.2. The batch
        // lighting below does not read it and fades by distance / reach instead.
        linearAttenuation = 1.0f / (0.1f * lightRange);
        quadraticAttenuation = 0.0f;
        position = at;
    }

    void SpotLight::UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView)
    {
        ParallelLight::UpdateDisplayLight(view, modelView);
        Light::UpdateDisplayLight(view, modelView);
        m_objectPosition = ObjectPosition(position, view, modelView);
    }

    void SpotLight::CopyLightTo(Light& target) const
    {
        ParallelLight::CopyLightTo(target);
        // Without this the target would keep its old object-space position until its own next
        // update.
        static_cast<SpotLight&>(target).m_objectPosition = m_objectPosition;
    }

    void SpotLight::BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t positionStride,
                                          const Vector3* positions, uint32_t normalStride, const Vector3* normals,
                                          uint32_t colourStride, uint32_t* colours, const Material* material)
    {
        QOV_PROFILE_SCOPE("SpotLight::BatchCalculateDiffuse");
        if (count == 0 || !display || !colours || !normals || !positions)
            return;
        const Colour c = BatchColour(diffuse, material);
        if (c.r == 0.0f && c.g == 0.0f && c.b == 0.0f)
            return;
        const float reach = range;
        // Degrees to radians, then to a cosine, so the loop compares dot products instead of
        // angles: a cut-off of 60 gives 0.5.
        const float cosCutoff = std::cos(spotCutoff * 3.1415927f * 0.0055555557f);
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector3 d = m_objectPosition - VertexVector(positions, positionStride, i);
            Vector3 l = d * (1.0f / std::sqrt(d.Dot(d)));
            float f = VertexVector(normals, normalStride, i).Dot(l);
            // The negated test also skips NaN. A vertex exactly at the light has a zero d, and
            // zero times infinity makes l and f NaN.
            if (!(f > 0.0f))
                continue;
            float distance = ApproximateLength(d);
            if (!(distance < reach))
                continue;
            float s = std::max(-l.Dot(m_objectDirection), 0.0f);
            if (s < cosCutoff)
                continue;
            // Fades from 1 at the light to 0 at the range. With distance 25, reach 100, s 0.5 and
            // exponent 2, the result is 0.75 * 0.25 = 0.1875.
            float a = 1.0f - distance / reach;
            if (s > 0.0f)
                a = std::pow(s, spotExponent) * a;
            float k = a * Shine(f, material);
            uint32_t& v = VertexColour(colours, colourStride, i);
            // Adds to the colour already there, so several lights accumulate and the buffer must
            // hold a starting colour.
            v = AddPacked(v, display->PackColour(Scaled(c, k)));
        }
    }
}
