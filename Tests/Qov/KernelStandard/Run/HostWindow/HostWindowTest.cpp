/*
 * Drives a host window through messages sent directly and through SDL events pushed into the
 * queue, and checks what the message hooks see and how the window's state follows. Hooks run in
 * the order they were added, and the first to return true ends the chain. Pushed events wait until
 * Pump delivers them, and Pump's result tells whether the program should go on. SDL's offscreen
 * driver stands in for a desktop.
 */
#include "Qov/KernelStandard/Threads/Clock.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/KernelStandard/Run/Options.h"

#include <SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Qov;
using namespace Qov::Platform;

namespace
{
    struct Recorder
    {
        // With the default swallow of 0 the hook lets every message pass except one numbered 0.
        Recorder(std::string n, std::vector<std::string>* j, uint32_t s = 0) : name(std::move(n)), journal(j), swallow(s) {}
        std::string name;
        std::vector<std::string>* journal;
        uint32_t swallow = 0;   // a message this hook handles
        std::vector<HostMessage> seen;
    };

    // Notes the message before deciding, so a swallowed one is in the journal too. The result 7
    // becomes SendMessage's return value, and true keeps later hooks from seeing the message.
    bool Record(void* data, const HostMessage& m, int64_t& result)
    {
        Recorder& r = *static_cast<Recorder*>(data);
        r.seen.push_back(m);
        r.journal->push_back(r.name + ":" + std::to_string(m.message));
        if (m.message == r.swallow)
        {
            result = 7;
            return true;
        }
        return false;
    }

    class HostWindowTest : public ::testing::Test
    {
    protected:
        // Must happen before SDL's video part starts, because SDL reads the variable then.
        static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }

        // Only queues the event; the hooks see its effect at the next Pump. The window id ties it
        // to the given window.
        void PushWindowEvent(const HostWindow& w, uint8_t kind)
        {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = w.GetNative().Id();
            e.window.event = kind;
            SDL_PushEvent(&e);
        }

        std::vector<std::string> journal;
    };

    int Count(const std::vector<HostMessage>& seen, uint32_t message)
    {
        int n = 0;
        for (auto& m : seen)
            n += m.message == message;
        return n;
    }
}

TEST_F(HostWindowTest, HooksSeeMessagesInOrderAndTheFirstAnswerEndsTheChain)
{
    HostWindow w;
    // The window is reachable through Get as soon as it is constructed, before Init.
    ASSERT_EQ(HostWindow::Get(), &w);
    ASSERT_TRUE(w.Init("Hooks", nullptr));
    Recorder a{"a", &journal}, b{"b", &journal, 0x0100}, c{"c", &journal};
    // The return value is the number of hooks after the addition.
    EXPECT_EQ(w.AddMessageHook(Record, &a), 1);
    EXPECT_EQ(w.AddMessageHook(Record, &b), 2);
    EXPECT_EQ(w.AddMessageHook(Record, &c), 3);

    // 0x0100 is the 256 in the journal. The second message, 257, is answered by none, so all three
    // see it and the result is 0.
    EXPECT_EQ(w.SendMessage(0x0100, 'A', 0), 7);   // b answers: c never sees it
    EXPECT_EQ(w.SendMessage(0x0101, 'A', 0), 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:256", "b:256", "a:257", "b:257", "c:257"}));

    int unknown = 0;
    // Hooks are found by their data pointer, as the three share one function. A pointer that was
    // never added changes nothing.
    w.RemoveMessageHook(&unknown);
    EXPECT_EQ(w.GetHookCount(), 3);
    w.RemoveMessageHook(&b);
    EXPECT_EQ(w.GetHookCount(), 2);
    journal.clear();
    w.SendMessage(0x0100, 'A', 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:256", "c:256"}));

    // The application's active flag follows the activate message when no hook takes it.
    w.SendMessage(kMsgActivateApp, 1, 0);
    EXPECT_TRUE(w.IsActive());
    w.SendMessage(kMsgActivateApp, 0, 0);
    EXPECT_FALSE(w.IsActive());
}

TEST_F(HostWindowTest, AHookMayRemoveHooksWhileAMessageIsHandled)
{
    HostWindow w;
    ASSERT_TRUE(w.Init("Hooks", nullptr));
    struct Remover
    {
        HostWindow* window;
        void* victim;
    };
    Recorder a{"a", &journal}, c{"c", &journal};
    Remover remover{&w, &a};
    w.AddMessageHook(Record, &a);
    w.AddMessageHook(
        [](void* data, const HostMessage&, int64_t&) {
            auto* r = static_cast<Remover*>(data);
            // Removes a hook that has already run and then the running one itself. The hook behind
            // them must still get the current message, so the walk over the hooks may not skip an
            // entry when earlier ones go.
            r->window->RemoveMessageHook(r->victim);
            r->window->RemoveMessageHook(r);
            return false;
        },
        &remover);
    w.AddMessageHook(Record, &c);
    w.SendMessage(0x0200, 0, 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:512", "c:512"}));
    EXPECT_EQ(w.GetHookCount(), 1);
    journal.clear();
    w.SendMessage(0x0200, 0, 0);
    EXPECT_EQ(journal, (std::vector<std::string>{"c:512"}));
}

TEST_F(HostWindowTest, PumpDeliversDesktopEventsAndEndsWhenTheWindowCloses)
{
    HostWindow w;
    ASSERT_TRUE(w.Init("Pump", nullptr)) << NativeWindow::LastError();
    Recorder r{"r", &journal};
    w.AddMessageHook(Record, &r);
    ASSERT_TRUE(w.CreateWindowed(10, 20, 320, 200));
    int x, y, width, height;
    w.GetClientRect(x, y, width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 200);
    EXPECT_FALSE(w.IsFullscreen());

    // Drops what the creation of the window sent, so that only the pumped events are compared.
    r.seen.clear();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = w.GetNative().Id();
    // SDL's key symbol is the lower-case letter; the key message carries 'Q'.
    key.key.keysym.sym = SDLK_q;
    SDL_PushEvent(&key);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = w.GetNative().Id();
    // C3 A9 is U+00E9, byte 0xE9 in Windows-1252; E2 82 AC is U+20AC, byte 0x80; E4 B8 80 is
    // U+4E00, which has no byte there.
    std::snprintf(text.text.text, sizeof text.text.text, "\xC3\xA9\xE2\x82\xAC\xE4\xB8\x80");   // e acute, euro, CJK
    SDL_PushEvent(&text);
    EXPECT_TRUE(w.Pump());
    std::vector<std::pair<uint32_t, uint64_t>> keys;
    for (auto& m : r.seen)
        if (m.message == kMsgKeyDown || m.message == kMsgChar)
            keys.emplace_back(m.message, m.first);
    // Characters reach the hooks in Windows-1252; one with no such character is dropped.
    EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, uint64_t>>{{kMsgKeyDown, 'Q'}, {kMsgChar, 0xE9}, {kMsgChar, 0x80}}));
    EXPECT_EQ(r.seen.back().message, HostWindow::kMsgPumpTick);   // posted and handled once per pump

    // The window has a frame already, yet the call succeeds and reports the style again, with 1
    // for windowed.
    EXPECT_TRUE(w.SetFullscreen(false));
    EXPECT_EQ(r.seen.back().message, HostWindow::kMsgStyleChanged);
    EXPECT_EQ(r.seen.back().first, 1u);

    r.seen.clear();
    PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    // An unanswered close destroys the window, and that ends the pump: close and destroy arrive
    // once each within this call.
    EXPECT_FALSE(w.Pump());
    EXPECT_EQ(Count(r.seen, kMsgClose), 1);
    EXPECT_EQ(Count(r.seen, kMsgDestroy), 1);
    EXPECT_FALSE(w.Exists());
}

TEST_F(HostWindowTest, AHookCanRefuseTheCloseAndQuietCloseNeverQuits)
{
    HostWindow w;
    ASSERT_TRUE(w.Init("Close", nullptr));
    // The hook answers kMsgClose itself, so the default handling that destroys the window is not
    // reached.
    Recorder keep{"keep", &journal, kMsgClose};
    w.AddMessageHook(Record, &keep);
    ASSERT_TRUE(w.CreateWindowed(0, 0, 64, 64));
    PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(w.Pump());
    EXPECT_TRUE(w.Exists());

    w.RemoveMessageHook(&keep);
    // With quiet close the window is still destroyed, but Pump goes on returning true.
    w.SetQuietClose(true);
    PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(w.Pump());
    EXPECT_FALSE(w.Exists());
}

TEST_F(HostWindowTest, TitlesAreLimitedAndTheFrameRateShowsInTheCaption)
{
    Options options;
    options.Parse("-ShowFPS -HideWindow");
    HostWindow w;
    // From here time moves only when AdvanceFixedClock is called, so the frame rate can be
    // computed exactly.
    SetFixedStep(0.1);   // 100 ms a frame
    AdvanceFixedClock();
    ASSERT_TRUE(w.Init("Rate \xE9", &options));
    EXPECT_FALSE(w.IsVisible());
    // 256 characters are the limit. A longer title is refused as a whole and the old one stays.
    EXPECT_FALSE(w.SetTitle(std::string(257, 'x').c_str()));
    EXPECT_STREQ(w.GetTitle(), "Rate \xE9");
    EXPECT_TRUE(w.SetTitle(std::string(256, 'y').c_str()));
    EXPECT_TRUE(w.SetTitle("Rate \xE9"));
    ASSERT_TRUE(w.CreateWindowed(0, 0, 64, 64));
    SDL_Window* sdl = SDL_GetWindowFromID(w.GetNative().Id());
    // The title is kept in Windows-1252 and reaches SDL as UTF-8, so the byte E9 becomes C3 A9.
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Rate \xC3\xA9");

    // Three frames of 100 ms: the caption changes once 250 ms have passed.
    for (int i = 0; i < 2; ++i)
    {
        AdvanceFixedClock();
        w.Pump();
    }
    // Only 200 ms have passed, less than the 250 ms after which the caption is renewed.
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Rate \xC3\xA9");
    AdvanceFixedClock();
    w.Pump();   // 4 frames in 300 ms: (13.33 + 0) / 2
    // The new rate is averaged with the previous one, 0 here: 13.33 / 2 = 6.67, shown with one
    // decimal as 6.7.
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Rate \xC3\xA9  (6.7)");
    // The fixed step is shared by the whole process and would also hold the clock still for later
    // tests.
    ClearFixedStep();
}

TEST_F(HostWindowTest, AWindowInsideAForeignParentIsRefused)
{
    int parent = 0;
    // A non-null parent is enough for the refusal. Init still succeeds, but no window can be made,
    // moved or switched, and the rectangle reports a width of -1 as it does without a window.
    HostWindow w(&parent);
    ASSERT_TRUE(w.Init("Child", nullptr));
    EXPECT_FALSE(w.CreateWindowed(0, 0, 10, 10));
    EXPECT_FALSE(w.CreateFullscreen(10, 10));
    EXPECT_FALSE(w.Move(0, 0, 10, 10, true));
    EXPECT_FALSE(w.SetFullscreen(true));
    int x, y, width, height;
    w.GetClientRect(x, y, width, height);
    EXPECT_EQ(width, -1);
}

TEST_F(HostWindowTest, GeometryFollowsMovesAndStyleChanges)
{
    HostWindow w;
    ASSERT_TRUE(w.Init("Geometry", nullptr));
    int x, y, width, height;
    w.GetWindowRect(x, y, width, height);
    EXPECT_EQ(width, -1);   // no window yet
    EXPECT_FALSE(w.SetFullscreen(true));
    ASSERT_TRUE(w.CreateFullscreen(640, 480));
    EXPECT_TRUE(w.IsFullscreen());
    int frameWidth = 0, frameHeight = 0;
    w.GetFrameSize(640, 480, false, frameWidth, frameHeight);
    EXPECT_EQ(frameWidth, 640);   // a full-screen window has no frame
    EXPECT_EQ(frameHeight, 480);

    Recorder r{"r", &journal};
    w.AddMessageHook(Record, &r);
    // The recorder ends before the window, whose destruction still sends messages: unhook it first.
    struct Unhook
    {
        HostWindow& window;
        void* data;
        // Locals are destroyed in reverse order: this object first, then the recorder, the window
        // last. It has to stay declared after both.
        ~Unhook() { window.RemoveMessageHook(data); }
    } unhook{w, &r};
    ASSERT_TRUE(w.SetFullscreen(false));
    EXPECT_FALSE(w.IsFullscreen());
    ASSERT_FALSE(r.seen.empty());
    EXPECT_EQ(r.seen.back().message, HostWindow::kMsgStyleChanged);
    EXPECT_EQ(r.seen.back().first, 1u);

    ASSERT_TRUE(w.Move(30, 40, 200, 100, true));
    // Lets the events caused by the move reach the window before its geometry is read.
    w.Pump();
    w.GetClientRect(x, y, width, height);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 100);
    int top = 0, left = 0, bottom = 0, right = 0;
    w.GetNative().GetBorders(top, left, bottom, right);
    w.GetFrameSize(200, 100, true, frameWidth, frameHeight);
    // The frame size is the client size plus the borders on both sides, the opposite of the
    // full-screen case above, where nothing is added.
    EXPECT_EQ(frameWidth, 200 + left + right);
    EXPECT_EQ(frameHeight, 100 + top + bottom);
    int px = 5, py = 6;
    // Converts the point in place. The window rectangle includes the frame, so client point (5, 6)
    // lies at the window's corner plus the left and top borders plus (5, 6).
    ASSERT_TRUE(w.ClientToScreen(px, py));
    w.GetWindowRect(x, y, width, height);
    EXPECT_EQ(px, x + left + 5);
    EXPECT_EQ(py, y + top + 6);
    EXPECT_FALSE(w.IsMinimised());
}
