#pragma once
// BitmapTextureResource: a texture made from one bitmap resource, named by the bitmap's name with a dash and a
// suffix appended ("wood.tga-tex", "icons.bmframe-tex"). The bitmap is looked up when the load completes on the
// main thread; the texture keeps one copy of the bitmap's pixels (a frame's area, not its whole atlas).
#include "Qov/KernelResource/ResourceType.h"
#include "Qov/RenderSystem/TextureResource.h"

namespace Qov
{
    class BitmapBaseResource;

    class BitmapTextureResource : public TextureResource, public ResourceObserver
    {
    public:
        BitmapTextureResource(const PooledString& name, ResourceDatabase* database);
        ~BitmapTextureResource() override;

        bool IsReady() override;
        int GetAlphaHint() override { return m_alphaHint; }
        int GetDimension() override { return kTwo; }
        int GetDepth() override { return 1; }
        Size GetSize() override;
        float GetAnisotropy() override { return kDefaultAnisotropy; }
        bool Save(const char* path, Display* display) override;
        void Preload(bool flag) override;
        int GetFormat() override;
        int GetHint() override { return kDefaultTextureHint; }
        int GetTileS() override { return kDefaultTextureTile; }
        int GetTileT() override { return kDefaultTextureTile; }
        int GetMinFilter() override { return TextureManager::Defaults().minFilter; }
        int GetMagFilter() override { return TextureManager::Defaults().magFilter; }
        int GetMipFilter() override { return TextureManager::Defaults().mipFilter; }
        int GetMipLevels() override;
        PixelBuffer* GetLevelImage(int level, int face, Size size) override;

        virtual int GetPreferredFormat() { return m_alphaHint != 0 ? kTexRGBA8888 : kTexRGB0888; }
        // A new buffer over the pixel copy (made on first use); null without one.
        virtual PixelBuffer* GetPixels();

        int LoadBinary(int context, char* path) override;
        bool Unload() override;
        void OnLoadComplete() override;
        int GetObjectSize() override { return int(sizeof(BitmapTextureResource)); }
        int GetDataSize() override { return 0; }
        void ResourceLoaded(Resource* resource) override;

        BitmapBaseResource* GetBitmapResource() const;

        // The bitmap a texture name stands for: the name up to its last '-'. False when it has none.
        static bool BitmapName(const char* name, char* out, int capacity);
        // True when the bitmap's file (for a frame, its descriptor) exists in the database.
        static bool BitmapExists(ResourceDatabase* database, const char* bitmapName);

        class Type : public ResourceType<BitmapTextureResource>
        {
        public:
            using ResourceType::ResourceType;
            Resource* CreateWithoutFile(const PooledString& name, ResourceDatabase* database) override;
        };

    private:
        void DetermineAlphaHint();

        ResourceRef m_bitmap;
        std::int32_t m_alphaHint = -1;
        std::unique_ptr<PixelBuffer> m_pixels;
        DownsampleChain m_levels; // over m_pixels
    };
}
