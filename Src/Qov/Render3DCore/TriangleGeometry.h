#pragma once
// TriangleGeometry: the side of a drawable that other passes use: drawing it once more for an extra pass (the
// projectors, shadows and reflections), telling whether it was drawn this frame, and its world bounding sphere.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/Render3DCore/Sphere.h"

namespace Qov
{
    class Display;
    class ViewPort;

    class TriangleGeometry
    {
    public:
        virtual ~TriangleGeometry() = default;
        // Draws every chunk with triangles under the transform, lit by the object's lights when asked.
        virtual void DrawPass(Display* display, ViewPort* viewport, const Matrix4& transform, bool withLighting) = 0;
        // True when the drawable was not drawn in the display's current frame.
        virtual bool IsStale(const Display* display) const = 0;
        virtual Sphere GetWorldSphere(bool refresh) = 0;
        // The transform the drawable was last queued with (its model-view).
        const Matrix4& GetWorldTransform() const { return m_worldTransform; }

    protected:
        Matrix4 m_worldTransform;
    };
}
