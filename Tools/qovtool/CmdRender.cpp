// qovtool render check: starts the game's render kernel as the game does and tells what its start-up check saw.
// Arguments starting with one '-' or '+' are engine options, read after the built-in defaults.
#include "Commands.h"
#include "HeadlessHost.h"

#include "Game/Render/TrxRenderKernel.h"
#include "Qov/RenderSystem/Display.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace QovTool
{
    namespace
    {
        // What the game's check asks of the display, and its neighbours a reader compares them with.
        constexpr int kShownCapabilities[] = {10, 11, 12, 14, 16, 18};
        constexpr int kRefused = 3;

        int RenderUsage()
        {
            std::fprintf(stderr, "usage: qovtool render check [--null] [--deny-cap LIST] [OPTION...]\n");
            return 2;
        }

        int Check(int argc, char** argv)
        {
            bool null = false;
            uint32_t denied = 0;
            std::string engine;
            for (int i = 2; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--null"))
                    null = true;
                else if (!std::strcmp(argv[i], "--deny-cap") && i + 1 < argc)
                {
                    if (!ParseCapabilityList(argv[++i], denied))
                        return Fail(argv[i], "is not a list of capability numbers 0 to 31");
                }
                else if (argv[i][0] == '-' && argv[i][1] == '-')
                    return Fail(argv[i], "unknown argument");
                else if (argv[i][0] == '-' || argv[i][0] == '+')
                    engine += std::string(" ") + argv[i];
                else
                    return Fail(argv[i], "unknown argument");
            }
            const std::string display = null ? " -NullRender -NullRenderCapabilities=279552"
                                             : " -Render=OpenGL -Windowed -Width=320 -Height=240";
            HeadlessHost host;
            std::string why;
            const bool started = host.StartGameRender(display + engine, denied, why);
            const Trellan::TrxRenderKernel& kernel = *host.GetGameKernel();
            if (const Qov::Display* d = kernel.GetDisplay())
                for (int capability : kShownCapabilities)
                    std::printf("cap%d: %d\n", capability,
                                d->HasCapability(capability) && !d->IsCapabilityDenied(capability) ? 1 : 0);
            std::printf("adapter_vendor: %s\n", kernel.GetAdapterVendor().Text());
            std::printf("adapter_device: %s\n", kernel.GetAdapterDevice().Text());
            if (started)
            {
                std::printf("start: ok\n");
                return 0;
            }
            std::printf("start: refused\n");
            std::fprintf(stderr, "qovtool: render check: %s\n", why.c_str());
            return kRefused;
        }
    }

    int CmdRender(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "check"))
            return Check(argc, argv);
        return RenderUsage();
    }
}
