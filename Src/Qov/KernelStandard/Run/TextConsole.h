#pragma once
#include <cstddef>
#include <cstdint>

namespace Qov
{
    // A small grid of text lines for on-screen and debugging output. Writing past the last line reuses the
    // oldest one, so the grid always holds the most recent lines.
    class TextConsole
    {
    public:
        // The monochrome target: four interleaved banks of 8192 bytes, 90 bytes (720 pixels) per pixel row.
        static constexpr size_t kBankSize = 8192;
        static constexpr size_t kBufferSize = 4 * kBankSize;
        static constexpr int kBytesPerRow = 90;
        static constexpr int kBytesPerTextRow = 180;
        static constexpr int kPrintfCapacity = 1024;

        TextConsole(int width, int height);
        ~TextConsole();
        TextConsole(const TextConsole&) = delete;
        TextConsole& operator=(const TextConsole&) = delete;

        void Clear();
        void Write(const char* text);
        // Formats into 1024 characters; longer output is cut there.
        void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

        // Draws every line, oldest first, with its top-left character at (column, row) in character cells.
        // Characters that would fall outside the buffer are not drawn. The buffer holds kBufferSize bytes.
        void DrawToMonochromeBuffer(int column, int row, uint8_t* buffer) const;

        int GetWidth() const { return m_width; }
        int GetHeight() const { return m_height; }
        // The characters of the line `age` lines after the oldest (0 is the oldest); width characters long.
        const char* GetLine(int age) const;

        static const uint8_t kFont[256][8];

    private:
        void NewLine();

        int m_width;
        int m_height;
        char* m_grid;
        int m_cursor = 0;     // index into the grid
        int m_top = 0;        // the oldest line
        int m_lineEnd = 0;    // index just past the cursor's line
    };
}
