/*
 * Runs the command-line tool's "dialogs" command as a separate process and checks its exit status
 * and printed text. Each test picks a data folder, either the shipped one or a temporary one it
 * fills itself, passes it through RunDialogs and searches the captured output for expected lines.
 * Status 0 goes with layouts that load and have their names, 1 with a missing name, a layout that
 * fails to load or an absent folder. The tests are compiled only when QOVTOOL_PATH is defined.
 */
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

#ifdef QOVTOOL_PATH
std::string RunDialogs(const std::string& arguments, int& status)
{
    std::string out;
    // Error output is merged into the same string, so the tests can find refusals and listed lines
    // in one place.
    status = QovTest::RunCommand(QovTest::ToolCommand("dialogs " + arguments) + " 2>&1", out);
    return out;
}

TEST(QovtoolDialogs, TheShippedPagesHoldEveryNameTheGameLooksUp)
{
    int status = 0;
    const std::string out = RunDialogs(std::string("--data ") + QOV_TEST_DATA + " Interface1 MainMenuFull Message Loading Credits Help ViewEnding", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("missing"), std::string::npos) << out;
    // A listed line reads layout, name, type, then the four region numbers. Entries ending in a
    // newline pin the whole region; those ending in a space pin only the name and type, so such a
    // control can move without failing the test.
    for (const char* line : {"Interface1 sLogo StaticEx 660 54 300 60\n", "MainMenuFull wMainMenu Window 660 129 270 400\n",
                             "MainMenuFull Exit ButtonEx 670 459 250 56\n", "Message Cancel Button ",
                             "Loading LoadingBar Progress ", "Credits wCredits Window ", "Help Help StaticEx 92 170 840 428\n",
                             "ViewEnding Desc Static "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(QovtoolDialogs, TheFileProfileAndDetailsPagesHoldTheirNames)
{
    int status = 0;
    const std::string out = RunDialogs(std::string("--data ") + QOV_TEST_DATA + " Files Profiles Details", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("missing"), std::string::npos) << out;
    for (const char* line : {"Files dDummy Switch ", "Files FileName EditBox ", "Files Load ButtonEx ",
                             "Profiles dDummy Switch ", "Profiles ProfileName EditBox ", "Details Title Static ",
                             "Details stTopName3 Static "})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(QovtoolDialogs, AMissingNameOrABrokenLayoutFails)
{
    QovTest::TempFolder folder;
    // This layout loads but holds Yes without No or Cancel, so it is reported by missing names,
    // while the unclosed Loading layout below is reported as broken.
    folder.Write("Interface/Message.dialog.txt", "version 1.00\nNode(Dialog)\n{\n  Name = \"Message\";\n"
                                                 "  Node(Window) { Name = \"wMessage\"; Region = 0,0,300,140; }\n"
                                                 "  Node(Static) { Name = \"Message\"; Region = 8,8,280,60; }\n"
                                                 "  Node(Button) { Name = \"Yes\"; Region = 8,100,90,28; }\n}\n");
    folder.Write("Interface/Loading.dialog.txt", "Node(Dialog) {");
    int status = 0;
    std::string out = RunDialogs("--data " + folder.Path(), status); // every layout of the folder
    EXPECT_EQ(status, 1) << out;
    // A layout that lacks names is still listed: Region = 8,100,90,28 comes out as "8 100 90 28".
    EXPECT_NE(out.find("Message Yes Button 8 100 90 28\n"), std::string::npos) << out;
    EXPECT_NE(out.find("missing Message No\nmissing Message Cancel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("the layout \"Loading\" does not load: its description is broken"), std::string::npos) << out;
    out = RunDialogs("--data " + folder.Path() + " Nowhere", status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("the layout \"Nowhere\" does not load: there is no description of it"), std::string::npos)
        << out;
    // Nothing creates "absent", so this covers a data folder that does not exist; only the status
    // is checked.
    out = RunDialogs("--data " + folder.Path("absent"), status);
    EXPECT_EQ(status, 1) << out;
}
// A layout of a chain of menus, each holding one item and the next menu.
std::string MenuChain(int menus)
{
    std::string text = "version 1.00\nNode(Dialog)\n{\n  Name = \"M\";\n  Region = 0,0,640,480;\n";
    for (int d = 0; d < menus; ++d)
        text += "Node(Menu) { Name = \"Menu" + std::to_string(d) + "\"; Arrange = 4; GroupMode = 0; Region = 0,0,100,100;\n"
                "  Node(MenuItem) { Name = \"Item" + std::to_string(d) + "\"; Region = 0,0,50,20; }\n";
    // Each menu's brace was left open in the loop so that the next menu lands inside it. This
    // closes all of them, then the dialog itself.
    return text + std::string(size_t(menus), '}') + "}\n";
}

// A layout nested deeper than a region tree holds is refused whole, naming its file and how deep it nests, and a
// layout is found by its name with the file's suffix as well.
TEST(QovtoolDialogs, ALayoutNestedTooDeepIsRefusedNamingItsFileAndDepth)
{
    // The depth is the menu count plus two, for the dialog outside and the item in the innermost
    // menu: 40 menus nest 42 deep and load, 48 nest 50 deep and are the shortest chain that passes
    // the limit of 49.
    const struct
    {
        int menus;
        const char* name;
        const char* says; // a line of the output; a refusal when it names the depth
    } cases[] = {
        {40, "M", "M Item39 MenuItem "},
        {40, "M.dialog", "M Item39 MenuItem "},
        {40, "M.dialog.txt", "M Item39 MenuItem "},
        {100, "M", "its regions nest 102 deep, deeper than the 49 a region tree holds"},
        {100, "M.dialog", "its regions nest 102 deep, deeper than the 49 a region tree holds"},
        {48, "M", "its regions nest 50 deep, deeper than the 49 a region tree holds"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.menus) + " menus, named " + c.name);
        QovTest::TempFolder folder;
        folder.Write("Interface/M.dialog.txt", MenuChain(c.menus));
        int status = 0;
        const std::string out = RunDialogs("--data " + folder.Path() + " " + c.name, status);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // The expected text decides which checks run, so a new refusal case must contain " deep"
        // and a loading case must not.
        const bool refused = std::string(c.says).find(" deep") != std::string::npos;
        if (refused)
        {
            EXPECT_EQ(status, 1) << out;
            // The message names the layout "M" even when it was asked for as "M.dialog".
            EXPECT_NE(out.find("the layout \"M\" does not load: its description is broken (" +
                               folder.Path("Interface/M.dialog.txt") + ")"),
                      std::string::npos)
                << out;
            EXPECT_EQ(out.find(" Menu "), std::string::npos) << out; // nothing of it is listed
        }
        else
            EXPECT_EQ(status, 0) << out;
    }
}

TEST(QovtoolDialogs, APageLayoutMissingAltogetherFailsNamingItsFile)
{
    // The shipped data, linked into a folder of its own without one page's layout.
    namespace fs = std::filesystem;
    // The links made below need an absolute target, since a relative one would be resolved from
    // the temporary folder.
    const fs::path data = fs::canonical(QovTest::BesideProgram(QOV_TEST_DATA));
    for (const char* layout : {"Files", "Profiles", "Interface1", "Simulate"})
    {
        SCOPED_TRACE(layout);
        QovTest::TempFolder folder;
        // Interface is a real directory here, not a link, so that its files can be linked one by
        // one with one left out.
        fs::create_directories(folder.Path("Interface"));
        for (const auto& entry : fs::directory_iterator(data))
            if (entry.path().filename() != "Interface")
                fs::create_directory_symlink(entry.path(), folder.Path(entry.path().filename().string()));
        const std::string removed = std::string(layout) + ".dialog.txt";
        // Without this check a renamed page would leave nothing removed, and the failures further
        // down would be harder to trace.
        ASSERT_TRUE(fs::exists(data / "Interface" / removed));
        for (const auto& entry : fs::directory_iterator(data / "Interface"))
            if (entry.path().filename() != removed)
                fs::create_symlink(entry.path(), folder.Path("Interface/" + entry.path().filename().string()));
        int status = 0;
        const std::string out = RunDialogs("--data " + folder.Path(), status);
        EXPECT_EQ(status, 1) << out;
        const std::string named = "the layout \"" + std::string(layout) + "\" does not load: there is no description of it (" +
                                  folder.Path("Interface/") + layout + ".dialog.txt";
        EXPECT_NE(out.find(named), std::string::npos) << out;
        // Nothing else is wrong with the folder.
        const size_t first = out.find("does not load");
        // If the text was not found at all, first + 1 wraps to 0 and this search passes, but the
        // expectation on the full message has then already failed.
        EXPECT_EQ(out.find("does not load", first + 1), std::string::npos) << out;
        // The absent layout is reported once as a whole, not again as a list of its missing names.
        EXPECT_EQ(out.find("\nmissing "), std::string::npos) << out;
    }
}
#endif

} // namespace
