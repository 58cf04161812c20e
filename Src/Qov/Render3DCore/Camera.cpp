/*
 * Keeps a camera's axes and six inward-facing frustum planes in step with its placement, and
 * converts between world space, camera space and screen fractions. The size setters store their
 * values and end in UpdateFrustum, which derives the axes from the orientation before it builds
 * planes from them. The const queries read those stored axes, so they are right only once that
 * recomputation has run. The view matrix comes from the same axes at render time, and the
 * projection goes to the display in a separate step.
 */
#include "Qov/Render3DCore/Camera.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cmath>

namespace Qov
{
    namespace
    {
        // A zero vector comes back unchanged, which avoids a division by zero.
        Vector3 CameraUnit(const Vector3& v)
        {
            float length = v.Length();
            return length > 0.0f ? v * (1.0f / length) : v;
        }

        Plane CameraPlane(const Vector3& normal, const Vector3& point)
        {
            Plane plane;
            plane.Set(normal, point);
            return plane;
        }
    }

    // Repeats the sizes of the field initialisers because only the call fills in the two near
    // ratios and the planes.
    Camera::Camera() { SetFrustum(0.265f, 0.195f, 0.3f); }

    // The copy shows the same scene root, which neither camera owns. Planes and axes are copied as
    // they stand, so a new field has to be added here as well.
    Particle* Camera::Clone() const
    {
        auto* copy = new Camera();
        CopyPropertiesTo(*copy);
        copy->m_height = m_height;
        copy->m_width = m_width;
        copy->m_near = m_near;
        copy->m_far = m_far;
        copy->m_nearOverWidth = m_nearOverWidth;
        copy->m_nearOverHeight = m_nearOverHeight;
        std::copy(m_planes, m_planes + 6, copy->m_planes);
        copy->m_orthographic = m_orthographic;
        copy->m_viewMatrix = m_viewMatrix;
        copy->m_right = m_right;
        copy->m_up = m_up;
        copy->m_back = m_back;
        copy->m_sceneRoot = m_sceneRoot;
        return copy;
    }

    // The axes are the columns of the quaternion's rotation matrix, which holds only for a unit
    // quaternion. The identity (0, 0, 0, 1) gives right (1, 0, 0), up (0, 1, 0) and back (0, 0,
    // 1).
    void Camera::UpdateAxes()
    {
        const Quaternion& q = GetOrientationQuaternion();
        const float x = q.x, y = q.y, z = q.z, w = q.w;
        m_right = Vector3(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w));
        m_up = Vector3(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w));
        m_back = Vector3(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y));
    }

    // Width and height are divisors here and in Project, so neither may be zero.
    void Camera::SetFrustum(float width, float height, float nearDistance)
    {
        m_width = width;
        m_height = height;
        m_near = nearDistance;
        m_nearOverWidth = nearDistance / width;
        m_nearOverHeight = nearDistance / height;
        UpdateFrustum();
    }

    void Camera::SetFieldOfView(float angle, float aspect)
    {
        // Cleared before SetFrustum, whose plane update branches on the flag. With near 0.3, a
        // right angle and aspect 2, the height is 2 * 0.3 * tan(45 degrees) = 0.6 and the width
        // 1.2.
        m_orthographic = 0;
        float height = 2.0f * m_near * std::tan(angle / 2.0f);
        SetFrustum(height * aspect, height, m_near);
    }

    void Camera::SetFar(float farDistance)
    {
        m_far = farDistance;
        UpdateFrustum();
    }

    void Camera::SetOrthographic(bool on)
    {
        m_orthographic = on;
        UpdateFrustum();
    }

    const Plane& Camera::UpdateFrustum()
    {
        UpdateAxes();
        const Vector3& position = GetPosition();
        const Vector3 forward = Forward();
        m_planes[kNear] = CameraPlane(forward, position + forward * m_near);
        m_planes[kFar] = CameraPlane(-forward, position + forward * m_far);
        if (m_orthographic)
        {
            // Two opposite corners are enough, since each side plane contains one of them.
            Vector3 topLeft = position + m_right * (-m_width / 2) + m_up * (m_height / 2);
            Vector3 bottomRight = position + m_right * (m_width / 2) + m_up * (-m_height / 2);
            m_planes[kLeft] = CameraPlane(m_right, topLeft);
            m_planes[kRight] = CameraPlane(-m_right, bottomRight);
            m_planes[kTop] = CameraPlane(-m_up, topLeft);
            m_planes[kBottom] = CameraPlane(m_up, bottomRight);
            return m_planes[kLeft];
        }
        // The perspective side planes all meet at the camera position. The order of each cross
        // product turns the normal inwards: with near 1, a 2 by 2 view and unrotated axes, the
        // right plane gets (0, 1, 0) x (1, 0, -1) = (-1, 0, -1), pointing left and forward.
        Vector3 n = forward * m_near;
        Vector3 hw = m_right * (m_width / 2);
        Vector3 hh = m_up * (m_height / 2);
        m_planes[kTop] = CameraPlane(CameraUnit((n + hh).Cross(hw)), position);
        m_planes[kBottom] = CameraPlane(CameraUnit(hw.Cross(n - hh)), position);
        m_planes[kRight] = CameraPlane(CameraUnit(hh.Cross(n + hw)), position);
        m_planes[kLeft] = CameraPlane(CameraUnit((n - hw).Cross(hh)), position);
        return m_planes[kLeft];
    }

    // World points are first moved by minus the position, then turned by the rows of axes. An
    // unrotated camera at (0, 0, 5) sees the world origin at (0, 0, -5), in front of it. Both
    // matrices count on a new Matrix4 being the identity.
    Matrix4 Camera::BuildViewMatrix() const
    {
        Matrix4 view;
        const Vector3* axes[3] = {&m_right, &m_up, &m_back};
        for (int row = 0; row < 3; ++row)
        {
            view.At(row, 0) = axes[row]->x;
            view.At(row, 1) = axes[row]->y;
            view.At(row, 2) = axes[row]->z;
            view.At(row, 3) = 0.0f;
        }
        Matrix4 translate;
        translate.At(0, 3) = -GetPosition().x;
        translate.At(1, 3) = -GetPosition().y;
        translate.At(2, 3) = -GetPosition().z;
        view.MultiplyInPlace(translate);
        return view;
    }

    void Camera::Render(ViewPort* viewport, const Matrix4&)
    {
        if (!m_sceneRoot)
            return;
        // Stored for GetViewMatrix, which therefore answers the placement of the last render, not
        // of a later move.
        m_viewMatrix = BuildViewMatrix();
        m_sceneRoot->Render(viewport, m_viewMatrix);
    }

    void Camera::LookAt(const Vector3& target, const Vector3& upHint)
    {
        Vector3 forward = target - GetPosition();
        float length = forward.Length();
        forward = length > 0.0f ? forward * (1.0f / length) : Vector3(1, 0, 0);
        Vector3 right = forward.Cross(upHint);
        Vector3 up;
        float rightLength = right.Length();
        if (rightLength > 0.0001f)
        {
            right *= 1.0f / rightLength;
            up = right.Cross(forward);
        }
        else
        {
            right = Vector3(1, 0, 0);
            up = Vector3(0, 1, 0);
        }
        Matrix3 axes;
        // The axes go into the columns, matching UpdateAxes. The third is minus forward because
        // the camera looks along its local -Z.
        axes.SetRows(right.x, up.x, -forward.x, right.y, up.y, -forward.y, right.z, up.z, -forward.z);
        SetOrientation(Quaternion::FromMatrix3(axes));
    }

    Line Camera::ScreenToWorldRay(float x, float y) const
    {
        // Screen y grows downwards while the up axis grows upwards, hence the flip: (0, 0) gives u
        // = 0.5 and v = -0.5, the top-left corner.
        const float u = 0.5f - y;
        const float v = x - 0.5f;
        if (m_orthographic)
            return Line(Forward(), GetPosition() + m_right * (v * m_width) + m_up * (u * m_height));
        // Left unnormalised: the position plus this direction lies on the near plane.
        Vector3 direction = Forward() * m_near + m_right * (v * m_width) + m_up * (u * m_height);
        return Line(direction, GetPosition());
    }

    // Uses the same cross products as the perspective planes of UpdateFrustum, so the rectangle
    // (0, 0) to (1, 1) yields the frustum's own sides. The corners must be in order, since swapped
    // ones turn opposite planes away from each other.
    void Camera::BuildRectPlanes(float x0, float y0, float x1, float y1, PlaneList& planes) const
    {
        const Vector3 n = Forward() * m_near;
        const Vector3 w = m_right * m_width;
        const Vector3 h = m_up * m_height;
        const Vector3& position = GetPosition();
        planes.PushBack(CameraPlane(CameraUnit((n + w * (x0 - 0.5f)).Cross(h)), position));
        planes.PushBack(CameraPlane(CameraUnit(h.Cross(n + w * (x1 - 0.5f))), position));
        planes.PushBack(CameraPlane(CameraUnit((n + h * (0.5f - y0)).Cross(w)), position));
        planes.PushBack(CameraPlane(CameraUnit(w.Cross(n + h * (0.5f - y1))), position));
    }

    // Depth -near maps to -1 and -far to 1. The division by w needs a point with non-zero z, which
    // WorldToScreen ensures with its near plane test.
    void Camera::Project(Vector3& p) const
    {
        const float x = (2.0f * m_near / m_width) * p.x;
        const float y = (2.0f * m_near / m_height) * p.y;
        const float z = -p.z * (m_far + m_near) / (m_far - m_near) - 2.0f * m_far * m_near / (m_far - m_near);
        const float w = -p.z;
        p = Vector3(x / w, y / w, z / w);
    }

    bool Camera::WorldToScreen(Vector3& point, float margin) const
    {
        if (m_planes[kNear].DistanceTo(point) <= 0.0001f)
            return false;
        Vector3 d = point - GetPosition();
        Vector3 p(m_right.Dot(d), m_up.Dot(d), m_back.Dot(d));
        Project(p);
        // The point is overwritten even when the margin test then fails. Its y grows upwards, so
        // ScreenToWorldRay needs 1 - y. A margin of 0.1 accepts values strictly between 0.1 and
        // 0.9.
        point = Vector3((p.x + 1.0f) / 2.0f, (p.y + 1.0f) / 2.0f, p.z);
        return margin < point.x && point.x < 1.0f - margin && margin < point.y && point.y < 1.0f - margin;
    }

    void Camera::ApplyProjection(RenderKernel* kernel) const
    {
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        if (!display || !display->GetContext())
            return;
        // The last projection is remembered in the display's context, not in the camera, so
        // switching between cameras on one display is noticed. Both kinds share the same array,
        // which is why the kind must match as well as the values.
        Display::DisplayContext* c = display->GetContext();
        if (m_orthographic)
        {
            const float values[6] = {-m_width / 2, m_width / 2, -m_height / 2, m_height / 2, 0.0f, m_far};
            if (c->projectionKind == 0 && std::equal(values, values + 6, c->projection))
                return;
            c->projectionKind = 0;
            std::copy(values, values + 6, c->projection);
            display->SetOrthographic(values[0], values[1], values[2], values[3], values[4], values[5]);
            return;
        }
        const float values[4] = {m_width, m_height, m_near, m_far};
        if (c->projectionKind == 2 && std::equal(values, values + 4, c->projection))
            return;
        c->projectionKind = 2;
        std::copy(values, values + 4, c->projection);
        display->SetPerspective(values[0], values[1], values[2], values[3]);
    }
}
