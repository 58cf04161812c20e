#include "TrellanStage.h"

#include "Game/App/TitleAnim.h"
#include "Game/Level/Level.h"
#include "Game/Screens/LoadingScreen.h"
#include "Game/Screens/MessageScreen.h"
#include "Game/Screens/Screen.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Math/RandomGenerator.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Platform/WindowMessages.h"
#include "Qov/Render3DCore/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace Trellan;

namespace {

bool LogoVisible()
{
    Qov::UI::Dialog* frame = Screen::GetFrameDialog();
    Qov::UI::Region* logo = frame ? frame->FindDescendant(Qov::PooledString("sLogo")) : nullptr;
    return logo && logo->HasFlag(Qov::UI::RegionFlag::kVisible);
}

// The game started without a level on the command line: the title plays over the build's data.
class TitleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stage = std::make_unique<AppTest::Stage>("");
        app = stage->app.get();
        ASSERT_TRUE(app->Start(stage->core.get()));
    }
    void TearDown() override
    {
        app->Stop();
        stage.reset();
    }
    std::unique_ptr<AppTest::Stage> stage;
    AppTest::RecordingTrellan* app = nullptr;
};

TEST_F(TitleFixture, TheStartPlaysTheTitleFromTheStartCameraAndTheFrameHasItAlone)
{
    TitleAnim* title = app->GetTitle();
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(app->IsTitleRunning());
    EXPECT_EQ(app->GetCurrentLevel(), nullptr);
    EXPECT_FALSE(LogoVisible());
    // The shipped scene: the sky and the valley's ground, the bridge with its animation and the water, a fly path
    // and the tinted mirror's values.
    EXPECT_EQ(title->GetAnimatedCount(), 4);
    EXPECT_TRUE(title->GetFlyThrough().IsRunning());
    EXPECT_FLOAT_EQ(title->GetFadeOut(), 0.8f);
    const Qov::Vector3 at = app->GetCamera()->GetPosition();
    EXPECT_NEAR(at.x, 600.366f, 1e-3f);
    EXPECT_NEAR(at.y, -130.015f, 1e-3f);
    EXPECT_NEAR(at.z, 55.881f, 1e-3f);
    app->steps.clear();
    EXPECT_EQ(app->Update(0.1f), 0);
    EXPECT_EQ(app->Update(0.3f), 0);
    EXPECT_EQ(title->GetState(), TitleAnim::kRunning);
    // Only the title, the camera and the input (whose pointer moves end the title) ran: no page or level step.
    EXPECT_EQ(stage->Steps("frame"),
              (std::vector<std::string>{"stats", "display size", "reveal", "title input", "stats", "display size", "reveal", "title input"}));
}

TEST_F(TitleFixture, TheEndLoadsARandomLevelOfTheEasyPackBehindTheMenus)
{
    ASSERT_NE(app->GetTitle(), nullptr);
    for (uint32_t seed : {1u, 7u, 12345u})
    {
        SCOPED_TRACE(seed);
        if (!app->GetTitle())
            app->StartTitle();
        ASSERT_NE(app->GetTitle(), nullptr);
        EXPECT_EQ(app->GetCurrentLevel(), nullptr);
        app->SeedRandom(seed);
        Qov::RandomGenerator same;
        same.Seed(seed);
        const uint32_t pick = 1 + uint32_t((uint64_t(same.Next()) * 5) >> 32);
        app->EndTitle();
        EXPECT_EQ(app->GetTitle(), nullptr);
        EXPECT_FALSE(app->IsTitleRunning());
        EXPECT_STREQ(app->GetCurrentPack(), "Easy");
        EXPECT_EQ(app->GetRevealCountdown(), 10);
        ASSERT_NE(app->GetCurrentLevel(), nullptr);
        EXPECT_EQ(app->GetBackgroundLevelName(), "Easy" + std::to_string(pick));
        EXPECT_TRUE(app->GetCurrentLevel()->IsFlyThroughRunning());
        EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
        EXPECT_TRUE(LogoVisible());
    }
    // The view shows on the tenth frame after.
    for (int i = 0; i < 9; ++i)
        app->Update(0.02f);
    EXPECT_EQ(app->GetRevealCountdown(), 1);
    app->Update(0.02f);
    EXPECT_EQ(app->GetRevealCountdown(), 0);
}

// The level behind the menus is not one the player opened: a saved design of it that does not load stays where
// it is, untouched, and no message stands over the menu; the level shows as it ships. Opening that level is what
// deals with the design.
TEST_F(TitleFixture, TheLevelBehindTheMenusLeavesADamagedSavedDesignAlone)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(stage->data.folder.Path()) / "Profiles" / "Default" / "Easy";
    // Every level of the pack has one, whichever the end picks.
    const std::string cut = "version 1.0\nLevel { Description = \"cut\";\n";
    for (int i = 1; i <= 5; ++i)
        AppTest::WriteFile(folder / ("Easy" + std::to_string(i) + ".level"), cut);
    auto read = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    for (uint32_t seed : {1u, 7u, 12345u})
    {
        SCOPED_TRACE(seed);
        if (!app->GetTitle())
            app->StartTitle();
        app->SeedRandom(seed);
        app->EndTitle();
        EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
        ASSERT_NE(app->GetCurrentLevel(), nullptr);
        EXPECT_EQ(app->GetCurrentLevel()->name.Text(), app->GetBackgroundLevelName());
        EXPECT_TRUE(app->GetCurrentLevel()->IsFlyThroughRunning());
        for (int i = 1; i <= 5; ++i)
        {
            const fs::path design = folder / ("Easy" + std::to_string(i) + ".level");
            EXPECT_EQ(read(design), cut) << design;
            EXPECT_FALSE(fs::exists(design.string() + ".damaged")) << design;
        }
    }
    // Opened by the player, the level takes the design aside and says so.
    const std::string name = app->GetBackgroundLevelName();
    auto* loading = dynamic_cast<LoadingScreen*>(app->GetScreen(kLoadingScreen));
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->LoadLevel(name.c_str(), kEditorScreen, true, nullptr));
    EXPECT_EQ(app->GetCurrentId(), kMessageScreen);
    EXPECT_EQ(read(folder / (name + ".level.damaged")), cut);
    EXPECT_FALSE(fs::exists(folder / (name + ".level")));
}

TEST_F(TitleFixture, AKeyEndsTheTitleThroughTheInputOverrider)
{
    ASSERT_TRUE(app->IsTitleRunning());
    EXPECT_EQ(app->GetInputOverrider().OnKey(Screen::HotKey("KC_Space")), 255);
    EXPECT_EQ(app->GetTitle(), nullptr);
    ASSERT_NE(app->GetCurrentLevel(), nullptr);
}

TEST_F(TitleFixture, AMoveOfThePointerOverTheWindowEndsTheTitleOnTheNextFrame)
{
    Qov::HostWindow* window = stage->core->hostWindow;
    ASSERT_NE(window, nullptr);
    window->SendMessage(Qov::Platform::kMsgActivateApp, 1, 0);
    EXPECT_EQ(app->Update(0.02f), 0);
    ASSERT_TRUE(app->IsTitleRunning());
    // The pointer moves as the window hears it; the frame after, the title has ended and the level loaded.
    window->PostMessage(Qov::Platform::kMsgMouseMove, 0, (300 << 16) | 400);
    window->Pump();
    EXPECT_EQ(app->Update(0.02f), 0);
    EXPECT_FALSE(app->IsTitleRunning());
    EXPECT_EQ(app->GetTitle(), nullptr);
    ASSERT_NE(app->GetCurrentLevel(), nullptr);
    EXPECT_EQ(app->GetCurrentId(), kMainMenuScreen);
}

} // namespace
