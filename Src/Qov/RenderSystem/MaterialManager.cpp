/*
 * Serves shared materials by decorated name. A request is first looked up in a hash table; on a
 * miss the name is split at its last dot, the plugin for that kind makes the material, and the
 * result is named, listed and handed out. If no material can be made, the default material is
 * requested through the same path and tinted. The table holds plain pointers without references: a
 * material takes itself out when destroyed, and a manager that goes first clears the back pointer
 * of each one it still lists.
 */
#include "Qov/RenderSystem/MaterialManager.h"

#include "Qov/KernelStandard/Plugins/Guid.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/PluginType.h"
#include "Qov/RenderSystem/Material.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Qov
{
    namespace
    {
        // Hashes the handle's address, not the characters, so a lookup relies on equal keys
        // sharing one handle. The divisor has to match kBuckets: a handle of 200 lands in bucket
        // 200 % 97 = 6.
        uint32_t BucketOf(const PooledString& key)
        {
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.Handle()) % 97);
        }

        // This table and the next are indexed by code - 1 and must keep the order of
        // MaterialResult. kMaterialOk has no entry, so code 0 gives null.
        const char* const kNames[] = {"RES_UNKNOWN",   "RES_UNKNOWN_TYPE", "RES_UNSUPPORTED_TYPE", "RES_NOT_FOUND",
                                      "RES_NO_DECNAME", "RES_NO_TYPE",      "RES_USING_DEFAULT"};
        const char* const kMessages[] = {"Unknown material manager error",
                                         "Cannot find plugin for material type",
                                         "Material type is not supported in current hardware",
                                         "Unable to find material",
                                         "No decorated material name given",
                                         "No material type given in decorated name",
                                         "Could not find material name - using default material"};

        // The plugin returned still carries the reference from the lookup, so the caller must
        // Release it; a type that is no MaterialPlugin is released here.
        MaterialPlugin* FindPlugin(const PooledString& kind)
        {
            PluginType* type = nullptr;
            if (GetPluginTypeInGroup(PluginGroupId::Materials, kind, type) != 0 || !type)
                return nullptr;
            if (auto* plugin = dynamic_cast<MaterialPlugin*>(type))
                return plugin;
            type->Release();
            return nullptr;
        }
    }

    Material::~Material()
    {
        // The table holds no reference that could keep the material alive, so without this call it
        // would be left with a dangling pointer.
        if (m_manager)
            m_manager->RemoveMaterial(this);
    }

    GeometryChunk* Material::CreateChunk(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, const ChunkCreateInfo*)
    {
        return nullptr;
    }

    void Material::Submit(Display*, Layer*, GeometryChunk*, const LightList*, const Matrix4&) {}

    void Material::SetNames(const PooledString& decoratedName, const PooledString& name, const PooledString& kind)
    {
        m_decoratedName = decoratedName;
        m_name = name;
        m_kind = kind;
    }

    const char* MaterialManager::ResultName(int code) { return code >= 1 && code <= 7 ? kNames[code - 1] : nullptr; }
    const char* MaterialManager::ResultMessage(int code)
    {
        return code >= 1 && code <= 7 ? kMessages[code - 1] : nullptr;
    }

    MaterialManager::MaterialManager(TextureManager* textures) : m_textures(textures)
    {
        if (m_textures)
            m_textures->AddRef();
    }

    MaterialManager::~MaterialManager()
    {
        for (auto& bucket : m_buckets)
        {
            // Keeps a material that outlives the manager from calling RemoveMaterial on it in its
            // destructor.
            for (Material* m : bucket)
                m->SetManager(nullptr);
            bucket.clear();
        }
        if (m_textures)
            m_textures->Release();
    }

    bool MaterialManager::Init(RenderKernel* kernel)
    {
        // Until a kernel is set, GetMaterial skips the support check and passes null to the
        // plugin.
        m_kernel = kernel;
        return true;
    }

    // Splits at the last dot, so "Brick.Wall.m" gives the name "brick.wall" and the kind "m"; only
    // the name is lowercased. A kind of "undefined" is refused, though name and kind are already
    // written by then.
    int MaterialManager::SplitDecoratedName(const char* decorated, PooledString& name, PooledString& kind)
    {
        if (!decorated || !*decorated)
            return kMaterialNoDecoratedName;
        const char* dot = std::strrchr(decorated, '.');
        if (!dot)
            return kMaterialNoType;
        name = PooledString(decorated, static_cast<size_t>(dot - decorated));
        name.ToLower();
        kind = PooledString(dot + 1);
        if (std::strcmp(dot + 1, "undefined") == 0)
            return kMaterialNoType;
        return kMaterialOk;
    }

    Material* MaterialManager::CreateFromPlugin(const Guid& pluginId, MaterialManager* manager)
    {
        PluginType* type = nullptr;
        if (GetPluginType(pluginId, type) != 0 || !type)
            return nullptr;
        Material* material = nullptr;
        if (auto* plugin = dynamic_cast<MaterialPlugin*>(type))
            material = plugin->CreateMaterial(manager, manager ? manager->m_kernel : nullptr);
        type->Release();
        return material;
    }

    int MaterialManager::GetMaterial(Material*& out, const char* decoratedName)
    {
        out = nullptr;
        PooledString decorated(decoratedName ? decoratedName : "");
        if (Material* found = decoratedName && *decoratedName ? FindMaterial(decorated) : nullptr)
        {
            // The table owns nothing, so a hit needs a new reference for the caller; a newly
            // created material is handed out below without a further AddRef.
            found->AddRef();
            out = found;
            return kMaterialOk;
        }
        PooledString name, kind;
        int code = SplitDecoratedName(decoratedName, name, kind);
        if (code != kMaterialOk)
            return code;
        PooledString tried = kind;
        Material* created = nullptr;
        // Bounded: a plugin that names kinds in a circle cannot keep the request going.
        for (int attempts = 0; attempts < 16 && !created; ++attempts)
        {
            MaterialPlugin* plugin = FindPlugin(tried);
            if (!plugin)
                break;
            bool supported = true;
            if (m_kernel)
            {
                // The plugin may put another kind in here when it cannot serve this one. Only a
                // non-empty, different kind leads to another round; otherwise the loop ends with
                // nothing created.
                PooledString other = tried;
                supported = plugin->IsSupported(m_kernel->GetDisplay(), &other);
                if (!supported && !other.IsEmpty() && other != tried)
                {
                    plugin->Release();
                    tried = other;
                    continue;
                }
            }
            if (supported)
                created = plugin->CreateMaterial(this, m_kernel);
            plugin->Release();
            break;
        }
        if (created)
        {
            // Names come first because AddMaterial picks the bucket from the decorated name. The
            // kind stored is the one that worked, which may differ from the suffix asked for.
            created->SetNames(decorated, name, tried);
            AddMaterial(created);
            out = created;
            return kMaterialOk;
        }
        Material* fallback = nullptr;
        // The name test ends the recursion when the default material itself cannot be made. The
        // error then depends on whether the last kind tried is still the one requested.
        if (std::strcmp(decoratedName, kDefaultMaterialName) == 0 ||
            GetMaterial(fallback, kDefaultMaterialName) != kMaterialOk || !fallback)
            return tried == kind ? kMaterialUnknownType : kMaterialUnsupportedType;
        DisplayMaterial& colours = fallback->GetDisplayMaterial();
        colours.ambient = {0, 0, 0, 1};
        colours.diffuse = {0, 0, 0, 1};
        colours.emissive = {1.0f, 0.3f, 0.3f, 1.0f};
        // The reference taken by the inner GetMaterial passes to the caller, so out is set
        // although the code is not kMaterialOk.
        out = fallback;
        return kMaterialUsingDefault;
    }

    // Takes no reference and does not look for duplicates. The decorated name must not change
    // while the material is listed, since RemoveMaterial works out the bucket from it again.
    void MaterialManager::AddMaterial(Material* material)
    {
        if (!material)
            return;
        m_buckets[BucketOf(material->GetDecoratedName())].push_back(material);
        ++m_count;
        material->SetManager(this);
    }

    int MaterialManager::RemoveMaterial(Material* material)
    {
        if (!material)
            return kMaterialNotFound;
        auto& bucket = m_buckets[BucketOf(material->GetDecoratedName())];
        auto it = std::find(bucket.begin(), bucket.end(), material);
        if (it == bucket.end())
            return kMaterialNotFound;
        bucket.erase(it);
        --m_count;
        material->SetManager(nullptr);
        return kMaterialOk;
    }

    Material* MaterialManager::FindMaterial(const PooledString& key) const
    {
        for (Material* m : m_buckets[BucketOf(key)])
            if (m->GetDecoratedName() == key)
                return m;
        return nullptr;
    }
}
