/*
 * Turns a resource name into a loaded terrain and sees that it has a render cache. LoadTerrain
 * fetches and locks the resource, takes the Terrain out of it and, when that terrain holds no
 * cache yet, has MakeTerrainCache build one through the plugin named by the resource. The cache is
 * shared by reference count: the terrain takes its own reference in SetRenderCache and gives it
 * back in its destructor.
 */
#include "Qov/Render3DCore/Terrain.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/RenderSystem/RenderKernel.h"

namespace Qov
{
    Terrain::~Terrain()
    {
        if (m_cache)
            m_cache->Release();
    }

    void Terrain::SetRenderCache(TerrainRenderCache* cache)
    {
        // Retaining the new cache before releasing the old one keeps it alive when both are the
        // same object.
        if (cache)
            cache->AddRef();
        if (m_cache)
            m_cache->Release();
        m_cache = cache;
    }

    namespace
    {
        TerrainRenderCache* MakeTerrainCache(const PooledString& name)
        {
            PluginType* type = nullptr;
            if (name.IsEmpty() || GetPluginTypeInGroup(PluginGroupId::TerrainRenderCache, name, type) != 0 || !type)
                return nullptr;
            TerrainRenderCache* cache = nullptr;
            if (auto* factory = dynamic_cast<PluginFactory*>(type))
            {
                PluginInstance* instance = factory->CreateInstance();
                if (auto* holder = dynamic_cast<TerrainCachePlugin*>(instance))
                {
                    cache = holder->GetRenderingCache();
                    // A cache that is not ready counts as none, so the reference GetRenderingCache
                    // handed over is given back here.
                    if (cache && !cache->IsReady())
                    {
                        cache->Release();
                        cache = nullptr;
                    }
                }
                if (instance)
                    instance->Release();
            }
            type->Release();
            return cache;
        }
    }

    Terrain* LoadTerrain(RenderKernel* kernel, ResourceDatabase* database, const char* name)
    {
        Resource* found = database && name ? database->Get(name, 2) : nullptr;
        if (!found)
            return nullptr;
        // Only terrain resources take a kernel; any other kind under that name is no terrain.
        auto* resource = dynamic_cast<TerrainResource*>(found);
        if (!resource)
        {
            ReleaseResourceUse(found);
            return nullptr;
        }
        resource->SetKernel(kernel);
        if (resource->Lock() != RES_OK)
        {
            ReleaseResourceUse(resource);
            return nullptr;
        }
        Terrain* terrain = resource->GetTerrain();
        resource->Unlock();
        if (!terrain)
        {
            ReleaseResourceUse(resource);
            return nullptr;
        }
        // A terrain that already holds a cache keeps it, so loading it again registers no second
        // one.
        if (!terrain->GetRenderCache())
            if (TerrainRenderCache* cache = MakeTerrainCache(resource->GetRenderCacheName()))
            {
                terrain->SetRenderCache(cache);
                if (kernel)
                    kernel->AddCache(cache);
                cache->SetOrder(resource->GetRenderCacheOrder());
                // Drops the reference from MakeTerrainCache; the terrain has held its own since
                // SetRenderCache.
                cache->Release();
            }
        ReleaseResourceUse(resource);
        return terrain;
    }
}
