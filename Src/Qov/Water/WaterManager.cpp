/*
 * Sets up a water surface from its configuration and keeps it moving. Load reads the configuration
 * and passes it to Build, which gets a numbered material, prepares the detail animation with its
 * clock, hands both to the material, and then adds the cube map and opacity texture. A missing
 * cube map or opacity texture leaves the water without that part, while a failure in the material
 * or the detail animation fails the build. After that, Update advances the clock and then the
 * material.
 */
#include "Qov/Water/WaterManager.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/PluginIds.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/DisplayTexture.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureFormat.h"
#include "Qov/Water/WaterAnimation.h"
#include "Qov/Water/WaterMaterial.h"
#include "Qov/Water/WaterTextureAnimation.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Qov
{
    namespace
    {
        // Counts the waters built in this run; the first is 1.
        int g_waterCount = 0;

        // A name counts as relative unless it starts with a slash or contains a colon, which
        // covers both drive letters and the "name:" prefix of a resource database. Null is not
        // relative.
        bool IsRelativeWaterName(const char* name)
        {
            return name && name[0] != '\\' && name[0] != '/' && !std::strchr(name, ':');
        }

        // No separator is added, so the directory must end with its own: "data/sea/" and
        // "posx.tga" give "data/sea/posx.tga".
        std::string JoinedWaterPath(const PooledString& directory, const char* name)
        {
            return std::string(directory.Text()) + name;
        }

        // The name comes back unchanged when there is no resolver or the resolver does not qualify
        // it.
        std::string QualifiedWaterPath(ResourceDatabase* resolver, const std::string& name)
        {
            char out[1024];
            if (resolver && resolver->Qualify(out, int(sizeof out), name.c_str()))
                return out;
            return name;
        }
    }

    // Looks the name up among the water manager plugins and makes an instance. The result is null
    // for an empty or unknown name and for a plugin of another kind.
    WaterManager* WaterManager::Create(const char* name)
    {
        PluginType* type = nullptr;
        if (!name || !*name || GetPluginTypeInGroup(PluginGroupId::WaterManager, PooledString(name), type) != 0 ||
            !type)
            return nullptr;
        WaterManager* manager = nullptr;
        if (auto* factory = dynamic_cast<PluginFactory*>(type))
        {
            PluginInstance* instance = factory->CreateInstance();
            manager = dynamic_cast<WaterManager*>(instance);
            // An instance that is not a water manager is released here, because nobody else will
            // ever hold it.
            if (!manager && instance)
                instance->Release();
        }
        type->Release();
        return manager;
    }

    bool WaterManager::Load(RenderKernel* kernel, ResourceDatabase* resolver, const PooledString& path, int renderMode)
    {
        if (!resolver || path.IsNull())
            return false;
        const char* text = path.Text();
        const char* slash = std::strrchr(text, '/');
        const char* backslash = std::strrchr(text, '\\');
        // Paths may mix both separators, so the later of the two ends the folder.
        // "data\sea/water.txt" gives "data\sea/", separator kept; a path with none gives an empty
        // directory, and textures are then looked up by their bare names.
        const char* end = slash && (!backslash || slash > backslash) ? slash : backslash;
        const PooledString directory(end ? std::string(text, size_t(end - text) + 1).c_str() : "");
        if (!m_config.Load(path, resolver))
            return false;
        return Build(kernel, resolver, m_config, directory, renderMode);
    }

    // ---- WaterManagerGeneric ----

    WaterManagerGeneric::~WaterManagerGeneric()
    {
        // The material goes first because Setup gave it the clock and the animation, which are
        // deleted after it.
        if (m_material)
            m_material->Release();
        delete m_bumpAnimation;
        delete m_clock;
        if (m_cubeTexture)
            m_cubeTexture->Release();
    }

    bool WaterManagerGeneric::Build(RenderKernel* kernel, ResourceDatabase* resolver, const WaterManagerConfig& config,
                                    const PooledString& directory, int renderMode)
    {
        m_kernel = kernel;
        // The number keeps the names of each water's material and cube map apart, as in
        // "Water3Default.m.WaterMaterialFresWave" for the third. It is taken before anything can
        // fail, so a failed build uses one up.
        const int number = ++g_waterCount;
        char name[512];
        std::snprintf(name, sizeof name, "Water%d%s", number, config.material.name.Text());
        MaterialManager* materials = kernel ? kernel->GetMaterialManager() : nullptr;
        Material* made = nullptr;
        if (!materials || materials->GetMaterial(made, name) != kMaterialOk || !made)
            return false;
        auto* material = dynamic_cast<WaterMaterialFresWave*>(made);
        if (!material)
        {
            made->Release();
            return false;
        }
        // The earlier material is let go only once its replacement is known to be of the right
        // kind.
        if (m_material)
            m_material->Release();
        m_material = material;

        const WaterAnimationSettings& detail = config.detail;
        // A height of 0 or less means no detail animation, and the clock and animation are not
        // touched.
        if (detail.maxHeight > 0.0f)
        {
            delete m_clock;
            m_clock = new WaterFrameClock(detail.sampleRate, detail.period);
            delete m_bumpAnimation;
            m_bumpAnimation = nullptr;
            if (m_clock->frameCount < 1)
            {
                // No frame to show: the water goes without its detail animation.
                Log::Print(WaterLog(), "water %d: the detail animation has no frames (rate %d, period %d); it is "
                           "left out", number, detail.sampleRate, detail.period);
                // With the clock gone, Setup receives null for both clock and animation, and
                // Update has nothing to advance.
                delete m_clock;
                m_clock = nullptr;
            }
            else if (detail.frames)
            {
                // Precomputed frames are used as they are: the animation named in the settings is
                // not created, and the configured normal scale is not taken over.
                m_bumpAnimation = new WaterTextureAnimation();
                if (!m_bumpAnimation->BuildFromFrameData(kernel, m_clock->frameCount, detail.size.width,
                                                         detail.size.height, detail.frames.get(), detail.worldSize,
                                                         detail.maxHeight))
                    return false;
            }
            else
            {
                // The animation is only a source for the bump frames, so it is released once they
                // are built, whether or not that worked.
                WaterAnimation* animation = WaterAnimation::Create(detail.name.Text());
                if (!animation)
                    return false;
                // An animation that refuses its settings has no frames to read.
                if (!animation->Init(*m_clock, detail.size, detail))
                {
                    Log::Print(WaterLog(), "water %d: the detail animation \"%s\" could not be made", number,
                               detail.name.Text());
                    animation->Release();
                    return false;
                }
                // A scale of exactly 1 counts as not chosen. If SetNormalScale(2) was called
                // before the build, 2 stays; if the scale is still 1, a configured 0.5 replaces
                // it.
                if (m_normalScale == 1.0f)
                    m_normalScale = detail.normalScale;
                m_bumpAnimation = new WaterTextureAnimation();
                const bool built =
                    m_bumpAnimation->BuildFromAnimation(kernel, *m_clock, animation, detail.worldSize, m_normalScale);
                animation->Release();
                if (!built)
                    return false;
            }
        }
        // Setup must follow the detail step, since it takes the clock and animation made there;
        // the normal scale is then passed to the material that was set up.
        if (!m_material->Setup(0, config, m_clock, m_bumpAnimation, renderMode))
            return false;
        m_material->SetNormalScale(m_normalScale);

        // Failure here does not end the build. BuildCubeMap sets its result only on full success,
        // and the reference it returns is kept until the next cube map or the destructor.
        Texture* cube = nullptr;
        if (BuildCubeMap(kernel, resolver, directory, config.cubeFaces, number, cube))
        {
            if (m_cubeTexture)
                m_cubeTexture->Release();
            m_cubeTexture = cube;
            m_material->SetTexture(WaterMaterialFresWave::kCubeTexture, cube, 0);
        }

        const PooledString& opacity = config.material.opacityTexture;
        if (!opacity.IsNull() && *opacity.Text())
        {
            const float amount = config.material.opacityAmount;
            bool loaded = false;
            // The configuration's own folder is tried first, then the bare name through the
            // resolver. Absolute and prefixed names skip the first try. The amount is applied only
            // when a texture was loaded.
            if (!directory.IsNull() && *directory.Text() && IsRelativeWaterName(opacity.Text()))
                loaded = m_material->LoadTexture(WaterMaterialFresWave::kOpacityTexture, resolver,
                                                 JoinedWaterPath(directory, opacity.Text()).c_str(),
                                                 0) == Material::kTextureDone;
            if (!loaded)
                loaded = m_material->LoadTexture(WaterMaterialFresWave::kOpacityTexture, resolver, opacity.Text(),
                                                 0) == Material::kTextureDone;
            if (loaded)
                m_material->SetOpacityAmount(amount);
        }
        return true;
    }

    bool WaterManagerGeneric::BuildCubeMap(RenderKernel* kernel, ResourceDatabase* resolver,
                                           const PooledString& directory,
                                           const PooledString faces[WaterManagerConfig::kCubeFaces], int number,
                                           Texture*& out)
    {
        out = nullptr;
        PixelBuffer images[WaterManagerConfig::kCubeFaces];
        // Loads all six faces one way or fails at the first that is unnamed or unreadable. A
        // second try reloads every face, so one cube never mixes faces from both lookups. The log
        // line is written on the first try too, so it can appear even when the second succeeds.
        auto loadAll = [&](bool joined) {
            for (int face = 0; face < WaterManagerConfig::kCubeFaces; ++face)
            {
                const char* name = faces[face].IsNull() ? "" : faces[face].Text();
                const std::string path = QualifiedWaterPath(resolver, joined ? JoinedWaterPath(directory, name) : std::string(name));
                if (!*name || !images[face].Load(path.c_str()))
                {
                    Log::Print(WaterLog(), "water %d: cube face %d \"%s\" could not be loaded", number, face,
                               path.c_str());
                    return false;
                }
            }
            return true;
        };
        const char* first = faces[0].IsNull() ? "" : faces[0].Text();
        // The first face's name decides for all six whether the folder is tried.
        const bool joined = !directory.IsNull() && *directory.Text() && (!*first || IsRelativeWaterName(first));
        if (!(joined && loadAll(true)) && !loadAll(false))
            return false;
        const Size size{images[0].GetWidth(), images[0].GetHeight()};
        // Faces must be square and equal: six of 256 x 256 pass, but one of 128 x 128 among them,
        // or six of 256 x 128, are refused.
        for (const PixelBuffer& image : images)
            if (image.GetWidth() != size.width || image.GetHeight() != size.height || size.width != size.height ||
                size.width < 1)
            {
                Log::Print(WaterLog(), "water %d: the cube faces are not squares of one size", number);
                return false;
            }
        Display* display = kernel ? kernel->GetDisplay() : nullptr;
        DisplayTexture* cube = display ? display->CreateTexture() : nullptr;
        if (!cube)
            return false;
        TextureDescription d;
        d.size = size;
        d.format = kTexRGBA8888;
        d.dimension = 1;
        d.depth = WaterManagerConfig::kCubeFaces;
        d.levels = 1;
        bool ok = cube->Create(d);
        // Uploading stops at the first face that fails, and the half-filled texture is then
        // released.
        for (int face = 0; ok && face < WaterManagerConfig::kCubeFaces; ++face)
            ok = cube->Upload(0, TextureFormatOfPixels(images[face]), images[face], face);
        if (!ok)
        {
            cube->Release();
            return false;
        }
        char name[64];
        std::snprintf(name, sizeof name, "WaterCubeMap_%d", number);
        // The kernel cannot be null here, because the display was obtained from it. The display
        // texture now belongs with the new Texture and is not released in this method.
        out = new Texture(PooledString(name), kernel->GetTextureManager(), cube, 0);
        return true;
    }

    bool WaterManagerGeneric::SetRenderMode(int mode) { return m_material && m_material->SetRenderMode(mode); }

    // Without a material the mode reads as 1, and setting one fails.
    int WaterManagerGeneric::GetRenderMode() const { return m_material ? m_material->GetRenderMode() : 1; }

    // The scale is remembered even before a material exists, so that a later Build can pass it on.
    float WaterManagerGeneric::SetNormalScale(float scale)
    {
        m_normalScale = scale;
        if (m_material)
            m_material->SetNormalScale(scale);
        return scale;
    }

    // The clock advances before the material updates, so the material, which was given this clock,
    // does not work from the previous step's time.
    void WaterManagerGeneric::Update(float dt)
    {
        if (m_clock)
            m_clock->Advance(dt);
        if (m_material)
            m_material->Update(dt);
    }

    namespace PluginRegistration
    {
        void RegisterWaterManagerGeneric(const PluginEntry& entry)
        {
            // The static makes the factory once, on the first call; later calls register nothing
            // more.
            static auto* const factory =
                NewPluginFactory<PluginFactoryOf<WaterManagerGeneric, WaterManager>>(entry);
            (void)factory;
        }
    }
}
