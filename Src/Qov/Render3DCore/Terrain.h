#pragma once
// The entry through which the game obtains a terrain. Terrains themselves (paged height fields with their own
// render caches) come from plugins; without such plugins LoadTerrain answers null.
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/RenderSystem/GeometryBaseResource.h"
#include "Qov/RenderSystem/RenderingCache.h"

namespace Qov
{
    class Camera;
    class Particle;
    class RenderKernel;
    class ResourceDatabase;

    // A terrain's render cache; it is kept only when it reports itself ready.
    class TerrainRenderCache : public RenderingCache
    {
    public:
        using RenderingCache::RenderingCache;
        virtual bool IsReady() const = 0;
    };

    // What a plugin of the group "TerrainRenderCache" makes: the holder of one cache.
    class TerrainCachePlugin : public PluginInstance
    {
    public:
        // The cache with one reference for the caller, or null.
        virtual TerrainRenderCache* GetRenderingCache() = 0;
    };

    // The object a terrain resource loads.
    class Terrain
    {
    public:
        Terrain() = default;
        Terrain(const Terrain&) = delete;
        Terrain& operator=(const Terrain&) = delete;
        virtual ~Terrain();

        // Prepares the terrain for a scene; false when it cannot be shown.
        virtual bool Init(ResourceDatabase* database, Particle* sceneRoot, Particle* owner, Camera* camera) = 0;
        TerrainRenderCache* GetRenderCache() const { return m_cache; }
        // Keeps the cache (one reference taken) and releases the previous one.
        void SetRenderCache(TerrainRenderCache* cache);

    private:
        TerrainRenderCache* m_cache = nullptr;
    };

    // The resource kinds that load terrains: their object is a Terrain, and they name the cache plugin.
    class TerrainResource : public GeometryBaseResource
    {
    public:
        using GeometryBaseResource::GeometryBaseResource;
        void* GetObject() override { return GetTerrain(); }
        virtual Terrain* GetTerrain() = 0;
        // The "TerrainRenderCache" plugin to draw with, and the sort value of its cache.
        virtual PooledString GetRenderCacheName() const = 0;
        virtual float GetRenderCacheOrder() const = 0;
    };

    // The named terrain loaded for the kernel, with its render cache made and registered; null when the name
    // gives no terrain resource or it does not load.
    Terrain* LoadTerrain(RenderKernel* kernel, ResourceDatabase* database, const char* name);
}
