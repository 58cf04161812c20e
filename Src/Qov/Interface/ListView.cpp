/*
 * Scrolls a group's children through a view position and a content size, and shows or hides items
 * through a tree of nodes. Steps and right-drags compute a position within LastPosition and hand
 * it to SetViewPosition, which also updates a scroller parent. DoVUpdate and DoHUpdate take
 * positions through callbacks and leave the sliders alone. Clicks and tree drawing go through
 * WalkShown, so both see the nodes in the same order. Changes to the items or to a node's
 * expansion end in Arrange, and the layout reports the extent back through SetClientSize.
 */
#include "Qov/Interface/ListView.h"

#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Range.h"
#include "Qov/Interface/Scroller.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <algorithm>

namespace Qov::UI
{
    namespace
    {
        const PooledString& DoVUpdateName()
        {
            static const PooledString name("DoVUpdate");
            return name;
        }
        const PooledString& DoHUpdateName()
        {
            static const PooledString name("DoHUpdate");
            return name;
        }

        // Calls the visitor for the nodes in display order, descending only into expanded nodes, until it
        // answers true; that node is returned.
        template <class Visit>
        GroupTreeNode* WalkShown(std::vector<std::unique_ptr<GroupTreeNode>>& nodes, Visit&& visit)
        {
            // Nodes are pushed in reverse so that the first is popped first. With A expanded over
            // A1 and A2, followed by B, the order is A, A1, A2, B.
            std::vector<GroupTreeNode*> stack;
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                stack.push_back(it->get());
            while (!stack.empty())
            {
                GroupTreeNode* node = stack.back();
                stack.pop_back();
                // The visitor runs before the children are pushed: a parent comes before its
                // children, and a match ends the walk without entering them.
                if (visit(node))
                    return node;
                if (node->expanded)
                    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                        stack.push_back(it->get());
            }
            return nullptr;
        }

        // Shows or hides the items below a node: hiding reaches every descendant, showing only those whose
        // parents are expanded.
        void ShowBelow(GroupTreeNode* node, bool shown)
        {
            for (auto& child : node->children)
            {
                if (child->item)
                    child->item->SetVisible(shown);
                // The expanded flags below are left as they are. If A is collapsed and expanded
                // again while its child A1 is collapsed, A1 reappears and the items under A1 stay
                // hidden.
                if (!shown || child->expanded)
                    ShowBelow(child.get(), shown);
            }
        }
    }

    // ---- The view. ----

    void ListView::UpdateParentSliders()
    {
        // The cast gives null for a view without a parent as well as for a parent of another type,
        // and then there are no sliders to update.
        if (auto* scroller = dynamic_cast<Scroller*>(GetParent()))
            scroller->UpdateSliders();
    }

    void ListView::SetViewPosition(const Point& position)
    {
        // Only the lower limit is applied here. The steps and the right-drag clamp to LastPosition
        // themselves before they call.
        m_viewPosition = Point{position.x < 1 ? 0 : position.x, position.y < 1 ? 0 : position.y};
        UpdateParentSliders();
        Redraw();
    }

    void ListView::SetViewSize(const Size& size)
    {
        m_viewSize = size;
        // The qualified call goes straight to GControl's version and bypasses overrides in Group
        // or in a class derived from this one.
        GControl::OnResized();
        Redraw();
    }

    void ListView::SetClientSize(const Size& size)
    {
        // A layout that reports the same extent again stops here, without a resize or a redraw.
        if (size.width != m_viewSize.width || size.height != m_viewSize.height)
            SetViewSize(size);
    }

    Point ListView::LastPosition()
    {
        // Content 500 high in a control 200 high gives 300. Content 150 high gives 0 and not -50,
        // which also keeps the limits valid for the clamps that use it.
        return Point{std::max(m_viewSize.width - GetWidth(), 0), std::max(m_viewSize.height - GetHeight(), 0)};
    }

    // Stores the position itself, without SetViewPosition, so the scroller isn't told to update
    // its sliders in return. The value is taken as given, without clamping.
    bool ListView::DoVUpdate(int32_t y)
    {
        m_viewPosition.y = y;
        m_reserved = 0;
        Redraw();
        return true;
    }

    bool ListView::DoHUpdate(int32_t x)
    {
        m_viewPosition.x = x;
        Redraw();
        return true;
    }

    // The view answers two event names itself, creating each callback on the first request and
    // keeping the reference. Each holds a plain pointer to this view, so it must not be invoked
    // after the view is gone.
    CallBackBase* ListView::GetCallback(const PooledString& event)
    {
        if (event == DoVUpdateName())
        {
            if (!m_doVUpdate)
                m_doVUpdate = SharedRef<CallBackBase>::Adopt(
                    new CallCpp<ListView>(this, &ListView::DoNothing, &ListView::DoVUpdate));
            return m_doVUpdate.Get();
        }
        if (event == DoHUpdateName())
        {
            if (!m_doHUpdate)
                m_doHUpdate = SharedRef<CallBackBase>::Adopt(
                    new CallCpp<ListView>(this, &ListView::DoNothing, &ListView::DoHUpdate));
            return m_doHUpdate.Get();
        }
        return Group::GetCallback(event);
    }

    void ListView::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // The two update events are kept in this class and don't reach Group. They are separate
        // from the callbacks GetCallback hands out, which move the view.
        if (event == W(Words::kOnVUpdate))
            m_onVUpdate = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnHUpdate))
            m_onHUpdate = SharedRef<CallBackBase>(callback);
        else
            Group::SetCallback(event, callback);
    }

    // ---- Steps. ----

    void ListView::StepUp()
    {
        // The scan relies on children being linked in order of rising Y, as it stops at the first
        // one at or below the top edge. With children at 0, 40 and 80 and the view at 80, it moves
        // to 40. Hidden children are passed over, since stopping at one would show no new item.
        const int32_t top = m_viewPosition.y;
        Region* found = nullptr;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
        {
            if (child->GetY() >= top)
                break;
            if (child->HasFlag(RegionFlag::kVisible))
                found = child;
        }
        const int32_t y = found ? std::clamp(found->GetY(), 0, LastPosition().y) : 0;
        SetViewPosition(Point{m_viewPosition.x, y});
    }

    void ListView::StepDown()
    {
        const int32_t top = m_viewPosition.y;
        Region* first = GetFirstChild();
        while (first && first->GetY() < top)
            first = first->GetNext();
        // The step goes to the visible child after the first one that starts at or below the top
        // edge. With children at 0, 40 and 80 and the view at 40, it goes to 80, if the content is
        // long enough.
        Region* next = first ? first->GetNext() : nullptr;
        while (next && !next->HasFlag(RegionFlag::kVisible))
            next = next->GetNext();
        const int32_t last = LastPosition().y;
        // Clamped so that the last items don't scroll past the bottom edge; with no further child
        // the view goes to the end.
        const int32_t y = next ? std::clamp(next->GetY(), 0, last) : last;
        SetViewPosition(Point{m_viewPosition.x, y});
    }

    void ListView::StepLeft()
    {
        // The flag blocks horizontal steps; StepUp and StepDown don't test it.
        if (m_listFlags & kNoScrolling)
            return;
        Region* first = GetFirstChild();
        while (first && first->GetX() < m_viewPosition.x)
            first = first->GetNext();
        Region* before = first ? first->GetPrevious() : nullptr;
        const int32_t x = before ? std::clamp(before->GetX(), 0, LastPosition().x) : 0;
        SetViewPosition(Point{x, m_viewPosition.y});
    }

    void ListView::StepRight()
    {
        if (m_listFlags & kNoScrolling)
            return;
        Region* first = GetFirstChild();
        while (first && first->GetX() < m_viewPosition.x)
            first = first->GetNext();
        Region* next = first ? first->GetNext() : nullptr;
        // Children sharing a column have the same X, and stepping to one of them would leave the
        // view in place. With X values 0, 0 and 100, the step from 0 goes to 100. A non-null next
        // implies a non-null first, so reading first here is valid.
        while (next && next->GetX() == first->GetX())
            next = next->GetNext();
        const int32_t last = LastPosition().x;
        const int32_t x = next ? std::clamp(next->GetX(), 0, last) : last;
        SetViewPosition(Point{x, m_viewPosition.y});
    }

    // ---- Right-drag scrolling. ----

    bool ListView::OnRightDown(FocusChain& chain, int position)
    {
        // Group sees the press first, and when it handles it no scroll starts.
        if (Group::OnRightDown(chain, position))
            return true;
        if (m_listFlags & (kNoScrolling | kScrolling))
            return false;
        SetListFlag(kScrolling, true);
        SetFlag(RegionFlag::kSticky, true);
        if (Desktop* desktop = Desktop::Get())
        {
            // Taking the focus matters for the end of the scroll: LostFocus stops it if the focus
            // moves away before the button is released. The mouse lock set next is undone there or
            // in OnRightUp.
            desktop->SetFocus(this);
            desktop->SetMouseLock(true, false);
        }
        return true;
    }

    bool ListView::OnDragMotion(FocusChain& chain, int position, Point motion)
    {
        if (Group::OnDragMotion(chain, position, motion))
            return true;
        if (!(m_listFlags & kScrolling))
            return false;
        const Point last = LastPosition();
        // The view moves by four thirds of the motion, with the third cut towards zero: 10 gives
        // 13, -10 gives -13 and 2 gives 2. The sum is 64-bit so that a large motion can't
        // overflow.
        const int64_t x = int64_t(m_viewPosition.x) + motion.x + motion.x / 3;
        const int64_t y = int64_t(m_viewPosition.y) + motion.y + motion.y / 3;
        const Point moved{ClampToInt32(std::clamp<int64_t>(x, 0, last.x)), ClampToInt32(std::clamp<int64_t>(y, 0, last.y))};
        // At an edge the clamped position doesn't change, so the redraw is saved; the motion still
        // counts as handled.
        if (moved.x != m_viewPosition.x || moved.y != m_viewPosition.y)
            SetViewPosition(moved);
        return true;
    }

    bool ListView::OnRightUp(FocusChain& chain, int position)
    {
        // Unlocks the mouse only when this view started the scroll. Group gets the event in both
        // cases.
        if (m_listFlags & kScrolling)
        {
            SetListFlag(kScrolling, false);
            if (Desktop* desktop = Desktop::Get())
                desktop->SetMouseLock(false, false);
        }
        return Group::OnRightUp(chain, position);
    }

    bool ListView::LostFocus(FocusChain& chain, int position)
    {
        // Ends the scroll as OnRightUp does, for the case where the focus goes before the button
        // comes up; otherwise the mouse would stay locked.
        if (m_listFlags & kScrolling)
        {
            SetListFlag(kScrolling, false);
            if (Desktop* desktop = Desktop::Get())
                desktop->SetMouseLock(false, false);
        }
        return Group::LostFocus(chain, position);
    }

    // ---- The item tree. ----

    GroupTreeNode* ListView::AddNode(Region* item, GroupTreeNode* parent)
    {
        auto node = std::make_unique<GroupTreeNode>();
        node->item = item;
        node->parent = parent;
        // Taken before the move empties the local pointer. The parent or m_tree owns the node, and
        // the address stays valid when their vectors grow, because each node is its own heap
        // object.
        GroupTreeNode* added = node.get();
        (parent ? parent->children : m_tree).push_back(std::move(node));
        // An item added under a collapsed or hidden parent starts hidden. This method neither
        // makes the item a child region nor arranges the view.
        if (item && parent && (!parent->expanded || (parent->item && !parent->item->HasFlag(RegionFlag::kVisible))))
            item->SetVisible(false);
        return added;
    }

    // Hides the descendants, then arranges, so that the layout runs on the new visibility.
    void ListView::Collapse(GroupTreeNode* node)
    {
        node->expanded = false;
        ShowBelow(node, false);
        Redraw();
        Arrange(nullptr);
    }

    void ListView::Expand(GroupTreeNode* node)
    {
        node->expanded = true;
        ShowBelow(node, true);
        Redraw();
        Arrange(nullptr);
    }

    bool ListView::OnLeftDown(FocusChain& chain, int position)
    {
        if (Group::OnLeftDown(chain, position))
            return true;
        Point mouse{0, 0};
        if (Desktop* desktop = Desktop::Get())
            mouse = Point{desktop->GetMouseState().x, desktop->GetMouseState().y};
        const Point screen = GetScreenPosition();
        const Point offset = GetClientOffset();
        // Turns the mouse into content coordinates, the ones GetY uses. The client offset is the
        // negated view position, so subtracting it adds the scroll: mouse 150, control at 100 and
        // view at 40 give 90.
        const int64_t x = int64_t(mouse.x) - screen.x - offset.x;
        const int64_t y = int64_t(mouse.y) - screen.y - offset.y;
        GroupTreeNode* node = WalkShown(m_tree, [y](GroupTreeNode* n) {
            return n->item && y >= n->item->GetY() && y <= int64_t(n->item->GetY()) + n->item->GetHeight() - 1;
        });
        if (!node)
            return false;
        const int64_t top = node->item->GetY(), height = node->item->GetHeight();
        // For an item at 20 with height 16 the zone runs from 25 to 40, but the search above has
        // already limited y to the row, 20 to 35, so a click from 25 to 35 toggles.
        const bool inZone = x >= 0 && x < kExpanderWidth && y >= top + height / 2 - 3 && y <= top + height / 2 + height - 4;
        if (!node->children.empty() && inZone)
        {
            if (node->expanded)
                Collapse(node);
            else
                Expand(node);
        }
        // A click on a row counts as handled even when nothing was toggled.
        return true;
    }

    void ListView::DrawChildren(RegionCache* target, const Point& origin, const Rect& clip)
    {
        if (m_arrange != kArrangeTree)
            return Group::DrawChildren(target, origin, clip);
        const Rect own{GetX() + origin.x, GetY() + origin.y, GetWidth(), GetHeight()};
        const Rect visible = Rect::Intersect(own, clip);
        if (visible.IsEmpty())
            return;
        // The origin for the items is moved back by the view position, so with the view at 40 an
        // item at Y 90 appears 50 below the control's top.
        const Point inner{own.x - m_viewPosition.x, own.y - m_viewPosition.y};
        // First and last row in content coordinates, both inclusive: position 40 and height 100
        // give 40 to 139.
        const int64_t firstRow = m_viewPosition.y, lastRow = int64_t(m_viewPosition.y) + GetHeight() - 1;
        bool started = false;
        // The walk stops after the first item that starts at or below the bottom row.
        WalkShown(m_tree, [&](GroupTreeNode* node) {
            Region* item = node->item;
            if (!item)
                return false;
            const int64_t top = item->GetY(), bottom = top + item->GetHeight() - 1;
            // Items that end above the view are skipped until the first one that reaches it; from
            // then on this test is off.
            if (!started && bottom < firstRow)
                return false;
            started = true;
            if (item->HasFlag(RegionFlag::kVisible))
                item->Draw(target, inner, visible);
            return top >= lastRow;
        });
    }

    // ---- Items and geometry. ----

    void ListView::AdoptItem(Region* child, Region* parent)
    {
        if (!child)
            return;
        OnChildAdded(child);
        // A null parent, or the view itself, makes the child a direct one. Another parent receives
        // it instead, but this view still arranges.
        if (parent && parent != this)
            parent->AddChild(child);
        else
            AddChild(child);
        ItemAdded(child);
        Arrange(nullptr);
    }

    void ListView::AdoptChild(Region* child) { AdoptItem(child, this); }

    void ListView::OnChildrenChanged(Region*) { Arrange(nullptr); }

    void ListView::Unlink()
    {
        Group::Unlink();
        Arrange(nullptr);
    }

    bool ListView::BindParts()
    {
        InvalidateChildren();
        return Group::BindParts();
    }

    void ListView::ClampMove(Rect& rectangle)
    {
        Group::ClampMove(rectangle);
        rectangle.x = std::max(rectangle.x, 0);
        rectangle.y = std::max(rectangle.y, 0);
        if (Region* parent = GetParent())
        {
            rectangle.width = std::min(rectangle.width, parent->GetWidth());
            rectangle.height = std::min(rectangle.height, parent->GetHeight());
        }
    }

    void ListView::ClampResize(Rect& rectangle, int edge)
    {
        Group::ClampResize(rectangle, edge);
        rectangle.x = std::max(rectangle.x, 0);
        rectangle.y = std::max(rectangle.y, 0);
        if (Region* parent = GetParent())
        {
            // Limited to the room right of x: in a parent 200 wide, x 50 allows 150 and x 250
            // allows 0. The inner max keeps the upper limit from going below 0, which std::clamp
            // requires.
            rectangle.width = std::clamp(rectangle.width, 0, std::max(parent->GetWidth() - rectangle.x, 0));
            rectangle.height = std::clamp(rectangle.height, 0, std::max(parent->GetHeight() - rectangle.y, 0));
        }
    }

    void ListView::SetDefaultLook() { SetGraphicsName("ListView"); }

    bool ListView::SaveToItem(ConfigNode& item, bool complete)
    {
        item.AddChild(W(Words::kViewPosition).Handle())->SetInt2(m_viewPosition);
        item.AddChild(W(Words::kViewSize).Handle())->SetInt2(m_viewSize);
        return Group::SaveToItem(item, complete);
    }

    bool ListView::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        // The reader fills a Size, so the position travels as width and height, and it is stored
        // only when the read succeeds, with negative values raised to 0.
        Size position{m_viewPosition.x, m_viewPosition.y};
        if (ControlKeys::ReadSize(item, Words::kViewPosition, position))
            m_viewPosition = Point{std::max(position.width, 0), std::max(position.height, 0)};
        // Written straight into the field and not through SetViewSize, so loading causes no resize
        // or redraw at this point.
        ControlKeys::ReadSize(item, Words::kViewSize, m_viewSize);
        return Group::LoadFromItem(item, list);
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceListView(const PluginEntry& entry) { UI::RegisterRegionClass<UI::ListView>(entry); }
}
