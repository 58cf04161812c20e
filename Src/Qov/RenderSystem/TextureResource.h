#pragma once
// TextureResource: a resource that describes a texture and hands out its images level by level. The base class
// serves prepared texture files (a chunk file of form "MMTF": one "INFO" chunk, then one "MMAP" chunk per mip
// level from the smallest to level 0, each holding the level's faces in their final pixel format). Descriptor and
// bitmap textures derive from it and make their images from bitmap resources.
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Qov
{
    class Display;
    class DisplayTexture;
    class TextureRes;

    // The description of a texture: the "INFO" chunk's sixteen words.
    struct TextureInfo
    {
        std::int32_t version = 260;
        std::int32_t dimension = 0; // 0 two-dimensional, 1 cube, 2 volume, 3 one-dimensional
        std::int32_t levels = 1;
        std::int32_t depth = 1;
        std::int32_t format = kTexRGBA8888;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t hint = 0;
        std::int32_t tileS = 1;
        std::int32_t tileT = 1;
        std::int32_t reserved = 0;
        std::int32_t minFilter = 2;
        std::int32_t magFilter = 2;
        std::int32_t mipFilter = 2;
        std::int32_t alphaHint = -1;
        float anisotropy = 1.0f;

        static constexpr int kBytes = 64;
        void Read(const std::uint8_t* bytes);
        void Write(std::uint8_t* bytes) const;
    };

    // A loaded texture file: the description and one block per (level, face).
    struct TextureImage
    {
        TextureInfo info;
        std::vector<std::vector<std::uint8_t>> blocks; // entry level * depth + face
    };

    class TextureResource : public Resource
    {
    public:
        enum Dimension : int
        {
            kTwo = 0,
            kCube = 1,
            kVolume = 2,
            kOne = 3
        };
        static constexpr int kMaxDepth = kMaxTextureDepth;

        using Resource::Resource;
        ~TextureResource() override;

        virtual bool IsReady();
        virtual int GetAlphaHint();
        virtual int GetDimension();
        virtual int GetDepth();
        virtual Size GetSize();
        virtual float GetAnisotropy();
        // Fills the display texture with the stored levels, leaving out the largest ones as the texture manager's
        // resolution reduction asks; 0 on success, 1 when an image cannot be had or the display refuses one.
        virtual int Upload(DisplayTexture* texture);
        // A new texture object over this resource, joined to the manager.
        virtual TextureRes* CreateTexture(const PooledString& name, TextureManager* manager);
        // Writes a prepared texture file (atomically: a temporary beside it, then renamed). The display converts
        // images to another stored format; none is needed while the display format equals the image format.
        virtual bool Save(const char* path, Display* display);
        virtual void Preload(bool flag);
        virtual int GetFormat();
        virtual int GetDisplayFormat();
        virtual int GetHint();
        virtual int GetTileS();
        virtual int GetTileT();
        virtual int GetMinFilter();
        virtual int GetMagFilter();
        virtual int GetMipFilter();
        virtual int GetMipLevels();
        // A new buffer (the caller deletes it) with the image of (level, face) at the given size; null when there
        // is none.
        virtual PixelBuffer* GetLevelImage(int level, int face, Size size);

        int LoadBinary(int context, char* path) override;
        bool Unload() override;
        int GetObjectSize() override { return int(sizeof(TextureResource)); }
        int GetDataSize() override;

        const TextureImage* GetImage() const { return m_image.get(); }

    protected:
        // The display format a texture resource picks before block compression is ruled out. A semitransparent
        // texture keeps its own format when the default block kind has no room for its alpha.
        int ChooseDisplayFormat();
        // Pixels are encoded into any block kind; a stored block kind is not re-encoded into another, and such a
        // wish falls back to the stored format.
        int WithoutEncoding(int wanted);

    private:
        bool WriteFile(File& file, Display* display);
        // The level image in the given format: as stored, or encoded into a block kind; null when it cannot be.
        PixelBuffer* GetStoredLevelImage(int level, int face, Size size, int format);
        bool WriteLevel(File& file, int level, Size size, int format);

        std::unique_ptr<TextureImage> m_image;
        // The log has said that this texture's alpha keeps it out of the default block format.
        bool m_toldUncompressed = false;
    };
}
