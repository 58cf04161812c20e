/*
 * Exercises names of the form "subst:path", which File resolves against a list of folders and
 * archives registered under the prefix, together with folder searches and in-memory files. The
 * fixture's Put, Get and Names go through the public File calls, while TempFolder looks at the
 * disk directly, so a test can tell where a file really landed. The substitution list is shared by
 * the whole process, and the order in which targets are added decides which one answers. Each test
 * therefore registers its own targets and the fixture clears the list afterwards.
 */
#include "Qov/KernelStandard/Run/Exception.h"
#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/FileFind.h"
#include "Qov/KernelStandard/Files/FileSubstList.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Run/Log.h"

#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace Qov;
using QovTest::TempFolder;

namespace
{
    struct SubstFixture : ::testing::Test
    {
        TempFolder dir;
        // This body runs before the member dir is destroyed, so no substitution is left pointing
        // into a deleted folder.
        ~SubstFixture() override { FileSubstList::RemoveAll(); }

        // A failed ASSERT in here only leaves Put, and the calling test goes on; the path in the
        // message tells which call it was.
        static void Put(const std::string& path, const std::string& content, std::uint32_t mode = kFileWrite | kFileCreate)
        {
            File f;
            ASSERT_EQ(f.Open(path.c_str(), mode), kFileOk) << path;
            f.Write(content.data(), int(content.size()), 1);
            ASSERT_EQ(f.Close(), 0);
        }

        // A file that cannot be opened gives the text "<missing>", which keeps it apart from an
        // empty file. The result is cut to the bytes really read, so a short read shows up as
        // different content.
        static std::string Get(const std::string& path)
        {
            File f;
            if (f.Open(path.c_str(), kFileReadDetect) != kFileOk)
                return "<missing>";
            std::string out(size_t(f.Size()), 0);
            out.resize(size_t(f.Read(out.data(), int(out.size()), 1)));
            return out;
        }

        // Keeps the entries in the order the search reports them, because some tests check that
        // order; the others sort first. Open already stands on the first entry, so the loop calls
        // Next only after using one.
        static std::vector<std::string> Names(const char* pattern, std::vector<int>* attributes = nullptr)
        {
            std::vector<std::string> names;
            File::Find find;
            for (bool more = find.Open(pattern); more; more = find.Next())
            {
                names.push_back(find.GetEntry().name);
                if (attributes)
                    attributes->push_back(find.GetEntry().attributes);
            }
            return names;
        }
    };
}

TEST_F(SubstFixture, FolderAndArchiveTargets)
{
    dir.Write("folder/both.txt", "from the folder");
    dir.Write("folder/only-folder.txt", "folder only");
    // Both files are written while the archive is the only target, so they must end up in it.
    // Registering the folder earlier would leave open where they go.
    File::SetSubst("mix", dir.Path("pack.qa").c_str(), true);
    Put("mix:both.txt", "from the archive");
    Put("mix:ONLY-ARCHIVE.txt", "archive only");
    File::SetSubst("mix", dir.Path("folder/").c_str(), true);

    EXPECT_EQ(Get("mix:both.txt"), "from the folder") << "the newer target is asked first";
    // A slash after the colon is ignored, and case does not matter inside the archive either.
    EXPECT_EQ(Get("mix:/only-archive.TXT"), "archive only");
    EXPECT_EQ(Get("mix:only-folder.txt"), "folder only");
    EXPECT_EQ(File::CheckExists("mix:only-archive.txt"), 0);
    EXPECT_EQ(File::CheckExists("mix:none.txt"), 2);

    // Search: the target added first answers first; each name once.
    std::vector<std::string> names = Names("mix:*.txt");
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    // Upper case sorts before lower case in a plain byte comparison, which puts ONLY-ARCHIVE.txt
    // first.
    EXPECT_EQ(sorted, (std::vector<std::string>{"ONLY-ARCHIVE.txt", "both.txt", "only-folder.txt"}));
    EXPECT_EQ(names.front(), "both.txt") << "the archive's copy is the one reported";
    EXPECT_LT(std::find(names.begin(), names.end(), "ONLY-ARCHIVE.txt") - names.begin(),
              std::find(names.begin(), names.end(), "only-folder.txt") - names.begin());
}

TEST_F(SubstFixture, WritesDeletesAndReadOnlyTargets)
{
    dir.Write("a/x.txt", "a");
    dir.Write("b/x.txt", "b");
    File::SetSubst("two", dir.Path("a/").c_str(), true);
    File::SetSubst("two", dir.Path("b/").c_str(), true);
    // One call removes the file from both folders, so the second call finds nothing and returns
    // false.
    EXPECT_TRUE(File::Delete("two:x.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("a/x.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir.Path("b/x.txt"))) << "removed from every writable folder";
    EXPECT_FALSE(File::Delete("two:x.txt"));

    // A write creates the target's folders on demand; compressed writes compress beside the target.
    File::SetSubst("new", dir.Path("later/made/").c_str(), true);
    // Neither later/made nor sub exists yet. Reading the file through dir shows the packed header
    // on disk, while Get returns the unpacked text.
    Put("new:sub/y.cfg", std::string(5000, 'y'), kFileWriteCompressed | kFileCreate);
    EXPECT_EQ(dir.Read("later/made/sub/y.cfg").substr(0, 4), "CFIL");
    EXPECT_EQ(Get("new:sub/y.cfg"), std::string(5000, 'y'));
    EXPECT_TRUE(File::MakeDirectory("new:deep/er"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("later/made/deep/er")));
    EXPECT_TRUE(File::Rename("new:sub/y.cfg", "new:z.cfg"));
    std::int64_t time = 0;
    EXPECT_TRUE(File::GetTime("new:z.cfg", time));

    dir.Write("ro/r.txt", "read only");
    File::SetSubst("ro", dir.Path("ro/").c_str(), false);
    File f;
    // There is no ro/w.txt. The refusal still depends on the mode: creating reports a failed open,
    // while creating a new file reports kFileExists.
    EXPECT_EQ(f.Open("ro:w.txt", kFileWrite | kFileCreate), kFileOpenFailed);
    EXPECT_EQ(f.Open("ro:w.txt", kFileWrite | kFileCreateNew), kFileExists);
    EXPECT_FALSE(File::Delete("ro:r.txt"));
    EXPECT_EQ(Get("ro:r.txt"), "read only");
}

TEST_F(SubstFixture, NamesStayInsideTheFolder)
{
    dir.Write("root/inside.txt", "in");
    // Gives the folder sub something to hold, so that "sub/.." below passes through a folder that
    // exists.
    dir.Write("root/sub/other.txt", "");
    dir.Write("secret.txt", "out");
    File::SetSubst("jail", dir.Path("root/").c_str(), true);
    // These climb above the root directly, after a subfolder or with a backslash, start again at
    // the system root, or carry a second prefix. jail:jail:inside.txt would name an existing file
    // if the second prefix were resolved, so it shows that prefixes do not nest.
    const char* refused[] = {"jail:../secret.txt", "jail:sub/../../secret.txt", "jail://etc/passwd",
                             "jail:c:secret.txt", "jail:jail:inside.txt", "jail:..\\secret.txt"};
    for (const char* path : refused)
    {
        SCOPED_TRACE(path);
        File f;
        EXPECT_NE(f.Open(path, kFileReadDetect), kFileOk);
        EXPECT_NE(f.Open(path, kFileWrite | kFileCreate), kFileOk);
        EXPECT_EQ(File::CheckExists(path), 2);
        EXPECT_FALSE(File::Delete(path));
    }
    // The loop also tried to open the file for writing with kFileCreate and to delete it, so
    // unchanged content shows that neither reached it.
    EXPECT_EQ(dir.Read("secret.txt"), "out");
    // A ".." is accepted as long as the path stays below the root.
    EXPECT_EQ(Get("jail:sub/../inside.txt"), "in");
    File::Find find;
    EXPECT_FALSE(find.Open("jail:../*"));
}

TEST_F(SubstFixture, FoldersWithLongPaths)
{
    // A folder path of thousands of bytes, as Linux allows, and a player's file below it.
    std::string deep;
    // Uses 200-character components because Linux limits a single name to 255 bytes; only the
    // whole path is meant to be long.
    while (dir.Path(deep).size() < 3000)
        deep += std::string(200, 'f') + "/";
    std::filesystem::create_directories(dir.Path(deep));
    File::SetSubst("deep", dir.Path(deep).c_str(), true);
    const std::string profile(30, 'P');
    const std::string name = "deep:Profiles/" + profile + "/" + profile + ".cfg";
    Put(name, "progress");
    EXPECT_EQ(Get(name), "progress");
    EXPECT_EQ(dir.Read(deep + "Profiles/" + profile + "/" + profile + ".cfg"), "progress");
    EXPECT_EQ(File::CheckExists(name.c_str()), 0);
    // The search returns the last component alone, here the name of the profile folder, without
    // the path before it.
    EXPECT_EQ(Names("deep:Profiles/P*"), std::vector<std::string>{profile});
    const std::string renamed = "deep:Profiles/" + profile + "/renamed.cfg";
    EXPECT_TRUE(File::Rename(name.c_str(), renamed.c_str()));
    EXPECT_TRUE(File::Delete(renamed.c_str()));
    Put(dir.Path(deep + "plain.txt"), "plain");
    EXPECT_EQ(Get(dir.Path(deep + "plain.txt")), "plain");

    // Past the system's limit a file is refused, and the log names the path rather than leaving it missing.
    std::string logged;
    // The tap keeps a pointer to the local string, so it has to be taken off again before logged
    // goes out of scope.
    Log::SetTap([](const char* line, void* context) { *static_cast<std::string*>(context) += line; }, &logged);
    // The folder path, "sub/" and the run of n add up to kMaxPath + 4 characters, whatever the
    // length of the temporary folder.
    const std::string tail = "sub/" + std::string(size_t(kMaxPath) - dir.Path(deep).size(), 'n');
    File f;
    EXPECT_NE(f.Open(("deep:" + tail).c_str(), kFileWrite | kFileCreate), kFileOk);
    EXPECT_NE(f.Open(("deep:" + tail).c_str(), kFileReadDetect), kFileOk);
    EXPECT_NE(f.Open((dir.Path(deep) + tail).c_str(), kFileReadDetect), kFileOk);
    Log::SetTap(nullptr, nullptr);
    size_t named = 0;
    for (size_t at = logged.find(tail); at != std::string::npos; at = logged.find(tail, at + 1))
        ++named;
    // One log entry for each of the three refused opens: write and read through the substitution,
    // and read by plain path. The tail starts with "sub/", so matches cannot overlap and inflate
    // the count.
    EXPECT_EQ(named, 3u) << logged;
    EXPECT_NE(logged.find("is too long"), std::string::npos) << logged;
}

TEST_F(SubstFixture, RemovingSubstitutions)
{
    File::SetSubst("gone", dir.Path().c_str(), true);
    EXPECT_NE(FileSubstList::FindSubst("gone"), nullptr);
    // A null target removes the substitution. SetSubst accepts a name that is not registered,
    // while RemoveSubst throws for it.
    File::SetSubst("gone", nullptr, false);
    EXPECT_EQ(FileSubstList::FindSubst("gone"), nullptr);
    File::SetSubst("gone", nullptr, false); // nothing to remove: nothing happens
    // Written out as try and catch because the exception's texts are checked, not just its type.
    try
    {
        FileSubstList::RemoveSubst("gone");
        ADD_FAILURE() << "no exception";
    }
    catch (const FileEx& e)
    {
        EXPECT_STREQ(e.GetReason(), "Subst(gone) Closing non-existant subst?");
        EXPECT_STREQ(e.GetFile(), "Src/Qov/KernelStandard/FileSubstList");
    }
    File::Find find;
    try
    {
        find.OpenInSubst("*", "gone");
        ADD_FAILURE() << "no exception";
    }
    catch (const FileEx& e)
    {
        EXPECT_STREQ(e.GetReason(), "Open() Subst not found");
    }
}

TEST_F(SubstFixture, FolderSearches)
{
    dir.Write("f/a.txt", "1");
    dir.Write("f/B.TXT", "22");
    dir.Write("f/c.tga", "333");
    dir.Write("f/sub/d.txt", "4");
    const std::string folder = dir.Path("f/");

    std::vector<int> attributes;
    std::vector<std::string> all = Names((folder + "*").c_str(), &attributes);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", "B.TXT", "a.txt", "c.tga", "sub"}));
    EXPECT_EQ(std::count(attributes.begin(), attributes.end(), 0x10), 3) << ". .. and sub are folders";

    std::vector<std::string> texts = Names((folder + "*.txt").c_str());
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"B.TXT", "a.txt"}));
    // The folders in the path are matched without regard to case, just like the pattern.
    EXPECT_TRUE(Names((dir.Path("F/SUB/") + "*.TXT").c_str()) == std::vector<std::string>{"d.txt"});
    File::Find find;
    EXPECT_FALSE(find.Open((dir.Path("*/") + "a.txt").c_str())) << "wildcards only in the last component";

    // Names differing only in case, in two targets, are reported once.
    dir.Write("g/A.TXT", "other");
    File::SetSubst("cases", folder.c_str(), false);
    File::SetSubst("cases", dir.Path("g/").c_str(), false);
    std::vector<std::string> once = Names("cases:*.txt");
    std::sort(once.begin(), once.end());
    // The copy in f, the target added first, gives the spelling: a.txt and not A.TXT.
    EXPECT_EQ(once, (std::vector<std::string>{"B.TXT", "a.txt"}));
}

TEST_F(SubstFixture, MemoryFiles)
{
    dir.Write("ten", "0123456789");
    Put(dir.Path("packed"), std::string(30000, 'q'), kFileWriteCompressed | kFileCreate);
    MemoryFile m;
    ASSERT_EQ(m.Load(dir.Path("ten").c_str(), kFileReadDetect), kFileOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.GetData()), size_t(m.GetSize())), "0123456789");
    EXPECT_EQ(std::string(m.GetName()), dir.Path("ten"));
    // Offset, origin and expected position, each step starting where the last one ended. Origin 2
    // counts back from the end: 10 - 3 = 7. Then 7 + 2 = 9, and 4 from the start. The unknown
    // origin 5 leaves the position at 4, 50 is clamped to the size 10, and 10 - 3 gives 7 again.
    const std::tuple<int, int, int> seeks[] = {{3, 2, 7}, {2, 1, 9}, {4, 0, 4}, {1, 5, 4}, {50, 0, 10}, {-3, 1, 7}};
    for (auto [offset, origin, result] : seeks)
        EXPECT_EQ(m.Seek(offset, origin), result) << offset << "," << origin;

    // Loads over the previous content without a FreeData in between; the size is that of the
    // unpacked bytes.
    ASSERT_EQ(m.Load(dir.Path("packed").c_str(), kFileReadDetect), kFileOk);
    EXPECT_EQ(m.GetSize(), 30000);
    EXPECT_EQ(m.GetData()[29999], 'q');
    m.FreeData();
    EXPECT_EQ(m.GetData(), nullptr);
    EXPECT_EQ(m.Load(dir.Path("missing").c_str(), kFileReadDetect), kFileOpenFailed);

    const char buffer[] = "attached";
    m.Attach(buffer, 8);
    EXPECT_EQ(m.Seek(0, 2), 8);
    // Attach keeps the caller's pointer and makes no copy, so the buffer has to outlive its use
    // through m.
    EXPECT_EQ(m.GetData(), reinterpret_cast<const std::uint8_t*>(buffer));
}
