#include "Qov/KernelStandard/Run/TextConsole.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Qov::TextConsole;

namespace
{
    std::vector<std::string> Lines(const TextConsole& c)
    {
        std::vector<std::string> out;
        for (int i = 0; i < c.GetHeight(); ++i)
            out.emplace_back(c.GetLine(i), static_cast<size_t>(c.GetWidth()));
        return out;
    }
    using L = std::vector<std::string>;
}

TEST(TextConsole, WritesWrapAndKeepTheMostRecentLines)
{
    TextConsole c(4, 3);
    EXPECT_EQ(Lines(c), (L{"    ", "    ", "    "}));
    c.Write("ab\ncd");
    EXPECT_EQ(Lines(c), (L{"ab  ", "cd  ", "    "}));
    // A full line ends there and the next character starts a new line.
    c.Write("efgh");
    EXPECT_EQ(Lines(c), (L{"ab  ", "cdef", "gh  "}));
    // Past the last line the oldest line is reused, blanked.
    c.Write("\nxy");
    EXPECT_EQ(Lines(c), (L{"cdef", "gh  ", "xy  "}));
    c.Write("\n\n\nz");
    EXPECT_EQ(Lines(c), (L{"    ", "    ", "z   "}));
    c.Clear();
    EXPECT_EQ(Lines(c), (L{"    ", "    ", "    "}));
}

TEST(TextConsole, PrintfIsBoundedAndDrawsGlyphsIntoTheBanks)
{
    TextConsole c(3, 2);
    c.Printf("%d", 42);
    EXPECT_EQ(Lines(c), (L{"42 ", "   "}));
    std::string longText(5000, 'x');
    TextConsole big(80, 2);
    big.Printf("%s", longText.c_str());   // cut at 1023 characters = 12 full lines and 63 more
    EXPECT_EQ(std::string(big.GetLine(1), 80), std::string(63, 'x') + std::string(17, ' '));

    std::vector<uint8_t> buffer(TextConsole::kBufferSize, 0);
    c.DrawToMonochromeBuffer(5, 1, buffer.data());
    const uint8_t* glyph = TextConsole::kFont[static_cast<uint8_t>('4')];
    for (int r = 0; r < 8; ++r)
    {
        size_t at = static_cast<size_t>(r % 4) * TextConsole::kBankSize + 5 + 180 + static_cast<size_t>(r / 4) * 90;
        EXPECT_EQ(buffer[at], glyph[r]) << "row " << r;
    }
    EXPECT_NE(std::vector<uint8_t>(glyph, glyph + 8), std::vector<uint8_t>(8, 0));

    // Cells past the right edge or the bank's end are not drawn.
    std::vector<uint8_t> edge(TextConsole::kBufferSize, 0);
    c.DrawToMonochromeBuffer(89, 44, edge.data());
    c.DrawToMonochromeBuffer(-10, -10, edge.data());
    c.DrawToMonochromeBuffer(0, 46, edge.data());   // its lower pixel rows would pass the bank's end
    const uint8_t* four = TextConsole::kFont[static_cast<uint8_t>('4')];
    EXPECT_EQ(edge[static_cast<size_t>(89) + 44 * 180 + 3 * TextConsole::kBankSize], four[3]);
    EXPECT_EQ(edge[static_cast<size_t>(90) + 44 * 180], 0);   // the '2' would wrap into the next pixel row
    for (size_t at = 46 * 180; at < TextConsole::kBankSize; ++at)
        EXPECT_EQ(edge[at], 0) << at;
}
