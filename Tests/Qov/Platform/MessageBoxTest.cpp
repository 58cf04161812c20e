#include "Qov/Platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>

using Qov::Platform::FitMessageLines;

// A report longer than the display keeps its first lines and says how many more there were, so that the box and
// its buttons stay on the screen.
TEST(MessageBoxText, ALongTextKeepsItsFirstLinesAndCountsTheRest)
{
    const struct {
        const char* text;
        int maxLines;
        const char* fitted;
    } rows[] = {
        {"a\nb\nc", 3, "a\nb\nc"},
        {"a\nb\nc\n", 3, "a\nb\nc\n"},
        {"a\nb\nc\nd\ne", 3, "a\nb\n... and 3 more lines"},
        {"a\nb\nc\nd\ne\n", 4, "a\nb\nc\n... and 2 more lines"},
        {"a\nb\nc", 0, "a\n... and 2 more lines"},
        {"", 2, ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FitMessageLines(row.text, row.maxLines), row.fitted) << row.text << " in " << row.maxLines;

    std::string report;
    for (int i = 0; i < 120; ++i)
        report += "line " + std::to_string(i) + "\n";
    const std::string fitted = FitMessageLines(report, 30);
    EXPECT_EQ(fitted.substr(0, 14), "line 0\nline 1\n");
    EXPECT_NE(fitted.find("line 28\n... and 91 more lines"), std::string::npos) << fitted;
}
