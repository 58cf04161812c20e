#pragma once
// A render kernel on the OpenGL display in a window of the virtual X server, cleared to black, with a layer that
// grabs the finished frame (GrabScreen: the first row of the image is the top of the frame).
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace QovTest
{
    class FrameGrab : public Qov::Layer
    {
    public:
        FrameGrab() : Layer(Qov::PooledString("FrameGrab"), 0x7FFFFFFF, true) {}
        ~FrameGrab() override { delete image; }
        void Draw() override
        {
            delete image;
            image = GetDisplay() ? GetDisplay()->GrabScreen() : nullptr;
        }
        Qov::PixelBuffer* image = nullptr;
    };

    struct GlKernel
    {
        explicit GlKernel(int width, int height)
        {
            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
            core = std::make_unique<Qov::AppCore>(nullptr, "", nullptr, "TestInterfaceGl");
            core->options->Parse(Qov::Options::kDefaultOptions);
            const std::string size =
                " -Render=OpenGL -Windowed -Width=" + std::to_string(width) + " -Height=" + std::to_string(height);
            core->options->Parse(size.c_str());
            kernel = std::make_unique<Qov::RenderKernel>(nullptr, 8.0f);
            opened = kernel->Init(core.get(), nullptr);
            if (opened)
            {
                new Qov::ClearLayer(Qov::PooledString("Clear"), 0, true, {0, 0, 0, 1});
                grab = new FrameGrab();
            }
        }
        ~GlKernel()
        {
            kernel.reset();
            core.reset();
            Qov::PluginSystem::ReleaseGlobal();
        }

        // Red, green and blue of a pixel of the last grabbed frame; -1 without one.
        int Channel(int x, int y, int shift) const
        {
            if (!grab || !grab->image || x < 0 || y < 0 || x >= grab->image->GetWidth() ||
                y >= grab->image->GetHeight())
                return -1;
            return int(grab->image->GetPixel({x, y}) >> shift & 0xFFu);
        }

        std::unique_ptr<Qov::AppCore> core;
        std::unique_ptr<Qov::RenderKernel> kernel;
        FrameGrab* grab = nullptr;
        bool opened = false;
    };

    // Whether each channel of the frame's pixel is within the tolerance of the expected 0xRRGGBB.
    inline bool Near(const GlKernel& gl, int x, int y, uint32_t rgb, int tolerance)
    {
        for (int shift : {16, 8, 0})
            if (std::abs(gl.Channel(x, y, shift) - int(rgb >> shift & 0xFFu)) > tolerance)
                return false;
        return true;
    }
}
