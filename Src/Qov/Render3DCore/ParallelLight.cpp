/*
 * Implements a light whose effect depends on orientation and not on distance. A transform change
 * or a world bounds refresh turns the node's orientation into m_worldDirection. UpdateDisplayLight
 * then carries that into the lit object's frame, and BatchCalculateDiffuse adds the light to
 * packed vertex colours. UpdateDisplayLight must therefore run for an object before its vertices
 * are lit, because the batch reads the stored object direction.
 */
#include "Qov/Render3DCore/ParallelLight.h"

#include "Qov/KernelStandard/Run/Profiler.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Material.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        Vector3 ParallelRotate3(const Matrix4& m, const Vector3& v)
        {
            return Vector3(m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z,
                           m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z,
                           m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z);
        }

        Vector3 ParallelRotate3Transposed(const Matrix4& m, const Vector3& v)
        {
            return Vector3(m.At(0, 0) * v.x + m.At(1, 0) * v.y + m.At(2, 0) * v.z,
                           m.At(0, 1) * v.x + m.At(1, 1) * v.y + m.At(2, 1) * v.z,
                           m.At(0, 2) * v.x + m.At(1, 2) * v.y + m.At(2, 2) * v.z);
        }
    }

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
        // This is the negated third column of q's rotation matrix. A quarter turn about Y, q = (0,
        // 0.7071, 0, 0.7071), gives -(1, 0, 0), so the light travels along -X.
        m_worldDirection = -Vector3(2 * (q.x * q.z + q.y * q.w), 2 * (q.y * q.z - q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y));
        direction = m_worldDirection;
    }

    void ParallelLight::UpdateWorldBounds()
    {
        Light::UpdateWorldBounds();
        // TransformChanged runs only on the node that was moved, so a light under a moved parent
        // picks up its new direction here.
        UpdateDirection();
    }

    void ParallelLight::UpdateDisplayLight(const Matrix4& view, const Matrix4& modelView)
    {
        direction = m_worldDirection;
        // The transposed model-view rotation undoes the view rotation as well, which leaves the
        // direction in the object's own frame.
        m_objectDirection = ParallelRotate3Transposed(modelView, ParallelRotate3(view, m_worldDirection));
    }

    void ParallelLight::CopyLightTo(Light& target) const
    {
        Light::CopyLightTo(target);
        // The cast is unchecked: target must be a ParallelLight, such as NewLight makes.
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
        const Vector3 towards = -m_objectDirection;
        for (uint32_t i = 0; i < count; ++i)
        {
            float f = VertexVector(normals, normalStride, i).Dot(towards);
            // The negated test also drops a NaN. With towards at (0, 0, 1), a unit normal 60
            // degrees off it gives f = 0.5 and adds half the colour.
            if (!(f > 0.0f))
                continue;
            uint32_t& v = VertexColour(colours, colourStride, i);
            v = AddPacked(v, display->PackColour(Scaled(c, f)));
        }
    }
}
