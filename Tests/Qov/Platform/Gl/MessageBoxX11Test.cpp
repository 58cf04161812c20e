#include "Qov/Platform/MessageBox.h"

#include <gtest/gtest.h>
// After the test framework: Xlib's macros (None, Bool, Status) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    constexpr auto kPatience = std::chrono::seconds(60);

    // Waits until condition holds, polling the X server, for a generous while; false when it never did.
    template <typename Condition>
    bool WaitFor(Condition condition)
    {
        for (const auto end = Clock::now() + kPatience; Clock::now() < end;)
        {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    int IgnoreXError(Display*, XErrorEvent*) { return 0; }

    Window FindTitled(Display* display, const char* title)
    {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        // The display is shared with other tests' programs: a window listed a moment ago may be gone when its name
        // is asked for, which Xlib's default handler would make fatal.
        XSync(display, False);
        auto* previous = XSetErrorHandler(&IgnoreXError);
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        {
            for (unsigned i = 0; i < count && !found; ++i)
            {
                char* name = nullptr;
                if (XFetchName(display, children[i], &name) && name)
                {
                    if (!std::strcmp(name, title))
                        found = children[i];
                    XFree(name);
                }
            }
            XFree(children);
        }
        XSync(display, False);
        XSetErrorHandler(previous);
        return found;
    }

    struct Picture
    {
        int width = 0, height = 0;
        std::vector<unsigned long> pixels;
        bool operator==(const Picture& other) const { return pixels == other.pixels; }
        unsigned long At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    };

    Picture Grab(Display* display, Window window)
    {
        XSync(display, False);
        Picture picture;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            return picture;
        XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return picture;
        picture.width = attributes.width;
        picture.height = attributes.height;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return picture;
    }

    // A key or button event, its own fields set, sent to the window as the X server would deliver it.
    template <typename Event>
    void Post(Display* display, Window window, Event& event, long mask)
    {
        event.display = display;
        event.window = window;
        event.root = DefaultRootWindow(display);
        event.x = event.y = 20;
        event.same_screen = True;
        XSendEvent(display, window, True, mask, reinterpret_cast<XEvent*>(&event));
        XFlush(display);
    }

    void Send(Display* display, Window window, KeySym key)
    {
        XEvent event{};
        event.xkey.type = KeyPress;
        event.xkey.keycode = XKeysymToKeycode(display, key);
        Post(display, window, event.xkey, KeyPressMask);
    }

    void Wheel(Display* display, Window window, unsigned button)
    {
        XEvent event{};
        event.xbutton.type = ButtonPress;
        event.xbutton.button = button;
        Post(display, window, event.xbutton, ButtonPressMask);
    }

    // The box, shown on a thread of its own as the fatal report shows it, and the window it opened.
    struct ShownBox
    {
        Display* display = XOpenDisplay(nullptr);
        std::atomic<int> answer{-2};
        std::thread thread;
        Window window = 0;

        ShownBox(const char* title, const std::string& text)
        {
            if (!display)
                return;
            thread = std::thread([this, title, text] {
                const char* const buttons[] = {"Continue", "Terminate"};
                answer = Qov::Platform::ShowMessageBox(title, text.c_str(), buttons, 2, true);
            });
            WaitFor([&] { return (window = FindTitled(display, title)) != 0; });
            // Painted: the box's face colour in its corner.
            XWindowAttributes attributes{};
            WaitFor([&] {
                if (!window || !XGetWindowAttributes(display, window, &attributes) ||
                    attributes.map_state != IsViewable)
                    return false;
                const Picture picture = Grab(display, window);
                return !picture.pixels.empty() && picture.At(2, 2) == 0xE4E4E4;
            });
        }
        int Answer()
        {
            thread.join();
            return answer;
        }
        ~ShownBox()
        {
            if (thread.joinable())
            {
                Send(display, window, XK_Escape);
                thread.join();
            }
            if (display)
                XCloseDisplay(display);
        }
    };
}

// A report far taller than the screen: the box fits the screen with its buttons drawn at its foot, and the
// keyboard and the wheel scroll the text; Escape answers with the last button.
TEST(MessageBoxX11Gl, ALongReportScrollsInABoxThatFitsTheScreen)
{
    std::string report = "A fatal error has occurred.\n\nDescription:\n";
    for (int i = 0; i < 300; ++i)
        report += "  frame " + std::to_string(i) + " in Trellan::Sim_Step (Src/Game/Sim/Sim.cpp:" +
                  std::to_string(100 + i) + ")\n";
    ShownBox box("Box Scroll Check", report);
    ASSERT_TRUE(box.display) << "no X display";
    ASSERT_NE(box.window, 0u) << "the box never opened";
    Display* d = box.display;

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(d, box.window, &attributes));
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, box.window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    const int screenWidth = DisplayWidth(d, DefaultScreen(d)), screenHeight = DisplayHeight(d, DefaultScreen(d));
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + attributes.width, screenWidth);
    EXPECT_LE(y + attributes.height, screenHeight);
    EXPECT_GT(attributes.height, screenHeight / 2) << "the box uses the screen's height for the text";

    const Picture first = Grab(d, box.window);
    ASSERT_FALSE(first.pixels.empty());
    // The buttons' black frames show in the box's lowest rows, below the text's white paper.
    int framed = 0;
    for (int row = first.height - 40; row < first.height; ++row)
        for (int column = 0; column < first.width; ++column)
            framed += first.At(column, row) == 0;
    EXPECT_GT(framed, 100) << "no buttons at the foot of the box";

    Send(d, box.window, XK_End);
    EXPECT_TRUE(WaitFor([&] { return !(Grab(d, box.window) == first); })) << "End did not scroll";
    const Picture end = Grab(d, box.window);
    Send(d, box.window, XK_Down);
    Send(d, box.window, XK_Home);
    EXPECT_TRUE(WaitFor([&] { return Grab(d, box.window) == first; })) << "Home did not come back to the top";
    Wheel(d, box.window, Button5);
    EXPECT_TRUE(WaitFor([&] { return !(Grab(d, box.window) == first); })) << "the wheel did not scroll";
    Wheel(d, box.window, Button4);
    EXPECT_TRUE(WaitFor([&] { return Grab(d, box.window) == first; })) << "the wheel did not scroll back";
    Send(d, box.window, XK_Next);
    for (int i = 0; i < 40; ++i)
        Send(d, box.window, XK_Next);
    EXPECT_TRUE(WaitFor([&] { return Grab(d, box.window) == end; })) << "paging down stops at the last line";

    Send(d, box.window, XK_Escape);
    EXPECT_EQ(box.Answer(), 1);
}

TEST(MessageBoxX11Gl, EnterAnswersWithTheFocusedButton)
{
    {
        ShownBox box("Box Enter Check", "A short text.");
        ASSERT_NE(box.window, 0u);
        Send(box.display, box.window, XK_Return);
        EXPECT_EQ(box.Answer(), 0);
    }
    {
        ShownBox box("Box Tab Check", "A short text.");
        ASSERT_NE(box.window, 0u);
        Send(box.display, box.window, XK_Tab);
        Send(box.display, box.window, XK_Return);
        EXPECT_EQ(box.Answer(), 1);
    }
}
