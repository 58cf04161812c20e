#pragma once
// AsciiTextureResource: a texture described by a "texture.txt" descriptor naming its colour images ("Primary"),
// optional alpha images ("Alpha") and its settings; builds two-dimensional, cube and volume textures. The images
// are resources of the same database, named while the descriptor is read (possibly on the loader thread) and
// looked up when the load completes on the main thread.
#include "Qov/RenderSystem/TextureResource.h"

#include <deque>

namespace Qov
{
    class BitmapBaseResource;

    class AsciiTextureResource : public TextureResource, public ResourceObserver
    {
    public:
        enum Compression : std::uint8_t
        {
            kCompressNone = 0,
            kCompressDXT1 = 1,
            kCompressDXT3 = 2,
            kCompressDXT5 = 3,
            kCompressNotGiven = 4
        };
        static constexpr int kKeyCount = 13;
        static const char* const kKeys[kKeyCount];

        AsciiTextureResource(const PooledString& name, ResourceDatabase* database);
        ~AsciiTextureResource() override;

        bool IsReady() override;
        int GetAlphaHint() override { return m_alphaHint; }
        int GetDimension() override { return m_dimension; }
        int GetDepth() override { return m_depth; }
        Size GetSize() override;
        float GetAnisotropy() override { return m_anisotropy; }
        bool Save(const char* path, Display* display) override;
        void Preload(bool flag) override;
        int GetFormat() override;
        int GetDisplayFormat() override;
        int GetHint() override { return m_hint; }
        int GetTileS() override { return m_tileS; }
        int GetTileT() override { return m_tileT; }
        int GetMinFilter() override { return m_minFilter; }
        int GetMagFilter() override { return m_magFilter; }
        int GetMipFilter() override { return m_mipFilter; }
        int GetMipLevels() override;
        PixelBuffer* GetLevelImage(int level, int face, Size size) override;

        int LoadText(int context, char* path) override;
        bool SetKey(int context, int keyIndex, const char* value) override;
        bool Unload() override;
        void OnLoadComplete() override;
        int GetObjectSize() override { return int(sizeof(AsciiTextureResource)); }
        int GetDataSize() override { return 0; }
        void ResourceLoaded(Resource* resource) override;

        int GetMaxMipLevels() const { return m_maxMipLevels; }
        int GetCompression() const { return m_compression; }
        int GetPrimaryCount() const { return int(m_primaries.size()); }
        int GetAlphaCount() const { return int(m_alphas.size()); }
        BitmapBaseResource* GetPrimary(int index) const;
        BitmapBaseResource* GetAlpha(int index) const;
        // A new buffer with the composed image of a face (colour from the primary, alpha from the alpha image);
        // null without a lockable primary.
        PixelBuffer* ComposeFace(int face);

    private:
        void ResetFields();
        void ReleaseSources();
        void ReleaseOldSources();
        int WatchedCount() const;
        bool AllWatchedAvailable();
        void DetermineAlphaHint();
        int FullCount();

        std::deque<ResourceRef> m_primaries;
        std::deque<ResourceRef> m_alphas;
        // Sources of an earlier load, set aside by a load on the loader thread and let go on the main thread.
        std::deque<ResourceRef> m_oldPrimaries;
        std::deque<ResourceRef> m_oldAlphas;
        std::uint8_t m_tileS = 1, m_tileT = 1;
        std::uint8_t m_minFilter = 2, m_magFilter = 2, m_mipFilter = 2;
        std::int8_t m_alphaHint = -1;
        std::uint8_t m_hint = 0;
        std::uint8_t m_compression = kCompressNotGiven;
        std::uint8_t m_dimension = kTwo;
        std::int32_t m_depth = 1;
        float m_anisotropy = 1.0f;
        std::int32_t m_maxMipLevels = -1;
        bool m_watching = false;
    };
}
