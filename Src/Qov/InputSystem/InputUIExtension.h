/*
 * Declares an input extension that is both a receiver and a source: raw device events enter
 * through OnInputEvent, and interface events leave through the OnKey, OnChar and OnMouse calls of
 * its own observers. Between the two it keeps key bits, button trackers, modifiers and pointer
 * totals, which the getters expose without changing them. Update ignores its time step and only
 * calls FlushMotion, so the frame update is what paces the motion events.
 */
#pragma once
// The input extension that turns the system keyboard's and mouse's raw events into interface events: filtered
// key presses and releases, typed characters, button presses and releases, clicks, double clicks, drag starts
// and ends, and one motion event per frame. Observers receive them in descending priority until one answers 255.
#include "Qov/InputSystem/InputExtension.h"
#include "Qov/InputSystem/UIEventId.h"

#include <cstdint>

namespace Qov
{
    struct UICharEvent
    {
        UI::EventId id;
        uint16_t character;
    };

    struct UIMouseEvent
    {
        UI::EventId id;
        uint32_t buttons;
        int32_t x, y;
        int32_t dx, dy;
        int32_t wheel, wheelDelta;
    };
    // Eight four-byte fields give 32 bytes; adding or widening a field stops the build here until
    // the size is reconsidered.
    static_assert(sizeof(UIMouseEvent) == 32, "a mouse event is eight words");

    // Each handler has an empty default, so an observer overrides only what it needs. The default
    // answer of 0 is not 255 and so lets the event go on to the next observer.
    class InputUIExtensionObserver
    {
    public:
        virtual ~InputUIExtensionObserver() = default;
        virtual void OnActivated() {}
        virtual void OnDeactivated() {}
        virtual int32_t OnKey(UI::EventId) { return 0; }
        virtual int32_t OnChar(const UICharEvent&) { return 0; }
        virtual int32_t OnMouse(const UIMouseEvent&) { return 0; }
    };

    struct ButtonTracker
    {
        // Separate bits, so states can overlap: a held button that is being dragged is 1 | 4 = 5.
        enum : uint8_t { kDown = 1, kClickPending = 2, kDragging = 4 };
        int32_t clickX = 0, clickY = 0;
        uint64_t clickTime = 0;
        int32_t pressX = 0, pressY = 0;
        uint64_t pressTime = 0;
        uint8_t flags = 0;
    };

    class InputUIExtension : public ObserverSubject<InputUIExtensionObserver>, public InputExtension
    {
    public:
        static constexpr int kTrackers = 8;
        static constexpr uint8_t kBothActive = 0x81;
        static constexpr int kDoubleClickDistance = 8;
        static constexpr int kDragDistance = 50;
        static constexpr int kSlowDragDistance = 2;
        static constexpr uint32_t kSlowDragTime = 200;

        InputUIExtension() = default;

        bool Attach(Input* input) override;
        void Detach() override;
        void SetActive(bool active) override;
        void Reset() override;
        void Update(float) override { FlushMotion(); }
        int32_t OnInputEvent(const InputDeviceIdentity& device, const InputEvent& event) override;

        void FlushMotion();

        InputDevice* GetKeyboard() const { return m_keyboard; }
        InputDevice* GetMouse() const { return m_mouse; }
        uint32_t GetModifiers() const { return m_modifiers; }
        uint8_t GetActivation() const { return m_activation; }
        uint32_t GetButtonMask() const { return m_buttonMask; }
        // The upper three bits of the code pick one of eight words and the lower five a bit in it:
        // code 65 is bit 1 of word 2. An eight-bit code cannot reach past the array.
        bool IsKeyDown(uint8_t code) const { return (m_keysDown[code >> 5] >> (code & 31)) & 1; }
        // The mask keeps the index within the kTrackers entries, so a number out of range wraps
        // instead of failing: 9 reads tracker 1.
        const ButtonTracker& Tracker(int button) const { return m_trackers[button & 7]; }
        bool IsAttached() const { return m_attached; }
        int32_t GetX() const { return m_x; }
        int32_t GetY() const { return m_y; }

    protected:
        ~InputUIExtension() override;

    private:
        void OnDeviceEvent(const InputDeviceIdentity& device, const InputEvent& event);
        void OnKeyEvent(const InputEvent& event);
        void OnMouseButton(const InputEvent& event);
        void OnMouseAxis(const InputEvent& event);
        void OnMousePositionChanged();
        void ComputeModifiers();
        void SendMouse(const UIMouseEvent& event);
        void SendActivated();
        void SendDeactivated();

        ButtonTracker m_trackers[kTrackers];
        InputDevice* m_keyboard = nullptr;
        InputDevice* m_mouse = nullptr;
        uint32_t m_modifiers = 0;
        uint8_t m_activation = kBothActive;
        uint32_t m_keysDown[8] = {};
        uint32_t m_buttonMask = 0;
        int32_t m_x = 0, m_y = 0;
        int32_t m_dx = 0, m_dy = 0;
        int32_t m_wheel = 0, m_wheelDelta = 0;
        bool m_attached = false;
    };
}
