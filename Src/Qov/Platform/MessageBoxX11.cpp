/*
 * Shows a modal message box on its own X connection and blocks until a button is chosen. The texts
 * are first turned into Latin-1, then MessageBoxLayout places the parts for the font and screen,
 * and an event loop feeds keys, clicks and wheel turns to a MessageScroll or to the choice of
 * button. Event handlers change state and report whether it needs a repaint; Paint then redraws
 * the whole box from that state. The display and font belong to the outer function, the window and
 * graphics context to X11Box, which must release them before the connection closes.
 */
#include "Qov/Platform/MessageBoxX11.h"

#include "Qov/Platform/MessageBoxLayout.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>

namespace Qov::Platform
{
    namespace
    {
        // The core fonts draw single bytes: characters past Latin-1 show as '?'.
        std::string Utf8ToLatin1(const char* text)
        {
            // A null text gives an empty string. Each character becomes one byte, so the layout
            // can count bytes as columns.
            std::string out;
            for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p;)
            {
                if (*p < 0x80)
                    out += char(*p++);
                else if ((*p == 0xC2 || *p == 0xC3) && (p[1] & 0xC0) == 0x80)
                {
                    // The lead byte supplies the top two bits and the next byte the lower six: C3
                    // A9 gives 0xC0 | 0x29 = 0xE9, the Latin-1 e with an acute accent.
                    out += char(((p[0] & 0x03) << 6) | (p[1] & 0x3F));
                    p += 2;
                }
                else
                {
                    // The continuation bytes are skipped with their lead byte, so a three-byte
                    // character such as the euro sign shows as one '?' and not three. The ending
                    // zero is no continuation byte, so a text cut off in mid-character stops
                    // there.
                    out += '?';
                    ++p;
                    while ((*p & 0xC0) == 0x80)
                        ++p;
                }
            }
            return out;
        }

        // A failed request (focus on a window a window manager has not shown yet) must not end the process the
        // way Xlib's own handler would.
        int IgnoreError(Display*, XErrorEvent*) { return 0; }

        // One box, shown once through Run. It borrows the display, the font and the labels, all of
        // which must outlive the call.
        class X11Box
        {
        public:
            X11Box(Display* display, XFontStruct* font) : m_display(display), m_font(font) {}

            // Measures the labels, lays out the box, opens the window and waits in Loop; returns
            // the chosen index, or -1 when Open fails. The count must be 1 or 2, as widths holds
            // two entries and the keys divide by the number of buttons.
            int Run(const std::string& title, const std::string& text, const std::string* labels, int count)
            {
                m_labels = labels;
                const int screen = DefaultScreen(m_display);
                int widths[2] = {};
                for (int i = 0; i < count; ++i)
                    widths[i] = XTextWidth(m_font, labels[i].c_str(), int(labels[i].size()));
                // The two extra pixels leave one free row above and one below the glyphs, which is
                // why Paint adds 1 to the ascent when it places a baseline.
                m_lineHeight = m_font->ascent + m_font->descent + 2;
                // The widest character's width is used, so a wrapped line fits its area even if
                // the font's characters differ in width.
                m_layout = MessageBoxLayout::Make(text, count, widths, DisplayWidth(m_display, screen),
                                                  DisplayHeight(m_display, screen), m_font->max_bounds.width,
                                                  m_lineHeight);
                m_scroll = MessageScroll(int(m_layout.lines.size()), m_layout.visibleLines);
                if (!Open(title, screen))
                    return -1;
                const int chosen = Loop();
                XDestroyWindow(m_display, m_window);
                XFreeGC(m_display, m_gc);
                // Waits until the server has handled the requests above, so that an error from
                // them arrives while IgnoreError is still installed.
                XSync(m_display, False);
                return chosen;
            }

        private:
            // Asks the default colour map for a colour given as 0xRRGGBB and returns its pixel
            // value, or the fallback when none can be had. X wants 16 bits a channel, and 257
            // spreads a byte over the full range: 0xE4 becomes 0xE4E4 and 0xFF becomes 0xFFFF.
            unsigned long Colour(unsigned rgb, unsigned long fallback)
            {
                XColor colour{};
                colour.red = std::uint16_t(((rgb >> 16) & 0xFF) * 257);
                colour.green = std::uint16_t(((rgb >> 8) & 0xFF) * 257);
                colour.blue = std::uint16_t((rgb & 0xFF) * 257);
                colour.flags = DoRed | DoGreen | DoBlue;
                const int screen = DefaultScreen(m_display);
                return XAllocColor(m_display, DefaultColormap(m_display, screen), &colour) ? colour.pixel : fallback;
            }

            // Creates the window and everything Paint needs: colours, graphics context and font.
            // It reads m_layout, so the layout must be made first.
            bool Open(const std::string& title, int screen)
            {
                const unsigned long black = BlackPixel(m_display, screen);
                const unsigned long white = WhitePixel(m_display, screen);
                m_face = Colour(0xE4E4E4, white);
                m_paper = white;
                m_ink = black;
                m_track = Colour(0xC8C8C8, white);
                m_thumb = Colour(0x707070, black);
                m_focus = Colour(0x2456B8, black);
                const BoxRect& box = m_layout.box;
                m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), box.x, box.y,
                                               unsigned(box.width), unsigned(box.height), 1, black, m_face);
                if (!m_window)
                    return false;
                XStoreName(m_display, m_window, title.c_str());
                // A fixed size at a place chosen to fit the screen: a window manager keeps both.
                XSizeHints* hints = XAllocSizeHints();
                if (hints)
                {
                    hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
                    hints->x = box.x;
                    hints->y = box.y;
                    // Equal least and greatest sizes tell the window manager that the box cannot
                    // be resized; the layout is computed once and would not follow.
                    hints->min_width = hints->max_width = box.width;
                    hints->min_height = hints->max_height = box.height;
                    XSetWMNormalHints(m_display, m_window, hints);
                    XFree(hints);
                }
                // Marks the window as a dialog, which window managers may place and decorate
                // differently from a main window.
                Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
                Atom dialog = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
                XChangeProperty(m_display, m_window, type, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&dialog), 1);
                // With this protocol registered, closing the box arrives as a ClientMessage that
                // Loop can answer; otherwise the window manager may simply cut the connection.
                m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
                XSetWMProtocols(m_display, m_window, &m_deleteWindow, 1);
                // Chosen before the window is mapped, or the first MapNotify and Expose could be
                // missed and the box would stay unpainted. Motion is needed for dragging the
                // thumb, StructureNotifyMask for MapNotify.
                XSelectInput(m_display, m_window,
                             ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                 StructureNotifyMask);
                m_gc = XCreateGC(m_display, m_window, 0, nullptr);
                XSetFont(m_display, m_gc, m_font->fid);
                XMapRaised(m_display, m_window);
                return true;
            }

            // Negative sizes are raised to 0, as the conversion to unsigned would turn them into
            // huge ones.
            void Fill(const BoxRect& r, unsigned long pixel)
            {
                XSetForeground(m_display, m_gc, pixel);
                XFillRectangle(m_display, m_window, m_gc, r.x, r.y, unsigned(std::max(r.width, 0)),
                               unsigned(std::max(r.height, 0)));
            }

            // XDrawRectangle covers one pixel more than the width and height it is given, so 1 is
            // taken off to keep the outline inside r.
            void Frame(const BoxRect& r, unsigned long pixel)
            {
                XSetForeground(m_display, m_gc, pixel);
                XDrawRectangle(m_display, m_window, m_gc, r.x, r.y, unsigned(std::max(r.width - 1, 0)),
                               unsigned(std::max(r.height - 1, 0)));
            }

            // Redraws the whole box from the layout, the scroll position and the focused button.
            // Later parts cover earlier ones, so the order matters: face, paper, text, scroll bar,
            // buttons.
            void Paint()
            {
                const BoxRect& text = m_layout.text;
                Fill({0, 0, m_layout.box.width, m_layout.box.height}, m_face);
                // The paper reaches 4 pixels beyond the text on each side, well within the 12
                // pixel margin, so glyphs do not touch its frame.
                const BoxRect paper{text.x - 4, text.y - 4, text.width + 8, text.height + 8};
                Fill(paper, m_paper);
                Frame(paper, m_track);
                XSetForeground(m_display, m_gc, m_ink);
                XRectangle clip{short(text.x), short(text.y), std::uint16_t(text.width), std::uint16_t(text.height)};
                // Keeps glyphs that reach past the text area off the frame and the scroll bar.
                XSetClipRectangles(m_display, m_gc, 0, 0, &clip, 1, Unsorted);
                for (int i = 0; i < m_layout.visibleLines; ++i)
                {
                    const size_t line = size_t(m_scroll.First() + i);
                    // An empty text has one visible line but no entry in lines.
                    if (line >= m_layout.lines.size())
                        break;
                    const std::string& s = m_layout.lines[line];
                    // XDrawString takes the baseline and not the top of the line, hence the
                    // ascent.
                    XDrawString(m_display, m_window, m_gc, text.x, text.y + i * m_lineHeight + m_font->ascent + 1,
                                s.c_str(), int(s.size()));
                }
                // The graphics context is shared by all drawing here; with the clip left on, the
                // scroll bar and buttons would be cut away.
                XSetClipMask(m_display, m_gc, None);
                if (m_layout.bar.width > 0)
                {
                    const BoxRect& bar = m_layout.bar;
                    Fill(bar, m_track);
                    int offset = 0, length = 0;
                    m_scroll.Thumb(bar.height, offset, length);
                    Fill({bar.x + 2, bar.y + offset, bar.width - 4, length}, m_thumb);
                }
                for (int i = 0; i < m_layout.buttonCount; ++i)
                {
                    const BoxRect& b = m_layout.buttons[i];
                    Fill(b, m_paper);
                    Frame(b, m_ink);
                    if (i == m_focused)
                    {
                        // Two nested outlines of one pixel each make a focus ring two pixels
                        // thick, set just inside the button's own frame.
                        Frame({b.x + 2, b.y + 2, b.width - 4, b.height - 4}, m_focus);
                        Frame({b.x + 3, b.y + 3, b.width - 6, b.height - 6}, m_focus);
                    }
                    const std::string& label = m_labels[i];
                    const int width = XTextWidth(m_font, label.c_str(), int(label.size()));
                    XSetForeground(m_display, m_gc, m_ink);
                    // Centres the label. The layout makes a button 12 pixels taller than a line,
                    // so the line starts 6 pixels below the button's top edge.
                    XDrawString(m_display, m_window, m_gc, b.x + (b.width - width) / 2,
                                b.y + (b.height - m_lineHeight) / 2 + m_font->ascent + 1, label.c_str(),
                                int(label.size()));
                }
                XFlush(m_display);
            }

            // The button under the point, or -1.
            int ButtonAt(int x, int y) const
            {
                for (int i = 0; i < m_layout.buttonCount; ++i)
                    if (m_layout.buttons[i].Contains(x, y))
                        return i;
                return -1;
            }

            // A click on the track pages towards it; one on the thumb starts dragging it.
            bool PressBar(int y)
            {
                const BoxRect& bar = m_layout.bar;
                int offset = 0, length = 0;
                m_scroll.Thumb(bar.height, offset, length);
                const int at = y - bar.y;
                // The position is measured from the top of the track, as the thumb's offset is:
                // above the thumb pages up, below it pages down.
                if (at < offset)
                    return m_scroll.Press(MessageScroll::Key::kPageUp);
                if (at >= offset + length)
                    return m_scroll.Press(MessageScroll::Key::kPageDown);
                // Remembers where the thumb was grabbed and which line was first then; Drag works
                // from both. Nothing has moved yet, so no repaint is asked for. The track starts
                // at the box's margin, so y is not negative here and cannot be taken for the -1
                // that means no drag.
                m_dragFrom = y;
                m_dragFirst = m_scroll.First();
                return false;
            }

            // Turns the pointer's way since the grab into lines. With a track of 200, a thumb of
            // 40 and MaxFirst() 80, moving 80 pixels gives 80 * 80 / 160 = 40 lines. Counting from
            // the grab and not from the last motion keeps rounding from adding up, and ScrollBy
            // holds the result in range when the pointer leaves the track.
            bool Drag(int y)
            {
                int offset = 0, length = 0;
                m_scroll.Thumb(m_layout.bar.height, offset, length);
                const int room = m_layout.bar.height - length;
                // A thumb that fills the track has nowhere to go, and room is the divisor below.
                if (room <= 0)
                    return false;
                const int target = m_dragFirst + (y - m_dragFrom) * m_scroll.MaxFirst() / room;
                return m_scroll.ScrollBy(target - m_scroll.First());
            }

            // Returns true when the box must be repainted. An answer is handed back through
            // chosen, which is left alone by the other keys and ends Loop once it is set.
            bool Key(XKeyEvent& event, int& chosen)
            {
                using Scroll = MessageScroll::Key;
                static const struct
                {
                    KeySym symbol;
                    Scroll key;
                } kScrollKeys[] = {
                    {XK_Up, Scroll::kUp},         {XK_KP_Up, Scroll::kUp},         {XK_Down, Scroll::kDown},
                    {XK_KP_Down, Scroll::kDown},  {XK_Prior, Scroll::kPageUp},     {XK_KP_Prior, Scroll::kPageUp},
                    {XK_Next, Scroll::kPageDown}, {XK_KP_Next, Scroll::kPageDown}, {XK_Home, Scroll::kHome},
                    {XK_KP_Home, Scroll::kHome},  {XK_End, Scroll::kEnd},          {XK_KP_End, Scroll::kEnd},
                };
                // Index 0 is the key's symbol without modifiers, so Shift does not change which
                // entry or case matches.
                const KeySym symbol = XLookupKeysym(&event, 0);
                for (const auto& entry : kScrollKeys)
                    if (entry.symbol == symbol)
                        return m_scroll.Press(entry.key);
                switch (symbol)
                {
                case XK_Left:
                case XK_Right:
                case XK_Tab:
                case XK_ISO_Left_Tab:
                    // With at most two buttons, moving left and moving right come to the same: 0
                    // becomes 1 and 1 becomes 0. A single button keeps the focus.
                    m_focused = (m_focused + 1) % m_layout.buttonCount;
                    return true;
                case XK_Return:
                case XK_KP_Enter:
                case XK_space:
                    chosen = m_focused;
                    return false;
                case XK_Escape:
                    // Escape gives the last button, the same answer as closing the box; with one
                    // button that is index 0.
                    chosen = m_layout.buttonCount - 1;
                    return false;
                default:
                    return false;
                }
            }

            // Blocks in XNextEvent and handles one event at a time until chosen is an index.
            int Loop()
            {
                int chosen = -1;
                while (chosen < 0)
                {
                    XEvent event;
                    XNextEvent(m_display, &event);
                    bool repaint = false;
                    switch (event.type)
                    {
                    case Expose:
                        // The count tells how many Expose events still follow; painting at the
                        // last one is enough, since Paint redraws everything.
                        repaint = event.xexpose.count == 0;
                        break;
                    case MapNotify:
                        // The focus can only go to a viewable window, so it is asked for after
                        // mapping and not in Open. Should the server still refuse, IgnoreError
                        // swallows the error.
                        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
                        break;
                    case KeyPress:
                        repaint = Key(event.xkey, chosen);
                        break;
                    case ButtonPress:
                        // X reports wheel turns as presses of button 4 (up) and button 5 (down);
                        // each moves the text by kWheelLines.
                        if (event.xbutton.button == Button4 || event.xbutton.button == Button5)
                            repaint = m_scroll.Wheel(event.xbutton.button == Button4 ? -1 : 1);
                        else if (event.xbutton.button == Button1)
                        {
                            // A press on a button only arms it. The answer is given on release, so
                            // the user can still back out by moving off the button first.
                            m_pressed = ButtonAt(event.xbutton.x, event.xbutton.y);
                            if (m_pressed < 0 && m_layout.bar.Contains(event.xbutton.x, event.xbutton.y))
                                repaint = PressBar(event.xbutton.y);
                        }
                        break;
                    case MotionNotify:
                        if (m_dragFrom >= 0)
                            repaint = Drag(event.xmotion.y);
                        break;
                    case ButtonRelease:
                        if (event.xbutton.button == Button1)
                        {
                            // Counts as a click only when the pointer is let go over the button it
                            // was pressed on.
                            if (m_pressed >= 0 && ButtonAt(event.xbutton.x, event.xbutton.y) == m_pressed)
                                chosen = m_pressed;
                            // Both are cleared on every release of the left button, wherever it
                            // happens, so a drag cannot go on without the button held.
                            m_pressed = -1;
                            m_dragFrom = -1;
                        }
                        break;
                    case ClientMessage:
                        if (Atom(event.xclient.data.l[0]) == m_deleteWindow)
                            chosen = m_layout.buttonCount - 1;
                        break;
                    default:
                        break;
                    }
                    if (repaint)
                        Paint();
                }
                return chosen;
            }

            Display* m_display;
            XFontStruct* m_font;
            // Not owned; points at the caller's array, which Paint reads on each redraw.
            const std::string* m_labels = nullptr;
            MessageBoxLayout m_layout;
            // A placeholder until Run knows the line counts.
            MessageScroll m_scroll{0, 1};
            Window m_window = 0;
            GC m_gc = nullptr;
            Atom m_deleteWindow = 0;
            int m_lineHeight = 1;
            // Index of the button that Enter or the space bar picks; it starts on the first.
            int m_focused = 0;
            // Index of the button held down by the mouse, -1 for none.
            int m_pressed = -1;
            // Pointer height at which the thumb was grabbed, -1 while no drag is on.
            int m_dragFrom = -1;
            // First line shown when the thumb was grabbed; has meaning only during a drag.
            int m_dragFirst = 0;
            unsigned long m_face = 0, m_paper = 0, m_ink = 0, m_track = 0, m_thumb = 0, m_focus = 0;
        };
    }

    int ShowX11MessageBox(const char* title, const char* text, const char* const* buttons, int buttonCount, bool)
    {
        // The label and width arrays hold two entries, and no button at all would leave nothing to
        // answer with.
        if (buttonCount < 1 || buttonCount > 2)
            return -1;
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return -1;
        XFontStruct* font = XLoadQueryFont(display, "fixed");
        if (!font)
        {
            XCloseDisplay(display);
            return -1;
        }
        std::string labels[2];
        for (int i = 0; i < buttonCount; ++i)
            labels[i] = Utf8ToLatin1(buttons[i]);
        // Xlib's error handler is shared by the whole process, so the previous one is put back
        // once the box is gone.
        auto* previous = XSetErrorHandler(&IgnoreError);
        const int chosen = X11Box(display, font).Run(Utf8ToLatin1(title), Utf8ToLatin1(text), labels, buttonCount);
        XSetErrorHandler(previous);
        // The font is freed through the connection and so must go before it closes.
        XFreeFont(display, font);
        XCloseDisplay(display);
        return chosen;
    }
}
