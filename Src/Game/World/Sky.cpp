#include "Game/World/Sky.h"

#include "Game/Level/ApplicationServices.h"
#include "Game/Level/Level.h"
#include "Game/Objects/ConfigKeys.h"
#include "Game/World/MainViewport.h"
#include "Game/World/SkyLayers.h"
#include "Game/World/SkyLensFlare.h"
#include "Game/World/SkySun.h"
#include "Game/World/TrxHeightMap.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/Render3DFoundation/ShadowRender.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/GeometryChunkSingleStream.h"
#include "Qov/RenderSystem/LayerManager.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace Trellan {

namespace {

Level* s_level = nullptr;
ApplicationServices* s_application = nullptr;

// Depth and stencil: what a viewport would clear; a sky viewport never clears.
constexpr uint32_t kSkyClearMask = 6;
// The display's stencil buffer bit, its comparisons and operations.
constexpr uint32_t kClearStencil = 4;
constexpr int kCompareEqual = 3, kCompareAlways = 7;
constexpr int kKeep = 0, kReplace = 2;
// The stencil bit that marks the ground's pixels while the sky draws; the main view clears it after.
constexpr uint32_t kGroundBit = 0x80;

// The display's vertex layout of a position and a packed colour (Qov::PackedVertexPC).
constexpr int kColouredVertexLayout = 3;

Qov::Colour ToColour(const Qov::Vector4& v) { return Qov::Colour{v.x, v.y, v.z, v.w}; }

} // namespace

void SurroundTheEye(Qov::Sphere& sphere)
{
    sphere.m_centre = Qov::Vector3();
    sphere.m_radius = SkyScene::kNeverCulledRadius;
    sphere.m_horizontalRadius = SkyScene::kNeverCulledRadius;
}

// ---- the sky viewport

SkyViewport::SkyViewport(Qov::Camera* camera) : ViewPort(camera)
{
    SetClearStencil(0);
    SetClearFlags(kSkyClearMask);
    // Over the whole display of the kernel the viewport joined, until the main view's rectangle is set.
    if (auto* kernel = dynamic_cast<Qov::RenderKernel*>(Qov::LayerManager::GetCurrent()))
        if (Qov::Display* display = kernel->GetDisplay())
        {
            SetOrigin(0, 0);
            SetSize(display->GetWidth(), display->GetHeight());
        }
}

SkyViewport::~SkyViewport()
{
    if (m_owner)
        m_owner->m_viewport = nullptr;
}

void SkyViewport::Draw()
{
    Qov::Display* display = GetDisplay();
    if (!display)
        return;
    Qov::Display::DisplayContext& c = *display->GetContext();
    const Qov::Colour savedAmbient = c.ambient;
    const bool savedDepthTest = (c.flagsA & Qov::Display::DisplayContext::kDepthTest) != 0;
    const bool savedDepthWrite = (c.flagsA & Qov::Display::DisplayContext::kDepthWrite) != 0;
    const bool savedBlend = (c.flagsA & Qov::Display::DisplayContext::kBlend) != 0;
    const int32_t savedFogMode = c.fogMode;
    const float savedDensity = c.fogDensity, savedStart = c.fogStart, savedEnd = c.fogEnd;
    const Qov::Colour savedFogColour = c.fogColour;

    // The sky's own light: the application's scene ambient is left as it is stored.
    const Qov::Colour light = ToColour(ambient);
    if (!(c.ambient == light))
    {
        display->SetAmbientLight(light);
        c.ambient = light;
        c.packedAmbient = display->PackColour(light);
    }
    display->EnableDepthTestCached(false);
    display->EnableDepthWriteCached(false);
    const bool groundMarked = skipUnderGround && MarkGround(*display);
    display->SetBlendFuncCached(4, 5);
    display->EnableBlendCached(true);
    fog.Apply(*display, dayTime);

    // Queue order is the scene's order: each later layer covers the earlier ones.
    std::vector<Qov::RenderItem>& items = Items();
    for (size_t i = 0; i < items.size(); ++i)
    {
        const Qov::RenderItem item = items[i];
        if (item.element)
            item.element->Draw(display, this, item);
    }
    if (fogBelowHorizon)
        DrawHorizonFog(*display);
    if (groundMarked)
        UnmarkGround(*display);

    display->SetFogModeCached(savedFogMode);
    if (fog.mode != kFogNone)
    {
        if (c.fogDensity != savedDensity)
        {
            display->SetFogDensity(savedDensity);
            c.fogDensity = savedDensity;
        }
        if (c.fogStart != savedStart || c.fogEnd != savedEnd)
        {
            display->SetFogRange(savedStart, savedEnd);
            c.fogStart = savedStart;
            c.fogEnd = savedEnd;
        }
        if (!(c.fogColour == savedFogColour))
        {
            display->SetFogColour(savedFogColour);
            c.fogColour = savedFogColour;
        }
    }
    display->EnableBlendCached(savedBlend);
    if (!(c.ambient == savedAmbient))
    {
        display->SetAmbientLight(savedAmbient);
        c.ambient = savedAmbient;
        c.packedAmbient = display->PackColour(savedAmbient);
    }
    display->EnableDepthTestCached(savedDepthTest);
    display->EnableDepthWriteCached(savedDepthWrite);
}

bool SkyViewport::HorizonFogColour(Qov::Vector4& colour)
{
    ApplicationServices* application = Sky::GetApplication();
    const MainViewport* main = application ? application->GetMainViewport() : nullptr;
    if (!main || main->airFog.mode == kFogNone || main->IsCameraUnderWater())
        return false;
    // As the main view hands it to the display.
    colour = ColourAt(main->airFog.colour, main->dayTime, Qov::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    return true;
}

void SkyViewport::DrawHorizonFog(Qov::Display& display)
{
    Qov::Vector4 fogColour;
    Qov::Camera* camera = GetCamera();
    if (!camera || !HorizonFogColour(fogColour))
        return;
    constexpr int kRings = int(std::size(kHorizonFogRings));
    // The band's shape never changes: it is built once, two triangles for each side between each pair of
    // neighbouring rings in the world's axes (z up), each corner keeping its ring; each frame only recolours it.
    struct Band {
        std::vector<Qov::PackedVertexPC> corners;
        std::vector<uint8_t> ringOf;
    };
    static Band band = [] {
        constexpr float kDegrees = 3.14159265f / 180.0f;
        Band made;
        made.corners.reserve(size_t(kRings - 1) * kHorizonFogSides * 6);
        auto corner = [&](int r, int side) {
            const float elevation = kHorizonFogRings[r].elevation * kDegrees;
            const float radius = kHorizonFogRadius * std::cos(elevation);
            const float a = 360.0f * kDegrees * float(side % kHorizonFogSides) / float(kHorizonFogSides);
            const float height = kHorizonFogRadius * std::sin(elevation);
            made.corners.push_back(Qov::PackedVertexPC{{radius * std::cos(a), radius * std::sin(a), height}, 0});
            made.ringOf.push_back(uint8_t(r));
        };
        for (int r = 0; r + 1 < kRings; ++r)
            for (int side = 0; side < kHorizonFogSides; ++side)
                for (const auto& [ring, at] : {std::pair{r, side}, std::pair{r + 1, side}, std::pair{r + 1, side + 1},
                                               std::pair{r, side}, std::pair{r + 1, side + 1}, std::pair{r, side + 1}})
                    corner(ring, at);
        return made;
    }();
    uint32_t packed[kRings];
    for (int r = 0; r < kRings; ++r)
        packed[r] = display.PackColour(Qov::Colour{fogColour.x, fogColour.y, fogColour.z, kHorizonFogRings[r].alpha});
    for (size_t i = 0; i < band.corners.size(); ++i)
        band.corners[i].colour = packed[band.ringOf[i]];

    Qov::Display::DisplayContext& c = *display.GetContext();
    const int32_t savedCull = c.cullMode;
    const bool savedTexturing = c.texturing != 0;
    const bool savedLighting = (c.flagsB & Qov::Display::DisplayContext::kLighting) != 0;
    // Exactly the ground's fog colour: the sky's own fog and light must not tint it. The caller puts the fog back.
    display.SetFogModeCached(kFogNone);
    display.EnableTextureCached(false);
    display.EnableLightingCached(false);
    display.SetCullModeCached(0);
    // Round the eye, turned with the camera.
    Qov::Matrix4 view = camera->BuildViewMatrix();
    view.At(0, 3) = 0.0f;
    view.At(1, 3) = 0.0f;
    view.At(2, 3) = 0.0f;
    display.SetWorldMatrix(view);
    display.DrawThroughVertexType(kColouredVertexLayout, Qov::kPrimTriangles, uint32_t(band.corners.size() / 3),
                                  band.corners.data(), uint32_t(band.corners.size()));
    display.SetCullModeCached(savedCull);
    display.EnableLightingCached(savedLighting);
    display.EnableTextureCached(savedTexturing);
}

// Any subset of the ground may be marked: the ground itself overwrites whatever the sky drew under it.
bool SkyViewport::MarkingPays(const HMapParticle& chunk, const Qov::Matrix4& eyeFromChunk, const Qov::Camera& camera)
{
    if (camera.IsOrthographic() || !(camera.GetWidth() > 0.0f) || !(camera.GetHeight() > 0.0f))
        return true;
    Qov::Vector3 corners[8];
    chunk.BoxCorners(eyeFromChunk, corners);
    // Within reach of the eye (a corner at or behind the near plane): the chunk spreads over the view's edge.
    float left = 1.0f, right = -1.0f, bottom = 1.0f, top = -1.0f;
    for (const Qov::Vector3& p : corners)
    {
        const float depth = -p.z;
        if (!(depth > camera.GetNear()))
            return true;
        const float x = p.x * camera.GetNear() / depth / (0.5f * camera.GetWidth());
        const float y = p.y * camera.GetNear() / depth / (0.5f * camera.GetHeight());
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    const float width = std::min(right, 1.0f) - std::max(left, -1.0f);
    const float height = std::min(top, 1.0f) - std::max(bottom, -1.0f);
    // The share of the view's area (2 x 2 in these units) the box covers.
    return width > 0.0f && height > 0.0f && width * height >= kMarkedShare * 4.0f;
}

bool SkyViewport::MarkGround(Qov::Display& display)
{
    ApplicationServices* application = Sky::GetApplication();
    Qov::ViewPort* main = application ? application->GetMainViewport() : nullptr;
    Qov::RenderKernel* kernel = GetKernel();
    // The main view's queue is this frame's only when the view is on; it must cover the same pixels.
    if (!main || !main->IsEnabled() || !main->GetCamera() || !kernel || !display.HasStencil() ||
        display.GetStencilBits() < 8 ||
        !(main->GetDisplayRect() == GetDisplayRect()))
        return false;
    std::vector<std::pair<Qov::GeometryChunkSingleStream*, const Qov::Matrix4*>> ground;
    const Qov::Camera& camera = *main->GetCamera();
    for (const Qov::RenderItem& item : main->Items())
        if (auto* chunk = dynamic_cast<HMapParticle*>(item.element);
            chunk && chunk->IsOpaqueGround() && MarkingPays(*chunk, item.world, camera))
            if (Qov::GeometryChunkSingleStream* stream = chunk->GetChunk()->AsSingleStream())
                ground.emplace_back(stream, &item.world);
    if (ground.empty())
        return false;

    Qov::Display::DisplayContext& c = *display.GetContext();
    const uint32_t savedColourMask = c.colourWriteMask;
    const int32_t savedCull = c.cullMode;
    const bool savedAlphaTest = (c.flagsA & Qov::Display::DisplayContext::kAlphaTest) != 0;
    const bool savedTexturing = c.texturing != 0;
    const bool savedLighting = (c.flagsB & Qov::Display::DisplayContext::kLighting) != 0;
    const int32_t savedFog = c.fogMode;
    m_savedStencil = c.front;
    m_savedStencilTest = (c.flagsA & Qov::Display::DisplayContext::kStencilTest) != 0;
    m_savedTwoSided = (c.flagsA & Qov::Display::DisplayContext::kTwoSidedStencil) != 0;

    display.EnableStencilTestCached(true, false);
    display.SetStencilWriteMaskCached(0, kGroundBit);
    if (c.clearStencil != 0)
    {
        display.SetClearStencil(0);
        c.clearStencil = 0;
    }
    display.Clear(kClearStencil);
    display.SetStencilStateCached(0, kCompareAlways, int32_t(kGroundBit), kGroundBit, kKeep, kKeep, kReplace);
    // Only where the ground lands matters: no colour, no shading, both faces as the ground draws them.
    display.SetColourMaskCached(0);
    display.EnableBlendCached(false);
    display.EnableAlphaTestCached(false);
    display.EnableTextureCached(false);
    display.EnableLightingCached(false);
    display.SetFogModeCached(0);
    display.SetCullModeCached(0);
    main->GetCamera()->ApplyProjection(kernel);
    for (const auto& [stream, world] : ground)
    {
        display.SetWorldMatrix(*world);
        stream->GetVertexTypeFor(display);
        stream->Draw(display, nullptr, true);
    }
    if (Qov::Camera* camera = GetCamera())
        camera->ApplyProjection(kernel);
    display.SetCullModeCached(savedCull);
    display.SetFogModeCached(savedFog);
    display.EnableLightingCached(savedLighting);
    display.EnableTextureCached(savedTexturing);
    display.EnableAlphaTestCached(savedAlphaTest);
    display.SetColourMaskCached(savedColourMask);
    // The sky draws where the bit is clear. With stencil writes off the rasterizer tests before it shades.
    display.SetStencilStateCached(0, kCompareEqual, 0, kGroundBit, kKeep, kKeep, kKeep);
    display.SetStencilWriteMaskCached(0, 0);
    return true;
}

void SkyViewport::UnmarkGround(Qov::Display& display)
{
    // The bit back to clear, as the frame had it, whatever the main view clears of the stencil.
    display.SetStencilWriteMaskCached(0, kGroundBit);
    display.Clear(kClearStencil);
    const Qov::Display::DisplayContext::StencilFace& s = m_savedStencil;
    display.SetStencilWriteMaskCached(0, s.writeMask);
    display.SetStencilStateCached(0, s.function, s.reference, s.mask, s.fail, s.depthFail, s.pass);
    display.EnableStencilTestCached(m_savedStencilTest, m_savedTwoSided);
}

// ---- the sky scene

SkyScene::SkyScene() { SurroundTheEye(m_sphere); }

SkyScene::~SkyScene()
{
    DeleteAllChildren();
    DropViewAndCamera();
}

void SkyScene::RecalculateBoundingSphere()
{
    // Never culled, whatever its layers measure.
    SurroundTheEye(m_sphere);
}

void SkyScene::DropViewAndCamera()
{
    if (m_viewport)
    {
        m_viewport->m_owner = nullptr;
        delete m_viewport;
        m_viewport = nullptr;
    }
    if (m_camera)
    {
        m_camera->SetSceneRoot(nullptr);
        m_camera->Release();
        m_camera = nullptr;
    }
}

bool SkyScene::Load(const Qov::ConfigNode&)
{
    DropViewAndCamera();
    m_camera = new Qov::Camera();
    m_camera->SetPosition(Qov::Vector3(0.0f, 0.0f, 0.0f));
    m_camera->SetSceneRoot(this);
    m_viewport = new SkyViewport(m_camera);
    m_viewport->m_owner = this;
    return true;
}

void SkyScene::SetCameraOrientation(const Qov::Quaternion& orientation)
{
    if (m_camera)
        m_camera->SetOrientation(orientation);
}

void SkyScene::SetViewportRect(const Qov::Rect& rect)
{
    if (!m_viewport || rect.width == 0 || rect.height == 0)
        return;
    m_viewport->SetOrigin(rect.x, rect.y);
    m_viewport->SetSize(rect.width, rect.height);
    if (m_camera && m_camera->GetNear() > 0.0f)
    {
        const float angle = 2.0f * std::atan((m_camera->GetHeight() / 2.0f) / m_camera->GetNear());
        m_camera->SetFieldOfView(angle, float(rect.width) / float(rect.height));
    }
}

void SkyScene::SetEnabled(bool on)
{
    if (m_viewport)
        m_viewport->SetEnabled(on);
}

void SkyScene::SetDayTime(float time)
{
    if (m_viewport)
        m_viewport->dayTime = time;
}

void SkyScene::Render(Qov::ViewPort* viewport, const Qov::Matrix4& matrix)
{
    if (!IsVisible() || !viewport)
        return;
    Qov::RenderItem item;
    item.world = matrix;
    item.element = this;
    viewport->AddItem(item);
    Particle::Render(viewport, matrix);
}

void SkyScene::Draw(Qov::Display* display, Qov::Layer*, const Qov::RenderItem& item)
{
    if (!display)
        return;
    // Centred on the eye: the sky turns with the camera and never comes nearer.
    Qov::Matrix4 centred = item.world;
    centred.At(0, 3) = 0.0f;
    centred.At(1, 3) = 0.0f;
    centred.At(2, 3) = 0.0f;
    display->SetWorldMatrix(centred);
}

// ---- the sky

Sky::Sky() = default;

Sky::~Sky()
{
    Clear();
    // Another level's sky may have been built since; its layers keep their level.
    if (m_level && s_level == m_level)
    {
        s_level = nullptr;
        s_application = nullptr;
    }
    delete[] m_objects;
    m_objects = nullptr;
    m_capacity = 0;
}

Level* Sky::GetLevel() { return s_level; }

ApplicationServices* Sky::GetApplication() { return s_application; }

void Sky::Append(SkyObject* object)
{
    if (m_count == m_capacity)
    {
        const int capacity = (m_count + 1 + 4) / 4 * 4;
        auto* grown = new SkyObject*[size_t(capacity)];
        std::copy(m_objects, m_objects + m_count, grown);
        delete[] m_objects;
        m_objects = grown;
        m_capacity = capacity;
    }
    m_objects[m_count++] = object;
}

void Sky::Clear()
{
    m_count = 0;
    if (m_background)
    {
        m_background->Release();
        m_background = nullptr;
    }
    if (m_foreground)
    {
        m_foreground->Release();
        m_foreground = nullptr;
    }
    delete m_lensFlare;
    m_lensFlare = nullptr;
    delete m_haze;
    m_haze = nullptr;
    m_sun = nullptr;
}

namespace {

// A scene for the sky, loaded, its viewport at the layer order.
SkyScene* MakeScene(int32_t order)
{
    auto* scene = new SkyScene();
    scene->Load(Qov::ConfigNode::Empty);
    if (SkyViewport* viewport = scene->GetViewport())
        viewport->SetPriority(order);
    return scene;
}

} // namespace

bool Sky::Build(Level* level, const Qov::ConfigNode& node)
{
    s_level = level;
    s_application = level ? level->application : nullptr;
    m_level = level;
    Clear();
    if (node.IsEmpty())
        return false;

    m_background = MakeScene(kBackgroundOrder);
    Append(m_background);
    m_foreground = MakeScene(kForegroundOrder);
    Append(m_foreground);

    m_dayTimeMin = 0.0f;
    m_dayTimeMax = 1.0f;
    if (const Qov::ConfigNode* limit = FindKey(node, "DayTimeLimit"))
    {
        float range[2] = {0.0f, 1.0f};
        if (ReadFloats(*limit, range, 2) == 2 && std::isfinite(range[0]) && std::isfinite(range[1]))
        {
            // Both ends into the day first, then in order: clamping each end alone turns (2, 21) into [2, 1].
            for (float& end : range)
                end = std::clamp(end, 0.0f, 1.0f);
            if (range[0] > range[1])
                std::swap(range[0], range[1]);
            m_dayTimeMin = range[0];
            m_dayTimeMax = range[1];
        }
    }

    FogSettings skyFog;
    if (const Qov::ConfigNode* value = FindKey(node, "Fog"))
        skyFog.Read(*value);
    if (SkyViewport* viewport = m_background->GetViewport())
    {
        viewport->fog.CopyFrom(skyFog);
        viewport->skipUnderGround = true;
        viewport->fogBelowHorizon = true;
    }

    MainViewport* mainViewport = s_application ? s_application->GetMainViewport() : nullptr;
    if (mainViewport)
    {
        if (const Qov::ConfigNode* value = FindKey(node, "AirFog"))
            mainViewport->airFog.Read(*value);
        if (const Qov::ConfigNode* value = FindKey(node, "WaterFog"))
            mainViewport->waterFog.Read(*value);
        if (const Qov::ConfigNode* value = FindKey(node, "WaterColor"))
        {
            mainViewport->waterColour.Clear();
            ReadColourTrack(*value, mainViewport->waterColour);
        }
    }

    const std::pair<const char*, ColourTrack*> tracks[] = {{"SkyAmbient", &m_skyAmbient},
                                                            {"SceneAmbient", &m_sceneAmbient},
                                                            {"BillboardAmbient", &m_billboardAmbient},
                                                            {"WaterAmbient", &m_waterAmbient},
                                                            {"ShadowColor", &m_shadowColour}};
    for (const auto& [key, track] : tracks)
    {
        track->Clear();
        if (const Qov::ConfigNode* value = FindKey(node, key))
            ReadColourTrack(*value, *track);
    }

    // Layers under the background scene, in drawing order; the lens flare is an overlay of its own.
    auto attach = [this](SkyObject* layer, Qov::Particle* asNode, const char* key, const Qov::ConfigNode& config) {
        if (!layer->Load(config))
        {
            if (!config.IsEmpty())
                SkyLog("the \"%s\" layer is left out", key);
            asNode->Release();
            return;
        }
        Append(layer);
        m_background->AddChild(asNode);
        asNode->Release();
    };
    auto block = [&node](const char* key) -> const Qov::ConfigNode& {
        const Qov::ConfigNode* found = FindKey(node, key);
        return found ? *found : Qov::ConfigNode::Empty;
    };
    auto* background = new SkyDome();
    attach(background, background, "Background", block("Background"));
    auto* sun = new SkySun();
    sun->SetTargetViewport(m_background->GetViewport());
    sun->AddRef();
    attach(sun, sun, "Sun", block("Sun"));
    if (sun->GetParent() == m_background)
        m_sun = sun;
    sun->Release();
    auto* foreground = new SkyDome();
    attach(foreground, foreground, "Foreground", block("Foreground"));
    auto* clouds = new SkyClouds();
    attach(clouds, clouds, "Clouds", block("Clouds"));
    if (const Qov::ConfigNode* block = FindKey(node, "LensFlare"))
    {
        auto* flare = new SkyLensFlare(this);
        if (flare->Load(*block))
        {
            m_lensFlare = flare;
            Append(flare);
        }
        else
        {
            SkyLog("the \"LensFlare\" layer is left out: %s", flare->GetFault());
            delete flare;
        }
    }

    if (s_application)
    {
        Qov::Vector3 position;
        Qov::Matrix3 orientation;
        if (s_application->GetMainCamera(position, orientation))
            SetCameraOrientation(Qov::Quaternion::FromMatrix3(orientation));
    }

    m_haze = new SkyHaze();
    Append(m_haze);
    return true;
}

void Sky::Update(float dt)
{
    for (int i = 0; i < m_count; ++i)
        m_objects[i]->Update(dt);
}

void Sky::SetCameraOrientation(const Qov::Quaternion& orientation)
{
    for (int i = 0; i < m_count; ++i)
        m_objects[i]->SetCameraOrientation(orientation);
}

void Sky::SetViewportRect(const Qov::Rect& rect)
{
    for (int i = 0; i < m_count; ++i)
        m_objects[i]->SetViewportRect(rect);
}

void Sky::SetEnabled(bool on)
{
    for (int i = 0; i < m_count; ++i)
        m_objects[i]->SetEnabled(on);
}

void Sky::OnDayTime(float time)
{
    const float f = Qov::KeyTrack<Qov::Vector4>::WrapTime(time);
    auto has = [](const ColourTrack& track) { return !track.Keys().IsEmpty(); };
    if (m_background && m_background->GetViewport() && has(m_skyAmbient))
        m_background->GetViewport()->ambient = m_skyAmbient.Evaluate(f);
    if (s_application && has(m_sceneAmbient))
        s_application->SetSceneAmbient(m_sceneAmbient.Evaluate(f), true);
    if (m_level)
    {
        if (has(m_billboardAmbient))
            m_level->billboardAmbient = m_billboardAmbient.Evaluate(f);
        if (has(m_waterAmbient))
            m_level->waterAmbient = m_waterAmbient.Evaluate(f);
    }
    // The main view's fogs and water tint take their colours at the same time as the sky: an air fog left at
    // noon under a dusk sky fogs the far ground into a block of another colour than the sky round it.
    if (s_application)
        if (MainViewport* mainViewport = s_application->GetMainViewport())
            mainViewport->dayTime = time;
    if (has(m_shadowColour))
        if (Qov::ShadowDarkLayer* shadow = Qov::ShadowDarkLayer::Get())
        {
            const Qov::Vector4 c = m_shadowColour.Evaluate(f);
            shadow->SetColour(c.x, c.y, c.z, c.w);
        }
    for (int i = 0; i < m_count; ++i)
        m_objects[i]->SetDayTime(time);
}

} // namespace Trellan
