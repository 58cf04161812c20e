/*
 * Checks the options store from parsing to reading: later texts replace or extend earlier values,
 * typed getters convert them, and token walks split lists. Two helpers turn lookups and walks into
 * plain strings for comparison. The file tests write their sources into temporary folders; the
 * last one also changes the environment and current folder of the whole process, and has to put
 * them back.
 */
#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/TempFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Qov;
using QovTest::TempFolder;
namespace fs = std::filesystem;

namespace
{
    std::string Value(const Options& o, const char* name)
    {
        // GetText leaves the buffer alone when the name is missing, so this marker tells an absent
        // option from one with an empty value.
        TextBuffer out("<absent>");
        o.GetText(name, out);
        return out.Text();
    }

    // The separators are given just once, at the start, so the store itself keeps the state of the
    // walk; that is why it is taken as non-const.
    std::vector<std::string> Walk(Options& o, const char* name, const char* separators)
    {
        std::vector<std::string> out;
        o.BeginTokens(name, separators);
        TextBuffer token;
        while (o.NextTokenText(name, token))
            out.emplace_back(token.Text());
        return out;
    }

}

// A '+' appends after a comma, while '-' or no prefix replaces. So "+Log" with no value turns
// "File:Err" into "File:Err,", and a repeated item such as DirectX is not merged. In "-x=2 # -x=3"
// the '#' stands inside a value and starts no comment: x is first "2 #", then the second -x
// replaces it with 3.
TEST(Options, LaterSourcesOverrideOrAppend)
{
    struct Row
    {
        std::vector<const char*> texts;
        const char* name;
        const char* value;
    } rows[] = {
        {{Options::kDefaultOptions, "FrameRate=60"}, "FrameRate", "60"},
        {{Options::kDefaultOptions, "+InputMouse=DirectX"}, "InputMouse", "Default,Win32,DirectX,DirectX"},
        {{"Log=File:Err", "+Log"}, "Log", "File:Err,"},
        {{"Log=File:Err", "-Log"}, "Log", ""},
        {{"+Log=a", "+Log=b"}, "Log", "a,b"},
        {{"-Log=", "+Log=b"}, "Log", "b"},   // appending to an empty value replaces it
        {{"Level=My Level -Profile=Bob"}, "Level", "My Level"},
        {{"Level=My Level -Profile=Bob"}, "profile", "Bob"},
        {{"Level=My Level Profile=Bob"}, "Level", "My Level Profile=Bob"},
        {{"x=a#b"}, "x", "a#b"},
        {{"# -x=1\n-x=2\n# -x=3\n"}, "x", "2"},
        {{"-x=2 # -x=3"}, "x", "3"},
        {{"-ShowFPS-"}, "ShowFPS", "-"},
        {{Options::kDefaultOptions}, "LogFlush", "-"},
        {{Options::kDefaultOptions}, "VBO", ""},   // buffer objects are taken when the driver has them
        {{Options::kDefaultOptions}, "aAllocIgnore", "FastDynamicArray;FastDynamicArrayObj;Str;Bitmap;HashTable"},
        {{"Level=\"My Level\""}, "level", "My Level"},
        {{"-Windowed"}, "Fullscreen", "<absent>"},
    };
    for (const Row& r : rows)
    {
        Options o;
        // All texts of a row go into the same store, and their order decides the result.
        for (const char* t : r.texts)
            o.Parse(t);
        EXPECT_EQ(Value(o, r.name), r.value) << r.texts.back() << " / " << r.name;
    }
}

TEST(Options, NamesAreOneCaseInsensitiveEntryInOrderOfFirstAppearance)
{
    Options o;
    o.Parse("-Windowed -b=1 -WINDOWED -B=2 -c");
    EXPECT_EQ(o.GetCount(), 3);
    std::vector<std::string> names;
    for (const Options::Entry* e = o.GetFirst(); e; e = e->next)
        names.emplace_back(e->name.Text());
    // The first option was written "-Windowed" but its name reads back in lower case. Repeating a
    // name updates its entry without moving it.
    EXPECT_EQ(names, (std::vector<std::string>{"windowed", "b", "c"}));
    EXPECT_TRUE(o.Has("WINDOWED"));
    EXPECT_EQ(Value(o, "b"), "2");
    EXPECT_FALSE(o.Has("d"));
    int unused = 0;
    o.GetInt("d", unused, 3);
    EXPECT_EQ(o.GetCount(), 3);   // lookups never create entries
}

TEST(Options, TypedGettersTakeDefaultsAndReportPresence)
{
    Options o;
    o.Parse("-ShowFPS -Off-=x -empty -i=42abc -neg=-7 -big=99999999999 -f=2.5e1 -ff=.5x -on=ON -off=off -t=true "
            "-plus=+ -odd=maybe");
    // A present option whose text is no recognised switch word gives the opposite of the default:
    // "-ShowFPS" and "-odd=maybe" are true with default false, and false with default true. The
    // default itself is returned just for an absent name.
    struct BoolRow
    {
        const char* name;
        bool def, present, value;
    } bools[] = {
        {"ShowFPS", false, true, true}, {"ShowFPS", true, true, false}, {"absent", true, false, true},
        {"on", false, true, true},      {"off", true, true, false},     {"t", false, true, true},
        {"plus", false, true, true},    {"odd", false, true, true},     {"odd", true, true, false},
        {"neg", true, true, false},
    };
    for (const BoolRow& r : bools)
    {
        // Starts as the opposite of the expected value, so a getter that does not write it fails
        // the check.
        bool out = !r.value;
        EXPECT_EQ(o.GetBool(r.name, out, r.def), r.present) << r.name;
        EXPECT_EQ(out, r.value) << r.name << " default " << r.def;
    }
    // The leading number counts and the rest is ignored: "42abc" gives 42. Text without a number
    // gives 0, not the default of 5, and 99999999999 is held at the largest int.
    struct IntRow
    {
        const char* name;
        bool present;
        int value;
    } ints[] = {{"i", true, 42}, {"neg", true, -7}, {"empty", true, 0}, {"ShowFPS", true, 0},
                {"absent", false, 5}, {"big", true, 2147483647}, {"odd", true, 0}};
    for (const IntRow& r : ints)
    {
        int out = -1;
        EXPECT_EQ(o.GetInt(r.name, out, 5), r.present) << r.name;
        EXPECT_EQ(out, r.value) << r.name;
    }
    float f = 0;
    EXPECT_TRUE(o.GetFloat("f", f, 1.0f));
    EXPECT_EQ(f, 25.0f);
    EXPECT_TRUE(o.GetFloat("ff", f, 1.0f));
    EXPECT_EQ(f, 0.5f);
    // As with integers, a present but empty value reads as 0 and the default is not used.
    EXPECT_TRUE(o.GetFloat("empty", f, 1.0f));
    EXPECT_EQ(f, 0.0f);
    EXPECT_FALSE(o.GetFloat("absent", f, 1.5f));
    EXPECT_EQ(f, 1.5f);

    TextBuffer text("kept");
    EXPECT_FALSE(o.GetText("absent", text));
    EXPECT_STREQ(text.Text(), "kept");
    // Unlike GetText, this writes the fallback into the buffer, yet it still returns false for the
    // absent name.
    EXPECT_FALSE(o.GetTextOr("absent", text, "dflt"));
    EXPECT_STREQ(text.Text(), "dflt");
    PooledString name;
    EXPECT_TRUE(o.GetName("i", name));
    // Strings of equal text share one pooled handle, so comparing handles compares the text.
    EXPECT_EQ(name.Handle(), PooledString("42abc").Handle());
    PooledString fallback("fallback");
    EXPECT_FALSE(o.GetNameOr("absent", name, fallback));
    EXPECT_EQ(name.Handle(), fallback.Handle());
}

TEST(Options, TokenWalksSplitListValues)
{
    Options o;
    // Blanks around tokens are trimmed and empty items in the middle are skipped, so " ,,x" goes
    // straight on to x. A separator at the very start ends the walk at once: ",a" gives no tokens.
    o.Parse("-Log=File:Err, ExceptionHandler:Diag ,,x  -Render=OpenGL -Lead=,a -Tail=a, -Pad=  a , b");
    EXPECT_EQ(Walk(o, "Log", ","), (std::vector<std::string>{"File:Err", "ExceptionHandler:Diag", "x"}));
    EXPECT_EQ(Walk(o, "Render", ","), (std::vector<std::string>{"OpenGL"}));
    EXPECT_EQ(Walk(o, "Lead", ","), (std::vector<std::string>{}));
    EXPECT_EQ(Walk(o, "Tail", ","), (std::vector<std::string>{"a"}));
    // Every character of the separator text splits by itself, so ":," breaks at colons and commas
    // alike.
    EXPECT_EQ(Walk(o, "Log", ":,"), (std::vector<std::string>{"File", "Err", "ExceptionHandler", "Diag", "x"}));
    EXPECT_EQ(Walk(o, "absent", ","), (std::vector<std::string>{}));

    PooledString token;
    o.BeginTokens("Render", ",");
    ASSERT_TRUE(o.NextToken("Render", token));
    EXPECT_STREQ(token.Text(), "OpenGL");
    EXPECT_FALSE(o.NextToken("Render", token));

    // Changing a value ends a walk over it instead of leaving it inside the old text.
    o.BeginTokens("Log", ",");
    o.Parse("+Log=more");
    TextBuffer t;
    EXPECT_FALSE(o.NextTokenText("Log", t));
}

// A damaged or foreign options file is read as before (nothing it holds is lost) but no longer silently: one
// warning names the file, its first line that is no option (control bytes shown escaped) and binary content.
TEST(Options, DamagedOptionsFilesAreWarnedAboutOnce)
{
    TempFolder folder;
    folder.Write("good.txt", "# the usual\n-Windowed -FrameRate=60\n+Log=File:Err -Path=Data/Levels\n\n");
    folder.Write("garbage.txt", std::string("-Good=1\n\x01\x02\xFF{junk}=x\n-Also=2\n<html> <body>\n-Last=\x07\n"));
    // The length is passed because the text holds zero bytes; without it the string would end at
    // the first one, after "-Stop".
    folder.Write("binary.txt", std::string("-Before=1\n-Stop\0\x13\x88MZ\0\0after", 27));
    folder.Write("padded.txt", std::string("-Padded=1\n\0\0\0", 13));

    Options o;
    o.Parse(Options::kDefaultOptions);
    o.LoadFile(folder.Path("good.txt").c_str());
    // Zero bytes that merely pad the end of a file raise no warning.
    o.LoadFile(folder.Path("padded.txt").c_str());
    EXPECT_TRUE(o.GetWarnings().empty()) << o.GetWarnings().front();
    EXPECT_EQ(Value(o, "Padded"), "1");

    o.LoadFile(folder.Path("garbage.txt").c_str());
    ASSERT_EQ(o.GetWarnings().size(), 1u);
    EXPECT_EQ(o.GetWarnings()[0], "Options file " + folder.Path("garbage.txt") +
                                      ": line 2 \"\\x01\\x02\\xFF{junk}=x\" is not an option (and 1 more such lines);"
                                      " is it damaged or not an options file?");
    EXPECT_EQ(Value(o, "Good"), "1\n\x01\x02\xFF{junk}=x");  // an unprefixed line goes on with the value before it
    EXPECT_EQ(Value(o, "Also"), "2\n<html> <body>");
    EXPECT_EQ(Value(o, "Last"), "\x07");

    o.LoadFile(folder.Path("binary.txt").c_str());
    // Warnings add up in the store from file to file, so this one stands at index 1.
    ASSERT_EQ(o.GetWarnings().size(), 2u);
    EXPECT_NE(o.GetWarnings()[1].find("binary content (a zero byte) on line 2, where reading stopped"),
              std::string::npos)
        << o.GetWarnings()[1];
    EXPECT_EQ(Value(o, "Before"), "1");
    // The option just before the zero byte is still taken; what follows that byte is not read.
    EXPECT_TRUE(o.Has("Stop"));
    EXPECT_FALSE(o.Has("after"));
}

TEST(Options, FilesAndDefaultSourcesLoadInOrder)
{
    // Each source appends its own label to Order, so the final value spells out the load order:
    // environment, executable's folder, working folder, and in each the application's name before
    // the executable's.
    TempFolder exe, work;
    exe.Write("TrellanOptions.txt", "+Order=exe-app");
    exe.Write("KernelOptions.txt", "+Order=exe-stem");
    // A file in 16-bit characters, with a byte-order mark.
    std::string wide = "\xFF\xFE";
    // Each character is written low byte first with a zero high byte, matching the mark FF FE.
    // Byte E9 thus becomes 00E9 and must read back as the single byte E9.
    for (char c : std::string("+Order=work-app -Wide=\xE9t\xE9"))
    {
        wide += c;
        wide += '\0';
    }
    work.Write("TrellanOptions.txt", wide);
    work.Write("KernelOptions.txt", "+Order=work-stem");
    setenv("Options", "+Order=env", 1);
    setenv("TrellanOptions", "+Order=env-app", 1);
    setenv("KernelOptions", "+Order=env-stem", 1);
    fs::path before = fs::current_path();
    fs::current_path(work.Path());

    Options o;
    // "Kernel_s" yields the stem "Kernel", so the "_s" ending is dropped before KernelOptions is
    // looked up. The path serves for its folder and name; no such file is created here.
    o.LoadDefaultSources("Trellan", exe.Path("Kernel_s").c_str());
    EXPECT_EQ(Value(o, "Order"), "env,env-app,env-stem,exe-app,exe-stem,work-app,work-stem");
    EXPECT_EQ(Value(o, "Wide"), "\xE9t\xE9");

    // One folder serves as both; the stem's names equal the application's: each source is read once.
    Options same;
    // Needs the variables and current folder set above, so it must run before they are restored.
    same.LoadDefaultSources("Kernel", work.Path("Kernel").c_str());
    EXPECT_EQ(Value(same, "Order"), "env,env-stem,work-stem");

    // The checks above are EXPECT, which carry on after a failure, so this restoring is still
    // reached and later tests do not inherit the changes.
    fs::current_path(before);
    unsetenv("Options");
    unsetenv("TrellanOptions");
    unsetenv("KernelOptions");

    Options missing;
    missing.LoadFile(exe.Path("absent.txt").c_str());
    EXPECT_EQ(missing.GetCount(), 0);
    missing.LoadFile(exe.Path().c_str());   // a folder is not an options file
    EXPECT_EQ(missing.GetCount(), 0);
}
