/*
 * Checks when the game's render kernel agrees to start and how it saves a preview picture. An
 * option string describes the display adapter and the capabilities; Start either succeeds or
 * leaves a reason that can be read afterwards. RenderPreview then draws a frame at a wanted size,
 * takes the picture from it and puts the viewport back, which the tests see in the recorder's
 * counts, the application's rectangle and the written file. The log tests run their work in a
 * child process and read its log file once it has ended.
 */
#include "RenderTestKernel.h"

#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <string>

using namespace RenderTest;

TEST(TrxRenderKernel, StartChecksTheCapabilitiesAndTheAdapterVendor)
{
    struct Case {
        const char* options;
        bool starts;
        const char* failure; // part of the refusal's reason
        const char* vendor;
    };
    // The capability numbers are bit masks: 263168 is bits 10 and 18, 17408 is 10 and 14, 278528
    // is 14 and 18, and 1048575 is bits 0 to 19. Vendor ids come back in capitals, and an adapter
    // text that cannot be read gives the default adapter.
    const Case cases[] = {
        {"", true, "", "10DE"},
        {"-DisplayAdapter=12d2:0001", true, "", "12D2"},
        {"-DisplayAdapter=1002:4E48", false, "vendor id \"1002\"", "1002"},
        {"-DisplayAdapter=none", false, "no primary display adapter", ""},
        {"-DisplayAdapter=bogus", true, "", "10DE"},
        // Capabilities 10, 14 and 18 are each needed, whatever the adapter.
        {"-NullRenderCapabilities=263168", false, "capability 14", ""},
        {"-NullRenderCapabilities=17408", false, "capability 18", ""},
        {"-NullRenderCapabilities=278528 -DisplayAdapter=10DE:0001", false, "capability 10", ""},
        {"-NullRenderCapabilities=1048575", true, "", "10DE"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.options);
        Stage stage(c.options);
        EXPECT_EQ(stage.Start(), c.starts);
        if (c.starts)
            EXPECT_EQ(stage.kernel->GetStartFailure(), "");
        else
            EXPECT_NE(stage.kernel->GetStartFailure().find(c.failure), std::string::npos)
                << stage.kernel->GetStartFailure();
        // After a capability refusal the vendor is still empty, even where the options name an
        // adapter, so the capabilities are checked before the adapter is read.
        EXPECT_STREQ(stage.kernel->GetAdapterVendor().Text(), c.vendor);
    }
}

TEST(TrxRenderKernel, ADeniedCapabilityRefusesTheStart)
{
    Stage stage;
    // The mask has one bit per capability and must be set before Start, which is where it is
    // looked at.
    stage.kernel->DenyCapabilities(1u << 18);
    EXPECT_FALSE(stage.Start());
    EXPECT_NE(stage.kernel->GetStartFailure().find("capability 18"), std::string::npos);
}

TEST(TrxRenderKernel, ReadAdapterIdsGivesEmptyIdsWithoutAnAdapter)
{
    Qov::Options options;
    // Filled beforehand, so the empty results below show that both strings were really
    // overwritten.
    Qov::PooledString vendor("x"), device("y");
    options.Parse("-DisplayAdapter=none");
    Trellan::TrxRenderKernel::ReadAdapterIds(&options, vendor, device);
    EXPECT_STREQ(vendor.Text(), "");
    EXPECT_STREQ(device.Text(), "");
    // Null options are allowed and give the default adapter's ids.
    Trellan::TrxRenderKernel::ReadAdapterIds(nullptr, vendor, device);
    EXPECT_STREQ(vendor.Text(), "10DE");
    EXPECT_STREQ(device.Text(), "0322");
}

TEST(TrxRenderKernel, ThePreviewLayerIsTheLastPassAndIdleOutsidePreviews)
{
    Stage stage;
    ASSERT_TRUE(stage.Start());
    Trellan::PreviewLayer* layer = stage.kernel->GetPreviewLayer();
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->GetName().Text(), "PreviewLayer");
    EXPECT_EQ(layer->GetOrder(), 900);
    EXPECT_EQ(layer->GetKernel(), stage.kernel.get());
    // An ordinary frame goes through the layer too, and it must not take a picture from it.
    stage.kernel->Update(0.02f);
    EXPECT_EQ(stage.kernel->Recorder()->grabs, 0);
}

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the tests can rely on a
        // started kernel.
        ASSERT_TRUE(stage.Start());
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        folder = std::filesystem::temp_directory_path() / ("trx-preview-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string File(const char* name) const { return (folder / name).string(); }

    Stage stage;
    std::filesystem::path folder;
};

TEST_F(PreviewTest, ThePreviewTakesTheFramesTopRowsWithABorder)
{
    // The extension is in capitals, so choosing the file format must not depend on case.
    const std::string target = File("Level.TGA");
    stage.kernel->RenderPreview(target.c_str(), 128, 96);
    ASSERT_TRUE(stage.kernel->WasPreviewSaved());
    Qov::PixelBuffer saved;
    ASSERT_TRUE(saved.Load(target.c_str()));
    ASSERT_EQ(saved.GetWidth(), 128);
    ASSERT_EQ(saved.GetHeight(), 96);
    // The value in each saved row equals its row number in the frame, so the picture is the top of
    // the frame, neither scaled nor flipped. Rows 0 and 95 belong to the border, and the mask
    // drops the top byte.
    for (int y = 1; y < 95; ++y)
        ASSERT_EQ(saved.GetPixel({64, y}) & 0xFFFFFFu, uint32_t(y)) << "row " << y;
    for (Qov::Point edge : {Qov::Point{0, 0}, Qov::Point{127, 50}, Qov::Point{64, 95}, Qov::Point{0, 95}})
        EXPECT_EQ(saved.GetPixel(edge), Trellan::PreviewLayer::kBorderColour);
}

TEST_F(PreviewTest, ThePreviewIsNotPresentedAndTheViewportComesBack)
{
    stage.application.rect[2] = 800;
    stage.application.rect[3] = 600;
    const std::string target = File("p.bmp");
    stage.kernel->RenderPreview(target.c_str(), 330, 224);
    EXPECT_TRUE(std::filesystem::exists(target));
    // One change to the preview's size and one back to 800 x 600.
    EXPECT_EQ(stage.application.viewportChanges, 2);
    EXPECT_EQ(stage.application.rect[2], 800);
    EXPECT_EQ(stage.application.rect[3], 600);
    EXPECT_FALSE(stage.kernel->IsRenderingPreview());
    Qov::RecordingDisplay& display = *stage.kernel->Recorder();
    EXPECT_EQ(display.CountOf("BeginFrame"), 1u);
    EXPECT_EQ(display.CountOf("Present"), 0u);
    stage.kernel->Update(0.02f);
    // Presenting works again with the next ordinary frame, and that frame adds no second grab.
    EXPECT_EQ(display.CountOf("Present"), 1u);
    EXPECT_EQ(stage.kernel->Recorder()->grabs, 1);
}

TEST_F(PreviewTest, APreviewThatDoesNotFitTheFrameSavesNothingAndChangesNothing)
{
    // The frame is 1024 x 768, so the first two sizes are one pixel too large in one direction;
    // zero and negative sizes are refused as well. The refusal comes before the viewport is
    // touched or a frame is begun.
    const int sizes[][2] = {{1025, 10}, {10, 769}, {0, 10}, {10, -1}};
    for (const auto& size : sizes)
    {
        const std::string target = File("big.tga");
        stage.kernel->RenderPreview(target.c_str(), size[0], size[1]);
        EXPECT_FALSE(std::filesystem::exists(target)) << size[0] << " x " << size[1];
        EXPECT_FALSE(stage.kernel->WasPreviewSaved());
    }
    EXPECT_EQ(stage.application.viewportChanges, 0);
    EXPECT_TRUE(stage.kernel->IsPresentEnabled());
    EXPECT_EQ(stage.kernel->Recorder()->CountOf("BeginFrame"), 0u);
}

TEST_F(PreviewTest, ATargetOfAnotherKindIsFramedButNotSaved)
{
    const std::string target = File("level.png");
    stage.kernel->RenderPreview(target.c_str(), 64, 64);
    // The frame is still drawn and grabbed; an unknown extension is only refused when the picture
    // is to be saved.
    EXPECT_EQ(stage.kernel->Recorder()->grabs, 1);
    EXPECT_FALSE(stage.kernel->WasPreviewSaved());
    EXPECT_FALSE(std::filesystem::exists(target));
}

namespace {

// The log file's text after the body ran in a child process with the log written to a file of the folder.
template <class Body>
std::string LoggedBy(const QovTest::TempFolder& folder, Body body)
{
    // The body runs in a child process, so the changed directory and the started log do not reach
    // the other tests. Code 3 tells a failed chdir from a normal end, and only code 0 passes.
    EXPECT_EXIT(
        {
            if (chdir(folder.Path().c_str()) != 0)
                std::_Exit(3);
            Qov::Options options;
            options.Parse(Qov::Options::kDefaultOptions);
            options.Parse("-LogFile=render.log");
            Qov::Log::Start(options);
            body();
            Qov::Log::End();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // If the child wrote no log, the text is empty and the line counts of the callers come out as
    // zero.
    std::ifstream in(folder.Path() + "/render.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountLines(const std::string& text, const std::string& part)
{
    size_t n = 0;
    std::istringstream lines(text);
    // Adds one for a line that contains the part, however often it occurs in that line.
    for (std::string line; std::getline(lines, line);)
        n += line.find(part) != std::string::npos;
    return n;
}

} // namespace

TEST(TrxRenderKernelLog, ARefusedStartSaysWhyInOneLine)
{
    QovTest::TempFolder folder;
    const std::string log = LoggedBy(folder, [] {
        // Three of these starts are refused, each for another reason, and the last, with empty
        // options, succeeds. Three refusal lines therefore mean one per refusal and none for the
        // good start.
        for (const char* options :
             {"-DisplayAdapter=1002:4E48", "-DisplayAdapter=none", "-NullRenderCapabilities=17408", ""})
        {
            Stage stage(options);
            stage.Start();
        }
    });
    EXPECT_EQ(CountLines(log, "cannot run on this system"), 3u) << log;
    EXPECT_EQ(CountLines(log, "vendor id \"1002\""), 1u) << log;
    EXPECT_EQ(CountLines(log, "no primary display adapter"), 1u) << log;
    EXPECT_EQ(CountLines(log, "lacks capability 18"), 1u) << log;
}

TEST(TrxRenderKernelLog, APreviewThatDoesNotFitNamesItsTargetAndSizes)
{
    QovTest::TempFolder folder;
    const std::string log = LoggedBy(folder, [] {
        Stage stage;
        stage.Start();
        // Only the width is too large, 2000 against 1024, yet the message names the target and
        // both full sizes.
        stage.kernel->RenderPreview("Big.tga", 2000, 96);
    });
    EXPECT_EQ(CountLines(log, "Preview \"Big.tga\": 2000 x 96 does not fit the 1024 x 768 frame"), 1u) << log;
}
