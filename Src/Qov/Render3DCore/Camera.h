#pragma once
// Camera: a scene node looking along its local -Z axis with +Y up and +X to the right. It keeps the six
// frustum planes and its world axes current whenever it moves, builds the view matrix when it renders its
// scene root, turns screen points into rays and screen rectangles into selection planes, and projects world
// points onto the screen. A camera is placed directly in world coordinates; its parents are not composed.
#include "Qov/Render3DCore/Particle.h"

namespace Qov
{
    class RenderKernel;

    class Camera : public Particle
    {
    public:
        enum PlaneIndex : int
        {
            kNear = 0,
            kLeft = 1,
            kRight = 2,
            kTop = 3,
            kBottom = 4,
            kFar = 5
        };

        Camera();

        Particle* Clone() const override;
        // Renders the scene root from this camera; the matrix is not used.
        void Render(ViewPort* viewport, const Matrix4& matrix) override;

        // The view rectangle at the near distance (orthographic: the view volume's section).
        void SetFrustum(float width, float height, float nearDistance);
        // Vertical angle in radians; clears the orthographic flag.
        void SetFieldOfView(float angle, float aspect);
        void SetFar(float farDistance);
        // Turns the camera towards the target; a degenerate request falls back to fixed axes.
        void LookAt(const Vector3& target, const Vector3& upHint);
        // Recomputes the axes and the planes; answers the left plane.
        const Plane& UpdateFrustum();

        // x and y are fractions of the view, (0, 0) its top-left corner.
        Line ScreenToWorldRay(float x, float y) const;
        // Appends the four planes (left, right, top, bottom edge) of the selection pyramid through the
        // rectangle with corners (x0, y0) top-left and (x1, y1) bottom-right; normals point inwards.
        void BuildRectPlanes(float x0, float y0, float x1, float y1, PlaneList& planes) const;
        // A camera-space point to normalised device coordinates, in place (the symmetric perspective).
        void Project(Vector3& point) const;
        // The point becomes screen fractions (x, y growing upwards, depth); false behind or on the near plane
        // (point unchanged) or outside the margin.
        bool WorldToScreen(Vector3& point, float margin) const;
        // Sends the projection to the kernel's display unless it already has exactly this one.
        void ApplyProjection(RenderKernel* kernel) const;

        Vector3 Forward() const { return -m_back; }
        const Vector3& GetRight() const { return m_right; }
        const Vector3& GetUp() const { return m_up; }
        const Vector3& GetBack() const { return m_back; }
        const Plane* GetPlanes() const { return m_planes; }
        const Matrix4& GetViewMatrix() const { return m_viewMatrix; }
        float GetWidth() const { return m_width; }
        float GetHeight() const { return m_height; }
        float GetNear() const { return m_near; }
        float GetFar() const { return m_far; }
        float GetNearOverWidth() const { return m_nearOverWidth; }
        float GetNearOverHeight() const { return m_nearOverHeight; }
        bool IsOrthographic() const { return m_orthographic != 0; }
        // The owner decides when the camera is orthographic.
        void SetOrthographic(bool on);
        Particle* GetSceneRoot() const { return m_sceneRoot; }
        // The tree this camera shows; not owned.
        void SetSceneRoot(Particle* root) { m_sceneRoot = root; }
        // The view matrix of the current placement (what Render builds).
        Matrix4 BuildViewMatrix() const;

    protected:
        void TransformChanged() override { UpdateFrustum(); }

    private:
        void UpdateAxes();

        float m_height = 0.195f;
        float m_width = 0.265f;
        float m_near = 0.3f;
        float m_far = 100000.0f;
        float m_nearOverWidth = 0.0f;
        float m_nearOverHeight = 0.0f;
        Plane m_planes[6];
        int32_t m_orthographic = 0;
        Matrix4 m_viewMatrix;
        Vector3 m_right{1, 0, 0};
        Vector3 m_up{0, 1, 0};
        Vector3 m_back{0, 0, 1};
        Particle* m_sceneRoot = nullptr;
    };
}
