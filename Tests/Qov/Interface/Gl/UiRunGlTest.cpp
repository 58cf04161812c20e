// qovtool ui run on the OpenGL display: the arrow cursor follows the pointer and the "Mono" console shows its
// lines, read back with an independent decoder and with our own. Other programs on the same X server move its one
// pointer meanwhile: the scripted run must keep to its script.
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // The screen as tgatoppm reads it.
    struct Picture
    {
        int width = 0, height = 0;
        std::vector<unsigned char> rgb;
        bool Ink(int x, int y) const
        {
            const unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            return p[0] || p[1] || p[2];
        }
        int InkIn(int x0, int y0, int x1, int y1) const
        {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    n += Ink(x, y);
            return n;
        }
    };

    bool Decode(const std::string& tga, const std::string& ppm, Picture& picture)
    {
        if (std::system(("tgatoppm " + tga + " > " + ppm + " 2>/dev/null").c_str()) != 0)
            return false;
        std::FILE* in = std::fopen(ppm.c_str(), "rb");
        if (!in)
            return false;
        int maximum = 0;
        const bool header = std::fscanf(in, "P6 %d %d %d", &picture.width, &picture.height, &maximum) == 3;
        std::fgetc(in);
        picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
        const bool read = header && std::fread(picture.rgb.data(), 1, picture.rgb.size(), in) == picture.rgb.size();
        std::fclose(in);
        return read;
    }
}

TEST(UiRunGl, TheCursorFollowsThePointerAndTheConsoleShowsItsLines)
{
    const std::string tool = QovTest::BesideProgram("../../../../bin/qovtool");
    const std::string root = QovTest::BesideProgram("../../../..");
    if (!std::filesystem::exists(tool) || !std::filesystem::exists(root + "/Data/Qov/Resources/Arrow.tga"))
        GTEST_SKIP() << "qovtool or the interface data is not built";
    QovTest::TempFolder folder;
    const std::string first = folder.Path("first.tga"), second = folder.Path("second.tga");
    folder.Write("script.txt", "focus in\nmove 200 150\nframe 2\ndump " + first + "\nmove 400 300\nframe 2\ndump " +
                                   second + "\n");
    const std::string command =
        tool + " ui run --data " + root + " --option -Mono " + folder.Path("script.txt") + " > /dev/null 2>&1";
    // Another client keeps sending the display's pointer to the top-left corner while the script runs.
    std::atomic<bool> running{true};
    std::thread mover([&running] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        for (int i = 0; running; ++i)
        {
            SDL_WarpMouseGlobal(5 + i % 40, 10);
            SDL_Delay(2);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    });
    const int status = std::system(command.c_str());
    running = false;
    mover.join();
    ASSERT_EQ(status, 0);

    Picture a, b;
    ASSERT_TRUE(Decode(first, folder.Path("first.ppm"), a));
    ASSERT_TRUE(Decode(second, folder.Path("second.ppm"), b));
    ASSERT_EQ(a.width, 1024);
    ASSERT_EQ(a.height, 768);
    // The arrow's opaque pixels start at the pointer; nothing well away from it.
    EXPECT_GT(a.InkIn(200, 150, 216, 170), 20);
    EXPECT_EQ(a.InkIn(190, 140, 199, 149), 0);
    EXPECT_EQ(a.InkIn(380, 280, 430, 330), 0);
    EXPECT_EQ(a.InkIn(500, 400, 1024, 768), 0);
    // Moved with the pointer.
    EXPECT_EQ(b.InkIn(195, 145, 220, 175), 0);
    EXPECT_GT(b.InkIn(400, 300, 416, 320), 20);
    // The console's rows from (5, 50).
    EXPECT_GT(a.InkIn(5, 50, 400, 80), 100);
    EXPECT_EQ(a.InkIn(0, 0, 1024, 45), 0);

    // Our own reader agrees.
    Qov::PixelBuffer image;
    ASSERT_TRUE(image.Load(second.c_str()));
    int ours = 0;
    for (int y = 300; y < 320; ++y)
        for (int x = 400; x < 416; ++x)
            ours += (image.GetPixel({x, y}) & 0xFFFFFF) != 0;
    EXPECT_EQ(ours, b.InkIn(400, 300, 416, 320));
}

TEST(UiRunGl, AnOpenMenuIsDrawnAndEscapeTakesItAway)
{
    const std::string tool = QovTest::BesideProgram("../../../../bin/qovtool");
    const std::string root = QovTest::BesideProgram("../../../..");
    if (!std::filesystem::exists(tool) || !std::filesystem::exists(root + "/Data/Qov/Resources/MenuFill.tga") ||
        !std::filesystem::exists(root + "/Data/Tests/Dialogs/MenuBar.dialog.txt"))
        GTEST_SKIP() << "qovtool or the interface data is not built";
    QovTest::TempFolder folder;
    const std::string open = folder.Path("open.tga"), closed = folder.Path("closed.tga");
    folder.Write("script.txt", "focus in\nopen Tests/Dialogs/MenuBar\nframe 2\nclick File\nframe 2\nrect FileMenu\ndump " +
                                   open + "\nkey down KC_Esc\nkey up KC_Esc\nframe 2\nmove 600 400\nframe 2\ndump " + closed +
                                   "\n");
    const std::string output = folder.Path("out.txt");
    const int status = std::system((tool + " ui run --data " + root + " " + folder.Path("script.txt") + " > " + output +
                                    " 2>&1")
                                       .c_str());
    ASSERT_EQ(status, 0);
    int x = 0, y = 0, w = 0, h = 0;
    {
        std::FILE* in = std::fopen(output.c_str(), "r");
        ASSERT_NE(in, nullptr);
        char line[256];
        bool found = false;
        while (!found && std::fgets(line, sizeof line, in))
            found = std::sscanf(line, "rect FileMenu %d %d %d %d", &x, &y, &w, &h) == 4;
        std::fclose(in);
        ASSERT_TRUE(found);
    }
    ASSERT_GT(w, 4);
    ASSERT_GT(h, 4);
    Picture shown, gone;
    ASSERT_TRUE(Decode(open, folder.Path("open.ppm"), shown));
    ASSERT_TRUE(Decode(closed, folder.Path("closed.ppm"), gone));
    // The open menu shows in its rectangle ("Open" at least); once closed nothing is left there.
    EXPECT_GT(shown.InkIn(x, y, x + w, y + h), 40);
    EXPECT_EQ(gone.InkIn(x, y, x + w, y + h), 0);
    // The bar stays.
    EXPECT_GT(gone.InkIn(0, 0, 64, y), 40);
    // Our own reader sees the same panel.
    Qov::PixelBuffer image;
    ASSERT_TRUE(image.Load(open.c_str()));
    int ours = 0;
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            ours += (image.GetPixel({px, py}) & 0xFFFFFF) != 0;
    EXPECT_EQ(ours, shown.InkIn(x, y, x + w, y + h));
}
