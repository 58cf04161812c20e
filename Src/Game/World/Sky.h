#pragma once
// A level's sky: its layers (domes, the sun, clouds, the lens flare, the haze), drawn in a scene of their own
// behind the world, and colour tracks over the day that colour the rest of the world (the scene's, the
// billboards' and the water's ambient light, the shadow darkness). The level builds it from the "Sky" block of
// its ".sky.txt" file, updates it every frame and lets it follow the time of day while the level is current.
#include "Game/Level/DayTimeObserver.h"
#include "Game/World/FogSettings.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Display.h"

#include <cstdint>

namespace Qov {
class Camera;
class ConfigNode;
}

namespace Trellan {

class ApplicationServices;
class HMapParticle;
class Level;
class SkyHaze;
class SkyLensFlare;
class SkySun;
class SkyScene;

// A bounding sphere round the eye that no frustum culls: the sky's nodes surround the camera.
void SurroundTheEye(Qov::Sphere& sphere);

// Marks every class of the sky.
class SkyBase {
public:
    virtual ~SkyBase() = default;
};

// One layer of the sky; the defaults do nothing.
class SkyObject : public SkyBase {
public:
    // False when the layer cannot be made from the node; the sky then leaves it out.
    virtual bool Load(const Qov::ConfigNode& /*node*/) { return true; }
    virtual void Update(float /*dt*/) {}
    // The main camera's orientation: the sky turns with it but never moves.
    virtual void SetCameraOrientation(const Qov::Quaternion& /*orientation*/) {}
    // The main viewport's rectangle in pixels (y from the top).
    virtual void SetViewportRect(const Qov::Rect& /*rect*/) {}
    // Whether the main viewport is shown.
    virtual void SetEnabled(bool /*on*/) {}
    virtual void SetDayTime(float /*time*/) {}
};

// Draws a sky scene under the sky's fog and ambient light, over whatever is already in the frame: it clears
// nothing and writes no depth, so the world drawn after it is whole.
class SkyViewport : public Qov::ViewPort, public SkyBase {
public:
    explicit SkyViewport(Qov::Camera* camera);
    ~SkyViewport() override;

    void Draw() override;

    FogSettings fog;
    Qov::Vector4 ambient{1.0f, 1.0f, 1.0f, 1.0f};
    float dayTime = 0.5f;
    // Whether the layers leave out the pixels that the level's opaque ground covers in the main view drawn after
    // them: on a software rasterizer the sky's blended layers over the whole view cost more than the rest of the
    // world, and wherever the ground lies they are overwritten unseen. Only the background scene's viewport
    // behind the main view sets it; a viewport over another camera (the water's reflection) must not.
    bool skipUnderGround = false;
    // Whether the layers are closed off below the horizon by the main view's air fog: the landscape ends at its
    // border, and beyond it, where the far ground is wholly fogged, the sky must show the colour of that fog or
    // the border stands out against the sky. Set on the background scene's viewport behind the main view only.
    bool fogBelowHorizon = false;

    // The band's elevations in degrees above the eye's horizontal plane and its opacity there: whole from the
    // nadir up to the horizon, fading out just above it.
    struct HorizonFogRing {
        float elevation;
        float alpha;
    };
    static constexpr HorizonFogRing kHorizonFogRings[] = {
        {-90.0f, 1.0f}, {-30.0f, 1.0f}, {0.0f, 1.0f}, {1.0f, 0.8f}, {2.5f, 0.5f}, {4.5f, 0.2f}, {7.0f, 0.0f}};
    // The band's distance from the eye: inside the domes, within the sky camera's range.
    static constexpr float kHorizonFogRadius = 400.0f;
    static constexpr int kHorizonFogSides = 32;
    // The colour the band takes: the main view's air fog at its time of day, which is what its farthest ground
    // fades to. False (no band) when the main view draws no air fog: no level, no air fog, or the camera under
    // the water, where the water's fog hides the distance.
    static bool HorizonFogColour(Qov::Vector4& colour);

    // The least share of the view a ground chunk's screen box must take for the chunk to be marked.
    static constexpr float kMarkedShare = 0.125f;
    // Whether marking the chunk pays: marking costs the display all its vertices again, which on a software
    // rasterizer outweighs the sky pixels saved unless the chunk covers a good part of the view. True when its
    // box, seen through the camera (the matrix leads from the chunk to the eye), reaches the near plane or
    // covers at least kMarkedShare of the view, and for a camera without perspective.
    static bool MarkingPays(const HMapParticle& chunk, const Qov::Matrix4& eyeFromChunk, const Qov::Camera& camera);

private:
    friend class SkyScene;
    // Marks in the stencil bit the pixels of this frame's opaque ground chunks queued in the main view; false
    // (nothing marked) when there is none, the main view is off or covers another rectangle, or the display has
    // no stencil buffer.
    bool MarkGround(Qov::Display& display);
    void DrawHorizonFog(Qov::Display& display);
    void UnmarkGround(Qov::Display& display);

    // The stencil state the marking found, put back after the layers.
    Qov::Display::DisplayContext::StencilFace m_savedStencil;
    bool m_savedStencilTest = false, m_savedTwoSided = false;
    // The scene that owns this viewport; told when the render kernel deletes the viewport first.
    SkyScene* m_owner = nullptr;
};

// A scene root with a camera of its own at the origin that turns with the main camera, and the viewport that
// shows it. The node queues itself first so that its drawing sets the eye-centred model-view matrix.
class SkyScene : public SkyObject, public Qov::Particle {
public:
    static constexpr float kNeverCulledRadius = 10000.0f;

    SkyScene();

    bool Load(const Qov::ConfigNode& node) override;
    void SetCameraOrientation(const Qov::Quaternion& orientation) override;
    void SetViewportRect(const Qov::Rect& rect) override;
    void SetEnabled(bool on) override;
    void SetDayTime(float time) override;

    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;

    Qov::Camera* GetCamera() const { return m_camera; }
    SkyViewport* GetViewport() const { return m_viewport; }

protected:
    ~SkyScene() override;
    void RecalculateBoundingSphere() override;

private:
    friend class SkyViewport;
    void DropViewAndCamera();

    Qov::Camera* m_camera = nullptr;
    SkyViewport* m_viewport = nullptr;
};

class Sky : public SkyBase, public DayTimeObserver {
public:
    static constexpr int32_t kBackgroundOrder = 100;
    static constexpr int32_t kForegroundOrder = 800;
    static constexpr int32_t kFlareRingOrder = 801;

    Sky();
    ~Sky() override;
    Sky(const Sky&) = delete;
    Sky& operator=(const Sky&) = delete;

    // Makes the sky's scenes and layers from the "Sky" node (empty: false). The level and its application
    // become the ones every sky layer reaches.
    bool Build(Level* level, const Qov::ConfigNode& node);
    // Forgets every layer and deletes the scenes, the lens flare and the haze.
    void Clear();

    void Update(float dt);
    void SetCameraOrientation(const Qov::Quaternion& orientation);
    void SetViewportRect(const Qov::Rect& rect);
    void SetEnabled(bool on);
    // Sets the colours of the day time in the world and passes the time on to every layer.
    void OnDayTime(float time) override;

    // A sky with a sun lights the level itself; without one the level makes its own sun.
    bool HasSun() const { return m_sun != nullptr; }
    // The sun of the "Sun" block, a layer of the background scene; null without one.
    SkySun* GetSun() const { return m_sun; }
    float GetDayTimeMin() const { return m_dayTimeMin; }
    float GetDayTimeMax() const { return m_dayTimeMax; }
    // The part of the day the level's time-of-day slider spans ("DayTimeLimit"), ordered and within [0, 1]; a sky
    // without a limit spans the whole day.
    virtual void GetDayTimeLimit(float& start, float& end) const
    {
        start = m_dayTimeMin;
        end = m_dayTimeMax;
    }
    SkyScene* GetBackground() const { return m_background; }
    SkyScene* GetForeground() const { return m_foreground; }
    SkyHaze* GetHaze() const { return m_haze; }
    // The flare of the "LensFlare" block; null without one.
    SkyLensFlare* GetLensFlare() const { return m_lensFlare; }
    int GetObjectCount() const { return m_count; }
    int GetObjectCapacity() const { return m_capacity; }
    SkyObject* GetObject(int i) const { return i >= 0 && i < m_count ? m_objects[i] : nullptr; }

    const ColourTrack& SkyAmbient() const { return m_skyAmbient; }
    const ColourTrack& SceneAmbient() const { return m_sceneAmbient; }
    // For the keyframe overlay, which edits the curve in place.
    ColourTrack& SceneAmbient() { return m_sceneAmbient; }
    const ColourTrack& BillboardAmbient() const { return m_billboardAmbient; }
    const ColourTrack& WaterAmbient() const { return m_waterAmbient; }
    const ColourTrack& ShadowColour() const { return m_shadowColour; }

    // What every sky layer reaches through: the level whose sky was built last, and its application.
    static Level* GetLevel();
    static ApplicationServices* GetApplication();

private:
    void Append(SkyObject* object);

    SkyObject** m_objects = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    SkySun* m_sun = nullptr;
    SkyHaze* m_haze = nullptr;
    SkyScene* m_background = nullptr;
    SkyScene* m_foreground = nullptr;
    SkyLensFlare* m_lensFlare = nullptr;
    ColourTrack m_skyAmbient, m_sceneAmbient, m_billboardAmbient, m_waterAmbient, m_shadowColour;
    float m_dayTimeMin = 0.0f;
    float m_dayTimeMax = 1.0f;
    Level* m_level = nullptr;
};

} // namespace Trellan
