#pragma once
// The water's reflection: a render layer that draws the scene from the mirror image of the main camera below the
// water plane into a texture before the main viewport draws, and gives the water the matrices to look it up. The
// texture is a plain one filled edge to edge, or a cube map whose face 0 receives the reflection in its centre.
// The pass runs only in frames it is enabled for, and only while the main camera is above the water.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Layer.h"

#include <cstdint>

namespace Qov
{
    class Camera;
    class DisplayTexture;
    class Particle;
    class RenderKernel;
    class Texture;

    // The reflection's viewport: drawn only by its pass, without clearing, its rectangle and projection set by the
    // pass.
    class WaterReflectionViewport : public ViewPort
    {
    public:
        WaterReflectionViewport(Camera* camera, const ViewRect* rectangle) : ViewPort(camera, rectangle) {}
        void Draw() override;
        void BeginDraw() override;
    };

    class WaterReflectionCamera : public Layer
    {
    public:
        enum FlagBits : uint8_t
        {
            kEnabled = 1,
            kHasReflection = 2,
            kHasScene = 4,
            kCube = 8
        };
        static constexpr float kEmpty = 3.4028235e38f;

        WaterReflectionCamera();
        ~WaterReflectionCamera() override;

        // The layer: Update collects the mirrored scene, Render draws it into the texture.
        void BeginFrame(float dt) override { Update(dt); }
        void Draw() override { Render(); }
        virtual void Update(float dt);
        virtual void Render();

        // Takes the texture (one reference) and lays the target out on it.
        virtual void SetTexture(Texture* texture, bool cube);
        virtual bool Init(RenderKernel* kernel, int width, int height, Camera* source, int32_t order,
                          float fieldOfView, float aspect, bool cube);
        virtual void CreateTexture(bool cube, bool create, int width, int height);
        virtual void SetSourceCamera(Camera* camera) { m_sourceCamera = camera; }
        virtual void SetWaterHeight(float height) { m_waterHeight = height; }
        virtual void SetClearColour(float red, float green, float blue);
        virtual void SetSceneRoot(Particle* root);
        // Asks for a reflection this frame.
        virtual void Enable() { m_flags |= kEnabled; }
        virtual const Matrix4& GetTextureMatrix() const { return m_textureMatrix; }
        virtual const Matrix4& GetProjectionMatrix() const { return m_projectionMatrix; }
        virtual const Vector3& GetMirroredPosition() const { return m_mirroredPosition; }
        virtual const Vector3& GetMirroredDirection() const { return m_mirroredDirection; }
        virtual float GetDistance() const { return m_distance; }
        virtual Camera* GetCamera() const { return m_camera; }
        virtual void ClearScene();
        virtual void CollectScene();
        virtual void ComputeMatrices();
        // Sets the viewport and scissor to the rectangle (y counted from the top of the display) and clears it.
        virtual void ClearTarget(uint32_t mode, int32_t x, int32_t y, int32_t width, int32_t height);
        virtual void BeginTarget();
        virtual void CopyToTexture();
        // The picture is drawn in the frame the screen shows: once copied, its rectangle gets back what the frame
        // held before it (the frame colour, depth 1, stencil 0), so the reflection never shows on the screen.
        virtual void RestoreFrame();
        virtual void LayoutTarget();
        // A tool that reads the copied rectangle back from the frame keeps it there (the picture then shows it).
        void SetKeepFrame(bool keep) { m_keepFrame = keep; }
        // The colour the frame starts from (the clear layer's); black by default.
        void SetFrameColour(const Colour& colour) { m_frameColour = colour; }
        const Colour& GetFrameColour() const { return m_frameColour; }

        // The texture with one reference added for the caller; null when there is none.
        Texture* GetTexture() const;
        // The depth of what the last reflection drew, copied beside its colours (same rectangle, window depths of
        // the reflection's projection): how far beyond the water each mirrored point lies. Null for a cube map or
        // where the display has no depth textures. The camera owns it.
        DisplayTexture* GetDepthTexture() const { return m_depthSurface; }
        Camera* GetSourceCamera() const { return m_sourceCamera; }
        float GetWaterHeight() const { return m_waterHeight; }
        void SetBounds(const Vector3& minimum, const Vector3& maximum)
        {
            m_boundsMin = minimum;
            m_boundsMax = maximum;
        }
        WaterReflectionViewport* GetViewport() const { return m_viewport; }
        uint8_t GetFlags() const { return m_flags; }
        int32_t GetTextureWidth() const { return m_textureWidth; }
        int32_t GetTextureHeight() const { return m_textureHeight; }
        float GetFractionX() const { return m_fractionX; }
        float GetFractionY() const { return m_fractionY; }
        // The drawn rectangle and where it lands in the texture.
        void GetViewportRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
        void GetCopyOffset(int32_t& x, int32_t& y) const
        {
            x = m_copyOffsetX;
            y = m_copyOffsetY;
        }
        // The frame-buffer origin the last copy read from (x, y from the bottom of the display).
        void GetCopySource(int32_t& x, int32_t& y) const;

    protected:
        // A depth texture of the colour texture's size, or none (see GetDepthTexture).
        void CreateDepthTexture();
        // Sets the viewport and scissor to the rectangle (y from the top) and clears it to the colour.
        void ClearRect(uint32_t mode, int32_t x, int32_t y, int32_t width, int32_t height, const Colour& colour);

        Camera* m_sourceCamera = nullptr;
        Matrix4 m_textureMatrix;
        Matrix4 m_projectionMatrix;
        Vector3 m_mirroredPosition;
        Vector3 m_mirroredDirection;
        float m_distance = -1.0f;
        float m_waterHeight = 0.0f;
        float m_fractionX = 1.0f, m_fractionY = 1.0f;
        int32_t m_viewportX = 0, m_viewportY = 0, m_viewportWidth = 0, m_viewportHeight = 0;
        int32_t m_copyOffsetX = 0, m_copyOffsetY = 0;
        Vector3 m_boundsMin{kEmpty, kEmpty, kEmpty};
        Vector3 m_boundsMax{-kEmpty, -kEmpty, -kEmpty};
        WaterReflectionViewport* m_viewport = nullptr;
        Camera* m_camera = nullptr;
        int32_t m_textureWidth = 0, m_textureHeight = 0;
        Texture* m_texture = nullptr;
        DisplayTexture* m_surface = nullptr;
        DisplayTexture* m_depthSurface = nullptr;
        RenderKernel* m_renderKernel = nullptr;
        uint8_t m_flags = 0;
        Colour m_frameColour{0.0f, 0.0f, 0.0f, 1.0f};
        bool m_keepFrame = false;
    };
}
