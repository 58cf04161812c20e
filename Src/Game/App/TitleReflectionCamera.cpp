/*
 * Adapts the engine's water reflection pass to the title's reflection interface. The factory sets
 * up a pass, checks that it has a texture, configures it and moves it into an adapter that owns
 * it. The adapter then enables the pass on each update and lends out its texture and combined
 * matrix.
 */
#include "Game/App/TitleReflectionCamera.h"

#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/Water/WaterReflectionCamera.h"

#include <memory>

namespace Trellan {

namespace {

class TitleReflectionCamera : public TitleReflection {
public:
    explicit TitleReflectionCamera(std::unique_ptr<Qov::WaterReflectionCamera> pass) : m_pass(std::move(pass)) {}

    // One reflection for the coming frame.
    void Update() override { m_pass->Enable(); }

    // The pass keeps the texture as long as it lives.
    Qov::DisplayTexture* GetTexture() override
    {
        Qov::Texture* texture = m_pass->GetTexture();
        if (!texture)
            return nullptr;
        Qov::DisplayTexture* surface = texture->GetDisplayTexture();
        // GetTexture handed over a counted reference, so it is given back here; the caller only
        // borrows the surface.
        texture->Release();
        return surface;
    }

    Qov::Matrix4 GetViewProjection() override
    {
        Qov::Matrix4 m = m_pass->GetProjectionMatrix();
        // Without a camera the result is the projection alone.
        if (const Qov::Camera* camera = m_pass->GetCamera())
            m.MultiplyInPlace(camera->BuildViewMatrix());
        return m;
    }

private:
    std::unique_ptr<Qov::WaterReflectionCamera> m_pass;
};

} // namespace

TitleReflection* MakeTitleReflectionCamera(const TitleReflectionRequest& request)
{
    auto pass = std::make_unique<Qov::WaterReflectionCamera>();
    if (!pass->Init(request.kernel, request.textureSize, request.textureSize, request.mainCamera,
                    int32_t(request.value), request.fieldOfView, request.aspect, request.flags != 0))
        return nullptr;
    // Fetched only to prove the texture exists; an early return frees the pass through its
    // unique_ptr.
    Qov::Texture* texture = pass->GetTexture();
    if (!texture)
        return nullptr;
    texture->Release();
    pass->SetBounds(request.clipMin, request.clipMax);
    pass->SetSceneRoot(request.scene);
    pass->SetClearColour(request.clearColour.r, request.clearColour.g, request.clearColour.b);
    pass->SetWaterHeight(request.planeHeight);
    // Ownership of the adapter goes to the caller.
    return new TitleReflectionCamera(std::move(pass));
}

} // namespace Trellan
