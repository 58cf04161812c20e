/*
 * Projects an animated caustic pattern, cycling through a fixed set of texture frames, while the
 * camera is under water. The constructor fetches the frames and sets defaults, and Load replaces
 * those settings with what a level's caustic file holds. From then on Update advances the frame,
 * the orbiting direction and the scroll offsets, while OnDayTime recolours the light from key
 * tracks. Render decides whether anything is drawn at all, and ComputeTextureMatrix adds the
 * offsets that Update left behind.
 */
#include "Game/World/TrxTextureProjector.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Objects/ConfigKeys.h"
#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/Texture.h"
#include "Qov/RenderSystem/TextureManager.h"

#include <cmath>
#include <cstdio>

namespace Trellan {

namespace {

Qov::LogSource* CausticLog() { return Qov::Log::GetSource("Caustics"); }

// Two digits with a leading zero: index 7 gives "Models/caust07.texture", 22 characters, which
// fits the 32 of the buffer. Taking the array by reference keeps sizeof at the full 32.
void FrameName(int index, char (&name)[32]) { std::snprintf(name, sizeof name, "Models/caust%02d.texture", index); }

// The frame from the texture manager; null when the database has no such texture (the manager would hand out
// its stand-in, which is no caustic pattern).
Qov::Texture* FetchFrame(Qov::TextureManager& textures, Qov::ResourceDatabase* database, int index)
{
    char name[32];
    FrameName(index, name);
    Qov::Texture* texture = textures.GetTexture(database, name);
    if (!texture)
        return nullptr;
    Qov::Texture* standIn = textures.GetSubstituteTexture();
    const bool missing = texture == standIn;
    if (standIn)
        standIn->Release();
    if (missing)
    {
        texture->Release();
        return nullptr;
    }
    return texture;
}

// A key's number when it is there and finite; a value that is no finite number is refused with a log line.
bool ReadFinite(const Qov::ConfigNode& node, const char* key, float& out, const char* file)
{
    // Callers rely on the output staying untouched whenever this returns false, since they pass in
    // defaults or live fields. An absent key is silent; a present but unusable one is logged.
    const Qov::ConfigNode* value = FindKey(node, key);
    if (!value)
        return false;
    if (!IsFiniteNumbers(*value) || (value->GetKind() != Qov::ConfigValueKind::Int &&
                                     value->GetKind() != Qov::ConfigValueKind::Float))
    {
        Qov::Log::Print(CausticLog(), "%s: \"%s\" is no finite number and is left as it was\n", file, key);
        return false;
    }
    value->GetFloat(out);
    return true;
}

// Appends the keys of a float track: a single number is one key at time 0; otherwise each child is a key whose
// name is its time. Keys that are not finite numbers are left out.
void ReadFloatTrack(const Qov::ConfigNode& node, Qov::KeyTrack<float>& track)
{
    const Qov::ConfigValueKind kind = node.GetKind();
    if (kind == Qov::ConfigValueKind::Int || kind == Qov::ConfigValueKind::Float ||
        kind == Qov::ConfigValueKind::FloatArray || kind == Qov::ConfigValueKind::IntArray)
    {
        // An array counts as a single number here: just its first element is read, as the key at
        // time 0.
        float value = 0.0f;
        if (IsFiniteNumbers(node) && ReadFloats(node, &value, 1) == 1)
            track.AddKey(0.0f, value);
        return;
    }
    for (const Qov::ConfigNode* key : node.Children())
    {
        const float time = KeyTimeOrZero(*key);
        float value = 0.0f;
        if (std::isfinite(time) && IsFiniteNumbers(*key) && ReadFloats(*key, &value, 1) == 1)
            track.AddKey(time, value);
    }
}

} // namespace

TrxTextureProjector::TrxTextureProjector(Qov::RenderKernel* kernel, ApplicationServices* application)
    : TextureProjector(kernel, false, nullptr, true), m_application(application)
{
    Qov::TextureManager* textures = kernel ? kernel->GetTextureManager() : nullptr;
    Qov::ResourceDatabase* database =
        Qov::FindResourceDatabase(Qov::PooledString(application ? application->GetDatabaseName() : "Data"));
    // Without a texture manager the frames are not filled in; a frame the database lacks is stored
    // as null, and Update copes with that.
    if (textures)
        for (int i = 0; i < kFrameCount; ++i)
            m_frames[i] = FetchFrame(*textures, database, i);
    SetTexture(m_frames[0]);
    SetFieldOfView(90.0f, 90.0f);
    SetRange(1000.0f);
    SetPosition(Qov::Vector3(0.0f, 0.0f, 800.0f));
    textureScale = 128.0f;
    colour = Qov::Colour{0.1f, 0.1f, 0.1f, 0.1f};
    if (application)
        application->AddDayTimeObserver(this, 0);
}

TrxTextureProjector::~TrxTextureProjector()
{
    // The base class lets go of its current texture first, as that may be one of the frames
    // released below.
    SetTexture(nullptr);
    for (Qov::Texture*& frame : m_frames)
        if (frame)
        {
            frame->Release();
            frame = nullptr;
        }
}

std::string TrxTextureProjector::CausticFilePath(const char* database, const char* levelName)
{
    // An empty result means refusal, for a missing name as well as for one that would lead out of
    // the folder. The database falls back to "Data", so its folder is then "Data:Objects".
    if (!levelName || !*levelName || !Qov::PathStaysInside(levelName))
        return std::string();
    Qov::PathBuffer path((std::string(database ? database : "Data") + ":Objects").c_str());
    if (!Qov::PathAppend(path, levelName))
        return std::string();
    return std::string(static_cast<const char*>(path)) + ".caustic.txt";
}

bool TrxTextureProjector::Load(const char* levelName)
{
    if (!levelName || !*levelName)
        return false;
    const char* database = m_application ? m_application->GetDatabaseName() : "Data";
    const std::string path = CausticFilePath(database, levelName);
    if (path.empty())
    {
        Qov::Log::Print(CausticLog(), "The caustic file of the level \"%s\" would lie outside %s:Objects; the "
                                      "caustics keep their settings\n",
                        levelName ? levelName : "", database);
        return false;
    }
    Qov::ConfigParser parser;
    const int result = parser.Load(path.c_str());
    // A file that cannot be read gives false without a log line, unlike one that was read but does
    // not parse.
    if (result == Qov::ConfigParser::kUnreadable)
        return false;
    if (result != Qov::ConfigParser::kLoaded || !parser.GetRoot())
    {
        const char* why = parser.GetErrorText();
        Qov::Log::Print(CausticLog(), "%s: %s; the caustics keep their settings\n", path.c_str(),
                        why && *why ? why : "the file does not parse");
        return false;
    }
    // Settings are touched only from here on, after a successful parse, so each failure above
    // leaves them as they were.
    LoadFrom(*parser.GetRoot(), path.c_str());
    return true;
}

void TrxTextureProjector::LoadFrom(const Qov::ConfigNode& root, const char* file)
{
    float fieldOfView = 0.0f;
    if (ReadFinite(root, "FOV", fieldOfView, file))
        SetFieldOfView(fieldOfView, fieldOfView);
    float range = 0.0f;
    if (ReadFinite(root, "Range", range, file))
        SetRange(range);
    // The live field is passed directly: an absent or refused key keeps the current scale.
    ReadFinite(root, "Scale", textureScale, file);
    if (const Qov::ConfigNode* value = FindKey(root, "Color"))
    {
        // The fourth value starts at 1, so three numbers are enough: 0.2, 0.3, 0.4 becomes (0.2,
        // 0.3, 0.4, 1).
        float c[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        if (!IsFiniteNumbers(*value) || ReadFloats(*value, c, 4) < 3)
            Qov::Log::Print(CausticLog(), "%s: \"Color\" is not three or four finite numbers and is left as it was\n",
                            file);
        else
            colour = Qov::Colour{c[0], c[1], c[2], c[3]};
    }
    if (const Qov::ConfigNode* value = FindKey(root, "Amount"))
    {
        // A key without a value stands for the usual amount.
        float amount = 0.1f;
        // Read after "Color", so a usable amount replaces that colour in all four channels, alpha
        // included. A refused value leaves the colour alone.
        if (value->GetKind() == Qov::ConfigValueKind::None || ReadFinite(root, "Amount", amount, file))
            colour = Qov::Colour{amount, amount, amount, amount};
    }
    if (const Qov::ConfigNode* value = FindKey(root, "ColorKeyFrame"))
        ReadColourTrack(*value, m_colourTrack);
    if (const Qov::ConfigNode* value = FindKey(root, "AmountKeyFrame"))
        ReadFloatTrack(*value, m_amountTrack);
    float height = GetPosition().z;
    // This has to come before the orbit, whose height is added to the projector's. Setting it also
    // puts x and y at 0.
    if (ReadFinite(root, "Height", height, file))
        SetPosition(Qov::Vector3(0.0f, 0.0f, height));
    ReadFinite(root, "Delay", m_frameDelay, file);
    if (const Qov::ConfigNode* orbit = FindKey(root, "Orbit"))
    {
        float cycle = 10.0f, radius = 1.0f, lift = 50.0f;
        ReadFinite(*orbit, "Cycle", cycle, file);
        ReadFinite(*orbit, "Radius", radius, file);
        ReadFinite(*orbit, "Height", lift, file);
        if (cycle > 0.0f)
        {
            // The orbit's period in seconds; a period of 0 would make the speed and then the beam's direction
            // infinite.
            m_orbitOn = true;
            m_orbitSpeed = 1.0f / cycle;
            m_orbitRadius = radius;
            // The lift is relative to the projector: at height 600 with a lift of 50 the orbiting
            // point lies at 650.
            m_orbitHeight = GetPosition().z + lift;
        }
        else
            Qov::Log::Print(CausticLog(), "%s: the orbit's \"Cycle\" %g is not above 0; the caustics do not orbit\n",
                            file, double(cycle));
    }
    if (const Qov::ConfigNode* scroll = FindKey(root, "Scroll"))
    {
        // The presence of the node alone turns scrolling on; a cycle that is not given keeps its
        // present value.
        m_scrollOn = true;
        ReadFinite(*scroll, "UCycle", m_uCycle, file);
        ReadFinite(*scroll, "VCycle", m_vCycle, file);
    }
}

void TrxTextureProjector::Update(float dt)
{
    m_frameTimer += dt;
    if (m_frameTimer > m_frameDelay)
    {
        // The timer restarts at 0 and drops any excess, so a call moves on by one frame at most:
        // with a delay of 0.1, a step of 0.25 still shows just the next frame.
        m_frameTimer = 0.0f;
        m_projectedFrame = m_frameCounter;
        Qov::Texture* frame = m_frames[m_frameCounter];
        SetTexture(frame);
        // One bit per frame keeps the message to a single line for each missing frame, however
        // often the cycle returns to it. Frame 3, for example, sets the bit worth 8.
        if (!frame && !(m_missingLogged & (1u << m_frameCounter)))
        {
            m_missingLogged |= 1u << m_frameCounter;
            char name[32];
            FrameName(m_frameCounter, name);
            Qov::Log::Print(CausticLog(), "The caustic frame \"%s\" is missing; the caustics show nothing for its "
                                          "period\n",
                            name);
        }
        m_frameCounter = m_frameCounter + 1 < kFrameCount ? m_frameCounter + 1 : 0;
    }
    if (m_orbitOn)
    {
        m_orbitAngle += dt * m_orbitSpeed;
        // The point circles above the projector and the beam's axis is turned along the line to
        // it. At angle 0, with radius 1 and lift 50, that direction is (0, 1, 50), close to the z
        // axis, so the x axis passed along is far from parallel to it.
        const Qov::Vector3 point(std::sin(m_orbitAngle) * m_orbitRadius, std::cos(m_orbitAngle) * m_orbitRadius,
                                 m_orbitHeight);
        SetOrientation(Qov::Quaternion::FromDirectionZ(point - GetPosition(), Qov::Vector3(1.0f, 0.0f, 0.0f)));
    }
    if (m_scrollOn)
    {
        m_scrollTimer += dt;
        // The offset counts whole cycles and is not wrapped: 6 seconds at a cycle of 4 give 1.5. A
        // cycle of 0 means no movement on that axis and avoids the division.
        m_uOffset = m_uCycle != 0.0f ? m_scrollTimer / m_uCycle : 0.0f;
        m_vOffset = m_vCycle != 0.0f ? m_scrollTimer / m_vCycle : 0.0f;
    }
}

void TrxTextureProjector::OnDayTime(float time)
{
    if (!m_colourTrack.Keys().IsEmpty())
    {
        const Qov::Vector4 c = m_colourTrack.Evaluate(time);
        colour = Qov::Colour{c.x, c.y, c.z, c.w};
    }
    // Evaluated last, so the amount track wins when both have keys: 0.3 sets all four channels to
    // 0.3. With both tracks empty the loaded colour stays.
    if (!m_amountTrack.Keys().IsEmpty())
    {
        const float a = m_amountTrack.Evaluate(time);
        colour = Qov::Colour{a, a, a, a};
    }
}

void TrxTextureProjector::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    // The caustics are left out of the reflection pass and whenever the camera is above water.
    // Without an application neither can be asked, so nothing is drawn.
    if (!m_application || m_application->IsReflectionPass() || !m_application->IsCameraUnderWater())
        return;
    TextureProjector::Render(viewport, matrix);
}

void TrxTextureProjector::ComputeTextureMatrix(Qov::Display& display, const Qov::Matrix4& world,
                                               Qov::ViewPort* viewport)
{
    // The base class must compute the matrix first, because the scroll is combined with its
    // result. Without scrolling that result stands unchanged.
    TextureProjector::ComputeTextureMatrix(display, world, viewport);
    if (!m_scrollOn)
        return;
    Qov::Matrix4 scroll;
    // Elements 12 and 13 are the translation in u and v; the other elements keep what the default
    // constructor gives them.
    scroll.m[12] = m_uOffset;
    scroll.m[13] = m_vOffset;
    scroll.MultiplyInPlace(MutableTextureMatrix());
    MutableTextureMatrix() = scroll;
}

} // namespace Trellan
