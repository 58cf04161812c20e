/*
 * Runs the path helpers over tables of input and expected text. Most helpers change a path in
 * place, so Edited gives each row a scratch copy to work on, and Joined does the like for a join
 * into a fresh buffer. Both return strings, which lets a row be compared by value. The later tests
 * cover nearly full buffers, names that climb out of a folder and small string edits. The last one
 * resolves names without regard to case against real files in a temporary folder.
 */
#include "Qov/KernelStandard/Files/Path.h"
#include "Qov/KernelStandard/Files/PathCase.h"

#include "Qov/KernelStandard/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

using namespace Qov;

namespace
{
    // A failed join is reported but does not end the helper. It still returns out as text, which
    // relies on a failed join leaving an empty string, as LongPathsNeverOverrun checks.
    std::string Joined(const char* base, const char* name)
    {
        char out[kMaxPath];
        EXPECT_TRUE(PathJoin(out, base, name));
        return out;
    }

    // Copies the path because edit writes into it and the table holds string literals. The copy
    // has the full kMaxPath size, since several edits make the path longer.
    template <typename F>
    std::string Edited(const char* path, F edit)
    {
        char buffer[kMaxPath];
        std::snprintf(buffer, sizeof buffer, "%s", path);
        edit(buffer);
        return buffer;
    }
}

TEST(Path, JoinAppendAndTrailingSlash)
{
    struct Case
    {
        const char* base;
        const char* name;
        const char* joined;
    };
    // The name replaces whatever follows the last separator of the base, so a.tga goes in the
    // first row. A base without a separator, like "data", becomes a prefix with a colon, while "."
    // and "c:" get just a slash and an empty base adds nothing. A backslash already at the end is
    // kept and no second separator is put after it.
    const Case joins[] = {
        {"textures/a.tga", "/b.tga", "textures/b.tga"},
        {"data", "/b.tga", "data:/b.tga"},
        {".", "/b.tga", "./b.tga"},
        {"", "/b.tga", "/b.tga"},
        {"c:", "x.txt", "c:/x.txt"},
        {"dir\\sub\\", "x", "dir\\sub\\x"},
    };
    for (const Case& c : joins)
        EXPECT_EQ(Joined(c.base, c.name), c.joined) << c.base << " + " << c.name;

    struct Edit
    {
        const char* path;
        const char* component;
        int n;
        const char* result;
    };
    // A separator is added only between two non-empty parts, and not when the path already ends in
    // one. The limit of 99 is longer than any component here, so only the last row is cut: its
    // three characters are "//b", and b is what remains.
    const Edit appends[] = {
        {"", "a", 99, "a"},
        {"a", "b", 99, "a/b"},
        {"a/", "//b", 99, "a/b"},
        {"a\\", "b", 99, "a\\b"},
        {"a", "//bcd", 3, "a/b"}, // two skipped separators count against n
    };
    for (const Edit& e : appends)
        EXPECT_EQ(Edited(e.path, [&](char* p) { PathAppendN(p, e.component, e.n); }), e.result) << e.path;

    // A path that ends in a slash or in a colon stays as it is, while an empty one turns into "/".
    const std::pair<const char*, const char*> slashes[] = {{"", "/"}, {"a", "a/"}, {"a/", "a/"}, {"c:", "c:"}};
    for (auto [path, result] : slashes)
        EXPECT_EQ(Edited(path, [](char* p) { PathAddTrailingSlash(p); }), result);
}

TEST(Path, TakingPathsApart)
{
    struct Case
    {
        const char* path;
        const char* stripKeep;
        const char* stripDrop;
        const char* directoryStripped;
        const char* parentRemoved;
        const char* directoriesRemoved;
        const char* baseRemoved;
    };
    // Both strip variants cut after the last separator, and the second drops that separator too,
    // but the colon of "data:x" stays either way. Removing the parent takes out just the last
    // folder, so a/b/c.txt becomes a/c.txt. Removing the base name leaves the folder and the
    // extension.
    const Case cases[] = {
        {"a/b/c.txt", "a/b/", "a/b", "c.txt", "a/c.txt", "c.txt", "a/b/.txt"},
        {"c:/a/b/f.txt", "c:/a/b/", "c:/a/b", "f.txt", "c:/a/f.txt", "c:f.txt", "c:/a/b/.txt"},
        {"data:a/b/f", "data:a/b/", "data:a/b", "f", "data:a/f", "data:a/f", "data:a/b/"},
        {"/a/b/f", "/a/b/", "/a/b", "f", "/a/f", "/f", "/a/b/"},
        {"name.txt", "", "", "name.txt", "name.txt", "name.txt", ".txt"},
        {"data:x", "data:", "data:", "x", "data:x", "data:x", "data:"},
    };
    for (const Case& c : cases)
    {
        // Adds the path to any failure below, as these expectations do not print it themselves.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Edited(c.path, [](char* p) { PathStripFileName(p, false); }), c.stripKeep);
        EXPECT_EQ(Edited(c.path, [](char* p) { PathStripFileName(p, true); }), c.stripDrop);
        EXPECT_EQ(Edited(c.path, [](char* p) { PathStripDirectory(p); }), c.directoryStripped);
        // Finding the name without editing has to agree with what PathStripDirectory leaves
        // behind.
        EXPECT_STREQ(PathFindFileName(c.path), c.directoryStripped);
        EXPECT_EQ(Edited(c.path, [](char* p) { PathRemoveParentDirectory(p); }), c.parentRemoved);
        EXPECT_EQ(Edited(c.path, [](char* p) { PathRemoveDirectories(p); }), c.directoriesRemoved);
        EXPECT_EQ(Edited(c.path, [](char* p) { PathRemoveBaseName(p); }), c.baseRemoved);
    }
    EXPECT_STREQ(PathSkipPrefix("data:a/b"), "a/b");
    EXPECT_STREQ(PathSkipPrefix("a/b"), "a/b");

    char path[kMaxPath] = "c:/data/levels/x.lvl", component[kMaxPath];
    const char* expected[] = {"data", "levels", "x.lvl", ""};
    for (const char* e : expected)
    {
        // Each call takes one component off the front of path, so the same arguments give the next
        // name every time. The drive is passed over rather than returned, and a fourth call on the
        // used-up path gives an empty component.
        PathPopFirstComponent(path, component);
        EXPECT_STREQ(component, e);
    }
}

TEST(Path, ExtensionsAndNormalizing)
{
    // The dot before the wanted extension is optional, but the whole extension must match, so "tg"
    // does not fit x.tga. A dot in a folder name does not count. Letter case is ignored for the
    // single bytes C9 and E9 as well. With a null extension the answer is true for the empty path
    // and false for "x".
    const std::tuple<const char*, const char*, bool> has[] = {
        {"x.TGA", "tga", true}, {"x.tga", ".tga", true}, {"x", nullptr, false}, {"", nullptr, true},
        {"x.tga", "tg", false}, {"dir.d/x", "d", false}, {"x.\xC9T\xC9", "\xE9t\xE9", true},
    };
    for (auto [path, extension, result] : has)
        EXPECT_EQ(PathHasExtension(path, extension), result) << path;

    // A null extension removes the old one together with its dot. In a.d/b the dot belongs to the
    // folder, so the extension is added at the end instead.
    const std::tuple<const char*, const char*, const char*> set[] = {
        {"a/b.txt", "cfg", "a/b.cfg"}, {"a/b.txt", ".cfg", "a/b.cfg"}, {"a.d/b", "x", "a.d/b.x"},
        {"a/b.txt", nullptr, "a/b"},
    };
    for (auto [path, extension, result] : set)
        EXPECT_EQ(Edited(path, [&](char* p) { PathSetExtension(p, extension); }), result);

    // A ".." cancels the folder before it and is kept when there is none left: in a/../../x the
    // first one removes a, the second stays, giving ../x. The root of a drive cannot be cancelled
    // either. A leading slash is dropped and a trailing one kept.
    const std::pair<const char*, const char*> normal[] = {
        {"a/./b/../c", "a/c"},
        {"/a//b/", "a/b/"},
        {"a\\b\\..\\..\\c", "c"},
        {"../x", "../x"},
        {"../../x", "../../x"},
        {"a/../../x", "../x"},
        {"c:/x/../y", "c:/y"},
        {"c:/..", "c:/.."},
    };
    for (auto [path, result] : normal)
        EXPECT_EQ(Edited(path, [](char* p) { PathNormalize(p); }), result) << path;
}

TEST(Path, WildcardMatching)
{
    struct Case
    {
        const char* path;
        const char* patterns;
        bool matches;
        int remainder; // index into path, -1 for none
    };
    const Case cases[] = {
        {"Readme.TXT", "*.txt", true, -1},
        {"readme", "*.txt;*", true, -1},
        {"readme", "*.*", false, -1},
        {"readme", "*.", true, -1},
        {"a/b.txt", "*.txt", false, -1},
        {"dir/sub/x.tga", "dir/*", false, 7},
        {"dir\\x.tga", "DIR/*.TGA", true, -1},
        {"tex/a.tga", "tex/", false, 3},
        {"abcabd", "*abd", true, -1},
        {"a.b", "?.?", true, -1},
        {"ab", "?", false, -1},
        {"x.tga", "*.txt;*.tga", true, -1},
        {"\xC9t\xE9.txt", "\xE9T\xC9.TXT", true, -1},
    };
    for (const Case& c : cases)
    {
        // Set to null again for each row, so a call that leaves it alone reads as -1 and not as
        // the previous row's pointer.
        const char* remainder = nullptr;
        EXPECT_EQ(PathMatchWildcard(c.path, c.patterns, &remainder), c.matches) << c.path << " ~ " << c.patterns;
        EXPECT_EQ(remainder ? int(remainder - c.path) : -1, c.remainder) << c.path << " ~ " << c.patterns;
    }
}

TEST(Path, LongPathsNeverOverrun)
{
    // With kMaxPath - 2 characters there is room for one more and the terminator, so a separator
    // would fit but "bcd" would not.
    std::string long_(kMaxPath - 2, 'a');
    // The 16 bytes past kMaxPath are a guard area, filled with a known value before the path is
    // written.
    char buffer[kMaxPath + 16];
    std::memset(buffer, 0x7E, sizeof buffer);
    std::snprintf(buffer, kMaxPath, "%s", long_.c_str());
    EXPECT_FALSE(PathAppend(buffer, "bcd"));
    EXPECT_STREQ(buffer, "") << "a path that does not fit is emptied, not cut";
    EXPECT_EQ(buffer[kMaxPath], 0x7E);

    char joined[kMaxPath];
    EXPECT_FALSE(PathJoin(joined, (long_ + "/").c_str(), "xyz"));
    EXPECT_STREQ(joined, "");
    // kMaxPath characters need one more byte for the terminator, so the text does not fit and
    // comes out empty.
    EXPECT_FALSE(PathBuffer(std::string(kMaxPath, 'b').c_str()).text[0]);
    // The failed append emptied the buffer, so it is filled again. Adding ".txt" would make
    // kMaxPath + 2 characters.
    std::snprintf(buffer, kMaxPath, "%s", long_.c_str());
    EXPECT_FALSE(PathSetExtension(buffer, "txt"));
}

TEST(Path, StayingInsideAFolder)
{
    // What counts is the depth along the way: a/../b goes 1, 0, 1 and stays inside, a/../../b
    // falls below 0. One leading slash is accepted, two are not, and neither is a drive or other
    // colon prefix.
    const std::pair<const char*, bool> cases[] = {
        {"a/b.txt", true},  {"/a/b.txt", true}, {"a/../b", true},   {"./a", true},     {"..", false},
        {"a/../../b", false}, {"//etc/x", false}, {"c:x", false}, {"data:x", false}, {"a\\..\\..\\b", false},
    };
    for (auto [name, inside] : cases)
        EXPECT_EQ(PathStaysInside(name), inside) << name;
}

TEST(Path, StringHelpers)
{
    char text[32] = "Hello \xC9T\xC9";
    StrToLower(text);
    EXPECT_STREQ(text, "hello \xE9t\xE9");
    // A count that runs past the end is limited to what is left: from position 3 of "hello" only
    // two characters go, though 10 are asked for. A position at the end erases nothing.
    const std::tuple<int, int, const char*> erases[] = {{1, 2, "hlo"}, {3, 10, "hel"}, {5, 1, "hello"}, {0, 0, "hello"}};
    for (auto [position, count, result] : erases)
    {
        char word[8] = "hello";
        StrErase(word, position, count);
        EXPECT_STREQ(word, result);
    }
    char folder[kMaxPath];
    ASSERT_TRUE(GetWorkingFolder(folder));
    EXPECT_EQ(folder[0], '/');
}

TEST(PathCase, ResolvesComponentsIgnoringCase)
{
    QovTest::TempFolder dir;
    dir.Write("Data/Levels/Bridge1.lvl", "x");
    dir.Write("Data/levels2/a.txt", "y");
    // These two names differ only in case, so the temporary folder must be on a case-sensitive
    // file system for both files to exist.
    dir.Write("Exact/one", "1");
    dir.Write("exact/ONE", "2");
    char out[kMaxPath];

    const std::pair<std::string, std::string> cases[] = {
        {"data\\levels\\BRIDGE1.LVL", "Data/Levels/Bridge1.lvl"},
        {"DATA/LEVELS2/A.TXT", "Data/levels2/a.txt"},
        {"data/levels/new.lvl", "Data/Levels/new.lvl"},       // a new file keeps its name
        {"data/missing/New.lvl", "Data/missing/New.lvl"},     // past the first miss, as written
        {"exact/ONE", "exact/ONE"},                           // an exact match wins
        {"Exact/one", "Exact/one"},
    };
    for (const auto& [in, expected] : cases)
    {
        // Success does not mean that the file exists: the rows for new files also return true.
        ASSERT_TRUE(ResolvePathCase(dir.Path(in).c_str(), out)) << in;
        EXPECT_EQ(std::string(out), dir.Path(expected)) << in;
    }

    // A listing cached before a file was added is read again.
    ASSERT_TRUE(ResolvePathCase(dir.Path("data/levels/LATER.lvl").c_str(), out));
    dir.Write("Data/Levels/Later.lvl", "z");
    ASSERT_TRUE(ResolvePathCase(dir.Path("data/levels/LATER.lvl").c_str(), out));
    EXPECT_EQ(std::string(out), dir.Path("Data/Levels/Later.lvl"));
}
