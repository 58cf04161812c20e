#pragma once
// The choices behind the game's display-mode keys: the full-screen mode for a window, the window size for a
// full-screen display, and the next resolution up or down among the game's three sizes.
#include "Qov/RenderSystem/DisplayTypes.h"

#include <functional>
#include <vector>

namespace Trellan {

// The mode of that colour depth nearest in size (sum of the absolute differences) to width x height, the first
// of equals winning, with its refresh rate cleared so the display takes its default; false when no mode has
// that depth.
bool ChooseFullScreenMode(const std::vector<Qov::DisplayMode>& modes, int32_t width, int32_t height,
                          int32_t colourBits, Qov::DisplayMode& chosen);

// The largest client size, shrinking both sides by 10 from width x height, whose window (frame included, as
// `frameSize` gives it) fits into the desktop; false when none with both sides positive does.
bool ChooseWindowSize(int32_t width, int32_t height, int32_t desktopWidth, int32_t desktopHeight,
                      const std::function<void(int32_t, int32_t, int32_t&, int32_t&)>& frameSize, int32_t& chosenWidth,
                      int32_t& chosenHeight);

// The next of the 1024 x 768, 1280 x 1024 and 1600 x 1200 modes up or down from the display's size, of the
// current depth, the refresh rate nearest the current one; false when there is none, among them when no kept
// mode is at or below the current size.
bool ChooseResolutionStep(const std::vector<Qov::DisplayMode>& modes, int32_t width, int32_t height,
                          const Qov::DisplayMode& current, bool up, Qov::DisplayMode& chosen);

} // namespace Trellan
