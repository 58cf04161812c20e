// Draws on the system's GL (Mesa under a virtual X server): the dynamic ring wrapping round many times, static
// buffers filled again after a change, through the buffer objects and through system memory.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderOpenGL/DisplayOpenGL.h"
#include "Qov/RenderSystem/VertexBufferManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace Qov;

namespace
{
    struct PcVertex
    {
        float x, y, z;
        uint32_t colour;
    };
    static_assert(sizeof(PcVertex) == 16, "layout PC");

    // A quad over the whole of a 0..1 orthographic frame as a strip, in one colour.
    void FullQuad(const DisplayOpenGL& d, const Colour& c, PcVertex out[4])
    {
        const float xs[4] = {0, 1, 0, 1}, ys[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; ++i)
            out[i] = {xs[i], ys[i], 0, d.PackColour(c)};
    }

    uint32_t CentreRgb(DisplayOpenGL& d)
    {
        std::unique_ptr<PixelBuffer> image(d.GrabScreen());
        return image ? image->GetPixel({image->GetWidth() / 2, image->GetHeight() / 2}) & 0xFFFFFFu : 0;
    }
}

TEST(MesaDraw, RingWrapsAndStaticBuffersRefillInBothManagers)
{
    for (const char* options : {" -DynamicVertexBufferSize=100", " -noHwTnL"})
    {
        PluginSystem::SetRegistrationList(&RegisterProgramPlugins);
        AppCore core(nullptr, "", nullptr, "TestRenderOpenGL");
        core.options->Parse(Options::kDefaultOptions);
        core.options->Parse(" -Windowed -Width=32 -Height=32");
        core.options->Parse(options);
        auto* display = new DisplayOpenGL();
        ASSERT_TRUE(display->Initialise(&core));
        ASSERT_TRUE(display->Open(core.options)) << display->GetFailedStep();
        DisplayOpenGL& d = *display;
        d.BeginFrame(0);
        d.SetViewport({0, 0, 32, 32});
        d.SetOrthographic(0, 1, 0, 1, -1, 1);
        d.ResetWorldMatrix();
        d.EnableLighting(false);
        d.EnableTexture(false);
        d.EnableDepthTest(false);
        d.SetCullMode(0);
        d.SetClearColour({0, 0, 0, 1});
        d.Clear(kClearColour | kClearDepth);
        VertexType* pc = d.GetVertexType(3);
        PcVertex quad[4];
        // 64 bytes a draw in buffers of 100: every draw after the first moves to the next buffer.
        for (int i = 0; i < 9; ++i)
        {
            FullQuad(d, {i / 8.0f, 1.0f - i / 8.0f, 0, 1}, quad);
            d.DrawArrays({pc, kPrimTriangleStrip, 2, quad, 4});
        }
        EXPECT_EQ(CentreRgb(d), 0xFF0000u) << options;
        if (d.GetVertexBufferManagerName() == "ARB")
        {
            EXPECT_EQ(d.GetVertexBufferManager()->GetStatistics().dynamicSwaps, 8u);
        }

        const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        StaticVertexBuffer* vb = d.AllocateVertexBuffer(4, 16);
        StaticVertexBuffer* ib = d.AllocateIndexBuffer(6, false);
        ASSERT_TRUE(vb && ib);
        FullQuad(d, {0, 0, 1, 1}, quad);
        ASSERT_TRUE(d.GetVertexBufferManager()->FillBuffer(pc, vb, quad, 4));
        ASSERT_TRUE(d.GetVertexBufferManager()->FillBuffer(nullptr, ib, indices, 6));
        d.DrawIndexed({pc, kPrimTriangles, 2, quad, 4, indices, 6, vb, 0, ib, 0});
        EXPECT_EQ(CentreRgb(d), 0x0000FFu) << options;
        // Changed vertices reach the buffer when the draw says they changed.
        FullQuad(d, {0, 1, 0, 1}, quad);
        d.DrawIndexed({pc, kPrimTriangles, 2, quad, 4, indices, 6, vb, 0, ib, 0});
        EXPECT_EQ(CentreRgb(d), 0x0000FFu) << options;
        d.DrawIndexed({pc, kPrimTriangles, 2, quad, 4, indices, 6, vb, 1, ib, 0});
        EXPECT_EQ(CentreRgb(d), 0x00FF00u) << options;
        d.FreeVertexBuffer(&vb);
        d.FreeIndexBuffer(&ib);
        d.EndFrame(0);
        d.Present(0);
        display->Release();
    }
}
