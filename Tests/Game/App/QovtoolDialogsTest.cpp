#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#ifdef QOVTOOL_PATH
std::string RunDialogs(const std::string& arguments, int& status)
{
    std::string out;
    status = QovTest::RunCommand(QovTest::ToolCommand("dialogs " + arguments) + " 2>&1", out);
    return out;
}

TEST(QovtoolDialogs, TheShippedPagesHoldEveryNameTheGameLooksUp)
{
    int status = 0;
    const std::string out = RunDialogs(std::string("--data ") + QOV_TEST_DATA + " Interface1 MainMenuFull Message Loading Credits Help ViewEnding", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("missing"), std::string::npos) << out;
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
    folder.Write("Interface/Message.dialog.txt", "version 1.00\nNode(Dialog)\n{\n  Name = \"Message\";\n"
                                                 "  Node(Window) { Name = \"wMessage\"; Region = 0,0,300,140; }\n"
                                                 "  Node(Static) { Name = \"Message\"; Region = 8,8,280,60; }\n"
                                                 "  Node(Button) { Name = \"Yes\"; Region = 8,100,90,28; }\n}\n");
    folder.Write("Interface/Loading.dialog.txt", "Node(Dialog) {");
    int status = 0;
    std::string out = RunDialogs("--data " + folder.Path(), status); // every layout of the folder
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Message Yes Button 8 100 90 28\n"), std::string::npos) << out;
    EXPECT_NE(out.find("missing Message No\nmissing Message Cancel\n"), std::string::npos) << out;
    EXPECT_NE(out.find("the layout \"Loading\" does not load: its description is broken"), std::string::npos) << out;
    out = RunDialogs("--data " + folder.Path() + " Nowhere", status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("the layout \"Nowhere\" does not load: there is no description of it"), std::string::npos)
        << out;
    out = RunDialogs("--data " + folder.Path("absent"), status);
    EXPECT_EQ(status, 1) << out;
}
#endif

} // namespace
