/*
 * Checks the conversion between a GUID and its 36-character text, and also its hash and zero test.
 * Two parsers are held to different rules: Parse takes what it can from any text and zeroes the
 * rest, while TryParse accepts the exact form or reports failure and leaves its output alone.
 */
#include "Qov/KernelStandard/Plugins/Guid.h"

#include <gtest/gtest.h>

#include <string>

using Qov::Guid;

namespace
{
    // Copies the characters into a string, so they outlive the temporary that Format returns.
    std::string Text(const Guid& g)
    {
        return g.Format().Text();
    }

    // All sixteen bytes differ, so swapped or misplaced bytes show up in the text and the hash.
    const Guid kSample{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
}

TEST(Guid, TextFormIsUpperCaseWithFieldsInMemoryOrder)
{
    EXPECT_EQ(Text(kSample), "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(Text(Guid{}), "00000000-0000-0000-0000-000000000000");
}

TEST(Guid, ParseRoundTripsAndIgnoresCase)
{
    const Guid samples[] = {kSample, Guid{}, Guid{0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}},
                            Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}};
    for (const Guid& g : samples)
    {
        Guid back;
        back.Parse(Text(g).c_str());
        EXPECT_EQ(back, g) << Text(g);
    }
    Guid lower;
    lower.Parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    EXPECT_EQ(lower, kSample);
}

TEST(Guid, ParseWithoutValidationStopsFieldsAtForeignCharacters)
{
    struct Case
    {
        const char* text;
        Guid expected;
    };
    // In the first case the Z ends the field after two digits, giving 0x12 and not 0x12000000. In
    // the second, 0G gives the byte 0 and the 05 after it is still read.
    const Case cases[] = {
        // A non-hexadecimal character ends its field; the fields after it are still read at their positions.
        {"12Z45678-0001-0002-0304-05060708090A", Guid{0x12, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}}},
        {"00000001-0002-0003-0G05-060708090A0B", Guid{1, 2, 3, {0, 5, 6, 7, 8, 9, 10, 11}}},
        // Short, empty and null texts leave the missing fields zero and never read past the end.
        {"00000001-0002", Guid{1, 2, 0, {}}},
        {"", Guid{}},
        {nullptr, Guid{}},
        // Characters beyond the 36 of the text form are ignored.
        {"00000001-0002-0003-0405-060708090A0BFFFF", Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}},
    };
    for (const Case& c : cases)
    {
        // Starts with non-zero fields, so one that Parse failed to reset would show.
        Guid g{0xDEAD, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
        g.Parse(c.text);
        EXPECT_EQ(g, c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(Guid, TryParseAcceptsOnlyTheExactTextForm)
{
    Guid g;
    EXPECT_TRUE(Guid::TryParse("0a1b2c3d-4e5f-6071-8293-A4B5C6D7E8F9", g));
    EXPECT_EQ(g, kSample);
    // Besides null, empty and unrelated text, these are one character short, one too long, a wrong
    // separator and a G among the digits.
    const char* bad[] = {nullptr, "", "Render", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F",
                         "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F90", "0A1B2C3D_4E5F-6071-8293-A4B5C6D7E8F9",
                         "0A1B2C3D-4E5F-6071-829G-A4B5C6D7E8F9"};
    for (const char* text : bad)
    {
        // Starts as a known value to show that a failed parse does not write to it.
        Guid out = kSample;
        EXPECT_FALSE(Guid::TryParse(text, out)) << (text ? text : "(null)");
        EXPECT_EQ(out, kSample);
    }
}

TEST(Guid, HashIsTheXorOfTheFourLittleEndianWords)
{
    // Words: 0x0A1B2C3D, 0x60714E5F, 0xB5A49382, 0xF9E8D7C6.
    EXPECT_EQ(kSample.Hash(), 0x0A1B2C3Du ^ 0x60714E5Fu ^ 0xB5A49382u ^ 0xF9E8D7C6u);
    EXPECT_EQ(Guid{}.Hash(), 0u);
    EXPECT_TRUE(Guid{}.IsZero());
    // Only the last byte is set, so a test that stopped early would wrongly report zero.
    EXPECT_FALSE((Guid{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}).IsZero());
}
