#pragma once
// DisplayTextureOpenGL: an engine texture on a GL texture object. It keeps the sampling state, uploads whole
// levels and sub-rectangles (converting texel layouts GL cannot take, sending S3TC blocks as they are), copies
// from the frame being drawn, binds to texture units with a per-unit record, and owns the off-screen surface of a
// texture that is drawn into.
#include "Qov/RenderSystem/DisplayTexture.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class DisplayOpenGL;
    class PBufferData;
    struct TextureFormatInfo;

    class DisplayTextureOpenGL : public DisplayTexture
    {
    public:
        explicit DisplayTextureOpenGL(DisplayOpenGL* display);

        bool Create(const TextureDescription& description) override;
        bool Upload(int level, int format, const PixelBuffer& image, int face) override;
        bool UpdateRegion(int level, const Rect& rectangle, int format, const PixelBuffer& image, int face) override;
        bool Bind(int stage) override;
        DisplayTexture* Clone() const override;
        bool CopyFromFrameBuffer(int level, Point source, const Rect& rectangle, int face) override;
        bool RecreateRenderTarget() override;
        bool SetSampling(int stage, bool permanent, int tileS, int tileT, int minFilter, int magFilter,
                         int mipFilter) override;
        void ReleaseDeviceObjects() override;

        uint32_t GetName() const { return m_name; }
        uint32_t GetTarget() const { return m_target; }
        // The GL target a face is drawn and uploaded through (the face's own for cube maps); 0 when there is none.
        uint32_t FaceTarget(int face) const;
        int GetLevelCount() const { return m_levelCount; }
        int GetLowestLevel() const { return m_lowestLevel; }
        uint32_t GetMinFilter() const { return m_minFilter; }
        uint32_t GetMagFilter() const { return m_magFilter; }
        uint32_t GetWrapS() const { return m_wrapS; }
        uint32_t GetWrapT() const { return m_wrapT; }
        PBufferData* GetPBuffer() const { return m_pbuffer; }
        DisplayOpenGL* GetDisplay() const { return m_display; }

        // The record an image of the kind uploads with on the display, converting the texels into store when the
        // kind needs it; null when the kind has no upload form or the image does not fit a width x height level.
        // texels and rowPixels (the pitch in texels) say where the rows to send are.
        static const TextureFormatInfo* PrepareTexels(const DisplayOpenGL& display, int format, const PixelBuffer& image,
                                                      int width, int height, const uint8_t*& texels, int& rowPixels,
                                                      std::vector<uint8_t>& store);
        // The render-target face last drawn into.
        void SetRenderTargetFace(int face) { m_description.renderTarget.face = face; }

        // Live textures, and the texture a unit last had bound (null when none or unknown).
        static int LiveCount();
        static DisplayTextureOpenGL* BoundOn(int unit);

    protected:
        ~DisplayTextureOpenGL() override;

    private:
        bool MakeRenderTarget();
        void ForgetUnitRecords();

        DisplayOpenGL* m_display;
        uint32_t m_name = 0;
        int m_unit = -1;
        PBufferData* m_pbuffer = nullptr;
        int m_levelCount = 0;
        int m_lowestLevel = -1;
        uint32_t m_minFilter = 0x2600; // GL_NEAREST
        uint32_t m_magFilter = 0x2600;
        uint32_t m_wrapS = 0;
        uint32_t m_wrapT = 0;
        uint32_t m_internalFormat = 0;
        uint32_t m_target = 0;
        int m_kind = 0;
        int m_faceCount = 1;
        float m_anisotropy = 1.0f;
        bool m_samplingChanged = false;
        bool m_boundAsTexture = false;
        bool m_created = false;
    };
}
