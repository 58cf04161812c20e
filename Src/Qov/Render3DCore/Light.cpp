#include "Qov/Render3DCore/Light.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    Vector3 LightTransformPoint(const Matrix4& m, const Vector3& p)
    {
        Vector4 out;
        m.Transform(Vector4(p.x, p.y, p.z, 1.0f), out);
        return Vector3(out.x / out.w, out.y / out.w, out.z / out.w);
    }

    Vector3 Light::ObjectPosition(const Vector3& world, const Matrix4& view, const Matrix4& modelView)
    {
        Vector3 eye = LightTransformPoint(view, world);
        Matrix4 inverse = modelView;
        inverse.Invert();
        return LightTransformPoint(inverse, eye);
    }

    Light::Light(int32_t lightKind, const Vector3& at, float lightRange) : DisplayLight(lightKind)
    {
        SetLocalPositionRaw(at);
        m_sphere = Sphere(at, lightRange);
        m_flags &= static_cast<uint8_t>(~kSphereStale);
        range = lightRange;
    }

    Particle* Light::Clone() const
    {
        Light* copy = NewLight();
        CopyPropertiesTo(*copy);
        CopyLightTo(*copy);
        return copy;
    }

    void Light::CopyLightTo(Light& target) const { static_cast<DisplayLight&>(target) = *this; }

    void Light::SetColor(const float rgba[4])
    {
        if (Colour* own = GetColor())
            *own = Colour{rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    void Light::SetColor(const Colour& colour)
    {
        const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
        SetColor(rgba);
    }

    void Light::SetRange(float newRange)
    {
        range = newRange;
        GetBoundingSphere(true);
        if (m_sphere.m_radius < newRange)
            m_sphere.m_radius = m_sphere.m_horizontalRadius = newRange;
    }

    void Light::RecalculateBoundingSphere()
    {
        m_flags &= static_cast<uint8_t>(~kSphereStale);
        m_sphere.m_radius = m_sphere.m_horizontalRadius = range;
        StoreSphereCentre(GetPosition());
    }

    void Light::UpdateDisplayLight(const Matrix4&, const Matrix4&)
    {
        if (m_flags & kWorldCentreStale)
            UpdateWorldBounds();
        position = m_worldCentre;
    }

    uint32_t Light::AddPacked(uint32_t vertex, uint32_t contribution)
    {
        uint32_t out = vertex & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
        {
            uint32_t sum = ((vertex >> shift) & 0xFFu) + ((contribution >> shift) & 0xFFu);
            out |= std::min(sum, 0xFFu) << shift;
        }
        return out;
    }

    Colour Light::BatchColour(const Colour& own, const Material* material) const
    {
        Colour c = own;
        if (material)
        {
            const Colour& d = material->GetDisplayMaterial().diffuse;
            c.r *= d.r;
            c.g *= d.g;
            c.b *= d.b;
        }
        return c;
    }

    float Light::Shine(float f, const Material* material)
    {
        if (!material)
            return f;
        float sh = material->GetDisplayMaterial().shininess;
        return sh + (1.0f - sh) * f;
    }

    float Light::ApproximateLength(const Vector3& d)
    {
        float a = std::fabs(d.x), b = std::fabs(d.y), c = std::fabs(d.z);
        float largest = std::max({a, b, c});
        return 0.9375f * largest + 0.375f * (a + b + c - largest);
    }
}
