/*
 * Picks the size, window state, window rectangle, display mode and pixel format from named options
 * and from what the desktop and device offer. ChooseSize is the common base: the state, rectangle
 * and mode choices call it where they need a size, so overriding that one virtual changes them
 * too. The two list searches walk the candidates once, drop those that miss a requirement and keep
 * a pointer to the best so far. When nothing fits they return false and leave the output as it
 * was. No method keeps anything between calls.
 */
#include "Qov/RenderSystem/DisplaySelector.h"

#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Options.h"

#include <algorithm>

namespace Qov
{
    namespace
    {
        // A null options pointer yields the fallback, so callers need no check of their own.
        int Int(const Options* options, const char* name, int fallback)
        {
            int value = fallback;
            if (options)
                options->GetInt(name, value, fallback);
            return value;
        }

        bool Has(const Options* options, const char* name) { return options && options->Has(name); }
    }

    void DisplaySelector::ChooseSize(const Options* options, int32_t& width, int32_t& height)
    {
        static const struct
        {
            const char* name;
            int32_t width, height;
        } kSizes[] = {{"320", 320, 240},   {"400", 400, 300},    {"640", 640, 480},    {"800", 800, 600},
                      {"1024", 1024, 768}, {"1280", 1280, 1024}, {"1600", 1600, 1200}, {"1920", 1920, 1440}};
        width = 640;
        height = 480;
        // The scan has no early exit, so the last matching row wins: options 640 and 1024 together
        // give 1024 x 768.
        for (const auto& s : kSizes)
            if (Has(options, s.name))
            {
                width = s.width;
                height = s.height;
            }
        // Width and Height override the table separately: option 800 with Width 1000 gives 1000 x
        // 600.
        width = Int(options, "Width", width);
        height = Int(options, "Height", height);
    }

    void DisplaySelector::ChooseWindowState(const Options* options, const HostWindow* host,
                                            const DisplayMode& desktop, int32_t& state)
    {
        state = 0;
        if (Has(options, "Fullscreen"))
            state = 2;
        else if (Has(options, "Windowed"))
            state = 0;
        // A window inside a parent stays windowed, so this test comes after the options and
        // outranks Fullscreen.
        if (host && host->GetParent())
        {
            state = 0;
            return;
        }
        int32_t width = 0, height = 0;
        ChooseSize(options, width, height);
        if (state == 2)
            return;
        // Without Fullscreen the desktop decides. For a wanted size of 1024 x 768, a 1920 x 1080
        // desktop above 15 bits gives 0, one of exactly 1024 x 768 gives 1, and a smaller or
        // shallower one gives 2.
        if (desktop.colourBits > 15 && desktop.width >= width && desktop.height >= height)
            state = desktop.width > width || desktop.height > height ? 0 : 1;
        else
            state = 2;
    }

    void DisplaySelector::ChooseWindowRect(const Options* options, const HostWindow* host, const DisplayMode& desktop,
                                           DisplayRect& rectangle)
    {
        // An existing window dictates the size and the options are not read; its screen position
        // is fetched but replaced by 0, 0.
        if (host && host->Exists())
        {
            int x = 0, y = 0, width = 0, height = 0;
            host->GetWindowRect(x, y, width, height);
            rectangle = {0, 0, width, height};
            return;
        }
        int32_t width = 0, height = 0;
        ChooseSize(options, width, height);
        // The window never exceeds the desktop, which also keeps the centred position below from
        // going negative.
        width = std::min(width, desktop.width);
        height = std::min(height, desktop.height);
        int32_t x = kSystemPlaced, y = kSystemPlaced;
        if (Has(options, "WindowCentered") || Has(options, "WindowHorizontalCentered") ||
            Has(options, "WindowVerticalCentered"))
        {
            // A 640 x 480 window on a 1920 x 1080 desktop lands at 640, 300.
            x = (desktop.width - width) / 2;
            y = (desktop.height - height) / 2;
        }
        x = Int(options, "WindowPosX", x);
        y = Int(options, "WindowPosY", y);
        // The marker must stand in both coordinates or in neither. With only WindowPosX set to
        // 100, the position becomes 100, 0.
        if ((x == kSystemPlaced) != (y == kSystemPlaced))
        {
            if (x == kSystemPlaced)
                x = 0;
            else
                y = 0;
        }
        rectangle = {x, y, width, height};
    }

    bool DisplaySelector::ChooseDisplayMode(const Options* options, const std::vector<DisplayMode>& modes,
                                            DisplayMode& mode)
    {
        int32_t width = 0, height = 0;
        ChooseSize(options, width, height);
        // For both values -1 means that the option makes no demand.
        int frequency = Int(options, "Frequency", -1);
        int colourBits = Int(options, "ColorBits", -1);
        const DisplayMode* best = nullptr;
        for (const DisplayMode& m : modes)
        {
            if (m.width != width || m.height != height)
                continue;
            if (frequency != -1 && m.refreshRate != frequency)
                continue;
            if (colourBits != -1 && m.colourBits < colourBits)
                continue;
            // With no ColorBits the deepest mode wins; otherwise the shallowest that still meets
            // the request. From 16 and 32 bits, no option picks 32 and ColorBits 16 picks 16. The
            // comparisons are strict, so the first of equal modes stays.
            if (!best || (colourBits == -1 ? m.colourBits > best->colourBits : m.colourBits < best->colourBits))
                best = &m;
        }
        if (!best)
            return false;
        mode = *best;
        // Without a Frequency option the winner's listed rate is only an accident of the search,
        // so it is cleared rather than passed on as a demand.
        if (!Has(options, "Frequency"))
            mode.refreshRate = 0;
        return true;
    }

    bool DisplaySelector::ChoosePixelFormat(const Options* options, const std::vector<DisplayPixelFormat>& formats,
                                            DisplayPixelFormat& format)
    {
        int colourBits = Int(options, "ColorBits", -1);
        int depthBits = Int(options, "DepthBits", -1);
        int alphaBits = Int(options, "AlphaBits", -1);
        // DisableStencil only lifts the minimum; formats that have stencil bits still qualify.
        int stencilBits = Has(options, "DisableStencil") ? -1 : Int(options, "StencilBits", -1);
        // Unlike the bit counts, this is a ceiling: with the default 0, multisampled formats are
        // rejected.
        int samples = Int(options, "multiSample", 0);
        const DisplayPixelFormat* best = nullptr;
        for (const DisplayPixelFormat& f : formats)
        {
            if ((colourBits != -1 && f.colourBits < colourBits) || (depthBits != -1 && f.depthBits < depthBits) ||
                (stencilBits != -1 && f.stencilBits < stencilBits) || (alphaBits != -1 && f.alphaBits < alphaBits) ||
                f.samples > samples)
                continue;
            if (!best)
            {
                best = &f;
                continue;
            }
            bool secondary = f.flags & 1;
            bool bestSecondary = best->flags & 1;
            // A format with flag bit 0 clear beats one with it set, whatever their bit counts; the
            // comparisons below only rank formats that agree on it.
            if (secondary != bestSecondary)
            {
                if (!secondary)
                    best = &f;
                continue;
            }
            bool betterColour = colourBits == -1 ? f.colourBits > best->colourBits : f.colourBits < best->colourBits;
            bool sameColour = f.colourBits == best->colourBits;
            bool replace = betterColour || (sameColour && f.samples > best->samples);
            // When no depth was asked for, a format without a depth buffer may not displace one
            // that has it, even if its colour is deeper.
            if (replace && depthBits == -1 && best->depthBits > 0 && f.depthBits == 0)
                replace = false;
            if (!replace && sameColour)
            {
                bool betterDepth = depthBits == -1 ? f.depthBits > best->depthBits : f.depthBits < best->depthBits;
                replace = betterDepth || (f.depthBits == best->depthBits && f.samples > best->samples);
            }
            if (replace)
                best = &f;
        }
        if (!best)
            return false;
        format = *best;
        return true;
    }
}
