/*
 * Runs a sub-window made of optional title, close button and view parts. SetDefaults creates the
 * parts; BindParts looks up those not yet known, lays them out and anchors them. A press goes from
 * OnLeftDown to BeginTracking, which raises the drag flag and collects snap lines; OnDragMotion
 * follows the pointer while that flag stands, ClampMove and ClampResize correct proposed
 * rectangles, and OnLeftUp ends the drag. The close button and F10 share one callback that leads
 * to DoClose. SaveToItem and LoadFromItem exchange the settings bits with a description.
 */
#include "Qov/Interface/Window.h"

#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/DesktopLink.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/DragDrop.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <algorithm>
#include <cstdlib>

namespace Qov::UI
{
    namespace
    {
        const PooledString& TitleName()
        {
            static const PooledString name("Title");
            return name;
        }
        const PooledString& CloseName()
        {
            static const PooledString name("Close");
            return name;
        }

        KeyCode KeyNamed(const char* name) { return InputControlNames::Get().FindKey(PooledString(name)); }

        // The first line within the snap distance, or the value itself.
        int32_t Snap(int32_t value, const std::vector<int32_t>& lines)
        {
            for (int32_t line : lines)
                if (std::llabs(int64_t(line) - value) < Window::kSnapDistance)
                    return line;
            return value;
        }

        // The shift that keeps the size: the one edge that moved, or the smaller move of the two (the far
        // edge's when they are equal).
        int32_t Shift(int32_t nearMove, int32_t farMove)
        {
            // A move of 0 means that this edge caught nothing, so the other one decides. Moves of
            // -7 and 4 give 4; 5 and -5 are equal in size and give the far edge's -5.
            if (nearMove == 0)
                return farMove;
            if (farMove == 0)
                return nearMove;
            return std::llabs(nearMove) < std::llabs(farMove) ? nearMove : farMove;
        }
    }

    Window::Window()
    {
        SetFlag(RegionFlag::kWantsDragMotion | RegionFlag::kInternalPart | RegionFlag::kDragged, false);
        SetFlag(RegionFlag::kInput | RegionFlag::kDropTarget, true);
    }

    Window::~Window() = default;

    // ---- Parts. ----

    void Window::SetDefaults()
    {
        Base::SetDefaults();
        m_minSize = Size{40, 40};
        SetRect(Rect{0, 0, 300, 200});
        auto* title = new Static();
        title->SetDefaults();
        title->SetName(TitleName());
        title->SetFlag(RegionFlag::kInternalPart | RegionFlag::kSelectablePart | RegionFlag::kScrollerPart, true);
        title->SetTextQuiet(PooledString("Title"));
        AddChild(title);
        m_title = title;
        auto* close = new Button();
        close->SetDefaults();
        close->SetName(CloseName());
        // The click gets the same callback object as F10 below, so both ways of closing pass the
        // checks in DoClose.
        close->SetCallback(W(Words::kOnClick), GetCallback(W(Words::kDoClose)));
        close->SetFlag(RegionFlag::kInternalPart | RegionFlag::kSelectablePart | RegionFlag::kScrollerPart, true);
        close->SetTextQuiet(PooledString(""));
        close->SetEditFlag(EditBox::kReadOnly, true);
        AddChild(close);
        m_close = close;
        auto* view = new Scroller();
        view->SetDefaults();
        view->SetName(W(Words::kView));
        view->SetFlag(RegionFlag::kInternalPart, true);
        view->SetSetting(Scroller::kFramed, false);
        view->SetFlag(RegionFlag::kDragSource | RegionFlag::kScrollerPart, false);
        if (ListView* list = view->GetView())
            list->SetGroupFlag(Group::kModeFixed, true);
        view->SetSliderMode(true, Scroller::kNeverShown);
        view->SetSliderMode(false, Scroller::kNeverShown);
        AddChild(view);
        m_view = view;
        BindCallback(MakeEventId(EventBits::kDown, KeyNamed("KC_F10")), GetCallback(W(Words::kDoClose)));
    }

    void Window::SetLook(const char* name)
    {
        // A null name is replaced first, since a std::string cannot be built from a null pointer.
        // The parts take the name plus a suffix: Window gives WindowCaption, WindowClose and
        // WindowView.
        const std::string base = name ? name : "";
        SetGraphicsName(base.c_str());
        if (m_title)
            m_title->SetGraphicsName((base + "Caption").c_str());
        if (m_close)
            m_close->SetGraphicsName((base + "Close").c_str());
        if (m_view)
            m_view->SetLook((base + "View").c_str());
    }

    namespace
    {
        void DropNestedCaches(Region* region)
        {
            for (Region* child = region->GetFirstChild(); child; child = child->GetNext())
            {
                if (child->GetCache())
                    child->DestroyCache();
                DropNestedCaches(child);
            }
        }
    }

    bool Window::BindParts()
    {
        // A window inside a cached one is drawn by that cache. A cache of its own would take the window's
        // changes away from the picture that shows it, and its canvas, placed by the window's position in its
        // parent as caches of top-level regions are, would show a stale copy in the screen's corner on every page.
        bool cachedAncestor = false;
        for (Region* up = GetParent(); up && !cachedAncestor; up = up->GetParent())
            cachedAncestor = up->GetCache() != nullptr;
        if (HasFlag(RegionFlag::kVisible) && !m_cache && !cachedAncestor)
        {
            CreateCache();
            // Parts bind before their parents: windows inside this one made caches of their own first.
            if (m_cache)
                DropNestedCaches(this);
        }
        // Pointers already set are kept and only empty ones are looked up. A child with the right
        // name but another class fails the cast and counts as no part.
        if (!m_title)
            m_title = dynamic_cast<Static*>(GetChild(TitleName(), false));
        if (!m_close)
        {
            m_close = dynamic_cast<Button*>(GetChild(CloseName(), false));
            if (m_close)
                m_close->SetCallback(W(Words::kOnClick), GetCallback(W(Words::kDoClose)));
        }
        if (!m_view)
            m_view = dynamic_cast<Scroller*>(GetChild(W(Words::kView), false));
        // A window without a part binds what it has: its title, close button and view are each optional (a plain
        // frame that holds other controls has none of them), so a missing one is no fault worth a log line.
        const int32_t width = GetWidth(), height = GetHeight();
        if (m_title)
        {
            // Fitting the title to its text gives the bar's height; auto-sizing then goes off so
            // that the rectangle set below can stand. In a window 300 wide with a title 20 high,
            // the close button is a 20 by 20 square at x 280 and the title gets the 280 to its
            // left.
            m_title->FitToContent();
            m_title->SetEditFlag(EditBox::kAutoSize, false);
            const int32_t titleHeight = m_title->GetHeight();
            if (m_close)
                m_close->SetRect(Rect{width - titleHeight, 0, titleHeight, titleHeight});
            m_title->SetRect(Rect{0, 0, m_close ? width - m_close->GetWidth() : width, titleHeight});
            ShowCaption((m_settings & kCaption) != 0);
        }
        // Needed for a window without a title, where ShowCaption has not run, and before the
        // anchors are measured from the view's rectangle.
        LayOutView();
        if (m_settings2 & kCenter)
        {
            const Size parent = GetParent() ? GetParent()->GetSize() : DesktopLink::ScreenSize();
            SetPosition(parent.width / 2 - width / 2, parent.height / 2 - height / 2);
        }
        // The parts follow the window's right and bottom edges.
        auto anchor = [width, height](Region* part, uint8_t sides) {
            // The distances run from the window's right and bottom edges, so the parts must have
            // their final rectangles by now. A button at x 280 and 20 wide in a window 300 wide
            // stores left 20 and right 0.
            if (!part)
                return;
            Anchors anchors;
            anchors.farEdge = sides;
            anchors.anchored = sides;
            const Rect& r = part->GetRect();
            anchors.left = width - r.x;
            anchors.right = width - (r.x + r.width);
            anchors.bottom = height - (r.y + r.height);
            part->SetAnchors(anchors);
        };
        anchor(m_close, AnchorSide::kLeft);
        anchor(m_title, AnchorSide::kRight);
        anchor(m_view, AnchorSide::kRight | AnchorSide::kBottom);
        if (m_view && m_view->GetView())
            m_view->GetView()->SetListFlag(ListView::kNoScrolling, true);
        // "Center" is a one-shot the binding has used; "Snap" stays for the moves to come.
        m_settings2 &= uint8_t(~kCenter);
        const bool bound = Base::BindParts();
        Redraw();
        return bound;
    }

    void Window::ShowCaption(bool shown)
    {
        if (m_title)
            m_title->SetVisible(shown);
        // Looked up by name and not through m_close, which may still be null when LoadFromItem
        // calls this before the parts are bound. The button needs both the caption and kCloseable
        // to show.
        if (Region* close = GetChild(CloseName(), false))
            close->SetVisible(shown && (m_settings & kCloseable));
        LayOutView();
    }

    void Window::LayOutView()
    {
        if (!m_view)
            return;
        if (m_title && m_title->HasFlag(RegionFlag::kVisible))
        {
            // A pixel stays free at the left, right and bottom: a 300 by 200 window with a title
            // 20 high gives the view 298 by 179 at 1, 20. The limits of 0 prevent a negative size
            // in a window smaller than its title.
            const int32_t top = m_title->GetY() + m_title->GetHeight();
            PlacePart(m_view, Rect{1, top, std::max(GetWidth() - 2, 0), std::max(GetHeight() - top - 1, 0)});
        }
        else
            PlacePart(m_view, Rect{0, 0, GetWidth(), GetHeight()});
    }

    void Window::Refresh()
    {
        OnResized();
        Base::Refresh();
    }

    void Window::ReleaseChild(Region* child)
    {
        if (child == m_title)
            m_title = nullptr;
        if (child == m_close)
            m_close = nullptr;
        Base::ReleaseChild(child);
    }

    // ---- Closing. ----

    bool Window::DoClose()
    {
        // A blocked or already closed window returns true without closing again or invoking
        // m_onClose. Otherwise Close comes first, so the owner's callback runs after it.
        Desktop* desktop = Desktop::Get();
        if ((desktop && desktop->GetBlockClose()) || HasFlag(RegionFlag::kClosed))
            return true;
        Close();
        if (m_onClose)
            m_onClose->Invoke();
        return true;
    }

    CallBackBase* Window::GetCallback(const PooledString& event)
    {
        if (event == W(Words::kDoClose))
        {
            if (!m_doClose)
                m_doClose = SharedRef<CallBackBase>::Adopt(new CallCpp<Window>(this, &Window::DoClose));
            return m_doClose.Get();
        }
        return Base::GetCallback(event);
    }

    void Window::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnClose))
            m_onClose = SharedRef<CallBackBase>(callback);
        else
            Base::SetCallback(event, callback);
    }

    // ---- Focus and keys. ----

    bool Window::GotFocus(FocusChain& chain, int position)
    {
        // A chain is walked downwards: entries[position] is the region below this one, each step
        // passes position - 1, and at 0 there is nothing left to pass on to.
        Region* next = NextEntry(chain, position);
        if (HasFlag(RegionFlag::kFocus) && next && next == m_title)
            return true;
        if (!HasFlag(RegionFlag::kFocus))
        {
            // The title gets the focus together with its window, wherever the chain leads. An
            // empty chain at position 0 gives it nothing to hand further down.
            FocusChain empty;
            if (m_title)
                m_title->GotFocus(empty, 0);
            Base::GotFocus(empty, 0);
        }
        return next ? next->GotFocus(chain, position - 1) : false;
    }

    bool Window::LostFocus(FocusChain& chain, int position)
    {
        if (HasFlag(RegionFlag::kFocus))
        {
            FocusChain empty;
            if (m_title)
                m_title->LostFocus(empty, 0);
            Base::LostFocus(empty, 0);
        }
        // The title is left out here because it loses the focus together with the window above.
        Region* next = NextEntry(chain, position);
        return next && next != m_title ? next->LostFocus(chain, position - 1) : false;
    }

    bool Window::GotKeyFocus()
    {
        if (Desktop* desktop = Desktop::Get())
            desktop->SetKeyFocus(nullptr);
        return false;
    }

    Region* Window::NextTabStop(Region* k)
    {
        if (!k)
            return nullptr;
        // Walks the tree in order: first child, else next sibling, else the next sibling of the
        // nearest ancestor that has one. After A's last child it goes on to A's next sibling.
        // Hidden regions are not returned, but their children are still visited. At the end of the
        // tree the result is null, without wrapping round.
        Region* at = k;
        for (;;)
        {
            Region* next = at->GetFirstChild();
            for (Region* up = at; !next && up; up = up->GetParent())
                next = up->GetNext();
            if (!next || next == k)
                return nullptr;
            if (next->HasFlag(RegionFlag::kTabStop) && next->HasFlag(RegionFlag::kVisible))
                return next;
            at = next;
        }
    }

    Region* Window::PreviousTabStop(Region* k)
    {
        if (!k)
            return nullptr;
        // Takes only PreviousOpenSibling steps, without the descent of NextTabStop. The loop ends
        // on return to k and has no null test, so it relies on the siblings forming a ring.
        for (Region* at = k->PreviousOpenSibling(); at != k; at = at->PreviousOpenSibling())
            if (at->HasFlag(RegionFlag::kTabStop) && at->HasFlag(RegionFlag::kVisible))
                return at;
        return nullptr;
    }

    bool Window::OnKeyDown(EventId code)
    {
        static const KeyCode tab = KeyNamed("KC_Tab");
        if (!(code & EventBits::kDown) || KeyCode(EventCode(code)) != tab)
            return false;
        Desktop* desktop = Desktop::Get();
        Region* k = desktop ? desktop->GetKeyFocus() : nullptr;
        if (!k || k == this)
            return false;
        Region* to = (code & EventBits::kShift) ? PreviousTabStop(k) : NextTabStop(k);
        if (!to)
            return false;
        desktop->SetKeyFocus(to);
        return true;
    }

    // ---- Moving and resizing. ----

    void Window::CollectSnapLines()
    {
        m_snapY.clear();
        m_snapX.clear();
        if (!(m_settings2 & kSnap))
            return;
        Region* first = DesktopLink::TopLevelList().first;
        m_snapY = {0, first ? first->GetHeight() : 0};
        m_snapX = {0, first ? first->GetWidth() : 0};
        // Searches only the leading run of dialogs: the cast yields null, and ends the loop, at
        // the first top-level region of another class or at the end of the list.
        for (Region* top = first; dynamic_cast<Dialog*>(top); top = top->GetNext())
            for (Region* child = top->GetFirstChild(); child; child = child->GetNext())
            {
                if (child == this || !dynamic_cast<Window*>(child))
                    continue;
                const Rect& r = child->GetRect();
                m_snapY.push_back(r.y);
                m_snapY.push_back(ClampToInt32(int64_t(r.y) + r.height - 1));
                m_snapX.push_back(r.x);
                m_snapX.push_back(ClampToInt32(int64_t(r.x) + r.width - 1));
            }
    }

    Point Window::SnapPoint(Point point) const
    {
        if (!(m_settings2 & kSnap))
            return point;
        return Point{Snap(point.x, m_snapX), Snap(point.y, m_snapY)};
    }

    void Window::BeginTracking(int edge)
    {
        m_edge = edge;
        const bool resize = edge != 0;
        // A refused resize or move returns before kWantsDragMotion is raised, and without that
        // flag OnDragMotion leaves the window where it is.
        if (resize ? !(m_settings & kResizeable) : (m_settings & kFixed) != 0)
            return;
        if (Desktop* desktop = Desktop::Get())
        {
            desktop->SetFocus(this);
            // A control of the window that the press has just given the key focus keeps it: the window would
            // hand it to nobody.
            Region* keyFocus = desktop->GetKeyFocus();
            if (!keyFocus || !keyFocus->IsDescendantOf(this))
                desktop->SetKeyFocus(this);
        }
        BringToFront();
        // One of the two bits is on during a drag, never both. The snap lines are collected once,
        // at its start, so other windows count as standing still until it ends.
        SetSetting(kMoving, !resize);
        SetSetting(kResizing, resize);
        SetDragStart(GetRect());
        SetFlag(RegionFlag::kWantsDragMotion, true);
        CollectSnapLines();
    }

    bool Window::OnLeftDown(FocusChain& chain, int position)
    {
        Region* next = NextEntry(chain, position);
        // The title is passed over, so a press on it reaches the window and starts a move, like a
        // press no control takes. On the border HitTestEdge gives a code other than 0 and the
        // press starts a resize.
        if (next && next != m_title && next->OnLeftDown(chain, position - 1))
            return true;
        Point mouse{0, 0};
        if (Desktop* desktop = Desktop::Get())
            mouse = Point{desktop->GetMouseState().x, desktop->GetMouseState().y};
        SetFlag(RegionFlag::kSticky, true);
        BeginTracking(HitTestEdge(mouse));
        return true;
    }

    bool Window::OnDragMotion(FocusChain& chain, int position, Point motion)
    {
        if (Region* next = NextEntry(chain, position))
            return next->OnDragMotion(chain, position - 1, motion);
        // Only a move or resize that started follows the pointer (a fixed window keeps its place).
        if (!HasFlag(RegionFlag::kWantsDragMotion))
            return true;
        if (m_settings & kResizing)
            DragResize(motion, m_edge);
        else if (m_settings & kMoving)
            DragMove(motion);
        return true;
    }

    bool Window::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        Region* next = NextEntry(chain, position);
        if (next && next->OnLeftUp(chain, position - 1, over))
            return true;
        // kMoving may stay on: OnDragMotion tests kWantsDragMotion before it, and the next
        // BeginTracking that goes ahead sets both bits anew.
        SetSetting(kResizing, false);
        SetFlag(RegionFlag::kWantsDragMotion | RegionFlag::kSticky, false);
        m_snapY.clear();
        m_snapX.clear();
        return false;
    }

    void Window::Corners(const Rect& rectangle, Point& topLeft, Point& bottomRight)
    {
        // The corners are inclusive pixels, hence the - 1. With the parent at 100, 50 the
        // rectangle {10, 20, 300, 200} gives 110, 70 and 409, 269.
        const Point origin = GetParent() ? GetParent()->GetScreenPosition() : Point{0, 0};
        topLeft = Point{ClampToInt32(int64_t(origin.x) + rectangle.x), ClampToInt32(int64_t(origin.y) + rectangle.y)};
        bottomRight = Point{ClampToInt32(int64_t(topLeft.x) + rectangle.width - 1),
                            ClampToInt32(int64_t(topLeft.y) + rectangle.height - 1)};
    }

    void Window::ClampMove(Rect& rectangle)
    {
        Point topLeft, bottomRight;
        Corners(rectangle, topLeft, bottomRight);
        if (GetTopLevel() && !DesktopLink::ShiftHeld())
        {
            // Only the top left corner is adjusted; its shift is then applied to the other corner
            // and the rectangle, so the size stays. Holding Shift skips this but not the snapping.
            const Point before = topLeft;
            DesktopLink::DialogAdjustCorner(this, topLeft);
            bottomRight.x = ClampToInt32(int64_t(bottomRight.x) + topLeft.x - before.x);
            bottomRight.y = ClampToInt32(int64_t(bottomRight.y) + topLeft.y - before.y);
            rectangle.x = ClampToInt32(int64_t(rectangle.x) + topLeft.x - before.x);
            rectangle.y = ClampToInt32(int64_t(rectangle.y) + topLeft.y - before.y);
        }
        // Each corner is snapped by itself, then reduced to one shift per axis, as moving both
        // edges to their own lines would change the size. With a line at 100, a left edge at 104
        // and a right edge that catches nothing, the window moves by -4.
        const Point snappedTopLeft = SnapPoint(topLeft), snappedBottomRight = SnapPoint(bottomRight);
        rectangle.x = ClampToInt32(int64_t(rectangle.x) + Shift(snappedTopLeft.x - topLeft.x, snappedBottomRight.x - bottomRight.x));
        rectangle.y = ClampToInt32(int64_t(rectangle.y) + Shift(snappedTopLeft.y - topLeft.y, snappedBottomRight.y - bottomRight.y));
    }

    void Window::ClampResize(Rect& rectangle, int edge)
    {
        if (!(m_settings & kResizeable))
        {
            rectangle = GetRect();
            return;
        }
        Point topLeft, bottomRight;
        Corners(rectangle, topLeft, bottomRight);
        // The offset between parent and screen coordinates has to be taken before the corners
        // change, because it brings the results back below.
        const Point origin{topLeft.x - rectangle.x, topLeft.y - rectangle.y};
        if (GetTopLevel())
        {
            DesktopLink::DialogAdjustCorner(this, topLeft);
            DesktopLink::DialogAdjustCorner(this, bottomRight);
        }
        topLeft = SnapPoint(topLeft);
        bottomRight = SnapPoint(bottomRight);
        // The far edges are noted first, so that dragging the left or top edge leaves the opposite
        // one in place. At x 50 and width 100, a left edge moved to 45 gives width 150 - 45 = 105.
        const int64_t right = int64_t(rectangle.x) + rectangle.width, bottom = int64_t(rectangle.y) + rectangle.height;
        if (edge & Edge::kLeft)
        {
            rectangle.x = topLeft.x - origin.x;
            rectangle.width = ClampToInt32(right - rectangle.x);
        }
        if (edge & Edge::kTop)
        {
            rectangle.y = topLeft.y - origin.y;
            rectangle.height = ClampToInt32(bottom - rectangle.y);
        }
        // The + 1 makes up for the inclusive corner: a corner at 409 with origin 100 and x 10
        // gives a width of 300.
        if (edge & Edge::kRight)
            rectangle.width = ClampToInt32(int64_t(bottomRight.x) - origin.x - rectangle.x + 1);
        if (edge & Edge::kBottom)
            rectangle.height = ClampToInt32(int64_t(bottomRight.y) - origin.y - rectangle.y + 1);
        // Last, so that the minimum size wins over the snapping and corner adjustment above.
        ClampToMinimum(rectangle, edge, m_minSize);
    }

    // ---- Drops go to the view. ----

    DragPayload* Window::BeginDrag(const UIMouseEvent&)
    {
        // Only a designer moves windows, and a window that is part of a control moves with its owner.
        if (IsDesignMode() && !HasFlag(RegionFlag::kInternalPart))
            return new DNDControlsPack(this, false);
        return nullptr;
    }

    bool Window::AcceptDrop(DragPayload* payload, bool entering)
    {
        // Only dragged controls are taken, into the view.
        if (m_view && dynamic_cast<DNDControlsPack*>(payload))
            return m_view->AcceptDrop(payload, entering);
        return false;
    }

    void Window::DragLeave(DragPayload* payload)
    {
        if (m_view && dynamic_cast<DNDControlsPack*>(payload))
            m_view->DragLeave(payload);
    }

    void Window::Drop(DragPayload* payload)
    {
        if (m_view)
            m_view->Drop(payload);
    }

    // ---- Description keys. ----

    bool Window::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        item.AddChild(W(Words::kPrevIcon).Handle())->SetInt2(m_prevIcon);
        item.AddChild(W(Words::kMinSize).Handle())->SetInt2(m_minSize);
        // kMoving and kResizing are left out because they belong to a drag in progress. Center is
        // written as off once BindParts has used it.
        WriteBool(item, Words::kCaption, (m_settings & kCaption) != 0);
        WriteBool(item, Words::kFixed, (m_settings & kFixed) != 0);
        WriteBool(item, Words::kFramed, (m_settings & kFramed) != 0);
        WriteBool(item, Words::kCloseable, (m_settings & kCloseable) != 0);
        WriteBool(item, Words::kResizeable, (m_settings & kResizeable) != 0);
        WriteBool(item, Words::kCenter, (m_settings2 & kCenter) != 0);
        WriteBool(item, Words::kSnap, (m_settings2 & kSnap) != 0);
        return Base::SaveToItem(item, complete);
    }

    bool Window::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        Size size = m_prevIcon;
        if (ReadSize(item, Words::kPrevIcon, size))
            m_prevIcon = size;
        // Sizes from 0 to kMaxMinSize are taken; with -1 or 8193 on either axis the key is
        // rejected and the earlier minimum stays.
        size = m_minSize;
        if (ReadSize(item, Words::kMinSize, size))
        {
            // The minimum decides how large a window (and its drawing cache) may be forced to be.
            if (size.width < 0 || size.height < 0 || size.width > kMaxMinSize || size.height > kMaxMinSize)
                Reject(Words::kMinSize, "is out of range");
            else
                m_minSize = size;
        }
        const uint8_t captionBits = m_settings & (kCaption | kCloseable);
        struct Key
        {
            Words::Word word;
            uint8_t* field;
            uint8_t bit;
        };
        const Key keys[] = {
            {Words::kCaption, &m_settings, kCaption},     {Words::kFixed, &m_settings, kFixed},
            {Words::kFramed, &m_settings, kFramed},       {Words::kCloseable, &m_settings, kCloseable},
            {Words::kResizeable, &m_settings, kResizeable}, {Words::kCenter, &m_settings2, kCenter},
            {Words::kSnap, &m_settings2, kSnap},
        };
        for (const Key& key : keys)
        {
            // The bit's present state goes in as the start value, and the bit is rewritten only
            // when ReadBool reports a value, so an absent key leaves the setting alone.
            bool on = (*key.field & key.bit) != 0;
            if (ReadBool(item, key.word, on))
                *key.field = uint8_t(on ? (*key.field | key.bit) : (*key.field & ~key.bit));
        }
        if ((m_settings & (kCaption | kCloseable)) != captionBits)
            ShowCaption((m_settings & kCaption) != 0);
        const bool loaded = Base::LoadFromItem(item, list);
        // Set after the base load, so that these two flags hold whatever the description asked
        // for.
        SetFlag(RegionFlag::kDragSource, false);
        SetFlag(RegionFlag::kInput, true);
        return loaded;
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceWindow(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Window>(entry); }
}
