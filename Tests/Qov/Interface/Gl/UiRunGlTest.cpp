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
    // Another client keeps sending the display's pointer to the top-left corner while the script runs. A move
    // counts once the display reports the pointer where it was sent, not when the call returns.
    std::atomic<bool> running{true};
    std::atomic<int> moves{0};
    std::thread mover([&running, &moves] {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return;
        for (int i = 0; running; ++i)
        {
            const int x = 5 + i % 40, y = 10;
            int atX = -1, atY = -1;
            if (SDL_WarpMouseGlobal(x, y) == 0)
            {
                SDL_GetGlobalMouseState(&atX, &atY);
                if (atX == x && atY == y)
                    ++moves;
            }
            SDL_Delay(2);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    });
    const int status = std::system(command.c_str());
    running = false;
    mover.join();
    ASSERT_EQ(status, 0);
    // Without the other client's moves the pictures below would show nothing about them.
    EXPECT_GT(moves.load(), 0) << "the other client never moved the display's pointer";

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
    ASSERT_EQ(status, 0) << folder.Read("out.txt");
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

namespace
{
    struct Area
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Runs a ui run script on the OpenGL display; its output, or empty when qovtool failed.
    std::string RunUi(QovTest::TempFolder& folder, const std::string& script, bool& ran, const std::string& options = "")
    {
        const std::string tool = QovTest::BesideProgram("../../../../bin/qovtool");
        const std::string root = QovTest::BesideProgram("../../../..");
        folder.Write("script.txt", script);
        const std::string command =
            tool + " ui run " + options + " --data " + root + " " + folder.Path("script.txt") + " 2>&1";
        std::string output;
        ran = false;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return output;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ran = pclose(pipe) == 0;
        return output;
    }

    // The rectangle a "rect NAME" line printed.
    bool RectOf(const std::string& output, const std::string& name, Area& area)
    {
        const std::string key = "rect " + name + " ";
        const size_t at = output.find(key);
        return at != std::string::npos && std::sscanf(output.c_str() + at + key.size(), "%d %d %d %d", &area.x, &area.y,
                                                      &area.width, &area.height) == 4;
    }

    int InkInArea(const Picture& picture, const Area& a) { return picture.InkIn(a.x, a.y, a.x + a.width, a.y + a.height); }

    bool UiDataReady()
    {
        const std::string root = QovTest::BesideProgram("../../../..");
        return std::filesystem::exists(QovTest::BesideProgram("../../../../bin/qovtool")) &&
               std::filesystem::exists(root + "/Data/Qov/Resources/WinFill.tga") &&
               std::filesystem::exists(root + "/Data/Tests/Dialogs/WindowControls.dialog.txt");
    }

    // The arrow at (5, 5) stays inside this corner.
    constexpr int kCursorCorner = 48;
}

TEST(UiRunGl, TheMessageBoxIsCentredAndGoneAfterItsAnswer)
{
    if (!UiDataReady())
        GTEST_SKIP() << "qovtool or the interface data is not built";
    QovTest::TempFolder folder;
    const std::string first = folder.Path("first.tga"), second = folder.Path("second.tga");
    bool ran = false;
    const std::string out = RunUi(folder,
                                  "focus in\nmove 5 5\nmessage Hello world\nframe 2\nrect Window\nrect Message\ndump " +
                                      first + "\nclick Yes\nmove 5 5\nframe 2\ndump " + second + "\n",
                                  ran);
    ASSERT_TRUE(ran) << out;
    Area window, message;
    ASSERT_TRUE(RectOf(out, "Window", window)) << out;
    ASSERT_TRUE(RectOf(out, "Message", message)) << out;
    EXPECT_NEAR(window.x + window.width / 2, 512, 1);
    EXPECT_NEAR(window.y + window.height / 2, 384, 1);

    Picture a, b;
    ASSERT_TRUE(Decode(first, folder.Path("first.ppm"), a));
    ASSERT_TRUE(Decode(second, folder.Path("second.ppm"), b));
    ASSERT_EQ(a.width, 1024);
    // The frame and the text; nothing outside the window but the arrow.
    EXPECT_GT(InkInArea(a, window), window.width * window.height / 2);
    EXPECT_GT(InkInArea(a, message), 0);
    EXPECT_EQ(a.InkIn(0, 0, 1024, 768) - InkInArea(a, window) - a.InkIn(0, 0, kCursorCorner, kCursorCorner), 0);
    EXPECT_GT(a.InkIn(0, 0, kCursorCorner, kCursorCorner), 0);
    // Answered: the box is gone.
    EXPECT_EQ(InkInArea(b, window), 0);

    Qov::PixelBuffer image;
    ASSERT_TRUE(image.Load(first.c_str()));
    int ours = 0;
    for (int y = window.y; y < window.y + window.height; ++y)
        for (int x = window.x; x < window.x + window.width; ++x)
            ours += (image.GetPixel({x, y}) & 0xFFFFFF) != 0;
    EXPECT_EQ(ours, InkInArea(a, window));
}

TEST(UiRunGl, ControlsInsideAWindowReachTheScreenThroughItsCache)
{
    if (!UiDataReady())
        GTEST_SKIP() << "qovtool or the interface data is not built";
    QovTest::TempFolder folder;
    const std::string shot = folder.Path("shot.tga");
    bool ran = false;
    const std::string out =
        RunUi(folder, "focus in\nmove 5 5\nopen Tests/Dialogs/WindowControls\nframe 2\nrect Ok\nrect Name\ndump " + shot + "\n", ran);
    ASSERT_TRUE(ran) << out;
    Area ok, name;
    ASSERT_TRUE(RectOf(out, "Ok", ok)) << out;
    ASSERT_TRUE(RectOf(out, "Name", name)) << out;
    ASSERT_LT(ok.y + ok.height, name.y);
    Picture picture;
    ASSERT_TRUE(Decode(shot, folder.Path("shot.ppm"), picture));
    // The default borders and texts of both controls; black between and around them.
    EXPECT_GT(InkInArea(picture, ok), 50);
    EXPECT_GT(InkInArea(picture, name), 50);
    // The button's face is filled, not one corner tile with its edge stripes.
    EXPECT_GT(InkInArea(picture, ok), ok.width * ok.height * 9 / 10);
    EXPECT_GT(InkInArea(picture, name), name.width * name.height * 9 / 10);
    EXPECT_EQ(picture.InkIn(ok.x, ok.y + ok.height, name.x + name.width, name.y), 0);
    EXPECT_EQ(picture.InkIn(0, 0, 1024, 768) - InkInArea(picture, ok) - InkInArea(picture, name) -
                  picture.InkIn(0, 0, kCursorCorner, kCursorCorner),
              0);
}

TEST(UiRunGl, AWindowWiderThanSevenCanvasTilesShowsItsRightPart)
{
    if (!UiDataReady())
        GTEST_SKIP() << "qovtool or the interface data is not built";
    QovTest::TempFolder folder;
    const std::string shot = folder.Path("shot.tga");
    bool ran = false;
    const std::string out = RunUi(folder, "focus in\nmove 5 5\nopen Tests/Dialogs/WideWindow\nframe 2\nrect Wide\nrect Far\ndump " +
                                              shot + "\n",
                                  ran, "--size 1920x1080");
    // The screen of the X server decides whether a 1920 × 1080 display opens (CTest runs this on one that size).
    if (!ran && out.find("display did not open") != std::string::npos)
        GTEST_SKIP() << "the X screen is smaller than 1920 x 1080";
    ASSERT_TRUE(ran) << out;
    Area wide, far;
    ASSERT_TRUE(RectOf(out, "Wide", wide)) << out;
    ASSERT_TRUE(RectOf(out, "Far", far)) << out;
    ASSERT_GT(wide.width, 7 * 256);
    Picture picture;
    ASSERT_TRUE(Decode(shot, folder.Path("shot.ppm"), picture));
    ASSERT_EQ(picture.width, 1920);
    // The eighth tile and beyond: the frame's right edge, the text at the far end, and the face between.
    const Area right{wide.x + 7 * 256, wide.y, wide.width - 7 * 256, wide.height};
    EXPECT_EQ(InkInArea(picture, right), right.width * right.height);
    EXPECT_EQ(picture.InkIn(wide.x + wide.width, 0, 1920, 1080), 0);
}

TEST(UiRunGl, AFilesDialogDrawsItsEntriesInsideItsWindow)
{
    const std::string tool = QovTest::BesideProgram("../../../../bin/qovtool");
    const std::string root = QovTest::BesideProgram("../../../..");
    const std::string description = root + "/Data/Tests/Dialogs/Files.dialog.txt";
    if (!std::filesystem::exists(tool) || !std::filesystem::exists(root + "/Data/Qov/Resources/LevelIcon.tga") ||
        !std::filesystem::exists(description))
        GTEST_SKIP() << "qovtool or the interface data is not built";
    QovTest::TempFolder folder;
    for (const char* file : {"Levels/a.level", "Levels/a.level.txt", "Levels/b.level.alias", "Levels/c.txt"})
        folder.Write(std::string("root/Data/") + file, "x");
    std::filesystem::create_directories(folder.Path("root/Data/Levels/sub"));
    std::filesystem::copy_file(description, folder.Path("root/Data/Files.dialog.txt"));
    const std::string shot = folder.Path("files.tga");
    // The pointer rests in the window, below the list.
    folder.Write("script.txt", "move 300 380\nopen Files\nfiles . Data Levels/\nframe 2\nrect ./List\nrect Window\n"
                               "dump " + shot + "\n");
    const std::string out = folder.Path("out.txt");
    const std::string command = tool + " ui run --data " + folder.Path("root") + " --option -Qov=" + root +
                                "/Data/Qov " + folder.Path("script.txt") + " > " + out + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    int list[4] = {}, window[4] = {};
    std::FILE* lines = std::fopen(out.c_str(), "r");
    ASSERT_NE(lines, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, lines))
    {
        std::sscanf(line, "rect ./List %d %d %d %d", &list[0], &list[1], &list[2], &list[3]);
        std::sscanf(line, "rect Window %d %d %d %d", &window[0], &window[1], &window[2], &window[3]);
    }
    std::fclose(lines);
    ASSERT_GT(list[2], 0);
    ASSERT_GT(window[2], 0);

    Picture picture;
    ASSERT_TRUE(Decode(shot, folder.Path("files.ppm"), picture));
    ASSERT_EQ(picture.width, 1024);
    // The three entries' icons and texts fill part of the list; nothing is drawn outside the window.
    const int inList = picture.InkIn(list[0], list[1], list[0] + list[2], list[1] + list[3]);
    EXPECT_GT(inList, list[2] * 3 * 8) << "the list holds too few drawn pixels";
    const int all = picture.InkIn(0, 0, picture.width, picture.height);
    const int inWindow = picture.InkIn(window[0], window[1], window[0] + window[2], window[1] + window[3]);
    EXPECT_EQ(all, inWindow);

    // Our own reader agrees on the list.
    Qov::PixelBuffer image;
    ASSERT_TRUE(image.Load(shot.c_str()));
    int ours = 0;
    for (int y = list[1]; y < list[1] + list[3]; ++y)
        for (int x = list[0]; x < list[0] + list[2]; ++x)
            ours += (image.GetPixel({x, y}) & 0xFFFFFF) != 0;
    EXPECT_EQ(ours, inList);
}
