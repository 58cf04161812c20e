#pragma once
// The lens flare: a chain of sprite rings on the line from the sun's place on screen through a centre point of
// the view, sized and faded by how far the sun stands from that point, in an overlay of their own over the main
// view. The flare shows only while the sun is in the sky camera's view and the camera is above the water.
#include "Game/World/FogSettings.h"
#include "Game/World/Sky.h"
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/Render3DCore/SpriteInstance.h"

#include <memory>
#include <vector>

namespace Trellan {

using FloatTrack = Qov::KeyTrack<float>;

// One ring: a sprite placed along the flare's line ("Position": 0 at the sun, 1 at its mirror point).
class SkyLensFlareRing : public SkyObject, public Qov::SpriteInstance {
public:
    // The sky whose sun colours the ring when it has no colour of its own.
    explicit SkyLensFlareRing(Sky* sky) : m_sky(sky) {}

    // "Sprite" (a sprite of the "Models" folder, without ".sprite"), "Position", "Size", "Opacity", "Color".
    // False for a missing node, an empty or refused sprite name, a sprite that does not load, or a value that is
    // not a finite number.
    bool Load(const Qov::ConfigNode& node) override;
    // The ring's own colour over the day or, without one, the sun's; alpha stays.
    void SetDayTime(float time) override;

    float GetPlace() const { return m_place; }
    float GetSize() const { return m_size; }
    float GetOpacity() const { return m_opacity; }
    float GetOpacityFactor() const { return m_opacityFactor; }
    void SetOpacityFactor(float factor) { m_opacityFactor = factor; }
    // Sets red, green and blue of the sprite.
    void SetColour(const Qov::Vector4& colour);

private:
    Sky* m_sky;
    float m_place = 0.5f;
    float m_size = 1.0f;
    float m_opacityFactor = 1.0f;
    float m_opacity = 1.0f;
    ColourTrack m_colour;
};

class SkyLensFlare : public SkyObject {
public:
    static constexpr float kDefaultMaxDistance = 0.71f;

    // The overlay of the rings, drawn into the main view's rectangle.
    class RingManager : public Qov::SpriteManager {
    public:
        RingManager();
        void Draw() override;
        // Pixels, y from the top of the display.
        Qov::Rect rect;
    };

    // The sky whose sun the flare follows.
    explicit SkyLensFlare(Sky* sky);
    ~SkyLensFlare() override;
    SkyLensFlare(const SkyLensFlare&) = delete;
    SkyLensFlare& operator=(const SkyLensFlare&) = delete;

    // "Center", "Extend", "MaxDistance", "Opacity", "DayTimeOpacity", "Size", "Color" and the "Ring" children.
    // False for a missing node, a value of the wrong kind or not a finite number, or a "MaxDistance" not above 0
    // (which would put every ring at no number at all).
    bool Load(const Qov::ConfigNode& node) override;
    void Update(float dt) override;
    void SetCameraOrientation(const Qov::Quaternion& orientation) override;
    void SetViewportRect(const Qov::Rect& rect) override;
    void SetEnabled(bool on) override;
    void SetDayTime(float time) override;

    // Places, sizes and fades the rings for where the sun stands now, or hides them when it is not visible.
    void Recompute();
    // Whether the sky has a sun within its camera's view and the main camera is above the water.
    bool IsSunVisible() const { return IsSunVisibleIn(m_sky); }
    static bool IsSunVisibleIn(const Sky* sky);
    // The sun's place in the sky camera's view: x to the right, y upward, 0 to 1; false behind the camera.
    bool GetSunScreenPosition(Qov::Vector2& out) const;
    // The distance of the sun from the centre as a share of the maximum distance (1 at or beyond it).
    float DistanceShare(const Qov::Vector2& sun) const;

    RingManager* GetRingLayer() const { return m_layer; }
    int GetRingCount() const { return int(m_rings.size()); }
    SkyLensFlareRing* GetRing(int i) const { return m_rings[size_t(i)]; }
    bool IsEnabled() const { return m_enabled; }
    bool IsVisible() const { return m_visible; }
    const Qov::Vector2& GetCentre() const { return m_centre; }
    float GetExtend() const { return m_extend; }
    float GetMaxDistance() const { return m_maxDistance; }
    const ColourTrack& GetColourTrack() const { return m_colour; }
    // Why the last load failed, as a phrase; empty after a load that succeeded.
    const char* GetFault() const { return m_fault; }

private:
    void Drop();
    void Show();

    Sky* m_sky;
    RingManager* m_layer = nullptr;
    std::vector<SkyLensFlareRing*> m_rings;
    Qov::Vector2 m_centre{0.5f, 0.5f};
    FloatTrack m_opacity, m_dayTimeOpacity, m_size;
    float m_extend = 1.0f;
    float m_maxDistance = kDefaultMaxDistance;
    ColourTrack m_colour;
    float m_dayTime = 0.5f;
    bool m_enabled = false;
    bool m_visible = false;
    const char* m_fault = "";
};

} // namespace Trellan
