#pragma once
// TextureManager: shared textures keyed by owner and name, the global texture defaults read from the options,
// the animated textures and the per-frame usage count.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class RenderKernel;
    class ResourceDatabase;
    class Texture;
    class TextureManager;

    // Where textures not yet in the table come from: the texture resources plug in here.
    class TextureSource
    {
    public:
        virtual ~TextureSource() = default;
        // A new texture (one reference, the caller's) made from the owner's resource of that base name under
        // the key, or null.
        virtual Texture* CreateTexture(ResourceDatabase* owner, const char* baseName, const PooledString& key,
                                       TextureManager* manager) = 0;
        // The texture shown in place of a missing one, with a new reference, or null.
        virtual Texture* GetSubstituteTexture(TextureManager* manager) = 0;
    };

    struct TextureDefaults
    {
        int resolutionReduction = 0;
        int resolutionThreshold = 64;
        int format = 1;
        int minFilter = 1;
        int magFilter = 1;
        int mipFilter = 0;
    };

    class TextureManager : public ReferenceCount
    {
    public:
        TextureManager() = default;
        TextureManager(const TextureManager&) = delete;
        TextureManager& operator=(const TextureManager&) = delete;

        virtual bool Init(RenderKernel* kernel);
        virtual Texture* GetTexture(ResourceDatabase* owner, const char* name);
        // Files the texture under its key; a texture already filed is left as it is.
        virtual void AddTexture(Texture* texture);
        virtual void RemoveTexture(Texture* texture);
        virtual Texture* FindTexture(const PooledString& key) const;
        virtual void BeginFrame();
        // Counts the texture as used this frame; true once it is counted.
        virtual bool NoteUsed(Texture* texture);
        virtual void Update(float dt);

        uint32_t GetTotalMemoryKB();
        // The textures' memory changed (a bind may have filled one): the total is summed again when next asked.
        void MarkMemoryChanged() { m_recompute = true; }
        bool IsMemoryChanged() const { return m_recompute; }
        Texture* GetSubstituteTexture();
        uint32_t GetTextureCount() const { return m_count; }
        uint32_t GetFrameNumber() const { return m_frame; }
        uint32_t GetUsedCount() const { return static_cast<uint32_t>(m_used.size()); }
        uint64_t GetUsedMemory() const { return m_usedMemory; }
        RenderKernel* GetKernel() const { return m_kernel; }

        // The key of a texture: the owner's name, ':' and the name ("-tex" added unless the extension is
        // "texture" or "movie").
        static PooledString MakeKey(const PooledString& ownerName, const char* name, PooledString* baseName = nullptr);

        static TextureDefaults& Defaults();
        static void SetTextureSource(TextureSource* source);
        static TextureSource* GetTextureSource();

    protected:
        ~TextureManager() override = default;

    private:
        static constexpr uint32_t kBuckets = 97;
        std::vector<Texture*> m_buckets[kBuckets];
        uint32_t m_count = 0;
        RenderKernel* m_kernel = nullptr;
        std::vector<Texture*> m_animated;
        std::vector<Texture*> m_used;
        uint64_t m_usedMemory = 0;
        uint32_t m_frame = 0;
        uint32_t m_totalKB = 0;
        bool m_recompute = true;
    };
}
