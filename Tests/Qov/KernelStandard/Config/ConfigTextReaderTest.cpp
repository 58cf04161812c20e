#include "Qov/KernelStandard/Config/ConfigDump.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace Qov;

namespace
{
    struct Parsed
    {
        int result;
        std::string tree;
        float version;
        std::string error;
    };

    Parsed Parse(const std::string& text)
    {
        ConfigParser parser;
        Parsed p;
        p.result = parser.LoadFromMemory(text.data(), text.size(), "test.txt");
        if (parser.GetRoot())
            DumpConfigTree(*parser.GetRoot(), p.tree);
        p.version = parser.GetVersion();
        p.error = parser.GetErrorText();
        return p;
    }
}

TEST(ConfigTextReader, BuildsTheExpectedTrees)
{
    const struct { const char* body; const char* tree; } cases[] = {
        // Values of each kind; integers read with base 0, so 010 is octal and 08 stops at the 8.
        {"a = 5;", "1 \"a\" Int 5\n"},
        {"a = -5; b = 010; c = 08; d = 0x10;", "1 \"a\" Int -5\n1 \"b\" Int 8\n1 \"c\" Int 0\n1 \"d\" String \"0x10\"\n"},
        {"f = 1.5; g = 5.e-002;", "1 \"f\" Float 1.5\n1 \"g\" Float 5.e-002\n"},
        {"s = hello; t = \"two words\"; u = \"\";", "1 \"s\" String \"hello\"\n1 \"t\" String \"two words\"\n1 \"u\" String \"\"\n"},
        {"a = ;", "1 \"a\" None\n"},
        {"= 7;", "1 null Int 7\n"},
        {"7; x;", "1 null Int 7\n1 null String \"x\"\n"},
        {"\"\" = 1;", "1 \"\" Int 1\n"},
        {"big = 99999999999;", "1 \"big\" Int 2147483647\n"},
        // Arrays with and without parentheses; one element needs them; "()" is an empty Int array.
        {"a = 1, 2, 3;", "1 \"a\" IntArray 1,2,3\n"},
        {"a = (1, 2, 3);", "1 \"a\" IntArray 1,2,3\n"},
        {"a = (5);", "1 \"a\" IntArray 5\n"},
        {"a = ((5));", "1 \"a\" IntArray 5\n"},
        {"a = (5), 6;", "1 \"a\" IntArray 5,6\n"},
        {"a = ((5), 6);", "1 \"a\" IntArray 5,6\n"},
        {"a = ();", "1 \"a\" IntArray \n"},
        {"();", "1 null IntArray \n"},
        {"1,2;", "1 null IntArray 1,2\n"},
        {"x, y;", "1 null StringArray \"x\",\"y\"\n"},
        // The kind of an array: the first item's, changed once by the first item that differs.
        {"a = 1, 2.5;", "1 \"a\" FloatArray 1.0,2.5\n"},
        {"a = 1, x, 2.5;", "1 \"a\" StringArray \"1\",\"x\",\"2.500000\"\n"},
        {"a = 1, 2.5, x;", "1 \"a\" FloatArray 1.0,2.5,0.0\n"},
        {"a = 2.9, 1, -2.9;", "1 \"a\" FloatArray 2.9,1.0,-2.9\n"},
        {"a = x, 1, 2.5;", "1 \"a\" StringArray \"x\",\"1\",\"2.500000\"\n"},
        {"a = x, 2.5;", "1 \"a\" StringArray \"x\",\"2.500000\"\n"},  // a Float does not win over a String
        {"a = 1, 1, 0x10, 2.5;", "1 \"a\" StringArray \"1\",\"1\",\"0x10\",\"2.500000\"\n"},
        {"a = 2.5, 1, 3;", "1 \"a\" FloatArray 2.5,1.0,3.0\n"},
        {"a = 1, 2, 3.7;", "1 \"a\" FloatArray 1.0,2.0,3.7\n"},
        {"a = \"0x10\", 2;", "1 \"a\" StringArray \"0x10\",\"2\"\n"},
        // Blocks, with and without a value; empty braces give no children.
        {"Camera(main) { Position = 0.0, 10.0, -5.5; Target = (1.0); }",
         "1 \"Camera\" String \"main\"\n2 \"Position\" FloatArray 0.0,10.0,-5.5\n2 \"Target\" FloatArray 1.0\n"},
        {"b { }", "1 \"b\" None\n"},
        {"b(\"x y\") {} c = 1;", "1 \"b\" String \"x y\"\n1 \"c\" Int 1\n"},
        {"o { i { j = 1; } k = 2; }", "1 \"o\" None\n2 \"i\" None\n3 \"j\" Int 1\n2 \"k\" Int 2\n"},
        // Comments and names that contain comment characters.
        {"a#b = 1; # c = 2;\nd//e = 3; // f = 4;\n/* g = 5; */ h = 6;",
         "1 \"a#b\" Int 1\n1 \"d//e\" Int 3\n1 \"h\" Int 6\n"},
        {"n\xE9 = caf\xE9;", "1 \"n\xE9\" String \"caf\xE9\"\n"},
        // An unclosed block comment ends the text; what came before it stands.
        {"a = 1; /* b = 2;", "1 \"a\" Int 1\n"},
    };
    for (const auto& c : cases)
    {
        Parsed p = Parse(std::string("version 1.00\r\n") + c.body);
        EXPECT_EQ(p.result, 0) << c.body << "\n" << p.error;
        EXPECT_EQ(p.tree, c.tree) << c.body;
    }
}

TEST(ConfigTextReader, VersionLineAndPrologue)
{
    const struct { const char* text; int result; const char* tree; float version; } cases[] = {
        // A text without the version word is not a configuration: refused, not read as an empty tree.
        {"", 3, "", 1.0f},
        {"a = 1;", 3, "", 1.0f},
        {"// only a comment\n\n", 3, "", 1.0f},
        {"version 2.50", 0, "", 2.5f},
        {"version 2.50\r\n// nothing else\r\n", 0, "", 2.5f},
        {"header text; junk { ver 1.5 a = 1;", 0, "1 \"a\" Int 1\n", 1.5f},
        {"version 1 a = 1;", 3, "", 1.0f},
        {"version a = 1;", 3, "", 1.0f},
    };
    for (const auto& c : cases)
    {
        Parsed p = Parse(c.text);
        EXPECT_EQ(p.result, c.result) << c.text;
        EXPECT_EQ(p.tree, c.tree) << c.text;
        EXPECT_EQ(p.version, c.version) << c.text;
    }
    // The refusal names the text and a line.
    EXPECT_EQ(Parse("Profile = \"Bob\";\n").error.rfind("test.txt(", 0), 0u);
    EXPECT_NE(Parse("").error.find("version"), std::string::npos);
}

TEST(ConfigTextReader, SyntaxErrorsFailTheParse)
{
    const char* bad[] = {
        "a = 1",             // no semicolon
        "a = 1 2;",          // two values
        "a = b c;",          // two words
        "a = 1,;",           // missing item
        "a = (1, 2;",        // unclosed
        "a(5) { }",          // the value before a block must be a word
        "a(x) b = 1;",       // no block after the value
        "a { b = 1;",        // unclosed block
        "}",                 // stray brace
        "a = (((5)));",      // deeper than an item's grouping
        "a = (1),(2);",      // only the first item may be grouped
        "= ;",               // nameless node without a value
        "a = /* unclosed 1;",
    };
    for (const char* body : bad)
    {
        Parsed p = Parse(std::string("version 1.0\n") + body);
        EXPECT_EQ(p.result, 3) << body << "\n" << p.tree;
        EXPECT_FALSE(p.error.empty()) << body;
    }
}

TEST(ConfigTextReader, DiagnosticNamesFileLineAndToken)
{
    Parsed p = Parse("version 1.0\n\na = 1 2;\n");
    EXPECT_EQ(p.error, "test.txt(3): Syntax error at 2.");
    p = Parse("version 1.0\na = 1;\nb {\n");
    EXPECT_EQ(p.error, "test.txt(4): Syntax error at end of file.");
}

TEST(ConfigTextReader, NestingIsBounded)
{
    auto nested = [](int depth) {
        std::string text = "version 1.0\n";
        for (int k = 0; k < depth; ++k)
            text += "n {";
        text += "leaf = 1;";
        for (int k = 0; k < depth; ++k)
            text += "}";
        return text;
    };
    // The leaf inside n blocks lies n + 1 levels below the root.
    EXPECT_EQ(Parse(nested(ConfigNode::kMaxDepth - 1)).result, 0);
    EXPECT_EQ(Parse(nested(ConfigNode::kMaxDepth)).result, 3);
    EXPECT_EQ(Parse(nested(100000)).result, 3);
}

TEST(ConfigTextReader, DamagedTextsFailOrLoadWithoutHarm)
{
    const std::string good =
        "version 1.00\r\nTitle = level1;\r\nCamera(main)\r\n{\r\n  Position = 0.0,10.0,-5.5;\r\n  Target = (1.0);\r\n"
        "  s = \"quoted text\", word, 12, 1.5e+003;\r\n  /* block */ n { }\r\n}\r\n";
    ASSERT_EQ(Parse(good).result, 0);
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        const Parsed p = Parse(good.substr(0, cut));
        EXPECT_TRUE(p.result == 0 || p.result == 3) << cut;
    }
    std::mt19937 rng(11);
    for (int k = 0; k < 2000; ++k)
    {
        std::string bad = good;
        for (int n = 0; n < 3; ++n)
            bad[rng() % bad.size()] = static_cast<char>(rng());
        const Parsed p = Parse(bad);
        EXPECT_TRUE(p.result == 0 || p.result == 3);
    }
}
