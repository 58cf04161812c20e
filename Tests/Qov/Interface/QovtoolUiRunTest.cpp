// qovtool ui run on the null display: the desktop's start, its state, dialogs from the data folder, and script
// errors with their file and line.
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace
{
    std::string UiRunTool() { return QovTest::BesideProgram("../../../bin/qovtool"); }

    // The temporary folder itself is the data root, so a test first writes the files its script
    // needs below "Data". The arguments go to the program's command line as they are.
    std::string RunUi(const std::string& arguments, const std::string& script, QovTest::TempFolder& folder,
                      int& status)
    {
        folder.Write("script.txt", script);
        std::string output;
        status = QovTest::RunUiScript(UiRunTool(), folder.Path(), arguments, folder.Path("script.txt"), output);
        return output;
    }
}

TEST(QovtoolUiRun, StartsTheDesktopAndPrintsTheNormalState)
{
    if (!std::filesystem::exists(UiRunTool()))
        GTEST_SKIP() << "qovtool is not built";
    QovTest::TempFolder folder;
    // Written so that the folder exists; the test does not look at the file's text.
    folder.Write("Data/Qov/Resources/readme.txt", "empty");
    int status = 0;
    const std::string out = RunUi("--option -Mono", "frame\nstate\n", folder, status);
    EXPECT_EQ(status, 0) << out;
    // No size is given in this run, so this is the default one.
    EXPECT_NE(out.find("desktop started 1024x768, task Interface\n"), std::string::npos) << out;
    // Searched as one string, so the three lines must follow each other directly.
    EXPECT_NE(out.find("state Normal\nFocus    : None\nKey Focus: None\n"), std::string::npos) << out;
}

TEST(QovtoolUiRun, OpensDialogsFromTheDataFolderAndNamesThem)
{
    if (!std::filesystem::exists(UiRunTool()))
        GTEST_SKIP() << "qovtool is not built";
    QovTest::TempFolder folder;
    // The region is deliberately unlike the desktop's: the dialog is expected to cover all of 320
    // by 200, not to keep 1,2,3,4.
    folder.Write("Data/Panel.dialog.txt", "version 1.00\nNode(IDialog)\n{\n  Name = \"Panel\";\n  Region = 1,2,3,4;\n}\n");
    int status = 0;
    std::string out = RunUi("--size 320x200", "open Panel\nframe 2\ntop\nrect .\nrect Panel\n", folder, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("top IDialog Panel 0 0 320 200\ntop IDialog PopUps 0 0 320 200\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rect . 0 0 320 200\nrect Panel 0 0 320 200\n"), std::string::npos) << out;

    // Errors name the file and line and end the run with 1.
    const struct
    {
        const char* script;
        // Begins at the colon after the script's file name, because the path before it changes
        // with the temporary folder.
        const char* said;
    } bad[] = {{"frame\nopen Nothing\nstate\n", ":2: dialog Nothing cannot be opened"},
               {"bogus line\n", ":1: unknown line: bogus line"},
               {"frame x\n", ":1: frame [N]"},
               {"rect Panel/none\n", ":1: no region Panel/none"}};
    for (const auto& b : bad)
    {
        out = RunUi("", b.script, folder, status);
        EXPECT_NE(status, 0) << b.script;
        EXPECT_NE(out.find(b.said), std::string::npos) << out;
        // In the first case a "state" line follows the failing one, so its absence from the output
        // shows that the script stops at the error.
        EXPECT_EQ(out.find("state Normal"), std::string::npos) << out;
    }
}
