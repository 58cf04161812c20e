/*
 * Feeds short texts to the scanner and compares the returned tokens, flattened by Scan into one
 * line. The scanner drops everything until a version word appears, and only then splits the rest
 * into words, numbers, quoted strings and punctuation. Tests of the body therefore put a version
 * line in front. Line counts and zero bytes have tests of their own.
 */
#include "Qov/KernelStandard/Config/ConfigScanner.h"

#include <gtest/gtest.h>

#include <string>

using namespace Qov;

namespace
{
    // Tokens as "kind:text" words separated by blanks; punctuation shows only its character.
    std::string Scan(const std::string& text)
    {
        ConfigScanner scanner(text.data(), text.size());
        std::string out;
        // The token is assigned in the condition, so t is set before the body reads it, and
        // EndOfFile itself is not printed.
        for (ConfigToken t; (t = scanner.Next()) != ConfigToken::EndOfFile;)
        {
            if (!out.empty())
                out += ' ';
            switch (t)
            {
            case ConfigToken::Float: out += "F:"; break;
            case ConfigToken::Int: out += "I:"; break;
            case ConfigToken::String: out += "S:"; break;
            case ConfigToken::Version: out += "V:"; break;
            default: break;
            }
            out += scanner.Text();
        }
        return out;
    }
}

TEST(ConfigScanner, PrologueSkipsEverythingBeforeTheVersionWord)
{
    // The word is found even inside another one, as in server, and version wins over the shorter
    // ver. Scanning goes on right behind it, so versions leaves an s. Case matters: Ver and
    // VERSION are passed over.
    const struct { const char* text; const char* tokens; } cases[] = {
        {"", ""},
        {"nothing to read = 1;", ""},
        {"version 1.00", "V:version F:1.00"},
        {"ver 2.5", "V:ver F:2.5"},
        {"// header\n# note\n/* block ver */ version 1.0", "V:version F:1.0"},
        {"// ver in a comment\nx", ""},
        {"junk {;}= server 1.0", "V:ver F:1.0"},
        {"versions 1.0", "V:version S:s F:1.0"},
        {"/* unclosed version", ""},
        {"Ver 1.0 VERSION", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

TEST(ConfigScanner, BodyTokens)
{
    // A Float needs digits before the point and, after it, digits or a complete exponent: 5.e-002
    // qualifies, 1. and 1.e do not. 1e5 has no point and stays a word.
    const struct { const char* body; const char* tokens; } cases[] = {
        {"a = 1;", "S:a = I:1 ;"},
        {"{}(),;=", "{ } ( ) , ; ="},
        // Numbers: the whole word must match, else it is a word.
        {"1.5 -0.25 5.e-002 1.234568e+007 +7 010", "F:1.5 F:-0.25 F:5.e-002 F:1.234568e+007 I:+7 I:010"},
        {"1. .5 1e5 12a 0x1F -x 1.5x 1.5e 1.e", "S:1. S:.5 S:1e5 S:12a S:0x1F S:-x S:1.5x S:1.5e S:1.e"},
        {"1,2.5,x", "I:1 , F:2.5 , S:x"},
        // Quoted strings: no escapes, no line ends; an unclosed quote is skipped alone.
        {"\"a b;c\" \"\" \"back\\slash\"", "S:a b;c S: S:back\\slash"},
        {"\"open\nx", "S:open S:x"},
        {"\"a\"\"b\"", "S:a S:b"},
        // Comments: a word cannot begin with # or // but may hold them; /* needs a separator after it.
        {"a#b # rest\nc", "S:a#b S:c"},
        {"a//b // rest\nc", "S:a//b S:c"},
        {"x /* skip\n ; */ y", "S:x S:y"},
        {"/*x /**/ y", "S:/*x S:/**/ S:y"},
        {"a/*;*/b", "S:a/* ; S:*/b"},
        {"/*;b*/c", "S:c"},
        // Bytes at or above 127 are letters; tabs and carriage returns separate.
        {"n\xE9\xFF=\t1;\r\n", "S:n\xE9\xFF = I:1 ;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scan(std::string("version 1.0\n") + c.body), std::string("V:version F:1.0 ") + c.tokens)
            << c.body;
}

TEST(ConfigScanner, CountsLinesInEveryMode)
{
    const std::string text = "# one\n/*\n*/ version 1.0\r\n a = /* \n\n */ \"s\";\n";
    ConfigScanner scanner(text.data(), text.size());
    // One entry each for version, 1.0, a, =, s and the semicolon. The comment after = spans two
    // line ends, which moves the count from 4 to 6.
    const int lines[] = {3, 3, 4, 4, 6, 6};
    for (int expected : lines)
    {
        ASSERT_NE(scanner.Next(), ConfigToken::EndOfFile);
        EXPECT_EQ(scanner.Line(), expected) << scanner.Text();
    }
    EXPECT_EQ(scanner.Next(), ConfigToken::EndOfFile);
    EXPECT_EQ(scanner.Line(), 7);
    // Reading past the end is allowed and gives EndOfFile again.
    EXPECT_EQ(scanner.Next(), ConfigToken::EndOfFile);
}

TEST(ConfigScanner, ZeroBytesNeverReachATokenText)
{
    // The explicit length keeps the zero bytes, and 24 takes in the literal's closing zero as
    // well. A zero separates words and breaks off a quoted string, so the quotes around c and d
    // are skipped and the two come out as plain words.
    const std::string text("version 1.0 a\0b \"c\0d\" e", 24);
    EXPECT_EQ(Scan(text), "V:version F:1.0 S:a S:b S:c S:d S:e");
}
