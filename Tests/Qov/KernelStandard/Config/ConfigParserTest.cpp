/*
 * Loads and saves config trees through real files in a temporary folder and checks result codes,
 * error texts and the files left behind. Trees are compared either as dumped text or node by node
 * with the shared helpers. An unreadable file and a syntax error have separate codes. One parser
 * is often reused over several loads, so state left from an earlier load would show.
 */
#include "ConfigTestTrees.h"

#include "Qov/KernelStandard/Config/ConfigDump.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/File.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qov;
using ConfigTest::ReadBytes;
using ConfigTest::WriteBytes;

namespace
{
    // A parser that has loaded nothing has a null root and gives an empty text.
    std::string Dump(const ConfigParser& parser)
    {
        std::string out;
        if (parser.GetRoot())
            DumpConfigTree(*parser.GetRoot(), out);
        return out;
    }

    // Counts entries, folders included, but not . and .. themselves. A name with a single leading
    // dot counts, so a hidden leftover of that kind would be seen. A folder that cannot be opened
    // gives 0.
    int CountFiles(const std::string& folder)
    {
        int n = 0;
        if (DIR* d = opendir(folder.c_str()))
        {
            while (dirent* e = readdir(d))
                n += e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.');
            closedir(d);
        }
        return n;
    }
}

TEST(ConfigParser, LoadNamesTheRootAndKeepsTheTreeOnAMissingFile)
{
    const ConfigTest::TempFolder folder;
    const std::string path = folder + "a.txt";
    // b stands before a to show that the tree keeps file order and does not sort by name.
    WriteBytes(path, "// settings\r\nversion 1.50\r\nb = 2;\r\na = 1;\r\n");
    ConfigParser parser;
    EXPECT_EQ(parser.GetRoot(), nullptr);
    ASSERT_EQ(parser.Load(path.c_str()), ConfigParser::kLoaded);
    EXPECT_STREQ(parser.GetRoot()->GetNameText(), path.c_str());
    EXPECT_EQ(Dump(parser), "1 \"b\" Int 2\n1 \"a\" Int 1\n");
    EXPECT_EQ(parser.GetVersion(), 1.5f);

    EXPECT_EQ(parser.Load((folder + "missing.txt").c_str()), ConfigParser::kUnreadable);
    EXPECT_EQ(Dump(parser), "1 \"b\" Int 2\n1 \"a\" Int 1\n");

    // Loading again replaces the whole tree.
    WriteBytes(path, "version 1.0\nc = x;\n");
    ASSERT_EQ(parser.Load(path.c_str()), ConfigParser::kLoaded);
    EXPECT_EQ(Dump(parser), "1 \"c\" String \"x\"\n");

    WriteBytes(path, "version 1.0\nc = x y;\n");
    EXPECT_EQ(parser.Load(path.c_str()), ConfigParser::kSyntaxError);
    EXPECT_EQ(std::string(parser.GetErrorText()), path + "(2): Syntax error at y.");
}

TEST(ConfigParser, ACompressedFileThatOverstatesItsLengthIsUnreadableWithinItsRealSize)
{
    const ConfigTest::TempFolder folder;
    const std::string path = folder + "lying.txt";
    // A header stating 2 GiB, one stored block of real text, then padding that lets the stated length pass the
    // opening check.
    std::string bytes("CFIL\x01\x01\x00\x00\xF0\xFF\xFF\x7F\x0B\x80" "version 1.0", 25);
    // The file ends up at 12 + 131071 * 3 + 3 = 393228 bytes, far less than the length it states.
    bytes.resize(12 + 0x7FFFFFF0u / 16384 * 3 + 3, '\0');
    WriteBytes(path, bytes);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    ConfigParser parser;
    EXPECT_EQ(parser.Load(path.c_str()), ConfigParser::kUnreadable);
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak of the whole process, in KiB on Linux, so this is the rise in MiB.
    // Filling a buffer of the stated length would go far beyond 64.
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) / 1024, 64);
}

TEST(ConfigParser, SaveWritesTheTextFormAndReplacesTheFileWhole)
{
    const ConfigTest::TempFolder folder;
    const std::string path = folder + "saved.txt";
    ConfigParser built(ConfigTest::GenerateTree(3, {true}));
    built.SetVersion(2.0f);
    ASSERT_TRUE(built.Save(path.c_str(), false));
    EXPECT_EQ(ReadBytes(path), built.FormatText());
    EXPECT_EQ(ReadBytes(path).substr(0, 14), "version 2.00\r\n");

    // Compressed text loads through the file layer's detection.
    ASSERT_TRUE(built.Save(path.c_str(), true));
    EXPECT_EQ(ReadBytes(path).substr(0, 4), "CFIL");
    ConfigParser back;
    ASSERT_EQ(back.Load(path.c_str()), 0) << back.GetErrorText();
    // Load named the root after the path, and Compare checks names, so the old name is put back
    // first.
    back.GetRoot()->SetName(built.GetRoot()->GetName());
    EXPECT_EQ(ConfigTest::Compare(*built.GetRoot(), *back.GetRoot(), true), "");
    // One entry after two saves means that no temporary file stayed behind.
    EXPECT_EQ(CountFiles(folder.path), 1);

    // A root without children saves as the version line alone, which loads as an empty tree.
    ConfigParser empty(AllocConfigNode());
    ASSERT_TRUE(empty.Save(path.c_str(), false));
    EXPECT_EQ(ReadBytes(path), "version 1.00\r\n");
    ASSERT_EQ(back.Load(path.c_str()), 0);
    EXPECT_EQ(back.GetRoot()->CountAllChildren(), 0);

    // Nothing to save, no path, or a target that cannot be replaced: false, and no stray files.
    ConfigParser none;
    EXPECT_FALSE(none.Save(path.c_str(), false));
    EXPECT_FALSE(built.Save(nullptr, false));
    EXPECT_FALSE(built.Save((folder + "no/such/folder.txt").c_str(), false));
    ASSERT_EQ(mkdir((folder + "dir.txt").c_str(), 0755), 0);
    // A folder stands where the file should go, so the save cannot put its file in place and has
    // to report that.
    EXPECT_FALSE(built.Save((folder + "dir.txt").c_str(), false));
    EXPECT_FALSE(built.GetRoot()->SaveBinary((folder + "dir.txt").c_str(), true));
    // The failed saves left the earlier file as it was. The two entries counted next are that file
    // and the folder dir.txt.
    EXPECT_EQ(ReadBytes(path), "version 1.00\r\n");
    EXPECT_EQ(CountFiles(folder.path), 2);
}

TEST(ConfigParser, LoadsThroughASubstitution)
{
    const ConfigTest::TempFolder folder;
    WriteBytes(folder + "s.txt", "version 1.0\na = (1;\n");
    // From here on CfgTest stands for the folder, and error texts show that name and the file
    // instead of the real path.
    File::SetSubst("CfgTest", folder.path.c_str(), false);
    ConfigParser parser;
    EXPECT_EQ(parser.LoadFromSubst("CfgTest", "s.txt"), ConfigParser::kSyntaxError);
    EXPECT_EQ(std::string(parser.GetErrorText()), "CfgTest:s.txt(2): Syntax error at ;.");
    EXPECT_EQ(parser.LoadFromSubst("CfgTest", "none.txt"), ConfigParser::kUnreadable);
}
