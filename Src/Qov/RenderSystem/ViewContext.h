#pragma once
// ViewContext: what a material's draw reads of the view it is drawn for. Caches flush with the layer that
// drew them; a layer that implements this interface (the scene's viewport) gives materials its camera and
// pixel rectangle. A null context, or a layer that is not a view, reads as the unit view matrix over the
// whole window (see ViewContextOf).
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector3.h"

#include <cstdint>

namespace Qov
{
    class Layer;

    // A frustum plane: a point p is inside when normal . p - d >= 0.
    struct ViewPlane
    {
        Vector3 normal;
        float d = 0.0f;
    };

    // A rectangle in pixels, y measured from the top of the window.
    struct ViewRect
    {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
    };

    class ViewContext
    {
    public:
        virtual ~ViewContext() = default;

        // World to eye.
        virtual Matrix4 GetViewMatrix() const = 0;
        virtual Vector3 GetCameraPosition() const = 0;
        // The six planes of the camera's frustum.
        virtual const ViewPlane* GetFrustumPlanes() const = 0;
        virtual ViewRect GetPixelRect() const = 0;
        virtual int32_t GetWindowHeight() const = 0;
        // The enclosing rectangle of a sphere's projection, clipped to the view (a negative extent becomes 0).
        virtual ViewRect GetSphereScreenRect(const Vector3& centre, float radius,
                                             const Matrix4& projection) const = 0;
    };

    // The layer as a view context, or null when it is none.
    inline const ViewContext* ViewContextOf(const Layer* layer);
}

#include "Qov/RenderSystem/Layer.h"

namespace Qov
{
    inline const ViewContext* ViewContextOf(const Layer* layer)
    {
        return dynamic_cast<const ViewContext*>(layer);
    }
}
