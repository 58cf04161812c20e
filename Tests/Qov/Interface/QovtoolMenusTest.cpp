// qovtool ui run with the Interface Kit and menus on the null display: "command LABEL" creates and drags a control
// that Escape takes away again, "Exit" ends the run with "quit", and a menu bar's item chosen from its menu.
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    std::string MenusTool() { return QovTest::BesideProgram("../../../bin/qovtool"); }
    // Passed to the run as its data root, so the scripts here use the build's own data and not
    // files written by the test.
    std::string MenusBuildRoot() { return QovTest::BesideProgram("../../.."); }

    // Both the program and the test dialog must be there. The dialog stands for the build's data,
    // and the tests are skipped when either is absent.
    bool MenusReady()
    {
        return std::filesystem::exists(MenusTool()) &&
               std::filesystem::exists(MenusBuildRoot() + "/Data/Tests/Dialogs/MenuBar.dialog.txt");
    }

    // Writes the script into the folder, runs it and returns the output, with the result of the
    // run in status. The file name is the same for each call, so the runs of one test have to
    // follow one another.
    std::string RunScript(const std::string& script, QovTest::TempFolder& folder, int& status)
    {
        folder.Write("script.txt", script);
        std::string output;
        status = QovTest::RunUiScript(MenusTool(), MenusBuildRoot(), "", folder.Path("script.txt"), output);
        return output;
    }

    // The "top" lines of the output, each block of them after a line that starts one.
    std::vector<std::vector<std::string>> TopBlocks(const std::string& out)
    {
        // Consecutive "top" lines form one block and any other line ends it: "top A", "top B",
        // "state Normal", "top C" gives {A, B} and {C}. Two listings with nothing printed between
        // them would merge into one, which is why the scripts put a "state" or "rect" before the
        // second "top".
        std::vector<std::vector<std::string>> blocks;
        std::istringstream lines(out);
        bool inside = false;
        for (std::string line; std::getline(lines, line);)
        {
            const bool top = line.rfind("top ", 0) == 0;
            // A new block is added before its first line is stored, so back() below has an element
            // to refer to.
            if (top && !inside)
                blocks.emplace_back();
            if (top)
                blocks.back().push_back(line);
            inside = top;
        }
        return blocks;
    }

    // Keeps the first line of each state listing; the focus lines that follow it do not start with
    // "state " and are dropped.
    std::vector<std::string> StateLines(const std::string& out)
    {
        std::vector<std::string> states;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("state ", 0) == 0)
                states.push_back(line);
        return states;
    }
}

TEST(QovtoolMenus, CommandButtonDragsANewButtonThatEscapeTakesAway)
{
    if (!MenusReady())
        GTEST_SKIP() << "qovtool or the build's data is not built";
    QovTest::TempFolder folder;
    int status = 0;
    // The pointer is moved first because the new control is placed around it. State and listing
    // are taken twice, during the drag and one frame after Escape, and the "state" line keeps the
    // two listings apart.
    const std::string out = RunScript("move 300 200\nframe\ncommand Button\nstate\ntop\nkey down KC_Esc\nframe\n"
                                      "state\ntop\n",
                                      folder, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(StateLines(out), (std::vector<std::string>{"state DragNDrop", "state Normal"})) << out;
    const auto blocks = TopBlocks(out);
    ASSERT_EQ(blocks.size(), 2u) << out;
    char name[64] = {};
    int x = 0, y = 0, w = 0, h = 0;
    // The dragged control is the last line of its block. The width 63 leaves room for the
    // terminating zero in name, and a result of 5 means that the name and all four numbers were
    // read.
    ASSERT_EQ(std::sscanf(blocks[0].back().c_str(), "top %63s - %d %d %d %d", name, &x, &y, &w, &h), 5) << out;
    EXPECT_STREQ(name, "Button");
    EXPECT_GT(w, 0);
    // The control is centred on the pointer at (300, 200). Twice the centre, 2 * x + w, is
    // compared with 600 so that an odd size needs no halving; a difference of 2 is one pixel.
    EXPECT_LE(std::abs(2 * x + w - 600), 2) << blocks[0].back();
    EXPECT_LE(std::abs(2 * y + h - 400), 2) << blocks[0].back();
    for (const std::string& line : blocks[1])
        EXPECT_EQ(line.find("top Button"), std::string::npos) << out;

    // A label no command has is an error of the script; "Exit" ends the run as the application would stop.
    std::string bad = RunScript("command DoClose\n", folder, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(bad.find(":1: no command DoClose"), std::string::npos) << bad;
    // The lines after "Exit" must not run: "state" would print a state, and "bogus" would fail the
    // script, so status 0 and no "state " in the output show that the run ended there.
    const std::string quit = RunScript("frame\ncommand Exit\nframe\nstate\nbogus\n", folder, status);
    EXPECT_EQ(status, 0) << quit;
    EXPECT_NE(quit.find("\nquit\n"), std::string::npos) << quit;
    EXPECT_EQ(quit.find("state "), std::string::npos) << quit;
}

TEST(QovtoolMenus, AnItemChosenFromTheMenuBarFiresOnceAndClosesTheMenus)
{
    if (!MenusReady())
        GTEST_SKIP() << "qovtool or the build's data is not built";
    QovTest::TempFolder folder;
    int status = 0;
    // The bind line makes each firing print an "event" line. The menu's rectangle is printed
    // before it opens, while it is open and after the choice, followed by that of the bar, which
    // makes four "rect" lines.
    const std::string out = RunScript("open Tests/Dialogs/MenuBar\nframe 2\nbind Open OnSelect\nrect FileMenu\n"
                                      "click File\nframe\nrect FileMenu\ntop\nclick Open\nframe\nrect FileMenu\n"
                                      "rect Bar\ntop\n",
                                      folder, status);
    EXPECT_EQ(status, 0) << out;
    // The second search starts one character after the first match, so it finds a repeated event
    // but not the same one again.
    size_t first = out.find("event Open OnSelect\n");
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find("event Open OnSelect\n", first + 1), std::string::npos) << out;
    // Opened below "File", and back in its dialog, hidden, once the item was chosen.
    std::istringstream lines(out);
    std::vector<std::string> rects;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("rect ", 0) == 0)
            rects.push_back(line);
    ASSERT_EQ(rects.size(), 4u) << out;
    EXPECT_EQ(rects[0], rects[2]) << out;
    EXPECT_NE(rects[1], rects[0]) << out;
    EXPECT_EQ(rects[3].rfind("rect Bar 0 0 ", 0), 0u) << out;
    int x = 0, y = 0;
    // Two conversions are enough here, as the size that follows on the line is not needed.
    ASSERT_EQ(std::sscanf(rects[1].c_str(), "rect FileMenu %d %d", &x, &y), 2);
    EXPECT_EQ(x, 2);
    EXPECT_GT(y, 2);
}

TEST(QovtoolMenus, CreateAnyDragsTheTypedClassAndOnlyClosesForNamesOfNoControl)
{
    if (!MenusReady())
        GTEST_SKIP() << "qovtool or the build's data is not built";
    QovTest::TempFolder folder;
    int status = 0;
    // Each case opens the dialog, types a name and presses Enter. The long name of 300 characters
    // checks that input far beyond a class name is refused in the same way.
    const struct
    {
        std::string typed; // the "text" line's text, none when empty
        const char* made;  // the class dragged afterwards, or null
    } cases[] = {{"Slider", "Slider"}, {"Nothing", nullptr},        {"ViewPort", nullptr},
                 {"Desktop", nullptr}, {"", nullptr},               {std::string(300, 'S'), nullptr}};
    for (const auto& c : cases)
    {
        // For the empty case the "text" line is left out altogether, so Enter is pressed in an
        // untouched field.
        const std::string typed = c.typed.empty() ? "" : "text " + c.typed + "\n";
        const std::string out = RunScript("move 300 200\nframe\ncommand Create Any\nframe\ntop\n" + typed +
                                              "key down KC_Enter\nframe\nstate\ntop\n",
                                          folder, status);
        // Shortened so that the name of 300 characters does not flood a failure message.
        const std::string label = c.typed.substr(0, 12);
        EXPECT_EQ(status, 0) << label << "\n" << out;
        const auto blocks = TopBlocks(out);
        // The first block is listed while the dialog is open, the second after Enter.
        ASSERT_EQ(blocks.size(), 2u) << out;
        // The dialog was open, and is gone after the Enter key's frame.
        EXPECT_EQ(blocks[0].back().rfind("top IDialog CreateAny ", 0), 0u) << out;
        for (const std::string& line : blocks[1])
            EXPECT_EQ(line.find("CreateAny"), std::string::npos) << label << "\n" << out;
        const std::vector<std::string> states = StateLines(out);
        ASSERT_EQ(states.size(), 1u) << out;
        if (c.made)
        {
            EXPECT_EQ(states[0], "state DragNDrop") << out;
            // The space after the class keeps a longer name with the same beginning from matching.
            EXPECT_EQ(blocks[1].back().rfind("top " + std::string(c.made) + " ", 0), 0u) << out;
        }
        else
        {
            EXPECT_EQ(states[0], "state Normal") << label << "\n" << out;
            // A single line is left, so neither the dialog nor a new control remains on top.
            EXPECT_EQ(blocks[1].size(), 1u) << label << "\n" << out;
        }
    }
}
