#pragma once
// The load-test page: the player runs the test of the bridge designed in the editor. It drives the solver once a
// frame, shows the phase, the broken links and the run time, scores a passed test, unlocks the next level and
// leads on; the test is watched from the free camera, the level's fly-through or up to four vehicles, with
// stress colours, effect switches, a time of day and, where the level has none of its own, an earthquake.
#include "Game/Screens/EditorHistory.h"
#include "Game/Screens/Screen.h"

#include <cstdint>
#include <string>

namespace Qov::UI {
class Region;
}

namespace Trellan {

class Level;
class Trellan;
class TrxSimObject;

class SimulateScreen : public ViewScreen, public TutorialScreen {
public:
    static constexpr int kSlots = 4;
    // The views of "grView": free camera, fly-through, the vehicles of slots 0 to 3.
    static constexpr int kViews = 2 + kSlots;
    // The status bar's alternation of "Test passed" and the score.
    static constexpr float kStatusPeriod = 2.0f;
    static constexpr float kStatusSlack = 1e-4f;
    // How fast the world's time of day follows the slider, in days per second.
    static constexpr float kDayTimeRate = 0.1f;

    SimulateScreen() = default;

    bool Create() override;
    bool Activate() override;
    void Deactivate(bool hide) override;
    void Activated(int32_t previousId) override;
    Qov::PooledString GetLayoutName() const override { return Qov::PooledString("Simulate"); }
    int32_t GetScreenId() const override { return 4; }
    void Update(float seconds) override;
    bool Layout() override;
    int32_t MouseHook(const Qov::UIMouseEvent& event) override;
    void EdgeScrollPermission(const Qov::Point& mouse, bool& top, bool& bottom, bool& right, bool& left) override;

    int32_t GetCurrentMaterial() override { return -2; }
    void ShowTutorialText(bool isText, const Qov::PooledString& text) override;
    Qov::UI::Region* FindTutorialControl(const char* name) override { return FindControl(name); }

    // ---- run control (the handlers of the buttons and keys)
    bool Play();
    // With the click sound, as "Reset" and "KC_B" do.
    bool ResetByPlayer();
    // A new run of the current design: the solver's model rebuilt, nothing started.
    void Reset();
    bool Next();
    bool BackToEditor();
    bool TogglePause();

    // ---- views and vehicle cameras
    void SelectView(int view);
    // A vehicle that the camera can follow arrives (listed) or leaves; the answer: it holds a slot now.
    bool ListVehicle(TrxSimObject* vehicle, bool listed);
    void ShowViewPopup(bool show);
    void ArrangeViewPopup();
    void SetViewIcon(Qov::UI::Region* control, int view, bool lit);
    // F1 to F6.
    bool ChooseViewByKey(int view);

    // ---- time of day: slider positions 0 to the slider's largest
    float DayTimeOfPosition(int32_t position) const;
    int32_t PositionOfDayTime(float time) const;
    // "06:30" for position 0, half an hour more per position.
    static std::string ClockText(int32_t position);
    // "%d:%02d.%d" minutes, seconds and tenths of a run time in tenths of a second.
    static std::string RunTimeText(int32_t tenths);

    // ---- what the page holds
    TrxSimObject* GetSlot(int slot) const { return slot >= 0 && slot < kSlots ? m_slots[slot] : nullptr; }
    int GetRequestedCamera() const { return m_requestedCamera; }
    float GetDayTime() const { return m_dayTime; }
    float GetTargetDayTime() const { return m_targetDayTime; }
    float GetDayTimeStart() const { return m_dayStart; }
    float GetDayTimeEnd() const { return m_dayEnd; }
    int32_t GetDaySliderMax() const { return m_daySliderMax; }
    int32_t GetStressMode() const { return m_stressMode; }
    bool IsPackCompleted() const { return m_packCompleted; }
    // The test ended this run (passed or not).
    bool HasEnded() const { return m_ended; }
    float GetBlinkTimer() const { return m_blinkTimer; }

private:
    bool OnSpeed();
    bool OnPause();
    bool OnStress();
    bool OnMax();
    bool ToggleStress();
    bool ToggleMax();
    bool OnReflect();
    bool OnShadows();
    bool OnLighting();
    bool OnHaze();
    bool OnGrassWind();
    bool OnViewRadio(int view);
    bool ToggleEffects();
    bool ToggleViewPopup();
    bool OnDayTime();
    bool OnQuake();
    bool OnQuakeStrength();
    bool HomeCamera();
    bool SaveAndLeaveThroughFiles();
    bool LeaveThroughFiles();

    void EndTest();
    void SetStressMode(int32_t mode);
    bool ChooseStress(int32_t mode, bool flip);
    void RefreshEffects();
    void RefreshQuake();
    void DisableQuake();
    // Saves the design into its own file; a failure is logged and told to the player.
    bool SaveDesign();
    void ShowDayTime(int32_t position);
    int SelectedView() const;

    TrxSimObject* m_slots[kSlots] = {};
    int m_requestedCamera = -1;
    float m_targetDayTime = 0.0f;
    float m_dayTime = 0.0f;
    float m_statusTimer = 0.0f;
    int32_t m_width = 0, m_height = 0;
    bool m_packCompleted = false;
    int32_t m_lastTime = -1;
    int32_t m_lastBroken = -1;
    int32_t m_daySliderMax = 0;
    float m_blinkTimer = 0.0f;
    float m_dayStart = 0.0f, m_dayEnd = 1.0f;
    int32_t m_stressMode = 0;
    // Covered by a message without being hidden: the run stays as it is until the page shows again.
    bool m_covered = false;
    bool m_passed = false;
    // The end of this run has been dealt with: a new layout (a display change) must not end it again.
    bool m_ended = false;
};

} // namespace Trellan
