// Sprite files: the input is read as a "sprite.txt" description and prepared on the null display, with a texture
// source that answers every name with a 128 x 128 texture.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/Render3DCore/SpriteResource.h"
#include "Qov/RenderSystem/DisplayNull.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <cmath>
#include <cstdint>
#include <string>

using namespace Qov;

namespace
{
    // Loads each input as a sprite descriptor and, if that succeeds, checks the texture name, the
    // numbers and the fitted coordinates. One stage, built on the first call and kept for the
    // whole process, holds the kernel and the texture source, while the sprite is made anew for
    // each input. The parameters are examined only after LoadDescriptor gives RES_OK, and the
    // pixel rectangle only after Prepare has succeeded as well.
    class FuzzSpriteTexture : public Texture
    {
    public:
        FuzzSpriteTexture(const PooledString& key, TextureManager* manager) : Texture(key, manager) {}
        Size GetSourceSize() override { return Size{128, 128}; }
    };

    class FuzzSpriteSource : public TextureSource
    {
    public:
        Texture* CreateTexture(ResourceDatabase*, const char*, const PooledString& key, TextureManager* manager) override
        {
            return new FuzzSpriteTexture(key, manager); // which files itself with the manager
        }
        Texture* GetSubstituteTexture(TextureManager* manager) override
        {
            // Going through CreateTexture gives the substitute the same 128 x 128 size, so the
            // coordinate check holds for it too.
            return CreateTexture(nullptr, "", PooledString("substitute"), manager);
        }
    };

    struct FuzzSpriteStage
    {
        FuzzSpriteStage()
        {
            // The options are parsed and the texture source is installed before Init, which is
            // handed the core that holds those options.
            core.options->Parse("-NullRender -Width=64 -Height=64");
            TextureManager::SetTextureSource(&source);
            kernel.Init(&core, nullptr);
        }
        // Members are built in this order, so the core and the source exist before the kernel.
        AppCore core{nullptr, "", nullptr, "fuzz"};
        FuzzSpriteSource source;
        RenderKernel kernel{nullptr, 8.0f};
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FuzzSpriteStage* stage = new FuzzSpriteStage();
    const char* path = QovFuzz::WriteInput(data, size, "sprite");
    QovFuzz::Guarded([&] {
        auto* sprite = new SpriteResource(PooledString("fuzz/input.sprite"), nullptr);
        const int result = sprite->LoadDescriptor(path);
        QovFuzz::Check(result == RES_OK || result == RES_FAILED_TO_LOAD, "a load result other than 0 or 1");
        if (result == RES_OK)
        {
            QovFuzz::Check(!sprite->GetTextureName().IsEmpty(), "a loaded sprite without a texture");
            const std::string name = sprite->GetTextureName().Text();
            // Catches "../a", "a/../b", "..", "a/..", a colon anywhere and a leading slash. The
            // bare "/.." has only three characters and misses the size test, but its leading slash
            // catches it. Dots inside a name, as in "a..b", pass.
            const bool escapes = name.rfind("../", 0) == 0 || name.find("/../") != std::string::npos ||
                                 name == ".." || (name.size() > 3 && name.compare(name.size() - 3, 3, "/..") == 0) ||
                                 name.find(':') != std::string::npos || name[0] == '/';
            QovFuzz::Check(!escapes, "a texture path leaving the data");
            const SpriteParameters& given = sprite->GetParameters();
            const float numbers[] = {given.width, given.height, given.rotation, given.scale, given.position.x,
                                     given.position.y, given.position.z, given.uMin, given.vMin, given.uMax,
                                     given.vMax, given.colour.r, given.colour.g, given.colour.b, given.colour.a};
            for (float v : numbers)
                QovFuzz::Check(std::isfinite(v), "a loaded sprite with a number that is not finite");
            if (sprite->Prepare(stage->kernel.GetDisplay()))
            {
                // A fitted pixel rectangle gives texture coordinates within the texture.
                const int32_t* r = sprite->GetPixelRect();
                const SpriteParameters& p = sprite->GetParameters();
                // The rectangle is used as x, y, width, height: {64, 0, 64, 128} reaches 128 both
                // ways and is checked. The sums are taken in 64 bits because two large int32_t
                // values would overflow. A rectangle outside the texture is not held to the 0 to 1
                // range.
                if (r[0] >= 0 && r[1] >= 0 && r[2] >= 0 && r[3] >= 0 && int64_t(r[0]) + r[2] <= 128 &&
                    int64_t(r[1]) + r[3] <= 128)
                    QovFuzz::Check(p.uMin >= 0 && p.uMax <= 1 && p.vMin >= 0 && p.vMax <= 1, "fitted coordinates outside");
            }
        }
        // Reached after a refused load as well, so both outcomes give up the reference taken by
        // new.
        sprite->Release();
    });
    return 0;
}
