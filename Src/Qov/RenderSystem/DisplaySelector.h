#pragma once
// DisplaySelector: turns the options into the choices a display makes when it opens: windowed or full screen,
// the size, the window's place, the full-screen mode and the pixel format. Programs may override any choice.
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/RenderSystem/DisplayTypes.h"

#include <vector>

namespace Qov
{
    class Options;
    class HostWindow;

    class DisplaySelector : public ReferenceCount
    {
    public:
        static constexpr int32_t kSystemPlaced = static_cast<int32_t>(0x80000000u);

        DisplaySelector() = default;

        // 0 windowed, 1 full-screen window at the desktop mode, 2 full screen with a mode change.
        virtual void ChooseWindowState(const Options* options, const HostWindow* host, const DisplayMode& desktop,
                                       int32_t& state);
        virtual void ChooseSize(const Options* options, int32_t& width, int32_t& height);
        virtual void ChooseWindowRect(const Options* options, const HostWindow* host, const DisplayMode& desktop,
                                      DisplayRect& rectangle);
        virtual bool ChooseDisplayMode(const Options* options, const std::vector<DisplayMode>& modes,
                                       DisplayMode& mode);
        virtual bool ChoosePixelFormat(const Options* options, const std::vector<DisplayPixelFormat>& formats,
                                       DisplayPixelFormat& format);

    protected:
        ~DisplaySelector() override = default;
    };
}
