#pragma once
// DisplayNull: the display chosen by "NullRender". It opens without a system window and draws nothing, but is
// otherwise complete, so the whole render kernel runs on it: textures kept in memory, the state reset and the
// vertex layouts at open, a heap buffer manager, real colour packing, capabilities from the option
// "NullRenderCapabilities" (bit n: capability n), the size the selector chooses, and a screen grab that holds
// the last clear colour.
#include "Qov/RenderSystem/Display.h"

namespace Qov
{
    class DisplayNull : public Display
    {
    public:
        static constexpr int kLightCount = 8;
        static constexpr int kTextureUnits = 8;

        DisplayNull();

        bool Initialise(AppCore* core) override;
        bool Open(const Options* options) override;
        bool Present(float dt) override;
        bool HasCapability(int capability) const override;
        // Capability 5 stands for a stencil buffer, as on the OpenGL display.
        bool HasStencil() const override { return HasCapability(5); }
        int GetStencilBits() const override { return HasStencil() ? 8 : 0; }
        bool EnableStencil(bool test, bool twoSided) override;
        DisplayTexture* CreateTexture() override;
        Colour& UnpackColour(Colour& out, uint32_t packed) const override;
        uint32_t PackColour(const Colour& colour) const override;
        void UnpackColours(const uint32_t* packed, Colour* out, uint32_t count) const override;
        void PackColours(const Colour* colours, uint32_t* out, uint32_t count) const override;
        void SetClearColour(const Colour& colour) override;
        void Clear(uint32_t flags) override;
        PixelBuffer* GrabScreen() override;
        void DrawArrays(DrawArraysRecord record) override;
        void DrawIndexed(DrawIndexedRecord record) override;
        void DrawIndexedClient(DrawClientRecord record) override;
        void DrawIndexedBuffer(DrawMixedRecord record) override;
        void DrawPrepared(int32_t primitiveKind, uint32_t primitiveCount) override;
        bool PrepareDraw(VertexType* type, const VertexSource* sources, uint32_t sourceCount, uint32_t vertexCount,
                         StaticVertexBuffer* indexBuffer, const uint16_t* indexData, uint32_t indexCount,
                         uint32_t indexBufferFlags) override;
        bool EndPreparedDraws() override;
        bool GetDesktopMode() override;
        bool EnumerateDisplayModes() override;
        bool EnumeratePixelFormats() override;
        bool ApplyDisplayMode(const DisplayMode& mode) override;
        bool SetPixelFormat(const DisplayPixelFormat& format) override;

        // Matrices are kept as the device would keep them, for the code that reads them back.
        void SetWorldMatrix(const Matrix4& matrix) override;
        void SetMatrix(int index, const Matrix4& matrix) override;
        void ResetMatrix(int index) override;
        void GetMatrix(int index, Matrix4& out) const override;
        void GetProjectionMatrix(Matrix4& out) const override;
        void SetTextureMatrix(int unit, const Matrix4& matrix) override;
        void ResetTextureMatrix(int unit) override;
        void GetTextureMatrix(int unit, Matrix4& out) const override;
        void SetOrthographic(float left, float right, float bottom, float top, float nearPlane,
                             float farPlane) override;
        void SetPerspective(float width, float height, float nearPlane, float farPlane) override;
        int GetTextureUnitCount() const override { return kTextureUnits; }

        bool IsOpen() const { return m_open; }

    protected:
        ~DisplayNull() override;

    private:
        uint32_t m_capabilities = 0;
        Colour m_deviceClearColour{0, 0, 0, 0};
        Colour m_screenColour{0, 0, 0, 0};
        bool m_prepared = false;
        bool m_open = false;
        Matrix4 m_modelview[2];
        Matrix4 m_projection;
        Matrix4 m_textureMatrices[kTextureUnits];
    };
}
