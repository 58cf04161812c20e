// The application's camera: the player's mouse, key and edge control of the orbit rig, the camera moves and
// shakes the world asks for, the game's cursor and the window's own messages.
#include "Game/App/Trellan.h"

#include "Game/Level/Level.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/InputSystem/InputDevice.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/Render3DCore/Camera.h"
#include "Qov/RenderSystem/Display.h"

#include <cmath>

namespace Trellan {

using namespace Qov;
using Qov::UI::EventBits::kAlt;
using Qov::UI::EventBits::kDown;
using Qov::UI::EventBits::kRepeat;

namespace {

// The keys the camera reads, as KeyCodes.
namespace Key {
constexpr uint8_t kQ = 17, kW = 18, kEnter = 29, kLeftCtrl = 30, kA = 31, kS = 32, kD = 33, kLeftShift = 43, kZ = 45,
                  kRightShift = 55, kLeftAlt = 57, kKeypadMinus = 75, kKeypadPlus = 79, kRightCtrl = 92,
                  kRightAlt = 93, kHome = 94, kF10 = 69, kUp = 95, kLeft = 97, kRight = 98, kDown = 100;
}

// World up is +z, the axis the water level is measured on too. The offsets given to Pan are laid
// out differently: sideways in x, rise in y and forward in z.
const Vector3 kUpVector(0.0f, 0.0f, 1.0f);

// The pointer this close to a display edge scrolls the view (full screen only).
constexpr int32_t kEdgeMargin = 4;
// The key rates are multiplied by dt, so travel does not depend on the frame rate: with dt 0.02 a
// pan step is 40 * 0.02 = 0.8, or 1.6 with Ctrl held.
constexpr float kPanRate = 40.0f;
constexpr float kZoomRate = 40.0f;
constexpr float kYawRate = 1.2f;
constexpr float kPitchRate = 0.8f;

// Turning keys into 0 or 1 lets opposite keys be subtracted, so holding both cancels out.
float Flag(bool on) { return on ? 1.0f : 0.0f; }

} // namespace

// ---- camera operations

void Trellan::Pan(const Vector3& offset)
{
    // The rig itself stays untouched while control is unavailable, so input made during that time
    // does not show up as a jump later.
    if (!IsCameraControlAvailable())
        return;
    m_rig.Pan(offset);
    // This only posts a request. The camera moves in UpdateCamera, so several pans, turns and
    // zooms in one frame end up as a single move.
    ApplyRig();
}

void Trellan::Rotate(float yaw, float pitch)
{
    if (!IsCameraControlAvailable())
        return;
    m_rig.Orbit(yaw, pitch);
    ApplyRig();
}

void Trellan::Zoom(float amount)
{
    if (!IsCameraControlAvailable())
        return;
    m_rig.Zoom(amount);
    ApplyRig();
}

void Trellan::PanByMouse(int32_t dx, int32_t dy)
{
    if (!m_camera)
        return;
    // The drag is scaled by the camera's distance from the world origin, so it covers more ground
    // from further out: at distance 600, 10 pixels across give 10 * 600 / 1200 = 5. The rise
    // component stays 0.
    const float distance = m_camera->GetPosition().Length();
    const float* r = m_camera->GetOrientation().m;
    const float x = float(dx) * distance / 1200.0f, y = float(dy) * distance / 1000.0f;
    Pan(Vector3(-x * r[0] + y * r[3], 0.0f, -x * r[2] + y * r[5]));
}

// A drag of 100 pixels turns by -0.5 on its axis.
void Trellan::RotateByMouse(int32_t dx, int32_t dy) { Rotate(float(dx) * -0.005f, float(dy) * -0.005f); }

void Trellan::ZoomByMouse(int32_t, int32_t dy)
{
    if (!m_camera)
        return;
    const float distance = m_camera->GetPosition().Length();
    // Same as dy * distance / 400: at distance 800, 10 pixels give 20. The horizontal movement is
    // ignored but stays in the signature, because m_mouseMode points to any of the three mouse
    // methods.
    Zoom(float(dy) / (400.0f / distance));
}

// Derives the drag mode from m_inputState, where 0x80 is Ctrl, 0x10 the left button and 0x20 the
// right. 0x90 pans, 0xA0 rotates, 0xB0 zooms, and without Ctrl there is no mode. It must run again
// after each change of those bits, or a drag goes on in the old mode.
void Trellan::ChooseMouseCameraMode()
{
    m_mouseMode = nullptr;
    if (!(m_inputState & 0x80))
        return;
    const bool left = (m_inputState & 0x10) != 0, right = (m_inputState & 0x20) != 0;
    if (left && right)
        m_mouseMode = &Trellan::ZoomByMouse;
    else if (left)
        m_mouseMode = &Trellan::PanByMouse;
    else if (right)
        m_mouseMode = &Trellan::RotateByMouse;
}

void Trellan::ApplyRig()
{
    if (IsCameraControlAvailable())
        RequestCameraMove(m_rig.position, m_rig.focus, kUpVector);
}

void Trellan::ResetCamera(bool force)
{
    if (!force && !IsCameraControlAvailable())
        return;
    m_rig.SetHome();
    // Posted directly and not through ApplyRig, which would drop a forced reset while the player
    // has no control.
    RequestCameraMove(m_rig.position, m_rig.focus, kUpVector);
}

bool Trellan::IsCameraControlAvailable() const
{
    // With no core or host window yet, or with another window in front, the player has no control,
    // so keys typed elsewhere do not move the view.
    const HostWindow* window = m_core ? m_core->hostWindow : nullptr;
    return m_userCameraControl && window && window->IsActive();
}

bool Trellan::IsKeyDown(uint8_t code) const
{
    // Without an extension or a keyboard device, each key reads as up. The high bit of a key's
    // state byte marks it as held.
    const InputDevice* keyboard = m_extension ? m_extension->GetKeyboard() : nullptr;
    return keyboard && (keyboard->State().bytes[code] & 0x80) != 0;
}

bool Trellan::IsDisplayWindowed() const
{
    const Display* display = GetDisplay();
    // A missing display counts as windowed, which keeps edge scrolling off.
    return !display || display->GetWindowState() == 0;
}

// Polls the held keys and the pointer on each call, in contrast to CameraControl::OnKey, which
// handles single key events. The edge flags found first serve twice: they pan the view and, at the
// end, choose the cursor.
void Trellan::UpdateCameraKeys(float dt)
{
    // Edges: from the desktop's pointer, cleared in a window.
    int32_t width = 0, height = 0;
    GetDisplaySize(width, height);
    const UI::MouseState pointer = m_desktop ? m_desktop->GetMouseState() : UI::MouseState{};
    // Both sides give a band of four pixels: at height 600 the top is rows 0 to 3 and the bottom,
    // y > 595, is rows 596 to 599.
    bool top = pointer.y < kEdgeMargin, bottom = pointer.y > height - 5;
    bool right = pointer.x > width - 5, left = pointer.x < kEdgeMargin;
    if (Screen* current = GetCurrentScreen())
        current->EdgeScrollPermission(Point{pointer.x, pointer.y}, top, bottom, right, left);
    // Done after the screen has had the flags, so nothing it does with them can scroll a windowed
    // game.
    if (IsDisplayWindowed())
        top = bottom = right = left = false;

    const bool fast = IsKeyDown(Key::kLeftCtrl) || IsKeyDown(Key::kRightCtrl);
    const bool shift = IsKeyDown(Key::kLeftShift) || IsKeyDown(Key::kRightShift);
    const bool alt = IsKeyDown(Key::kLeftAlt) || IsKeyDown(Key::kRightAlt);
    const float speed = fast ? 2.0f : 1.0f;

    const bool forward = top || IsKeyDown(Key::kW), back = bottom || IsKeyDown(Key::kS);
    const bool leftward = left || IsKeyDown(Key::kA), rightward = right || IsKeyDown(Key::kD);
    if (forward || back || leftward || rightward)
        Pan(Vector3((Flag(rightward) - Flag(leftward)) * kPanRate * dt * speed, 0.0f,
                    (Flag(forward) - Flag(back)) * kPanRate * dt * speed));

    const bool q = IsKeyDown(Key::kQ), z = IsKeyDown(Key::kZ);
    // Q gives a negative amount and Z a positive one. The mouse wheel follows the same sign
    // through its factor of -0.1.
    if (q || z)
        Zoom((Flag(z) - Flag(q)) * kZoomRate * speed * dt);

    // The arrows have three uses, and only one branch runs per call. With Alt and no limits they
    // raise or sink the camera, with Shift they zoom, and otherwise they turn it. While one of the
    // first two applies, the left and right arrows do nothing.
    const bool up = IsKeyDown(Key::kUp), down = IsKeyDown(Key::kDown);
    if (!m_rig.limitsEnabled && alt)
    {
        // Without a level's camera limits the camera can rise and sink.
        if (up || down)
            Pan(Vector3(0.0f, (Flag(up) - Flag(down)) * kPanRate * speed * dt, 0.0f));
    }
    else if (shift && (up || down))
        Zoom((Flag(down) - Flag(up)) * kZoomRate * speed * dt);
    else
    {
        const bool turnRight = IsKeyDown(Key::kRight) || (shift && IsKeyDown(Key::kD));
        const bool turnLeft = IsKeyDown(Key::kLeft) || (shift && IsKeyDown(Key::kA));
        const bool turnUp = up || (shift && IsKeyDown(Key::kW));
        const bool turnDown = down || (shift && IsKeyDown(Key::kS));
        if (turnRight || turnLeft || turnUp || turnDown)
            Rotate((Flag(turnRight) - Flag(turnLeft)) * kYawRate * dt * speed,
                   (Flag(turnDown) - Flag(turnUp)) * kPitchRate * dt * speed);
    }

    // The cursor shows the mouse mode, else the edge being scrolled.
    if (m_mouseMode == &Trellan::ZoomByMouse)
        m_wantedCursor = 9;
    else if (m_mouseMode == &Trellan::PanByMouse)
        m_wantedCursor = 11;
    else if (m_mouseMode == &Trellan::RotateByMouse)
        m_wantedCursor = 10;
    else if (right)
        m_wantedCursor = top ? 4 : bottom ? 6 : 5;
    else if (left)
        m_wantedCursor = top ? 2 : bottom ? 8 : 1;
    else if (top)
        m_wantedCursor = 3;
    else if (bottom)
        m_wantedCursor = 7;
    else
        m_wantedCursor = m_defaultCursor < GameCursors::kNone ? m_defaultCursor : 0;
}

// ---- the cursor

void Trellan::ApplyCursor()
{
    if (!m_cursorShown)
        return;
    // Overrides whatever UpdateCameraKeys chose. The choice is made afresh there, so the busy
    // shape goes away once m_busy is cleared.
    if (m_busy)
        m_wantedCursor = 12;
    if (m_wantedCursor == m_lastCursor)
        return;
    // The index is remembered even if its cursor is missing and cursor 0 stands in, so the lookup
    // is not repeated until the wanted index changes.
    m_lastCursor = m_wantedCursor;
    Platform::SystemInput::CursorHandle handle = m_cursors.Get(m_lastCursor);
    Platform::SystemInput::SetCursor(handle ? handle : m_cursors.Get(0));
}

void Trellan::ShowGameCursor(bool shown)
{
    m_cursorShown = shown;
    if (!shown)
    {
        Platform::SystemInput::ShowCursor(false);
        return;
    }
    Platform::SystemInput::ShowCursor(true);
    // Forgetting the last index makes ApplyCursor see a change and set the shape again, even if it
    // was the same before hiding.
    m_lastCursor = GameCursors::kNone;
    m_wantedCursor = 0;
    ApplyCursor();
}

// The data pointer must be the Trellan object, as it is cast unchecked. Returns true only for the
// two ways of closing, which become a quit request; the other messages return false, even where
// the cursor was set.
bool Trellan::WindowHook(void* data, const HostMessage& message, int64_t& result)
{
    auto* application = static_cast<Trellan*>(data);
    result = 0;
    switch (message.message)
    {
    case Platform::kMsgActivate:
        // The low word is zero when the window is being deactivated; the high word carries the
        // minimized state and is masked off.
        if ((message.first & 0xFFFF) != 0)
        {
            application->m_lastCursor = GameCursors::kNone;
            application->m_wantedCursor = 0;
            application->ApplyCursor();
        }
        return false;
    case Platform::kMsgClose:
        application->RequestQuit();
        return true;
    case Platform::kMsgSysCommand:
        // The system uses the low four bits of the command itself, so they are masked before
        // comparing: 0xF063 becomes 0xF060.
        if ((message.first & 0xFFF0) != Platform::kSysCommandClose)
            return false;
        application->RequestQuit();
        return true;
    case Platform::kMsgMouseMove:
    {
        // The system may have set its own cursor over the window: ours again.
        const int32_t last = application->m_lastCursor;
        Platform::SystemInput::CursorHandle handle = nullptr;
        if (application->m_cursorShown && last != GameCursors::kNone)
        {
            handle = application->m_cursors.Get(last);
            if (!handle)
                handle = application->m_cursors.Get(0);
        }
        if (handle)
            Platform::SystemInput::SetCursor(handle);
        return false;
    }
    default: return false;
    }
}

// ---- the interface observers

int32_t Trellan::InputOverrider::OnKey(UI::EventId event)
{
    if (application->IsTitleRunning())
    {
        // Only a press ends the title. The release of a key held since before the title began is
        // let through without effect.
        if (!(event & kDown))
            return 0;
        application->EndTitle();
        return 255;
    }
    Screen* current = application->GetCurrentScreen();
    return current ? current->OnKey(event) : 0;
}

int32_t Trellan::InputOverrider::OnMouse(const UIMouseEvent& event)
{
    if (application->IsTitleRunning())
    {
        application->EndTitle();
        return 255;
    }
    // A click that opens a page must not click what the page has under the pointer: a double click's second
    // click, or the release of a press made on the page before, reaches neither the page's controls nor its view.
    const uint32_t kind = UI::EventCode(event.id), button = UI::EventButton(event.id);
    // Keeps other button codes, as in events without a button, from indexing the per-button
    // arrays.
    if (button < 3)
    {
        // Example: a press at count 4 stores 4, and its click opens a page, making the count 5.
        // The double click that follows finds clickPage 4 against 5 and is swallowed.
        const uint32_t page = application->GetSwitchCount();
        if (kind == UI::kMousePress)
            pressPage[button] = page;
        else if (kind == UI::kMouseClick)
        {
            // Stores the page of the press, not the current one, so a double click following a
            // swallowed click is swallowed too.
            clickPage[button] = pressPage[button];
            if (pressPage[button] != page)
                return 255;
        }
        else if (kind == UI::kMouseDoubleClick && (clickPage[button] != page || pressPage[button] != page))
            return 255;
    }
    Screen* current = application->GetCurrentScreen();
    return current ? current->EventHook(event) : 0;
}

int32_t Trellan::CameraControl::OnKey(UI::EventId event)
{
    // The keyframe editor has first call on keys; 255 means the event is consumed, and then not
    // even the Ctrl bit below is updated.
    if (application->m_keyframeEditor && application->m_keyframeEditor->OnKey(event) == 255)
        return 255;
    const uint32_t code = UI::EventCode(event);
    const bool down = (event & kDown) != 0;
    if (code == Key::kLeftCtrl || code == Key::kRightCtrl)
    {
        application->m_inputState = uint8_t((application->m_inputState & ~0x80) | (down ? 0x80 : 0));
        if (!down)
            capturing = 0;
    }
    // Placed after the Ctrl bit, so repeats of a held key still refresh that but trigger nothing
    // below.
    if (event & kRepeat)
        return 0;
    if (code == Key::kF10 && application->IsCtrlDown())
    {
        // Ctrl + F10 belongs to the statistics: the desktop would take a lone F10 for closing its window.
        if (down)
            application->ToggleRenderStats();
        return 255;
    }
    bool consumed = false;
    // These keys act through the polling in UpdateCameraKeys; here they are only marked as
    // consumed while the camera can use them.
    if (application->IsCameraControlAvailable())
        switch (code)
        {
        case Key::kQ:
        case Key::kW:
        case Key::kA:
        case Key::kS:
        case Key::kZ:
        case Key::kUp:
        case Key::kDown:
        case Key::kLeft:
        case Key::kRight: consumed = true; break;
        default: break;
        }
    // These commands run on release, so each key stroke triggers them once.
    if (!down)
    {
        if (code == Key::kHome)
        {
            application->ResetCamera(false);
            consumed = true;
        }
        else if (code == Key::kEnter && (event & kAlt))
        {
            application->ToggleFullScreen();
            consumed = true;
        }
        else if ((code == Key::kKeypadMinus || code == Key::kKeypadPlus) && application->IsCtrlDown())
        {
            application->ChangeResolution(code == Key::kKeypadPlus);
            consumed = true;
        }
    }
    // Ctrl may have changed while a button is held: pressing it with the left button down starts a
    // pan without a new click.
    application->ChooseMouseCameraMode();
    return consumed ? 255 : 0;
}

int32_t Trellan::CameraControl::OnMouse(const UIMouseEvent& event)
{
    if (application->m_keyframeEditor && application->m_keyframeEditor->OnMouse(event) == 255)
        return 255;
    application->ChooseMouseCameraMode();
    const uint32_t kind = UI::EventCode(event.id), button = UI::EventButton(event.id);
    // Other buttons map to 0, which leaves the state unchanged on both press and release.
    const uint8_t bit = button == 0 ? 0x10 : button == 1 ? 0x20 : button == 2 ? 0x40 : 0;
    uint8_t& state = application->m_inputState;
    if (kind == UI::kMousePress)
        state = uint8_t(state | bit);
    else if (kind == UI::kMouseRelease)
        state = uint8_t(state & ~bit);
    else if (kind == UI::kMouseMotion)
    {
        if (application->m_mouseMode)
            (application->*application->m_mouseMode)(event.dx, event.dy);
        // The wheel zooms with or without Ctrl; a delta of 120 gives -12.
        if (event.wheelDelta != 0)
            application->Zoom(float(event.wheelDelta) * -0.1f);
    }
    // Chosen again because a press or release above may have changed the bits, so the next motion
    // already uses the right mode.
    application->ChooseMouseCameraMode();
    const bool dragButton = (state & 0x30) != 0, ctrl = (state & 0x80) != 0;
    // A drag is captured while Ctrl and the left or right button are both held. Ctrl plus a left
    // press makes the state 0x90 and returns 255; the release makes it 0x80, ends the capture and
    // returns 0, so that event is passed on.
    if (capturing)
    {
        if (!dragButton || !ctrl)
        {
            capturing = 0;
            return 0;
        }
    }
    else if (dragButton && ctrl)
    {
        capturing = 1;
        startX = event.x;
        startY = event.y;
    }
    return capturing ? 255 : 0;
}

void Trellan::OnDeactivated()
{
    // Keys and buttons let go while another window is active may never be reported here, so they
    // would otherwise seem held on return.
    m_inputState = 0;
    if (Screen* current = GetCurrentScreen())
        current->FocusHook();
}

int32_t Trellan::OnKey(UI::EventId event)
{
    if (Screen* current = GetCurrentScreen())
        current->KeyHook(event);
    // Consumed whatever the screen answers, unlike OnMouse, which reports 255 only if the screen
    // did.
    return 255;
}

// The typed words the game listens for come with the title and the About box.

int32_t Trellan::OnMouse(const UIMouseEvent& event)
{
    Screen* current = GetCurrentScreen();
    return current && current->MouseHook(event) == 255 ? 255 : 0;
}

// ---- the camera the world asks for

bool Trellan::GetMainCamera(Vector3& position, Matrix3& orientation)
{
    if (!m_camera)
        return false;
    position = m_camera->GetPosition();
    orientation = m_camera->GetOrientation();
    return true;
}

// Only stores the request, and the last one before UpdateCamera wins. There is no check for player
// control, so the world can move the camera while the player cannot.
void Trellan::RequestCameraMove(const Vector3& position, const Vector3& focus, const Vector3& up)
{
    m_requestPosition = position;
    m_requestFocus = focus;
    m_requestUp = up;
    m_cameraDirty = true;
}

void Trellan::SetCameraNow(const Vector3& position, const Vector3& focus)
{
    // The request is stored as well, so a shake or a move still pending continues from this view
    // and does not jump back to an older one. The rig is not changed.
    m_requestPosition = position;
    m_requestFocus = focus;
    m_requestUp = kUpVector;
    if (!m_camera)
        return;
    m_camera->SetPosition(position);
    m_camera->LookAt(focus, kUpVector);
    if (m_level)
        m_level->UpdateCameraWaterState();
    if (Screen* current = GetCurrentScreen())
        current->OnCameraMoved();
}

void Trellan::SetCameraRig(CameraRig* rig)
{
    // The rig is copied, so the caller keeps its own. Null, or the camera's own rig, skips the
    // copy and just goes home.
    if (rig && rig != &m_rig)
        m_rig = *rig;
    ResetCamera(false);
}

void Trellan::SetUserCameraControl(bool on)
{
    // Without this check, switching control on twice would pull the view back to the rig in the
    // middle of a move.
    if (on == m_userCameraControl)
        return;
    m_userCameraControl = on;
    // Back to the player's view after a flight.
    if (on)
        RequestCameraMove(m_rig.position, m_rig.focus, kUpVector);
}

void Trellan::SetCameraShake(bool random) { m_shake.Start(random); }

void Trellan::UpdateCamera(float seconds)
{
    Vector3 offset;
    // A running shake marks the camera dirty, so it is placed again even if no new move was
    // requested. The offset is never stored in the request, so the shakes do not add up.
    if (m_shake.Advance(seconds, offset))
        m_cameraDirty = true;
    if (!m_cameraDirty)
        return;
    m_cameraDirty = false;
    if (!m_camera)
        return;
    m_camera->SetPosition(m_requestPosition + offset);
    // The same offset goes to position and focus, so a shake shifts the view without turning it.
    m_camera->LookAt(m_requestFocus + offset, m_requestUp);
    if (m_level)
        m_level->UpdateCameraWaterState();
    if (Screen* current = GetCurrentScreen())
        current->OnCameraMoved();
}

bool Trellan::GetWaterLevel(float& level) const
{
    if (!m_level)
        return false;
    level = m_level->WaterLevel;
    return true;
}

bool Trellan::IsCameraUnderWater() const
{
    // A camera exactly at the water level counts as above it.
    return m_level && m_camera && m_level->WaterLevel > m_camera->GetPosition().z;
}

void Trellan::UpdateWaterPlane(const Camera& camera)
{
    // The plane z = level, with its positive side above: at level 5 a point at z = 8 gives 8 - 5 =
    // 3. Without a level it lies at z = 0.
    const float plane[4] = {0.0f, 0.0f, 1.0f, m_level ? -m_level->WaterLevel : 0.0f};
    // A plane goes from world to eye space through the inverse of the view's world-to-eye transform.
    Matrix4 transform = camera.BuildViewMatrix();
    transform.Invert();
    for (int column = 0; column < 4; ++column)
    {
        float sum = 0.0f;
        for (int row = 0; row < 4; ++row)
            sum += plane[row] * transform.At(row, column);
        m_waterPlane[column] = sum;
    }
}

// Hands out the plane last computed by UpdateWaterPlane, which must have run for the camera in
// use, since the result is in that camera's eye space.
void Trellan::GetUserClipPlane(float plane[4]) const
{
    for (int i = 0; i < 4; ++i)
        plane[i] = m_waterPlane[i];
}

} // namespace Trellan
