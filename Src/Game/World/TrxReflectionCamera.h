#pragma once
// The game's water reflection: each frame it mirrors the main camera in the water plane and draws, into the
// texture the water material samples, the sky from the origin, then the objects that reflect without the clip
// plane, then the world cut at the water surface. Which objects take part is their own choice (their reflection
// flags against the two pass flags this pass sets on the application).
#include "Qov/Water/WaterReflectionCamera.h"

#include <cstdint>

namespace Qov {
class Particle;
}

namespace Trellan {

class Level;
class SkyScene;
class SkyViewport;

// What the reflection pass asks of the application.
class ReflectionPassHost {
public:
    virtual ~ReflectionPassHost() = default;
    // Set while the pass updates or renders, and while it collects or draws the objects without the clip plane.
    virtual void SetReflectionPassFlag(bool on) = 0;
    virtual void SetNoClipPassFlag(bool on) = 0;
    // The clipped draw cuts at the water surface while this is on.
    virtual bool IsReflectionClipOn() const = 0;
    // The loaded level (its sky, its water level), or null.
    virtual Level* GetReflectionLevel() const = 0;
    // Keeps the water plane in the camera's eye space for the programs of the pass.
    virtual void RecordReflectionClipPlane(const Qov::Camera& camera) = 0;
    // The colour each frame starts from, which the pass gives back to the part of the frame it drew into.
    virtual Qov::Colour GetFrameClearColour() const { return Qov::Colour{0.0f, 0.0f, 0.0f, 1.0f}; }
};

class TrxReflectionCamera : public Qov::WaterReflectionCamera {
public:
    explicit TrxReflectionCamera(ReflectionPassHost* host) : m_host(host) {}
    ~TrxReflectionCamera() override;

    // The engine's set-up; then, with a level, the viewports of its sky and of the objects drawn without the
    // clip plane. False when no render texture could be made.
    bool Init(Qov::RenderKernel* kernel, int width, int height, Qov::Camera* source, int32_t order,
              float fieldOfView, float aspect, bool cube) override;
    // The colour the mirrored picture starts from.
    void SetClearColour(float red, float green, float blue, float alpha);
    void SetClearColour(float red, float green, float blue) override { SetClearColour(red, green, blue, 1.0f); }
    void SetLevelSceneRoot(Qov::Particle* root) { m_levelRoot = root; }
    Qov::Particle* GetLevelSceneRoot() const { return m_levelRoot; }

    void Update(float dt) override;
    void Render() override;
    // Empties every queue of the pass (the camera's root is set aside while the own viewports collect).
    void ClearScene() override;
    // Collects the sky from the origin, the objects without the clip plane and then the world.
    void CollectScene() override;
    void LayoutTarget() override;

    SkyScene* GetSkyScene() const { return m_skyScene; }
    SkyViewport* GetSkyViewport() const { return m_skyViewport; }
    Qov::WaterReflectionViewport* GetObjectViewport() const { return m_objectViewport; }
    bool AreObjectsPrepared() const { return m_objectsPrepared != 0; }

private:
    ReflectionPassHost* m_host;
    SkyScene* m_skyScene = nullptr;
    SkyViewport* m_skyViewport = nullptr;
    Qov::WaterReflectionViewport* m_objectViewport = nullptr;
    Qov::Particle* m_levelRoot = nullptr;
    uint8_t m_objectsPrepared = 0;
};

} // namespace Trellan
