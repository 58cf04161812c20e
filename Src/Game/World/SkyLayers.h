#pragma once
// The sky's passive layers: domes of meshes drawn unlit, cloud planes that scroll and fade to transparent at
// their rims, and the haze whose shimmer follows the time of day. Domes and clouds hang under the sky's
// background scene and draw with its viewport's light, fog and blending.
#include "Game/World/Sky.h"
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/Render3DCore/GeometryChunkTemplate.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/Material.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

namespace Qov {
class HazeChunkCache;
class IndexedMeshInstance;
}

namespace Trellan {

// One line in the log, naming the sky file being built when there is one.
void SkyLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The file the sky is being built from, for SkyLog; empty: none.
void SetSkySource(const char* path);
// The light list every sky layer draws with: empty, so that no scene light reaches the sky.
const Qov::LightList& SkyNoLights();

// One mesh of a dome, drawn unlit.
class SkyBox : public Qov::Particle, public SkyObject {
public:
    SkyBox() = default;
    // "Mesh": a mesh of the "Models" folder.
    bool Load(const Qov::ConfigNode& node) override;
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;
    Qov::IndexedMeshInstance* GetInstance() const { return m_instance; }

protected:
    ~SkyBox() override;

private:
    void DropInstance();
    Qov::IndexedMeshInstance* m_instance = nullptr;
    // The use of the mesh resource that the database lookup counted, given back with the instance.
    Qov::Resource* m_resource = nullptr;
};

// The "Background" or "Foreground" of the sky: its "Box" meshes in order, which it renders itself.
class SkyDome : public SkyObject, public Qov::Particle {
public:
    SkyDome() = default;
    bool Load(const Qov::ConfigNode& node) override;
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    int GetBoxCount() const { return int(m_boxes.size()); }
    SkyBox* GetBox(int i) const { return m_boxes[size_t(i)]; }

protected:
    ~SkyDome() override;
    // Round the eye: never culled.
    void RecalculateBoundingSphere() override;

private:
    void DropBoxes();
    std::vector<SkyBox*> m_boxes;
};

// A square of cloud over the eye: opaque (to its alpha) in the middle, fading to nothing at its border, its
// texture tiled and scrolling. Drawn by its SkyClouds.
class SkyPlane : public SkyObject {
public:
    static constexpr float kCycleSeconds = 60.0f;
    // Without their keys a plane lies 300 above the eye, 1500 across in each direction, its texture tiled
    // four times and still.
    static constexpr float kDefaultHeight = 300.0f;
    static constexpr float kDefaultRadius = 1500.0f;
    static constexpr float kDefaultTiles = 4.0f;
    static constexpr int kVertexCount = 8;
    static constexpr int kTriangleCount = 10;

    explicit SkyPlane(int index) : m_index(index) {}
    ~SkyPlane() override;
    SkyPlane(const SkyPlane&) = delete;
    SkyPlane& operator=(const SkyPlane&) = delete;

    // Loads once: a loaded plane refuses a second load and stays as it is.
    bool Load(const Qov::ConfigNode& node) override;
    void Update(float dt) override;
    // Rewrites the eight vertices for the scroll and draws them with the material.
    void Draw(Qov::Display& display, Qov::Layer* layer, const Qov::Matrix4& matrix);

    // The fade over the cycle at the clock's time (seconds); the window keys are fractions of the cycle.
    static float FadeAt(float clock, float startTime, float endTime, float fadeIn, float fadeOut);
    // The material's name for a plane index; planes of one index share it.
    static void MaterialName(int index, char* out, size_t size);

    int GetIndex() const { return m_index; }
    Qov::Material* GetMaterial() const { return m_material; }
    Qov::GeometryChunkNmlTemplate<Qov::PackedVertexPCT>* GetGeometry() const { return m_geometry; }
    float GetFade() const { return m_fade; }
    float GetClock() const { return m_clock; }
    const Qov::Vector2& GetScroll() const { return m_scroll; }
    uint32_t GetColour() const { return m_colour; }
    float GetAlpha() const { return m_alpha; }
    float height = kDefaultHeight;
    float radius = kDefaultRadius;
    float tiles = kDefaultTiles;
    Qov::Vector2 velocity{0.0f, 0.0f};
    float startTime = 0.0f, endTime = 0.5f, fadeIn = 0.05f, fadeOut = 0.05f;

private:
    bool BuildGeometry();

    int m_index;
    Qov::Material* m_material = nullptr;
    Qov::GeometryChunkNmlTemplate<Qov::PackedVertexPCT>* m_geometry = nullptr;
    float m_fade = 1.0f;
    float m_clock = 0.0f;
    Qov::Vector2 m_scroll{0.0f, 0.0f};
    float m_alpha = 0.0f;
    uint32_t m_colour = 0;
};

// The sky's cloud planes ("Plane" blocks, in order), drawn in one item.
class SkyClouds : public SkyObject, public Qov::Particle {
public:
    SkyClouds() = default;
    bool Load(const Qov::ConfigNode& node) override;
    void Update(float dt) override;
    void Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix) override;
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;
    int GetPlaneCount() const { return int(m_planes.size()); }
    SkyPlane* GetPlane(int i) const { return m_planes[size_t(i)]; }

protected:
    ~SkyClouds() override;
    void RecalculateBoundingSphere() override;

private:
    void DropPlanes();
    std::vector<SkyPlane*> m_planes;
};

// Sets the render kernel's haze scale for the time of day from the haze cache's scale track.
class SkyHaze : public SkyObject {
public:
    // Takes a reference to the kernel's "HazeCache", when the application's kernel has one.
    SkyHaze();
    ~SkyHaze() override;
    SkyHaze(const SkyHaze&) = delete;
    SkyHaze& operator=(const SkyHaze&) = delete;

    void SetDayTime(float time) override;
    Qov::HazeChunkCache* GetCache() const { return m_cache; }

private:
    Qov::HazeChunkCache* m_cache = nullptr;
};

} // namespace Trellan
