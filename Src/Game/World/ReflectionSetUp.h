#pragma once
// The application's side of the water reflection: the camera it makes for the level's water on first use (set up
// from the level, the water's box and its material), the mode it asks the water for, and the camera going again
// with its level. The game's application and qovtool's host share it.
#include <cstdint>

namespace Qov {
class Camera;
class Particle;
class RenderKernel;
class WaterManager;
}

namespace Trellan {

class Level;
class ReflectionPassHost;
class TrxReflectionCamera;

class ReflectionSetUp {
public:
    explicit ReflectionSetUp(ReflectionPassHost& host) : m_host(host) {}
    ~ReflectionSetUp() { Drop(); }
    ReflectionSetUp(const ReflectionSetUp&) = delete;
    ReflectionSetUp& operator=(const ReflectionSetUp&) = delete;

    // Makes the camera for the level's water when there is none yet (nothing without a kernel, a main camera, a
    // level or its water) and hands the switch to the water; then asks the camera for one render. `setting` is
    // the "Reflection" switch, switched off when the water cannot reflect.
    void Ensure(Qov::RenderKernel* kernel, Qov::Camera* main, Qov::Particle* world, Level* level, bool& setting);
    // The switch handed to the water: with a camera the game's mode 3 is asked for (the engine's mode 2 once
    // render-to-texture has been refused) and the camera's texture made to match; off, or without a camera, the
    // water draws without the reflection. Answers the switch as it stands after.
    bool Apply(bool on);
    // The water forgets the camera, which goes (its level's roots and sky go with the level).
    void Drop();

    TrxReflectionCamera* GetCamera() const { return m_camera; }
    bool IsRenderToTexture() const { return m_renderToTexture; }

private:
    ReflectionPassHost& m_host;
    TrxReflectionCamera* m_camera = nullptr;
    Qov::WaterManager* m_manager = nullptr;
    bool m_renderToTexture = true;
};

} // namespace Trellan
