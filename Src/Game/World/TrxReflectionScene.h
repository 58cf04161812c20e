#pragma once
// The application's world scene root, the node under which the main camera sees the level, and the modifier
// that asks for the water's reflection each frame the world has changed (its bounds are out of date).
#include "Qov/Render3DCore/Particle.h"
#include "Qov/RenderSystem/Modifier.h"

namespace Qov {
class RenderKernel;
}

namespace Trellan {

// What the reflection scene asks of the application.
class ReflectionSceneHost {
public:
    virtual ~ReflectionSceneHost() = default;
    // The player's "Reflection" setting.
    virtual bool IsReflectionSettingOn() const = 0;
    // Makes the reflection camera when there is none yet and asks it for one render.
    virtual void EnsureReflectionCamera() = 0;
};

class TrxReflectionScene : public Qov::Particle {
public:
    static constexpr const char* kModifierName = "TrxReflectionScene";

    // The modifier joins the kernel's modifier list (none with a null kernel).
    TrxReflectionScene(ReflectionSceneHost* host, Qov::RenderKernel* kernel);

    // The modifier's update: the reflection set-up when the bounds are out of date and the setting is on.
    int UpdateReflection(float dt);
    Qov::Modifier& GetModifier() { return m_modifier; }
    bool AreBoundsStale() const { return (m_flags & kSphereStale) != 0; }

protected:
    ~TrxReflectionScene() override = default;

private:
    class SceneModifier : public Qov::Modifier {
    public:
        SceneModifier(TrxReflectionScene& scene, Qov::RenderKernel* kernel);
        int Update(float dt) override { return m_scene.UpdateReflection(dt); }

    private:
        TrxReflectionScene& m_scene;
    };

    ReflectionSceneHost* m_host;
    SceneModifier m_modifier;
};

} // namespace Trellan
