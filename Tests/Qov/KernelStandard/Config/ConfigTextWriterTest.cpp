/*
 * Checks the text form of configuration trees in two ways. A tree built by hand is formatted and
 * compared with a stored text, then that text is parsed again and its dump compared with a second
 * stored file, so a change to the tree needs both files changed. Separately, awkward strings are
 * quoted and scanned, and each must come back as one string token.
 */
#include "Qov/KernelStandard/Config/ConfigDump.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Config/ConfigScanner.h"
#include "Qov/KernelStandard/Config/ConfigWriter.h"
#include "Qov/KernelStandard/BuildPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace Qov;

namespace
{
    // Reads in binary mode, so line ends are compared exactly. A missing file is reported but does
    // not stop the test: the result is then empty and the caller's comparison fails too.
    std::string Fixture(const char* name)
    {
        const std::string path = QovTest::BesideProgram("Config/Data/") + name;
        std::ifstream in(path, std::ios::binary);
        EXPECT_TRUE(in.good()) << path;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ConfigNode::Handle Name(const char* text)
    {
        // Holds each string until the program ends, so the handles stored in a tree stay valid
        // after this call returns.
        static std::vector<PooledString> held;
        held.emplace_back(text);
        return held.back().Handle();
    }

    // Every node kind and layout rule: blocks and their blank lines, values of blocks, nameless and None nodes,
    // one-element and empty arrays, long arrays that wrap, and names and strings that need quotes.
    ConfigNode* BuildLayoutTree()
    {
        ConfigNode* root = AllocConfigNode(Name("root"));
        root->AddChild(Name("Title"))->SetString(Name("level1"));
        root->AddChild(Name("Scale"))->SetFloat(1.5f);
        const int32_t points[] = {1, 2, 3};
        root->AddChild(Name("Points"))->SetIntArray(points, 3);
        ConfigNode* camera = root->AddChild(Name("Camera"));
        camera->SetString(Name("main"));
        const float position[] = {0.0f, 10.0f, -5.5f};
        camera->AddChild(Name("Position"))->SetFloatArray(position, 3);
        const float target[] = {1.0f};
        // One element needs parentheses in the text; without them it would read back as a plain
        // Float.
        camera->AddChild(Name("Target"))->SetFloatArray(target, 1);
        ConfigNode* inner = camera->AddChild(Name("Inner"));
        // The reader takes only a word as the value before a block, so this cannot come back as an
        // Int.
        inner->SetInt(5);
        inner->AddChild(Name("Deep"))->SetFloat(0.05f);
        camera->AddChild(Name("After"));
        root->AddChild(Name("Empty"))->SetIntArray(nullptr, 0);
        root->AddChild(nullptr)->SetInt(7);
        root->AddChild(nullptr);  // nameless and None: an empty line
        root->AddChild(nullptr)->SetIntArray(points, 2);
        // An empty name differs from a null one: it is written as a pair of quotes and reads back
        // as a name.
        root->AddChild(Name(""))->SetString(Name(""));
        root->AddChild(Name("Quoted"))->SetString(Name("two words"));
        // Unquoted, both would scan as the number -5.
        root->AddChild(Name("-5"))->SetString(Name("-5"));
        root->AddChild(Name("a;b"))->SetString(Name("x=y"));
        root->AddChild(Name("#hash"))->SetString(Name("//slash"));
        root->AddChild(Name("tab\there"))->SetString(Name("/*"));
        root->AddChild(Name("say\"hi\"\r\n"))->SetString(Name("1.5"));
        root->AddChild(Name("plain-word#1"))->SetString(Name("/*x"));
        const ConfigNode::Handle one[] = {Name("only one")};
        root->AddChild(Name("One"))->SetStringArray(one, 1);
        int32_t many[40];
        // Runs from -7 to 38993, so the items differ in width where the lines wrap.
        for (int k = 0; k < 40; ++k)
            many[k] = k * 1000 - 7;
        root->AddChild(Name("LongInts"))->SetIntArray(many, 40);
        ConfigNode* block = root->AddChild(Name("Block"));
        float floats[30];
        for (int k = 0; k < 30; ++k)
            floats[k] = 1.0f / float(k + 3);
        block->AddChild(Name("LongFloats"))->SetFloatArray(floats, 30);
        ConfigNode::Handle words[30];
        // Every third item, from index 0, needs quotes, which mixes quoted and bare words in the
        // wrapped lines.
        for (int k = 0; k < 30; ++k)
            words[k] = Name(k % 3 ? "word" : "two words");
        block->AddChild(Name("LongStrings"))->SetStringArray(words, 30);
        return root;
    }
}

TEST(ConfigTextWriter, LayoutMatchesTheGoldenText)
{
    ConfigParser parser(BuildLayoutTree());
    const std::string text = parser.FormatText();
    EXPECT_EQ(text, Fixture("config-layout.txt"));

    // The golden text reads back as the tree it came from, up to what the text form cannot keep.
    ConfigParser back;
    // Must stop on failure, as the root is dereferenced below.
    ASSERT_EQ(back.LoadFromMemory(text.data(), text.size(), "layout"), 0) << back.GetErrorText();
    std::string tree;
    DumpConfigTree(*back.GetRoot(), tree);
    EXPECT_EQ(tree, Fixture("config-layout.dump"));
}

TEST(ConfigTextWriter, QuotedTextsScanBackAsThemselves)
{
    // Texts chosen to hit every scanner rule; each must come back as one string token with the same text.
    const char* texts[] = {"plain", "two words", "-5", "+1.5", "5.e-002", "1e5", "1.", ".5", "-x", "0x10", "12a",
                           "a;b", "a=b", "a,b", "(x)", "{y}", "tab\there", "#hash", "in#side", "//c", "in//side",
                           "/*", "/*x", "*/", "/", "#", "\xE9t\xE9", "", "'single'", "back\\slash", "-", "+", "1.5e",
                           "version", "ver"};
    for (const char* t : texts)
    {
        const std::string quoted = QuoteConfigText(t, std::strlen(t));
        const std::string line = "version 1.0\n" + quoted + " = 1;";
        ConfigScanner scanner(line.data(), line.size());
        // Steps over the two tokens of the version line to reach the quoted text.
        scanner.Next();
        scanner.Next();
        EXPECT_EQ(scanner.Next(), ConfigToken::String) << quoted;
        EXPECT_STREQ(scanner.Text(), t) << quoted;
        EXPECT_EQ(scanner.Next(), ConfigToken::Assign) << quoted;
    }
    // Quotes and line ends cannot be stored: they are dropped.
    EXPECT_EQ(QuoteConfigText("a\"b\r\nc", 6), "abc");
    // Both quotes are dropped, and the empty text left over is itself written as a pair of quotes.
    EXPECT_EQ(QuoteConfigText("\"\"", 2), "\"\"");
}
