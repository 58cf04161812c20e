/*
 * Runs the load test of the current level and shows its progress, cameras, effects, earthquake and
 * time of day. Create wires controls and keys once; Activate calls Reset, which builds a fresh
 * run; Play starts it, and Update advances it each frame, calling EndTest once when the phases
 * have run out. A passed test enables Next, which saves and moves on. The vehicle slots link the
 * run to the camera views: view 0 is manual, 1 is cinematic and slot s is view s + 2. A message
 * over the page only covers it, and the run survives until the page is really left.
 */
#include "Game/Screens/SimulateScreen.h"

#include "Game/App/ScreenCache.h"
#include "Game/App/Trellan.h"
#include "Game/Level/Level.h"
#include "Game/Level/LoadTestRun.h"
#include "Game/Objects/TrxSimMirrors.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/SpriteUI.h"
#include "Game/Sim/Sim.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/Group.h"
#include "Qov/Interface/Range.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Trellan {

using Qov::UI::Region;

namespace {

// What a passed test tells when the unlock it made could not be written.
constexpr const char* kProgressNotSaved = "Your progress could not be saved.";
// The index is the vehicle slot; the view number of the same radio button is two higher.
constexpr const char* kObjectRadios[SimulateScreen::kSlots] = {"rdObject1", "rdObject2", "rdObject3", "rdObject4"};
constexpr const char* kQuakeControls[] = {"chkQuake", "sEQS", "sEQF", "slEQS"};

Trellan* App() { return Trellan::Get(); }
Level* CurrentLevel() { return App() ? App()->GetCurrentLevel() : nullptr; }
// The application is itself the screen cache, so this is null exactly when App is.
ScreenCache* Screens() { return App(); }

// Sets the level just before each message, because the log source is shared by name and keeps the
// level set last.
Qov::LogSource* PageLog(int level)
{
    Qov::LogSource* log = Qov::Log::GetSource("Trellan");
    log->SetLevel(level);
    return log;
}

void SetText(Region* region, const char* text)
{
    // A missing control, or one that is not an edit box, is skipped, so callers need not check
    // what the layout holds.
    if (auto* box = dynamic_cast<Qov::UI::EditBox*>(region))
        box->SetTextValue(Qov::PooledString(text ? text : ""));
}

Qov::UI::Switch* AsSwitch(Region* region) { return dynamic_cast<Qov::UI::Switch*>(region); }
Qov::UI::Slider* AsSlider(Region* region) { return dynamic_cast<Qov::UI::Slider*>(region); }

void SelectInGroup(Region* group, int32_t item)
{
    if (auto* g = dynamic_cast<Qov::UI::Group*>(group))
        g->SetInt(item);
}

bool IsOn(Region* region)
{
    Qov::UI::Switch* box = AsSwitch(region);
    // A missing box counts as off.
    return box && box->IsOn();
}

void SetOn(Region* region, bool on)
{
    if (Qov::UI::Switch* box = AsSwitch(region))
        box->SetOn(on);
}

void SetDisabled(Region* region, bool disabled)
{
    if (region)
        region->SetDisabled(disabled);
}

void SetVisible(Region* region, bool visible)
{
    if (region)
        region->SetVisible(visible);
}

// A slider's positions run from 0 to its total less its displayed length.
int32_t LargestPosition(Region* region)
{
    Qov::UI::Slider* slider = AsSlider(region);
    // A total of 21 with 1 displayed gives positions 0 to 20. What is not a slider, or displays
    // more than its total, gives 0.
    return slider ? std::max(slider->GetTotal() - slider->GetDisplayed(), 0) : 0;
}

bool InTutorialPack()
{
    const char* pack = App() ? App()->GetCurrentPack() : "";
    return pack && !std::strcmp(pack, "Tutorial");
}

} // namespace

// ---- life cycle

bool SimulateScreen::Create()
{
    if (!Screen::Create())
        return false;
    using Call = Qov::CallCpp<SimulateScreen>;
    struct Binding {
        const char* control;
        const char* event;
        bool (SimulateScreen::*handler)();
    };
    const Binding bindings[] = {
        {"Edit", "OnClick", &SimulateScreen::BackToEditor},
        {"Play", "OnClick", &SimulateScreen::Play},
        {"Next", "OnClick", &SimulateScreen::Next},
        {"Reset", "OnClick", &SimulateScreen::ResetByPlayer},
        {"slSpeed", "OnUpdate", &SimulateScreen::OnSpeed},
        {"swPause", "OnUpdate", &SimulateScreen::OnPause},
        {"chkStress", "OnUpdate", &SimulateScreen::OnStress},
        {"chkMax", "OnUpdate", &SimulateScreen::OnMax},
        {"chkShadows", "OnUpdate", &SimulateScreen::OnShadows},
        {"chkLightning", "OnUpdate", &SimulateScreen::OnLighting},
        {"chkGrassWind", "OnUpdate", &SimulateScreen::OnGrassWind},
    };
    // These handlers take the place of the sounds Screen::Create put on the same events, so those
    // that should click call PlayClickSound themselves.
    for (const Binding& b : bindings)
    {
        auto* call = new Call(this, b.handler);
        BindEvent(b.control, b.event, call);
        call->Release();
    }
    const char* radios[kViews] = {"rdExternal", "rdCinematic", kObjectRadios[0], kObjectRadios[1], kObjectRadios[2],
                                  kObjectRadios[3]};
    // The array index is the view number that OnViewRadio receives: 0 external, 1 cinematic, from
    // 2 on the vehicle slots.
    for (int v = 0; v < kViews; ++v)
    {
        auto* call = new IndexedCall<SimulateScreen>(this, &SimulateScreen::OnViewRadio, v);
        BindEvent(radios[v], "OnClick", call);
        call->Release();
    }
    auto* effects = new Call(this, &SimulateScreen::ToggleEffects);
    BindEvent("btnUpEffects", "OnClick", effects);
    BindEvent("btnDnEffects", "OnClick", effects);
    effects->Release();
    auto* views = new Call(this, &SimulateScreen::ToggleViewPopup);
    for (const char* name : {"btnUpView", "btnDnView", "btnCurrent"})
        BindEvent(name, "OnClick", views);
    views->Release();
    // A layout may leave the earthquake out; BindEvent skips what is not there.
    auto* quake = new Call(this, &SimulateScreen::OnQuake);
    BindEvent("chkQuake", "OnUpdate", quake);
    quake->Release();
    if (Qov::UI::Slider* strength = AsSlider(FindControl("slEQS")))
    {
        auto* call = new Call(this, &SimulateScreen::OnQuakeStrength);
        BindEvent("slEQS", "OnUpdate", call);
        call->Release();
        // The slider starts from the strength the simulation already has, so opening the page does
        // not change it.
        strength->SetCurrent(Sim_GetQuakeMagnitude());
    }
    // An effect the display cannot draw keeps its box disabled and unbound.
    Trellan* app = App();
    // Availability is read once, while the page is created; without an application neither effect
    // is offered.
    const struct {
        const char* name;
        bool available;
        bool (SimulateScreen::*handler)();
    } optional[] = {{"chkReflect", app && app->IsReflectionAvailable(), &SimulateScreen::OnReflect},
                    {"chkHaze", app && app->IsHazeAvailable(), &SimulateScreen::OnHaze}};
    for (const auto& effect : optional)
    {
        Region* box = FindControl(effect.name);
        if (!effect.available)
        {
            // Also removes the click sound that Screen::Create gives a switch.
            if (box)
                box->SetCallback(Qov::PooledString("OnUpdate"), nullptr);
            SetDisabled(box, true);
            continue;
        }
        auto* call = new Call(this, effect.handler);
        BindEvent(effect.name, "OnUpdate", call);
        call->Release();
    }
    auto* dayTime = new Call(this, &SimulateScreen::OnDayTime);
    BindEvent("slDayTime", "OnUpdate", dayTime);
    dayTime->Release();
    const int32_t speeds = LargestPosition(FindControl("slSpeed"));
    // The simulation's speed range is the slider's largest position, so OnSpeed can pass positions
    // on unscaled. The slider starts in the middle: with positions 0 to 20, at 10.
    Sim_SetSpeedRange(speeds);
    if (Qov::UI::Slider* speed = AsSlider(FindControl("slSpeed")))
        speed->SetCurrent(speeds / 2);

    // A key does not change a switch by itself, so pause and stress use the Toggle handlers, which
    // flip the box first, and not the On handlers, which only read it.
    const struct {
        const char* key;
        bool (SimulateScreen::*handler)();
    } keys[] = {{"KC_Esc", &SimulateScreen::BackToEditor}, {"KC_E", &SimulateScreen::HomeCamera},
                {"KC_B", &SimulateScreen::ResetByPlayer},  {"KC_T", &SimulateScreen::Play},
                {"KC_P", &SimulateScreen::TogglePause},    {"KC_Pause", &SimulateScreen::TogglePause},
                {"KC_R", &SimulateScreen::ToggleStress},   {"KC_M", &SimulateScreen::ToggleMax}};
    for (const auto& k : keys)
    {
        auto* call = new Call(this, k.handler);
        BindKey(HotKey(k.key), call);
        call->Release();
    }
    for (int v = 0; v < kViews; ++v)
    {
        auto* call = new IndexedCall<SimulateScreen>(this, &SimulateScreen::ChooseViewByKey, v);
        // F1 chooses view 0, F2 view 1, and F3 the vehicle in the first slot.
        BindKey(HotKey(("KC_F" + std::to_string(v + 1)).c_str()), call);
        call->Release();
    }
    return true;
}

bool SimulateScreen::Layout()
{
    if (!IsCreated())
        return false;
    Screen::Layout();
    // No time or count is -1, so the next Update writes both texts again. Activate puts the old
    // values back when the page was only covered.
    m_lastTime = -1;
    m_lastBroken = -1;
    SetFrameVisible(false);
    // The page is laid out by whatever application shows it; only the game has a 3-D view to fit.
    ScreenApplication* application = GetApplication();
    if (!application)
        return true;
    application->SetMenuFlyThrough(false);
    if (Trellan* app = App())
    {
        int32_t viewWidth = 0, viewHeight = 0;
        app->GetEditorViewSize(viewWidth, viewHeight);
        app->SetViewRect(0, 0, viewWidth, viewHeight);
    }
    // Kept for EdgeScrollPermission and ArrangeViewPopup, which work between layouts.
    application->GetDisplaySize(m_width, m_height);
    const int32_t W = m_width, H = m_height;
    // Looks up a control and its size together; a missing control gives null and a size of 0 by 0.
    auto size = [this](const char* name, int32_t& w, int32_t& h) -> Region* {
        Region* r = FindControl(name);
        w = r ? r->GetWidth() : 0;
        h = r ? r->GetHeight() : 0;
        return r;
    };
    int32_t w = 0, h = 0;
    if (Region* r = size("wDALVO", w, h))
        PlaceRegion(r, {W - w - 20, 20, w, h});
    if (Region* r = size("wNVIDIA", w, h))
        PlaceRegion(r, {20, 20, w, h});
    PlaceRegion(FindControl("wStatus"), {0, H - 34, W, 35});
    if (Region* r = FindControl("Edit"))
        r->MoveTo({5, 4});
    if (Region* r = FindControl("Next"))
        r->MoveTo({W - 180, 4});
    // Leaves 185 free on both sides for the Edit and Next buttons: at a width of 1024 the frame
    // runs from 185 to 839, and Next starts at 844.
    PlaceRegion(FindControl("CostFrame"), {185, 3, W - 370, 29});
    if (Region* r = FindControl("Panel"))
        r->MoveTo({0, H - 162});
    if (Region* r = FindControl("ActiveView"))
        r->MoveTo({390, 46});
    // Placed by the lower edge, 116 above the bottom of the display, so popups of different
    // heights end on the same line.
    for (const char* name : {"PopupHeaderEffects", "PopupEffects"})
        if (Region* r = size(name, w, h))
            r->MoveTo({35, H - h - 116});
    for (const char* name : {"PopupHeaderView", "PopupView"})
        if (Region* r = size(name, w, h))
            r->MoveTo({390, H - h - 116});
    CentreIn(FindControl("wNote"), {200, 0, W - 400, 130});
    // The text box is centred in a band 120 high: on a display 768 high, from y 501 to 621.
    CentreIn(FindControl("wText"), {0, H - 267, W, 120});
    return true;
}

bool SimulateScreen::Activate()
{
    // The flag is only read here; Activated clears it afterwards, because it has to tell the two
    // cases apart as well.
    if (m_covered)
    {
        // Back from a message that covered the page: the run, its end and its score stay as they were.
        const int32_t lastTime = m_lastTime, lastBroken = m_lastBroken;
        if (!Screen::Activate())
            return false;
        m_lastTime = lastTime;
        m_lastBroken = lastBroken;
        return true;
    }
    Level* level = CurrentLevel();
    // A load test needs a level to test.
    if (!level)
        return false;
    if (!Screen::Activate())
        return false;
    // A positive value starts the blinking of the Play button in Update.
    m_blinkTimer = 0.01f;
    Reset();
    // Not null here, since the level was reached through it.
    Trellan* app = App();
    // Target and current time start equal, so Update does not slide the time before the player
    // moves the slider.
    m_targetDayTime = m_dayTime = level->DayTime;
    app->NotifyDayTime(m_dayTime);
    m_daySliderMax = LargestPosition(FindControl("slDayTime"));
    // Limits for a level without a sky. Both they and the slider's largest position must be set
    // before PositionOfDayTime is called.
    m_dayStart = 0.0f;
    m_dayEnd = 1.0f;
    if (level->sky)
        level->sky->GetDayTimeLimit(m_dayStart, m_dayEnd);
    const int32_t position = PositionOfDayTime(m_dayTime);
    if (Qov::UI::Slider* slider = AsSlider(FindControl("slDayTime")))
        slider->SetCurrent(position);
    ShowDayTime(position);
    if (level->sky)
        app->SetClearLayerEnabled(false);
    SetVisible(FindControl("PopupEffects"), false);
    ShowSpriteItems(FindControl("PopupEffects"), false);
    ShowViewPopup(false);
    // Reset has emptied the slots, so the popup is sized for the two fixed views until vehicles
    // are listed.
    ArrangeViewPopup();
    SetVisible(FindControl("wNote"), false);
    SetVisible(FindControl("wText"), false);
    return true;
}

void SimulateScreen::Activated(int32_t previousId)
{
    Screen::Activated(previousId);
    Trellan* app = App();
    if (!app)
        return;
    // The page's own mode outlives a visit, while Deactivate sets the application's to 0; this
    // brings the player's choice back.
    app->stressDisplayMode = m_stressMode;
    app->SetUserCameraControl(true);
    if (m_covered)
    {
        m_covered = false;
        return;
    }
    if (Level* level = CurrentLevel())
    {
        level->EnableAmbientSounds(true);
        level->SetTutorialScreen(this);
    }
    // Cleared only on a fresh arrival: a message shown right after the last level was passed must
    // not lose the way to the ending page.
    m_packCompleted = false;
}

void SimulateScreen::Deactivate(bool hide)
{
    Trellan* app = App();
    if (!hide)
    {
        // A message over the page: it keeps its run, only the camera is not the player's meanwhile.
        Screen::Deactivate(false);
        m_covered = true;
        if (app)
            app->SetUserCameraControl(false);
        return;
    }
    // The page is really left now, so the next Activate has to build a new run.
    m_covered = false;
    Level* level = CurrentLevel();
    if (app)
    {
        if (level && level->sky)
            app->SetClearLayerEnabled(true);
        app->StopSimClock();
    }
    Sim_DestroyMirrors();
    Screen::Deactivate(hide);
    // The slots point at vehicles of the run just torn down; emptied, they cannot lead a later
    // SelectView or Update to one.
    std::fill(std::begin(m_slots), std::end(m_slots), nullptr);
    if (app)
        app->stressDisplayMode = 0;
    if (level)
    {
        level->SetTutorialScreen(nullptr);
        level->StopFlyThrough();
        level->EnableAmbientSounds(false);
    }
    if (app)
        app->SetUserCameraControl(false);
    if (level)
        level->SetViewMode(2);
}

void SimulateScreen::ShowTutorialText(bool isText, const Qov::PooledString& text)
{
    // Null and empty text both hide the box and clear what it said.
    const bool empty = text.IsNull() || text.IsEmpty();
    SetVisible(FindControl(isText ? "wText" : "wNote"), !empty);
    SetText(FindControl(isText ? "Text" : "Note"), empty ? "" : text.Text());
}

// ---- run control

void SimulateScreen::Reset()
{
    Trellan* app = App();
    Level* level = CurrentLevel();
    // The old run is taken down before the new one is set up: clock stopped, mirrors destroyed,
    // slots emptied, and only then the load test prepared and the clock started again.
    if (app)
        app->StopSimClock();
    Sim_DestroyMirrors();
    std::fill(std::begin(m_slots), std::end(m_slots), nullptr);
    if (level)
    {
        SetUpLoadTest(*level);
        if (app)
        {
            app->StartSimClock();
            level->BuildMeshGroups(app->GetRenderKernel());
        }
    }
    m_passed = false;
    // A new run: the end is still to come.
    m_ended = false;
    m_lastTime = -1;
    SetOn(FindControl("Play"), false);
    Region* next = FindControl("Next");
    // Stays disabled until EndTest finds the test passed, so a level cannot be left as done
    // without a passed run.
    SetDisabled(next, true);
    // The same question that Next asks: with the level page in the history the button leads back
    // there, otherwise out through the file browser. Caption and sprite have to agree with that
    // path.
    const bool fromPicker = Screens() && Screens()->IsInHistory(kLevelScreen);
    SetText(next, fromPicker ? "Next Level" : "Exit Level");
    if (auto* item = dynamic_cast<SpriteUIItem*>(next))
        item->SetSprites(true, fromPicker ? "/Interface/nextlevel.sprite" : "/Interface/exitlevel.sprite", "");
    SetOn(FindControl("swPause"), Sim_IsPaused());
    SetText(FindControl("stStatus"), "");
    SetText(FindControl("stBrokenLinks"), std::to_string(Sim_GetBrokenCount()).c_str());
    // Milliseconds become tenths of a second, the unit RunTimeText takes.
    SetText(FindControl("stTime"), RunTimeText(Sim_GetTimeMs() / 100).c_str());
    // A camera asked for in the last run is forgotten; otherwise ListVehicle would jump to the
    // first vehicle that takes that slot.
    m_requestedCamera = -1;
    SelectInGroup(FindControl("grView"), 0);
    SelectView(0);
    // The slots are empty now; a radio shows again when ListVehicle fills its slot or
    // ShowViewPopup opens the popup.
    for (const char* name : kObjectRadios)
        SetVisible(FindControl(name), false);
    RefreshEffects();
    RefreshQuake();
}

bool SimulateScreen::ResetByPlayer()
{
    PlayClickSound();
    Reset();
    return true;
}

void SimulateScreen::Update(float seconds)
{
    Screen::Update(seconds);
    m_statusTimer -= seconds;
    const int view = SelectedView();
    TrxSimObject* followed = view >= 2 && view < kViews ? m_slots[view - 2] : nullptr;
    // The simulation is told which vehicle the camera follows by its solver index, or -1 in the
    // manual and cinematic views and for an empty slot.
    Sim_Update(followed ? followed->solverIndex : -1, seconds);

    const int32_t broken = Sim_GetBrokenCount();
    // The text is set only when the number changes, not on every frame.
    if (broken != m_lastBroken)
    {
        m_lastBroken = broken;
        SetText(FindControl("stBrokenLinks"), std::to_string(broken).c_str());
    }
    const int32_t d = Sim_GetTimeMs() / 100;
    // Phase 0 is the time before Play, 1 to n are the phases of the test, and anything above n
    // means that they have run out.
    const int p = Sim_GetPhase(), n = Sim_GetPhaseCount();
    if (p == 0)
    {
        if (d != m_lastTime)
        {
            SetText(FindControl("stTime"), RunTimeText(d).c_str());
            m_lastTime = d;
        }
    }
    else if (p <= n)
    {
        if (d != m_lastTime)
        {
            // With phase 2 of 3 running, the status reads "Phase 2/3". It is renewed with the
            // time, at most once per tenth of a second shown.
            char status[40];
            std::snprintf(status, sizeof status, "Phase %d/%d", p, n);
            SetText(FindControl("stStatus"), status);
            SetText(FindControl("stTime"), RunTimeText(d).c_str());
            m_lastTime = d;
        }
    }
    else if (!m_ended)
        EndTest();
    // Frame times summed in floats: two seconds of them may fall short of 2.0 by a rounding.
    else if (m_passed && m_statusTimer <= kStatusSlack)
    {
        Region* status = FindControl("stStatus");
        auto* box = dynamic_cast<Qov::UI::EditBox*>(status);
        // The text on display decides what comes next, so the status alternates between "Test
        // passed" and the score, one change per status period.
        const bool showingPassed = box && !box->GetTextValue().IsNull() &&
                                   !std::strcmp(box->GetTextValue().Text(), "Test passed");
        Level* level = CurrentLevel();
        const std::string score = "Score " + std::to_string(level ? level->Score : 0);
        SetText(status, showingPassed ? score.c_str() : "Test passed");
        m_statusTimer = kStatusPeriod;
    }

    if (m_dayTime != m_targetDayTime)
    {
        const float step = kDayTimeRate * seconds;
        // The last step lands exactly on the target, so the comparison above ends the slide: with
        // a step of 0.01, a time of 0.495 goes straight to a target of 0.5 and does not swing
        // around it.
        if (std::fabs(m_targetDayTime - m_dayTime) <= step)
            m_dayTime = m_targetDayTime;
        else
            m_dayTime += m_targetDayTime > m_dayTime ? step : -step;
        if (Level* level = CurrentLevel())
            level->SetDayTime(m_dayTime);
    }

    // The timer runs from 0.01 to 1 second: the focus icon shows below 0.5, the plain one after
    // it. It restarts at 0.01 because 0 or less means no blinking.
    if (m_blinkTimer > 0.0f)
    {
        m_blinkTimer += seconds;
        if (m_blinkTimer > 1.0f)
            m_blinkTimer = 0.01f;
        if (Qov::UI::Switch* play = AsSwitch(FindControl("Play")))
            play->SetIcon(Qov::UI::Switch::kOffState,
                          m_blinkTimer < 0.5f ? "/Interface/ButtonPlay,focus" : "/Interface/ButtonPlay");
    }
}

void SimulateScreen::EndTest()
{
    Level* level = CurrentLevel();
    const char* name = level && !level->name.IsNull() ? level->name.Text() : "";
    // Set before anything else can happen, so Update does not come here again for the same run;
    // only Reset clears it.
    m_ended = true;
    m_lastTime = INT32_MAX;
    // "Test passed" stays for one full period before the score takes its place.
    m_statusTimer = kStatusPeriod;
    DisableQuake();
    for (const char* radio : kObjectRadios)
        SetVisible(FindControl(radio), false);
    // Phases that ran out with nothing carried across tested nothing: no score, nothing unlocked, no way on.
    if (GetLoadTestOutcome() != LoadTestOutcome::kPassed)
    {
        SetText(FindControl("stStatus"), "Test failed");
        Qov::Log::Print(PageLog(Qov::kLogDiag), "Test failed: %s no vehicle crossed", name);
        return;
    }
    m_passed = true;
    if (level)
    {
        level->SetTutorialState("SimEnd");
        // Needed before the status starts to alternate and before the log line, which both read
        // the level's Score.
        level->ComputeScore();
    }
    SetText(FindControl("stStatus"), "Test passed");
    SetDisabled(FindControl("Next"), false);
    // True is remembered for Next, which then goes to the ending page instead of back to the level
    // page.
    m_packCompleted = App() && App()->UnlockNextLevel();
    // A full disk or a profile that cannot be written: the passed level must not look kept when it is not. The
    // game writes the profile again at the next save and at its end.
    if (App() && App()->IsProfileUnsaved())
        if (ScreenCache* screens = Screens())
            screens->ShowMessage(kProgressNotSaved, MessageScreen::kOk, nullptr, nullptr, nullptr);
    // The phase as the page showed it last: the simulation's phase has already moved one past the last.
    const int shownPhase = std::min(Sim_GetPhase(), Sim_GetPhaseCount());
    Qov::Log::Print(PageLog(Qov::kLogDiag), "Test passed: %s phase %d/%d time %d ms broken %d cost %.9g score %d",
                    name, shownPhase, Sim_GetPhaseCount(), Sim_GetTimeMs(), Sim_GetBrokenCount(),
                    level ? level->SumLinkCost() : 0.0f, level ? level->Score : 0);
}

// Starts the run in phase 0 and resumes a paused one later; while a run is going on it changes
// only the controls. It serves both the button and the key, so it sets the switch itself.
bool SimulateScreen::Play()
{
    PlayClickSound();
    Sim_SetQuakeSound(false);
    // The player's earthquake can be changed only before a run; Reset opens the controls again
    // through RefreshQuake.
    DisableQuake();
    SetOn(FindControl("Play"), true);
    Level* level = CurrentLevel();
    if (Sim_GetPhase() == 0)
    {
        Qov::Log::Print(PageLog(Qov::kLogDiag), "Test started: %s after %d ms",
                        level && !level->name.IsNull() ? level->name.Text() : "", Sim_GetTimeMs());
        Sim_StartRun();
        if (level)
            level->SetTutorialState("Play");
    }
    else if (Sim_IsPaused())
    {
        SetOn(FindControl("swPause"), false);
        Sim_SetPaused(false);
        if (level)
            level->PauseSimObjects(false);
    }
    // A negative value ends the blinking for the rest of the run, as Update only advances a
    // positive one. The icon is then set by hand, because blinking may have stopped on the focus
    // icon.
    m_blinkTimer = -1.0f;
    if (Qov::UI::Switch* play = AsSwitch(FindControl("Play")))
        play->SetIcon(Qov::UI::Switch::kOffState, "/Interface/ButtonPlay");
    return true;
}

bool SimulateScreen::OnPause()
{
    PlayClickSound();
    const bool paused = IsOn(FindControl("swPause"));
    // The simulation and the level's objects are paused separately and must agree, so both get the
    // same value.
    Sim_SetPaused(paused);
    if (Level* level = CurrentLevel())
        level->PauseSimObjects(paused);
    return true;
}

bool SimulateScreen::TogglePause()
{
    Region* pause = FindControl("swPause");
    if (!pause)
    {
        // Without the switch the key still pauses and resumes.
        PlayClickSound();
        Sim_SetPaused(!Sim_IsPaused());
        if (Level* level = CurrentLevel())
            level->PauseSimObjects(Sim_IsPaused());
        return true;
    }
    // Flips the switch first, because OnPause takes the new state from it.
    SetOn(pause, !IsOn(pause));
    return OnPause();
}

bool SimulateScreen::OnSpeed()
{
    if (Qov::UI::Slider* speed = AsSlider(FindControl("slSpeed")))
        Sim_SetSpeed(speed->GetCurrent());
    return true;
}

bool SimulateScreen::BackToEditor()
{
    PlayClickSound();
    if (Level* level = CurrentLevel())
        level->StopTutorial();
    return Screens() && Screens()->Back(kNoScreen);
}

bool SimulateScreen::HomeCamera()
{
    if (Trellan* app = App())
        app->ResetCamera(false);
    return true;
}

// ---- moving on

bool SimulateScreen::SaveDesign()
{
    // False means that the design is not on disk and the player has been told; callers then stay
    // on the page so that the work is not lost.
    Level* level = CurrentLevel();
    if (!level)
        return false;
    if (WriteDesign(*level, nullptr, nullptr))
        return true;
    // The level's message starts with the file it concerns.
    Qov::Log::Print(PageLog(Qov::kLogErr), "The bridge could not be saved: %s", level->GetLastError().c_str());
    if (ScreenCache* screens = Screens())
        screens->ShowMessage("The bridge could not be saved.", MessageScreen::kOk, nullptr, nullptr, nullptr);
    return false;
}

bool SimulateScreen::Next()
{
    // There are two ways on. With the level page in the history the design is saved without asking
    // and the player returns there or goes to the ending page; otherwise a changed design brings
    // up a question, and the file browser follows.
    PlayClickSound();
    Level* level = CurrentLevel();
    ScreenCache* screens = Screens();
    if (!level || !screens)
        return false;
    level->SetTutorialState("Next");
    level->StopTutorial();
    const bool tutorial = InTutorialPack();
    if (screens->IsInHistory(kLevelScreen))
    {
        // A tutorial bridge is not saved. After a failed save the click still counts as handled,
        // and the page stays.
        if (!tutorial && !SaveDesign())
            return true;
        // The undo steps belong to the bridge that was just finished and must not reach into the
        // next level.
        if (auto* editor = dynamic_cast<EditorHistory*>(screens->GetSlot(kEditorScreen)))
            editor->ClearUndoHistory();
        if (m_packCompleted && !tutorial)
        {
            // Cleared first, so the ending page is offered once; if it cannot be shown, the way
            // back to the level page below is taken.
            m_packCompleted = false;
            if (screens->SwitchScreen(kEndingScreen, false, true))
                return true;
        }
        return screens->Back(kLevelScreen);
    }
    // Nothing could be lost here, so no question is asked.
    if (tutorial || level->IsUnchangedSinceSave())
        return LeaveThroughFiles();
    auto* yes = new Qov::CallCpp<SimulateScreen>(this, &SimulateScreen::SaveAndLeaveThroughFiles);
    auto* no = new Qov::CallCpp<SimulateScreen>(this, &SimulateScreen::LeaveThroughFiles);
    const bool shown = screens->ShowMessage("Save bridge?",
                                            MessageScreen::kYes | MessageScreen::kNo | MessageScreen::kCancel |
                                                MessageScreen::kCentred,
                                            yes, no, nullptr);
    // The message page was handed both handlers; this ends only the hold this method has had since
    // creating them. Cancel has no handler and leaves the test page as it was.
    yes->Release();
    no->Release();
    return shown;
}

bool SimulateScreen::SaveAndLeaveThroughFiles()
{
    // A failed save stays on the page, where SaveDesign has put up its message, instead of
    // dropping the bridge.
    if (!SaveDesign())
        return true;
    return LeaveThroughFiles();
}

bool SimulateScreen::LeaveThroughFiles()
{
    Trellan* app = App();
    if (!app)
        return false;
    app->ResetCamera(false);
    if (Level* level = CurrentLevel())
        level->StopTutorial();
    // No kind is set if no file list was opened before; ShowFiles then gets an empty one.
    const Qov::PooledString& kind = app->GetLastFileKind();
    return app->ShowFiles(kind.IsNull() ? "" : kind.Text(), 0, true);
}

// ---- views and vehicle cameras

int SimulateScreen::SelectedView() const
{
    auto* group = dynamic_cast<Qov::UI::Group*>(FindControl("grView"));
    // Without the group the manual view counts as selected.
    return group ? group->GetInt() : 0;
}

void SimulateScreen::SelectView(int view)
{
    ShowViewPopup(false);
    // All vehicles are switched off before one is switched on, so at most one listed vehicle is
    // active at a time.
    for (TrxSimObject* vehicle : m_slots)
        if (vehicle)
            vehicle->SetActive(false);
    Level* level = CurrentLevel();
    if (level && level->IsFlyThroughRunning() && view != 1)
        level->StopFlyThrough();
    if (view == 1)
    {
        // A fly-through already running is left alone, so choosing the cinematic view twice does
        // not start it over.
        if (level && !level->IsFlyThroughRunning())
            level->StartFlyThrough(false);
    }
    else if (view >= 2)
    {
        TrxSimObject* vehicle = view < kViews ? m_slots[view - 2] : nullptr;
        // An empty slot ends here: the vehicles are already off, but the icon of the current view
        // stays.
        if (!vehicle)
            return;
        // Remembers the slot, not the vehicle, so ListVehicle can return to this camera when
        // another vehicle takes the slot.
        m_requestedCamera = view - 2;
        vehicle->SetActive(true);
    }
    else if (view < 0)
        return;
    SetViewIcon(FindControl("btnCurrent"), view, true);
}

bool SimulateScreen::OnViewRadio(int view)
{
    // Choosing a fixed view gives up the wish for a vehicle camera; without this the next vehicle
    // in that slot would take the view back.
    if (view < 2)
        m_requestedCamera = -1;
    PlayClickSound();
    SelectView(view);
    return true;
}

bool SimulateScreen::ChooseViewByKey(int view)
{
    // Checked before the sound: a key for an empty slot or an unknown view does nothing at all.
    if (view < 0 || view >= kViews || (view >= 2 && !m_slots[view - 2]))
        return true;
    if (view < 2)
        m_requestedCamera = -1;
    PlayClickSound();
    // Unlike a click on the radio, the key has to set the group itself, since SelectedView reads
    // the view from there.
    SelectInGroup(FindControl("grView"), view);
    SelectView(view);
    return true;
}

bool SimulateScreen::ListVehicle(TrxSimObject* vehicle, bool listed)
{
    if (!vehicle)
        return false;
    if (listed)
    {
        int slot = 0;
        // Takes the lowest free slot, so a new vehicle fills the gap left by an earlier one. With
        // all slots taken the vehicle is not listed and gets no camera.
        while (slot < kSlots && m_slots[slot])
            ++slot;
        if (slot == kSlots)
        {
            ArrangeViewPopup();
            return false;
        }
        m_slots[slot] = vehicle;
        Region* radio = FindControl(kObjectRadios[slot]);
        SetViewIcon(radio, slot + 2, false);
        Region* popup = FindControl("PopupView");
        // With the popup closed the radio stays hidden; ShowViewPopup shows it when the popup
        // opens.
        if (popup && popup->HasFlag(Qov::UI::RegionFlag::kVisible))
            SetVisible(radio, true);
        // The player asked for this slot's camera earlier, so the view moves to the newcomer
        // without a click.
        if (m_requestedCamera == slot)
        {
            SelectInGroup(FindControl("grView"), slot + 2);
            SelectView(slot + 2);
        }
        ArrangeViewPopup();
        return true;
    }
    // A vehicle that leaves frees its slot; the others keep theirs.
    for (int slot = 0; slot < kSlots; ++slot)
    {
        if (m_slots[slot] != vehicle)
            continue;
        vehicle->SetActive(false);
        m_slots[slot] = nullptr;
        SetVisible(FindControl(kObjectRadios[slot]), false);
        // The camera followed this vehicle, so it falls back to the manual view: for slot 1 that
        // is the case when view 3 is selected. The requested slot is kept, and the next vehicle to
        // take it is followed again.
        if (SelectedView() == slot + 2)
        {
            SelectInGroup(FindControl("grView"), 0);
            SelectView(0);
        }
    }
    ArrangeViewPopup();
    return false;
}

void SimulateScreen::SetViewIcon(Region* control, int view, bool lit)
{
    auto* item = dynamic_cast<SpriteUIItem*>(control);
    if (!item || view < 0 || view >= kViews)
        return;
    std::string name;
    if (view == 0)
        name = "manual";
    else if (view == 1)
        name = "cinematic";
    else
    {
        const TrxSimObject* vehicle = m_slots[view - 2];
        // Without a sprite root there is no icon to build, and the control keeps the one it has.
        if (!vehicle || vehicle->SpriteRoot.IsNull() || vehicle->SpriteRoot.IsEmpty())
            return;
        name = vehicle->SpriteRoot.Text();
    }
    const std::string base = "Interface/m_" + name;
    // For the sprite root "truck", unlit, this gives "Interface/m_truck.sprite" with
    // "Interface/m_truckl.sprite", and the next line the same names with "b" and "bl". When lit,
    // both names of a pair are the "l" one.
    item->SetSprites(true, (base + (lit ? "l" : "") + ".sprite").c_str(), (base + "l.sprite").c_str());
    item->SetSprites(false, (base + (lit ? "bl" : "b") + ".sprite").c_str(), (base + "bl.sprite").c_str());
}

void SimulateScreen::ShowViewPopup(bool show)
{
    Region* popup = FindControl("PopupView");
    if (popup)
    {
        popup->SetVisible(show);
        // Comes before the radios: those of filled slots are then shown one by one.
        ShowSpriteItems(popup, show);
        if (show)
            for (int slot = 0; slot < kSlots; ++slot)
                if (m_slots[slot])
                    SetVisible(FindControl(kObjectRadios[slot]), true);
    }
    if (Trellan* app = App())
        if (Qov::UI::Desktop* desktop = app->GetDesktop())
            desktop->RefreshFocus();
}

void SimulateScreen::ArrangeViewPopup()
{
    Region* popup = FindControl("PopupView");
    if (!popup)
        return;
    int filled = 0;
    // Counts the filled slots, wherever they lie, because gaps take no room in the popup.
    for (TrxSimObject* vehicle : m_slots)
        filled += vehicle != nullptr;
    int32_t W = m_width, H = m_height;
    if (Trellan* app = App())
        app->GetDisplaySize(W, H);
    Region* group = FindControl("grView");
    const int32_t g = group ? group->GetY() : 0;
    // The popup's label stands over its lowest part, as the effects popup's does: the views' icons go above it.
    const Region* header = FindControl("PopupHeaderView");
    const int32_t label = header ? header->GetHeight() : 0;
    // Each view needs 55, and 110 covers the two fixed ones. Two vehicles, a group at y 10 and a
    // label 20 high make 110 + 110 + 10 + 20 = 250.
    PlaceRegion(popup, {0, 0, popup->GetWidth(), 55 * filled + 110 + g + label});
    // The lower edge stays 116 above the bottom, so the popup grows upwards: at a height of 250 on
    // a display 768 high it starts at y 402.
    popup->MoveTo({390, H - popup->GetHeight() - 116});
    if (group)
    {
        // What is left is exactly 55 for each view, 220 in the example of two vehicles.
        group->SetSize({group->GetWidth(), popup->GetHeight() - g - label});
        group->SetDisabled(true);
    }
}

bool SimulateScreen::ToggleViewPopup()
{
    PlayClickSound();
    Region* popup = FindControl("PopupView");
    ShowViewPopup(!(popup && popup->HasFlag(Qov::UI::RegionFlag::kVisible)));
    return true;
}

bool SimulateScreen::ToggleEffects()
{
    PlayClickSound();
    if (Region* popup = FindControl("PopupEffects"))
    {
        const bool show = !popup->HasFlag(Qov::UI::RegionFlag::kVisible);
        popup->SetVisible(show);
        ShowSpriteItems(popup, show);
    }
    if (Trellan* app = App())
        if (Qov::UI::Desktop* desktop = app->GetDesktop())
            desktop->RefreshFocus();
    return true;
}

int32_t SimulateScreen::MouseHook(const Qov::UIMouseEvent& event)
{
    const uint32_t kind = Qov::UI::EventCode(event.id);
    // Only the event codes 1 and 3 close the views popup; other mouse events leave it open.
    if (kind == 1 || kind == 3)
        ShowViewPopup(false);
    return 0;
}

void SimulateScreen::EdgeScrollPermission(const Qov::Point& mouse, bool& /*top*/, bool& bottom, bool& right,
                                          bool& left)
{
    const int32_t x = mouse.x, y = mouse.y, W = m_width, H = m_height;
    // Not over the two bottom corners' buttons, nor sideways over the status bar.
    if (bottom)
        bottom = x < 5 || (180 < x && x < W - 180) || x > W - 5;
    if (right)
        right = y < H - 35;
    if (left)
        left = y < H - 35;
}

// ---- stress colours and effects

void SimulateScreen::SetStressMode(int32_t mode)
{
    // Kept on the page as well, since the application's copy is set to 0 when the page is left.
    m_stressMode = mode;
    if (Trellan* app = App())
        app->stressDisplayMode = mode;
}

// Mode 1 is "chkStress", mode 2 "chkMax"; one box on unchecks the other. A key flips its box first (or, in a
// layout without it, the mode).
bool SimulateScreen::ChooseStress(int32_t mode, bool flip)
{
    PlayClickSound();
    Region* box = FindControl(mode == 1 ? "chkStress" : "chkMax");
    // After a click the box already shows the new state, so it is only read; a key has not touched
    // it yet.
    bool on = IsOn(box);
    if (flip)
    {
        // Without the box the mode itself is flipped: asking for 2 while 1 is set gives 2, and
        // asking for 2 again gives 0.
        on = box ? !on : m_stressMode != mode;
        SetOn(box, on);
    }
    if (on)
        SetOn(FindControl(mode == 1 ? "chkMax" : "chkStress"), false);
    // Switching a box off leads to mode 0, not back to the mode that was set before.
    SetStressMode(on ? mode : 0);
    return true;
}

bool SimulateScreen::OnStress() { return ChooseStress(1, false); }
bool SimulateScreen::OnMax() { return ChooseStress(2, false); }
bool SimulateScreen::ToggleStress() { return ChooseStress(1, true); }
bool SimulateScreen::ToggleMax() { return ChooseStress(2, true); }

bool SimulateScreen::OnReflect()
{
    PlayClickSound();
    Trellan* app = App();
    if (!app)
        return true;
    app->SetReflection(IsOn(FindControl("chkReflect")) && app->IsReflectionAvailable());
    // The box shows what the application really set, which may differ from what was asked.
    SetOn(FindControl("chkReflect"), app->IsReflectionOn());
    return true;
}

bool SimulateScreen::OnShadows()
{
    PlayClickSound();
    if (Trellan* app = App())
        app->GetSettings().shadows = IsOn(FindControl("chkShadows"));
    return true;
}

bool SimulateScreen::OnLighting()
{
    PlayClickSound();
    if (Trellan* app = App())
        app->SetLighting(IsOn(FindControl("chkLightning")));
    return true;
}

bool SimulateScreen::OnHaze()
{
    PlayClickSound();
    if (Trellan* app = App())
        app->SetHaze(IsOn(FindControl("chkHaze")));
    return true;
}

bool SimulateScreen::OnGrassWind()
{
    PlayClickSound();
    if (Trellan* app = App())
        app->SetGrassWind(IsOn(FindControl("chkGrassWind")));
    return true;
}

void SimulateScreen::RefreshEffects()
{
    SetOn(FindControl("chkStress"), m_stressMode == 1);
    SetOn(FindControl("chkMax"), m_stressMode == 2);
    Trellan* app = App();
    if (!app)
        return;
    SetOn(FindControl("chkReflect"), app->IsReflectionOn());
    // Under water the box shows off while the setting itself stays as the player left it.
    SetOn(FindControl("chkShadows"), app->GetSettings().shadows && !app->IsCameraUnderWater());
    SetOn(FindControl("chkLightning"), app->IsLightingOn());
    SetOn(FindControl("chkHaze"), app->GetSettings().haze);
    SetOn(FindControl("chkGrassWind"), app->GetGrassWind());
}

// ---- the player's earthquake

void SimulateScreen::DisableQuake()
{
    for (const char* name : kQuakeControls)
        SetDisabled(FindControl(name), true);
}

void SimulateScreen::RefreshQuake()
{
    // A level with an earthquake phase of its own locks all four controls. The player's own quake
    // locks only its strength, so the box can still switch it off.
    const bool ownQuake = Sim_HasQuakePhase();
    Region* box = FindControl("chkQuake");
    SetOn(box, Sim_IsQuaking());
    SetDisabled(box, ownQuake);
    const bool locked = ownQuake || Sim_IsQuaking();
    for (const char* name : {"sEQS", "sEQF", "slEQS"})
        SetDisabled(FindControl(name), locked);
    // Brings the simulation and the number on display in line with the slider's position.
    OnQuakeStrength();
}

bool SimulateScreen::OnQuake()
{
    PlayClickSound();
    Region* box = FindControl("chkQuake");
    const bool on = IsOn(box);
    SetOn(box, on);
    Sim_SetQuakeSound(on);
    // The strength can be set only while the quake is off.
    for (const char* name : {"sEQS", "sEQF", "slEQS"})
        SetDisabled(FindControl(name), on);
    return true;
}

bool SimulateScreen::OnQuakeStrength()
{
    Qov::UI::Slider* strength = AsSlider(FindControl("slEQS"));
    if (!strength)
        return true;
    const int32_t p = strength->GetCurrent();
    Sim_SetQuakeMagnitude(p);
    // The number on display counts from 1: position 4 sets magnitude 4 and reads "5".
    SetText(FindControl("sEQF"), std::to_string(p + 1).c_str());
    return true;
}

// ---- time of day

float SimulateScreen::DayTimeOfPosition(int32_t position) const
{
    const int32_t N = m_daySliderMax;
    // With limits 0.2 and 0.8 and a largest position of 24, position 6 gives 0.35. A position
    // outside the slider, or a slider without positions, gives the middle of the limits.
    if (N > 0 && position >= 0 && position <= N)
        return float(double(m_dayStart) + double(m_dayEnd - m_dayStart) * position / N);
    return (m_dayStart + m_dayEnd) / 2.0f;
}

int32_t SimulateScreen::PositionOfDayTime(float time) const
{
    const int32_t N = m_daySliderMax;
    // Times outside the limits go to the nearer end of the slider.
    if (time <= m_dayStart)
        return 0;
    if (time >= m_dayEnd)
        return N;
    const double span = double(m_dayEnd) - double(m_dayStart);
    if (span <= 0.0)
        return N / 2;
    // The slider's own positions map back to themselves despite the rounding of the float range.
    return int32_t((double(time) - m_dayStart) / span * N + 1e-4);
}

std::string SimulateScreen::ClockText(int32_t position)
{
    char text[16];
    // One position is half an hour, starting at 06:30: position 0 gives 13 halves, and position 11
    // gives 24 halves, "12:00".
    const int32_t halves = position + 13;
    std::snprintf(text, sizeof text, "%02d:%02d", halves / 2, halves % 2 ? 30 : 0);
    return text;
}

std::string SimulateScreen::RunTimeText(int32_t tenths)
{
    char text[32];
    // 754 tenths give "1:15.4". Minutes are not split into hours, so 36000 tenths read "60:00.0".
    std::snprintf(text, sizeof text, "%01d:%02d.%1d", tenths / 600, tenths % 600 / 10, tenths % 10);
    return text;
}

void SimulateScreen::ShowDayTime(int32_t position) { SetText(FindControl("sTime"), ClockText(position).c_str()); }

bool SimulateScreen::OnDayTime()
{
    Qov::UI::Slider* slider = AsSlider(FindControl("slDayTime"));
    if (!slider)
        return true;
    const int32_t position = slider->GetCurrent();
    // Only the target is set; Update moves the level's time towards it, while the clock text jumps
    // to the chosen time at once.
    m_targetDayTime = DayTimeOfPosition(position);
    ShowDayTime(position);
    return true;
}

} // namespace Trellan
