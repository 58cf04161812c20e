/*
 * Checks the text side of a message box with plain strings and numbers, without opening a window.
 * A report is cut to a number of lines, wrapped to a column width, laid out with its buttons for a
 * screen size, and scrolled, and each stage is called on its own. The layout takes raw text and
 * gives back wrapped lines with their rectangles, while the scroll state works from just a line
 * count and a visible count.
 */
#include "Qov/Platform/MessageBox.h"
#include "Qov/Platform/MessageBoxLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Qov::Platform::BoxRect;
using Qov::Platform::FitMessageLines;
using Qov::Platform::MessageBoxLayout;
using Qov::Platform::MessageScroll;
using Qov::Platform::WrapMessageText;

// A report longer than the display keeps its first lines and says how many more there were, so that the box and
// its buttons stay on the screen.
TEST(MessageBoxText, ALongTextKeepsItsFirstLinesAndCountsTheRest)
{
    // The notice takes one of the allowed lines: five lines in 3 keep two and count 5 - 2 = 3
    // more. A newline at the end starts no further line, so "a\nb\nc\n" still fits in 3. A limit
    // of 0 still gives one line of text and the notice.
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

    // With 30 lines allowed, 29 are kept (0 to 28) and the notice counts 120 - 29 = 91.
    std::string report;
    for (int i = 0; i < 120; ++i)
        report += "line " + std::to_string(i) + "\n";
    const std::string fitted = FitMessageLines(report, 30);
    EXPECT_EQ(fitted.substr(0, 14), "line 0\nline 1\n");
    EXPECT_NE(fitted.find("line 28\n... and 91 more lines"), std::string::npos) << fitted;
}

TEST(MessageBoxText, LinesBreakAtBlanksOrAtTheirWidth)
{
    // The blank at a break is dropped, and "abc def" may fill all 7 columns. A word longer than a
    // whole line does not move down but is cut where the line is full: "a bcde", then "fghij". A
    // tab counts as one blank, a carriage return vanishes, an empty line in the middle stays, and
    // empty text gives no lines at all.
    const struct {
        const char* text;
        int columns;
        std::vector<std::string> lines;
    } rows[] = {
        {"abc def ghi", 7, {"abc def", "ghi"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a bcdefghij", 6, {"a bcde", "fghij"}},
        {"one\r\ntwo\n", 10, {"one", "two"}},
        {"\ttab\n\nafter", 10, {" tab", "", "after"}},
        {"", 10, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WrapMessageText(row.text, row.columns), row.lines) << row.text << " in " << row.columns;
}

// Whatever the screen and the report, the box fits the screen, the buttons sit inside it below the text, and the
// text area shows as many whole lines as there is room for: the rest scrolls.
TEST(MessageBoxLayout, TheBoxFitsTheScreenWithItsButtonsShowing)
{
    // Lines run up to 170 characters, so that wrapping is exercised as well as the number of
    // lines.
    std::string report;
    for (int i = 0; i < 200; ++i)
        report += "frame " + std::to_string(i) + ": " + std::string(size_t(i % 160), 'x') + "\n";
    const int labels[] = {64, 72};
    const struct {
        int width, height;
    } screens[] = {{1024, 768}, {640, 480}, {1920, 1080}, {320, 200}};
    for (const std::string& text : {report, std::string("A fatal error has occurred.\n\nDescription:\nshort")})
        for (const auto& screen : screens)
        {
            SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", " +
                         std::to_string(text.size()) + " bytes");
            const MessageBoxLayout l = MessageBoxLayout::Make(text, 2, labels, screen.width, screen.height, 6, 15);
            EXPECT_GE(l.box.x, 0);
            EXPECT_GE(l.box.y, 0);
            EXPECT_LE(l.box.x + l.box.width, screen.width);
            EXPECT_LE(l.box.y + l.box.height, screen.height);
            EXPECT_LE(l.columns, MessageBoxLayout::kMaxColumns);
            for (const std::string& line : l.lines)
                EXPECT_LE(int(line.size()), l.columns);
            // The height is an exact multiple of the line height, 15, so no line is cut in half at
            // the bottom.
            EXPECT_EQ(l.text.height, l.visibleLines * 15);
            EXPECT_LE(l.text.x + l.text.width, l.box.width);
            const bool scrolls = l.visibleLines < int(l.lines.size());
            // The scroll bar takes up width exactly when some lines are hidden.
            EXPECT_EQ(l.bar.width > 0, scrolls);
            if (screen.height >= 200)
            {
                // The short text has 47 bytes and the report thousands, so 100 tells them apart.
                EXPECT_EQ(scrolls, text.size() > 100) << "only the long report scrolls";
            }
            ASSERT_EQ(l.buttonCount, 2);
            for (const BoxRect& b : l.buttons)
            {
                // Text and buttons are measured from the box's own corner, which is why they are
                // compared with its size and not with its place on the screen.
                EXPECT_GE(b.y, l.text.y + l.text.height) << "a button under the text";
                EXPECT_GE(b.x, 0);
                EXPECT_LE(b.x + b.width, l.box.width);
                EXPECT_LE(b.y + b.height, l.box.height);
            }
            // Buttons run from left to right without overlapping.
            EXPECT_LE(l.buttons[0].x + l.buttons[0].width, l.buttons[1].x);
        }
}

TEST(MessageBoxLayout, TheTextScrollsByLinePageWheelAndEnds)
{
    MessageScroll scroll(100, 10);
    // The steps share one scroll state, so each expected line builds on the step before and the
    // order matters. With 10 of 100 lines showing, the first line stays within 0 to 90. A page
    // moves 9 lines, keeping one in view (1 to 10, 90 to 81), and a wheel notch moves 3 (10 to 16
    // for two). The result of a step tells whether the first line changed.
    const struct {
        const char* step;
        bool (*act)(MessageScroll&);
        bool changed;
        int first;
    } steps[] = {
        {"up at the top", [](MessageScroll& s) { return s.Press(MessageScroll::Key::kUp); }, false, 0},
        {"down", [](MessageScroll& s) { return s.Press(MessageScroll::Key::kDown); }, true, 1},
        {"page down", [](MessageScroll& s) { return s.Press(MessageScroll::Key::kPageDown); }, true, 10},
        {"wheel down", [](MessageScroll& s) { return s.Wheel(2); }, true, 16},
        {"end", [](MessageScroll& s) { return s.Press(MessageScroll::Key::kEnd); }, true, 90},
        {"down at the end", [](MessageScroll& s) { return s.Press(MessageScroll::Key::kDown); }, false, 90},
        {"wheel past the end", [](MessageScroll& s) { return s.Wheel(5); }, false, 90},
        {"page up", [](MessageScroll& s) { return s.Press(MessageScroll::Key::kPageUp); }, true, 81},
        {"wheel up", [](MessageScroll& s) { return s.Wheel(-1); }, true, 78},
        {"home", [](MessageScroll& s) { return s.Press(MessageScroll::Key::kHome); }, true, 0},
    };
    for (const auto& step : steps)
    {
        EXPECT_EQ(step.act(scroll), step.changed) << step.step;
        EXPECT_EQ(scroll.First(), step.first) << step.step;
    }

    // Starting at -1 shows up an output that is never written. The thumb's share of the track is
    // the visible share of the text: 200 * 10 / 100 = 20.
    int offset = -1, length = -1;
    scroll.Thumb(200, offset, length);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 20);
    scroll.Press(MessageScroll::Key::kEnd);
    scroll.Thumb(200, offset, length);
    EXPECT_EQ(offset + length, 200) << "the thumb reaches the track's end with the last line";

    // Fewer lines than the view holds leave 0 as the only first line, and the thumb fills the
    // track.
    MessageScroll fits(5, 10);
    EXPECT_FALSE(fits.Press(MessageScroll::Key::kEnd)) << "a text that fits does not scroll";
    fits.Thumb(200, offset, length);
    EXPECT_EQ(length, 200);
}
