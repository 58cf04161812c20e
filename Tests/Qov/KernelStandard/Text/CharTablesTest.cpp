/*
 * Checks the Windows-1252 case tables, the comparison and hash that ignore case, and the
 * conversions to and from UTF-16. The expected case tables are built here from a separate list of
 * letter pairs, and all 256 bytes are then compared with them. The conversion test sends the bytes
 * 1 to 255 to UTF-16 and back, then tries small buffers, explicit lengths and characters that have
 * no Windows-1252 code.
 */
#include "Qov/KernelStandard/Text/CharTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    // Every case pair of Windows-1252, independently of the tables' own construction.
    struct Pair
    {
        unsigned upper, lower;
    };

    std::vector<Pair> AllPairs()
    {
        // These four do not follow the distance of 32 that the loops below use: 0x8A and 0x9A are
        // 16 apart, 0x9F and 0xFF are 96.
        std::vector<Pair> pairs = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};
        for (unsigned c = 'A'; c <= 'Z'; ++c)
            pairs.push_back({c, c + 32});
        // 0xD7 is the multiplication sign and its counterpart 0xF7 the division sign, so 31 codes
        // give 30 pairs.
        for (unsigned c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7)
                pairs.push_back({c, c + 32});
        return pairs;
    }
}

TEST(CharTables, CaseTablesPairExactlyTheLettersOfWindows1252)
{
    const std::vector<Pair> pairs = AllPairs();
    ASSERT_EQ(pairs.size(), 4u + 26u + 30u);
    unsigned char expectedLower[256], expectedUpper[256];
    // Starts with each byte mapped to itself, so a byte that belongs to no pair is expected to
    // stay unchanged.
    for (unsigned c = 0; c < 256; ++c)
        expectedLower[c] = expectedUpper[c] = static_cast<unsigned char>(c);
    for (const Pair& p : pairs)
    {
        expectedLower[p.upper] = static_cast<unsigned char>(p.lower);
        expectedUpper[p.lower] = static_cast<unsigned char>(p.upper);
    }
    for (unsigned c = 0; c < 256; ++c)
    {
        // Plain char may be signed; without the cast, bytes from 0x80 up would compare as negative
        // numbers.
        EXPECT_EQ(static_cast<unsigned char>(Qov::ToLower1252(static_cast<char>(c))), expectedLower[c]) << c;
        EXPECT_EQ(static_cast<unsigned char>(Qov::ToUpper1252(static_cast<char>(c))), expectedUpper[c]) << c;
    }
    // The signs, sharp s and micro sign have no other case.
    for (unsigned c : {0xD7u, 0xF7u, 0xDFu, 0xB5u})
        EXPECT_EQ(static_cast<unsigned char>(Qov::ToUpper1252(static_cast<char>(c))), c);

    char text[] = "Ab\xC0\xE0\x8A\xFF";
    Qov::ToUpper1252(text);
    EXPECT_STREQ(text, "AB\xC0\xC0\x8A\x9F");
    Qov::ToLower1252(text);
    EXPECT_STREQ(text, "ab\xE0\xE0\x9A\xFF");
}

TEST(CharTables, ComparisonAndHashIgnoringCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"Hello", "hELLO", 0}, {"\xC9t\xE9", "\xE9T\xC9", 0}, {"\x8C" "uvre", "\x9C" "UVRE", 0},
        {"abc", "abd", -1}, {"abc", "ab", 1}, {"", nullptr, 0}, {nullptr, "a", -1},
        {"Z", "\xE0", -1}, // by lower-case unsigned bytes: 'z' < 0xE0
        {"_", "a", -1},    // '_' (0x5F) sorts before letters, as they are folded to lower case
    };
    for (const Case& c : cases)
    {
        const int r = Qov::CompareNoCase(c.a, c.b);
        // Only the sign of the result is relied on, so it is reduced to -1, 0 or 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
        EXPECT_EQ(Qov::EqualsNoCase(c.a, c.b), c.sign == 0);
        // Null compares equal to the empty text, but the hash is checked only for real strings.
        if (c.sign == 0 && c.a != nullptr && c.b != nullptr)
        {
            EXPECT_EQ(Qov::HashNoCase(c.a), Qov::HashNoCase(c.b)) << c.a;
        }
    }
    EXPECT_EQ(Qov::CompareNoCaseN("abcX", "ABCy", 3), 0);
    // The fourth characters, 'x' and 'y' after folding, now take part.
    EXPECT_NE(Qov::CompareNoCaseN("abcX", "ABCy", 4), 0);
    EXPECT_NE(Qov::HashNoCase("abc"), Qov::HashNoCase("abd"));
}

TEST(CharTables, Utf16Conversions)
{
    // Every byte survives the round trip, the unassigned ones included.
    std::string all;
    // Starts at 1 because length -1 means "up to the terminator", and a zero byte would end the
    // text. Byte c therefore sits at index c - 1.
    for (unsigned c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    std::u16string wide(all.size() + 1, u'\0');
    ASSERT_EQ(Qov::Cp1252ToUtf16(all.c_str(), -1, wide.data(), wide.size()), all.size());
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
    EXPECT_EQ(wide[0x9F - 1], u'\u0178');
    EXPECT_EQ(wide[0xE9 - 1], u'\u00E9');
    std::string back(all.size() + 1, '\0');
    ASSERT_EQ(Qov::Utf16To1252(wide.c_str(), -1, back.data(), back.size()), all.size());
    back.resize(all.size());
    EXPECT_EQ(back, all);

    EXPECT_EQ(Qov::From16To1252(u'\u2122'), '\x99');
    EXPECT_EQ(Qov::From16To1252(u'\u0100'), '?');
    EXPECT_EQ(Qov::From1252To16('\x80'), u'\u20AC');

    // Output is cut at the capacity but always terminated; the result tells the full size.
    char small[4];
    // Four bytes hold three characters and the terminator, while the result still reports all 6.
    EXPECT_EQ(Qov::Utf16To1252(u"abcdef", -1, small, sizeof small), 6u);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(Qov::Utf16To1252(u"abcdef", 2, small, sizeof small), 2u);
    EXPECT_STREQ(small, "ab");
    // The surrogate pair becomes a single '?', so three UTF-16 units give 2 characters.
    EXPECT_EQ(Qov::Utf16To1252(u"\U0001F600x", -1, small, sizeof small), 2u);
    EXPECT_STREQ(small, "?x");
    // Null input still writes the terminator, which clears the "?x" left in the buffer.
    EXPECT_EQ(Qov::Utf16To1252(nullptr, -1, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}
