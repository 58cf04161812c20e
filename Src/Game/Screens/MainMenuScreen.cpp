/*
 * Runs the main menu, which stays hidden over the fly-through until a key or mouse event wakes it
 * and hides again after a spell without input. The input hooks call Wake, which shows the dialog
 * and restarts the countdown that Update runs down. Each button and its keys share one callback,
 * which opens another page, the file list or the quit question. The page also loads the frame
 * dialog and must withdraw it before it is destroyed.
 */
#include "Game/Screens/MainMenuScreen.h"

#include "Game/App/ScreenCache.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/KernelStandard/Run/Kernel.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>

namespace Trellan {

namespace {

constexpr uint8_t kHomeKey = 94;

} // namespace

bool MainMenuScreen::Create()
{
    if (!Screen::Create())
        return false;
    struct Entry {
        const char* control;
        bool (MainMenuScreen::*handler)();
        // Two places for every entry, to match the count passed to BindClickAndKeys; an unused one
        // is null.
        const char* keys[2];
    };
    const Entry entries[] = {
        {"StartGame", &MainMenuScreen::StartGame, {"KC_S", nullptr}},
        {"Credits", &MainMenuScreen::Credits, {"KC_C", nullptr}},
        {"LoadBridge", &MainMenuScreen::LoadBridge, {"KC_B", nullptr}},
        {"LoadLevel", &MainMenuScreen::LoadLevel, {"KC_L", nullptr}},
        {"Profiles", &MainMenuScreen::Profiles, {"KC_P", nullptr}},
        {"Exit", &MainMenuScreen::AskQuit, {"KC_Esc", "KC_X"}},
    };
    for (const Entry& e : entries)
    {
        auto* callback = new Qov::CallCpp<MainMenuScreen>(this, e.handler);
        BindClickAndKeys(e.control, callback, e.keys, 2);
        // Gives up the reference held since new; from here on the callback belongs to the
        // bindings.
        callback->Release();
    }
    ScreenApplication* application = GetApplication();
    Qov::UI::Desktop* desktop = application->GetDesktop();
    Qov::UI::Dialog* frame = desktop->LoadDialog("Interface/Interface1", application->GetDatabase());
    if (!frame)
    {
        Qov::LogSource* log = Qov::Log::GetSource("Trellan");
        log->SetLevel(Qov::kLogErr);
        Qov::Log::Print(log, "The page description \"Interface/Interface1.dialog\" is missing or broken");
        return false;
    }
    m_frame = frame;
    SetFrameDialog(frame);
    Hide();
    return true;
}

void MainMenuScreen::Destroy()
{
    // Cleared only while it is still the dialog this page loaded, so a frame set by someone else
    // stays. This is done before the base class tears the page down.
    if (m_frame && GetFrameDialog() == m_frame)
        SetFrameDialog(nullptr);
    m_frame = nullptr;
    Screen::Destroy();
}

bool MainMenuScreen::Layout()
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    ScreenApplication* application = GetApplication();
    int32_t w = 0, h = 0;
    if (application)
    {
        application->SetMenuFlyThrough(true);
        application->GetDisplaySize(w, h);
    }
    // Keeps the menu 364 from the right edge: on a display 1024 wide it starts at x 660.
    if (Qov::UI::Region* menu = FindControl("wMainMenu"))
        menu->MoveTo({w - 364, 129});
    // Every layout leaves the menu hidden, so it waits for input again.
    Hide();
    return true;
}

void MainMenuScreen::Wake()
{
    if (!m_shown)
    {
        m_shown = true;
        // The clock is read anew when the menu appears, else the time spent hidden would count as
        // idle in the next update. Input while it is shown only restarts the countdown.
        m_lastTick = Qov::GetKernel() ? Qov::GetKernel()->Now() : 0.0;
        if (m_dialog)
            m_dialog->SetVisible(true);
        SetFrameVisible(true);
    }
    m_countdown = kIdleSeconds;
    if (ScreenApplication* application = GetApplication())
        if (Qov::UI::Desktop* desktop = application->GetDesktop())
            desktop->RefreshFocus();
}

void MainMenuScreen::Hide()
{
    m_shown = false;
    if (m_dialog)
        m_dialog->SetVisible(false);
    SetFrameVisible(true);
}

void MainMenuScreen::Update(float seconds)
{
    if (m_shown)
    {
        // The player's idle time is real time: with a locked frame rate a frame's step is game time, and frames
        // drawn faster than that step would hide the menu within a second or two of a key.
        float idle = seconds;
        if (Qov::Kernel* kernel = Qov::GetKernel())
        {
            const double now = kernel->Now();
            idle = float(now - m_lastTick);
            m_lastTick = now;
        }
        // One step counts for at most kLongestStep, so a long stall between two frames does not
        // use up the whole countdown at once.
        m_countdown -= std::min(idle, kLongestStep);
        if (m_countdown < 0.0f)
            Hide();
    }
    Screen::Update(seconds);
}

int32_t MainMenuScreen::KeyHook(Qov::UI::EventId)
{
    Wake();
    // The same value OnKey returns for keys it does not use: waking the menu does not claim the
    // event.
    return 0;
}

int32_t MainMenuScreen::MouseHook(const Qov::UIMouseEvent&)
{
    Wake();
    return 0;
}

int32_t MainMenuScreen::OnKey(Qov::UI::EventId event)
{
    using namespace Qov::UI::EventBits;
    // Replays the title on Ctrl+Shift with the home key, on the press and not the release.
    const bool replay = (event & kDown) && (event & kCtrl) && (event & kShift) && Qov::UI::EventCode(event) == kHomeKey;
    ScreenCache* screens = GetApplication() ? GetApplication()->GetScreens() : nullptr;
    if (!replay || !screens)
        return 0;
    // Allowed only when the history is empty or has the main menu on top, so the title does not
    // start while another page is open.
    const int32_t top = screens->TopOfHistory();
    if (top != kNoPendingScreen && top != kMainMenuScreen)
        return 0;
    GetApplication()->StartTitle();
    Hide();
    return 255;
}

bool MainMenuScreen::Switch(int32_t id)
{
    PlayClickSound();
    ScreenCache* screens = GetApplication() ? GetApplication()->GetScreens() : nullptr;
    return screens && screens->SwitchScreen(id, true, true);
}

bool MainMenuScreen::StartGame() { return Switch(kMapPackScreen); }
bool MainMenuScreen::Credits() { return Switch(kCreditsScreen); }
bool MainMenuScreen::Profiles() { return Switch(kProfilesScreen); }
bool MainMenuScreen::LoadBridge() { return ShowFileList("Bridges:"); }
bool MainMenuScreen::LoadLevel() { return ShowFileList("Levels:"); }

bool MainMenuScreen::ShowFileList(const char* kind)
{
    PlayClickSound();
    ScreenApplication* application = GetApplication();
    if (!application)
        return false;
    // The kind is stored with the application before the list opens, so it stays known there after
    // this page has been left.
    application->SetLastFileKind(kind);
    ScreenCache* screens = application->GetScreens();
    return screens && screens->ShowFiles(kind, 0, false);
}

bool MainMenuScreen::AskQuit()
{
    PlayClickSound();
    // The menu is hidden first, so it does not stand behind the question.
    Hide();
    ScreenCache* screens = GetApplication() ? GetApplication()->GetScreens() : nullptr;
    if (!screens)
        return false;
    auto* yes = new Qov::CallCpp<MainMenuScreen>(this, &MainMenuScreen::Quit);
    const bool shown = screens->ShowMessage("Do you want to quit?", 261, yes, nullptr, nullptr);
    // Released only after ShowMessage has been given the callback. Quit runs only if the player
    // answers yes; the other answers have no callback.
    yes->Release();
    return shown;
}

bool MainMenuScreen::Quit()
{
    // Only requests the end: the call returns normally, so the callback finishes before the
    // application closes.
    if (ScreenApplication* application = GetApplication())
        application->RequestQuit();
    return true;
}

} // namespace Trellan
