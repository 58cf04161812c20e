// The level's caustic projector: its frames over time, the caustic file's settings (tracks, orbit, scroll) and
// its refusals, the day-time colour, when it draws at all, and the caustic objects it projects onto.
#include "Game/World/TrxTextureProjector.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/Render3DCore/ViewPort.h"
#include "Qov/RenderSystem/Texture.h"
#include "SkyTestStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using Trellan::TrxTextureProjector;

struct LogLines {
    LogLines() { Qov::Log::SetTap(&LogLines::Tap, this); }
    ~LogLines() { Qov::Log::SetTap(nullptr, nullptr); }
    static void Tap(const char* line, void* context) { static_cast<LogLines*>(context)->lines.push_back(line); }
    int Count(const char* text) const
    {
        int n = 0;
        for (const std::string& line : lines)
            n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

// Settings from caustic-file text, read over the projector as Load reads the file.
void LoadText(TrxTextureProjector& projector, const std::string& text)
{
    const std::string file = "version 1.0\n" + text;
    Qov::ConfigParser parser;
    ASSERT_EQ(parser.LoadFromMemory(file.c_str(), file.size(), "test.caustic.txt"), Qov::ConfigParser::kLoaded)
        << parser.GetErrorText();
    projector.LoadFrom(*parser.GetRoot(), "test.caustic.txt");
}

// A node that counts the items queued on it.
struct Counting : Qov::ViewPort {
    explicit Counting(Qov::Camera* camera) : ViewPort(camera) {}
};

// The program's plugins are there before the database is made, as in the game: the database knows the
// texture files by them and the texture manager makes its textures through them.
struct ProgramPlugins {
    ProgramPlugins()
    {
        Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
        system = Qov::PluginSystem::Acquire();
    }
    ~ProgramPlugins() { system->Release(); }
    Qov::PluginSystem* system;
};

class CausticProjector : public ::testing::Test {
protected:
    ProgramPlugins plugins;
    SkyTest::SkyStage stage;
    TrxTextureProjector& projector() { return *stage.level->causticProjector; }
};

TEST_F(CausticProjector, StartsAsATextureProjectorOfTheFirstFrameUnderTheCommonRoot)
{
    ASSERT_TRUE(stage.started);
    TrxTextureProjector& p = projector();
    EXPECT_EQ(p.GetType(), 21);
    EXPECT_EQ(p.GetParent(), stage.level->commonRoot);
    for (int i = 0; i < TrxTextureProjector::kFrameCount; ++i)
        ASSERT_NE(p.GetFrame(i), nullptr) << "frame " << i << " of the build's data";
    EXPECT_EQ(p.GetTexture(), p.GetFrame(0));
    EXPECT_NE(p.GetFrame(0), p.GetFrame(1));
    EXPECT_FLOAT_EQ(p.GetFrameDelay(), 0.4f);
    EXPECT_FLOAT_EQ(p.GetRange(), 1000.0f);
    EXPECT_NEAR(p.GetHorizontalAngle(), 3.14159265f / 2, 1e-6f);
    EXPECT_NEAR(p.GetVerticalAngle(), 3.14159265f / 2, 1e-6f);
    EXPECT_EQ(p.GetPosition(), Qov::Vector3(0.0f, 0.0f, 800.0f));
    EXPECT_FLOAT_EQ(p.textureScale, 128.0f);
    EXPECT_EQ(p.colour, (Qov::Colour{0.1f, 0.1f, 0.1f, 0.1f}));
    EXPECT_TRUE(stage.application.IsDayTimeObserverActive(&p));
    EXPECT_FALSE(p.IsOrbitOn());
    EXPECT_FALSE(p.IsScrollOn());
}

// 0.4 s a frame at 60 frames a second: a change about every 25th frame, through all 32 and round again.
TEST_F(CausticProjector, ChangesFrameEvery25thFrameThroughAll32)
{
    TrxTextureProjector& p = projector();
    std::vector<int> changesAt;
    std::vector<int> shown;
    int counter = p.GetFrameCounter();
    for (int frame = 1; frame <= 60 * 14; ++frame)
    {
        p.Update(1.0f / 60.0f);
        if (p.GetFrameCounter() != counter)
        {
            counter = p.GetFrameCounter();
            changesAt.push_back(frame);
            shown.push_back(p.GetProjectedFrame());
            EXPECT_EQ(p.GetTexture(), p.GetFrame(p.GetProjectedFrame()));
        }
    }
    ASSERT_GE(changesAt.size(), 33u);
    for (size_t i = 1; i < changesAt.size(); ++i)
    {
        const int gap = changesAt[i] - changesAt[i - 1];
        EXPECT_TRUE(gap == 24 || gap == 25 || gap == 26) << "gap " << gap << " before change " << i;
    }
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], int(i % 32)) << "change " << i;
    EXPECT_EQ(std::set<int>(shown.begin(), shown.end()).size(), 32u);
}

TEST_F(CausticProjector, ReadsTheFileKeysAndAmountOverridesColour)
{
    TrxTextureProjector& p = projector();
    LoadText(p, "FOV = 60.0; Range = 500.0; Scale = 64.0; Color = 0.2, 0.3, 0.4; Amount = 0.25; Height = 300.0;"
                " Delay = 0.1;");
    EXPECT_NEAR(p.GetHorizontalAngle(), 3.14159265f / 3, 1e-6f);
    EXPECT_NEAR(p.GetVerticalAngle(), 3.14159265f / 3, 1e-6f);
    EXPECT_FLOAT_EQ(p.GetRange(), 500.0f);
    EXPECT_FLOAT_EQ(p.textureScale, 64.0f);
    EXPECT_EQ(p.colour, (Qov::Colour{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(p.GetPosition(), Qov::Vector3(0.0f, 0.0f, 300.0f));
    EXPECT_FLOAT_EQ(p.GetFrameDelay(), 0.1f);

    // Three colour values take alpha 1; "Amount" without a value is 0.1.
    LoadText(p, "Color = 0.2, 0.3, 0.4;");
    EXPECT_EQ(p.colour, (Qov::Colour{0.2f, 0.3f, 0.4f, 1.0f}));
}

TEST_F(CausticProjector, TracksGainKeysOnEveryLoadAndColourTheDay)
{
    TrxTextureProjector& p = projector();
    LoadText(p, "ColorKeyFrame { \"0.0\" = 0.0, 0.0, 0.0, 1.0; \"0.5\" = 1.0, 0.5, 0.0, 1.0; }");
    p.OnDayTime(0.25f);
    EXPECT_NEAR(p.colour.r, 0.5f, 1e-6f);
    EXPECT_NEAR(p.colour.g, 0.25f, 1e-6f);
    EXPECT_NEAR(p.colour.a, 1.0f, 1e-6f);
    // Load adds without clearing: the same file twice gives each key twice.
    LoadText(p, "ColorKeyFrame { \"0.0\" = 0.0, 0.0, 0.0, 1.0; \"0.5\" = 1.0, 0.5, 0.0, 1.0; }");
    EXPECT_EQ(p.GetColourTrack().Keys().Size(), 4u);
    // The amount track wins over the colour track; a single number is a key at time 0.
    LoadText(p, "AmountKeyFrame = 0.3;");
    p.OnDayTime(0.75f);
    EXPECT_EQ(p.colour, (Qov::Colour{0.3f, 0.3f, 0.3f, 0.3f}));
    LoadText(p, "AmountKeyFrame { \"0.5\" = 0.7; }");
    EXPECT_EQ(p.GetAmountTrack().Keys().Size(), 2u);
    // Told by the application's day-time subject, as every observer is.
    stage.application.NotifyDayTime(0.25f);
    EXPECT_NEAR(p.colour.r, 0.5f, 1e-5f);
}

TEST_F(CausticProjector, ScrollsAlongVOnlyWhenUCycleIsZero)
{
    TrxTextureProjector& p = projector();
    LoadText(p, "Scroll { UCycle = 0.0; VCycle = 10.0; }");
    ASSERT_TRUE(p.IsScrollOn());
    for (int i = 0; i < 250; ++i)
        p.Update(0.02f);
    EXPECT_FLOAT_EQ(p.GetUOffset(), 0.0f);
    EXPECT_NEAR(p.GetVOffset(), 0.5f, 1e-4f);
    // The offsets land on the texture matrix's translation after the projector's own matrix.
    Qov::Display* display = stage.kernel->GetDisplay();
    ASSERT_NE(display, nullptr);
    p.ComputeTextureMatrix(*display, Qov::Matrix4(), nullptr);
    Qov::Matrix4 plain;
    p.TextureProjector::ComputeTextureMatrix(*display, Qov::Matrix4(), nullptr);
    plain = p.GetTextureMatrix();
    p.ComputeTextureMatrix(*display, Qov::Matrix4(), nullptr);
    const Qov::Matrix4& scrolled = p.GetTextureMatrix();
    for (int c = 0; c < 4; ++c)
    {
        EXPECT_NEAR(scrolled.At(0, c), plain.At(0, c) + p.GetUOffset() * plain.At(3, c), 1e-5f);
        EXPECT_NEAR(scrolled.At(1, c), plain.At(1, c) + p.GetVOffset() * plain.At(3, c), 1e-5f);
        EXPECT_NEAR(scrolled.At(2, c), plain.At(2, c), 1e-6f);
    }
}

TEST_F(CausticProjector, OrbitsRoundItsPointAndRefusesACycleOfZero)
{
    TrxTextureProjector& p = projector();
    {
        LogLines log;
        LoadText(p, "Orbit { Cycle = 0.0; }");
        EXPECT_FALSE(p.IsOrbitOn());
        EXPECT_EQ(log.Count("test.caustic.txt"), 1);
        p.Update(0.5f);
        const Qov::Quaternion& q = p.GetOrientationQuaternion();
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    }
    LoadText(p, "Height = 600.0; Orbit { Cycle = 20.0; Radius = 30.0; Height = 40.0; }");
    ASSERT_TRUE(p.IsOrbitOn());
    EXPECT_FLOAT_EQ(p.GetOrbitSpeed(), 0.05f);
    EXPECT_FLOAT_EQ(p.GetOrbitRadius(), 30.0f);
    EXPECT_FLOAT_EQ(p.GetOrbitHeight(), 640.0f);
    // After 10 s the angle is 0.5: the beam's +Z axis points at (sin 0.5, cos 0.5) x 30 at 640.
    for (int i = 0; i < 500; ++i)
        p.Update(0.02f);
    const Qov::Vector3 aim = Qov::Vector3(std::sin(0.5f) * 30.0f, std::cos(0.5f) * 30.0f, 640.0f) - p.GetPosition();
    const Qov::Vector3 z = p.GetOrientationQuaternion().Rotate(Qov::Vector3(0.0f, 0.0f, 1.0f));
    const Qov::Vector3 unit = aim * (1.0f / aim.Length());
    EXPECT_NEAR(z.x, unit.x, 2e-3f);
    EXPECT_NEAR(z.y, unit.y, 2e-3f);
    EXPECT_NEAR(z.z, unit.z, 2e-3f);
}

// Values that are not finite are refused key by key with a line naming the file; the rest still counts.
TEST_F(CausticProjector, RefusesValuesThatAreNotFiniteKeyByKey)
{
    TrxTextureProjector& p = projector();
    LogLines log;
    LoadText(p, "FOV = 1e39; Range = 250.0; Delay = -1e39; Color = 1e39, 0, 0; Height = 500.0;");
    EXPECT_NEAR(p.GetHorizontalAngle(), 3.14159265f / 2, 1e-6f);
    EXPECT_FLOAT_EQ(p.GetRange(), 250.0f);
    EXPECT_FLOAT_EQ(p.GetFrameDelay(), 0.4f);
    EXPECT_EQ(p.colour, (Qov::Colour{0.1f, 0.1f, 0.1f, 0.1f}));
    EXPECT_EQ(p.GetPosition(), Qov::Vector3(0.0f, 0.0f, 500.0f));
    EXPECT_EQ(log.Count("test.caustic.txt"), 3);
}

TEST_F(CausticProjector, LoadsByLevelNameAndABadFileOrNameChangesNothing)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("caustic-test-" + std::to_string(::getpid()));
    fs::create_directories(folder / "Objects");
    SkyTest::SkyStage own(folder.string() + "/");
    Qov::File::SetSubst("Data", (folder.string() + "/").c_str(), false);
    TrxTextureProjector& p = *own.level->causticProjector;
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(folder / "Objects" / name) << "version 1.0\n" << text;
    };
    write("Reef.caustic.txt", "Range = 321.0; Scroll { VCycle = 4.0; }");
    write("Broken.caustic.txt", "Range = 99.0; Scroll {");
    EXPECT_EQ(TrxTextureProjector::CausticFilePath("Data", "Reef"), "Data:Objects/Reef.caustic.txt");
    EXPECT_TRUE(p.Load("Reef"));
    EXPECT_FLOAT_EQ(p.GetRange(), 321.0f);
    EXPECT_TRUE(p.IsScrollOn());
    LogLines log;
    EXPECT_FALSE(p.Load("Broken"));
    EXPECT_FALSE(p.Load("Missing"));
    EXPECT_FALSE(p.Load("../Reef"));
    EXPECT_FALSE(p.Load("/etc/passwd"));
    EXPECT_FLOAT_EQ(p.GetRange(), 321.0f);
    EXPECT_GE(log.Count("Broken.caustic.txt"), 1);
    EXPECT_EQ(log.Count("Missing"), 0);
    EXPECT_EQ(log.Count("\"../Reef\""), 1);
    EXPECT_EQ(TrxTextureProjector::CausticFilePath("Data", "../Reef"), "");
    fs::remove_all(folder);
}

// A frame the data lacks leaves the projector without a texture for its period, logged once however often it
// comes round.
TEST(CausticFrames, AMissingFrameShowsNothingAndIsLoggedOnce)
{
    namespace fs = std::filesystem;
    ProgramPlugins plugins;
    const fs::path folder = fs::temp_directory_path() / ("caustic-empty-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    SkyTest::SkyStage own(folder.string() + "/");
    TrxTextureProjector& p = *own.level->causticProjector;
    EXPECT_EQ(p.GetFrame(3), nullptr);
    EXPECT_EQ(p.GetTexture(), nullptr);
    LogLines log;
    for (int i = 0; i < 2 * 33; ++i)
        p.Update(0.5f);
    EXPECT_EQ(p.GetTexture(), nullptr);
    EXPECT_EQ(log.Count("caust03.texture"), 1);
    EXPECT_EQ(log.Count("caust"), 32);
    fs::remove_all(folder);
}

// It queues itself only outside the reflection pass and with the camera under water.
TEST_F(CausticProjector, DrawsOnlyUnderWaterOutsideTheReflectionPass)
{
    TrxTextureProjector& p = projector();
    Qov::Camera* camera = new Qov::Camera();
    auto* view = new Counting(camera);
    view->SetEnabled(false);
    const struct {
        bool underWater, reflection;
        size_t queued;
    } cases[] = {{false, false, 0}, {true, true, 0}, {false, true, 0}, {true, false, 1}};
    for (const auto& c : cases)
    {
        stage.application.underWater = c.underWater;
        stage.application.reflectionPass = c.reflection;
        view->Items().clear();
        p.Render(view, Qov::Matrix4());
        EXPECT_EQ(view->Items().size(), c.queued) << c.underWater << c.reflection;
    }
    delete view;
    camera->Release();
}

} // namespace
