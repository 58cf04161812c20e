#pragma once
// MaterialManager: shared materials by decorated name ("name.kind"), made through the material plugin of their
// kind and falling back to the default material, tinted, when a name cannot be served.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"

#include <vector>

namespace Qov
{
    class Material;
    class RenderKernel;
    class TextureManager;
    struct Guid;

    enum MaterialResult : int
    {
        kMaterialOk = 0,
        kMaterialUnknown = 1,
        kMaterialUnknownType = 2,
        kMaterialUnsupportedType = 3,
        kMaterialNotFound = 4,
        kMaterialNoDecoratedName = 5,
        kMaterialNoType = 6,
        kMaterialUsingDefault = 7
    };

    class MaterialManager : public ReferenceCount
    {
    public:
        static constexpr const char* kDefaultMaterialName = "defaultMaterial.m.notex";

        // Holds a reference on the texture manager (may be null).
        explicit MaterialManager(TextureManager* textures);
        MaterialManager(const MaterialManager&) = delete;
        MaterialManager& operator=(const MaterialManager&) = delete;

        virtual bool Init(RenderKernel* kernel);
        virtual int GetMaterial(Material*& out, const char* decoratedName);
        virtual void AddMaterial(Material* material);
        virtual int RemoveMaterial(Material* material);
        virtual Material* FindMaterial(const PooledString& key) const;

        static int SplitDecoratedName(const char* decorated, PooledString& name, PooledString& kind);
        static const char* ResultName(int code);
        static const char* ResultMessage(int code);
        static Material* CreateFromPlugin(const Guid& pluginId, MaterialManager* manager);

        RenderKernel* GetKernel() const { return m_kernel; }
        TextureManager* GetTextureManager() const { return m_textures; }
        uint32_t GetMaterialCount() const { return m_count; }

    protected:
        // Frees the table; the materials listed no longer name this manager.
        ~MaterialManager() override;

    private:
        static constexpr uint32_t kBuckets = 97;
        std::vector<Material*> m_buckets[kBuckets];
        uint32_t m_count = 0;
        TextureManager* m_textures;
        RenderKernel* m_kernel = nullptr;
    };
}
