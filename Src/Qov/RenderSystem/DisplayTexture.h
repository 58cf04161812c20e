#pragma once
// Base of a display's textures. A texture is made empty by the display, described once (Create), then filled
// level by level and face by face, bound to texture stages and, for textures filled by code, updated in parts.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class SharedContext;

    // How a texture is drawn into. Kind 0 none, 1 colour, 2 depth, 3 colour and depth; an off-screen surface
    // (pbuffer) when asked, drawn with the window's pixel format or its own, cached for reuse by later targets
    // of equal or smaller size, and drawn in the shared context when one is given. A texture that keeps a
    // description holds one reference on its shared context. Face: the cube face last drawn into.
    struct RenderTargetDescription
    {
        SharedContext* sharedContext = nullptr;
        int kind = 0;
        uint8_t useWindowFormat = 0;
        uint8_t pbuffer = 0;
        uint8_t cached = 0;
        uint32_t reserved = 0;
        int face = 0;
    };

    // What a display texture is created with. Dimension: 0 two-dimensional, 1 cube, 2 volume, 3 one-dimensional;
    // depth: the faces of a cube or the slices of a volume. Filters 0 nearest, 1 linear (a minification or
    // magnification filter of 2 counts as linear, a mip filter of 2 as nearest); tiling 1 clamped, 2 repeated.
    // A dynamic hint (1) or a single level makes the texture one without mipmaps.
    struct TextureDescription
    {
        Size size;
        int format = 0;
        int dimension = 0;
        int levels = 1;
        int depth = 1;
        float anisotropy = 1.0f;
        int hint = 0;
        int minFilter = 1;
        int magFilter = 1;
        int mipFilter = 0;
        int tileS = 1;
        int tileT = 1;
        RenderTargetDescription renderTarget;
    };

    // The texture pixel format that describes a pixel buffer's rows as they are: 1 for 0xAARRGGBB, 3 for the
    // opaque 32-bit form, 5 for three bytes blue, green, red, 8 for R5G6B5; 0 for a buffer without pixels.
    int TextureFormatOfPixels(const PixelBuffer& image);

    class DisplayTexture : public ReferenceCount
    {
    public:
        enum Flags : uint32_t
        {
            kCompressed = 1,
            kMipmapped = 2
        };

        // Sets the texture up; false when the display cannot make a texture of that description.
        virtual bool Create(const TextureDescription& description) = 0;
        // Stores the image as a whole level of a face. A level at or beyond the texture's level count is
        // accepted and ignored (true), so callers may offer a longer chain than the texture keeps.
        virtual bool Upload(int level, int format, const PixelBuffer& image, int face) = 0;
        // Replaces the rectangle of a level that was uploaded before with the top-left part of the image.
        virtual bool UpdateRegion(int level, const Rect& rectangle, int format, const PixelBuffer& image,
                                  int face) = 0;
        // Makes the texture current on the texture stage.
        virtual bool Bind(int stage) = 0;
        // A new, empty texture of the same description (no pixels), or null.
        virtual DisplayTexture* Clone() const = 0;
        // Copies a rectangle of the frame being drawn, from the source point, into the rectangle of a level (an
        // empty rectangle: the whole level). Level -1: level 0 with the smaller levels made from it.
        virtual bool CopyFromFrameBuffer(int level, Point source, const Rect& rectangle, int face);
        // Makes the render target of the description again (after ReleaseDeviceObjects); true when there is one.
        virtual bool RecreateRenderTarget();
        // Changes tiling (0 clamped, 1 clamped to the edge, 2 repeated) and filters (2 keeps the current one) and
        // binds the texture; not permanent: for this bind only, the next bind restores the lasting settings.
        virtual bool SetSampling(int stage, bool permanent, int tileS, int tileT, int minFilter, int magFilter,
                                 int mipFilter);
        // Frees what the device holds for the texture; uploads or RecreateRenderTarget fill it again.
        virtual void ReleaseDeviceObjects();

        // Puts the image into the rectangle of level 0 and, when the texture is mipmapped, scaled copies into
        // the matching rectangles of the smaller levels, one halving at a time down to 1 x 1; stops at the first
        // refused level (false).
        bool UploadWithMipmaps(const PixelBuffer& image, const Rect& rectangle, int face);
        // Number of levels for a size: 1 plus the halvings of the larger side down to 1.
        static int LevelCount(int width, int height);

        const TextureDescription& GetDescription() const { return m_description; }
        uint32_t GetFlags() const { return m_flags; }
        int GetWidth() const { return m_description.size.width; }
        int GetHeight() const { return m_description.size.height; }
        int GetDimension() const { return m_description.dimension; }
        int GetDepth() const { return m_description.depth; }
        int GetFormat() const { return m_description.format; }
        int GetLevels() const { return m_description.levels; }
        // Bytes of level 0 of one face in the texture's format; 0 before Create.
        uint32_t GetByteSize() const { return m_byteSize; }

    protected:
        ~DisplayTexture() override;
        // Keeps the description, the flags and the byte size that follow from it; false when the description
        // is not one any display can hold (no pixels, no levels, an unknown format or dimension). A render-target
        // description is kept with a reference on its shared context.
        bool Describe(const TextureDescription& description);
        // Takes another texture's description as it is (for Clone), with its own shared-context reference.
        void CopyDescription(const DisplayTexture& other);

        TextureDescription m_description;
        uint32_t m_flags = 0;
        uint32_t m_byteSize = 0;
    };

    // A texture kept in process memory: the bytes of every (level, face) exactly as they were handed over, with
    // the pixel format they were given in. Used by displays without a device.
    class MemoryTexture : public DisplayTexture
    {
    public:
        struct Image
        {
            int format = 0;
            int width = 0;
            int height = 0;
            std::vector<uint8_t> bytes; // rows without padding
            // The 32-bit word of a pixel of a four-byte format, 0 for others.
            uint32_t Word(int x, int y) const;
        };

        bool Create(const TextureDescription& description) override;
        bool Upload(int level, int format, const PixelBuffer& image, int face) override;
        bool UpdateRegion(int level, const Rect& rectangle, int format, const PixelBuffer& image,
                          int face) override;
        bool Bind(int stage) override;
        DisplayTexture* Clone() const override;
        bool SetSampling(int stage, bool permanent, int tileS, int tileT, int minFilter, int magFilter,
                         int mipFilter) override;
        void ReleaseDeviceObjects() override;

        bool IsCreated() const { return m_created; }
        int GetFaces() const { return m_faces; }
        // The image of (level, face), null when nothing was uploaded there.
        const Image* GetLevel(int level, int face = 0) const;
        // Levels of face 0 uploaded so far, counted from 0 up to the first missing one.
        int GetLevelsUploaded() const;
        // The stage of the last bind, -1 before one.
        int GetBoundStage() const { return m_boundStage; }
        // The lasting tiling and filters (SetSampling; Create's description until then).
        int GetTileS() const { return m_tileS; }
        int GetTileT() const { return m_tileT; }
        int GetMinFilter() const { return m_minFilter; }
        int GetMagFilter() const { return m_magFilter; }

    protected:
        ~MemoryTexture() override = default;

    private:
        Image* Slot(int level, int face);

        bool m_created = false;
        int m_faces = 0;
        int m_boundStage = -1;
        int m_tileS = 1, m_tileT = 1, m_minFilter = 1, m_magFilter = 1;
        std::vector<Image> m_images; // entry level * faces + face
        std::vector<bool> m_filled;
    };
}
