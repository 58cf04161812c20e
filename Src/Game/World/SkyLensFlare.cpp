/*
 * Strings sprite rings along the line from the sun's place on screen through a centre point and
 * draws them in an overlay of their own. Load reads the settings, makes the overlay and fills it
 * with rings; from then on Recompute does the placing, scaling and fading, and camera turns, new
 * viewport rectangles and day time changes all lead to it. Update runs it only when the sun's
 * visibility no longer matches m_visible. Colour takes its own path through SetDayTime: the
 * flare's track goes before a ring's, and a ring's before the sun's. The overlay is on only while
 * m_enabled and m_visible both hold.
 */
#include "Game/World/SkyLensFlare.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/World/MainViewport.h"
#include "Game/World/SkyLayers.h"
#include "Game/World/SkySun.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace Trellan {

namespace {

// The value is missing (true, nothing read) or a number, or an array of n finite numbers.
bool ReadNumbers(const Qov::ConfigNode& node, const char* key, float* out, int n)
{
    const Qov::ConfigNode* value = FindKey(node, key);
    if (!value)
        return true;
    // Numbers land in a local buffer first, so a failed read leaves the caller's defaults
    // untouched. The buffer holds four, so n must not exceed 4.
    float read[4] = {};
    if (value->HasChildren() || !IsFiniteNumbers(*value) || ReadFloats(*value, read, n) != n)
        return false;
    std::copy(read, read + n, out);
    return true;
}

// A single number is one key at time 0; children are keys named by their times. False for a value of another
// kind, a time or value that is not a finite number.
bool ReadFloatTrack(const Qov::ConfigNode& node, const char* key, FloatTrack& track)
{
    // Emptied before the lookup, so a missing key leaves an empty track, which ValueOr answers
    // with its fallback.
    track.Clear();
    const Qov::ConfigNode* value = FindKey(node, key);
    if (!value)
        return true;
    float number = 0.0f;
    if (!value->HasChildren())
    {
        if (!IsFiniteNumbers(*value) || ReadFloats(*value, &number, 1) != 1)
            return false;
        track.AddKey(0.0f, number);
        return true;
    }
    for (const Qov::ConfigNode* child : value->Children())
    {
        const char* name = child->GetNameText();
        float time = 0.0f;
        const size_t length = name ? std::strlen(name) : 0;
        const auto parsed = std::from_chars(name ? name : "", name ? name + length : nullptr, time);
        // The whole name has to be the time: "0.25" makes a key at 0.25, while "0.25s" stops short
        // of the end and is refused. from_chars also accepts "inf" and "nan", hence the separate
        // finite test.
        if (parsed.ec != std::errc() || parsed.ptr != name + length || !std::isfinite(time) ||
            !IsFiniteNumbers(*child) || ReadFloats(*child, &number, 1) != 1)
            return false;
        track.AddKey(time, number);
    }
    return true;
}

float ValueOr(const FloatTrack& track, float at, float fallback)
{
    return track.Keys().IsEmpty() ? fallback : track.Evaluate(at);
}

Qov::Display* KernelDisplay()
{
    ApplicationServices* application = Sky::GetApplication();
    Qov::RenderKernel* kernel = application ? application->GetRenderKernel() : nullptr;
    return kernel ? kernel->GetDisplay() : nullptr;
}

} // namespace

// ---- a ring

bool SkyLensFlareRing::Load(const Qov::ConfigNode& node)
{
    Qov::PooledString sprite;
    if (node.IsEmpty() || !ReadString(node, "Sprite", sprite) || sprite.IsNull() || sprite.IsEmpty())
        return false;
    if (!Qov::PathStaysInside(sprite.Text()))
    {
        SkyLog("the flare ring's sprite \"%s\" leaves the data folder", sprite.Text());
        return false;
    }
    float place = m_place, size = m_size, opacity = m_opacity;
    if (!ReadNumbers(node, "Position", &place, 1) || !ReadNumbers(node, "Size", &size, 1) ||
        !ReadNumbers(node, "Opacity", &opacity, 1))
        return false;
    ApplicationServices* application = Sky::GetApplication();
    Qov::ResourceDatabase* database =
        Qov::FindResourceDatabase(Qov::PooledString(application ? application->GetDatabaseName() : "Data"));
    const std::string name = std::string("Models/") + sprite.Text() + ".sprite";
    if (!SetSprite(KernelDisplay(), name.c_str(), database))
    {
        SkyLog("the flare ring's sprite \"%s\" does not load", name.c_str());
        return false;
    }
    m_place = place;
    m_size = size;
    m_opacity = opacity;
    m_colour.Clear();
    if (const Qov::ConfigNode* colour = FindKey(node, "Color"))
        ReadColourTrack(*colour, m_colour);
    SetAnchor(Qov::kSpriteAnchorCentre);
    Parameters().scale = size;
    MarkDirty();
    return true;
}

// Alpha is left out because Recompute owns it, as the product of the opacities.
void SkyLensFlareRing::SetColour(const Qov::Vector4& colour)
{
    Qov::Colour& c = Parameters().colour;
    c.r = colour.x;
    c.g = colour.y;
    c.b = colour.z;
    MarkDirty();
}

void SkyLensFlareRing::SetDayTime(float time)
{
    if (!m_colour.Keys().IsEmpty())
    {
        SetColour(m_colour.Evaluate(FloatTrack::WrapTime(time)));
        return;
    }
    // Without a track of its own the ring copies the sun material's emissive as it stands now, so
    // the sun has to be given its time first for both to match. A sun without a material gives
    // white; no sun leaves the colour as it was.
    const SkySun* sun = m_sky ? m_sky->GetSun() : nullptr;
    if (!sun)
        return;
    Qov::Vector4 white(1.0f, 1.0f, 1.0f, 1.0f);
    if (Qov::Material* material = sun->GetMaterial())
    {
        const Qov::Colour& e = material->GetDisplayMaterial().emissive;
        white = Qov::Vector4(e.r, e.g, e.b, e.a);
    }
    SetColour(white);
}

// ---- the ring layer

SkyLensFlare::RingManager::RingManager() : SpriteManager(Qov::PooledString("LensFlareRings"), Sky::kFlareRingOrder)
{
    SetUnitProjection(true);
}

void SkyLensFlare::RingManager::Draw()
{
    Qov::Display* display = GetDisplay();
    if (!display || !display->GetContext())
        return;
    if (rect.width > 0 && rect.height > 0)
    {
        Qov::Display::DisplayContext& c = *display->GetContext();
        // The rectangle counts y from the top, the display from the bottom: at a display height of
        // 1080, a rectangle with y 100 and height 800 starts at 1080 - 900 = 180.
        const Qov::DisplayRect place{rect.x, display->GetHeight() - (rect.y + rect.height), rect.width, rect.height};
        if (!(c.viewport == place))
        {
            display->SetViewport(place);
            c.viewport = place;
        }
        display->SetScissorCached(place);
    }
    SpriteManager::Draw();
}

// ---- the flare

SkyLensFlare::SkyLensFlare(Sky* sky) : m_sky(sky) {}

SkyLensFlare::~SkyLensFlare() { Drop(); }

void SkyLensFlare::Drop()
{
    // The flare owns the layer and the rings. The layer goes first, so that it never holds a ring
    // already deleted.
    delete m_layer;
    m_layer = nullptr;
    for (SkyLensFlareRing* ring : m_rings)
        delete ring;
    m_rings.clear();
}

bool SkyLensFlare::Load(const Qov::ConfigNode& node)
{
    // Set ahead of each check, so that whichever return is taken leaves its reason for GetFault.
    m_fault = "the block is empty";
    if (node.IsEmpty())
        return false;
    // An empty block has left the former flare standing; from here on a failure leaves no layer,
    // and Recompute and Show then do nothing.
    Drop();
    float centre[2] = {0.5f, 0.5f};
    float extend = 1.0f, maxDistance = kDefaultMaxDistance;
    m_fault = "a value is not of its kind or not a finite number";
    if (!ReadNumbers(node, "Center", centre, 2) || !ReadNumbers(node, "Extend", &extend, 1) ||
        !ReadNumbers(node, "MaxDistance", &maxDistance, 1) || !ReadFloatTrack(node, "Opacity", m_opacity) ||
        !ReadFloatTrack(node, "DayTimeOpacity", m_dayTimeOpacity) || !ReadFloatTrack(node, "Size", m_size))
        return false;
    // Every ring's place and opacity divide by it.
    m_fault = "its \"MaxDistance\" is not above 0";
    if (!(maxDistance > 0.0f))
        return false;
    m_fault = "";
    m_centre = Qov::Vector2(centre[0], centre[1]);
    m_extend = extend;
    m_maxDistance = maxDistance;
    m_colour.Clear();
    if (const Qov::ConfigNode* colour = FindKey(node, "Color"))
        ReadColourTrack(*colour, m_colour);

    m_layer = new RingManager();
    m_layer->SetEnabled(false);
    ApplicationServices* application = Sky::GetApplication();
    if (MainViewport* view = application ? application->GetMainViewport() : nullptr)
        view->GetViewRect(m_layer->rect.x, m_layer->rect.y, m_layer->rect.width, m_layer->rect.height);
    m_enabled = true;
    m_visible = false;

    const Qov::PooledString ringKey("Ring");
    for (const Qov::ConfigNode* child : node.Children())
    {
        if (child->GetName() != ringKey.Handle())
            continue;
        auto* ring = new SkyLensFlareRing(m_sky);
        // A ring that fails to load is dropped alone; the flare still loads with the others.
        if (!ring->Load(*child))
        {
            delete ring;
            continue;
        }
        m_rings.push_back(ring);
        m_layer->Add(ring);
        m_layer->RequestSort();
    }
    Recompute();
    return true;
}

bool SkyLensFlare::IsSunVisibleIn(const Sky* sky)
{
    const SkySun* sun = sky ? sky->GetSun() : nullptr;
    SkyScene* background = sky ? sky->GetBackground() : nullptr;
    const Qov::Camera* camera = background ? background->GetCamera() : nullptr;
    if (!sun || !camera)
        return false;
    ApplicationServices* application = Sky::GetApplication();
    const MainViewport* view = application ? application->GetMainViewport() : nullptr;
    if (view && view->IsCameraUnderWater())
        return false;
    const Qov::Vector3& centre = sun->GetPosition();
    const float radius = 1.5f * sun->GetRadius();
    const Qov::Plane* planes = camera->GetPlanes();
    for (int i = 0; i < 6; ++i)
    {
        // The sun is out of view only when it lies behind one plane by the whole margin: with a
        // margin of 15, a distance of -10 still counts as visible and -15 does not.
        const float distance = planes[i].DistanceTo(centre);
        if (distance < 0.0f && -distance >= radius)
            return false;
    }
    return true;
}

bool SkyLensFlare::GetSunScreenPosition(Qov::Vector2& out) const
{
    const SkySun* sun = m_sky ? m_sky->GetSun() : nullptr;
    SkyScene* background = m_sky ? m_sky->GetBackground() : nullptr;
    const Qov::Camera* camera = background ? background->GetCamera() : nullptr;
    if (!sun || !camera)
        return false;
    // A copy, because WorldToScreen writes its result over the point. The near test is needed even
    // after IsSunVisible, whose margin lets a centre slightly behind a plane pass.
    Qov::Vector3 p = sun->GetPosition();
    // A place on or behind the eye's plane has no screen place.
    if (camera->GetPlanes()[Qov::Camera::kNear].DistanceTo(p) <= 0.0001f)
        return false;
    camera->WorldToScreen(p, -HUGE_VALF);
    out = Qov::Vector2(p.x, p.y);
    return std::isfinite(p.x) && std::isfinite(p.y);
}

float SkyLensFlare::DistanceShare(const Qov::Vector2& sun) const
{
    const float dx = m_centre.x - sun.x, dy = m_centre.y - sun.y;
    // Capped before dividing, so the share stays within 0 to 1. For a centre of (0.5, 0.5) and a
    // sun at (0.8, 0.9) the distance is 0.5, which over 0.71 gives about 0.70.
    return std::min(std::sqrt(dx * dx + dy * dy), m_maxDistance) / m_maxDistance;
}

void SkyLensFlare::Show()
{
    if (m_layer)
        m_layer->SetEnabled(m_enabled && m_visible);
}

void SkyLensFlare::Recompute()
{
    if (!m_layer)
        return;
    Qov::Vector2 s;
    if (!IsSunVisible() || !GetSunScreenPosition(s))
    {
        m_visible = false;
        m_layer->SetEnabled(false);
        return;
    }
    const Qov::Vector2 d(m_centre.x - s.x, m_centre.y - s.y);
    const float q = DistanceShare(s);
    const float sizeFactor = ValueOr(m_size, q, 1.0f);
    const float opacity = ValueOr(m_opacity, q, 1.0f);
    const float dayOpacity = ValueOr(m_dayTimeOpacity, FloatTrack::WrapTime(m_dayTime), 1.0f);
    for (SkyLensFlareRing* ring : m_rings)
    {
        const float factor = dayOpacity * opacity;
        ring->SetOpacityFactor(factor);
        Qov::SpriteParameters& p = ring->Parameters();
        p.colour.a = factor * ring->GetOpacity();
        p.scale = sizeFactor * ring->GetSize();
        // With an extend of 1, place 0.5 gives 1, the centre, and place 1 gives 2, the mirror
        // point. For a sun at (0.2, 0.7) and a centre of (0.5, 0.5), place 1 lands at (0.8, 0.3),
        // which the flip below turns into (0.8, 0.7), as sprites count y downward.
        const float along = (1.0f + m_extend) * ring->GetPlace();
        p.position.x = s.x + along * d.x;
        p.position.y = 1.0f - (s.y + along * d.y);
        ring->SetDepth(-ring->GetPlace());
        ring->MarkDirty();
    }
    m_visible = true;
    Show();
}

void SkyLensFlare::Update(float)
{
    // Catches changes that come without a camera turn, such as diving under water. While the sun
    // passes the plane test but has no screen place, m_visible stays false and each update tries
    // again.
    if (IsSunVisible() != m_visible)
        Recompute();
}

// The argument goes unused: Recompute reads the sky's own camera, which must already have been
// turned.
void SkyLensFlare::SetCameraOrientation(const Qov::Quaternion&) { Recompute(); }

void SkyLensFlare::SetViewportRect(const Qov::Rect& rect)
{
    if (m_layer)
        m_layer->rect = rect;
    Recompute();
}

void SkyLensFlare::SetEnabled(bool on)
{
    if (m_enabled == on)
        return;
    // Recompute goes on while the flare is disabled, so switching it on shows the rings where they
    // belong at once.
    m_enabled = on;
    Show();
}

void SkyLensFlare::SetDayTime(float time)
{
    m_dayTime = time;
    Recompute();
    if (!m_colour.Keys().IsEmpty())
    {
        const Qov::Vector4 colour = m_colour.Evaluate(FloatTrack::WrapTime(time));
        for (SkyLensFlareRing* ring : m_rings)
            ring->SetColour(colour);
        return;
    }
    for (SkyLensFlareRing* ring : m_rings)
        ring->SetDayTime(time);
}

} // namespace Trellan
