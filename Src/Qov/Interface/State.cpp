/*
 * Routes mouse and key input to regions. Mouse events travel along a focus chain, whose top entry
 * receives the event with the index of the entry below it; handlers get a copy, so they may change
 * the stored chain. NormalState tracks the region under the pointer, sends it presses, moves and
 * releases, and on release saves the chain from which Click later delivers. Keys instead climb
 * from the region with key focus through its parents, then fall back to top-level regions, the
 * state's bindings and the desktop. Accumulated motion and the left press time are shared by all
 * states.
 */
#include "Qov/Interface/State.h"

#include "Qov/InputSystem/InputClock.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cstring>

namespace Qov::UI
{
    // ---- Chains. ----

    void StateChain::SetPath(Region* region)
    {
        // When Build reports failure the chain is rebuilt for null, so the failed attempt's result
        // is not used as a path.
        if (!chain.Build(region))
            chain.Build(nullptr);
    }

    // Moves the focus and notifies just the parts of the two paths that differ. Focusing the
    // region that already has the focus sends nothing.
    void StateChain::SetFocus(Region* region)
    {
        if (Focus() == region)
            return;
        FocusChain old = chain;
        SetPath(region);
        int i = old.top, j = chain.top;
        // Shared entries sit at the top end and are skipped. If the old path is A, P, R and the
        // new one B, P, R, counted from index 1, both indices stop at 1: A gets LostFocus and B
        // gets GotFocus. If the new path is just P, R, j reaches 0 and only A is told.
        while (i > 0 && j > 0 && old.entries[i] == chain.entries[j])
            --i, --j;
        if (i > 0)
            old.entries[i]->LostFocus(old, i - 1);
        if (j > 0)
        {
            // GotFocus may change the tree: deliver on a copy so the stored chain is not disturbed.
            FocusChain joined = chain;
            joined.entries[j]->GotFocus(joined, j - 1);
        }
    }

    // Matches any region on the path, not just the focus. Entries count from 1, so index 0 is not
    // looked at.
    bool StateChain::Contains(const Region* region) const
    {
        for (int i = 1; i <= chain.top; ++i)
            if (chain.entries[i] == region)
                return true;
        return false;
    }

    // ---- State. ----

    Point& State::Motion()
    {
        // One value for all states, so motion gathered in one state carries over into the next
        // until ResetMotion clears it.
        static Point motion;
        return motion;
    }

    uint32_t& State::LeftPressTime()
    {
        static uint32_t time = 0;
        return time;
    }

    State::State(const char* name) : m_name(name) {}

    State::~State() = default;

    // Returns false for an empty chain, otherwise what the top entry's handler returns. The
    // handler works on a copy, so a focus change it causes can't alter the path the event is
    // travelling.
    bool State::Deliver(StateChain& chain, bool (Region::*event)(FocusChain&, int))
    {
        if (!chain.chain.top)
            return false;
        FocusChain copy = chain.chain;
        return (copy.entries[copy.top]->*event)(copy, copy.top - 1);
    }

    // Searches the temporary commands, then the state's own, then the desktop's, and the first
    // match wins. A command added twice under one name therefore resolves to the earlier one, and
    // a temporary entry with a null callback hides the later sources.
    CallBackBase* State::GetCallback(const PooledString& name)
    {
        if (m_temporary)
            for (const auto& [commandName, callback] : *m_temporary)
                if (commandName == name)
                    return callback;
        for (const auto& [commandName, callback] : m_commands)
            if (commandName == name)
                return callback.Get();
        Desktop* desktop = Desktop::Get();
        return desktop ? desktop->GetCommand(name) : nullptr;
    }

    // Stores the callback with the desktop, not in this state, so a command of the same name from
    // AddCommand still takes precedence in GetCallback. Without a desktop the call does nothing.
    void State::SetCallback(const PooledString& name, CallBackBase* callback)
    {
        if (Desktop* desktop = Desktop::Get())
            desktop->SetCallback(name, callback);
    }

    void State::AddCommand(const PooledString& name, CallBackBase* callback)
    {
        m_commands.emplace_back(name, SharedRef<CallBackBase>(callback));
    }

    void State::ResetMotion() { Motion() = Point{}; }

    void State::Enter(const MouseState& mouse, State* previous)
    {
        m_previous = previous;
        // SetPath rather than SetFocus, so regions tracked before get no LostFocus as the state
        // starts.
        m_tracking.SetPath(nullptr);
        m_leftClick = StateChain{};
        m_rightClick = StateChain{};
        m_keyFocus = nullptr;
        // The zero delta runs the move handling at the current pointer position without adding to
        // the shared motion.
        OnMouseMove(mouse, Point{});
    }

    void State::Leave(const MouseState&, State*) {}

    void State::OnMouseMove(const MouseState&, Point delta)
    {
        Motion().x += delta.x;
        Motion().y += delta.y;
        AfterMouseMove();
    }

    void State::SetKeyFocus(Region* region)
    {
        if (Region* old = m_keyFocus)
        {
            // Cleared before the callback, so a LostKeyFocus handler that sets the key focus
            // itself does not notify the old region a second time.
            m_keyFocus = nullptr;
            old->LostKeyFocus();
            old->SetFlag(RegionFlag::kKeyFocus, false);
        }
        m_keyFocus = region;
        if (region)
        {
            // The flag is set before GotKeyFocus and, on the way out, cleared after LostKeyFocus,
            // so both callbacks run with it set.
            region->SetFlag(RegionFlag::kKeyFocus, true);
            region->GotKeyFocus();
        }
    }

    bool State::SetFocus(Region* region)
    {
        m_tracking.SetFocus(region);
        return true;
    }

    // Drops the region and everything below it from the tracked and the two click chains. The
    // region must still be in the tree, because the descent test relies on parent links and
    // SetFocus sends LostFocus along the old path.
    void State::ForgetRegion(Region* region)
    {
        if (!region)
            return;
        for (StateChain* chain : {&m_tracking, &m_leftClick, &m_rightClick})
        {
            Region* focus = chain->Focus();
            if (!focus || (focus != region && !focus->IsDescendantOf(region)))
                continue;
            chain->SetFocus(nullptr);
            // The chain is now empty, which Click would otherwise take for a click on the
            // background. The cancel mark makes it discard the click instead.
            if (chain->flags & StateChain::kClickPending)
                chain->flags |= StateChain::kClickCancelled;
        }
    }

    // Hands the key focus to the region's parent, or to nothing if it has none, so it must run
    // before the region is detached.
    void State::ForgetKeyFocusIn(Region* region)
    {
        if (region && m_keyFocus && (m_keyFocus == region || m_keyFocus->IsDescendantOf(region)))
            SetKeyFocus(region->GetParent());
    }

    void State::AddBinding(EventId code, CallBackBase* callback) { m_bindings.push_back({code, SharedRef<CallBackBase>(callback)}); }

    bool InvokeFirstBinding(const std::vector<EventBinding>& bindings, EventId event)
    {
        // The exclusive-or leaves the bits in which the two codes differ, and those outside the
        // mask are ignored. The search ends at the first match even if its callback is null, and
        // the key still counts as handled.
        for (const EventBinding& binding : bindings)
            if (((binding.code ^ event) & kBindingMatchMask) == 0)
            {
                if (binding.callback)
                    binding.callback->Invoke();
                return true;
            }
        return false;
    }

    bool State::OnKey(EventId event)
    {
        if (m_keyFocus)
        {
            // At each level the region's own OnKeyDown goes before its bindings, and the nearest
            // region to take the key ends the climb.
            for (Region* r = m_keyFocus; r; r = r->GetParent())
            {
                if (r->OnKeyDown(event))
                    return true;
                if (r->FindBinding(event))
                {
                    r->InvokeBinding(event);
                    return true;
                }
                // A dialog ends the climb. With kInput set it also swallows the key; without it
                // the key goes on to the top-level regions below.
                if (dynamic_cast<Dialog*>(r))
                {
                    if (r->HasFlag(RegionFlag::kInput))
                        return true;
                    break;
                }
            }
        }
        // Walks from the last top-level region back to the first. Invisible ones are skipped
        // before their kInput is looked at, while a visible one with kInput ends the walk after
        // its own bindings. The state's and the desktop's bindings are still tried after that.
        if (Desktop* desktop = Desktop::Get())
            for (Region* top = desktop->GetTopLevelList().last; top; top = top->GetPrevious())
            {
                if (!top->HasFlag(RegionFlag::kVisible))
                    continue;
                if (top->FindBinding(event))
                {
                    top->InvokeBinding(event);
                    return true;
                }
                if (top->HasFlag(RegionFlag::kInput))
                    break;
            }
        if (InvokeFirstBinding(m_bindings, event))
            return true;
        if (Desktop* desktop = Desktop::Get())
            if (desktop->InvokeKeyBinding(event))
                return true;
        // A key nobody claimed still counts as handled while some region has the key focus.
        return m_keyFocus != nullptr;
    }

    bool State::OnChar(EventId event, uint16_t character)
    {
        return m_keyFocus ? m_keyFocus->OnChar(character, event) : false;
    }

    void State::Dump(TextBuffer& out)
    {
        auto line = [&out](const char* label, Region* r) {
            if (!r)
            {
                out.AppendFormat("%s: None\n", label);
                return;
            }
            const PooledString type = r->GetClassName();
            out.AppendFormat("%s: Type(%s) Name(%s)\n", label, type.IsEmpty() ? "Unknown" : type.Text(),
                             r->GetName().IsEmpty() ? "Unknown" : r->GetName().Text());
        };
        line("Focus    ", GetTracked());
        line("Key Focus", m_keyFocus);
        out.AppendFormat("Selected   : \nUnselecting: \nSelecting  : \n");
        // Starts one below the top, so the top entry is left out and an empty chain prints
        // nothing.
        for (int i = m_tracking.chain.top - 1; i >= 1; --i)
            m_tracking.chain.entries[i]->Dump(out);
    }

    // ---- NormalState. ----

    void NormalState::Leave(const MouseState&, State*) { m_tracking.SetFocus(nullptr); }

    // Compares the region under the pointer with the tracked one and either moves the focus or
    // sends move events to the tracked region. A move that changes the focus returns early, so the
    // new region gets its first move event with a later move.
    void NormalState::OnMouseMove(const MouseState& mouse, Point delta)
    {
        State::OnMouseMove(mouse, delta);
        Desktop* desktop = Desktop::Get();
        Region* h = desktop ? desktop->HitTest(Point{mouse.x, mouse.y}, 1) : nullptr;
        Region* t = GetTracked();
        if (t)
        {
            if (h != t)
            {
                // A sticky region stays tracked while a button is held, even with the pointer
                // elsewhere. It is told of the loss once, guarded by kFocus, and gets GotFocus
                // again when the pointer returns.
                if (t->HasFlag(RegionFlag::kSticky) && mouse.buttons)
                {
                    if (t->HasFlag(RegionFlag::kFocus))
                    {
                        t->SetFlag(RegionFlag::kFocus, false);
                        Deliver(m_tracking, &Region::LostFocus);
                    }
                }
                else
                {
                    SetFocus(h);
                    if (!GetTracked())
                        OnBackground(8);
                    return;
                }
            }
            else if (!t->HasFlag(RegionFlag::kFocus))
            {
                Deliver(m_tracking, &Region::GotFocus);
                t->SetFlag(RegionFlag::kFocus, true);
            }
            if (Usable(t))
            {
                if (t->HasFlag(RegionFlag::kWantsMouseMove))
                    Deliver(m_tracking, &Region::OnMouseMove);
                // The chain is checked again because the OnMouseMove handler just called may have
                // emptied it. The region gets the motion summed since the last reset: moves of 3
                // and then 4 arrive as 3 and 7.
                if (t->HasFlag(RegionFlag::kWantsDragMotion) && m_tracking.chain.top)
                {
                    FocusChain copy = m_tracking.chain;
                    copy.entries[copy.top]->OnDragMotion(copy, copy.top - 1, Motion());
                }
            }
        }
        else if (h)
            SetFocus(h);
        if (!GetTracked())
            OnBackground(8);
    }

    // Passes on each delta by itself, so moves of 3 and 4 arrive as 3 and 4. The shared motion is
    // left alone and no hit test is made, so the tracked region stays the same whatever the
    // pointer is over.
    void NormalState::OnMouseMoveLocked(const MouseState&, Point delta)
    {
        Region* t = GetTracked();
        if (Usable(t))
        {
            FocusChain copy = m_tracking.chain;
            copy.entries[copy.top]->OnDragMotion(copy, copy.top - 1, delta);
        }
    }

    void NormalState::OnLeftDown()
    {
        ResetMotion();
        LeftPressTime() = uint32_t(GetInputTime());
        Region* t = GetTracked();
        if (!t)
        {
            OnBackground(4);
            return;
        }
        Region* owner = t->OwnerOfPart();
        // The key focus stays where it is if it is already on the owner or inside it, so pressing
        // a part of a control does not take it from a child. This happens even when the pressed
        // region is not usable.
        if (owner && m_keyFocus != owner && !(m_keyFocus && m_keyFocus->IsDescendantOf(owner)))
            SetKeyFocus(owner);
        if (Usable(t) && t->HasFlag(RegionFlag::kLeftClicks))
        {
            // Sets when PollMouse may send the first repeat; later ones follow at kRepeatInterval.
            if (t->HasFlag(RegionFlag::kRepeatLeft))
                m_repeatDue = uint32_t(GetInputTime()) + kRepeatDelay;
            Deliver(m_tracking, &Region::OnLeftDown);
        }
    }

    void NormalState::OnLeftUp()
    {
        // The path is saved before the release is delivered, since the handler or the SetFocus
        // below may change what is tracked. Click later works from this copy. Assigning the flags
        // also wipes a cancel mark left by an earlier click.
        m_leftClick.chain = m_tracking.chain;
        m_leftClick.flags = StateChain::kClickPending;
        Region* t = GetTracked();
        if (!t)
        {
            OnBackground(5);
            return;
        }
        Desktop* desktop = Desktop::Get();
        const MouseState& mouse = desktop->GetMouseState();
        Region* h = desktop->HitTest(Point{mouse.x, mouse.y}, 1);
        if (Usable(t) && t->HasFlag(RegionFlag::kLeftClicks) && m_tracking.chain.top)
        {
            FocusChain copy = m_tracking.chain;
            copy.entries[copy.top]->OnLeftUp(copy, copy.top - 1, h == t);
        }
        // Catches up with the pointer after a sticky region held the tracking during the press.
        if (h != t)
            SetFocus(h);
    }

    void NormalState::OnRightDown()
    {
        Region* t = GetTracked();
        if (!t)
        {
            OnBackground(6);
            return;
        }
        ResetMotion();
        if (Usable(t) && t->HasFlag(RegionFlag::kRightClicks))
        {
            if (t->HasFlag(RegionFlag::kRepeatRight))
                m_repeatDue = uint32_t(GetInputTime()) + kRepeatDelay;
            Deliver(m_tracking, &Region::OnRightDown);
        }
    }

    void NormalState::OnRightUp()
    {
        m_rightClick.chain = m_tracking.chain;
        m_rightClick.flags = StateChain::kClickPending;
        Region* t = GetTracked();
        if (!t)
        {
            OnBackground(7);
            return;
        }
        Desktop* desktop = Desktop::Get();
        const MouseState& mouse = desktop->GetMouseState();
        Region* h = desktop->HitTest(Point{mouse.x, mouse.y}, 1);
        if (Usable(t) && t->HasFlag(RegionFlag::kRightClicks))
            Deliver(m_tracking, &Region::OnRightUp);
        if (h != t)
            SetFocus(h);
    }

    // Delivers a saved click once the release has been handled. A cancelled one ends here without
    // reaching even the background, while an empty chain that was not cancelled is a background
    // click.
    void NormalState::Click(StateChain& chain, uint32_t clicks, bool (Region::*event)(FocusChain&, int),
                            int background)
    {
        chain.flags &= ~StateChain::kClickPending;
        if (chain.flags & StateChain::kClickCancelled)
        {
            chain.flags = 0;
            return;
        }
        Region* r = chain.Focus();
        if (!r)
        {
            OnBackground(background);
            return;
        }
        if (!Usable(r) || !r->HasFlag(clicks))
            return;
        Deliver(chain, event);
    }

    // Called repeatedly while buttons may be held: a streaming region gets a press event on every
    // poll, a repeating one only when its time is due. Streaming takes precedence if both flags
    // are set.
    void NormalState::PollMouse(const MouseState& mouse)
    {
        Region* t = GetTracked();
        if (!Usable(t))
        {
            OnBackground(9);
            return;
        }
        const uint32_t now = uint32_t(GetInputTime());
        struct Side
        {
            uint8_t button;
            uint32_t clicks, stream, repeat;
            bool (Region::*event)(FocusChain&, int);
        };
        const Side sides[2] = {
            {1, RegionFlag::kLeftClicks, RegionFlag::kStreamLeft, RegionFlag::kRepeatLeft, &Region::OnLeftDown},
            {2, RegionFlag::kRightClicks, RegionFlag::kStreamRight, RegionFlag::kRepeatRight, &Region::OnRightDown}};
        for (const Side& side : sides)
        {
            // Fetched again for each button, as the left button's handler may have changed what is
            // tracked.
            t = GetTracked();
            if (!Usable(t) || !(mouse.buttons & side.button) || !t->HasFlag(side.clicks))
                continue;
            // The signed difference survives the clock wrapping: with now at 5 and the due time at
            // 0xFFFFFFFB it is 10, so the repeat is due. The next time counts from now, so a late
            // poll causes one repeat and not a burst.
            if (t->HasFlag(side.stream))
                Deliver(m_tracking, side.event);
            else if (t->HasFlag(side.repeat) && int32_t(now - m_repeatDue) >= 0)
            {
                m_repeatDue = now + kRepeatInterval;
                Deliver(m_tracking, side.event);
            }
        }
    }

    // Returns the nearest region with kDragSource, starting with the given one, so a drag begun on
    // a child can move its container. Null in gives null out.
    Region* NormalState::FindDraggable(Region* region)
    {
        for (Region* r = region; r; r = r->GetParent())
            if (r->HasFlag(RegionFlag::kDragSource))
                return r;
        return nullptr;
    }

    void NormalState::OnDragStart(Point position)
    {
        Desktop* desktop = Desktop::Get();
        if (!desktop)
            return;
        // Uses the region at the given position, not the tracked one, which may differ by now.
        Region* d = FindDraggable(desktop->HitTest(position, 1));
        if (!d)
            return;
        // Dragging is carried by the state named "DragNDrop"; without it nothing starts.
        State* drag = desktop->FindState(PooledString("DragNDrop"));
        if (!drag)
            return;
        drag->TakeDrag(d, position);
    }
}
