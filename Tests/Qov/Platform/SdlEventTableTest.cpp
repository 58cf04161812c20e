/*
 * Feeds hand-made SDL events to the translator and checks the window messages that come out,
 * without a real window or event queue. The events carry window id 7, which is also the id the
 * helper translates for unless told otherwise. A message packs its data into two numbers: the
 * first holds a key, character, button state or wheel step, the second holds key bits, or a
 * position or size as two 16-bit words.
 */
#include "Qov/Platform/SdlEventTable.h"

#include <gtest/gtest.h>
#include <vector>

using namespace Qov::Platform;

namespace
{
    // Returns just the messages written, so a test can check their number as well as their
    // content; one event may give none or several.
    std::vector<WindowMessage> Translate(const SDL_Event& e, uint32_t windowId = 7)
    {
        WindowMessage out[16];
        size_t n = TranslateSdlEvent(e, windowId, out, 16);
        return std::vector<WindowMessage>(out, out + n);
    }

    // The scan code is A whatever the key, so what the tests expect follows from the key code:
    // Return still has to give 0x0D.
    SDL_Event Key(uint32_t type, SDL_Keycode key, uint16_t mod = 0, uint8_t repeat = 0)
    {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = 7;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat;
        return e;
    }
}

TEST(SdlEventTable, VirtualKeysCoverLettersDigitsAndSpecialKeys)
{
    // Letters map to their capitals, though SDLK_a itself is the small letter. Left and right
    // modifiers share one code, and a key without a counterpart gives 0.
    struct Row
    {
        SDL_Keycode key;
        uint32_t vk;
    } rows[] = {{SDLK_a, 'A'},         {SDLK_z, 'Z'},      {SDLK_0, '0'},         {SDLK_9, '9'},
                {SDLK_RETURN, 0x0D},   {SDLK_ESCAPE, 0x1B}, {SDLK_LEFT, 0x25},     {SDLK_DOWN, 0x28},
                {SDLK_F1, 0x70},       {SDLK_F12, 0x7B},   {SDLK_LSHIFT, 0x10},   {SDLK_RCTRL, 0x11},
                {SDLK_KP_5, 0x65},     {SDLK_DELETE, 0x2E}, {SDLK_SEMICOLON, 0xBA}, {SDLK_QUOTE, 0xDE},
                {SDLK_AUDIOPLAY, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(VirtualKeyFromSdl(r.key), r.vk) << "key " << r.key;
}

TEST(SdlEventTable, KeysCarryTransitionBitsAndTypedControlCharacters)
{
    auto down = Translate(Key(SDL_KEYDOWN, SDLK_a));
    // A letter gives no character message here: its text arrives through SDL_TEXTINPUT, and
    // sending both would type it twice.
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].message, kMsgKeyDown);
    EXPECT_EQ(down[0].first, uint64_t('A'));
    EXPECT_EQ(down[0].second & 0xFFFF, 1);                 // repeat count
    // Bit 30 says the key was down before, bit 31 that it is being released, so a first press has
    // neither.
    EXPECT_EQ((down[0].second >> 30) & 3, 0);              // fresh press

    auto repeat = Translate(Key(SDL_KEYDOWN, SDLK_a, 0, 1));
    ASSERT_EQ(repeat.size(), 1u);
    EXPECT_EQ((repeat[0].second >> 30) & 1, 1);            // key was already down

    auto up = Translate(Key(SDL_KEYUP, SDLK_a));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].message, kMsgKeyUp);
    // A release has both bits set: the key was down and is now let go.
    EXPECT_EQ((up[0].second >> 30) & 3, 3);

    auto enter = Translate(Key(SDL_KEYDOWN, SDLK_RETURN));
    // SDL sends no text input for Return, so its character has to come from the key event, after
    // the key message.
    ASSERT_EQ(enter.size(), 2u);
    EXPECT_EQ(enter[0].message, kMsgKeyDown);
    EXPECT_EQ(enter[1].message, kMsgChar);
    EXPECT_EQ(enter[1].first, 0x0Du);

    auto altF = Translate(Key(SDL_KEYDOWN, SDLK_f, KMOD_LALT));
    ASSERT_EQ(altF.size(), 1u);
    EXPECT_EQ(altF[0].message, kMsgSysKeyDown);

    // A key without a virtual code gives no message rather than one with code 0.
    EXPECT_TRUE(Translate(Key(SDL_KEYDOWN, SDLK_AUDIOPLAY)).empty());
}

TEST(SdlEventTable, TextInputGivesOneCharacterPerCodePoint)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = 7;
    // Six bytes of UTF-8 make three characters of one, two and three bytes: C3 A9 is 0xE9 and E2
    // 82 AC is 0x20AC.
    std::snprintf(e.text.text, sizeof e.text.text, "a\xC3\xA9\xE2\x82\xAC");   // a, e acute, euro sign
    auto m = Translate(e);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].first, uint64_t('a'));
    EXPECT_EQ(m[1].first, 0xE9u);
    EXPECT_EQ(m[2].first, 0x20ACu);
    for (auto& x : m)
        EXPECT_EQ(x.message, kMsgChar);
}

TEST(SdlEventTable, MouseButtonsMotionAndWheel)
{
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = 7;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.clicks = 1;
    e.button.x = 12;
    e.button.y = 34;
    auto m = Translate(e);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, kMsgRButtonDown);
    EXPECT_EQ(LowWordSigned(m[0].second), 12);
    EXPECT_EQ(HighWordSigned(m[0].second), 34);

    e.button.button = SDL_BUTTON_LEFT;
    // The second click of a pair replaces the button-down message. The release after it still has
    // clicks at 2 and gives a plain button-up.
    e.button.clicks = 2;
    EXPECT_EQ(Translate(e).at(0).message, kMsgLButtonDblClk);
    e.type = SDL_MOUSEBUTTONUP;
    EXPECT_EQ(Translate(e).at(0).message, kMsgLButtonUp);
    e.button.button = SDL_BUTTON_MIDDLE;
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.clicks = 1;
    EXPECT_EQ(Translate(e).at(0).message, kMsgMButtonDown);

    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = 7;
    // Left of the window the position is negative, so the words have to be read as signed: -3 is
    // stored as 0xFFFD, which would otherwise read as 65533.
    motion.motion.x = -3;
    motion.motion.y = 500;
    motion.motion.state = SDL_BUTTON_LMASK;
    auto mm = Translate(motion);
    ASSERT_EQ(mm.size(), 1u);
    EXPECT_EQ(mm[0].message, kMsgMouseMove);
    EXPECT_EQ(mm[0].first & kMouseLeft, uint64_t(kMouseLeft));
    EXPECT_EQ(LowWordSigned(mm[0].second), -3);
    EXPECT_EQ(HighWordSigned(mm[0].second), 500);

    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.windowID = 7;
    wheel.wheel.y = -2;
    auto w = Translate(wheel);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].message, kMsgMouseWheel);
    // The step is a signed value in the upper half of the first number, 120 per notch: -2 gives
    // -240.
    EXPECT_EQ(static_cast<int16_t>(w[0].first >> 16), -240);
    // A flipped wheel reports the opposite sign, so the same -2 has to come out as 240.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_EQ(static_cast<int16_t>(Translate(wheel).at(0).first >> 16), 240);
}

TEST(SdlEventTable, WindowEventsAndForeignWindows)
{
    // Each row gives the first message expected. The size is filled in for all the events but is
    // looked at only for the size change.
    struct Row
    {
        uint8_t event;
        uint32_t message;
        uint64_t first;
    } rows[] = {{SDL_WINDOWEVENT_CLOSE, kMsgClose, 0},
                {SDL_WINDOWEVENT_FOCUS_GAINED, kMsgActivateApp, 1},
                {SDL_WINDOWEVENT_FOCUS_LOST, kMsgActivateApp, 0},
                {SDL_WINDOWEVENT_MINIMIZED, kMsgSize, kSizeMinimised},
                {SDL_WINDOWEVENT_SIZE_CHANGED, kMsgSize, kSizeRestored}};
    for (const Row& r : rows)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = 7;
        e.window.event = r.event;
        e.window.data1 = 640;
        e.window.data2 = 480;
        auto m = Translate(e);
        ASSERT_GE(m.size(), 1u) << int(r.event);   // focus and minimising add kMsgActivate (ActivateMessageTest)
        EXPECT_EQ(m[0].message, r.message);
        EXPECT_EQ(m[0].first, r.first);
        if (r.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        {
            EXPECT_EQ(m[0].second, PackWords(640, 480));
        }
        // Events of another window are not ours.
        EXPECT_TRUE(Translate(e, 8).empty());
    }
    // A quit event belongs to no window, so it gives no window message.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_TRUE(Translate(quit).empty());
}
