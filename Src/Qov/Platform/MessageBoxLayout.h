#pragma once
// Where the parts of a message box go, and how its text scrolls: the box always fits the screen, its buttons stay
// visible below the text, and a text taller than the box scrolls inside it. Sizes are in pixels of a font whose
// characters are all one width.

#include <string>
#include <vector>

namespace Qov::Platform
{
    struct BoxRect
    {
        int x = 0, y = 0, width = 0, height = 0;
        bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
    };

    // The text's lines broken to at most columns characters each, at a blank where one falls in the second half
    // of the line; tabs become blanks and an ending line break adds no empty line.
    std::vector<std::string> WrapMessageText(const std::string& text, int columns);

    struct MessageBoxLayout
    {
        static constexpr int kMargin = 12;      // around the box's contents
        static constexpr int kGap = 10;         // between the text and the buttons or the scroll bar
        static constexpr int kScrollBar = 14;   // the scroll bar's width
        static constexpr int kScreenRoom = 16;  // kept free at the screen's edges
        static constexpr int kMaxColumns = 100; // a wider line is broken even on a wide screen

        BoxRect box;      // on the screen
        BoxRect text;     // the text area, in the box
        BoxRect bar;      // the scroll bar's track, in the box; empty when the whole text shows
        BoxRect buttons[2];
        int buttonCount = 0;
        int columns = 0;       // characters of a text line
        int visibleLines = 0;  // text lines the text area shows at once
        std::vector<std::string> lines;

        // Lays out text and buttons on a screen of the given size for a font of charWidth by lineHeight pixels;
        // labelWidths are the buttons' label widths in pixels.
        static MessageBoxLayout Make(const std::string& text, int buttonCount, const int* labelWidths, int screenWidth,
                                     int screenHeight, int charWidth, int lineHeight);
    };

    // The first text line shown, kept so that the text area never runs past the last line.
    class MessageScroll
    {
    public:
        enum class Key
        {
            kUp,
            kDown,
            kPageUp,
            kPageDown,
            kHome,
            kEnd
        };
        static constexpr int kWheelLines = 3;

        MessageScroll(int lineCount, int visibleLines);
        int First() const { return m_first; }
        int MaxFirst() const { return m_count > m_visible ? m_count - m_visible : 0; }
        // Each returns true when the first line shown changed.
        bool ScrollBy(int lines);
        bool Press(Key key);
        bool Wheel(int notches) { return ScrollBy(notches * kWheelLines); }
        // The thumb within a track of the given length: its offset and its length, at least a few pixels.
        void Thumb(int track, int& offset, int& length) const;

    private:
        int m_count;
        int m_visible;
        int m_first = 0;
    };
}
