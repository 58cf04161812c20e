// qovtool's mesh, level-of-detail and animation writers on a nearly full disk: one line, status 1, the previous
// file kept and no temporary left beside it.
#ifdef QOVTOOL_PATH
#include "Qov/KernelStandard/RunTool.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

using namespace QovTest;

namespace
{
    // A sorted set makes two listings comparable, as directory iteration has no fixed order. A
    // leftover file of whatever name shows up as a difference.
    std::set<std::string> Names(const TempFolder& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    TEST(QovtoolMeshWrite, AFullDiskFailsInOneLineKeepsTheOldFileAndLeavesNoTemporary)
    {
        TempFolder folder;
        // A sphere of many sides: some kilobytes, well past the limit below.
        folder.Write("ball.im.recipe.txt",
                     "version 1.00\nPart(sphere)\n{\n\tMaterial = \"grey.notex\";\n\tSides = 32;\n}\n");
        folder.Write("ball.lm.txt", "version 1.00\nmesh(\"1.0\")\n{\n\tname = \"ball.im\";\n}\n");
        folder.Write("turn.kin.recipe.txt", "version 1.00\nAnimation { Frames = 400; Rate = 20; Scale = 1; }\n"
                                            "Bone { Name = \"a\"; }\nBone { Name = \"b\"; Parent = \"a\"; }\n"
                                            "Key { Bone = \"b\"; Frame = 0; Rotation = 0, 0, 1, 0; }\n"
                                            "Key { Bone = \"b\"; Frame = 399; Rotation = 0, 0, 1, 90; }\n");
        std::string out;
        // Made without a limit, because the resave case below reads this mesh as its input;
        // without it that case would fail for another reason.
        ASSERT_EQ(RunToolJoined("mesh gen " + folder.Path("ball.im.recipe.txt") + " " + folder.Path("ball.im"), out), 0)
            << out;
        // The target is kept apart from the arguments because it is also looked up in the message,
        // read back and measured.
        const struct
        {
            std::string arguments, target;
        } cases[] = {
            {"mesh gen " + folder.Path("ball.im.recipe.txt"), "old.im"},
            {"mesh resave " + folder.Path("ball.im"), "old.im"},
            {"lod build " + folder.Path("ball.lm.txt"), "old.lm"},
            {"anim gen " + folder.Path("turn.kin.recipe.txt"), "old.kin"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.arguments);
            // Written before the listing, so that the target itself is part of it. In later rounds
            // this also replaces the real output the previous round left in "old.im".
            folder.Write(c.target, "the previous file");
            const std::set<std::string> before = Names(folder);
            EXPECT_EQ(RunToolWithFileLimit(c.arguments + " " + folder.Path(c.target), 1024, out), 1);
            // Exactly one newline: neither a silent failure nor a second message from an outer
            // layer passes.
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
            EXPECT_NE(out.find(folder.Path(c.target)), std::string::npos) << out;
            EXPECT_NE(out.find("too large"), std::string::npos) << out;
            EXPECT_EQ(folder.Read(c.target), "the previous file");
            EXPECT_EQ(Names(folder), before);
            // Without the limit the same command writes the file.
            EXPECT_EQ(RunToolJoined(c.arguments + " " + folder.Path(c.target), out), 0) << out;
            // The finished file is larger than the limit, which shows that the failure above came
            // from the limit and not from the command or its input.
            EXPECT_GT(std::filesystem::file_size(folder.Path(c.target)), 1024u);
        }
    }
}
#endif
