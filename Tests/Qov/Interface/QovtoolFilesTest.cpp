// qovtool ui run with the file dialogs on the null display: a database folder listed in "Files.dialog" through
// "files" and read back with "items", and an open dialog browsing a substitution given with --subst.
#include "Qov/KernelStandard/BuildPaths.h"
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    std::string FilesTool() { return QovTest::BesideProgram("../../../bin/qovtool"); }
    std::string FilesBuildRoot() { return QovTest::BesideProgram("../../.."); }

    // A data root of our own: the database "Data" holds Files.dialog and the folder Levels.
    bool MakeFilesRoot(QovTest::TempFolder& folder)
    {
        const std::string description = FilesBuildRoot() + "/Data/Tests/Dialogs/Files.dialog.txt";
        if (!std::filesystem::exists(FilesTool()) || !std::filesystem::exists(description))
            return false;
        for (const char* file : {"Levels/a.level", "Levels/a.level.txt", "Levels/b.level.alias", "Levels/c.txt"})
            folder.Write(std::string("root/Data/") + file, "x");
        std::filesystem::create_directories(folder.Path("root/Data/Levels/sub"));
        std::filesystem::copy_file(description, folder.Path("root/Data/Files.dialog.txt"));
        return true;
    }

    std::string RunFiles(QovTest::TempFolder& folder, const std::string& script, const std::string& extra, int& status)
    {
        folder.Write("script.txt", script);
        std::string output;
        status = QovTest::RunUiScript(FilesTool(), folder.Path("root"),
                                      "--option -Qov=" + FilesBuildRoot() + "/Data/Qov " + extra,
                                      folder.Path("script.txt"), output);
        return output;
    }

    std::vector<std::string> ItemLines(const std::string& out)
    {
        std::vector<std::string> items;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("item", 0) == 0)
                items.push_back(line);
        return items;
    }
}

TEST(QovtoolFiles, TheListShowsFoldersAndLevelsOnceEach)
{
    QovTest::TempFolder folder;
    if (!MakeFilesRoot(folder))
        GTEST_SKIP() << "qovtool or the build's data is not built";
    int status = 0;
    const struct
    {
        const char* script;
        std::vector<std::string> items;
    } cases[] = {
        {"open Files\nfiles . Data Levels/\nitems ./List\n", {"item a.level", "item b.level", "item sub/"}},
        // After a frame the closed items of the first fill are gone; a refill lists the same.
        {"open Files\nfiles . Data Levels/\nframe 2\nfiles . Data Levels/\nitems ./List\n",
         {"item a.level", "item b.level", "item sub/"}},
        {"open Files\nfiles . Data Levels/sub/\nitems ./List\n", {}},
        {"open Files\nfiles . NoSuchDatabase Levels/\nitems ./List\n", {}},
    };
    for (const auto& c : cases)
    {
        const std::string out = RunFiles(folder, c.script, "", status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(ItemLines(out), c.items) << c.script << out;
    }
    // A folder above the database's root is an error of the script, as is a list that is none.
    for (const char* script : {"open Files\nfiles . Data ../\n", "open Files\nfiles . Data Levels/../../x/\n",
                               "open Files\nitems ./Open\n", "open Files\nfiles ./List Data Levels/\n"})
    {
        const std::string out = RunFiles(folder, script, "", status);
        EXPECT_NE(status, 0) << script << out;
    }
}

TEST(QovtoolFiles, TheOpenDialogBrowsesTheSubstitutionGiven)
{
    QovTest::TempFolder folder;
    if (!MakeFilesRoot(folder))
        GTEST_SKIP() << "qovtool or the build's data is not built";
    // The open dialog's nine parts, bare.
    std::string description = "version 1.00\nNode(DialogOpenFile)\n{\n  Name = \"OpenFile\";\n  Node(Window)\n  {\n"
                              "    Name = \"Window\";\n    Region = 0,0,350,385;\n";
    const char* parts[][2] = {{"Scroller", "List"},          {"EditBox", "FileEdit"},    {"EditBox", "Wildcards"},
                              {"Static", "PathEdit"},        {"Button", "OpenButton"},   {"Button", "UpDirButton"},
                              {"Button", "RootDirButton"},   {"Button", "CancelButton"}};
    int y = 40;
    for (const auto& part : parts)
    {
        // The list brings its view.
        const char* view = "      Node(ListView)\n      {\n        Name = \"ListView\";\n      }\n";
        const std::string inner = std::string(part[1]) == "List" ? view : "";
        description += std::string("    Node(") + part[0] + ")\n    {\n      Name = \"" + part[1] +
                       "\";\n      Region = 10," + std::to_string(y) + ",60,20;\n" + inner + "    }\n";
        y += 30;
    }
    description += "  }\n}\n";
    folder.Write("root/Data/OpenFile.dialog.txt", description);
    folder.Write("ik/b.txt", "x");
    folder.Write("ik/A.txt", "x");
    folder.Write("ik/Folder/c.txt", "x");
    int status = 0;
    const std::string script = "open OpenFile\nitems ./List\nclick RootDirButton\nitems ./List\n";
    std::string out = RunFiles(folder, script, "--subst IK=" + folder.Path("ik"), status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(ItemLines(out), (std::vector<std::string>{"item .", "item ..", "item Folder", "item A", "item b"}))
        << out;
    // Without the substitution the list stays empty; a malformed one is refused before the run.
    out = RunFiles(folder, script, "", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(ItemLines(out).empty()) << out;
    const std::vector<std::string> malformed{"--subst IK", "--subst =dir", "--subst IK=",
                                             "--subst a:b=" + folder.Path("ik"), "--subst IK=" + folder.Path("no")};
    for (const std::string& bad : malformed)
    {
        out = RunFiles(folder, script, bad, status);
        EXPECT_NE(status, 0) << bad << out;
        EXPECT_TRUE(ItemLines(out).empty()) << bad;
    }
}
