// qovtool with the standard controls: ui run driving a button, an edit box and a radio group of the build's data,
// dialog dump's indented tree, and dialog resave as a fixed point that leaves no run-time flag behind.
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // The tool and the build root start from the same three steps up, so a test program moved to
    // another depth needs both paths changed.
    std::string ControlsTool() { return QovTest::BesideProgram("../../../bin/qovtool"); }
    std::string ControlsBuildRoot() { return QovTest::BesideProgram("../../.."); }

    std::string RunControlsTool(const std::string& arguments, int& status)
    {
        std::string output;
        // Joining stderr to stdout puts the tool's error messages in the returned text, which the
        // tests search for the name of the failing file and print when a check fails.
        status = QovTest::RunCommand(ControlsTool() + " " + arguments + " 2>&1", output);
        return output;
    }

    std::string RunControlsScript(const std::string& scriptPath, int& status)
    {
        std::string output;
        status = QovTest::RunUiScript(ControlsTool(), ControlsBuildRoot(), "", scriptPath, output);
        return output;
    }

    // Bytes come back unchanged, with no newline translation. A file that cannot be opened reads
    // as an empty string, so two missing files would compare equal: callers check the tool's
    // status first.
    std::string ReadWhole(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A script's open takes this name as it stands; dialog dump and resave take a path, so there
    // the Data folder goes in front and .dialog.txt behind.
    const std::string kControlsDialog = "Tests/Dialogs/Controls";

    bool ControlsReady()
    {
        // Both the program and its data must be there; otherwise each test skips itself instead of
        // failing.
        return std::filesystem::exists(ControlsTool()) &&
               std::filesystem::exists(ControlsBuildRoot() + "/Data/" + kControlsDialog + ".dialog.txt");
    }
}

TEST(QovtoolControls, UiRunDrivesButtonsEditBoxesAndRadioGroups)
{
    if (!ControlsReady())
        GTEST_SKIP() << "qovtool or the build's data is not built";
    QovTest::TempFolder folder;
    // The edit box gets "abc", loses the "c" to Back and ends on Enter, so its value is "ab", with
    // a single OnUpdate for the whole sequence. All three radio buttons have both switch events
    // bound, so that a stray event from R3 would show up too.
    folder.Write("script.txt", "open " + kControlsDialog +
                                   "\nframe 2\nbind Ok OnClick\nclick Ok\nframe\n"
                                   "bind Name OnUpdate\nclick Name\nframe\ntext abc\nkey down KC_Back\n"
                                   "key down KC_Enter\nframe\nget Name\n"
                                   "bind R1 OnSwOn\nbind R1 OnSwOff\nbind R2 OnSwOn\nbind R2 OnSwOff\n"
                                   "bind R3 OnSwOn\nbind R3 OnSwOff\nclick R2\nframe\nget Choice\n");
    int status = 0;
    const std::string out = RunControlsScript(folder.Path("script.txt"), status);
    EXPECT_EQ(status, 0) << out;
    // Whatever is printed before the first event is ignored; from there on the output must match
    // exactly, so an extra, missing or reordered event fails. The assertion also keeps substr from
    // throwing when there is no event at all.
    const size_t start = out.find("event ");
    ASSERT_NE(start, std::string::npos) << out;
    EXPECT_EQ(out.substr(start), "event Ok OnClick\n"
                                 "event Name OnUpdate\n"
                                 "value Name ab\n"
                                 "event R1 OnSwOff\n"
                                 "event R2 OnSwOn\n"
                                 "value Choice 1\n");
}

TEST(QovtoolControls, DialogDumpIndentsEachRegionByItsDepth)
{
    if (!ControlsReady())
        GTEST_SKIP() << "qovtool or the build's data is not built";
    int status = 0;
    const std::string out = RunControlsTool("dialog dump " + ControlsBuildRoot() + "/Data/" + kControlsDialog + ".dialog.txt", status);
    EXPECT_EQ(status, 0) << out;
    // A region at depth d has its type name after 2d spaces and its properties after 2d + 1.
    // Button at depth 1 gives 2 and 3, Radio at depth 2 gives 4 and 5. The rfind from position 0
    // tests that the output starts with the root.
    EXPECT_EQ(out.rfind("Dialog\n - Rect(", 0), 0u) << out;
    EXPECT_NE(out.find("\n  Button\n   - Rect(20,20,100,24)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n   - Mode/Sel/A: Radio - Single - Vertical Tiled\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n    Radio\n     - Rect("), std::string::npos) << out;

    QovTest::TempFolder folder;
    // Neither the parenthesis nor the brace is closed, so the description ends in the middle of a
    // node.
    folder.Write("broken.dialog.txt", "version 1.00\nNode(IDialog\n{\n");
    const std::string bad = RunControlsTool("dialog dump " + folder.Path("broken.dialog.txt"), status);
    EXPECT_EQ(status, 1) << bad;
    EXPECT_NE(bad.find("broken.dialog.txt"), std::string::npos) << bad;
}

TEST(QovtoolControls, ResavingEveryDescriptionIsAFixedPointWithoutRunTimeFlags)
{
    if (!ControlsReady())
        GTEST_SKIP() << "qovtool or the build's data is not built";
    QovTest::TempFolder folder;
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ControlsBuildRoot() + "/Data"))
    {
        const std::string path = entry.path().string();
        // The suffix is 11 characters long. The size test has to come before compare, because
        // size() - 11 would wrap around for a shorter path and compare would throw.
        if (!entry.is_regular_file() || path.size() < 11 || path.compare(path.size() - 11, 11, ".dialog.txt") != 0)
            continue;
        ++checked;
        int status = 0;
        // Both names are used again for each description. The status assertions stop the test
        // before results left from the previous one could be compared. The source itself is not
        // compared, only the first resave with the second.
        const std::string first = folder.Path("first.txt"), second = folder.Path("second.txt");
        std::string out = RunControlsTool("dialog resave " + path + " " + first, status);
        ASSERT_EQ(status, 0) << path << "\n" << out;
        out = RunControlsTool("dialog resave " + first + " " + second, status);
        ASSERT_EQ(status, 0) << path << "\n" << out;
        const std::string text = ReadWhole(first);
        EXPECT_EQ(text, ReadWhole(second)) << path;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
        {
            const size_t at = line.find("RegionFlags = ");
            if (at == std::string::npos)
                continue;
            // The number starts 14 characters on, the length of "RegionFlags = ", and strtoul
            // stops at the first character that is not a digit.
            const uint32_t flags = uint32_t(std::strtoul(line.c_str() + at + 14, nullptr, 10));
            EXPECT_EQ(flags & Qov::UI::RegionFlag::kRunTime, 0u) << path << ": " << line;
        }
    }
    EXPECT_GE(checked, 1);

    // A write that fails (here the target is a folder, which no file may replace) leaves the target as it was.
    folder.Write("keep/out.txt/inside.txt", "old");
    int status = 0;
    const std::string out = RunControlsTool("dialog resave " + ControlsBuildRoot() + "/Data/" + kControlsDialog +
                                                ".dialog.txt " + folder.Path("keep/out.txt"),
                                            status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("out.txt"), std::string::npos) << out;
    EXPECT_EQ(ReadWhole(folder.Path("keep/out.txt/inside.txt")), "old");
    // The target folder must be the only entry in "keep", so a temporary file left beside it fails
    // the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path("keep")), {}), 1);
}

namespace
{
    // The value lines a ui run printed, in order.
    std::vector<std::string> LinesStartingWith(const std::string& out, const std::string& prefix)
    {
        // Order holds within one prefix only: where the rect lines stood among the value lines is
        // lost.
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }
}

TEST(QovtoolControls, AWindowsListPagesAndTheWindowMovesAndShrinksToItsMinimum)
{
    if (!ControlsReady())
        GTEST_SKIP() << "qovtool or the build's data is not built";
    QovTest::TempFolder folder;
    std::string script = "open Tests/Dialogs/WindowList\nframe 2\nrect List/ListView\nclick Row3\nframe\nget List/VSlider\n";
    for (int n = 0; n < 6; ++n)
        script += "key down KC_PgDn\nkey up KC_PgDn\nframe\nget List/VSlider\n";
    // The title bar is at (100, 100) and 243 × 17: pressed at its middle, moved (40, 30) in three steps.
    script += "rect Win\nmove 221 108\nframe\nbutton down left\nframe\nmove 231 116\nframe\nmove 241 124\nframe\n"
              "move 261 138\nframe\nbutton up left\nframe\nrect Win\n"
              // The bottom-right corner, dragged 400 inwards each way.
              "move 399 329\nframe\nbutton down left\nframe\nmove 200 200\nframe\nmove -1 -71\nframe\n"
              "button up left\nframe\nrect Win\n";
    folder.Write("script.txt", script);
    int status = 0;
    const std::string out = RunControlsScript(folder.Path("script.txt"), status);
    EXPECT_EQ(status, 0) << out;
    const std::vector<std::string> rects = LinesStartingWith(out, "rect ");
    // The script asks for four rectangles: the list view, then the window at the start, after the
    // move and after the resize. The count is asserted because the lines are indexed below.
    ASSERT_EQ(rects.size(), 4u) << out;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(rects[0].c_str(), "rect List/ListView %d %d %d %d", &x, &y, &w, &h), 4) << rects[0];
    const int page = h;
    // With a height of 0 every expected value would be 0, and a list that never scrolls would
    // pass.
    ASSERT_GT(page, 0);
    // Forty rows of 20: the content is 799 high (the last row's bottom line).
    const int last = 799 - page;
    // The page is the view's height as the tool reports it. If that were 200, last would be 599
    // and the seven values 0, 200, 400, 599, 599, 599, 599: the paging stops at the end and stays
    // there.
    std::vector<std::string> expected;
    for (int n = 0, at = 0; n < 7; ++n, at = std::min(at + page, last))
        expected.push_back("value List/VSlider " + std::to_string(at));
    EXPECT_EQ(LinesStartingWith(out, "value "), expected) << out;
    EXPECT_EQ(rects[1], "rect Win 100 100 260 200");
    EXPECT_EQ(rects[2], "rect Win 140 130 260 200");
    // The corner's last pixel is (399, 329), as 140 + 260 = 400 and 130 + 200 = 330. Dragging it
    // by -400 would make the size -140 by -200, so the window stops at 40 by 40 while its top-left
    // corner stays put.
    EXPECT_EQ(rects[3], "rect Win 140 130 40 40");
}
