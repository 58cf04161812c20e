/*
 * Turns raw keyboard and mouse events into interface events: keys, characters, mouse buttons,
 * motion, clicks, double clicks and drags. Attach registers it with both devices, and OnInputEvent
 * then sorts what they post by type. Key, character, button and axis events count only while both
 * devices are active and the extension is switched on. Axis events merely add up movement, which
 * goes out with the next button event or FlushMotion; clicks and drags are worked out per button
 * from a tracker holding the last press and click. Observers are told in turn until one answers
 * 255.
 */
#include "Qov/InputSystem/InputUIExtension.h"

#include "Qov/InputSystem/Input.h"
#include "Qov/InputSystem/InputClock.h"
#include "Qov/InputSystem/InputControlNames.h"

namespace Qov
{
    namespace Ev = UI::EventBits;
    namespace Bits = InputEventBits;

    namespace
    {
        // Raw modifier bits (24-29 of the event code) as interface modifier bits.
        uint32_t MapRawModifiers(uint32_t code)
        {
            // The two sets of bits are laid out independently, so each is carried over by itself.
            uint32_t m = 0;
            if (code & Bits::kAlt) m |= Ev::kAlt;
            if (code & Bits::kCtrl) m |= Ev::kCtrl;
            if (code & Bits::kShift) m |= Ev::kShift;
            if (code & Bits::kNumLock) m |= Ev::kNumLock;
            if (code & Bits::kScrollLock) m |= Ev::kScrollLock;
            if (code & Bits::kCapsLock) m |= Ev::kCapsLock;
            return m;
        }

        int64_t SquaredDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by)
        {
            // Widening before the subtraction keeps the difference of two distant 32-bit
            // coordinates from overflowing. Leaving the result squared avoids a root: (0, 0) to
            // (3, 4) gives 25, to be compared with a squared limit.
            const int64_t dx = int64_t(ax) - bx, dy = int64_t(ay) - by;
            return dx * dx + dy * dy;
        }

        // Button fields of the interface events are 32-bit differences of 32-bit coordinates.
        int32_t Diff(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
        // Adding as unsigned makes an overflow wrap around, where signed addition would be
        // undefined.
        int32_t Sum(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
    }

    InputUIExtension::~InputUIExtension()
    {
        // Takes the observer off devices that are still held, so that they do not keep a pointer
        // to a destroyed object.
        if (m_attached || m_keyboard || m_mouse)
            Detach();
    }

    bool InputUIExtension::Attach(Input* input)
    {
        // Refuses before anything changes, so an earlier attachment survives a failed call.
        if (!input || !input->IsInitialised())
            return false;
        // Lets go of the devices of an earlier attachment, whose pointers would otherwise be
        // overwritten while still holding references.
        if (m_attached)
            Detach();
        // Both results are kept as references that Detach releases. Either may be null; the
        // extension then attaches without that device.
        m_keyboard = input->GetDevice(InputDeviceIds::kSystemKeyboard);
        m_mouse = input->GetDevice(InputDeviceIds::kSystemMouse);
        if (m_keyboard)
            m_keyboard->AddObserver(this, 0);
        if (m_mouse)
            m_mouse->AddObserver(this, 0);
        // Reads the keys as they are now, since a modifier held down before the attachment sends
        // no new press.
        ComputeModifiers();
        Reset();
        m_attached = true;
        input->AddExtension(this);
        return true;
    }

    // Can be called repeatedly, because each pointer is cleared once its device is released. The
    // observer goes first, as Release may destroy the device.
    void InputUIExtension::Detach()
    {
        if (m_keyboard)
        {
            m_keyboard->RemoveObserver(this);
            m_keyboard->Release();
            m_keyboard = nullptr;
        }
        if (m_mouse)
        {
            m_mouse->RemoveObserver(this);
            m_mouse->Release();
            m_mouse = nullptr;
        }
        m_attached = false;
    }

    void InputUIExtension::SendActivated()
    {
        Notify([](InputUIExtensionObserver& o) { o.OnActivated(); });
    }

    void InputUIExtension::SendDeactivated()
    {
        Notify([](InputUIExtensionObserver& o) { o.OnDeactivated(); });
    }

    void InputUIExtension::SetActive(bool active)
    {
        // Setting the same state again has no effect, so observers hear of real changes only.
        if (active == m_active)
            return;
        if (!active)
        {
            m_active = false;
            // The comparison must come before bit 0x02 is set, because that bit makes the value
            // differ from kBothActive. With keyboard 0x01 and mouse 0x80 set, switching off turns
            // 0x81 into 0x83.
            if (m_activation == kBothActive)
                SendDeactivated();
            m_activation |= 0x02;
        }
        else
        {
            m_active = true;
            // The device bits went on being updated while the extension was off, so this
            // comparison reflects the devices' present state.
            m_activation &= static_cast<uint8_t>(~0x02);
            if (m_activation == kBothActive)
                SendActivated();
        }
    }

    // Forgets held keys, buttons, clicks and drags without sending releases or a drag end. The
    // pointer and wheel positions and the modifiers stay as they are.
    void InputUIExtension::Reset()
    {
        m_buttonMask = 0;
        for (uint32_t& word : m_keysDown)
            word = 0;
        for (ButtonTracker& t : m_trackers)
            t = ButtonTracker{};
        m_dx = m_dy = m_wheelDelta = 0;
    }

    void InputUIExtension::ComputeModifiers()
    {
        if (!m_keyboard)
            return;
        // In a key's state byte 0x80 means held down, and the lowest bit of a lock key means that
        // the lock is on.
        const uint8_t* keys = m_keyboard->State().bytes;
        auto down = [&](KeyCode a, KeyCode b) { return ((keys[a] | keys[b]) & 0x80) != 0; };
        uint32_t m = 0;
        if (down(KeyCodes::kLeftAlt, KeyCodes::kRightAlt)) m |= Ev::kAlt;
        if (down(KeyCodes::kLeftCtrl, KeyCodes::kRightCtrl)) m |= Ev::kCtrl;
        if (down(KeyCodes::kLeftShift, KeyCodes::kRightShift)) m |= Ev::kShift;
        if (keys[KeyCodes::kNumLock] & 1) m |= Ev::kNumLock;
        if (keys[KeyCodes::kScrollLock] & 1) m |= Ev::kScrollLock;
        if (keys[KeyCodes::kCapsLock] & 1) m |= Ev::kCapsLock;
        m_modifiers = m;
    }

    // Returns 0 whatever the interface observers answered, so the raw event still reaches the
    // device's other observers.
    int32_t InputUIExtension::OnInputEvent(const InputDeviceIdentity& device, const InputEvent& event)
    {
        const uint32_t type = event.Type();
        // Activation changes pass even while switched off, which keeps the device bits right for a
        // later SetActive; position changes pass as well.
        if (!m_active && type != Bits::kDeactivated && type != Bits::kActivated && type != Bits::kPropertyChanged)
            return 0;
        OnDeviceEvent(device, event);
        return 0;
    }

    void InputUIExtension::OnDeviceEvent(const InputDeviceIdentity& device, const InputEvent& event)
    {
        const bool fromKeyboard = device.kind == kInputKeyboard;
        const bool fromMouse = device.kind == kInputMouse;
        // A device that is neither system kind gets 0, and its activation events are ignored.
        const uint8_t deviceBit = fromKeyboard ? 0x01 : fromMouse ? 0x80 : 0;
        switch (event.Type())
        {
        case Bits::kDeactivated:
            if (!deviceBit)
                return;
            Reset();
            // Tested before the bit is cleared, so the loss of the first device is reported and
            // that of the second is not: 0x81 notifies and becomes 0x80, which no longer matches.
            if (m_activation == kBothActive)
                SendDeactivated();
            m_activation &= static_cast<uint8_t>(~deviceBit);
            return;
        case Bits::kActivated:
            if (!deviceBit)
                return;
            Reset();
            // Set before the test, so that the second of the two devices to become active triggers
            // the notification.
            m_activation |= deviceBit;
            if (m_activation == kBothActive)
                SendActivated();
            return;
        case Bits::kControl:
            if (m_activation != kBothActive)
                return;
            if (fromMouse)
                OnMouseButton(event);
            else if (fromKeyboard)
                OnKeyEvent(event);
            return;
        case Bits::kCharacter:
        {
            if (m_activation != kBothActive || !fromKeyboard)
                return;
            UICharEvent c;
            c.id = MapRawModifiers(event.code) | ((event.code & Bits::kRepeated) ? Ev::kRepeat : 0) | Ev::kDown;
            c.character = event.Character();
            // The callback cannot end the round of observers, so after an answer of 255 this flag
            // makes the remaining ones be passed over.
            bool stopped = false;
            Notify([&](InputUIExtensionObserver& o) {
                if (!stopped && o.OnChar(c) == 255)
                    stopped = true;
            });
            return;
        }
        case Bits::kAxis:
            if (m_activation == kBothActive && fromMouse)
                OnMouseAxis(event);
            return;
        case Bits::kPropertyChanged:
            // Does not ask for both devices to be active, so the stored position follows even
            // while buttons and axes are ignored.
            if (fromMouse && event.index == kPropAxisPosition)
                OnMousePositionChanged();
            return;
        default:
            return;
        }
    }

    // Passes on a key event only if it fits what is known of the key, so that observers see a
    // press before any repeat or release.
    void InputUIExtension::OnKeyEvent(const InputEvent& event)
    {
        const uint8_t k = event.index;
        const bool pressed = (event.code & Bits::kPressed) != 0;
        const bool repeat = (event.code & Bits::kRepeated) != 0;
        // One bit per key, 32 to a word: key 71 is bit 7 of word 2.
        uint32_t& word = m_keysDown[k >> 5];
        const uint32_t bit = 1u << (k & 31);
        if (word & bit)
        {
            // A second plain press of a held key is dropped, while a repeat goes through.
            if (pressed && !repeat)
                return;
            if (!pressed)
                word &= ~bit;
        }
        else
        {
            // A release or repeat of a key not known to be down is dropped, for example when Reset
            // cleared the record while the key was held.
            if (!pressed || repeat)
                return;
            word |= bit;
        }
        // The key code fills bits 16 to 23. The modifiers come from the event itself and not from
        // m_modifiers, so they fit the moment of the key.
        const UI::EventId id = MapRawModifiers(event.code) | (repeat ? Ev::kRepeat : 0) | (pressed ? Ev::kDown : 0) |
                               (uint32_t(k) << 16);
        bool stopped = false;
        Notify([&](InputUIExtensionObserver& o) {
            if (!stopped && o.OnKey(id) == 255)
                stopped = true;
        });
    }

    void InputUIExtension::SendMouse(const UIMouseEvent& event)
    {
        bool stopped = false;
        Notify([&](InputUIExtensionObserver& o) {
            if (!stopped && o.OnMouse(event) == 255)
                stopped = true;
        });
    }

    // Sends the press or release first, then at most one event derived from it: a drag end, a
    // double click or a click. Those three come with the release.
    void InputUIExtension::OnMouseButton(const InputEvent& event)
    {
        const uint32_t b = event.index;
        // Keeps the tracker index and the shift below within range.
        if (b >= kTrackers)
            return;
        const bool pressed = (event.code & Bits::kReleased) == 0;
        const uint64_t t = event.time;
        const uint32_t bit = 1u << b;
        // A change to the state already recorded is ignored, including a release whose press was
        // forgotten by Reset.
        if (pressed == ((m_buttonMask & bit) != 0))
            return;
        if (pressed)
            m_buttonMask |= bit;
        else
            m_buttonMask &= ~bit;
        // The button counts where the pointer stands as it changes, whatever the pointer's last move said: the
        // mouse may have taken the window's centre since while the pointer stayed where it was.
        m_x = event.PointerX();
        m_y = event.PointerY();

        ButtonTracker& tracker = m_trackers[b];
        const uint32_t doubleClickTime = GetDoubleClickTime();
        // An older click can no longer become a double click. With a limit of 500 ms, a click at
        // 1000 still counts at 1500 and lapses at 1501.
        if ((tracker.flags & ButtonTracker::kClickPending) && tracker.clickTime + doubleClickTime < t)
            tracker.flags &= static_cast<uint8_t>(~ButtonTracker::kClickPending);
        if (pressed)
            tracker.flags |= ButtonTracker::kDown;
        else
            tracker.flags &= static_cast<uint8_t>(~ButtonTracker::kDown);

        UIMouseEvent e;
        e.id = UI::MakeEventId(m_modifiers | (pressed ? Ev::kDown : 0), pressed ? UI::kMousePress : UI::kMouseRelease, b);
        e.buttons = bit;
        e.x = m_x;
        e.y = m_y;
        // Carries the movement gathered since the last report; it is cleared after sending so that
        // FlushMotion does not report it twice.
        e.dx = m_dx;
        e.dy = m_dy;
        e.wheel = m_wheel;
        e.wheelDelta = m_wheelDelta;
        SendMouse(e);
        m_dx = m_dy = m_wheelDelta = 0;

        if (pressed)
        {
            // Drag distance and click position are both measured from this point.
            tracker.pressX = m_x;
            tracker.pressY = m_y;
            tracker.pressTime = t;
        }

        // The events that follow keep the release's buttons, wheel values and modifiers, without the down bit.
        UIMouseEvent follow = e;
        follow.id &= ~Ev::kDown;
        // Replaces bits 16 to 23, the kind, and keeps the button and modifiers of the id.
        auto withKind = [&](uint32_t kind) { follow.id = (follow.id & ~0x00FF0000u) | (kind << 16); };

        // The release ends the drag and must not count as a click too. The buttons are those still
        // held, and the deltas span the whole drag: from a press at (10, 10) to a release at (40,
        // 15) they are 30 and 5.
        if ((tracker.flags & ButtonTracker::kDragging) && !pressed)
        {
            tracker.flags &= static_cast<uint8_t>(~(ButtonTracker::kClickPending | ButtonTracker::kDragging));
            withKind(UI::kMouseDragEnd);
            follow.buttons = m_buttonMask;
            follow.x = m_x;
            follow.y = m_y;
            follow.dx = Diff(m_x, tracker.pressX);
            follow.dy = Diff(m_y, tracker.pressY);
            SendMouse(follow);
            return;
        }
        // An earlier click is waiting. The second press returns here with nothing more to send,
        // and its release decides between a double click and another single one.
        if (tracker.flags & ButtonTracker::kClickPending)
        {
            if (pressed)
                return;
            // Compares this release with where the first click was pressed; a distance equal to
            // the limit is already too far.
            const bool near = SquaredDistance(m_x, m_y, tracker.clickX, tracker.clickY) <
                              int64_t(kDoubleClickDistance) * kDoubleClickDistance;
            if (near && t <= tracker.clickTime + doubleClickTime)
            {
                // Cleared so that a third click starts a new pair. The double click is sent in
                // place of a second click, at the first one's position.
                tracker.flags &= static_cast<uint8_t>(~ButtonTracker::kClickPending);
                withKind(UI::kMouseDoubleClick);
                follow.x = tracker.clickX;
                follow.y = tracker.clickY;
                follow.dx = Diff(m_x, tracker.clickX);
                follow.dy = Diff(m_y, tracker.clickY);
                SendMouse(follow);
                return;
            }
            // Too far away for a pair: this click becomes the new first one, the pending flag
            // stays set, and a plain click follows below.
            tracker.clickX = tracker.pressX;
            tracker.clickY = tracker.pressY;
            tracker.clickTime = t;
        }
        else
        {
            if (pressed)
            {
                // A first press only notes the place that a later click is compared with.
                tracker.clickX = m_x;
                tracker.clickY = m_y;
                return;
            }
            // The first release starts the wait for a second click, and the click itself is sent
            // at once without waiting for the outcome.
            tracker.flags |= ButtonTracker::kClickPending;
            tracker.clickTime = t;
        }
        withKind(UI::kMouseClick);
        // Reported where the button went down, with the drift up to the release as the delta:
        // pressed at (100, 50) and released at (102, 51) gives 2 and 1.
        follow.x = tracker.pressX;
        follow.y = tracker.pressY;
        follow.dx = Diff(m_x, tracker.pressX);
        follow.dy = Diff(m_y, tracker.pressY);
        SendMouse(follow);
    }

    // Records the new position, adds to the pending movement and checks whether a held button has
    // become a drag. No motion event is sent from here.
    void InputUIExtension::OnMouseAxis(const InputEvent& event)
    {
        const uint64_t t = event.time;
        switch (event.index)
        {
        // The value is absolute and replaces the position, whereas deltas add up until they are
        // reported.
        case 0: m_x = event.value; m_dx = Sum(m_dx, event.delta); break;
        case 1: m_y = event.value; m_dy = Sum(m_dy, event.delta); break;
        case 2: m_wheel = event.value; m_wheelDelta = Sum(m_wheelDelta, event.delta); break;
        default: return;
        }
        // While one button is dragging, no other button starts a drag.
        for (const ButtonTracker& tracker : m_trackers)
            if (tracker.flags & ButtonTracker::kDragging)
                return;
        const uint32_t doubleClickTime = GetDoubleClickTime();
        for (int b = 0; b < kTrackers; ++b)
        {
            ButtonTracker& tracker = m_trackers[b];
            if ((tracker.flags & ButtonTracker::kClickPending) && tracker.clickTime + doubleClickTime < t)
                tracker.flags &= static_cast<uint8_t>(~ButtonTracker::kClickPending);
            if (!(tracker.flags & ButtonTracker::kDown) || (tracker.flags & ButtonTracker::kDragging))
                continue;
            // There are two ways to become a drag: beyond kDragDistance at any time, or beyond
            // kSlowDragDistance once more than kSlowDragTime has passed since the press. Both
            // limits must be exceeded, not just reached.
            const int64_t s2 = SquaredDistance(tracker.pressX, tracker.pressY, m_x, m_y);
            const bool far = s2 > int64_t(kDragDistance) * kDragDistance;
            const bool slow = s2 > int64_t(kSlowDragDistance) * kSlowDragDistance && t > tracker.pressTime + kSlowDragTime;
            if (!far && !slow)
                continue;
            // Dropping the pending click here, and marking the drag, makes the coming release a
            // drag end and not a click.
            tracker.flags &= static_cast<uint8_t>(~ButtonTracker::kClickPending);
            tracker.flags |= ButtonTracker::kDragging;
            UIMouseEvent e;
            e.id = UI::MakeEventId(m_modifiers & Ev::kModifierMask, UI::kMouseDragStart, static_cast<uint32_t>(b));
            e.buttons = m_buttonMask;
            // The drag starts at the press, so observers can find what was grabbed, and the delta
            // leads to the pointer's present place. The pending movement is not cleared and still
            // goes out as motion.
            e.x = tracker.pressX;
            e.y = tracker.pressY;
            e.dx = Diff(m_x, tracker.pressX);
            e.dy = Diff(m_y, tracker.pressY);
            e.wheel = 0;
            e.wheelDelta = 0;
            SendMouse(e);
        }
    }

    void InputUIExtension::OnMousePositionChanged()
    {
        if (!m_mouse)
            return;
        // Starts from the known values, so an axis whose property cannot be read keeps its place
        // and gets a delta of 0.
        int32_t positions[3] = {m_x, m_y, m_wheel};
        for (int axis = 0; axis < 3; ++axis)
        {
            InputProperty p(kPropAxisPosition, static_cast<uint8_t>(axis));
            if (m_mouse->GetProperty(p))
                positions[axis] = p.first;
        }
        // The differences must be taken before the positions are replaced: from x 100 to x 400 the
        // delta is 300.
        m_dx = Diff(positions[0], m_x);
        m_dy = Diff(positions[1], m_y);
        m_wheelDelta = Diff(positions[2], m_wheel);
        m_x = positions[0];
        m_y = positions[1];
        m_wheel = positions[2];
        UIMouseEvent e;
        e.id = UI::MakeEventId(m_modifiers & Ev::kModifierMask, UI::kMouseMotion, 0);
        e.buttons = m_buttonMask;
        e.x = m_x;
        e.y = m_y;
        e.dx = m_dx;
        e.dy = m_dy;
        e.wheel = m_wheel;
        e.wheelDelta = m_wheelDelta;
        SendMouse(e);
        // The jump has been reported in full, so nothing of it is left for FlushMotion.
        m_dx = m_dy = m_wheelDelta = 0;
    }

    // Sends the movement gathered from any number of axis events as a single motion event.
    void InputUIExtension::FlushMotion()
    {
        if (!m_attached)
            return;
        // Movements that cancel out, such as +3 and -3 on x alone, send nothing.
        if (m_dx || m_dy || m_wheelDelta)
        {
            UIMouseEvent e;
            e.id = UI::MakeEventId(m_modifiers & Ev::kModifierMask, UI::kMouseMotion, 0);
            e.buttons = m_buttonMask;
            e.x = m_x;
            e.y = m_y;
            e.dx = m_dx;
            e.dy = m_dy;
            e.wheel = m_wheel;
            e.wheelDelta = m_wheelDelta;
            SendMouse(e);
        }
        m_dx = m_dy = m_wheelDelta = 0;
        // Refreshed after sending, so this motion still carries the earlier modifiers, and the
        // mouse events that follow use the new ones.
        ComputeModifiers();
    }
}
