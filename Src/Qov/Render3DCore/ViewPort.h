#pragma once
// ViewPort: the render layer that shows a camera's scene in a rectangle of the display. Each frame the camera
// walks the scene, visible nodes queue render items here, and Draw clears the rectangle and hands every item
// back to its node in queue order. Outside the frame it answers picking: the node under a point and the nodes
// inside a rectangle. It is also the view context the materials draw for.
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/DisplayTypes.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/ViewContext.h"

namespace Qov
{
    class ViewPort : public Layer, public ViewContext
    {
    public:
        enum Flags : uint32_t
        {
            kLetterbox = 1
        };

        // Over the whole display.
        explicit ViewPort(Camera* camera);
        // Over the rectangle (pixels, y from the top), or an empty one when null.
        ViewPort(Camera* camera, const ViewRect* rectangle);

        void SetCamera(Camera* camera, const ViewRect* rectangle);
        Camera* GetCamera() const { return m_camera; }
        void SetOrigin(int32_t x, int32_t y);
        void SetSize(int32_t width, int32_t height);
        void SetClearColor(float red, float green, float blue, float alpha);
        void SetClearDepth(float depth) { m_clearDepth = depth; }
        void SetClearStencil(int32_t value) { m_clearStencil = value; }
        // Bit 0 colour, bit 1 depth, bit 2 stencil; 0 clears nothing.
        void SetClearFlags(uint32_t mask) { m_clearMask = mask; }
        void SetLetterbox(bool on) { m_flags = on ? m_flags | kLetterbox : m_flags & ~kLetterbox; }
        void SetAlphaReference(float reference) { m_alphaReference = reference; }

        const ViewRect& GetRect() const { return m_rect; }
        const Colour& GetClearColour() const { return m_clearColour; }
        uint32_t GetClearFlags() const { return m_clearMask; }
        float GetAlphaReference() const { return m_alphaReference; }
        float GetHeightFactor() const { return m_heightFactor; }
        float GetWidthFactor() const { return m_widthFactor; }
        // The rectangle as the display counts it (y from the bottom).
        DisplayRect GetDisplayRect() const;

        // ---- the layer ----
        bool SupportsPick(float x, float y) override;
        bool SupportsAreaPick(float x0, float y0, float x1, float y1) override;
        // The nearest node hit by the ray through the point, or null.
        Particle* Pick(float x, float y) override;
        // The world point of the last successful Pick.
        const Vector3& GetLastPickPoint() const { return m_lastPick; }
        void PickArea(float x0, float y0, float x1, float y1, std::vector<Element*>& out) override;
        // Appends the nodes inside the selection pyramid of the rectangle, A top-left, B bottom-right.
        void SelectInRect(float ax, float ay, float bx, float by, ParticleList& out);
        void BeginFrame(float dt) override;
        void BeginDraw() override;
        void Draw() override;
        void EndDraw() override;

        // The pixel box (display coordinates) a cube of the half size around the centre covers on screen, clipped
        // to the viewport; empty clips have width and height 0.
        DisplayRect ScreenRectOfBox(const Vector3& centre, float halfSize, const Matrix4& projection) const;

        // ---- the view context ----
        Matrix4 GetViewMatrix() const override;
        Vector3 GetCameraPosition() const override;
        const ViewPlane* GetFrustumPlanes() const override;
        ViewRect GetPixelRect() const override { return m_rect; }
        int32_t GetWindowHeight() const override;
        ViewRect GetSphereScreenRect(const Vector3& centre, float radius, const Matrix4& projection) const override;

    private:
        void SetViewportAndScissor(Display& display, const DisplayRect& rectangle);

        Camera* m_camera = nullptr;
        ViewRect m_rect;
        Colour m_clearColour{0.2f, 0.2f, 0.2f, 1.0f};
        float m_clearDepth = 1.0f;
        int32_t m_clearStencil = 0;
        uint32_t m_clearMask = 7;
        float m_alphaReference = 0.0f;
        uint32_t m_flags = 0;
        float m_heightFactor = 1.0f;
        float m_widthFactor = 1.0f;
        Vector3 m_lastPick;
        mutable ViewPlane m_viewPlanes[6];
    };
}
