/*
 * Keeps recent text in a fixed ring of lines and paints it into the monochrome frame buffer. Text
 * reaches the grid through Write, which Printf feeds with formatted output; NewLine moves the
 * cursor on and recycles the oldest line once the ring is full. Cursor, line end and oldest line
 * change together, and GetLine turns an age into a grid line for drawing.
 */
#include "Qov/KernelStandard/Run/TextConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Qov
{
    TextConsole::TextConsole(int width, int height)
        : m_width(width > 0 ? width : 1), m_height(height > 0 ? height : 1),
          m_grid(new char[static_cast<size_t>(m_width) * static_cast<size_t>(m_height)])
    {
        Clear();
    }

    TextConsole::~TextConsole() { delete[] m_grid; }

    void TextConsole::Clear()
    {
        std::memset(m_grid, ' ', static_cast<size_t>(m_width) * static_cast<size_t>(m_height));
        m_cursor = 0;
        m_top = 0;
        m_lineEnd = m_width;
    }

    void TextConsole::NewLine()
    {
        int line = (m_lineEnd / m_width) % m_height;   // the line after the cursor's

        if (line == m_top)
        {
            m_top = (m_top + 1) % m_height;
            std::memset(m_grid + static_cast<size_t>(line) * static_cast<size_t>(m_width), ' ',
                        static_cast<size_t>(m_width));
        }
        m_cursor = line * m_width;
        m_lineEnd = m_cursor + m_width;
    }

    void TextConsole::Write(const char* text)
    {
        if (!text)
            return;
        for (; *text; ++text)
        {
            if (*text == '\n')
            {
                NewLine();
                continue;
            }
            m_grid[m_cursor++] = *text;
            // Advancing as soon as a line is full keeps the cursor inside the grid for the next
            // character.
            if (m_cursor == m_lineEnd)
                NewLine();
        }
    }

    void TextConsole::Printf(const char* format, ...)
    {
        char text[kPrintfCapacity];
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (n > 0)
            Write(text);
    }

    const char* TextConsole::GetLine(int age) const
    {
        int line = (m_top + age % m_height + m_height) % m_height;
        return m_grid + static_cast<size_t>(line) * static_cast<size_t>(m_width);
    }

    void TextConsole::DrawToMonochromeBuffer(int column, int row, uint8_t* buffer) const
    {
        if (!buffer)
            return;
        for (int age = 0; age < m_height; ++age)
        {
            const char* line = GetLine(age);
            for (int x = 0; x < m_width; ++x)
            {
                long long col = static_cast<long long>(column) + x;
                long long base = col + static_cast<long long>(row + age) * kBytesPerTextRow;
                // Nothing wraps into the next pixel row or past a bank.
                if (col < 0 || col >= kBytesPerRow || base < 0 || base + kBytesPerRow >= static_cast<long long>(kBankSize))
                    continue;
                // The glyph's eight rows go to banks 0 to 3 and then again 90 bytes further on:
                // row 5 lands in bank 1 at base + 90.
                const uint8_t* glyph = kFont[static_cast<uint8_t>(line[x])];
                for (int r = 0; r < 8; ++r)
                    buffer[static_cast<size_t>(r % 4) * kBankSize + static_cast<size_t>(base) + static_cast<size_t>(r / 4) * kBytesPerRow] = glyph[r];
            }
        }
    }
}
