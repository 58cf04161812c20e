/*
 * Runs drag and drop on the desktop: a state that follows the pointer, a payload that carries the
 * dragged controls, and a selection frame for regions. StartDragWith takes over a payload and
 * makes DragNDropState the desktop's state. Mouse movement then looks for a region that accepts
 * the payload, and Drop or Cancel ends the drag through Finish, which deletes the payload and
 * restores the earlier state. DNDControlsPack relinks its controls into the target's top-level
 * region while they move, and hands them out through PopControl or puts them back in Cancel.
 * Regions can disappear during a drag, so ForgetRegion clears the pointers held to them.
 */
#include "Qov/Interface/DragDrop.h"

#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/InputSystem/InputUIExtension.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/SelectionBox.h"
#include "Qov/Interface/RegionList.h"

namespace Qov::UI
{
    namespace
    {
        // Binds a key to nothing: the key is taken without effect.
        class NothingCallback : public CallBackBase
        {
        public:
            bool Invoke() override { return true; }
            bool Invoke(int32_t) override { return true; }

        protected:
            // Protected, so that an instance cannot be deleted directly and its holders have to
            // use Release, as Init does.
            ~NothingCallback() override = default;
        };

        // The tree's own root counts as inside; a null region does not.
        bool Inside(const Region* region, const Region* tree)
        {
            return region && (region == tree || region->IsDescendantOf(tree));
        }

        // Moves a region under another parent (or into the top-level list) where it stays on screen.
        void Relink(Region* control, Region* parent)
        {
            // Both positions are read before Unlink, because they depend on the parent the control
            // is about to lose.
            const Point before = control->GetScreenPosition();
            const Point local = control->GetPosition();
            control->Unlink();
            if (parent)
                parent->AddChild(control);
            else
                control->AddToTopLevel();
            // A top-level control has its origin at (0, 0). Example: a control on screen at (105,
            // 105) with local position (5, 5) moves under a parent at (40, 20), so its new local
            // position is (65, 85).
            const Point origin = parent ? parent->GetScreenPosition() : Point{};
            const Point moved{before.x - origin.x, before.y - origin.y};
            Rect rect = control->GetRect();
            rect.x = moved.x;
            rect.y = moved.y;
            control->SetRect(rect);
            // The drag start shifts by the same change of coordinates, (60, 80) in that example,
            // so the distance between start and control is unchanged and the next DragMove does
            // not make it jump.
            Rect start = control->GetDragStart();
            start.x += moved.x - local.x;
            start.y += moved.y - local.y;
            control->SetDragStart(start);
        }
    }

    // ---- The pack of controls. ----

    DNDControlsPack::DNDControlsPack(Region* control, bool created) { Add(control, created); }

    DNDControlsPack::~DNDControlsPack()
    {
        // A pack deleted with entries left (the desktop stopping mid-drag) lets its controls go as they are.
        for (Entry& entry : m_entries)
            if (entry.control)
                entry.control->SetFlag(RegionFlag::kDragged, false);
    }

    // Saves what Cancel needs to put the control back, and marks it as dragged so that FindTarget
    // passes over it.
    void DNDControlsPack::Add(Region* control, bool created)
    {
        if (!control)
            return;
        control->SetDragStart(control->GetRect());
        control->SetFlag(RegionFlag::kDragged, true);
        Entry entry{control, control->GetPosition(), control->GetParent(), uint8_t(created ? kCreated : 0)};
        // The opacity is applied to the control's cache, so one must exist. The flag records a
        // cache that was there before, which Finish must leave in place.
        if (control->GetCache())
            entry.flags |= kHadCache;
        else
            control->CreateCache();
        control->SetCacheOpacity(kDraggedOpacity);
        m_entries.push_back(entry);
    }

    void DNDControlsPack::Move(const MouseState&, Point motion)
    {
        for (Entry& entry : m_entries)
            if (entry.control)
                entry.control->DragMove(motion);
    }

    // A null target means the top-level list. Internal parts are never relinked; they stay with
    // their owner and only move.
    void DNDControlsPack::SetTarget(Region* target)
    {
        for (Entry& entry : m_entries)
        {
            Region* control = entry.control;
            if (!control || control->HasFlag(RegionFlag::kInternalPart) || control == target)
                continue;
            // Already where it should be: relinking would only reorder it.
            if (target ? control->GetParent() == target : (!control->GetParent() && control->GetOwnerList()))
                continue;
            // A target inside the dragged control cannot take it.
            if (target && target->IsDescendantOf(control))
                continue;
            Relink(control, target);
            if (target)
                control->Relayout();
        }
    }

    // Ends the pack's hold on one control. Anything but an internal part is left unlinked, with
    // its screen position as its rectangle's origin, so whoever takes it next must convert that to
    // the new parent's coordinates. The entry is blanked first, so the pack does not reach the
    // control again.
    void DNDControlsPack::Finish(Entry& entry)
    {
        Region* control = entry.control;
        entry.control = nullptr;
        if (!control)
            return;
        if (!control->HasFlag(RegionFlag::kInternalPart))
        {
            // Must come before Unlink, while the control still has its place on screen.
            control->InvalidateWhenShown();
            const Point screen = control->GetScreenPosition();
            control->Unlink();
            Rect rect = control->GetRect();
            rect.x = screen.x;
            rect.y = screen.y;
            control->SetRect(rect);
        }
        // Opacity is reset even when the cache stays, or a control that had one before the drag
        // would remain translucent.
        control->SetCacheOpacity(1.0f);
        if (!(entry.flags & kHadCache))
            control->DestroyCache();
        control->SetFlag(RegionFlag::kDragged, false);
        // Closed meanwhile: nobody will take it any more. Its timers and the states' references go with it.
        if (control->HasFlag(RegionFlag::kClosed))
            ReleaseTree(control);
    }

    // Works in two passes: the first clears the dragged marks and closes controls created for this
    // drag, which have no earlier place to return to; the second takes the entries out one by one
    // and puts the others back.
    void DNDControlsPack::Cancel()
    {
        for (Entry& entry : m_entries)
        {
            Region* control = entry.control;
            if (!control)
                continue;
            control->SetFlag(RegionFlag::kDragged, false);
            if (entry.flags & kCreated)
                control->Close();
        }
        while (!m_entries.empty())
        {
            Entry entry = m_entries.front();
            m_entries.pop_front();
            Region* control = entry.control;
            const bool internal = control && control->HasFlag(RegionFlag::kInternalPart);
            // A closed control is released by its finish: nothing of it may be read afterwards.
            const bool closed = control && control->HasFlag(RegionFlag::kClosed);
            Finish(entry);
            if (!control || internal || closed)
            {
                if (internal)
                    control->MoveTo(entry.saved);
                continue;
            }
            // Back where the drag found it: under its parent (the top-level list when it had none).
            Region* parent = entry.parent;
            if (parent && parent->HasFlag(RegionFlag::kClosed))
                parent = nullptr;
            if (parent)
                parent->AddChild(control);
            else
                control->AddToTopLevel();
            // Finish left screen coordinates in the rectangle; the saved position replaces them.
            // Only the position is restored, while the size stays as it is now.
            control->SetRect(Rect{entry.saved.x, entry.saved.y, control->GetWidth(), control->GetHeight()});
            control->OnMoved();
            control->InvalidateWhenShown();
        }
    }

    // Hands the controls out one at a time and returns null when none is left. The caller takes
    // over an unlinked control that the pack no longer knows. Internal parts and closed controls
    // are finished on the way but not returned.
    Region* DNDControlsPack::PopControl()
    {
        while (!m_entries.empty())
        {
            Entry entry = m_entries.front();
            m_entries.pop_front();
            Region* control = entry.control;
            if (!control)
                continue;
            // Both flags are read before Finish, which may release a closed control.
            const bool keep = !control->HasFlag(RegionFlag::kInternalPart) && !control->HasFlag(RegionFlag::kClosed);
            Finish(entry);
            if (keep)
                return control;
        }
        return nullptr;
    }

    // Entries are blanked, not erased, so a loop over m_entries that is running at the time stays
    // valid; those loops test for null.
    void DNDControlsPack::Forget(Region* region)
    {
        for (Entry& entry : m_entries)
        {
            if (Inside(entry.control, region))
                entry.control = nullptr;
            if (Inside(entry.parent, region))
                entry.parent = nullptr;
        }
    }

    // ---- Region selection. ----

    RegionSelect::RegionSelect(Region* region) : m_region(region) {}

    RegionSelect::~RegionSelect() { Unselect(); }

    // Can be called again to follow a region that has moved: the box is made once, with the depth
    // found at that time, and afterwards only its rectangle is updated.
    void RegionSelect::Select()
    {
        if (!m_region)
            return;
        m_region->SetFlag(RegionFlag::kSelectionShown, true);
        auto* dialog = dynamic_cast<Dialog*>(m_region->GetTopLevel());
        const int32_t depth = dialog ? dialog->GetDialogDepth() : kTopLevelDepth;
        if (!m_box)
            m_box = std::make_unique<SelectionBox>(PooledString("Selection"), depth);
        const Point at = m_region->GetScreenPosition();
        m_box->SetRectangle(Rect{at.x, at.y, m_region->GetWidth(), m_region->GetHeight()});
    }

    void RegionSelect::Unselect()
    {
        if (m_region)
            m_region->SetFlag(RegionFlag::kSelectionShown, false);
        m_box.reset();
    }

    PooledString RegionSelect::GetName() const
    {
        return m_region && !m_region->GetName().IsEmpty() ? m_region->GetName() : PooledString("Region");
    }

    // ---- The drag state. ----

    DragNDropState::DragNDropState() : State("DragNDrop") {}

    DragNDropState::~DragNDropState() { Reset(); }

    void DragNDropState::Init()
    {
        // F4 is taken by the drag itself: it must not reach the desktop's bindings while a drag runs.
        static const KeyCode f4 = InputControlNames::Get().FindKey(PooledString("KC_F4"));
        // Init gives up its own reference after binding, which leaves the binding to keep the
        // callback alive.
        auto* nothing = new NothingCallback();
        AddBinding(KeySelector(uint8_t(f4)), nothing);
        nothing->Release();
    }

    // Discards the payload without cancelling it, so nothing is put back where the drag found it;
    // Cancel does that.
    void DragNDropState::Reset()
    {
        m_tracking.SetPath(nullptr);
        delete m_payload;
        m_payload = nullptr;
        m_accept = 0;
    }

    void DragNDropState::StartDrag(Region* control, bool created)
    {
        if (!control)
            return;
        // The control follows the pointer from where it stands now, whatever moved before.
        ResetMotion();
        StartDragWith(new DNDControlsPack(control, created));
    }

    // Owns the payload from the call on, and deletes it even when there is no desktop to run the
    // drag.
    void DragNDropState::StartDragWith(DNDPack* payload)
    {
        if (!payload)
            return;
        Desktop* desktop = Desktop::Get();
        if (!desktop)
        {
            delete payload;
            return;
        }
        if (m_payload && m_payload != payload)
        {
            // A second drag while one runs: the running one is cancelled first.
            if (desktop->GetState() == this)
                Cancel();
            else
                Reset();
        }
        // Has to be set before the state is entered, because FindTarget finds nothing without a
        // payload.
        m_payload = payload;
        m_accept = 0;
        if (desktop->GetState() != this)
            desktop->SetState(this);
        else
            Enter(desktop->GetMouseState(), m_previous);
        Begin();
    }

    // Offers the region a made-up drag-start event at the given position. Without a payload from
    // BeginDrag the result is false and the current state is untouched.
    bool DragNDropState::TakeDrag(Region* region, Point position)
    {
        if (!region)
            return false;
        UIMouseEvent event{};
        event.id = MakeEventId(0, kMouseDragStart);
        event.x = position.x;
        event.y = position.y;
        DNDPack* payload = region->BeginDrag(event);
        if (!payload)
            return false;
        StartDragWith(payload);
        return true;
    }

    void DragNDropState::Enter(const MouseState& mouse, State* previous)
    {
        // The state must not record itself as the previous one, or Finish would have nowhere to
        // return to.
        if (previous != this)
            m_previous = previous;
        m_leftClick = StateChain{};
        m_rightClick = StateChain{};
        m_keyFocus = nullptr;
        m_tracking.SetPath(nullptr);
        SetTarget(FindTarget(Point{mouse.x, mouse.y}));
        m_startFrame = m_frame;
    }

    // Repeats the target search and the frame mark of Enter, so both are set for this payload
    // whether or not SetState has already entered the state.
    void DragNDropState::Begin()
    {
        Desktop* desktop = Desktop::Get();
        const MouseState& mouse = desktop->GetMouseState();
        SetTarget(FindTarget(Point{mouse.x, mouse.y}));
        m_startFrame = m_frame;
    }

    Region* DragNDropState::FindTarget(const Point& position)
    {
        Desktop* desktop = Desktop::Get();
        if (!desktop || !m_payload)
            return nullptr;
        // The first walk climbs to the nearest drop target that is not an internal part. From
        // there upwards the second walk asks each region that is not being dragged, and the first
        // to accept wins, even if an ancestor reached this way lacks the drop-target flag.
        Region* r = desktop->HitTest(position, 2);
        while (r && (!r->HasFlag(RegionFlag::kDropTarget) || r->HasFlag(RegionFlag::kInternalPart)))
            r = r->GetParent();
        for (; r; r = r->GetParent())
        {
            // A dragged control is never its own target.
            if (r->HasFlag(RegionFlag::kDragged))
                continue;
            if (r->AcceptDrop(m_payload, false))
                return r;
        }
        return nullptr;
    }

    // The old target hears DragLeave before the new one is asked. The new one is asked again, now
    // with true, and may still refuse; it then stays the target, but with m_accept at 0 Drop will
    // not deliver to it.
    void DragNDropState::SetTarget(Region* target)
    {
        if (Region* old = GetTarget())
            old->DragLeave(m_payload);
        m_tracking.SetPath(target);
        if (!m_payload)
            return;
        if (target)
        {
            m_accept = target->AcceptDrop(m_payload, true) ? 1 : 0;
            m_payload->SetMode(m_accept);
            // The payload is attached to the target's top-level region, not to the target itself,
            // so dragged controls are not confined to a small target.
            Region* top = target->GetTopLevel();
            m_payload->SetTarget(top);
            if (top)
                top->BringToFront();
        }
        else
        {
            m_accept = 0;
            m_payload->SetMode(0);
            m_payload->SetTarget(nullptr);
        }
    }

    void DragNDropState::OnMouseMove(const MouseState& mouse, Point delta)
    {
        State::OnMouseMove(mouse, delta);
        if (!m_payload)
            return;
        Region* found = FindTarget(Point{mouse.x, mouse.y});
        Region* current = GetTarget();
        if (found && found == current)
        {
            UIMouseEvent event{};
            event.id = MakeEventId(0, kMouseMotion);
            event.buttons = mouse.buttons;
            event.x = mouse.x;
            event.y = mouse.y;
            found->DragOver(m_payload, event);
        }
        else if (found != current)
            SetTarget(found);
        // The payload is tested again because the region calls above may have ended the drag.
        // Moving comes after a change of target, so it uses the drag start that Relink has already
        // converted to the new parent.
        if (m_payload)
            m_payload->Move(mouse, Motion());
    }

    void DragNDropState::OnDragEnd(Point position)
    {
        Desktop* desktop = Desktop::Get();
        if (!desktop)
            return;
        MouseState mouse = desktop->GetMouseState();
        mouse.x = position.x;
        mouse.y = position.y;
        // Replays a move to the release point without any delta, so that Drop sees the target
        // under that point and not the one from the last movement.
        OnMouseMove(mouse, Point{});
        Drop();
    }

    void DragNDropState::Drop()
    {
        // A click that arrives in the frame the drag began in belongs to the press that started it.
        if (!m_payload || m_frame == m_startFrame)
            return;
        Region* target = GetTarget();
        if (target && m_accept)
        {
            target->Drop(m_payload);
            Finish();
        }
        else if (m_payload->CancelOnMiss())
            Cancel();
    }

    void DragNDropState::Cancel()
    {
        if (!m_payload)
            return;
        // The target is told and forgotten before the payload is cancelled, because cancelling may
        // release regions.
        if (Region* target = GetTarget())
            target->DragLeave(m_payload);
        m_tracking.SetPath(nullptr);
        m_payload->Cancel();
        Finish();
    }

    void DragNDropState::Finish()
    {
        // The member is cleared before the delete and the change of state, so a call that comes
        // back in meanwhile finds no drag to work on.
        DNDPack* payload = m_payload;
        m_payload = nullptr;
        m_accept = 0;
        delete payload;
        if (Desktop* desktop = Desktop::Get())
            if (desktop->GetState() == this)
                desktop->SetState(m_previous && m_previous != this ? m_previous : desktop->FindState(PooledString("Normal")));
    }

    // Code 1 cancels the drag when pressed, and its other events are taken as well. The remaining
    // keys try this state's bindings first, among them the one that takes F4, and reach the
    // desktop's only if none of those took the event.
    bool DragNDropState::OnKey(EventId event)
    {
        if (EventCode(event) == 1)
        {
            if (event & EventBits::kDown)
                Cancel();
            return true;
        }
        if (!InvokeFirstBinding(m_bindings, event))
            if (Desktop* desktop = Desktop::Get())
                desktop->InvokeKeyBinding(event);
        return false;
    }

    void DragNDropState::ForgetRegion(Region* region)
    {
        if (Inside(GetTarget(), region))
        {
            // The target goes: it hears no more of the payload.
            m_tracking.SetPath(nullptr);
            m_accept = 0;
        }
        State::ForgetRegion(region);
        // Only a tree on its way out (closed, or already out of every list) takes its dragged controls along;
        // a dialog that is merely hidden keeps them.
        const bool leaving = region && (region->HasFlag(RegionFlag::kClosed) ||
                                        (!region->GetParent() && !region->GetOwnerList()));
        // Other kinds of payload hold no entries to clear; the cast gives null for them, as it
        // does when no drag is running.
        if (auto* pack = dynamic_cast<DNDControlsPack*>(m_payload); pack && leaving)
            pack->Forget(region);
    }
}
