// The application's view and display services: the view rectangle and the camera's perspective, the display
// size, the switches between a window and full screen and among the game's resolutions, the ambient light and
// the clear colours, and the menu's fly-through.
#include "Game/App/Trellan.h"

#include "Game/App/DisplayModeChoice.h"
#include "Game/Level/Level.h"
#include "Game/Render/LightingSystem.h"
#include "Game/World/MainViewport.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/OSDConsole.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/Render3DFoundation/ShadowRender.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"

#include <cmath>

namespace Trellan {

using namespace Qov;

// Gives null while there is no render kernel, so ToggleFullScreen, ChangeResolution and
// SetDisplayAmbient test the result before they use it.
Display* Trellan::GetDisplay() const { return m_renderKernel ? m_renderKernel->GetDisplay() : nullptr; }

void Trellan::GetEditorViewSize(int32_t& width, int32_t& height)
{
    GetDisplaySize(width, height);
    EditorViewSize(width, height);
}

// Both arguments are changed in place, though only the height shrinks: 1024 x 768 becomes 1024 x
// 681, and 800 x 600 becomes 800 x 568. The test is for a width of exactly 1024, so a wider
// display loses 32 as well.
void Trellan::EditorViewSize(int32_t& width, int32_t& height)
{
    height -= width == 1024 ? 87 : 32;
}

// The size is remembered even when it is zero, but the viewport, camera and sky then keep their
// former rectangle. Leaving early also keeps the aspect ratio below from dividing by a height of
// zero. Each of the three is skipped while it is absent.
void Trellan::SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_viewWidth = width;
    m_viewHeight = height;
    if (!width || !height)
        return;
    if (m_viewport)
        m_viewport->SetViewRect(x, y, width, height);
    if (m_camera)
    {
        // Works the full vertical angle back from the camera's present height and near distance,
        // so that only the aspect ratio changes with the rectangle. A height of 2 at a near
        // distance of 1 gives 2 x atan(1), which is 90 degrees.
        const float angle = 2.0f * std::atan((m_camera->GetHeight() / 2.0f) / m_camera->GetNear());
        m_camera->SetFieldOfView(angle, float(width) / float(height));
    }
    if (m_level && m_level->sky)
        m_level->sky->SetViewportRect(Qov::Rect{x, y, width, height});
}

// The desktop hears of the new size first and the screens lay themselves out last, once the view
// rectangle is in place. The size recorded here is the one FollowDisplaySize compares against, so
// a switch that already came through here is not applied a second time.
void Trellan::ApplyDisplaySize()
{
    if (m_desktop)
        m_desktop->OnDisplayResized();
    int32_t width = 0, height = 0;
    GetDisplaySize(width, height);
    m_appliedWidth = width;
    m_appliedHeight = height;
    SetViewRect(0, 0, width, height);
    // The current page too when it hid its own dialog (the idle main menu): it would show again where the old
    // size placed it.
    Screen* current = GetCurrentScreen();
    for (int32_t id = 0; id < kScreenSlots; ++id)
        if (Screen* screen = GetSlot(id); screen && (screen->IsVisible() || screen == current))
            screen->Layout();
}

// Catches size changes that did not come through ToggleFullScreen or ChangeResolution. While the
// size matches the applied one it costs two comparisons, so it can be called often.
void Trellan::FollowDisplaySize()
{
    int32_t width = 0, height = 0;
    GetDisplaySize(width, height);
    // A minimised window keeps the size it had.
    if (width > 0 && height > 0 && (width != m_appliedWidth || height != m_appliedHeight))
        ApplyDisplaySize();
}

// State 0 goes to full screen and any other state goes to a window. If no mode or size can be
// chosen, or the display refuses the switch, it returns before ApplyDisplaySize and the layout
// stays as it was.
void Trellan::ToggleFullScreen()
{
    Display* display = GetDisplay();
    if (!display)
        return;
    if (display->GetWindowState() == 0)
    {
        DisplayMode mode;
        if (!ChooseFullScreenMode(display->GetDisplayModes(), display->GetWidth(), display->GetHeight(),
                                  display->GetCurrentMode().colourBits, mode) ||
            !display->SwitchToFullScreen(mode))
            return;
        if (m_console)
            m_console->Printf("Mode Change width=%d height=%d bpp=%d freq=%d\n", mode.width, mode.height,
                              mode.colourBits, mode.refreshRate);
    }
    else
    {
        // The display's own window comes first, then the core's. With neither, the lambda below
        // reports the frame as being the same size as the contents.
        HostWindow* window = display->GetHostWindow() ? display->GetHostWindow() : m_core ? m_core->hostWindow
                                                                                           : nullptr;
        const DisplayMode& desktop = display->GetDesktopModeRecord();
        int32_t width = 0, height = 0;
        const auto frame = [window](int32_t w, int32_t h, int32_t& fw, int32_t& fh) {
            int frameWidth = w, frameHeight = h;
            if (window)
                window->GetFrameSize(w, h, true, frameWidth, frameHeight);
            fw = frameWidth;
            fh = frameHeight;
        };
        // The chosen size is placed at the desktop's top left corner, since no earlier window
        // position is kept here.
        if (!ChooseWindowSize(display->GetWidth(), display->GetHeight(), desktop.width, desktop.height, frame, width,
                              height) ||
            !display->SwitchToWindowed(DisplayRect{0, 0, width, height}))
            return;
    }
    ApplyDisplaySize();
}

// Picks the neighbouring mode first and then applies it according to the window state. Full
// screen, state 2, takes the whole mode; a window uses only the mode's width and height.
void Trellan::ChangeResolution(bool up)
{
    Display* display = GetDisplay();
    if (!display)
        return;
    DisplayMode mode;
    if (!ChooseResolutionStep(display->GetDisplayModes(), display->GetWidth(), display->GetHeight(),
                              display->GetCurrentMode(), up, mode))
        return;
    if (display->GetWindowState() == 2)
    {
        if (!display->SwitchToFullScreen(mode))
            return;
        if (m_console)
            m_console->Printf("Mode Change width=%d height=%d bpp=%d freq=%d\n", mode.width, mode.height,
                              mode.colourBits, mode.refreshRate);
    }
    else
    {
        // Only the position is wanted from the window, so that it stays where it is; the size read
        // with it is dropped in favour of the mode's. Without a host window the position is 0, 0.
        int x = 0, y = 0, width = 0, height = 0;
        if (HostWindow* window = display->GetHostWindow())
            window->GetWindowRect(x, y, width, height);
        if (!display->SwitchToWindowed(DisplayRect{x, y, mode.width, mode.height}))
            return;
    }
    ApplyDisplaySize();
}

// A repeated request does nothing, so a running fly-through is not started again. Switching on
// first gives the view the whole display, because the rectangle may have been set smaller. The
// flag changes even when there is no level.
void Trellan::SetMenuFlyThrough(bool on)
{
    if (on == m_menuFlyThrough)
        return;
    if (on)
    {
        int32_t width = 0, height = 0;
        GetDisplaySize(width, height);
        SetViewRect(0, 0, width, height);
        if (m_level)
            m_level->StartFlyThrough(true);
    }
    else if (m_level)
        m_level->StopFlyThrough();
    m_menuFlyThrough = on;
}

namespace {

// The display's global ambient light with its packed form, when it differs.
void SetDisplayAmbient(Display* display, const Colour& colour)
{
    if (!display || !display->GetContext())
        return;
    Display::DisplayContext& context = *display->GetContext();
    // The context's copy is what this compares with, so it and the packed form must be written
    // together with each change below.
    if (context.ambient == colour)
        return;
    display->SetAmbientLight(colour);
    context.ambient = colour;
    context.packedAmbient = display->PackColour(colour);
}

} // namespace

// With store set, the colour becomes the one SetLighting brings back. While lighting is off the
// display is left alone, so a colour passed without store then has no effect at all.
void Trellan::SetAmbientColour(const Colour& colour, bool store)
{
    if (store)
        m_defaultAmbient = colour;
    if (m_settings.lighting)
        SetDisplayAmbient(GetDisplay(), colour);
}

// Switching back on restores the stored ambient, not a colour that was last set without store.
void Trellan::SetLighting(bool on)
{
    m_settings.lighting = on;
    // Unlit drawing shows full colour.
    SetDisplayAmbient(GetDisplay(), on ? m_defaultAmbient : Colour{1.0f, 1.0f, 1.0f, 1.0f});
    if (m_lighting)
        m_lighting->SetEnabled(on);
}

// The setting takes what Apply returns, which need not be the value asked for.
void Trellan::SetReflection(bool on) { m_settings.reflection = m_reflection.Apply(on); }

void Trellan::EnsureReflectionCamera()
{
    m_reflection.Ensure(m_renderKernel, m_camera, m_sceneRoot, m_level, m_settings.reflection);
}

void Trellan::SetShadowColour(const Colour& colour)
{
    if (ShadowDarkLayer* layer = ShadowDarkLayer::Get())
        layer->SetColour(colour.r, colour.g, colour.b, colour.a);
}

// Without a clear layer the answer is opaque black.
Colour Trellan::GetFrameClearColour() const
{
    return m_clearLayer ? m_clearLayer->GetColour() : Colour{0.0f, 0.0f, 0.0f, 1.0f};
}

void Trellan::SetClearLayerEnabled(bool on)
{
    if (m_clearLayer)
        m_clearLayer->SetEnabled(on);
}

// With keep set, the colour is also remembered as the default, which GetViewportClearColour
// answers with while there is no viewport.
void Trellan::SetClearColour(float r, float g, float b, float a, bool keep)
{
    if (keep)
        m_defaultClear = Colour{r, g, b, a};
    if (m_viewport)
        m_viewport->SetClearColor(r, g, b, a);
}

Colour Trellan::GetViewportClearColour() const
{
    return m_viewport ? m_viewport->GetClearColour() : m_defaultClear;
}

} // namespace Trellan
