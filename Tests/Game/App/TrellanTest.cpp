/*
 * Runs the application through start, frames and stop on the null display and checks the order of
 * its steps and the state it leaves. Except for the TrellanEntry tests, which work on an options
 * store alone, a test builds a Stage, calls Start, drives Update by hand with chosen time steps
 * and calls Stop. The application records each step as phase:name before running on, and Steps
 * filters them by phase, so whole sequences can be compared with the lists below. Table-driven
 * tests build a fresh Stage for each row, which leaves only process-wide state to carry from one
 * row to the next.
 */
#include "TrellanStage.h"

#include "Game/Level/KeyframeEditor.h"
#include "Game/Level/Level.h"
#include "Game/Render/LightObject.h"
#include "Game/Render/LightingSystem.h"
#include "Game/Render/TrxRenderKernel.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include "Qov/Interface/OSDConsole.h"
#include "Qov/Render3DCore/RenderStatsConsole.h"
#include "Qov/RenderSystem/Modifier.h"

#include <gtest/gtest.h>

using AppTest::Stage;

namespace {
// Compared whole with the recorded steps, so a step that is added, dropped, renamed or moved in
// the start has to be changed here as well. The names are what follows "start:" in the record.
const std::vector<std::string> kStartSteps = {
    "probe",     "kernel",   "plugins",    "options",   "profile",   "display",            "window",
    "stats",     "database", "reflection", "prototypes", "simulation", "screens",          "interface",
    "lighting",  "sound",    "settings",   "main menu", "busy",       "reflection support", "command line",
    "keyframes", "scores",   "ready"};
// The part of the stop that releases things, kept apart from the saving of scores and settings
// that precedes it after a good start. A failed start goes straight to the first entry here.
const std::vector<std::string> kReleaseSteps = {
    "window hook", "keyframes", "current screen", "screens", "level", "simulation", "owned objects",
    "lighting", "force feedback", "extension", "input", "desktop", "sprites", "screens' application", "consoles",
    "sound", "scene roots", "haze cache", "database", "plugins", "render kernel"};
} // namespace

// The given options are parsed first, since what the entry options add depends on what is already
// in the store.
TEST(TrellanEntry, TheEntryOptionsAddTheDriversFullScreenAndASize)
{
    struct Case {
        const char* given;
        bool fullScreen;
        bool added1024;
    };
    // The two additions are independent: "-Windowed" keeps FullScreen out but still gets 1024,
    // "-1280" keeps 1024 out but still gets FullScreen, and "-Windowed -1600" gets neither.
    const Case cases[] = {
        {"", true, true},
        {"-Windowed", false, true},
        {"-1280", true, false},
        {"-Windowed -1600", false, false},
        {"-1024", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        Qov::Options options;
        options.Parse(c.given);
        Trellan::AddEntryOptions(options);
        Qov::TextBuffer text;
        for (const char* kind : {"InputKeyboard", "InputMouse", "InputJoystick"})
        {
            // An assertion rather than an expectation, because the text compared next means
            // nothing if the option was not found.
            ASSERT_TRUE(options.GetText(kind, text));
            EXPECT_STREQ(text.Text(), "Win32");
        }
        EXPECT_EQ(options.Has("FullScreen"), c.fullScreen);
        // In the "-1024" row the option is present because it was given, so this tells that the
        // size is in the store, not who put it there.
        EXPECT_EQ(options.Has("1024"), c.added1024);
    }
}

// The built-in defaults alone would show the rate, so the rows without the option prove that the
// entry options switch it off again, and the "-ShowFPS" rows that they respect an explicit
// request.
TEST(TrellanEntry, TheFrameRateIsShownOnlyWhenTheCommandLineAsksForIt)
{
    struct Case {
        const char* commandLine;
        bool shown;
    };
    const Case cases[] = {
        {"", false}, {"-Windowed", false}, {"-ShowFPS", true}, {"-ShowFPS=on", true}, {"-ShowFPS-", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commandLine);
        // As the game's start fills the store: the built-in defaults (which switch the display on), then the
        // command line, then the game's own entry options.
        Qov::Options options;
        options.Parse(Qov::Options::kDefaultOptions);
        options.Parse(c.commandLine);
        Trellan::AddEntryOptions(options, c.commandLine);
        // Starts as the opposite of the expected answer, so a GetBool that left the variable
        // unwritten would fail the check instead of passing by luck.
        bool shown = !c.shown;
        options.GetBool("ShowFPS", shown, false);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(Trellan, StartAndStopRunTheirStepsInOrderOnTheNullDisplay)
{
    Stage stage("-NoTitleBackground");
    // A step is recorded before its result is returned, so the last recorded name is the step that
    // stopped the start.
    ASSERT_TRUE(stage.app->Start(stage.core.get())) << "failed at " << stage.app->steps.back();
    EXPECT_EQ(stage.Steps("start"), kStartSteps);
    EXPECT_EQ(Trellan::Trellan::Get(), stage.app.get());
    EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kMainMenuScreen);
    EXPECT_EQ(stage.app->GetBackStackCount(), 0);
    EXPECT_STREQ(stage.app->GetProfileName(), "Default");
    EXPECT_NE(stage.app->GetDesktop(), nullptr);
    EXPECT_NE(stage.app->GetDatabase(), nullptr);
    EXPECT_EQ(Trellan::Screen::GetApplication(), stage.app.get());
    EXPECT_FALSE(stage.app->IsBusy());
    int32_t w = 0, h = 0;
    stage.app->GetDisplaySize(w, h);
    // The size comes from the -Width and -Height that Stage puts on every command line.
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    // The pointer starts in the middle of the display.
    Qov::InputDevice* mouse = stage.app->GetInputExtension()->GetMouse();
    ASSERT_NE(mouse, nullptr);
    for (uint8_t axis : {0, 1})
    {
        // Axis 0 is checked against half the width, 1024 / 2 = 512, and axis 1 against half the
        // height, 768 / 2 = 384.
        Qov::InputProperty position(Qov::kPropAxisPosition, axis);
        ASSERT_TRUE(mouse->GetProperty(position));
        EXPECT_EQ(position.first, axis == 0 ? 512 : 384);
    }
    // The window the null display keeps is titled for the game.
    ASSERT_NE(stage.core->hostWindow, nullptr);
    EXPECT_STREQ(stage.core->hostWindow->GetTitle(), "Spanwright");
    // What the world reaches through the services is the game's own.
    Trellan::ApplicationServices* services = stage.app.get();
    ASSERT_NE(stage.app->GetRenderKernel(), nullptr);
    EXPECT_EQ(services->GetRenderKernel(), stage.app->GetRenderKernel());
    float dayTime = -1.0f;
    // No level is open behind the menu here, so there is no time of day to give and the call
    // reports failure.
    EXPECT_FALSE(services->GetLevelDayTime(dayTime));

    stage.app->steps.clear();
    stage.app->Stop();
    // After a successful start the scores and settings are saved before anything is released.
    std::vector<std::string> stop = {"scores", "settings"};
    stop.insert(stop.end(), kReleaseSteps.begin(), kReleaseSteps.end());
    EXPECT_EQ(stage.Steps("stop"), stop);
    // Stop empties the application but does not destroy it, so its getters can still be asked; the
    // object itself goes with the Stage.
    EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kNoScreen);
    EXPECT_EQ(stage.app->GetSlot(0), nullptr);
    EXPECT_EQ(stage.app->GetDesktop(), nullptr);
    EXPECT_EQ(Trellan::Screen::GetApplication(), nullptr);
}

// Each row breaks the start at a different depth, so the clean-up has to cope with different sets
// of things already made.
TEST(Trellan, AFailedStepLeavesWhatWasMadeToStopAndTheDestructor)
{
    const char* failing[] = {"display", "database", "prototypes", "simulation", "interface", "sound"};
    for (const char* step : failing)
    {
        SCOPED_TRACE(step);
        Stage stage("-NoTitleBackground");
        // The name must carry its phase, as in "start:display", because it is compared with the
        // full recorded step.
        stage.app->failAt = std::string("start:") + step;
        EXPECT_FALSE(stage.app->Start(stage.core.get()));
        const std::vector<std::string> started = stage.Steps("start");
        ASSERT_FALSE(started.empty());
        // The failing step is itself recorded, so its being last proves that no later step ran.
        EXPECT_EQ(started.back(), step);
        EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kNoScreen);
        // Half the runs stop as the kernel does after a failed start; the others leave it to the destructor.
        if (std::string(step) == "display" || std::string(step) == "prototypes" || std::string(step) == "interface")
        {
            stage.app->Stop();
            // A start that failed saves nothing.
            const std::vector<std::string> stopped = stage.Steps("stop");
            ASSERT_FALSE(stopped.empty());
            // "window hook" is the first release step; finding it in front shows that "scores" and
            // "settings" were skipped.
            EXPECT_EQ(stopped.front(), "window hook");
        }
    }
}

TEST(Trellan, AFrameRunsItsStepsInOrderAndRevealsTheViewOnTheFirst)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    // Without the title the countdown is 1, so a single Update brings it to 0 and shows the view.
    EXPECT_EQ(stage.app->GetRevealCountdown(), 1);
    stage.app->steps.clear();
    EXPECT_EQ(stage.app->Update(0.02f), Qov::Task::kKeep);
    // The order within a frame is part of the check: a pending switch precedes the screen's step,
    // and the quit test comes last, so a frame in which the end is asked for still runs whole.
    const std::vector<std::string> frame = {"stats", "display size", "reveal", "pending switch", "screen", "input", "sprites",
                                            "camera control", "level", "lighting", "camera", "modifiers",
                                            "cursor", "quit"};
    EXPECT_EQ(stage.Steps("frame"), frame);
    EXPECT_EQ(stage.app->GetRevealCountdown(), 0);

    // A switch asked for runs on the next frame; a close request ends the run at the end of that frame.
    stage.app->RequestScreen(Trellan::kEditorScreen);
    // The request is only noted; the current page must not change until the next Update carries
    // the switch out.
    EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kMainMenuScreen);
    EXPECT_EQ(stage.app->Update(0.02f), Qov::Task::kKeep);
    EXPECT_EQ(stage.app->GetCurrentId(), Trellan::kEditorScreen);
    EXPECT_EQ(stage.app->GetPendingId(), Trellan::kNoPendingScreen);
    stage.app->RequestQuit();
    // The flag is set at once, but the run ends only when the next Update returns kQuit.
    EXPECT_TRUE(stage.app->IsQuitting());
    EXPECT_EQ(stage.app->Update(0.02f), Qov::Task::kQuit);
    stage.app->Stop();
}

TEST(Trellan, ALevelOnTheCommandLineOpensOverTheMainMenu)
{
    struct Case {
        const char* options;
        int32_t screen;
        int32_t stack;
    };
    // The first two rows differ only in "-Simulate", which picks the page the level opens on. The
    // others stay on the main menu with an empty stack: "-NoTitleBackground" holds the level back,
    // "Nowhere" names no level that opens, and the last gives no pack.
    const Case cases[] = {
        {"-Pack=Samples -Level=Crossing -Simulate", Trellan::kSimulateScreen, 1},
        {"-Pack=Samples -Level=Crossing", Trellan::kEditorScreen, 1},
        {"-Pack=Samples -Level=Crossing -Simulate -NoTitleBackground", Trellan::kMainMenuScreen, 0},
        {"-Pack=Samples -Level=Nowhere -Simulate", Trellan::kMainMenuScreen, 0},
        {"-Level=Crossing", Trellan::kMainMenuScreen, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        Stage stage(c.options);
        // The start has to succeed in every row: a level that cannot be opened is no reason to
        // fail it.
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        EXPECT_EQ(stage.app->GetCurrentId(), c.screen);
        // An assertion, so that entry 0 is read below only when the stack really holds it.
        ASSERT_EQ(stage.app->GetBackStackCount(), c.stack);
        if (c.stack)
        {
            EXPECT_EQ(stage.app->GetBackStackEntry(0), Trellan::kMainMenuScreen);
        }
        EXPECT_EQ(stage.app->GetCurrentLevel() != nullptr, c.screen != Trellan::kMainMenuScreen);
        stage.app->Stop();
    }
}

TEST(Trellan, OptionsSetTheSwitchesAndReflectionFollowsTheAdapter)
{
    Stage stage("-NoTitleBackground -showStats -ignoreScroll -NoWater -NoReflection");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    // 5 is bits 1 and 4 together. Bit 1 is the statistics display, the same one that Ctrl+F10
    // flips in the test after this.
    EXPECT_EQ(stage.app->GetStatsSwitches(), 5);
    EXPECT_FALSE(stage.app->IsWaterEnabled());
    EXPECT_FALSE(stage.app->IsReflectionOn());
    stage.app->Stop();

    // The first stage is stopped but still alive, so a kernel is already set and this stage makes
    // none of its own. It is destroyed first, being declared later, and so never outlives the
    // kernel it borrows.
    Stage other("-NoTitleBackground -DisplayAdapter=10DE:0322");
    ASSERT_TRUE(other.app->Start(other.core.get()));
    EXPECT_TRUE(other.app->IsWaterEnabled());
    // Compared with the reported support rather than a fixed value, so the check holds whichever
    // way the adapter is judged.
    EXPECT_EQ(other.app->IsReflectionOn(), other.app->IsReflectionSupported());
    other.app->Stop();
}

TEST(Trellan, TheOptionsMakeTheOverlaysAndCtrlF10TogglesTheStatistics)
{
    using namespace Qov::UI;
    constexpr uint8_t kCtrl = 30, kF10 = 69;
    struct Case {
        const char* options;
        bool keyframes, statsShown, fullForm;
    };
    // "-fullStats" chooses the form of the text but does not show it; only "-showStats" does,
    // which is why the third row expects a hidden console.
    const Case cases[] = {
        {"-NoTitleBackground", false, false, false},
        {"-NoTitleBackground -showStats -Keyframes", true, true, false},
        {"-NoTitleBackground -fullStats", false, false, true},
        {"-NoTitleBackground -showStats -fullStats", false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        // The averages are static and outlive a Stage. Without this, the 4 frames a second
        // measured in the second row would still stand in the third, which expects 0.
        Qov::RenderStatsConsole::ResetAverages();
        Stage stage(c.options);
        ASSERT_TRUE(stage.app->Start(stage.core.get()));
        EXPECT_EQ(stage.app->GetKeyframeOverlay() != nullptr, c.keyframes);
        // Null in the rows without "-Keyframes", where there is nothing further to check.
        if (Trellan::KeyframeEditor* editor = stage.app->GetKeyframeOverlay())
        {
            EXPECT_EQ(editor->GetOrigin().x, 40);
            EXPECT_EQ(editor->GetOrigin().y, 40);
            EXPECT_EQ(editor->GetOrder(), 1000000);
            EXPECT_NE(editor->GetFont(), nullptr);
        }
        Qov::RenderStatsConsole* stats = stage.app->GetStatsConsole();
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->IsVisible(), c.statsShown);
        EXPECT_EQ(stats->GetConsole()->IsEnabled(), c.statsShown);
        EXPECT_EQ(stats->GetConsole()->GetOrigin().x, 150);
        // Frames of a quarter second: four of them make four frames a second, while the console shows.
        for (int i = 0; i < 4; ++i)
            stage.app->Update(0.25f);
        EXPECT_FLOAT_EQ(Qov::RenderStatsConsole::GetFramesPerSecond(), c.statsShown ? 4.0f : 0.0f);
        // The whole text of the form shows: its first line on the top row, "Static memory" on the last.
        if (c.statsShown)
        {
            const Qov::OSDConsole* text = stats->GetConsole();
            // The string is built from the line's pointer and the console's width, so it does not
            // rely on a terminator at the end of the row.
            const std::string top(text->GetLine(0), std::size_t(text->GetWidth()));
            const std::string bottom(text->GetLine(text->GetHeight() - 1), std::size_t(text->GetWidth()));
            EXPECT_EQ(top.rfind(c.fullForm ? "Frame time " : "Frames per second: ", 0), 0u) << top;
            EXPECT_EQ(bottom.rfind("Static memory", 0), 0u) << bottom;
        }

        // F10 alone does nothing here; with Ctrl held it turns the console over, on the press only.
        Trellan::Trellan::CameraControl& control = stage.app->GetCameraControl();
        // In these checks 0 means that the key was not taken and 255 that it was.
        EXPECT_EQ(control.OnKey(MakeEventId(EventBits::kDown, kF10)), 0);
        EXPECT_EQ(stats->IsVisible(), c.statsShown);
        control.OnKey(MakeEventId(EventBits::kDown, kCtrl));
        EXPECT_EQ(control.OnKey(MakeEventId(EventBits::kDown, kF10)), 255);
        EXPECT_EQ(stats->IsVisible(), !c.statsShown);
        EXPECT_EQ((stage.app->GetStatsSwitches() & 1) != 0, !c.statsShown);
        // A repeat arrives as down with the repeat bit set; it is not taken, so holding F10 does
        // not make the console flicker.
        EXPECT_EQ(control.OnKey(MakeEventId(EventBits::kRepeat | EventBits::kDown, kF10)), 0);
        // The release is taken although it toggles nothing, as the unchanged visibility on the
        // next line shows.
        EXPECT_EQ(control.OnKey(MakeEventId(0, kF10)), 255);
        EXPECT_EQ(stats->IsVisible(), !c.statsShown);
        // No release of Ctrl was sent, so it still counts as held and this second press turns the
        // console back to its first state.
        control.OnKey(MakeEventId(EventBits::kDown, kF10));
        EXPECT_EQ(stats->IsVisible(), c.statsShown);
        stage.app->Stop();
        EXPECT_EQ(stage.app->GetStatsConsole(), nullptr);
        EXPECT_EQ(stage.app->GetKeyframeOverlay(), nullptr);
    }
}

TEST(Trellan, TheKeyframeOverlayEditsTheCurrentSkysSceneAmbientAndForgetsAGoneLevel)
{
    Stage stage("-Keyframes -Pack=Samples -Level=Crossing");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    Trellan::KeyframeEditor* editor = stage.app->GetKeyframeOverlay();
    ASSERT_NE(editor, nullptr);
    Trellan::Level* level = stage.app->GetCurrentLevel();
    ASSERT_TRUE(level && level->sky);
    // Compares addresses: the overlay has to edit the sky's own track, not a copy of it.
    EXPECT_EQ(editor->GetTrack(), &level->sky->SceneAmbient());
    EXPECT_GT(editor->GetTrack()->Keys().Size(), 1u);
    // The level goes: the overlay must not draw its curve in the frame that follows.
    stage.app->DropLevel();
    // Checked before any Update, because the overlay points into the level's sky and the pointer
    // must be gone as soon as the level is.
    EXPECT_EQ(editor->GetTrack(), nullptr);
    stage.app->Update(0.02f);
    EXPECT_EQ(editor->GetTrack(), nullptr);
    stage.app->Stop();
}

TEST(Trellan, ModifiersRunOnTheFrameClockOrOnTheSimulations)
{
    Stage stage("-NoTitleBackground");
    ASSERT_TRUE(stage.app->Start(stage.core.get()));
    AppTest::StepRecorder recorder;
    stage.app->GetModifiers().AddModifier(&recorder);
    stage.app->Update(0.025f);
    // The simulation's clock stands still while nothing runs it: its change is no time at all.
    stage.app->SetSimulationTimedModifiers(true);
    stage.app->Update(0.025f);
    stage.app->SetSimulationTimedModifiers(false);
    stage.app->Update(0.03f);
    // One entry for each Update: the frame's 0.025, then 0 from the standing simulation clock
    // although the frame was again 0.025, then 0.03 once the frame clock is back. The modifier
    // still runs in the middle frame, only with no time.
    EXPECT_EQ(recorder.steps, (std::vector<float>{0.025f, 0.0f, 0.03f}));
    // The recorder is a local declared after the stage, so it is destroyed first; it has to leave
    // the list before that.
    stage.app->GetModifiers().RemoveModifier(&recorder);
    stage.app->Stop();
}

// Follows the light count and the main sun through registering, unregistering and destruction,
// which are separate ways for a light to leave.
TEST(Trellan, TheLightingSystemLivesFromStartToStopAndKeepsTheMainSun)
{
    Stage stage("-NoTitleBackground");
    EXPECT_EQ(stage.app->GetLightingSystem(), nullptr);
    ASSERT_TRUE(stage.app->Start(stage.core.get())) << "failed at " << stage.app->steps.back();
    Trellan::LightingSystem* lighting = stage.app->GetLightingSystem();
    ASSERT_NE(lighting, nullptr);
    EXPECT_FLOAT_EQ(lighting->GetInterval(), 0.05f);

    // Lights of any name join it; only "MainSunLight" becomes the main sun, and the last one registered stays it.
    auto* lamp = new Trellan::LightObject();
    lamp->SetName(Qov::PooledString("Lamp"));
    auto* sun = new Trellan::LightObject();
    sun->SetName(Qov::PooledString("MainSunLight"));
    auto* secondSun = new Trellan::LightObject();
    secondSun->SetName(Qov::PooledString("MainSunLight"));
    stage.app->RegisterLight(lamp);
    EXPECT_EQ(stage.app->GetMainSunLight(), nullptr);
    stage.app->RegisterLight(sun);
    stage.app->RegisterLight(secondSun);
    // The second sun replaced the first as the main one, but the first stays registered, hence a
    // count of 3 with the lamp.
    EXPECT_EQ(stage.app->GetMainSunLight(), secondSun);
    EXPECT_EQ(lighting->GetLightCount(), 3);
    // Only the main sun itself leaving clears it: another light of its name does not.
    stage.app->UnregisterLight(sun);
    EXPECT_EQ(stage.app->GetMainSunLight(), secondSun);
    EXPECT_EQ(lighting->GetLightCount(), 2);
    stage.app->UnregisterLight(secondSun);
    EXPECT_EQ(stage.app->GetMainSunLight(), nullptr);
    // A registered main sun destroyed without being unregistered (a scenery light going with its level) is let
    // go too, not left dangling.
    auto* scenerySun = new Trellan::LightObject();
    scenerySun->SetName(Qov::PooledString("MainSunLight"));
    stage.app->RegisterLight(scenerySun);
    ASSERT_EQ(stage.app->GetMainSunLight(), scenerySun);
    // Gives up the test's reference while the light is still registered; the system must not have
    // kept it alive, or the main sun would not clear.
    scenerySun->Release();
    EXPECT_EQ(stage.app->GetMainSunLight(), nullptr);
    // Only the lamp is left. It stays registered on purpose, so that Stop runs with a light still
    // in the system.
    EXPECT_EQ(lighting->GetLightCount(), 1);

    stage.app->Stop();
    EXPECT_EQ(stage.app->GetLightingSystem(), nullptr);
    EXPECT_EQ(stage.app->GetMainSunLight(), nullptr);
    // Lights that outlive the system leave quietly.
    for (Trellan::LightObject* light : {lamp, sun, secondSun})
        light->Release();
}
