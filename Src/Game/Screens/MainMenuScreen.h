#pragma once
// The page the game starts on and returns to: the menu buttons over the title scene. The menu hides itself after
// a while without input, so the scene can be watched, and comes back with the next key press or mouse event. It
// also opens the frame dialog every other page lays out.
#include "Game/Screens/Screen.h"

namespace Trellan {

class MainMenuScreen : public Screen {
public:
    static constexpr float kIdleSeconds = 25.0f;
    // A stalled frame shortens the countdown by no more than this.
    static constexpr float kLongestStep = 1.0f;

    bool Create() override;
    // The frame goes with the desktop: no page may reach it after this.
    void Destroy() override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("MainMenuFull"); }
    int32_t GetScreenId() const override { return 0; }
    void Update(float seconds) override;
    bool Layout() override;
    int32_t KeyHook(Qov::UI::EventId) override;
    int32_t MouseHook(const Qov::UIMouseEvent&) override;
    int32_t OnKey(Qov::UI::EventId event) override;
    void LeaveHook() override { Hide(); }

    // Shows the menu and restarts the idle countdown.
    void Wake();
    // Hides the menu; the frame stays.
    void Hide();
    bool AskQuit();

    bool IsMenuShown() const { return m_shown; }
    float GetCountdown() const { return m_countdown; }

private:
    bool StartGame();
    bool Credits();
    bool LoadBridge();
    bool LoadLevel();
    bool Profiles();
    bool Quit();
    bool ShowFileList(const char* kind);
    bool Switch(int32_t id);

    Qov::UI::Dialog* m_frame = nullptr; // belongs to the desktop
    bool m_shown = false;
    float m_countdown = 0.0f;
    double m_lastTick = 0.0; // the kernel clock's time at the last countdown step
};

} // namespace Trellan
