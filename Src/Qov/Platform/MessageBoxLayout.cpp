/*
 * Turns a message text, a screen size and a font size into the rectangles of a message box, and
 * keeps the scroll position of a text too tall for it. Make wraps the text first, since the number
 * of lines decides whether a scroll bar is needed and how tall the box gets. MessageScroll takes
 * the resulting line counts and holds its first line between 0 and MaxFirst().
 */
#include "Qov/Platform/MessageBoxLayout.h"

#include <algorithm>
#include <cstdint>

namespace Qov::Platform
{
    std::vector<std::string> WrapMessageText(const std::string& text, int columns)
    {
        const size_t width = size_t(std::max(columns, 1));
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < text.size())
        {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::replace(line.begin(), line.end(), '\t', ' ');
            while (line.size() > width)
            {
                // A blank at index width still counts, as the line before it is then exactly full.
                // With width 10, "hello brave world" is cut at 5 into "hello", then "brave" and
                // "world"; when the last blank lies before width / 2 the word is split at width
                // instead.
                size_t cut = line.rfind(' ', width);
                if (cut == std::string::npos || cut < width / 2)
                    cut = width;
                lines.push_back(line.substr(0, cut));
                // The blank at the cut is dropped so the next line does not start with it. Each
                // pass removes at least one character, which ends the loop.
                line.erase(0, cut < line.size() && line[cut] == ' ' ? cut + 1 : cut);
            }
            lines.push_back(line);
        }
        return lines;
    }

    MessageBoxLayout MessageBoxLayout::Make(const std::string& text, int buttonCount, const int* labelWidths,
                                            int screenWidth, int screenHeight, int charWidth, int lineHeight)
    {
        MessageBoxLayout layout;
        charWidth = std::max(charWidth, 1);
        lineHeight = std::max(lineHeight, 1);
        layout.buttonCount = std::clamp(buttonCount, 0, 2);
        const int buttonHeight = lineHeight + 12;
        int buttonsWidth = 0;
        int widths[2] = {};
        for (int i = 0; i < layout.buttonCount; ++i)
        {
            widths[i] = std::max(80, labelWidths[i] + 24);
            buttonsWidth += widths[i] + (i ? kGap : 0);
        }

        // The widest and tallest box the screen leaves room for; on a tiny screen the box takes all of it.
        const int maxWidth = std::max(screenWidth - 2 * kScreenRoom, std::min(screenWidth, 200));
        const int maxHeight = std::max(screenHeight - 2 * kScreenRoom, std::min(screenHeight, 120));
        // Room for a scroll bar is set aside even when none is shown, so the wrapping need not be
        // redone once the line count is known. A 1920 pixel wide screen and 6 pixel characters
        // give (1888 - 24 - 10 - 14) / 6 = 306, held to 100.
        layout.columns = std::clamp((maxWidth - 2 * kMargin - kGap - kScrollBar) / charWidth, 10, kMaxColumns);
        layout.lines = WrapMessageText(text, layout.columns);
        // An empty text has no lines but still gets the height of one; this also keeps the clamp's
        // upper bound from falling below its lower.
        const int lineCount = std::max(int(layout.lines.size()), 1);
        const int textRoom = maxHeight - 2 * kMargin - kGap - buttonHeight;
        layout.visibleLines = std::clamp(textRoom / lineHeight, 1, lineCount);
        const bool scrolls = layout.visibleLines < lineCount;

        size_t longest = 0;
        for (const std::string& line : layout.lines)
            longest = std::max(longest, line.size());
        const int textWidth = std::max(int(longest), 20) * charWidth;
        const int contentWidth = std::max(textWidth + (scrolls ? kGap + kScrollBar : 0), buttonsWidth);
        layout.box.width = std::min(contentWidth + 2 * kMargin, std::max(screenWidth, 1));
        layout.box.height = std::min(2 * kMargin + layout.visibleLines * lineHeight + kGap + buttonHeight,
                                     std::max(screenHeight, 1));
        layout.box.x = std::max((screenWidth - layout.box.width) / 2, 0);
        layout.box.y = std::max((screenHeight - layout.box.height) / 2, 0);

        const int inner = layout.box.width - 2 * kMargin;
        layout.text = {kMargin, kMargin, scrolls ? inner - kGap - kScrollBar : inner, layout.visibleLines * lineHeight};
        if (scrolls)
            layout.bar = {layout.box.width - kMargin - kScrollBar, kMargin, kScrollBar, layout.text.height};
        // The buttons sit on the box's lower edge whatever the text above them does.
        int x = (layout.box.width - buttonsWidth) / 2;
        const int y = layout.box.height - kMargin - buttonHeight;
        for (int i = 0; i < layout.buttonCount; ++i)
        {
            layout.buttons[i] = {x, y, widths[i], buttonHeight};
            x += widths[i] + kGap;
        }
        return layout;
    }

    MessageScroll::MessageScroll(int lineCount, int visibleLines)
        : m_count(std::max(lineCount, 0)), m_visible(std::max(visibleLines, 1))
    {
    }

    bool MessageScroll::ScrollBy(int lines)
    {
        const int first = std::clamp(m_first + lines, 0, MaxFirst());
        const bool changed = first != m_first;
        m_first = first;
        return changed;
    }

    bool MessageScroll::Press(Key key)
    {
        // A page keeps one line of the previous view in sight.
        const int page = std::max(m_visible - 1, 1);
        switch (key)
        {
        case Key::kUp:
            return ScrollBy(-1);
        case Key::kDown:
            return ScrollBy(1);
        case Key::kPageUp:
            return ScrollBy(-page);
        case Key::kPageDown:
            return ScrollBy(page);
        case Key::kHome:
            return ScrollBy(-m_first);
        case Key::kEnd:
            return ScrollBy(MaxFirst() - m_first);
        }
        return false;
    }

    void MessageScroll::Thumb(int track, int& offset, int& length) const
    {
        if (m_count <= m_visible || track <= 0)
        {
            offset = 0;
            length = std::max(track, 0);
            return;
        }
        length = std::clamp(int(std::int64_t(track) * m_visible / m_count), std::min(track, 12), track);
        offset = int(std::int64_t(track - length) * m_first / MaxFirst());
    }
}
