/*
 * Works out display modes and window sizes from the values passed in, without touching the display
 * itself. Each choice writes its output arguments only when it returns true, so a caller's earlier
 * values survive a failure. Both choices over a mode list rank sizes by SizeDistance, while the
 * window choice asks the caller's frameSize about each size it tries.
 */
#include "Game/App/DisplayModeChoice.h"

#include <cstdlib>

namespace Trellan {

namespace {

// Widening to 64 bits before subtracting keeps extreme sizes from overflowing. 1280 x 1024 against
// 1024 x 768 gives 256 + 256 = 512.
int64_t SizeDistance(const Qov::DisplayMode& mode, int32_t width, int32_t height)
{
    return std::llabs(int64_t(mode.width) - width) + std::llabs(int64_t(mode.height) - height);
}

bool IsGameSize(const Qov::DisplayMode& mode)
{
    return (mode.width == 1024 && mode.height == 768) || (mode.width == 1280 && mode.height == 1024) ||
           (mode.width == 1600 && mode.height == 1200);
}

} // namespace

bool ChooseFullScreenMode(const std::vector<Qov::DisplayMode>& modes, int32_t width, int32_t height,
                          int32_t colourBits, Qov::DisplayMode& chosen)
{
    const Qov::DisplayMode* best = nullptr;
    for (const Qov::DisplayMode& mode : modes)
        if (mode.colourBits == colourBits &&
            (!best || SizeDistance(mode, width, height) < SizeDistance(*best, width, height)))
            best = &mode;
    if (!best)
        return false;
    chosen = *best;
    chosen.refreshRate = 0;
    return true;
}

bool ChooseWindowSize(int32_t width, int32_t height, int32_t desktopWidth, int32_t desktopHeight,
                      const std::function<void(int32_t, int32_t, int32_t&, int32_t&)>& frameSize, int32_t& chosenWidth,
                      int32_t& chosenHeight)
{
    // With a 1024 x 768 desktop and a frame adding 8 and 34, a start of 1024 x 768 shrinks four
    // times to 984 x 728, whose window is 992 x 762.
    for (; width > 0 && height > 0; width -= 10, height -= 10)
    {
        int32_t frameWidth = width, frameHeight = height;
        frameSize(width, height, frameWidth, frameHeight);
        if (frameWidth <= desktopWidth && frameHeight <= desktopHeight)
        {
            chosenWidth = width;
            chosenHeight = height;
            return true;
        }
    }
    return false;
}

// Up and down are directions in the list, whose order the filter keeps, so up means larger only
// when the modes run from small to large.
bool ChooseResolutionStep(const std::vector<Qov::DisplayMode>& modes, int32_t width, int32_t height,
                          const Qov::DisplayMode& current, bool up, Qov::DisplayMode& chosen)
{
    std::vector<Qov::DisplayMode> kept;
    for (const Qov::DisplayMode& mode : modes)
        if (IsGameSize(mode))
            kept.push_back(mode);
    // The start: the kept mode nearest the current size that is no larger and of the current depth. Without
    // one there is nowhere to step from.
    int64_t start = -1;
    for (size_t i = 0; i < kept.size(); ++i)
    {
        const Qov::DisplayMode& mode = kept[i];
        if (mode.colourBits != current.colourBits || mode.width > width || mode.height > height)
            continue;
        if (start < 0 || SizeDistance(mode, width, height) < SizeDistance(kept[size_t(start)], width, height))
            start = int64_t(i);
    }
    if (start < 0)
        return false;
    const Qov::DisplayMode& from = kept[size_t(start)];
    const Qov::DisplayMode* candidate = nullptr;
    const int64_t step = up ? 1 : -1;
    for (int64_t i = start + step; i >= 0 && i < int64_t(kept.size()); i += step)
    {
        const Qov::DisplayMode& mode = kept[size_t(i)];
        if (mode.colourBits != current.colourBits)
            continue;
        // The first entry of another size fixes the size of the result; after that only its
        // refresh rate can improve. With a current rate of 75 and 1280 x 1024 offered at 60, 75
        // and 85, the 60 entry becomes the candidate, 75 replaces it, and 85 and larger sizes do
        // not.
        if (!candidate)
        {
            if (mode.width != from.width || mode.height != from.height)
                candidate = &mode;
        }
        else if (mode.width == candidate->width && mode.height == candidate->height &&
                 std::llabs(int64_t(mode.refreshRate) - current.refreshRate) <
                     std::llabs(int64_t(candidate->refreshRate) - current.refreshRate))
            candidate = &mode;
    }
    if (!candidate)
        return false;
    chosen = *candidate;
    return true;
}

} // namespace Trellan
