/*
 * Carries a body around a tilted circle in the course of the day, along with its disc, its lights
 * and, for the sun, a glow. Load takes the orbit first, since it yields the axes and the rise and
 * set angles, then the disc with its material, then the lights. PositionAt turns a day time of 0
 * to 1 into a place on the arc from rise to set, and SetDayTime moves, turns and tints the disc
 * from it. SkySun adds a main light that copies its orientation, and hands its disc to the glow
 * instead of drawing it.
 */
#include "Game/World/SkySun.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/Render/LightObject.h"
#include "Game/World/MainViewport.h"
#include "Game/World/SkyLayers.h"
#include "Game/World/SkySunGlow.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Math/Matrix3.h"
#include "Qov/RenderSystem/MaterialManager.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>

namespace Trellan {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

// Numbers the bodies' materials, so that each gets a name of its own and tinting one does not tint
// another.
std::atomic<uint32_t> s_luminaryCount{0};

// An angle brought into [0, 2 pi).
float Around(float angle)
{
    angle = std::fmod(angle, kTwoPi);
    return angle < 0.0f ? angle + kTwoPi : angle;
}

Qov::Vector3 Column(const Qov::Matrix3& m, int column)
{
    return Qov::Vector3(m.At(0, column), m.At(1, column), m.At(2, column));
}

// Up to n numbers of a key, all finite; false (nothing written) otherwise. True for a missing key.
bool ReadFiniteKey(const Qov::ConfigNode& node, const char* key, float* out, int n)
{
    const Qov::ConfigNode* value = FindKey(node, key);
    if (!value)
        return true;
    float read[4] = {};
    if (!IsFiniteNumbers(*value) || ReadFloats(*value, read, n) != n)
        return false;
    std::copy(read, read + n, out);
    return true;
}

} // namespace

SkyLuminary::SkyLuminary()
{
    // The default orbit: upright through east, overhead and west.
    LoadOrbit(Qov::ConfigNode::Empty);
}

SkyLuminary::~SkyLuminary() { DropLights(); }

// Undoes LoadLights step by step: out of the application's list, then out of the parent. Release
// comes last because the steps before it still use the light.
void SkyLuminary::DropLights()
{
    ApplicationServices* application = Sky::GetApplication();
    for (LightObject* light : m_lights)
    {
        if (application)
            application->UnregisterLight(light);
        if (Qov::Particle* parent = light->GetParent())
            parent->RemoveChild(light);
        light->Release();
    }
    m_lights.clear();
}

bool SkyLuminary::LoadOrbit(const Qov::ConfigNode& orbit)
{
    float offset = 0.0f, radius = kDefaultRadius;
    float euler[3] = {kPi / 2.0f, 0.0f, 0.0f};
    if (!ReadFiniteKey(orbit, "Position", &offset, 1) || !ReadFiniteKey(orbit, "Radius", &radius, 1) ||
        !ReadFiniteKey(orbit, "Orientation", euler, 3))
        return false;
    // Capping the offset at half the radius keeps the circle from shrinking below about 0.87 of
    // the radius. Nothing has been written yet, so a refused orbit leaves the former one in force.
    if (!(radius > 0.0f) || std::fabs(offset) > radius * 0.5f)
        return false;
    Qov::Matrix3 axes;
    Qov::Quaternion::FromEuler(euler[0], euler[1], euler[2]).ToMatrix3(axes);
    m_axisX = Column(axes, 0);
    m_axisY = Column(axes, 1);
    m_normal = Column(axes, 2);
    m_radius = radius;
    // The orbit is the sphere of the given radius cut by a plane: radius 100 and offset 50 give a
    // circle of about 86.6, its centre 50 along the normal.
    m_centre = m_normal * offset;
    m_circleRadius = std::sqrt(radius * radius - offset * offset);
    // Stands for the whole circle wherever no two crossings with the horizon are found: the plane
    // nearly level, its line clear of the horizon circle or just touching it.
    m_rise = 0.0f;
    m_set = kTwoPi;
    const Qov::Vector3& n = m_normal;
    if (!(std::fabs(n.x) > 0.01f || std::fabs(n.y) > 0.01f))
        return true;
    // Where the orbit's plane meets the horizon plane: a line, cut with the horizon circle.
    const float d = n.Dot(m_centre);
    // At z = 0 the plane is n.x * x + n.y * y = d. It is solved for a coordinate whose factor is
    // large enough to divide by, such as x = a * y + b, and put into x * x + y * y = radius *
    // radius.
    const bool solveForY = std::fabs(n.x) >= 0.01f;
    const float a = solveForY ? -n.y / n.x : -n.x / n.y;
    const float b = solveForY ? d / n.x : d / n.y;
    const float qa = a * a + 1.0f, qb = 2.0f * a * b, qc = b * b - radius * radius;
    const float disc = qb * qb - 4.0f * qa * qc;
    if (disc < 0.0f)
        return true;
    const float r1 = (-qb + std::sqrt(disc)) / (2.0f * qa), r2 = (-qb - std::sqrt(disc)) / (2.0f * qa);
    if (!(std::fabs(r1 - r2) > 0.0001f))
        return true;
    auto angleOf = [this, solveForY, a, b](float root) {
        const Qov::Vector3 p = solveForY ? Qov::Vector3(a * root + b, root, 0.0f) : Qov::Vector3(root, a * root + b, 0.0f);
        Qov::Vector3 dir = p - m_centre;
        const float length = dir.Length();
        dir = length > 0.0f ? dir * (1.0f / length) : dir;
        return Around(std::atan2(m_axisY.Dot(dir), m_axisX.Dot(dir)));
    };
    const float a1 = angleOf(r1), a2 = angleOf(r2);
    // The crossings split the circle into two arcs, and the height at the middle tells which one
    // is up. Angles 0.5 and 2.5 are tested at 1.5: above the horizon, the day runs from 0.5 to
    // 2.5; below, from 2.5 through 0 to 0.5.
    const float middle = 0.5f * (a1 + a2);
    const Qov::Vector3 m = m_centre + (m_axisX * std::cos(middle) + m_axisY * std::sin(middle)) * m_circleRadius;
    m_rise = m.z > 0.0f ? std::fmin(a1, a2) : std::fmax(a1, a2);
    m_set = m.z > 0.0f ? std::fmax(a1, a2) : std::fmin(a1, a2);
    return true;
}

bool SkyLuminary::LoadBody(const Qov::ConfigNode& body)
{
    Qov::RenderKernel* kernel = Sky::GetApplication() ? Sky::GetApplication()->GetRenderKernel() : nullptr;
    Qov::MaterialManager* manager = kernel ? kernel->GetMaterialManager() : nullptr;
    if (!manager)
        return false;
    float size = kDefaultSize, glowScale = m_glowScale;
    if (!ReadFiniteKey(body, "Size", &size, 1) || !ReadFiniteKey(body, "GlowScale", &glowScale, 1) || !(size > 0.0f))
        return false;
    Qov::PooledString texture, glow;
    ReadString(body, "Texture", texture);
    ReadString(body, "GlowTexture", glow);
    for (const Qov::PooledString* name : {&texture, &glow})
        if (!name->IsNull() && !name->IsEmpty() && !Qov::PathStaysInside(name->Text()))
        {
            SkyLog("the sun's texture \"%s\" leaves the data folder", name->Text());
            return false;
        }
    char name[64];
    std::snprintf(name, sizeof name, "skyLum%08Xm.onetex", unsigned(s_luminaryCount.fetch_add(1) + 1));
    Qov::Material* material = nullptr;
    if (manager->GetMaterial(material, name) != 0 || !material)
    {
        if (material)
            material->Release();
        return false;
    }
    if (!texture.IsNull() && !texture.IsEmpty())
    {
        ApplicationServices* application = Sky::GetApplication();
        Qov::ResourceDatabase* database = Qov::FindResourceDatabase(
            Qov::PooledString(application ? application->GetDatabaseName() : "Data"));
        material->SetTextureByName(Qov::Material::kDiffuseChannel, database,
                                   (std::string("Models/") + texture.Text()).c_str(), 0);
    }
    material->GetDisplayMaterial().ambient = Qov::Colour{0.0f, 0.0f, 0.0f, 1.0f};
    material->SetTwoSided(true);
    const bool made = CreateWithMaterial(kernel, material, size, size, 1, 1, false);
    // The local reference ends here whether or not the plane was made. A made plane hands the
    // material back through GetMaterial, by which Load tells that a body exists and refuses a
    // second one.
    material->Release();
    if (!made)
        return false;
    m_size = size;
    if (!glow.IsNull() && !glow.IsEmpty())
        m_glowTexture = Qov::PooledString((std::string("Models/") + glow.Text()).c_str());
    m_glowScale = glowScale;
    m_colour.Clear();
    if (const Qov::ConfigNode* colour = FindKey(body, "Color"))
        ReadColourTrack(*colour, m_colour);
    return true;
}

void SkyLuminary::LoadLights(const Qov::ConfigNode& lights)
{
    ApplicationServices* application = Sky::GetApplication();
    Level* level = Sky::GetLevel();
    const Qov::PooledString lightKey("Light");
    for (const Qov::ConfigNode* item : lights.Children())
    {
        if (item->GetName() != lightKey.Handle())
            continue;
        auto* light = new LightObject();
        if (!light->Load(*item))
        {
            light->Release();
            continue;
        }
        m_lights.push_back(light);
        if (application)
            application->RegisterLight(light);
        if (level)
            level->AttachToScene(Level::kCommon, light);
    }
}

bool SkyLuminary::Load(const Qov::ConfigNode& node)
{
    if (node.IsEmpty() || GetMaterial())
        return false;
    if (const Qov::ConfigNode* orbit = FindKey(node, "Orbit"); orbit && !LoadOrbit(*orbit))
        return false;
    if (const Qov::ConfigNode* body = FindKey(node, "Body"); body && !LoadBody(*body))
        return false;
    if (const Qov::ConfigNode* lights = FindKey(node, "Lights"))
        LoadLights(*lights);
    SetDayTime(0.5f);
    return true;
}

Qov::Vector3 SkyLuminary::PositionAt(float time) const
{
    const float c = time < 0.0f ? 0.0f : (time > 1.0f ? 1.0f : time);
    // A set angle below the rise means the arc passes 0, so a full turn is added: rise 2.5 and set
    // 0.5 span about 4.28, and at time 1 the angle 6.78 is brought back to 0.5. Time is clamped,
    // not wrapped, so 1.25 stands at the set.
    const float span = m_set > m_rise ? m_set - m_rise : m_set - m_rise + kTwoPi;
    float angle = m_rise + c * span;
    if (angle >= kTwoPi)
        angle -= kTwoPi;
    return m_centre + (m_axisX * std::cos(angle) + m_axisY * std::sin(angle)) * m_circleRadius;
}

void SkyLuminary::SetDayTime(float time)
{
    const Qov::Vector3 p = PositionAt(time);
    Qov::Quaternion turn;
    const float length = p.Length();
    // Straight above or below, the axis (-dir.y, dir.x, 0) has no length to turn about, so the
    // orientation stays the default.
    if (!(std::fabs(p.x) < 0.01f && std::fabs(p.y) < 0.01f) && length > 0.0f)
    {
        // The shortest rotation from +z onto the direction of the place.
        const Qov::Vector3 dir = p * (1.0f / length);
        // Rounding can push the cosine just past 1, where acos gives no number.
        const float cosine = dir.z < -1.0f ? -1.0f : (dir.z > 1.0f ? 1.0f : dir.z);
        turn = Qov::Quaternion::FromAxisAngle(std::acos(cosine), Qov::Vector3(-dir.y, dir.x, 0.0f));
    }
    SetOrientation(turn);
    SetPosition(p);
    if (GetMaterial() && !m_colour.Keys().IsEmpty())
    {
        const Qov::Vector4 c = m_colour.Evaluate(Qov::KeyTrack<Qov::Vector4>::WrapTime(time));
        GetMaterial()->GetDisplayMaterial().emissive = Qov::Colour{c.x, c.y, c.z, c.w};
    }
}

void SkyLuminary::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    PrimitivePlane::Draw(display, layer, item);
}

// ---- the sun

SkySun::~SkySun()
{
    if (m_glow)
        m_glow->Release();
}

bool SkySun::Load(const Qov::ConfigNode& node)
{
    // Off until the load is complete: SetDayTime returns at once while it is false, so no time is
    // applied before the main light is chosen, nor after a load that failed.
    m_loaded = false;
    const bool loaded = SkyLuminary::Load(node);
    ApplicationServices* application = Sky::GetApplication();
    if (!m_glow && application)
        m_glow = SkySunGlow::Obtain(application->GetRenderKernel(), application->GetMainViewport());
    if (m_glow)
    {
        Qov::ResourceDatabase* database =
            Qov::FindResourceDatabase(Qov::PooledString(application->GetDatabaseName()));
        m_glow->SetGlowTexture(database, GetGlowTexture().IsNull() ? nullptr : GetGlowTexture().Text(),
                               GetGlowScale());
    }
    if (!loaded)
        return false;
    static const Qov::PooledString mainSun("MainSunLight");
    m_mainLight = nullptr;
    // Only a light without an orientation track of its own qualifies, since SetDayTime overwrites
    // the orientation of the chosen one. The first match wins.
    for (LightObject* light : GetLights())
        if (light->GetName() == mainSun && light->GetOrientationTrack().Keys().IsEmpty())
        {
            m_mainLight = light;
            break;
        }
    m_loaded = true;
    SetDayTime(0.5f);
    return true;
}

void SkySun::SetDayTime(float time)
{
    if (!m_loaded)
        return;
    SkyLuminary::SetDayTime(time);
    if (m_mainLight)
        m_mainLight->SetOrientation(GetOrientationQuaternion());
    m_dayTime = time;
}

void SkySun::Draw(Qov::Display* display, Qov::Layer* layer, const Qov::RenderItem& item)
{
    // The sun draws nothing itself: its disc goes to the glow with the last day time set, and only
    // for the target layer, so other layers get nothing.
    if (display && m_glow && layer && layer == m_target)
        m_glow->Add(*display, layer, GetMaterial(), GetChunk(), item.world, m_dayTime);
}

} // namespace Trellan
