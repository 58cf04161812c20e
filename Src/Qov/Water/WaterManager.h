#pragma once
// Water managers make what a water surface draws with: the water material, its frame clock and bump animation,
// the reflection cube and the opacity texture, all from one water configuration. A manager is a plugin of the
// group "WaterManager" created by name; "WaterManagerGeneric" is the one the engine has.
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Water/WaterConfig.h"

namespace Qov
{
    class RenderKernel;
    class ResourceDatabase;
    class Texture;
    class WaterMaterialFresWave;
    class WaterTextureAnimation;
    struct WaterFrameClock;

    class WaterManager : public PluginInstance
    {
    public:
        // A manager of that plugin name with one reference for the caller; null when there is none.
        static WaterManager* Create(const char* name);

        virtual bool Build(RenderKernel* kernel, ResourceDatabase* resolver, const WaterManagerConfig& config,
                           const PooledString& directory, int renderMode) = 0;
        // Reads the configuration file into the manager's own record and builds from it, with the file's folder
        // as the directory. A resolver is required.
        virtual bool Load(RenderKernel* kernel, ResourceDatabase* resolver, const PooledString& path, int renderMode);
        virtual bool SetRenderMode(int mode) = 0;
        virtual int GetRenderMode() const = 0;
        virtual float SetNormalScale(float scale) = 0;
        virtual float GetNormalScale() const = 0;
        virtual void Update(float dt) = 0;
        // No reference added.
        virtual WaterMaterialFresWave* GetMaterial() const = 0;

        const WaterManagerConfig& GetConfig() const { return m_config; }

    protected:
        WaterManager() = default;
        ~WaterManager() override = default;

        WaterManagerConfig m_config;
    };

    class WaterManagerGeneric : public WaterManager
    {
    public:
        WaterManagerGeneric() = default;

        bool Build(RenderKernel* kernel, ResourceDatabase* resolver, const WaterManagerConfig& config,
                   const PooledString& directory, int renderMode) override;
        bool SetRenderMode(int mode) override;
        int GetRenderMode() const override;
        float SetNormalScale(float scale) override;
        float GetNormalScale() const override { return m_normalScale; }
        void Update(float dt) override;
        WaterMaterialFresWave* GetMaterial() const override { return m_material; }

        WaterFrameClock* GetClock() const { return m_clock; }
        WaterTextureAnimation* GetBumpAnimation() const { return m_bumpAnimation; }
        Texture* GetCubeTexture() const { return m_cubeTexture; }

        // The six faces as one cube texture named "WaterCubeMap_<n>"; false (with a log line naming the face)
        // when a face cannot be loaded or the faces are not squares of one size.
        virtual bool BuildCubeMap(RenderKernel* kernel, ResourceDatabase* resolver, const PooledString& directory,
                                  const PooledString faces[WaterManagerConfig::kCubeFaces], int number,
                                  Texture*& out);

    protected:
        ~WaterManagerGeneric() override;

    private:
        WaterMaterialFresWave* m_material = nullptr;
        WaterFrameClock* m_clock = nullptr;
        WaterTextureAnimation* m_bumpAnimation = nullptr;
        RenderKernel* m_kernel = nullptr;
        Texture* m_cubeTexture = nullptr;
        float m_normalScale = 1.0f;
    };
}
