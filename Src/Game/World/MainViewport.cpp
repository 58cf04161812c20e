/*
 * Wraps the engine viewport's pass with fog before the scene and a water tint after it. BeginDraw
 * picks the air or water fog by the camera's height; EndDraw switches fog off, has DrawWaterTint
 * cover what lies under water, and leaves depth test and depth writes on. Both return early after
 * the base call when there is no kernel or display.
 */
#include "Game/World/MainViewport.h"

#include "Game/Level/ApplicationServices.h"
#include "Qov/Render3DCore/PackedVertex.h"
#include "Qov/RenderSystem/Display.h"

namespace Trellan {

namespace {

constexpr int kTintVertexLayout = 3;
// The tint lies just beyond the near plane so that it is not clipped away with it.
constexpr float kTintDepthOffset = 0.0005f;

} // namespace

MainViewport::MainViewport(Qov::Camera* camera, ApplicationServices* application)
    : ViewPort(camera), m_application(application)
{
    // Gives the tint a colour until a sky supplies its own; the sky clears this key before it
    // reads its track.
    waterColour.AddKey(0.0f, Qov::Vector4(0.4f, 0.5f, 1.0f, 0.4f));
}

bool MainViewport::IsCameraUnderWater() const
{
    float waterLevel = 0.0f;
    // The comparison is strict: a camera exactly at the water level counts as above it.
    return GetCamera() && m_application && m_application->GetWaterLevel(waterLevel) &&
           waterLevel > GetCamera()->GetPosition().z;
}

void MainViewport::BeginDraw()
{
    ViewPort::BeginDraw();
    Qov::Display* display = GetDisplay();
    if (!GetKernel() || !display)
        return;
    // This is true only with a non-null application, so the branch uses m_application without
    // testing it again.
    if (IsCameraUnderWater())
    {
        // The guide plane is drawn through the water; fog would hide it.
        if (waterFog.mode == kFogNone || m_application->IsGuidePlaneShown())
            display->SetFogModeCached(kFogNone);
        else
            waterFog.Apply(*display, dayTime, 0.5f);
    }
    else
        airFog.Apply(*display, dayTime);
}

void MainViewport::EndDraw()
{
    ViewPort::EndDraw();
    Qov::Display* display = GetDisplay();
    if (!GetKernel() || !display)
        return;
    // Fog goes off before the tint, which would otherwise be fogged as well.
    display->SetFogModeCached(kFogNone);
    float waterLevel = 0.0f;
    if (GetCamera() && m_application && m_application->GetWaterLevel(waterLevel))
        DrawWaterTint(*display, waterLevel);
    display->EnableDepthTestCached(true);
    display->EnableDepthWriteCached(true);
}

void MainViewport::DrawWaterTint(Qov::Display& display, float waterLevel)
{
    const Qov::Camera& camera = *GetCamera();
    const float d = camera.GetPosition().z - waterLevel;
    const float h = camera.GetHeight() * 0.5f;
    const float w = camera.GetWidth() * 0.5f;
    // d is the eye's height above the water and h half the window's height at the near plane. With
    // h = 0.1, d = 0.15 draws nothing, d = 0.05 tints only the part under water, and d = -0.15
    // tints the whole window without a clip plane.
    if (!(d < h))
        return;
    const bool straddling = d > -h;
    const Qov::Vector4 tint = waterColour.Evaluate(d < 0.0f ? dayTime : 0.5f);
    const uint32_t packed = display.PackColour(Qov::Colour{tint.x, tint.y, tint.z, tint.w});

    // The quad's corners are given in camera space, so no world matrix may move them.
    display.ResetWorldMatrix();
    if (straddling)
    {
        // Only the part of the window below the water surface (z <= water level in the world) is tinted.
        const float plane[4] = {0.0f, 0.0f, -1.0f, waterLevel};
        // A point is kept where waterLevel - z is not negative: at level 5, z = 3 gives 2 and
        // stays, z = 6 gives -1 and is cut. The plane is in world axes, hence the view matrix
        // passed with it.
        display.SetClipPlane(0, camera.BuildViewMatrix(), plane);
        display.EnableClipPlane(0, true);
    }
    // Only blending is put back to its earlier state; texturing is simply switched on, and EndDraw
    // restores the depth states.
    const bool blending = (display.GetContext()->flagsA & Qov::Display::DisplayContext::kBlend) != 0;
    display.SetBlendFuncCached(4, 5);
    display.EnableBlendCached(true);
    display.EnableTextureCached(false);
    display.EnableDepthWriteCached(false);
    display.EnableDepthTestCached(false);

    const float z = -(camera.GetNear() + kTintDepthOffset);
    const Qov::PackedVertexPC quad[4] = {
        {{-w, -h, z}, packed}, {{w, -h, z}, packed}, {{w, h, z}, packed}, {{-w, h, z}, packed}};
    display.DrawThroughVertexType(kTintVertexLayout, Qov::kPrimTriangleFan, 2, quad, 4);

    if (straddling)
        display.EnableClipPlane(0, false);
    display.EnableTextureCached(true);
    display.EnableBlendCached(blending);
}

void MainViewport::GetViewRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    const Qov::ViewRect& r = GetRect();
    x = r.x;
    y = r.y;
    width = r.width;
    height = r.height;
}

void MainViewport::SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    SetOrigin(x, y);
    SetSize(width, height);
}

} // namespace Trellan
