/*
 * Builds two composite controls from simpler ones: a field with a toggle and a list of choices,
 * and a window that rolls up to its title bar. Parts are made in SetDefaults or found by name in
 * BindParts, and are held as plain pointers that ReleaseChild clears when a part goes. In the
 * drop-down, the button and the list call back into DoToggle and DoSelectItem, while keys,
 * characters and key focus pass on to the field. In the window, DoRollUp flips a flag and starts a
 * timer, and OnTimer then moves the height step by step towards the state that flag gives.
 */
#include "Qov/Interface/DropDown.h"

#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <algorithm>
#include <climits>

namespace Qov::UI
{
    namespace
    {
        KeyCode KeyNamed(const char* name) { return InputControlNames::Get().FindKey(PooledString(name)); }

        // A named internal part of the owner, or null (and nothing left behind) when it cannot be made.
        template <class T>
        T* AddPart(Region* owner, const char* className, const PooledString& name)
        {
            Region* part = MakePart(className);
            auto* typed = dynamic_cast<T*>(part);
            if (!typed || !owner->AddChild(typed))
            {
                // Tests the untyped pointer: a part of the wrong class has a null typed pointer
                // but still has to be released.
                if (part)
                    ReleaseTree(part);
                return nullptr;
            }
            typed->SetName(name);
            typed->SetFlag(RegionFlag::kInternalPart, true);
            return typed;
        }

        // Anchors measured from the parent's far edges, for the given sides of a part.
        void AnchorFar(Region* part, uint8_t sides, const Size& parent)
        {
            if (!part)
                return;
            // The three distances are filled in whatever the sides are; only the two masks say
            // which of them count. A 12 wide, 12 high part at x 88 in a 100 by 12 parent gives
            // left 12, right 0 and bottom 0. The subtraction runs in 64 bits, so extreme
            // coordinates are clamped instead of overflowing.
            const Rect& r = part->GetRect();
            Anchors anchors;
            anchors.farEdge = sides;
            anchors.anchored = sides;
            anchors.left = ClampToInt32(int64_t(parent.width) - r.x);
            anchors.right = ClampToInt32(int64_t(parent.width) - r.width - r.x);
            anchors.bottom = ClampToInt32(int64_t(parent.height) - r.height - r.y);
            part->SetAnchors(anchors);
        }

        // Built at the first call, so it does not depend on the order in which globals of
        // different source files are initialised.
        const PooledString& DoRollUpName()
        {
            static const PooledString name("DoRollUp");
            return name;
        }

        const PooledString& RollUpName()
        {
            static const PooledString name("RollUp");
            return name;
        }
    }

    // ---- DropDown. ----

    DropDown::DropDown() = default;

    DropDown::~DropDown() = default;

    // Each part is made only while its pointer is null, so a second call adds just what is
    // missing. A part that cannot be made leaves its pointer null, which is why the other methods
    // test the pointers before use.
    void DropDown::SetDefaults()
    {
        GControl::SetDefaults();
        Resize(100, 12);
        if (!m_edit && (m_edit = AddPart<EditBox>(this, "EditBox", W(Words::kEdit))))
        {
            m_edit->SetDefaults();
            m_edit->SetTextQuiet(W(Words::kDropDown));
        }
        if (!m_button && (m_button = AddPart<Switch>(this, "Switch", W(Words::kButton))))
        {
            m_button->SetTextQuiet(PooledString(""));
            m_button->SetEditFlag(EditBox::kReadOnly, true);
            // Measured from the rectangle the button has at this moment; BindParts measures again
            // once it has laid the parts out.
            AnchorFar(m_button, AnchorSide::kLeft | AnchorSide::kBottom, GetSize());
        }
        if (!m_list && (m_list = AddPart<Scroller>(this, "Scroller", W(Words::kList))))
            m_list->SetVisible(false);
    }

    void DropDown::SetDefaultLook()
    {
        SetGraphicsName("DropDown");
        if (m_list)
            m_list->SetLook("DropDownList");
        if (m_button)
            m_button->SetGraphicsName("DropDownToggle");
        if (m_edit)
            m_edit->SetGraphicsName("DropDownInput");
    }

    // Looks up only the parts that SetDefaults has not already supplied, then wires the callbacks,
    // lays out and anchors. A child with the right name but another class fails the cast and
    // counts as missing.
    bool DropDown::BindParts()
    {
        if (!m_edit)
            m_edit = dynamic_cast<EditBox*>(GetChild(W(Words::kEdit), true));
        if (!m_button)
            m_button = dynamic_cast<Switch*>(GetChild(W(Words::kButton), true));
        if (!m_list)
            m_list = dynamic_cast<Scroller*>(GetChild(W(Words::kList), true));
        bool complete = true;
        // The three parts have different classes, so the table holds them as untyped pointers,
        // used for nothing but the null test.
        const struct
        {
            const void* part;
            const char* name;
        } parts[] = {{m_edit, "Edit"}, {m_button, "Button"}, {m_list, "List"}};
        // Runs through the whole table before giving up, so one attempt reports all the missing
        // parts and not just the first.
        for (const auto& part : parts)
            if (!part.part)
            {
                ReportMissingPart(this, part.name);
                complete = false;
            }
        if (!complete)
            return false;
        // GetCallback makes these objects on request and this control keeps a reference to them: a
        // press on the button arrives in DoToggle, a chosen line in DoSelectItem.
        m_button->SetCallback(W(Words::kOnDown), GetCallback(W(Words::kDoToggleDropDown)));
        m_list->SetCallback(W(Words::kOnSelect), GetCallback(W(Words::kDoSelectItem)));
        if (ListView* view = m_list->GetView())
        {
            view->SetArrange(Group::kArrangeVertical);
            view->SetGroupFlag(Group::kModeFixed, true);
        }
        // The control's height is also set aside as the width of the button: 100 by 12 leaves 88
        // for the field and puts the button at x 88. A control narrower than it is high gets a
        // field of width 0, not a negative one.
        const int32_t height = GetHeight();
        const int32_t editWidth = std::max(0, GetWidth() - height);
        m_edit->SetRect(Rect{0, 0, editWidth, height});
        // Read back from the field instead of reusing the requested height, so that the button,
        // the control and the list all follow the height the field really has.
        const int32_t editHeight = m_edit->GetHeight();
        m_button->SetRect(Rect{editWidth, 0, editHeight, editHeight});
        SetRect(Rect{GetX(), GetY(), ClampToInt32(int64_t(editWidth) + editHeight), editHeight});
        // Directly below the field and six field heights tall, 72 for a height of 12. Open()
        // replaces this height with a measured one.
        m_list->SetRect(Rect{0, editHeight, GetWidth(), ClampToInt32(int64_t(editHeight) * kClosedListLines)});
        // Taken after the control's own SetRect above: anchors measured against the earlier size
        // would be off by the difference.
        const Size size = GetSize();
        AnchorFar(m_button, AnchorSide::kLeft | AnchorSide::kBottom, size);
        AnchorFar(m_edit, AnchorSide::kRight | AnchorSide::kBottom, size);
        AnchorFar(m_list, AnchorSide::kRight, size);
        return GControl::BindParts();
    }

    void DropDown::OnResized()
    {
        GControl::OnResized();
        const int32_t width = GetWidth(), height = GetHeight();
        // The button is as wide as the control is high, but takes no more than half the width. 100
        // by 12 gives a button of 12 and a field of 88; 16 by 12 gives 8 and 8.
        const int32_t side = std::max(0, std::min(height, width / 2));
        if (m_button)
            m_button->SetRect(Rect{width - side, 0, side, height});
        if (m_edit)
            m_edit->SetRect(Rect{0, 0, width - side, height});
        // Only the place and width of the list follow the control; its height stays as BindParts
        // or Open() set it.
        if (m_list)
            m_list->SetRect(Rect{0, m_edit ? m_edit->GetHeight() : height, width, m_list->GetHeight()});
    }

    // Leaves the control closed when there is no list, no item or no height to show. Otherwise it
    // sizes the list to its content, hands it to the desktop as a pop-up and gives it the key
    // focus.
    void DropDown::Open()
    {
        if (IsOpen() || !m_list)
            return;
        ListView* view = m_list->GetView();
        if (!view || view->GetItemCount() <= 0)
            return;
        // Comes before GetViewSize(), so that the height used below belongs to the present
        // arrangement of the items.
        view->Rearrange();
        const int32_t* indent = m_list->GetIndent();
        // With a view 60 high and indents of 2 and 2 the list becomes 63 high. A view 300 high is
        // cut to m_maxHeight, 100 by default.
        const int64_t content = int64_t(view->GetViewSize().height) + indent[1] + indent[3] - 1;
        const int64_t height = std::min<int64_t>(content, m_maxHeight);
        // A maximum of zero, or a negative one given to SetMaxHeight, ends here and the list stays
        // closed.
        if (height <= 0)
            return;
        m_list->Resize(GetWidth(), int32_t(height));
        m_list->OnResized();
        Desktop* desktop = Desktop::Get();
        if (desktop)
        {
            desktop->OpenPopup(m_list);
            desktop->OpenPopup(this);
        }
        m_list->SetVisible(true);
        if (desktop)
            desktop->SetKeyFocus(m_list);
        // Set last: a Close() that arrives while the desktop calls above are running finds
        // IsOpen() false and does nothing.
        m_flags |= kOpen;
    }

    void DropDown::Close()
    {
        if (!IsOpen())
            return;
        // Cleared first: giving the parts back may ask this drop-down to close again.
        m_flags &= uint8_t(~kOpen);
        Desktop* desktop = Desktop::Get();
        if (desktop)
        {
            desktop->ClosePopup(m_list);
            desktop->ClosePopup(this);
        }
        Redraw();
        if (m_list)
            m_list->SetVisible(false);
        // The focus returns to the drop-down and not to its field; GotKeyFocus passes it on, which
        // lets the field start editing again.
        if (desktop)
            desktop->SetKeyFocus(this);
    }

    void DropDown::ClosePopup() { Close(); }

    // Open() may refuse, for example with an empty list. The state then stays closed and the next
    // press tries to open again.
    bool DropDown::DoToggle()
    {
        if (IsOpen())
            Close();
        else
            Open();
        return true;
    }

    bool DropDown::DoSelectItem()
    {
        Region* item = m_list ? m_list->GetCurrentItem() : nullptr;
        auto* chosen = dynamic_cast<Value*>(item);
        // Only an item that is a Value has a text to take over. Anything else, or no current item,
        // just closes the list without calling m_onUpdate.
        if (!chosen || !m_edit)
        {
            Close();
            return true;
        }
        // The choice is shown, not committed: the bound value is written when the field is.
        m_edit->SetTextQuiet(chosen->GetText());
        m_edit->CaretEnd();
        Close();
        // Called after Close(), so the handler finds the list closed and the new text already in
        // the field.
        if (m_onUpdate)
            m_onUpdate->Invoke();
        return true;
    }

    // Alt with Down or Up opens or closes the list and is consumed even if nothing changes. Other
    // keys go to the field, whose answer is returned.
    bool DropDown::OnKeyDown(EventId code)
    {
        // The codes are looked up by name once, at the first key, and kept for all drop-downs.
        static const KeyCode down = KeyNamed("KC_Down");
        static const KeyCode up = KeyNamed("KC_Up");
        if ((code & EventBits::kDown) && (code & EventBits::kAlt))
        {
            const KeyCode key = KeyCode(EventCode(code));
            if (key == down)
            {
                Open();
                return true;
            }
            if (key == up)
            {
                Close();
                return true;
            }
        }
        return m_edit ? m_edit->OnKeyDown(code) : false;
    }

    // The drop-down holds the key focus for its field: what is typed goes on to the field.
    bool DropDown::OnChar(uint16_t character, EventId code) { return m_edit ? m_edit->OnChar(character, code) : false; }

    bool DropDown::GotKeyFocus() { return m_edit ? m_edit->GotKeyFocus() : GControl::GotKeyFocus(); }

    bool DropDown::LostKeyFocus() { return m_edit ? m_edit->LostKeyFocus() : GControl::LostKeyFocus(); }

    PooledString DropDown::GetTextValue() { return m_edit ? m_edit->GetTextValue() : GControl::GetTextValue(); }

    void DropDown::SetTextValue(const PooledString& text)
    {
        if (m_edit)
            m_edit->SetTextValue(text);
        else
            GControl::SetTextValue(text);
    }

    void DropDown::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // The event is kept twice: DoSelectItem invokes this reference when a line is chosen, and
        // the field fires its own copy, given below, when its text is committed.
        if (event == W(Words::kOnUpdate))
            m_onUpdate = SharedRef<CallBackBase>(callback);
        else
            GControl::SetCallback(event, callback);
        if (m_edit)
            m_edit->SetCallback(event, callback);
    }

    CallBackBase* DropDown::GetCallback(const PooledString& event)
    {
        if (event == W(Words::kDoToggleDropDown))
        {
            // Made at the first request and then reused, so that repeated requests hand out the
            // same object.
            if (!m_doToggle)
                m_doToggle = SharedRef<CallBackBase>::Adopt(new CallCpp<DropDown>(this, &DropDown::DoToggle));
            return m_doToggle.Get();
        }
        if (event == W(Words::kDoSelectItem))
        {
            if (!m_doSelectItem)
                m_doSelectItem = SharedRef<CallBackBase>::Adopt(new CallCpp<DropDown>(this, &DropDown::DoSelectItem));
            return m_doSelectItem.Get();
        }
        return GControl::GetCallback(event);
    }

    // The pointers are cleared before the base class lets go of the child; otherwise a later
    // layout or key would still reach a part that no longer belongs here.
    void DropDown::ReleaseChild(Region* child)
    {
        if (child && child == m_edit)
            m_edit = nullptr;
        if (child && child == m_button)
            m_button = nullptr;
        if (child && child == m_list)
            m_list = nullptr;
        GControl::ReleaseChild(child);
    }

    bool DropDown::SaveToItem(ConfigNode& item, bool complete)
    {
        ControlKeys::WriteInt(item, Words::kMaxHeight, m_maxHeight);
        return GControl::SaveToItem(item, complete);
    }

    bool DropDown::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        // A negative height would never let the list open: it is refused and the height kept.
        ControlKeys::ReadIntIn(item, Words::kMaxHeight, m_maxHeight, 0, INT32_MAX);
        return GControl::LoadFromItem(item, list);
    }

    // ---- RollUp. ----

    RollUp::RollUp() = default;

    RollUp::~RollUp() = default;

    void RollUp::SetDefaults()
    {
        Window::SetDefaults();
        // The button exists already after an earlier call; a second one would put two children of
        // the same name into the window.
        if (m_rollUp)
            return;
        auto* button = new Button();
        button->SetDefaults();
        button->SetName(RollUpName());
        button->SetCallback(W(Words::kOnClick), GetCallback(DoRollUpName()));
        // "<" stands on the button while the window is open and ">" while it is rolled up;
        // DoRollUp swaps them.
        button->SetTextQuiet(PooledString("<"));
        button->SetFlag(RegionFlag::kInternalPart, true);
        AddChild(button);
        m_rollUp = button;
        AnchorFar(m_rollUp, AnchorSide::kLeft, GetSize());
    }

    void RollUp::SetDefaultLook()
    {
        Window::SetDefaultLook();
        if (m_rollUp)
            m_rollUp->SetGraphicsName("WindowRollUp");
    }

    bool RollUp::BindParts()
    {
        if (!m_rollUp)
        {
            // A window loaded from a description brings its button along as a child, which still
            // needs its callback; one made by SetDefaults has it. Unlike a part of the drop-down,
            // a missing button is no failure.
            m_rollUp = dynamic_cast<Button*>(GetChild(RollUpName(), false));
            if (m_rollUp)
                m_rollUp->SetCallback(W(Words::kOnClick), GetCallback(DoRollUpName()));
        }
        const bool bound = Window::BindParts();
        // The button finds its place beside the close button now, not only at the first resize.
        OnResized();
        // Only now, since OnResized has just moved the button to the place its anchor distance is
        // measured from.
        if (m_rollUp)
            AnchorFar(m_rollUp, AnchorSide::kLeft, GetSize());
        return bound;
    }

    void RollUp::OnResized()
    {
        Window::OnResized();
        const int32_t width = GetWidth();
        const int32_t closeWidth = m_close ? m_close->GetWidth() : 0;
        if (m_title)
            m_title->SetRect(Rect{m_title->GetX(), m_title->GetY(), std::max(0, width - closeWidth), m_title->GetHeight()});
        // The button takes the size of the close button and sits directly to its left: a close
        // button at x 180, 16 wide, puts it at 164. Without a close button it stays where it is.
        if (m_rollUp && m_close)
        {
            const Rect& close = m_close->GetRect();
            m_rollUp->SetRect(Rect{close.x - close.width, close.y, close.width, close.height});
        }
        // Remembers the full height to come back to. The flag is already clear while the window
        // rolls down, so an animation step that came through here would replace that goal with its
        // own height; SetHeightInPlace therefore does not call this method.
        if (!IsRolledUp())
            m_oldHeight = GetHeight();
    }

    // A title 20 high leaves 30; without a title only the margin remains.
    int32_t RollUp::RolledHeight() const
    {
        return ClampToInt32(int64_t(m_title ? m_title->GetHeight() : 0) + kRolledMargin);
    }

    // The height is set after the base class has applied its limits, so dragging an edge of a
    // rolled-up window changes its width but not its height.
    void RollUp::ClampResize(Rect& rectangle, int edge)
    {
        Window::ClampResize(rectangle, edge);
        if (IsRolledUp())
            rectangle.height = RolledHeight();
    }

    void RollUp::SetHeightInPlace(int32_t height)
    {
        // Redrawn on both sides of the change: the old rectangle covers the strip given up by
        // shrinking, the new one the strip gained by growing.
        Redraw();
        SetRect(Rect{GetX(), GetY(), GetWidth(), height});
        Redraw();
    }

    // Flips the state at once and leaves the height to OnTimer. The view is shown before the
    // window grows, but is hidden only when the shrinking has finished, so it stays visible
    // throughout the movement.
    bool RollUp::DoRollUp()
    {
        BringToFront();
        Redraw();
        if (IsRolledUp())
        {
            m_flags &= uint8_t(~kRolledUp);
            if (m_rollUp)
                m_rollUp->SetTextQuiet(PooledString("<"));
            if (m_view)
                m_view->SetVisible(true);
        }
        else
        {
            m_flags |= kRolledUp;
            if (m_rollUp)
                m_rollUp->SetTextQuiet(PooledString(">"));
        }
        Redraw();
        // A second press during the animation turns it round: the one timer of the window is replaced.
        if (Desktop* desktop = Desktop::Get())
            desktop->SetTimer(this, kStepInterval);
        // Runs as the animation starts: IsRolledUp() gives the new state already, while the height
        // is still the old one.
        if (m_onRollUp)
            m_onRollUp->Invoke();
        return true;
    }

    // Answers false while the animation goes on and true when the final height is reached. The
    // steps shrink with the remaining distance, so the movement slows towards its end.
    bool RollUp::OnTimer()
    {
        const int64_t height = GetHeight();
        if (IsRolledUp())
        {
            const int64_t title = m_title ? m_title->GetHeight() : 0;
            // Height 200 with a title of 20 gives a step of 190 / 4 + 1 = 48, so the next height
            // is 152. From 32 the step is 6, which would pass the limit of 30, and the window is
            // set to exactly 30.
            const int64_t step = (height - title + kRolledMargin) / 4 + 1;
            if (height - step < title + kRolledMargin)
            {
                SetHeightInPlace(RolledHeight());
                if (m_view)
                    m_view->SetVisible(false);
                return true;
            }
            SetHeightInPlace(int32_t(height - step));
            return false;
        }
        // From 30 back to 200 the first step is 170 / 4 + 1 = 43, giving 73. The added 1 keeps the
        // window moving when the quarter rounds to 0; at 200 the next value would be 201, which
        // ends the animation.
        const int64_t next = height + (int64_t(m_oldHeight) - height) / 4 + 1;
        if (next > m_oldHeight)
        {
            SetHeightInPlace(m_oldHeight);
            return true;
        }
        SetHeightInPlace(int32_t(next));
        return false;
    }

    CallBackBase* RollUp::GetCallback(const PooledString& event)
    {
        if (event == DoRollUpName())
        {
            if (!m_doRollUp)
                m_doRollUp = SharedRef<CallBackBase>::Adopt(new CallCpp<RollUp>(this, &RollUp::DoRollUp));
            return m_doRollUp.Get();
        }
        return Window::GetCallback(event);
    }

    void RollUp::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnRollUp))
            m_onRollUp = SharedRef<CallBackBase>(callback);
        else
            Window::SetCallback(event, callback);
    }

    void RollUp::ReleaseChild(Region* child)
    {
        if (child && child == m_rollUp)
            m_rollUp = nullptr;
        Window::ReleaseChild(child);
    }

    bool RollUp::SaveToItem(ConfigNode& item, bool complete)
    {
        const int32_t frame[4] = {m_oldFrame.x, m_oldFrame.y, m_oldFrame.width, m_oldFrame.height};
        item.AddChild(W(Words::kOldFrame).Handle())->SetInt4(frame);
        ControlKeys::WriteInt(item, Words::kOldHeight, m_oldHeight);
        return Window::SaveToItem(item, complete);
    }

    bool RollUp::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        int32_t frame[4] = {m_oldFrame.x, m_oldFrame.y, m_oldFrame.width, m_oldFrame.height};
        item.FindChild(W(Words::kOldFrame).Handle())->GetInt4(frame);
        m_oldFrame = Rect{frame[0], frame[1], frame[2], frame[3]};
        // Read into a copy that is taken over only on success: a negative height is refused and
        // the present one kept.
        int32_t oldHeight = m_oldHeight;
        if (ControlKeys::ReadIntIn(item, Words::kOldHeight, oldHeight, 0, INT32_MAX))
            m_oldHeight = oldHeight;
        return Window::LoadFromItem(item, list);
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceDropDown(const PluginEntry& entry) { UI::RegisterRegionClass<UI::DropDown>(entry); }
    void RegisterInterfaceRollUp(const PluginEntry& entry) { UI::RegisterRegionClass<UI::RollUp>(entry); }
}
