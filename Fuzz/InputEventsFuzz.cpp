// Desktop events and raw window messages: bytes become SDL events (any key and modifier, text bytes, extreme
// coordinates, buttons 0-255, wheel and window events) translated into window messages, or raw messages with any
// numbers, all sent through the host window into the attached keyboard, mouse and interface extension.
#include "FuzzInputRig.h"

#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Platform/KeyState.h"
#include "Qov/Platform/SdlEventTable.h"

#include <SDL.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

using namespace Qov;

namespace
{
    // Adds up what it receives, so the event fields are really read, and answers with the low byte
    // of the sum. The answers therefore vary with the input, and the extension meets many
    // different return values.
    struct Sink : InputUIExtensionObserver
    {
        uint64_t sum = 0;
        int32_t OnKey(UI::EventId id) override { return static_cast<int32_t>(sum += id) & 0xFF; }
        int32_t OnChar(const UICharEvent& c) override { return static_cast<int32_t>(sum += c.character) & 0xFF; }
        int32_t OnMouse(const UIMouseEvent& m) override
        {
            // The casts make the additions unsigned: extreme coordinates wrap (-1 counts as
            // 4294967295) where signed addition could overflow.
            sum += uint32_t(m.x) + uint32_t(m.y) + uint32_t(m.dx) + uint32_t(m.wheelDelta);
            return static_cast<int32_t>(sum) & 0xFF;
        }
    };

    // The base class is constructed first, so the input system is already running when the
    // extension attaches to it.
    struct Rig : QovFuzz::InputRig
    {
        InputUIExtension* extension = nullptr;
        Sink sink;

        Rig()
        {
            extension = new InputUIExtension;
            extension->Attach(&input);
            extension->Add(&sink, 0);
        }
    };

    // A cursor over the input that never reads past its end. If fewer bytes remain than the type
    // needs, the rest of the value stays zero: with only 34 12 left, a 32-bit read gives 0x1234 on
    // a little-endian machine, and with nothing left it gives 0.
    struct Bytes
    {
        const uint8_t* p;
        size_t n;
        template <class T>
        T Take()
        {
            T v{};
            const size_t k = n < sizeof v ? n : sizeof v;
            std::memcpy(&v, p, k);
            p += k;
            n -= k;
            return v;
        }
    };

    // One event can become several messages, at most 16 here. The key state is updated before each
    // message is sent, so a handler that asks for it during the message sees the change.
    void Send(Rig& rig, const SDL_Event& e)
    {
        Platform::WindowMessage out[16];
        const size_t count = Platform::TranslateSdlEvent(e, rig.window->GetNative().Id(), out, 16);
        for (size_t i = 0; i < count; ++i)
        {
            Platform::KeyState::Apply(out[i]);
            rig.window->SendMessage(out[i].message, out[i].first, out[i].second);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    // Shared by all inputs, so the sink's sum and the state of the input devices carry over from
    // one input to the next.
    static Rig* rig = new Rig;
    // A close request may have destroyed the window: the next input starts on a new one.
    if (!rig->window->Exists() && !rig->window->CreateWindowed(0, 0, 320, 240))
        QovFuzz::Fail("no offscreen window");
    // Read after the window may have been recreated, since the events must carry the current
    // window's id.
    const uint32_t id = rig->window->GetNative().Id();
    Bytes in{data, size};
    while (in.n > 0)
    {
        // The low three bits choose the action and the upper bits serve as flags. For example,
        // 0x90 is a key release with the repeat flag set, and 0x83 is a button release. Each round
        // takes at least this byte, so the loop ends.
        const uint8_t op = in.Take<uint8_t>();
        SDL_Event e{};
        switch (op % 8)
        {
        case 0:
            e.type = (op & 0x80) ? SDL_KEYUP : SDL_KEYDOWN;
            e.key.windowID = id;
            e.key.keysym.sym = in.Take<int32_t>();
            e.key.keysym.scancode = static_cast<SDL_Scancode>(in.Take<uint8_t>());
            e.key.keysym.mod = in.Take<uint16_t>();
            e.key.repeat = (op >> 4) & 1;
            Send(*rig, e);
            break;
        case 1:
        {
            e.type = SDL_TEXTINPUT;
            e.text.windowID = id;
            // At most 31 bytes go into SDL's 32-byte text field, and the zeroed event supplies the
            // terminator. min takes in.n by reference, so it compares against the count left after
            // the length byte was taken.
            const size_t k = std::min<size_t>(in.Take<uint8_t>() % 32, in.n);
            std::memcpy(e.text.text, in.p, k);
            in.p += k;
            in.n -= k;
            Send(*rig, e);
            break;
        }
        case 2:
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = id;
            e.motion.x = in.Take<int32_t>();
            e.motion.y = in.Take<int32_t>();
            e.motion.state = in.Take<uint8_t>();
            Send(*rig, e);
            break;
        case 3:
            e.type = (op & 0x80) ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
            e.button.windowID = id;
            e.button.button = in.Take<uint8_t>();
            e.button.clicks = in.Take<uint8_t>();
            e.button.x = in.Take<int32_t>();
            e.button.y = in.Take<int32_t>();
            Send(*rig, e);
            break;
        case 4:
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = id;
            e.wheel.y = in.Take<int32_t>();
            e.wheel.direction = in.Take<uint8_t>() & 1;
            Send(*rig, e);
            break;
        case 5:
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = id;
            e.window.event = in.Take<uint8_t>();
            e.window.data1 = in.Take<int32_t>();
            e.window.data2 = in.Take<int32_t>();
            Send(*rig, e);
            break;
        case 6:
        {
            // The top bit of op moves the number into 0xC000 to 0xFFFF; 0x0010 becomes 0xC010, for
            // example. These messages go straight to the window and don't touch the key state.
            const uint32_t message = in.Take<uint16_t>() | ((op & 0x80) ? 0xC000u : 0u);
            const uint64_t first = in.Take<uint64_t>();
            const int64_t second = in.Take<int64_t>();
            rig->window->SendMessage(message, first, second);
            break;
        }
        default:
        {
            float seconds = in.Take<float>();
            // Only NaN and infinities are replaced; negative and huge times still reach Update.
            if (!std::isfinite(seconds))
                seconds = 0.0f;
            rig->input.Update(seconds);
            break;
        }
        }
    }
    // Gives events that arrived after the last update, or in an input with no update at all, one
    // ordinary frame to be processed.
    rig->input.Update(0.016f);
    return 0;
}
