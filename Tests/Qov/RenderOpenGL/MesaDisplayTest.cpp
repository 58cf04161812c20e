// The OpenGL display on the system's GL (Mesa under a virtual X server): it opens, reads back what it clears,
// closes and opens again, and the render kernel takes it by the name in "Render".
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderOpenGL/GLEntryPoints.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace Qov;

namespace
{
    // Drives DisplayOpenGL on a real GL context and judges it by the pixels that come back.
    // MesaCore builds the options both tests open with: the defaults, then a 64x32 window, then
    // the caller's own switches. The first test owns its display and walks it by hand through
    // Initialise, Open, one frame and Release. The second lets RenderKernel make the display and
    // sees the picture only through the TGA files it dumps.
    std::unique_ptr<AppCore> MesaCore(const char* options)
    {
        PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
        auto core = std::make_unique<AppCore>(nullptr, "", nullptr, "TestRenderOpenGL");
        core->options->Parse(Options::kDefaultOptions);
        core->options->Parse(" -Windowed -Width=64 -Height=32");
        core->options->Parse(options);
        return core;
    }

    // Every pixel within one step of the colour's bytes (0xAARRGGBB, alpha not compared).
    bool AllPixelsAre(const PixelBuffer& image, uint32_t rgb)
    {
        // The first bad pixel ends the scan, and an image without pixels passes. Against 0x4080BF
        // a green byte of 0x7F or 0x81 is accepted and 0x7E is not.
        for (int y = 0; y < image.GetHeight(); ++y)
            for (int x = 0; x < image.GetWidth(); ++x)
            {
                uint32_t p = image.GetPixel({x, y});
                for (int shift : {0, 8, 16})
                    if (std::abs(int(p >> shift & 0xFF) - int(rgb >> shift & 0xFF)) > 1)
                        return false;
            }
        return true;
    }
}

TEST(MesaDisplay, OpensReadsBackClosesAndOpensAgain)
{
    // The second round uses a new core and a new display, so it fails if the first Release leaves
    // something that blocks a later open.
    for (int round = 0; round < 2; ++round)
    {
        auto core = MesaCore("");
        auto* display = new DisplayOpenGL();
        ASSERT_TRUE(display->Initialise(core.get()));
        ASSERT_TRUE(display->Open(core->options)) << display->GetFailedStep();
        EXPECT_EQ(display->GetWidth(), 64);
        EXPECT_EQ(display->GetHeight(), 32);
        EXPECT_GE(display->GetVersion(), 10100);
        EXPECT_TRUE(display->HasCapability(0));
        EXPECT_TRUE(display->HasCapability(4));   // off-screen surfaces and saved regions on framebuffer objects
        EXPECT_TRUE(display->HasCapability(8));
        EXPECT_EQ(display->GetVertexBufferManagerName(), "ARB");
        EXPECT_GT(display->GetLightCount(), 0);
        EXPECT_EQ(display->GetStencilBits(), 8);

        display->BeginFrame(0);
        display->SetViewport({0, 0, 64, 32});
        display->SetClearColour({0.25f, 0.5f, 0.75f, 1});
        display->Clear(kClearColour | kClearDepth | kClearStencil);
        PixelBuffer* image = display->GrabScreen();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetFormat(), PixelBuffer::kARGB);
        // Scaled by 255 the clear colour is 63.75, 127.5 and 191.25, against 64, 128 and 191 here.
        // The middle value may round either way, hence the tolerance of one step.
        EXPECT_TRUE(AllPixelsAre(*image, 0x4080BF));
        // GrabScreen leaves the image to its caller.
        delete image;
        EXPECT_EQ(GL::glGetError(), GL::GL_NO_ERROR);
        display->EndFrame(0);
        EXPECT_TRUE(display->Present(0));
        display->Release();
    }
}

TEST(MesaDisplay, RenderKernelTakesItFromRenderAndDumpsFrames)
{
    QovTest::TempFolder folder;
    std::string stem = folder.Path("frame");
    auto core = MesaCore((" -DumpStart=1 -DumpEnd=2 -ScreenDumpFile=" + stem).c_str());   // "Render" of the defaults
    PluginSystem::Acquire();
    auto kernel = std::make_unique<RenderKernel>(nullptr, 8.0f);
    ASSERT_TRUE(kernel->Init(core.get(), nullptr));
    ASSERT_NE(dynamic_cast<DisplayOpenGL*>(kernel->GetDisplay()), nullptr);
    kernel->GetDisplay()->SetViewport({0, 0, 64, 32});
    new ClearLayer(PooledString("Clear"), 0, true, {1, 0, 0, 1});
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(kernel->Update(0.02f), 0);
    for (int n = 1; n <= 3; ++n)
    {
        char name[64];
        std::snprintf(name, sizeof name, "frame_%08d.tga", n);
        PixelBuffer image;
        // Files are numbered from 1, one for each update. The third update lies past DumpEnd=2, so
        // loading frame_00000003.tga has to fail.
        ASSERT_EQ(image.Load(folder.Path(name).c_str()), n <= 2) << name;
        if (n <= 2)
        {
            EXPECT_TRUE(AllPixelsAre(image, 0xFF0000)) << name;
        }
    }
    // The kernel goes first, while the plugin system that its display came through is still held.
    kernel.reset();
    PluginSystem::ReleaseGlobal();
}
