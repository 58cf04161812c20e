#pragma once
// The title scene the game opens on when no level is named: animated meshes, a camera flying along a path, a
// light, the title sound and, with a reflection camera, a blurred and tinted mirror image of the scene on a
// horizontal plane. The application updates it every frame until it reports that its animation has ended, or
// ends it early on the player's first key or mouse event, and then deletes it.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/Render3DCore/FlyThrough.h"
#include "Qov/Render3DCore/Particle.h"
#include "Qov/Render3DFoundation/Animator.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qov {
class Camera;
class DisplayTexture;
class RenderKernel;
class ResourceDatabase;
class SkeletonModifier;
class TextureCombiner;
class ViewPort;
}

namespace Trellan {

class LightObject;
class LightingSystem;
class MeshObject;

// What the title scene asks of the application.
class TitleHost {
public:
    virtual ~TitleHost() = default;
    // The database fly paths load from (null: plain files), and the prefix of the title folder's files
    // ("Data:" for the game's data).
    virtual Qov::ResourceDatabase* GetTitleDatabase() = 0;
    virtual std::string GetTitleDataPrefix() = 0;
    virtual Qov::RenderKernel* GetTitleRenderKernel() = 0;
    virtual LightingSystem* GetTitleLighting() = 0;
    virtual void RegisterTitleLight(LightObject* light) = 0;
    virtual void UnregisterTitleLight(LightObject* light) = 0;
    virtual void SetTitleAmbient(const Qov::Colour& colour) = 0;
    virtual void ShowTitleCursor(bool shown) = 0;
    virtual void MoveTitleCamera(const Qov::Vector3& position, const Qov::Vector3& focus, const Qov::Vector3& up) = 0;
    // A sound handle, 0 when nothing plays.
    virtual uint32_t PlayTitleSound(const char* name) = 0;
    virtual void StopTitleSound(uint32_t handle) = 0;
    // The main 3-D view and its camera; null without.
    virtual Qov::ViewPort* GetTitleViewport() = 0;
    virtual Qov::Camera* GetTitleCamera() = 0;
    // The root the mirror image is drawn from.
    virtual Qov::Particle* GetTitleScene() = 0;
    // Restarts the kernel's clock, so that loading does not count as one long frame.
    virtual void RestartTitleClock() = 0;
};

// The mirror's camera: it draws the scene mirrored in the plane into a texture each update.
class TitleReflection {
public:
    virtual ~TitleReflection() = default;
    virtual void Update() = 0;
    virtual Qov::DisplayTexture* GetTexture() = 0;
    // World to the mirror camera's clip space.
    virtual Qov::Matrix4 GetViewProjection() = 0;
};

// What the mirror's camera is made with.
struct TitleReflectionRequest {
    Qov::RenderKernel* kernel = nullptr;
    int32_t textureSize = 512;
    Qov::Camera* mainCamera = nullptr;
    float value = 50.0f;
    float fieldOfView = 0.0f; // degrees
    float aspect = 1.0f;
    uint32_t flags = 0;
    Qov::Vector3 clipMin, clipMax;
    Qov::Particle* scene = nullptr;
    Qov::Colour clearColour{0.0f, 0.0f, 0.0f, 1.0f};
    float planeHeight = 0.0f;
};
// Makes the mirror's camera; null when it cannot be made (the title then has no mirror). The application installs
// the water's reflection pass (TitleReflectionCamera.h); without a factory the title shows no mirror.
using TitleReflectionFactory = TitleReflection* (*)(const TitleReflectionRequest& request);
void SetTitleReflectionFactory(TitleReflectionFactory factory);
TitleReflectionFactory GetTitleReflectionFactory();

class TitleAnim : public Qov::Particle, public Qov::AnimationObserver {
public:
    static constexpr const char* kProgramName = "TitleAnimReflection";
    static constexpr float kStartDelay = 0.3f;
    // The mirror grid.
    static constexpr float kGridOffsetX = 100.0f, kGridOffsetY = 0.0f, kPlaneHeight = 0.0f;
    static constexpr float kGridWidth = 900.0f, kGridDepth = 900.0f;
    static constexpr int kGridColumns = 40, kGridRows = 25;
    static constexpr int kGridVertices = (kGridColumns + 1) * (kGridRows + 1);
    static constexpr int kGridTriangles = kGridColumns * kGridRows * 2;
    static constexpr int kGridIndices = kGridTriangles * 3;

    enum State : int32_t { kCreated = 0, kWaiting = 1, kRunning = 2, kAnimationEnded = 3, kFinished = 4 };

    struct GridVertex {
        float x, y, z, u, v;
    };

    TitleAnim(TitleHost& host, const char* scriptName);

    // One frame; true once the animation has ended.
    bool UpdateTitle(float seconds);
    // Only into the main view: itself, then its children.
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    // The mirror plane.
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;
    void Notify(const Qov::AnimationEvent& event) override;

    // The program text the mirror draws with (registered once under kProgramName).
    static const char* ProgramText();
    // Replaces the mirror's program, adding a reference to the new one (null: none).
    void SetProgram(Qov::TextureCombiner* program);

    State GetState() const { return m_state; }
    float GetStartCounter() const { return m_startCounter; }
    bool HasMirror() const { return m_reflection != nullptr; }
    bool HasProgram() const { return m_program != nullptr; }
    const Qov::Colour& GetTint() const { return m_colour; }
    float GetBlur() const { return m_blur; }
    float GetOpacity() const { return m_opacity; }
    float GetFadeOut() const { return m_fadeOut; }
    const std::vector<GridVertex>& GetGridVertices() const { return m_vertices; }
    const std::vector<uint16_t>& GetGridIndices() const { return m_indices; }
    int GetAnimatedCount() const { return int(m_objects.size()); }
    const Qov::FlyThrough& GetFlyThrough() const { return m_fly; }
    LightObject* GetLight() const { return m_light; }

protected:
    ~TitleAnim() override;
    // The watched animation's progress from 0 to 1; false without one.
    virtual bool GetWatchedProgress(float& progress) const;

private:
    struct Animated {
        MeshObject* mesh = nullptr;
        Qov::SkeletonModifier* skeleton = nullptr;
        Qov::Animator* animator = nullptr;
    };

    void LoadScene(const Qov::ConfigNode& root);
    void LoadMirror(const Qov::ConfigNode& reflect);
    void BuildGrid();
    void CreateProgram();
    void DrawMirror(Qov::Display& display, const Qov::Matrix4& world);

    TitleHost& m_host;
    State m_state = kCreated;
    float m_startCounter = 0.0f;
    std::vector<Animated> m_objects;
    Qov::PooledString m_watchedName;
    Qov::Animator* m_watchedAnimator = nullptr;
    Qov::AnimationModifier* m_watched = nullptr;
    Qov::FlyThrough m_fly;
    uint32_t m_sound = 0;
    LightObject* m_light = nullptr;
    std::unique_ptr<TitleReflection> m_reflection;
    std::vector<GridVertex> m_vertices;
    std::vector<uint16_t> m_indices;
    Qov::DisplayTexture* m_texture = nullptr; // the reflection camera's
    uint32_t m_savedClearFlags = 0;
    Qov::Colour m_savedClearColour{0.0f, 0.0f, 0.0f, 1.0f};
    float m_blur = 0.0f;
    Qov::Colour m_colour{0.0f, 0.0f, 0.0f, 1.0f};
    float m_opacity = 1.0f;
    float m_fadeOut = 0.0f;
    Qov::TextureCombiner* m_program = nullptr;
};

} // namespace Trellan
