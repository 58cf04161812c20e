#pragma once
// Input states: how the desktop's mouse and key events reach regions. A state keeps the focus chain of the region
// under the mouse (the tracked region), the chains of the last left and right releases (whose click follows),
// the key focus, its key bindings and command tables. UI::NormalState is the state of ordinary use.
#include "Qov/Interface/Region.h"
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Qov
{
    class TextBuffer;
}

namespace Qov::UI
{
    class Desktop;

    // Calls the first binding of a list that matches the event (lock bits ignored); false when none matches.
    bool InvokeFirstBinding(const std::vector<EventBinding>& bindings, EventId event);

    // The desktop's view of the mouse: screen position, modifiers (Alt, Ctrl, Shift as in EventId) and the held
    // buttons (bit 0 left, bit 1 right).
    struct MouseState
    {
        int32_t x = 0, y = 0;
        uint8_t modifiers = 0;
        uint8_t buttons = 0;
    };

    // A focus chain with its click bits.
    struct StateChain
    {
        enum : uint8_t { kClickPending = 1, kClickCancelled = 2 };

        FocusChain chain;
        uint8_t flags = 0;

        Region* Focus() const { return chain.top ? chain.entries[1] : nullptr; }
        // Moves the chain to a region: the regions that leave the chain hear LostFocus, those that join it
        // GotFocus, common ancestors nothing.
        void SetFocus(Region* region);
        // Builds the chain without notifications.
        void SetPath(Region* region);
        bool Contains(const Region* region) const;
    };

    class State : public ReferenceCount
    {
    public:
        // Repeat delays of RepeatLeft and RepeatRight.
        static constexpr uint32_t kRepeatDelay = 400;
        static constexpr uint32_t kRepeatInterval = 40;

        explicit State(const char* name);

        virtual CallBackBase* GetCallback(const PooledString& name);
        virtual void SetCallback(const PooledString& name, CallBackBase* callback);
        virtual void AfterMouseMove() {}
        virtual void NoteTime() {}
        virtual void ResetMotion();
        virtual void Init() {}
        virtual void Reset() {}
        virtual void Enter(const MouseState& mouse, State* previous);
        virtual void Leave(const MouseState& mouse, State* next);
        virtual void Update(float) {}
        virtual void PollMouse(const MouseState&) {}
        virtual void OnLeftClick() {}
        virtual void OnRightClick() {}
        virtual void OnRightDoubleClick() {}
        virtual void OnLeftDoubleClick() {}
        virtual void OnLeftDown() {}
        virtual void OnLeftUp() {}
        virtual void OnRightDown() {}
        virtual void OnRightUp() {}
        virtual bool OnKey(EventId event);
        virtual bool OnChar(EventId event, uint16_t character);
        virtual void OnMouseMove(const MouseState& mouse, Point delta);
        virtual void OnMouseMoveLocked(const MouseState&, Point) {}
        virtual void OnDragStart(Point) {}
        virtual void OnDragEnd(Point) {}
        virtual void SetKeyFocus(Region* region);
        virtual bool SetFocus(Region* region);
        virtual void ForgetRegion(Region* region);
        virtual void ForgetKeyFocusIn(Region* region);
        virtual void Dump(TextBuffer& out);
        virtual bool AllowsSelection() { return true; }
        virtual void ShowSelection() {}
        virtual void PruneSelection() {}
        virtual void AddBinding(EventId code, CallBackBase* callback);
        // The drag state takes a drag starting on a draggable region (its BeginDrag payload); others refuse.
        virtual bool TakeDrag(Region*, Point) { return false; }

        const PooledString& GetName() const { return m_name; }
        Region* GetTracked() const { return m_tracking.Focus(); }
        Region* GetKeyFocus() const { return m_keyFocus; }
        const StateChain& GetTrackingChain() const { return m_tracking; }
        const StateChain& GetClickChain(bool right) const { return right ? m_rightClick : m_leftClick; }
        State* GetPrevious() const { return m_previous; }
        // The selection sets (drag and drop) are empty in this build of the state.
        bool HasSelection() const { return false; }

        // Named commands searched first while a dialog binds its parts (the desktop's ShowDialog).
        void SetTemporaryCommands(const std::vector<std::pair<PooledString, CallBackBase*>>* table)
        {
            m_temporary = table;
        }
        void AddCommand(const PooledString& name, CallBackBase* callback);

        // The accumulated motion since the last press, and the time of the last left press: one for all states.
        static Point& Motion();
        static uint32_t& LeftPressTime();

    protected:
        ~State() override;

        // Chain delivery: the top-level entry first, each passing the event one entry down.
        static bool Deliver(StateChain& chain, bool (Region::*event)(FocusChain&, int));

        StateChain m_tracking;
        Region* m_keyFocus = nullptr;
        PooledString m_name;
        StateChain m_leftClick;
        StateChain m_rightClick;
        std::vector<EventBinding> m_bindings;
        std::vector<std::pair<PooledString, SharedRef<CallBackBase>>> m_commands;
        const std::vector<std::pair<PooledString, CallBackBase*>>* m_temporary = nullptr;
        State* m_previous = nullptr;
        uint32_t m_repeatDue = 0;
    };

    class NormalState : public State
    {
    public:
        NormalState() : State("Normal") {}

        void Leave(const MouseState& mouse, State* next) override;
        void PollMouse(const MouseState& mouse) override;
        void OnLeftClick() override { Click(m_leftClick, RegionFlag::kLeftClicks, &Region::OnLeftClick, 0); }
        void OnRightClick() override { Click(m_rightClick, RegionFlag::kRightClicks, &Region::OnRightClick, 1); }
        void OnRightDoubleClick() override
        {
            Click(m_rightClick, RegionFlag::kRightClicks, &Region::OnRightDoubleClick, 3);
        }
        void OnLeftDoubleClick() override
        {
            Click(m_leftClick, RegionFlag::kLeftClicks, &Region::OnLeftDoubleClick, 2);
        }
        void OnLeftDown() override;
        void OnLeftUp() override;
        void OnRightDown() override;
        void OnRightUp() override;
        void OnMouseMove(const MouseState& mouse, Point delta) override;
        void OnMouseMoveLocked(const MouseState& mouse, Point delta) override;
        void OnDragStart(Point position) override;

        // The region or its nearest ancestor that can be dragged.
        virtual Region* FindDraggable(Region* region);
        // Events that find no region: 0 left click, 1 right click, 2 left double, 3 right double, 4 left down,
        // 5 left up, 6 right down, 7 right up, 8 mouse move, 9 mouse poll. Nothing here.
        virtual void OnBackground(int) {}

    protected:
        ~NormalState() override = default;

    private:
        void Click(StateChain& chain, uint32_t clicks, bool (Region::*event)(FocusChain&, int), int background);
        bool Usable(Region* region) const { return region && !region->HasFlag(RegionFlag::kDisabled); }
    };
}
