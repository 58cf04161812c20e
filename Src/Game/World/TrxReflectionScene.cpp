#include "Game/World/TrxReflectionScene.h"

#include "Qov/RenderSystem/RenderKernel.h"

namespace Trellan {

TrxReflectionScene::SceneModifier::SceneModifier(TrxReflectionScene& scene, Qov::RenderKernel* kernel)
    : Modifier(Qov::PooledString(kModifierName), 0.0f), m_scene(scene)
{
    if (kernel)
        AttachToKernel(kernel);
}

TrxReflectionScene::TrxReflectionScene(ReflectionSceneHost* host, Qov::RenderKernel* kernel)
    : m_host(host), m_modifier(*this, kernel)
{
}

int TrxReflectionScene::UpdateReflection(float)
{
    // A world that has not changed since its bounds were last made keeps the reflection it has.
    if (AreBoundsStale() && m_host && m_host->IsReflectionSettingOn())
        m_host->EnsureReflectionCamera();
    return Qov::kModifierOk;
}

} // namespace Trellan
