/*
 * Pins the text forms of config numbers and the rules for reading them back, mostly in tables of
 * input and expected result. The formatters must give the same characters whatever the locale,
 * since saved files and checksums are built from them. The parsers take the longest valid prefix
 * and give zero when there is none. Truncation turns a float that no int32 holds into INT32_MIN,
 * whereas narrowing refuses such a number and leaves the target alone.
 */
#include "Qov/KernelStandard/Config/ConfigNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace Qov;

TEST(ConfigNumber, FloatTextFollowsTheStoredFormat)
{
    // Seven significant digits are kept, and trailing zeros are dropped while the point stays. In
    // this table 0.1 up to 9999999 stay fixed, while 0.05 and 12345678 take a three-digit
    // exponent. 99999999 is no float: it rounds to 100000000 before formatting, hence 1.e+008.
    const struct { float value; const char* text; } cases[] = {
        {1.0f, "1.0"},
        {0.5f, "0.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1234567.0f, "1234567.0"},
        {0.05f, "5.e-002"},
        {12345678.0f, "1.234568e+007"},
        {-5.5f, "-5.5"},
        {0.1f, "0.1"},
        {0.15f, "0.15"},
        {3.14159265f, "3.141593"},
        {1e-10f, "1.e-010"},
        {-2.5e-5f, "-2.5e-005"},
        {3.4028235e38f, "3.402823e+038"},
        {9999999.0f, "9999999.0"},
        {99999999.0f, "1.e+008"},
        {0.123456789f, "0.1234568"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(FormatConfigFloat(c.value).c_str(), c.text) << c.value;
}

TEST(ConfigNumber, FixedAndVersionTexts)
{
    EXPECT_STREQ(FormatConfigFloatFixed(2.5f).c_str(), "2.500000");
    EXPECT_STREQ(FormatConfigFloatFixed(-0.125f).c_str(), "-0.125000");
    EXPECT_STREQ(FormatConfigFloatFixed(1e20f).c_str(), "100000002004087734272.000000");
    EXPECT_STREQ(FormatConfigVersion(1.0f).c_str(), "1.00");
    // 2.125 is exact in binary, so this is a true tie between 2.12 and 2.13, and the even digit
    // wins.
    EXPECT_STREQ(FormatConfigVersion(2.125f).c_str(), "2.12");
    EXPECT_STREQ(FormatConfigInt(-2147483647 - 1).c_str(), "-2147483648");
}

TEST(ConfigNumber, TextsDoNotFollowTheProcessLocale)
{
    // A locale with a decimal comma, when the machine has one; the texts must not change either way.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The next setlocale call may overwrite the returned text, so the name is copied before the
    // locale changes.
    std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_STREQ(FormatConfigFloat(1.5f).c_str(), "1.5");
    EXPECT_DOUBLE_EQ(ParseConfigDouble("2.25"), 2.25);
    // Restores the locale for tests that run later in the same process. The checks above are
    // EXPECTs, so this line is reached even when they fail.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ConfigNumber, IntegerParsingMatchesA32BitRuntime)
{
    // Base 0 picks the base from the prefix: 0x10 is 16 and 010 is 8, while 08 stops at the 8,
    // which is no octal digit, and gives 0. Values outside 32 bits clamp to the nearest limit,
    // even where long has 64 bits.
    const struct { const char* text; int base; int32_t value; } longs[] = {
        {"12", 10, 12},        {"  -7x", 10, -7},     {"+5", 10, 5},          {"0x10", 10, 0},
        {"0x10", 0, 16},       {"010", 0, 8},         {"08", 0, 0},           {"abc", 10, 0},
        {"", 0, 0},            {"-", 10, 0},          {"2147483647", 10, 2147483647},
        {"2147483648", 10, 2147483647},               {"-2147483648", 10, -2147483647 - 1},
        {"-99999999999999999999999", 10, -2147483647 - 1},
        {"0x", 0, 0},          {"0xg", 16, 0},
    };
    for (const auto& c : longs)
        EXPECT_EQ(ParseConfigLong(c.text, c.base), c.value) << c.text;

    // -1 and 4294967296 both give 0xFFFFFFFF, the first by wrapping and the second by clamping.
    const struct { const char* text; uint32_t value; } unsigneds[] = {
        {"0x10", 16u}, {"4294967295", 0xFFFFFFFFu}, {"4294967296", 0xFFFFFFFFu}, {"-1", 0xFFFFFFFFu},
        {"017", 15u},  {"  42 ", 42u},              {"x", 0u},
    };
    for (const auto& c : unsigneds)
        EXPECT_EQ(ParseConfigUnsigned(c.text, 0), c.value) << c.text;
}

TEST(ConfigNumber, FloatParsingTakesTheLongestPrefix)
{
    // 5.e-002 must parse because the formatter writes it. A second sign leaves no number, so +-1
    // is 0.
    const struct { const char* text; double value; } cases[] = {
        {"1.5", 1.5},   {" -0.25", -0.25}, {"+3", 3.0},  {"5.e-002", 0.05}, {"1e5", 1e5},
        {".5", 0.5},    {"2.5x", 2.5},     {"x", 0.0},   {"", 0.0},         {"+-1", 0.0},
        {"1e-999", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseConfigDouble(c.text), c.value) << c.text;
    // Overflow gives infinity and is not clamped, so the range has to be checked when the number
    // is narrowed.
    EXPECT_TRUE(std::isinf(ParseConfigDouble("1e999")));
}

TEST(ConfigNumber, TruncationTowardZero)
{
    EXPECT_EQ(TruncateConfigFloat(2.9f), 2);
    EXPECT_EQ(TruncateConfigFloat(-2.9f), -2);
    // A plain cast of this value or of NaN would be undefined in C++, so both need a defined
    // result of their own.
    EXPECT_EQ(TruncateConfigFloat(3e9f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(TruncateConfigFloat(std::numeric_limits<float>::quiet_NaN()), std::numeric_limits<int32_t>::min());
}

// A number bound for a whole-number field is taken only when the field holds its whole part; anything else is left
// for the reader to refuse, and the words name the key and the range.
TEST(ConfigNumber, NarrowingTakesOnlyNumbersTheFieldHolds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The limits apply after the fraction is cut: 2147483647.9 becomes 2147483647 and is taken,
    // while 2147483648.0 is refused.
    const struct
    {
        double value;
        bool taken;
        int32_t out;
    } cases[] = {
        {nan, false, 0},           {inf, false, 0},          {-inf, false, 0},
        {1e10, false, 0},          {-1e10, false, 0},        {2147483648.0, false, 0},
        {-2147483649.0, false, 0}, {2147483647.0, true, 2147483647},
        {2147483647.9, true, 2147483647}, {-2147483648.0, true, INT32_MIN}, {-2147483648.9, true, INT32_MIN},
        {double(2147483520.0f), true, 2147483520}, {12.9, true, 12}, {-3.5, true, -3}, {-0.5, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        // 77 is no expected result, so it shows that a refused number leaves the target untouched.
        int32_t out = 77;
        EXPECT_EQ(NarrowConfigNumber(c.value, out), c.taken);
        EXPECT_EQ(out, c.taken ? c.out : 77);
    }
    int32_t out = 0;
    EXPECT_FALSE(NarrowConfigNumber(361.0, out, 0, 360));
    EXPECT_TRUE(NarrowConfigNumber(360.5, out, 0, 360));
    EXPECT_EQ(out, 360);
    EXPECT_EQ(ConfigRangeFault("animSize", 6.4e48), "\"animSize\" 6.4e+48, outside -2147483648..2147483647");
    EXPECT_EQ(ConfigRangeFault("k", nan, 0, 360), "\"k\" nan, outside 0..360");
}
