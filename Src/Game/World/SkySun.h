#pragma once
// The sky's moving bodies: a luminary is a textured square that travels over the day on a circle of a sphere round
// the eye, rising where the circle crosses the horizon at day time 0 and setting at the other crossing at 1,
// coloured over the day and carrying scene lights. The sun is the luminary of the sky's "Sun" block: it turns the
// level's main sun light with it.
#include "Game/Render/PrimitiveObject.h"
#include "Game/World/Sky.h"
#include "Qov/KernelStandard/Math/Quaternion.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <vector>

namespace Trellan {

class LightObject;
class SkySunGlow;
class SkyViewport;

class SkyLuminary : public PrimitivePlane, public SkyObject {
public:
    static constexpr float kDefaultRadius = 40.0f;
    static constexpr float kDefaultSize = 5.0f;

    SkyLuminary();

    // "Orbit" ("Position", "Radius", "Orientation"), "Body" ("Texture", "Size", "GlowTexture", "GlowScale",
    // "Color") and "Lights". False for a missing node, a luminary that has its material, an orbit whose radius is
    // not above 0 or whose offset is beyond half of it, or a value that is not a finite number.
    bool Load(const Qov::ConfigNode& node) override;
    // Places, turns and colours the body for the time of day; times beyond the day clamp the place, not the colour.
    void SetDayTime(float time) override;
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;

    // The place on the orbit at a day time (clamped to the day).
    Qov::Vector3 PositionAt(float time) const;
    float GetRiseAngle() const { return m_rise; }
    float GetSetAngle() const { return m_set; }
    float GetCircleRadius() const { return m_circleRadius; }
    const std::vector<LightObject*>& GetLights() const { return m_lights; }
    const Qov::PooledString& GetGlowTexture() const { return m_glowTexture; }
    float GetGlowScale() const { return m_glowScale; }
    const ColourTrack& GetColourTrack() const { return m_colour; }
    float GetSize() const { return m_size; }

protected:
    ~SkyLuminary() override;

private:
    bool LoadOrbit(const Qov::ConfigNode& orbit);
    bool LoadBody(const Qov::ConfigNode& body);
    void LoadLights(const Qov::ConfigNode& lights);
    void DropLights();

    float m_radius = kDefaultRadius;
    float m_circleRadius = kDefaultRadius;
    Qov::Vector3 m_axisX, m_axisY, m_normal;
    Qov::Vector3 m_centre;
    float m_rise = 0.0f;
    float m_set = 3.14159265f;
    float m_size = kDefaultSize;
    ColourTrack m_colour;
    std::vector<LightObject*> m_lights;
    Qov::PooledString m_glowTexture;
    float m_glowScale = 0.0f;
};

class SkySun : public SkyLuminary {
public:
    SkySun() = default;

    bool Load(const Qov::ConfigNode& node) override;
    // Only once loaded: the luminary's place, then the main sun light turned as the sun is.
    void SetDayTime(float time) override;
    // The sun's disc is drawn by its glow over the main view, not in the sky pass.
    void Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item) override;

    void SetTargetViewport(SkyViewport* viewport) { m_target = viewport; }
    SkyViewport* GetTargetViewport() const { return m_target; }
    LightObject* GetMainLight() const { return m_mainLight; }
    float GetDayTime() const { return m_dayTime; }
    // The kernel's sun glow this sun feeds; null without a render kernel.
    SkySunGlow* GetGlow() const { return m_glow; }

protected:
    ~SkySun() override;

private:
    SkySunGlow* m_glow = nullptr;
    LightObject* m_mainLight = nullptr;
    bool m_loaded = false;
    float m_dayTime = 0.5f;
    SkyViewport* m_target = nullptr;
};

} // namespace Trellan
