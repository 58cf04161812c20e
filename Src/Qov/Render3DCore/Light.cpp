/*
 * Adds scene lights to packed vertex colours on the CPU and keeps the light record read by the
 * display in step with the scene node. UpdateDisplayLight must run first for each lit object: it
 * places directional and positional lights in that object's space. BatchCalculateDiffuse then
 * works on untransformed positions and normals, takes its colour from BatchColour and adds each
 * vertex's share through AddPacked. The object-space members hold one object's placement at a
 * time, so both calls belong together per object.
 */
#include "Qov/Render3DCore/Light.h"

#include "Qov/Render3DCore/AmbientLight.h"
#include "Qov/Render3DCore/OmniLight.h"
#include "Qov/Render3DCore/ParallelLight.h"
#include "Qov/Render3DCore/SpotLight.h"
#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        // Strides are in bytes, so elements can sit inside larger vertex records. Widening to
        // size_t before multiplying keeps large offsets from wrapping at 32 bits.
        const uint8_t* LightStrided(const void* base, uint32_t stride, uint32_t i)
        {
            return static_cast<const uint8_t*>(base) + static_cast<size_t>(stride) * i;
        }

        const Vector3& LightVector(const Vector3* base, uint32_t stride, uint32_t i)
        {
            return *reinterpret_cast<const Vector3*>(LightStrided(base, stride, i));
        }

        uint32_t& LightColour(uint32_t* base, uint32_t stride, uint32_t i)
        {
            return *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(static_cast<void*>(base)) +
                                                static_cast<size_t>(stride) * i);
        }

        Colour LightScaled(const Colour& c, float k) { return Colour{c.r * k, c.g * k, c.b * k, c.a}; }

        Vector3 LightRotate3(const Matrix4& m, const Vector3& v)
        {
            return Vector3(m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z,
                           m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z,
                           m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z);
        }

        // Uses the transpose of the 3x3 part, which equals its inverse only for a pure rotation;
        // scale in the matrix also scales the result.
        Vector3 LightRotate3Transposed(const Matrix4& m, const Vector3& v)
        {
            return Vector3(m.At(0, 0) * v.x + m.At(1, 0) * v.y + m.At(2, 0) * v.z,
                           m.At(0, 1) * v.x + m.At(1, 1) * v.y + m.At(2, 1) * v.z,
                           m.At(0, 2) * v.x + m.At(1, 2) * v.y + m.At(2, 2) * v.z);
        }

        // The light's world position carried into the lit object's space.
        Vector3 LightObjectPosition(const Vector3& world, const Matrix4& view, const Matrix4& modelView)
        {
            // modelView takes object space to eye space, so the world point goes to eye space
            // first and then back through the inverse. A point needs the full inverse, because
            // translation counts for it.
            Vector3 eye = LightTransformPoint(view, world);
            Matrix4 inverse = modelView;
            inverse.Invert();
            return LightTransformPoint(inverse, eye);
        }
    }

    Vector3 LightTransformPoint(const Matrix4& m, const Vector3& p)
    {
        Vector4 out;
        m.Transform(Vector4(p.x, p.y, p.z, 1.0f), out);
        return Vector3(out.x / out.w, out.y / out.w, out.z / out.w);
    }

    // ---- Light ----

    Light::Light(int32_t lightKind, const Vector3& at, float lightRange) : DisplayLight(lightKind)
    {
        SetLocalPositionRaw(at);
        m_sphere = Sphere(at, lightRange);
        m_flags &= static_cast<uint8_t>(~kSphereStale);
        range = lightRange;
    }

    Particle* Light::Clone() const
    {
        // NewLight must return this object's own class, because the CopyLightTo overrides cast the
        // target without a check.
        Light* copy = NewLight();
        CopyPropertiesTo(*copy);
        CopyLightTo(*copy);
        return copy;
    }

    void Light::CopyLightTo(Light& target) const { static_cast<DisplayLight&>(target) = *this; }

    void Light::SetColor(const float rgba[4])
    {
        // A light whose GetColor returns null ignores the call.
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
        // Stored before the sphere is fetched, so a rebuild during that call already uses the new
        // range. Going from 100 to 50 leaves a current sphere at 100.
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
        // Each channel is summed in 32 bits and clamped, so no carry spills into the next one:
        // 0xF0 + 0x20 = 0x110 becomes 0xFF. The loop stops before the alpha bits.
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
        // Blends f towards 1 by the shininess: f 0.5 with shininess 0.2 gives 0.2 + 0.8 * 0.5 =
        // 0.6.
        return sh + (1.0f - sh) * f;
    }

    float Light::ApproximateLength(const Vector3& d)
    {
        float a = std::fabs(d.x), b = std::fabs(d.y), c = std::fabs(d.z);
        // Avoids a square root. For (3, 4, 0) it gives 3.75 + 1.125 = 4.875 instead of 5; along an
        // axis it gives 0.9375 of the true length, so a light reaches slightly past its range
        // there.
        float largest = std::max({a, b, c});
        return 0.9375f * largest + 0.375f * (a + b + c - largest);
    }

    // ---- AmbientLight ----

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
        // Neither position nor normal matters here, so one colour is packed once and added to
        // every vertex.
        Colour c = BatchColour(ambient, material);
        if (material)
            c.a = material->GetDisplayMaterial().diffuse.a;
        const uint32_t packed = display->PackColour(c);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t& v = LightColour(colours, colourStride, i);
            v = AddPacked(v, packed);
        }
    }

    // ---- ParallelLight ----

    ParallelLight::ParallelLight(int32_t lightKind) : Light(lightKind, Vector3(), 1000.0f)
    {
        SetRange(100000.0f);
        UpdateDirection();
        diffuse = Colour{1, 1, 1, 1};
        direction = m_worldDirection;
    }

    ParallelLight::ParallelLight(const Vector3& at, const Quaternion& orientation, float lightRange,
                                 const Colour& colour, int32_t lightKind)
        : Light(lightKind, at, lightRange)
    {
        SetOrientation(orientation);
        UpdateDirection();
        diffuse = colour;
        direction = m_worldDirection;
    }

    void ParallelLight::UpdateDirection()
    {
        Quaternion q = GetOrientationQuaternion();
        if (GetParent())
            q = LocalToWorldOrientation(GetParent(), q);
        // The negated third column of the quaternion's rotation matrix: the light shines along its
        // local negative z axis. The identity (0, 0, 0, 1) gives (0, 0, -1). The quaternion must
        // have unit length.
        m_worldDirection = -Vector3(2 * (q.x * q.z + q.y * q.w), 2 * (q.y * q.z - q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y));
        direction = m_worldDirection;
    }

    void ParallelLight::UpdateWorldBounds()
    {
        Light::UpdateWorldBounds();
        UpdateDirection();
    }

    void ParallelLight::UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView)
    {
        direction = m_worldDirection;
        // World to eye through view, then eye to object through the transposed modelView, so the
        // batch can use stored normals without transforming each one.
        m_objectDirection = LightRotate3Transposed(modelView, LightRotate3(view, m_worldDirection));
    }

    void ParallelLight::CopyLightTo(Light& target) const
    {
        Light::CopyLightTo(target);
        auto& light = static_cast<ParallelLight&>(target);
        light.m_worldDirection = m_worldDirection;
        light.m_objectDirection = m_objectDirection;
    }

    void ParallelLight::BatchCalculateDiffuse(Display* display, uint32_t count, uint32_t, const Vector3*,
                                              uint32_t normalStride, const Vector3* normals, uint32_t colourStride,
                                              uint32_t* colours, const Material* material)
    {
        QOV_PROFILE_SCOPE("ParallelLight::BatchCalculateDiffuse");
        if (count == 0 || !display || !colours || !normals)
            return;
        const Colour c = BatchColour(diffuse, material);
        if (c.r == 0.0f && c.g == 0.0f && c.b == 0.0f)
            return;
        // The stored direction points away from the light; reversing it makes the dot product
        // positive for surfaces that face the light.
        const Vector3 towards = -m_objectDirection;
        for (uint32_t i = 0; i < count; ++i)
        {
            float f = LightVector(normals, normalStride, i).Dot(towards);
            // The negated test also skips a NaN. For unit normals f is the cosine: a red of 0.8 at
            // f 0.5 adds 0.4.
            if (!(f > 0.0f))
                continue;
            uint32_t& v = LightColour(colours, colourStride, i);
            v = AddPacked(v, display->PackColour(LightScaled(c, f)));
        }
    }

    // ---- OmniLight ----

    OmniLight::OmniLight() : Light(kPoint, Vector3(), 1000.0f)
    {
        // With range 0 every vertex fails the batch's distance test, so a default light adds
        // nothing on the CPU until a range is set.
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
        // Makes the quadratic term 10 at the edge of the range: range 10 gives 0.1, and 0.1 * 100
        // = 10. BatchCalculateDiffuse does not read the attenuation fields but fades linearly with
        // range. lightRange must not be 0.
        quadraticAttenuation = 1.0f / (0.1f * lightRange * lightRange);
        position = at;
    }

    void OmniLight::UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView)
    {
        // Must come first: it refreshes position, which the next line converts to object space.
        Light::UpdateDisplayLight(view, modelView);
        m_objectPosition = LightObjectPosition(position, view, modelView);
    }

    void OmniLight::CopyLightTo(Light& target) const
    {
        Light::CopyLightTo(target);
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
            Vector3 d = m_objectPosition - LightVector(positions, positionStride, i);
            // A vertex exactly at the light gives 0 / 0, a NaN, which the next test drops. The
            // angle uses the true length; range and falloff use the approximation.
            float f = LightVector(normals, normalStride, i).Dot(d) / d.Length();
            if (!(f > 0.0f))
                continue;
            float distance = ApproximateLength(d);
            if (!(distance < reach))
                continue;
            // Fades linearly to 0 at the range. With reach 100, distance 25, f 0.5 and no
            // material, k is 0.75 * 0.5 = 0.375.
            float k = (1.0f - distance / reach) * Shine(f, material);
            uint32_t& v = LightColour(colours, colourStride, i);
            v = AddPacked(v, display->PackColour(LightScaled(c, k)));
        }
    }

    // ---- SpotLight ----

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
        spotCutoff = std::min(cutoff, 90.0f);
        spotExponent = exponent;
        constantAttenuation = 0.0f;
        // Makes the linear term 10 at the edge of the range: range 50 gives 0.2, and 0.2 * 50 =
        // 10. lightRange must not be 0.
        linearAttenuation = 1.0f / (0.1f * lightRange);
        quadraticAttenuation = 0.0f;
        position = at;
    }

    void SpotLight::UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView)
    {
        // ParallelLight's version sets the directions without calling Light's, so both are called.
        // The position must be current before it is converted below.
        ParallelLight::UpdateDisplayLight(view, modelView);
        Light::UpdateDisplayLight(view, modelView);
        m_objectPosition = LightObjectPosition(position, view, modelView);
    }

    void SpotLight::CopyLightTo(Light& target) const
    {
        ParallelLight::CopyLightTo(target);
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
        // The constants convert degrees to radians. The cutoff is measured from the axis to the
        // cone's edge: 10 degrees gives a cosine of about 0.985.
        const float cosCutoff = std::cos(spotCutoff * 3.1415927f * 0.0055555557f);
        for (uint32_t i = 0; i < count; ++i)
        {
            Vector3 d = m_objectPosition - LightVector(positions, positionStride, i);
            // At zero distance this multiplies 0 by infinity; the NaN carries into f and the
            // vertex is skipped.
            Vector3 l = d * (1.0f / std::sqrt(d.Dot(d)));
            float f = LightVector(normals, normalStride, i).Dot(l);
            if (!(f > 0.0f))
                continue;
            float distance = ApproximateLength(d);
            if (!(distance < reach))
                continue;
            // l points from the vertex to the light, so its negation against the light's direction
            // gives the cosine of the vertex's angle off the axis.
            float s = std::max(-l.Dot(m_objectDirection), 0.0f);
            if (s < cosCutoff)
                continue;
            float a = 1.0f - distance / reach;
            // The exponent dims the light away from the axis: s 0.99 with exponent 1, halfway to
            // the range, gives 0.99 * 0.5 = 0.495.
            if (s > 0.0f)
                a = std::pow(s, spotExponent) * a;
            float k = a * Shine(f, material);
            uint32_t& v = LightColour(colours, colourStride, i);
            v = AddPacked(v, display->PackColour(LightScaled(c, k)));
        }
    }
}
