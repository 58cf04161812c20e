// qovtool ui: the interface's redraw machinery on its own. "ui dirty" merges rectangles read from standard input
// into a redraw rectangle list and prints the disjoint set; "ui canvas" shows a pattern picture through a canvas
// overlay on the OpenGL display and writes the frame as a TGA file.
#include "Commands.h"

#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/DirtyRectList.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Plugins/PluginSystem.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/RenderSystem/ClearLayer.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Layer.h"
#include "Qov/RenderSystem/RenderKernel.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        constexpr int kMaxSide = 8192;

        // One whole 32-bit integer at p (after blanks); p moves past it.
        bool ReadInt(const char*& p, int32_t& out)
        {
            while (*p == ' ' || *p == '\t')
                ++p;
            char* end = nullptr;
            errno = 0;
            const long value = std::strtol(p, &end, 10);
            if (end == p || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
                return false;
            out = int32_t(value);
            p = end;
            return true;
        }

        int Dirty()
        {
            Qov::DirtyRectList list;
            std::string line;
            for (int number = 1; std::getline(std::cin, line); ++number)
            {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                if (line.find_first_not_of(" \t") == std::string::npos)
                    continue;
                Qov::Rect r;
                const char* p = line.c_str();
                bool ok = ReadInt(p, r.x) && ReadInt(p, r.y) && ReadInt(p, r.width) && ReadInt(p, r.height);
                while (ok && (*p == ' ' || *p == '\t'))
                    ++p;
                if (!ok || *p)
                    return Fail(("standard input, line " + std::to_string(number)).c_str(),
                                "is not a rectangle \"x y w h\" of four integers");
                list.Add(r);
            }
            for (const Qov::DirtyRect* node = list.First(); node; node = node->next)
                std::printf("rect %d %d %d %d\n", node->rect.x, node->rect.y, node->rect.width, node->rect.height);
            const Qov::Rect bounds = list.Bounds();
            std::printf("bounds %d %d %d %d\n", bounds.x, bounds.y, bounds.width, bounds.height);
            return 0;
        }

        // "WxH" with both sides from 1 to 8192.
        bool ParseSize(const char* text, int32_t& width, int32_t& height)
        {
            const char* p = text;
            if (!ReadInt(p, width) || *p++ != 'x' || !ReadInt(p, height) || *p)
                return false;
            return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
        }

        // Takes the frame after every other layer has drawn.
        class FrameGrab : public Qov::Layer
        {
        public:
            FrameGrab() : Layer(Qov::PooledString("UiGrab"), 0x7FFFFFFF, true) {}
            ~FrameGrab() override { delete image; }
            void Draw() override
            {
                delete image;
                image = GetDisplay() ? GetDisplay()->GrabScreen() : nullptr;
            }
            Qov::PixelBuffer* image = nullptr;
        };

        int CanvasShot(int argc, char** argv)
        {
            const char* usage = "usage: ui canvas WxH OUT.tga [--screen WxH] [--at X,Y] [--opacity A]";
            if (argc < 4)
                return Fail("ui canvas", usage);
            int32_t width = 0, height = 0;
            if (!ParseSize(argv[2], width, height))
                return Fail(argv[2], "is not a size WxH from 1x1 to 8192x8192");
            const char* out = argv[3];
            int32_t screenWidth = width, screenHeight = height, atX = 0, atY = 0;
            float opacity = 1.0f;
            for (int i = 4; i < argc; ++i)
            {
                const bool valued = i + 1 < argc;
                if (!std::strcmp(argv[i], "--screen") && valued)
                {
                    if (!ParseSize(argv[++i], screenWidth, screenHeight))
                        return Fail(argv[i], "is not a screen size WxH from 1x1 to 8192x8192");
                }
                else if (!std::strcmp(argv[i], "--at") && valued)
                {
                    const char* p = argv[++i];
                    if (!ReadInt(p, atX) || *p++ != ',' || !ReadInt(p, atY) || *p || std::abs(int64_t(atX)) > kMaxSide ||
                        std::abs(int64_t(atY)) > kMaxSide)
                        return Fail(argv[i], "is not a position X,Y");
                }
                else if (!std::strcmp(argv[i], "--opacity") && valued)
                {
                    char* end = nullptr;
                    opacity = std::strtof(argv[++i], &end);
                    if (end == argv[i] || *end || !(opacity >= 0.0f && opacity <= 1.0f))
                        return Fail(argv[i], "is not an opacity from 0 to 1");
                }
                else
                    return Fail(argv[i], "unknown argument");
            }

            Qov::PluginSystem::SetRegistrationList(&Qov::RegisterProgramPlugins);
            Qov::PluginSystem::Acquire();
            int result = 1;
            {
                Qov::AppCore core(nullptr, "", nullptr, "qovtool");
                core.options->Parse(Qov::Options::kDefaultOptions);
                const std::string size = " -Render=OpenGL -Windowed -Width=" + std::to_string(screenWidth) +
                                         " -Height=" + std::to_string(screenHeight);
                core.options->Parse(size.c_str());
                Qov::RenderKernel kernel(nullptr, 8.0f);
                if (!kernel.Init(&core, nullptr))
                    result = Fail("ui canvas", "the OpenGL display did not open");
                else
                {
                    new Qov::ClearLayer(Qov::PooledString("Clear"), 0, true, {0, 0, 0, 1});
                    auto* canvas = new Qov::Canvas(Qov::PooledString("Canvas"), 1000);
                    auto* grab = new FrameGrab();
                    std::vector<uint32_t> pattern(size_t(width) * size_t(height));
                    for (int32_t y = 0; y < height; ++y)
                        for (int32_t x = 0; x < width; ++x)
                            pattern[size_t(y) * size_t(width) + size_t(x)] =
                                0xFF000000u | uint32_t(x % 256) << 16 | uint32_t(y % 256) << 8 | 128u;
                    Qov::DirtyRectList all;
                    all.Add({0, 0, width, height});
                    if (!canvas->Create({0, 0}, {0, 0, width, height}))
                        result = Fail("ui canvas", "the canvas tiles could not be made");
                    else
                    {
                        canvas->SetPosition({atX, atY});
                        canvas->Upload(all, all, pattern.data(), width);
                        canvas->SetOpacity(opacity);
                        kernel.Update(0.02f);
                        kernel.Update(0.02f);
                        if (!grab->image)
                            result = Fail(out, "the frame could not be read back");
                        else
                            result = grab->image->WriteTGA(out) ? 0 : Fail(out, "cannot be written");
                    }
                }
            }
            Qov::PluginSystem::ReleaseGlobal();
            return result;
        }
    }

    int CmdUi(int argc, char** argv)
    {
        if (argc == 2 && !std::strcmp(argv[1], "dirty"))
            return Dirty();
        if (argc >= 2 && !std::strcmp(argv[1], "canvas"))
            return CanvasShot(argc, argv);
        return Fail("ui", "usage: ui dirty < RECTANGLES | ui canvas WxH OUT.tga [--screen WxH] [--at X,Y] [--opacity A]");
    }
}
