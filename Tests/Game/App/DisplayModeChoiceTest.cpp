/*
 * Checks the three choices behind the game's display settings: a full-screen mode, a window size
 * that fits the desktop, and the next resolution up or down. They work only on the mode lists,
 * sizes and frame function passed in, so no display is needed. Each reports success as its return
 * value and hands the result back through reference parameters.
 */
#include "Game/App/DisplayModeChoice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Qov::DisplayMode;
using Trellan::ChooseFullScreenMode;
using Trellan::ChooseResolutionStep;
using Trellan::ChooseWindowSize;

TEST(DisplayModeChoice, FullScreenTakesTheNearestSizeOfTheDepthWithTheDefaultRate)
{
    const std::vector<DisplayMode> modes = {
        {800, 600, 32, 60}, {1024, 768, 16, 75}, {1280, 1024, 32, 85}, {1024, 768, 32, 60}, {1024, 768, 32, 75},
    };
    struct Case {
        int32_t width, height, bits;
        bool found;
        DisplayMode chosen;
    };
    // The depth must match exactly, while the size only has to be near: 640 x 480 gets 800 x 600,
    // but 24 bits finds nothing even at a listed size. A chosen mode carries rate 0 whatever rate
    // the list gives.
    const Case cases[] = {
        {1000, 740, 32, true, {1024, 768, 32, 0}},  // the first of the equal 1024 x 768 modes
        {1000, 740, 16, true, {1024, 768, 16, 0}},
        {1200, 1000, 32, true, {1280, 1024, 32, 0}},
        {640, 480, 32, true, {800, 600, 32, 0}},
        {1024, 768, 24, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
        // None of these values occurs in an expected mode, so a found case passes only if every
        // field was written.
        DisplayMode chosen{1, 2, 3, 4};
        EXPECT_EQ(ChooseFullScreenMode(modes, c.width, c.height, c.bits, chosen), c.found);
        if (c.found)
        {
            EXPECT_EQ(chosen, c.chosen);
        }
    }
}

TEST(DisplayModeChoice, AWindowShrinksByTenUntilItsFrameFitsTheDesktop)
{
    // A frame 8 wider and 30 taller than the client.
    const auto frame = [](int32_t w, int32_t h, int32_t& fw, int32_t& fh) {
        fw = w + 8;
        fh = h + 30;
    };
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ChooseWindowSize(1024, 768, 1280, 1024, frame, w, h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    // The frame starts at 1288 x 1054. After three steps it is 1258 x 1024, and a frame exactly as
    // high as the desktop counts as fitting.
    ASSERT_TRUE(ChooseWindowSize(1280, 1024, 1280, 1024, frame, w, h));
    EXPECT_EQ(w, 1250); // the height needs 30: three steps of ten, and the width shrinks with it
    EXPECT_EQ(h, 994);
    // The width goes 25, 15, 5, with frames of 33, 23 and 13, all wider than 10. The next step
    // would be negative, so the search gives up.
    EXPECT_FALSE(ChooseWindowSize(25, 25, 10, 100, frame, w, h));
}

TEST(DisplayModeChoice, TheResolutionStepsAmongTheGamesThreeSizes)
{
    // 800 x 600 is listed although it is not among the sizes stepped through, so a step down from
    // 1024 x 768 must not land on it.
    const std::vector<DisplayMode> full = {
        {800, 600, 32, 60},    {1024, 768, 32, 60},   {1024, 768, 32, 85},   {1280, 1024, 16, 60},
        {1280, 1024, 32, 60},  {1280, 1024, 32, 75},  {1280, 1024, 32, 100}, {1600, 1200, 32, 60},
    };
    const std::vector<DisplayMode> noMiddle = {{1024, 768, 32, 60}, {1600, 1200, 32, 60}};
    const std::vector<DisplayMode> otherDepth = {{1024, 768, 16, 60}, {1280, 1024, 16, 60}};
    struct Case {
        const char* name;
        const std::vector<DisplayMode>* modes;
        int32_t width, height;
        DisplayMode current;
        bool up;
        bool found;
        DisplayMode chosen;
    };
    // The step starts from the given width and height, while current supplies the depth and the
    // rate to stay close to. From 80 the rates 60, 75 and 100 are 20, 5 and 20 away, so 75 wins. A
    // window of 1400 x 1100 counts as 1280 x 1024, so up leads to 1600 x 1200.
    const Case cases[] = {
        {"up, nearest refresh", &full, 1024, 768, {1024, 768, 32, 80}, true, true, {1280, 1024, 32, 75}},
        {"up from the faster twin", &full, 1024, 768, {1024, 768, 32, 100}, true, true, {1280, 1024, 32, 100}},
        {"down", &full, 1280, 1024, {1280, 1024, 32, 85}, false, true, {1024, 768, 32, 85}},
        {"down to the slower twin", &full, 1280, 1024, {1280, 1024, 32, 60}, false, true, {1024, 768, 32, 60}},
        {"already at the top", &full, 1600, 1200, {1600, 1200, 32, 60}, true, false, {}},
        {"already at the bottom", &full, 1024, 768, {1024, 768, 32, 60}, false, false, {}},
        {"a missing size is skipped", &noMiddle, 1024, 768, {1024, 768, 32, 60}, true, true, {1600, 1200, 32, 60}},
        {"a window between sizes starts below", &full, 1400, 1100, {1920, 1200, 32, 60}, true, true,
         {1600, 1200, 32, 60}},
        {"no kept mode of the depth", &otherDepth, 1280, 1024, {1280, 1024, 32, 60}, true, false, {}},
        {"a display smaller than every size", &full, 800, 600, {800, 600, 32, 60}, true, false, {}},
        {"no modes at all", &noMiddle, 640, 480, {640, 480, 32, 60}, false, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DisplayMode chosen{1, 2, 3, 4};
        EXPECT_EQ(ChooseResolutionStep(*c.modes, c.width, c.height, c.current, c.up, chosen), c.found);
        if (c.found)
        {
            EXPECT_EQ(chosen, c.chosen);
        }
        else
        {
            // When there is no step to take, the caller's mode must be left untouched.
            EXPECT_EQ(chosen, (DisplayMode{1, 2, 3, 4}));
        }
    }
}

} // namespace
