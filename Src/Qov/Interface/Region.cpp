/*
 * Keeps a tree of rectangular regions and carries input, size changes, redraw requests and
 * descriptions through it. Input follows a FocusChain built from a region up to its topmost
 * ancestor, each level handing the event one step down. Siblings form a doubly linked list whose
 * last entry is the front one; linking is checked by CanLink, then LinkBetween and Unlink keep
 * descendant counts and the owning list's total in step. Size changes run from parent to child
 * through the anchors. Refresh and Clone resolve graphics, apply defaults and bind parts, in that
 * order.
 */
#include "Qov/Interface/Region.h"

#include "Qov/Interface/DesktopLink.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/Interface/Vocabulary.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace Qov::UI
{
    namespace
    {
        LogSource* RegionLog() { return Log::GetSource("Interface"); }

        // Values come from descriptions: sums and products are taken in 64 bits and held to the 32-bit range.
        int32_t SaturateCoordinate(int64_t value)
        {
            if (value > std::numeric_limits<int32_t>::max())
                return std::numeric_limits<int32_t>::max();
            if (value < std::numeric_limits<int32_t>::min())
                return std::numeric_limits<int32_t>::min();
            return int32_t(value);
        }

        // Each field is held on its own, so x + width of the result can still exceed 32 bits; the
        // clamping code below therefore adds them in 64 bits.
        Rect SaturatedRect(int64_t x, int64_t y, int64_t width, int64_t height)
        {
            return Rect{SaturateCoordinate(x), SaturateCoordinate(y), SaturateCoordinate(width), SaturateCoordinate(height)};
        }

        // An anchored side's coordinate in a parent of extent `size`.
        int64_t AnchorCoordinate(const Anchors& anchors, uint8_t side, int32_t value, int32_t size)
        {
            // The value is a distance back from the far edge: 20 in a parent 300 wide gives 280,
            // and the side follows that edge as the parent grows.
            if (anchors.farEdge & side)
                return int64_t(size) - value;
            // Here the value is in 1024ths of the extent: 512 in a parent 300 wide gives 512 * 300
            // >> 10 = 150. The product is taken in 64 bits because it can overflow 32 before the
            // shift.
            return (int64_t(value) * size) >> 10;
        }

        // Corner codes fall to the default and give 0, which ToggleAnchor takes as nothing to
        // toggle.
        uint8_t SideOfEdge(int edge)
        {
            switch (edge)
            {
            case Edge::kTop:
                return AnchorSide::kTop;
            case Edge::kBottom:
                return AnchorSide::kBottom;
            case Edge::kLeft:
                return AnchorSide::kLeft;
            case Edge::kRight:
                return AnchorSide::kRight;
            default:
                return 0;
            }
        }
    }

    // ---- Focus chain. ----

    bool FocusChain::Build(Region* region)
    {
        // For a region with parent P and topmost ancestor T, entries[1] is the region, entries[2]
        // is P, entries[3] is T and top is 3; entries[0] stays null. A null region gives an empty
        // chain and true.
        for (Region*& entry : entries)
            entry = nullptr;
        top = 0;
        int n = 0;
        for (Region* r = region; r; r = r->GetParent())
        {
            // Tested before the store, so nothing is written beyond kMaxDepth. A chain that is too
            // deep is emptied, with top still 0, rather than left half filled.
            if (++n > kMaxDepth)
            {
                for (Region*& entry : entries)
                    entry = nullptr;
                return false;
            }
            entries[n] = r;
        }
        top = n;
        return true;
    }

    // ---- Life. ----

    Region::Region() = default;

    Region::~Region()
    {
        DestroyCache();
    }

    // ---- Events. ----

    bool Region::PassDown(FocusChain& chain, int position, bool (Region::*event)(FocusChain&, int))
    {
        // position is the index of the next region to receive the event, and the region at
        // entries[k] is called with k - 1. A top region at entries[3] is thus given 2, its child 1
        // and the target 0, where this test ends the walk with false.
        if (position <= 0 || position >= FocusChain::kCapacity)
            return false;
        Region* next = chain.entries[position];
        // The call through the member pointer still picks the override of the next region's class,
        // so a level can handle the event and stop the descent by not calling the base.
        return next ? (next->*event)(chain, position - 1) : false;
    }

    bool Region::OnLeftClick(FocusChain& chain, int position) { return PassDown(chain, position, &Region::OnLeftClick); }
    bool Region::OnRightClick(FocusChain& chain, int position)
    {
        return PassDown(chain, position, &Region::OnRightClick);
    }
    bool Region::OnLeftDoubleClick(FocusChain& chain, int position)
    {
        return PassDown(chain, position, &Region::OnLeftDoubleClick);
    }
    bool Region::OnRightDoubleClick(FocusChain& chain, int position)
    {
        return PassDown(chain, position, &Region::OnRightDoubleClick);
    }
    bool Region::OnLeftDown(FocusChain& chain, int position) { return PassDown(chain, position, &Region::OnLeftDown); }

    bool Region::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        // PassDown takes handlers of two arguments, so this one and OnDragMotion repeat its range
        // and null tests to carry their extra argument.
        if (position <= 0 || position >= FocusChain::kCapacity || !chain.entries[position])
            return false;
        return chain.entries[position]->OnLeftUp(chain, position - 1, over);
    }

    bool Region::OnRightDown(FocusChain& chain, int position)
    {
        return PassDown(chain, position, &Region::OnRightDown);
    }
    bool Region::OnRightUp(FocusChain& chain, int position) { return PassDown(chain, position, &Region::OnRightUp); }
    bool Region::OnMouseMove(FocusChain& chain, int position)
    {
        return PassDown(chain, position, &Region::OnMouseMove);
    }

    bool Region::OnDragMotion(FocusChain& chain, int position, Point motion)
    {
        if (position <= 0 || position >= FocusChain::kCapacity || !chain.entries[position])
            return false;
        return chain.entries[position]->OnDragMotion(chain, position - 1, motion);
    }

    bool Region::GotFocus(FocusChain& chain, int position)
    {
        // The flag is set before the callback runs, so the callback already sees the region as
        // focused. A disabled region still takes the flag and passes the event on; just its
        // callback is skipped.
        m_flags |= RegionFlag::kFocus;
        if (!HasFlag(RegionFlag::kDisabled) && m_onGotFocus)
            m_onGotFocus->Invoke();
        return PassDown(chain, position, &Region::GotFocus);
    }

    bool Region::LostFocus(FocusChain& chain, int position)
    {
        // The flag falls before the callback runs. The callback's result is dropped; what comes
        // back is the answer from further down the chain.
        m_flags &= ~RegionFlag::kFocus;
        if (!HasFlag(RegionFlag::kDisabled) && m_onLostFocus)
            m_onLostFocus->Invoke();
        return PassDown(chain, position, &Region::LostFocus);
    }

    bool Region::GotKeyFocus() { return true; }
    bool Region::LostKeyFocus() { return true; }
    bool Region::OnKeyDown(EventId) { return false; }
    bool Region::OnChar(uint16_t, EventId) { return false; }
    DragPayload* Region::BeginDrag(const UIMouseEvent&) { return nullptr; }
    bool Region::AcceptDrop(DragPayload*, bool) { return false; }
    void Region::DragOver(DragPayload*, const UIMouseEvent&) {}
    void Region::DragLeave(DragPayload*) {}
    void Region::Drop(DragPayload*) {}
    void Region::BeginEdit() {}
    void Region::EndEdit() {}

    // ---- Binding and graphics. ----

    bool Region::BindParts() { return true; }

    // Children are bound before their parent, so BindParts can rely on the parts below having been
    // visited. A child that answers false ends the pass over its later siblings, yet this region's
    // own BindParts still runs and alone decides the result.
    bool Region::BindPartsRecursive()
    {
        for (Region* child = m_firstChild; child; child = child->m_next)
            if (!child->BindPartsRecursive())
                break;
        return BindParts();
    }

    void Region::ResolveGraphics()
    {
        if (ResourceDatabase* database = GetResourceDatabase())
        {
            // An empty name drops the mask. Otherwise it is assigned again only when none is held,
            // the database is another one or the held resource has a different name, so repeated
            // calls do not repeat the work.
            if (m_maskName.IsEmpty())
                m_mask.Clear();
            else if (!m_mask.resource || m_mask.database != database || m_mask.resource->GetName() != m_maskName)
                m_mask.Assign(database, m_maskName.Text());
        }
        for (Region* child = m_firstChild; child; child = child->m_next)
            child->ResolveGraphics();
    }

    void Region::ApplyDefaultGraphics()
    {
        for (Region* child = m_firstChild; child; child = child->m_next)
            child->ApplyDefaultGraphics();
    }

    void Region::ClosePopup() {}
    bool Region::OnTimer() { return true; }

    // ---- Geometry notifications. ----

    void Region::OnResized()
    {
        if (m_cache)
            CacheResized();
        const int32_t w = m_rect.width, h = m_rect.height;
        for (Region* child = m_firstChild; child; child = child->m_next)
        {
            const Anchors& a = child->m_anchors;
            if (!a.anchored)
                continue;
            const Rect& r = child->m_rect;
            // Example: left = 260 and right = 160, both measured from the far edge, in a parent
            // now 400 wide. x becomes 400 - 260 = 140 and the width 400 - 160 - 140 = 100, so the
            // child moves with the edge and keeps its size. A side without an anchor keeps the
            // present x or width.
            const int64_t x = a.anchored & AnchorSide::kLeft ? AnchorCoordinate(a, AnchorSide::kLeft, a.left, w) : r.x;
            const int64_t y = a.anchored & AnchorSide::kTop ? AnchorCoordinate(a, AnchorSide::kTop, a.top, h) : r.y;
            const int64_t width =
                a.anchored & AnchorSide::kRight ? AnchorCoordinate(a, AnchorSide::kRight, a.right, w) - x : r.width;
            const int64_t height =
                a.anchored & AnchorSide::kBottom ? AnchorCoordinate(a, AnchorSide::kBottom, a.bottom, h) - y : r.height;
            const Rect placed = SaturatedRect(x, y, width, height);
            // A changed size runs the child's own OnResized, which carries the layout further
            // down; an unchanged size stops the descent at this child.
            child->SetSize(Size{placed.width, placed.height});
            child->SetPosition(Point{placed.x, placed.y});
        }
        // A second pass, so that each child hears of the change when its siblings already have
        // their new places. Children without anchors hear of it too.
        for (Region* child = m_firstChild; child; child = child->m_next)
            child->OnParentResized();
    }

    void Region::OnChildrenChanged(Region*) {}

    void Region::OnMoved()
    {
        if (m_cache)
            CacheMoved();
    }

    void Region::SetPosition(int32_t x, int32_t y) { SetPosition(Point{x, y}); }

    void Region::SetPosition(const Point& position)
    {
        if (position.x == m_rect.x && position.y == m_rect.y)
            return;
        // Without a cache both the old and the new area need a redraw, hence a call on each side
        // of the change. OnMoved is not called here; MoveToScreen does that itself.
        if (!m_cache)
        {
            InvalidateWhenShown();
            m_rect.x = position.x;
            m_rect.y = position.y;
            InvalidateWhenShown();
        }
        else
        {
            m_rect.x = position.x;
            m_rect.y = position.y;
            CacheMoved();
        }
    }

    void Region::Resize(int32_t width, int32_t height) { Resize(Size{width, height}); }

    void Region::Resize(const Size& size)
    {
        if (size.width == m_rect.width && size.height == m_rect.height)
            return;
        // Shrinking uncovers ground the new rectangle no longer reaches, so the old area is
        // invalidated first; growing needs just the call after the change. Shrinking in one
        // direction is enough to count.
        if (size.width < m_rect.width || size.height < m_rect.height)
        {
            InvalidateWhenShown();
            m_flags &= ~RegionFlag::kPendingDraw;
        }
        // Unlike SetSize this does not run OnResized, so anchored children stay where they were.
        m_rect.width = size.width;
        m_rect.height = size.height;
        InvalidateWhenShown();
        if (m_cache)
            CacheResized();
    }

    void Region::SetDefaults() {}
    void Region::SetDefaultLook() {}
    void Region::ClearMark() { m_state &= ~RegionState::kMark; }

    // ---- Callbacks. ----

    void Region::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // This level knows the two focus events and ignores other names without notice; classes
        // with more events override the method, as Progress does.
        if (event.IsNull())
            return;
        if (event == W(Words::kOnGotFocus))
            m_onGotFocus.Assign(callback);
        else if (event == W(Words::kOnLostFocus))
            m_onLostFocus.Assign(callback);
    }

    CallBackBase* Region::GetCallback(const PooledString&) { return nullptr; }

    CallBackBase* Region::GetFocusCallback(bool gained) const
    {
        return gained ? m_onGotFocus.Get() : m_onLostFocus.Get();
    }

    void Region::BindCallback(EventId code, CallBackBase* callback)
    {
        EventBinding binding;
        binding.code = code;
        binding.callback.Assign(callback);
        // No search is made for an earlier binding of the same code. A duplicate goes behind it,
        // and FindBinding, which returns the first match, keeps using the earlier one.
        m_bindings.push_back(std::move(binding));
    }

    CallBackBase* Region::FindBinding(EventId code) const
    {
        // Two codes match when they agree in the bits of kBindingMatchMask; differences outside
        // the mask are ignored.
        for (const EventBinding& binding : m_bindings)
            if (((binding.code ^ code) & kBindingMatchMask) == 0)
                return binding.callback.Get();
        return nullptr;
    }

    bool Region::InvokeBinding(EventId code)
    {
        CallBackBase* callback = FindBinding(code);
        if (!callback)
            return false;
        // The callback may unbind itself: hold it for the call.
        SharedRef<CallBackBase> hold(callback);
        // The callback gets the full code, including the bits the match ignored, so it can tell
        // apart events that share one binding.
        return callback->Invoke(int32_t(code));
    }

    Point Region::GetClientOffset() { return Point{}; }
    bool Region::IsRealRegion() { return true; }
    void Region::ReleaseChild(Region*) {}

    void Region::AdoptChild(Region* child)
    {
        if (!child)
            return;
        // The child arrives with screen coordinates: x = 120 under a region at screen x = 100
        // becomes 20. AddChild then replaces its Id.
        const Point origin = GetScreenPosition();
        child->m_rect.x = SaturateCoordinate(int64_t(child->m_rect.x) - origin.x);
        child->m_rect.y = SaturateCoordinate(int64_t(child->m_rect.y) - origin.y);
        AddChild(child);
    }

    void Region::DrawBack(RegionCache*, const Point&, const Rect&) {}
    void Region::DrawContent(RegionCache*, const Point&, const Rect&) {}
    void Region::DrawFront(RegionCache*, const Point&, const Rect&) {}

    // ---- Descriptions. ----

    bool Region::SaveToItem(ConfigNode& item, bool complete)
    {
        // The node's own string is the class name, from which LoadFromItem creates the region
        // again when its parent has no child with that Id.
        item.SetString(GetClassName().Handle());
        item.AddChild(W(Words::kId).Handle())->SetInt(int32_t(m_id));
        const int32_t rect[4] = {m_rect.x, m_rect.y, m_rect.width, m_rect.height};
        item.AddChild(W(Words::kRegion).Handle())->SetInt4(rect);
        // A complete save leaves out empty texts; a partial one writes them even when blank.
        if (!complete || !m_toolTip.IsEmpty())
            item.AddChild(W(Words::kToolTip).Handle())->SetString(m_toolTip.Handle());
        if (!complete || !m_maskName.IsEmpty())
            item.AddChild(W(Words::kMask).Handle())->SetString(m_maskName.Handle());
        if (!complete || !m_name.IsEmpty())
            item.AddChild(W(Words::kName).Handle())->SetString(m_name.Handle());
        item.AddChild(W(Words::kRegionFlags).Handle())->SetInt(int32_t(m_flags));
        item.AddChild(W(Words::kDefaultGraphics).Handle())->SetString(m_defaultGraphics.Handle());
        // A complete save takes in every child, a partial one just the internal parts, each in a
        // node of its own.
        for (Region* child = m_firstChild; child; child = child->m_next)
            if (complete || child->HasFlag(RegionFlag::kInternalPart))
                child->SaveToItem(*item.AddChild(W(Words::kNode).Handle()), complete);
        return true;
    }

    bool Region::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        // "Id = 0" asks for the next free Id, which the parent gave the region before loading it: keep that.
        uint32_t id = m_id;
        item.FindChild(W(Words::kId).Handle())->GetUnsigned(id);
        if (id != 0)
            m_id = id;
        // Filled with the present rectangle first, so that whatever GetInt4 does not write keeps
        // its value.
        int32_t rect[4] = {m_rect.x, m_rect.y, m_rect.width, m_rect.height};
        item.FindChild(W(Words::kRegion).Handle())->GetInt4(rect);
        item.FindChild(W(Words::kToolTip).Handle())->GetString(m_toolTip);
        const ConfigNode* mask = item.FindChild(W(Words::kMask).Handle());
        if (!mask->IsEmpty())
            mask->GetString(m_maskName);
        item.FindChild(W(Words::kDefaultGraphics).Handle())->GetString(m_defaultGraphics);
        m_rect = Rect{rect[0], rect[1], rect[2], rect[3]};
        item.FindChild(W(Words::kName).Handle())->GetString(m_name);
        item.FindChild(W(Words::kRegionFlags).Handle())->GetUnsigned(m_flags);

        // The flags just read replace m_flags as a whole, so the bits that must not come from the
        // description are put right afterwards: the mask bit follows the mask name, run-time bits
        // are cleared and the first draw is pending.
        SetFlag(RegionFlag::kHasMask, !m_maskName.IsEmpty());
        m_flags &= ~RegionFlag::kRunTime;
        m_flags |= RegionFlag::kPendingDraw;

        const ConfigNode::Handle nodeKey = W(Words::kNode).Handle();
        for (int n = 0;; ++n)
        {
            const ConfigNode* childItem = item.FindNthChild(nodeKey, n);
            if (childItem->IsEmpty())
                break;
            // The next child would sit one level deeper than this region. Testing before it is
            // made lets a description that nests too deep end with false; children loaded earlier
            // stay linked.
            if (GetDepth() >= FocusChain::kMaxDepth)
            {
                NoteLoadingTooDeep(GetDepth() + 1);
                return false;
            }
            uint32_t id = 0;
            childItem->FindChild(W(Words::kId).Handle())->GetUnsigned(id);
            // An Id that is already present means a child that exists, and the description is laid
            // over it. With a new Id, or 0, a region is made from the class name instead.
            Region* child = id ? FindChildById(id) : nullptr;
            if (!child)
            {
                PooledString className;
                childItem->GetString(className);
                child = CreateRegionByClassName(className);
                if (!child)
                {
                    Log::Print(RegionLog(), "Dialog description %s: no region class '%s'\n",
                               LoadingDescriptionName(), className.Text());
                    return false;
                }
                // The Id has to be set before InsertChildById, which places by it, and linking has
                // to precede the child's LoadFromItem, whose depth test counts parents.
                child->m_id = id ? id : NextChildId();
                // A fresh child fails to link only when its own parts would nest too deep here.
                if (!InsertChildById(child, &list))
                {
                    NoteLoadingTooDeep(GetDepth() + child->SubtreeHeight());
                    // Its own parts go with it: they were made with it and belong to nobody else yet.
                    ReleaseTree(child);
                    return false;
                }
            }
            if (!child->LoadFromItem(*childItem, list))
                return false;
        }
        return true;
    }

    void Region::Refresh()
    {
        ResolveGraphics();
        ApplyDefaultGraphics();
        BindPartsRecursive();
        Invalidate();
    }

    void Region::Close()
    {
        // Nothing is freed or unlinked in this body: the region keeps its place among its
        // siblings, and PreviousOpenSibling skips it by this flag.
        m_flags |= RegionFlag::kClosed;
        DesktopLink::NoteClosed(this);
        if (!m_cache)
            SetVisible(false);
    }

    // ---- Clamping. ----

    void Region::ClampResize(Rect& rectangle, int edge)
    {
        if (rectangle.width < 1)
            rectangle.width = 0;
        if (rectangle.height < 1)
            rectangle.height = 0;
        // Internal parts get no more than the floor of 0 above; the desktop's corner adjustment
        // applies to other regions.
        if (HasFlag(RegionFlag::kInternalPart))
            return;
        const Rect parent = GetParentScreenRect();
        // The corners are in screen coordinates and the lower right one is inclusive, hence the -
        // 1 here and the + 1 where sizes are taken back below.
        Point topLeft{SaturateCoordinate(int64_t(parent.x) + rectangle.x), SaturateCoordinate(int64_t(parent.y) + rectangle.y)};
        Point bottomRight{SaturateCoordinate(int64_t(topLeft.x) + rectangle.width - 1),
                          SaturateCoordinate(int64_t(topLeft.y) + rectangle.height - 1)};
        // With Shift held the corners stay as they are, and the arithmetic below gives back the
        // same rectangle unless a value was saturated.
        if (!DesktopLink::ShiftHeld())
        {
            DesktopLink::DialogAdjustCorner(this, topLeft);
            DesktopLink::DialogAdjustCorner(this, bottomRight);
        }
        // Moving the left edge must leave the right one in place: x = 10 and width = 50, with the
        // corner adjusted to 8, give a width of 50 - (8 - 10) = 52, so the right edge stays at 60.
        // The width is computed first because it needs the old x. The top edge works the same way.
        if (edge == Edge::kLeft || edge == Edge::kTopLeft || edge == Edge::kBottomLeft)
        {
            const int64_t x = int64_t(topLeft.x) - parent.x;
            rectangle.width = SaturateCoordinate(rectangle.width - (x - rectangle.x));
            rectangle.x = SaturateCoordinate(x);
        }
        if (edge == Edge::kTop || edge == Edge::kTopLeft || edge == Edge::kTopRight)
        {
            const int64_t y = int64_t(topLeft.y) - parent.y;
            rectangle.height = SaturateCoordinate(rectangle.height - (y - rectangle.y));
            rectangle.y = SaturateCoordinate(y);
        }
        // With the parent at 0, x = 10 and the corner adjusted from 59 to 63, the width becomes 63
        // - 0 - 10 + 1 = 54; x is not touched.
        if (edge == Edge::kRight || edge == Edge::kTopRight || edge == Edge::kBottomRight)
            rectangle.width = SaturateCoordinate(int64_t(bottomRight.x) - parent.x - rectangle.x + 1);
        if (edge == Edge::kBottom || edge == Edge::kBottomLeft || edge == Edge::kBottomRight)
            rectangle.height = SaturateCoordinate(int64_t(bottomRight.y) - parent.y - rectangle.y + 1);
    }

    void Region::ClampMove(Rect& rectangle)
    {
        if (!m_parent)
            return;
        // Ordinary regions leave the limit to the desktop. The parent's bounds below hold internal
        // parts, and other regions while Shift is held.
        if (!HasFlag(RegionFlag::kInternalPart) && !DesktopLink::ShiftHeld())
        {
            DesktopLink::DialogAdjustMove(this, rectangle);
            return;
        }
        if (rectangle.x < 0)
            rectangle.x = 0;
        if (rectangle.y < 0)
            rectangle.y = 0;
        const Rect& parent = m_parent->m_rect;
        // The far side is tested last and wins when the region is larger than its parent: a width
        // of 120 in 100 gives x = 100 - 120 = -20, with the right edges aligned.
        if (int64_t(rectangle.x) + rectangle.width > parent.width)
            rectangle.x = SaturateCoordinate(int64_t(parent.width) - rectangle.width);
        if (int64_t(rectangle.y) + rectangle.height > parent.height)
            rectangle.y = SaturateCoordinate(int64_t(parent.height) - rectangle.height);
    }

    // ---- Tree. ----

    RegionList* Region::ListOfTree() const
    {
        // Just the topmost region of a tree carries m_ownerList, so the walk goes up to it. A null
        // result means the tree is in no list.
        const Region* top = this;
        while (top->m_parent)
            top = top->m_parent;
        return top->m_ownerList;
    }

    void Region::AddToCounts(int32_t amount, RegionList* list)
    {
        // The count starts at this region, so callers invoke it on the parent of what was linked
        // or unlinked, with a negative amount for a removal.
        for (Region* r = this; r; r = r->m_parent)
            r->m_descendants += amount;
        if (list)
            list->total += amount;
    }

    int32_t Region::SubtreeHeight() const
    {
        // A region without children has height 1, so the result can be added directly to a
        // parent's depth.
        int32_t deepest = 0;
        for (const Region* child = m_firstChild; child; child = child->m_next)
        {
            const int32_t height = child->SubtreeHeight();
            if (height > deepest)
                deepest = height;
        }
        return deepest + 1;
    }

    bool Region::CanLink(Region* parent, Region* child, RegionList* list)
    {
        // A region can be in one place at a time: a parent, list or sibling pointer still set
        // refuses it, so Unlink must come before linking elsewhere.
        if (!child || child->m_parent || child->m_ownerList || child->m_next || child->m_previous)
            return false;
        if (parent)
        {
            // A region placed under itself or its own descendant would close a loop, and the walks
            // along m_parent would not end.
            if (parent == child || parent->IsDescendantOf(child))
                return false;
        }
        else if (!list)
            return false;
        // The whole subtree counts: a parent at depth 3 and a child of height 2 need 5 levels.
        // FocusChain::Build fails beyond kMaxDepth, so a deeper region could not receive events
        // through a chain.
        const int32_t depth = (parent ? parent->GetDepth() : 0) + child->SubtreeHeight();
        if (depth > FocusChain::kMaxDepth)
        {
            Log::Print(RegionLog(), "A region tree cannot nest deeper than %d regions\n", FocusChain::kMaxDepth);
            return false;
        }
        return true;
    }

    void Region::LinkBetween(Region* parent, RegionList* list, Region* child, Region* before, Region* after)
    {
        // Expects CanLink to have passed, and before and after to be neighbours in the same
        // sibling list, null at its ends. With a null parent the list must be given, and its first
        // and last take the role of the parent's.
        child->m_previous = before;
        child->m_next = after;
        child->m_parent = parent;
        if (before)
            before->m_next = child;
        else if (parent)
            parent->m_firstChild = child;
        else
            list->first = child;
        if (after)
            after->m_previous = child;
        else if (parent)
            parent->m_lastChild = child;
        else
            list->last = child;
        // The child brings its subtree along: one with 4 descendants adds 5 to each ancestor, and
        // to the list's total when the tree is in a list.
        const int32_t amount = child->m_descendants + 1;
        if (parent)
            parent->AddToCounts(amount, parent->ListOfTree());
        else
        {
            child->m_ownerList = list;
            list->total += amount;
        }
    }

    uint32_t Region::NextChildId() const
    {
        // Ids 1, 2 and 5 give 6: gaps are not filled. A region without children gives 1, since 0
        // in a description asks for a free Id.
        uint32_t largest = 0;
        for (const Region* child = m_firstChild; child; child = child->m_next)
            if (child->m_id > largest)
                largest = child->m_id;
        return largest + 1;
    }

    bool Region::LinkChild(Region* parent, Region* child, RegionList*)
    {
        if (!parent || !CanLink(parent, child, nullptr))
            return false;
        // Any Id the child had is replaced; InsertChildById is the way to keep one.
        child->m_id = parent->NextChildId();
        LinkBetween(parent, nullptr, child, parent->m_lastChild, nullptr);
        return true;
    }

    bool Region::AddChild(Region* child) { return LinkChild(this, child); }

    bool Region::PrependChild(Region* child)
    {
        if (!CanLink(this, child, nullptr))
            return false;
        // The child goes first and yet gets the largest Id, so list order and Id order can differ.
        child->m_id = NextChildId();
        LinkBetween(this, nullptr, child, nullptr, m_firstChild);
        return true;
    }

    bool Region::InsertAfter(Region* child, Region* sibling)
    {
        // The sibling must itself be linked, under a parent or directly in a list; the child joins
        // that same chain of siblings.
        if (!sibling || (!sibling->m_parent && !sibling->m_ownerList))
            return false;
        if (!CanLink(sibling->m_parent, child, sibling->m_ownerList))
            return false;
        child->m_id = NextChildId();
        LinkBetween(sibling->m_parent, sibling->m_ownerList, child, sibling, sibling->m_next);
        return true;
    }

    bool Region::InsertChildById(Region* child, RegionList*)
    {
        if (!CanLink(this, child, nullptr))
            return false;
        // Stops at the first sibling whose Id is not smaller: 2 goes between 1 and 3, and an equal
        // Id is put in front of the present one. If none is found, the child goes last.
        Region* after = m_firstChild;
        while (after && after->m_id < child->m_id)
            after = after->m_next;
        LinkBetween(this, nullptr, child, after ? after->m_previous : m_lastChild, after);
        return true;
    }

    bool Region::AddToList(RegionList& list)
    {
        if (!CanLink(nullptr, this, &list))
            return false;
        LinkBetween(nullptr, &list, this, list.last, nullptr);
        return true;
    }

    bool Region::AddToTopLevel() { return AddToList(DesktopLink::TopLevelList()); }

    void Region::Unlink()
    {
        // The subtree leaves as a whole, with its own children and m_descendants unchanged. For a
        // region that is linked nowhere this has no effect.
        const int32_t amount = m_descendants + 1;
        if (m_parent)
        {
            // The list has to be looked up while m_parent still leads to the top.
            RegionList* list = ListOfTree();
            CloseGap(m_parent->m_firstChild, m_parent->m_lastChild);
            m_parent->AddToCounts(-amount, list);
        }
        else if (m_ownerList)
        {
            CloseGap(m_ownerList->first, m_ownerList->last);
            m_ownerList->total -= amount;
        }
        m_next = m_previous = m_parent = nullptr;
        m_ownerList = nullptr;
    }

    void Region::CloseGap(Region*& first, Region*& last)
    {
        // Repairs the neighbours and the ends of the list but leaves this region's own pointers
        // and the counts alone. Unlink clears them afterwards; BringToFront links the region again
        // at once.
        if (m_previous)
            m_previous->m_next = m_next;
        else
            first = m_next;
        if (m_next)
            m_next->m_previous = m_previous;
        else
            last = m_previous;
    }

    int32_t Region::GetChildCount() const
    {
        int32_t n = 0;
        for (const Region* child = m_firstChild; child; child = child->m_next)
            ++n;
        return n;
    }

    Region* Region::GetTopLevel() const
    {
        // A region that is itself the top gets null, not itself; BringToFront and Clone tell the
        // two cases apart by this.
        if (!m_parent)
            return nullptr;
        Region* top = m_parent;
        while (top->m_parent)
            top = top->m_parent;
        return top;
    }

    int32_t Region::GetDepth() const
    {
        // The topmost region has depth 1, which matches the numbering of the chain's entries from
        // 1.
        int32_t depth = 1;
        for (const Region* r = m_parent; r; r = r->m_parent)
            ++depth;
        return depth;
    }

    bool Region::IsDescendantOf(const Region* region) const
    {
        if (!region)
            return false;
        for (const Region* r = m_parent; r; r = r->m_parent)
            if (r == region)
                return true;
        return false;
    }

    Region* Region::FindChildById(uint32_t id) const
    {
        for (Region* child = m_firstChild; child; child = child->m_next)
            if (child->m_id == id)
                return child;
        return nullptr;
    }

    Region* Region::OwnerOfPart()
    {
        // Returns this region itself when it is not an internal part, and null when the parts
        // reach up to the top.
        Region* r = this;
        while (r && r->HasFlag(RegionFlag::kInternalPart))
            r = r->m_parent;
        return r;
    }

    Region* Region::PreviousOpenSibling()
    {
        Region* r = this;
        for (;;)
        {
            // Walks backwards and wraps from the first sibling to the last. Siblings share their
            // parent or list, so this region's own pointers serve for the wrap wherever r stands.
            if (r->m_previous)
                r = r->m_previous;
            else if (m_parent)
                r = m_parent->m_lastChild;
            else if (m_ownerList)
                r = m_ownerList->last;
            else
                return this;
            // Back at the start: the other siblings are closed or there are none.
            if (r == this)
                return this;
            if (!r->HasFlag(RegionFlag::kClosed))
                return r;
        }
    }

    namespace
    {
        // The next region of a pre-order walk of `root`'s subtree (root itself excluded), or null at its end.
        Region* NextInSubtree(const Region* root, Region* r)
        {
            if (r->GetFirstChild())
                return r->GetFirstChild();
            // Climbs until a level has a next sibling. Reaching root first ends the walk, so it
            // does not run on into root's own siblings.
            while (r != root && !r->GetNext())
                r = r->GetParent();
            return r == root ? nullptr : r->GetNext();
        }
    }

    Region* Region::GetChild(const PooledString& name, bool deep)
    {
        if (name.IsEmpty())
            return nullptr;
        // The shallow search fails silently, while the deep one below shows a message box on a
        // miss; FindDescendant suits names that may be absent.
        if (!deep)
        {
            for (Region* child = m_firstChild; child; child = child->m_next)
                if (child->m_name == name)
                    return child;
            return nullptr;
        }
        for (Region* r = m_firstChild; r; r = NextInSubtree(this, r))
            if (r->m_name == name)
                return r;
        PooledString message;
        message.Format("Child '%s' not found!", name.Text());
        DesktopLink::MessageBox(message.Text());
        return nullptr;
    }

    Region* Region::FindDescendant(const PooledString& name)
    {
        if (name.IsEmpty())
            return nullptr;
        // Internal parts are not returned, but the walk still enters them, so an ordinary region
        // below a part can be found. With duplicate names the first in pre-order wins.
        for (Region* r = m_firstChild; r; r = NextInSubtree(this, r))
            if (!r->HasFlag(RegionFlag::kInternalPart) && !r->m_name.IsEmpty() && r->m_name == name)
                return r;
        return nullptr;
    }

    // ---- Geometry. ----

    Point Region::GetScreenPosition()
    {
        // Each ancestor adds its position and its client offset, while this region's own offset is
        // left out: x = 10 in a parent at 100 with an offset of 4 gives 114.
        int64_t x = m_rect.x, y = m_rect.y;
        for (Region* a = m_parent; a; a = a->m_parent)
        {
            const Point offset = a->GetClientOffset();
            x += int64_t(a->m_rect.x) + offset.x;
            y += int64_t(a->m_rect.y) + offset.y;
        }
        return Point{SaturateCoordinate(x), SaturateCoordinate(y)};
    }

    Rect Region::GetParentScreenRect()
    {
        if (!m_parent)
        {
            const Size screen = DesktopLink::ScreenSize();
            return Rect{0, 0, screen.width, screen.height};
        }
        const Point position = m_parent->GetScreenPosition();
        return Rect{position.x, position.y, m_parent->m_rect.width, m_parent->m_rect.height};
    }

    bool Region::IsShown() const
    {
        // A region whose first draw is pending does not count as shown, so InvalidateWhenShown
        // does nothing for it.
        return m_rect.width > 0 && m_rect.height > 0 && !(m_flags & RegionFlag::kPendingDraw) &&
               (m_state & RegionState::kDrawn);
    }

    void Region::InvalidateWhenShown()
    {
        if (IsShown())
            Invalidate();
    }

    void Region::SetSize(const Size& size)
    {
        if (size.width == m_rect.width && size.height == m_rect.height)
            return;
        // The old area is invalidated before the size changes. Clearing the pending flag then lets
        // the last call pass for a region already drawn, and OnResized runs with the new size in
        // place because the children are laid out from it.
        InvalidateWhenShown();
        m_flags &= ~RegionFlag::kPendingDraw;
        m_rect.width = size.width;
        m_rect.height = size.height;
        OnResized();
        InvalidateWhenShown();
    }

    void Region::MoveTo(const Point& position)
    {
        Rect rectangle{position.x, position.y, m_rect.width, m_rect.height};
        ClampMove(rectangle);
        // Compared after clamping, so a move that the limits cancel causes neither a redraw nor a
        // notice.
        if (rectangle == m_rect)
            return;
        if (!m_cache)
            InvalidateWhenShown();
        m_rect = rectangle;
        OnMoved();
        if (!m_cache)
            InvalidateWhenShown();
    }

    void Region::MoveToScreen(const Point& screen)
    {
        const Rect parent = GetParentScreenRect();
        SetPosition(Point{SaturateCoordinate(int64_t(screen.x) - parent.x), SaturateCoordinate(int64_t(screen.y) - parent.y)});
        // Sent even when the position did not change, since SetPosition gives no sign of whether
        // it moved the region.
        OnMoved();
    }

    void Region::DragMove(const Point& offset)
    {
        // The offset is counted from the start of the drag, not from the last step: from x = 40,
        // offsets of 5 and then 9 end at 49, not 54. A step cut short by the limits therefore
        // leaves no error behind.
        Rect rectangle = SaturatedRect(int64_t(m_dragStart.x) + offset.x, int64_t(m_dragStart.y) + offset.y, m_rect.width,
                                  m_rect.height);
        ClampMove(rectangle);
        if (rectangle == m_rect)
            return;
        if (!m_cache)
            InvalidateWhenShown();
        m_rect = rectangle;
        OnMoved();
        if (!m_cache)
        {
            m_flags &= ~RegionFlag::kPendingDraw;
            InvalidateWhenShown();
        }
    }

    void Region::DragResize(const Point& offset, int edge)
    {
        const Rect& s = m_dragStart;
        int64_t x = m_rect.x, y = m_rect.y, width = m_rect.width, height = m_rect.height;
        // Combinations such as top with bottom are refused. The present rectangle is then kept,
        // though it still goes through ClampResize.
        const bool known = edge == Edge::kTop || edge == Edge::kBottom || edge == Edge::kLeft ||
                           edge == Edge::kRight || edge == Edge::kTopLeft || edge == Edge::kTopRight ||
                           edge == Edge::kBottomLeft || edge == Edge::kBottomRight;
        if (known)
        {
            // Corner codes contain the bits of both their sides, so a corner passes two of these
            // tests. Dragging the left side from x = 10 and width = 50 by 5 gives x = 15 and width
            // = 45, leaving the right side at 60.
            if (edge & Edge::kTop)
            {
                y = int64_t(s.y) + offset.y;
                height = int64_t(s.height) - offset.y;
            }
            if (edge & Edge::kBottom)
                height = int64_t(s.height) + offset.y;
            if (edge & Edge::kLeft)
            {
                x = int64_t(s.x) + offset.x;
                width = int64_t(s.width) - offset.x;
            }
            if (edge & Edge::kRight)
                width = int64_t(s.width) + offset.x;
        }
        Rect rectangle = SaturatedRect(x, y, width, height);
        ClampResize(rectangle, edge);
        if (rectangle == m_rect)
            return;
        InvalidateWhenShown();
        // OnMoved and OnResized are sent just for what changed, the move first; dragging a top or
        // left side can send both.
        if (rectangle.x != m_rect.x || rectangle.y != m_rect.y)
        {
            m_rect.x = rectangle.x;
            m_rect.y = rectangle.y;
            OnMoved();
        }
        if (rectangle.width != m_rect.width || rectangle.height != m_rect.height)
        {
            m_rect.width = rectangle.width;
            m_rect.height = rectangle.height;
            OnResized();
        }
        m_flags &= ~RegionFlag::kPendingDraw;
        InvalidateWhenShown();
    }

    int Region::HitTestEdge(const Point& screen)
    {
        const Point origin = GetScreenPosition();
        const int64_t lx = int64_t(screen.x) - origin.x, ly = int64_t(screen.y) - origin.y;
        const int64_t w = m_rect.width, h = m_rect.height;
        // With a width of 100, x below 5 is the left side and x above 95 the right; 95 itself is
        // neither. The vertical test adds its bit, so a point in two strips already yields a
        // corner.
        int code = lx < 5 ? Edge::kLeft : lx > w - 5 ? Edge::kRight : 0;
        code |= ly < 5 ? Edge::kTop : ly > h - 5 ? Edge::kBottom : 0;
        struct Corner
        {
            int64_t x, y;
            int code;
        };
        // The corners reach further than the strips: in a region 100 by 100 the point (6, 7) lies
        // in no strip, but 36 + 49 = 85 is below 100, so it counts as the top left corner.
        const Corner corners[4] = {
            {0, 0, Edge::kTopLeft}, {w - 1, 0, Edge::kTopRight}, {0, h - 1, Edge::kBottomLeft},
            {w - 1, h - 1, Edge::kBottomRight}};
        // Squared distances: below 10 pixels and below the best so far (an equal distance keeps the earlier).
        double best = 100.0;
        for (const Corner& c : corners)
        {
            const double dx = double(lx - c.x), dy = double(ly - c.y);
            const double distance = dx * dx + dy * dy;
            if (distance < best)
            {
                best = distance;
                code = c.code;
            }
        }
        return code;
    }

    void Region::ToggleAnchor(int edge)
    {
        if (!m_parent || HasFlag(RegionFlag::kInternalPart))
            return;
        const uint8_t side = SideOfEdge(edge);
        if (!side)
            return;
        if (m_anchors.anchored & side)
        {
            m_anchors.anchored &= uint8_t(~side);
            return;
        }
        // The side is stored as its distance from the parent's far edge. In a parent 300 wide, a
        // region at x = 40 with width 100 gets left = 300 - 40 = 260 and right = 300 - 100 - 40 =
        // 160.
        const Rect& p = m_parent->m_rect;
        int32_t* value = side == AnchorSide::kLeft    ? &m_anchors.left
                         : side == AnchorSide::kTop   ? &m_anchors.top
                         : side == AnchorSide::kRight ? &m_anchors.right
                                                      : &m_anchors.bottom;
        switch (side)
        {
        case AnchorSide::kLeft:
            *value = SaturateCoordinate(int64_t(p.width) - m_rect.x);
            break;
        case AnchorSide::kTop:
            *value = SaturateCoordinate(int64_t(p.height) - m_rect.y);
            break;
        case AnchorSide::kRight:
            *value = SaturateCoordinate(int64_t(p.width) - m_rect.width - m_rect.x);
            break;
        default:
            *value = SaturateCoordinate(int64_t(p.height) - m_rect.height - m_rect.y);
            break;
        }
        // Both bits are needed: one makes OnResized apply the side, the other makes it read the
        // value as a distance rather than as 1024ths.
        m_anchors.anchored |= side;
        m_anchors.farEdge |= side;
    }

    void Region::RecomputeAnchors()
    {
        if (!m_parent)
            return;
        // Takes the distances again from the present rectangles, so that the next OnResized starts
        // from here. Sides measured in 1024ths keep their values.
        const Rect& p = m_parent->m_rect;
        if (m_anchors.farEdge & AnchorSide::kLeft)
            m_anchors.left = SaturateCoordinate(int64_t(p.width) - m_rect.x);
        if (m_anchors.farEdge & AnchorSide::kTop)
            m_anchors.top = SaturateCoordinate(int64_t(p.height) - m_rect.y);
        if (m_anchors.farEdge & AnchorSide::kRight)
            m_anchors.right = SaturateCoordinate(int64_t(p.width) - m_rect.width - m_rect.x);
        if (m_anchors.farEdge & AnchorSide::kBottom)
            m_anchors.bottom = SaturateCoordinate(int64_t(p.height) - m_rect.height - m_rect.y);
        m_anchors.anchored |= m_anchors.farEdge;
    }

    ResourceDatabase* Region::GetResourceDatabase() { return DesktopLink::ResourceDatabaseOf(this); }

    bool Region::IsDesignMode() { return DesktopLink::IsDesignMode(this); }

    // ---- Names and state. ----

    PooledString Region::GetClassName()
    {
        // typeid on the object gives its dynamic class, so derived classes are named without an
        // override of their own.
        const char* mangled = typeid(*this).name();
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        const char* full = status == 0 && demangled ? demangled : mangled;
        // Cuts the namespaces and one leading U: Qov::UI::Progress gives Progress, and a class
        // UPanel would give Panel. A name that could not be demangled is used in its raw form.
        const char* name = std::strrchr(full, ':');
        name = name ? name + 1 : full;
        if (*name == 'U')
            ++name;
        PooledString result(name);
        // __cxa_demangle allocates with malloc, so the buffer goes back with free, which accepts
        // the null left by a failure.
        std::free(demangled);
        return result;
    }

    void Region::Relayout() {}
    void Region::FitToContent() {}

    void Region::Dump(TextBuffer& out)
    {
        const PooledString className = GetClassName();
        out.AppendFormat("%s\n - Rect(%d,%d,%d,%d)%s\n", className.IsEmpty() ? "(Unknown)" : className.Text(),
                         m_rect.x, m_rect.y, m_rect.width, m_rect.height,
                         HasFlag(RegionFlag::kDisabled) ? " Disabled" : "");
        if (!m_toolTip.IsEmpty())
            out.AppendFormat(" - ToolTip:%s\n", m_toolTip.Text());
        out.AppendFormat(" - Callback  : %s -> %s\n", "OnGotFocus", "");
        out.AppendFormat(" - Callback  : %s -> %s\n", "OnLostFocus", "");
    }

    void Region::SetVisible(bool visible)
    {
        if (HasFlag(RegionFlag::kVisible) != visible)
        {
            SetFlag(RegionFlag::kVisible, visible);
            if (!m_cache)
                Invalidate();
        }
        // The cache is told on each call, even when the flag already had this value.
        if (m_cache)
            CacheSetVisible(visible);
    }

    void Region::SetDisabled(bool disabled)
    {
        SetFlag(RegionFlag::kDisabled, disabled);
        // Just internal parts follow their owner; ordinary children keep their own state. Parts
        // skip the redraw below, so one request from the owner serves them all.
        for (Region* child = m_firstChild; child; child = child->m_next)
            if (child->HasFlag(RegionFlag::kInternalPart))
                child->SetDisabled(disabled);
        if (!HasFlag(RegionFlag::kInternalPart))
            InvalidateWhenShown();
    }

    void Region::BringToFront()
    {
        if (Region* top = GetTopLevel())
        {
            // Climbs to the ancestor directly below the top region. That whole branch moves to the
            // end of the list, while the order inside it stays as it was.
            Region* front = this;
            while (front->m_parent != top)
                front = front->m_parent;
            if (front != top->m_lastChild)
            {
                // A move inside one child list: the counts and the Id stay.
                front->CloseGap(top->m_firstChild, top->m_lastChild);
                // The branch was not the last one, so m_lastChild still names another region after
                // CloseGap and can take it as its next.
                front->m_previous = top->m_lastChild;
                front->m_next = nullptr;
                top->m_lastChild->m_next = front;
                top->m_lastChild = front;
            }
            DesktopLink::BringTopLevelForward(top);
        }
        SyncLayerDepth();
    }

    // ---- Copies. ----

    Region* Region::Clone()
    {
        const PooledString className = GetClassName();
        ConfigNode* item = AllocConfigNode(className.Handle());
        // The copy is made by way of a description: a complete save, children included, loaded
        // again as a new tree. What SaveToItem does not write is not carried over.
        SaveToItem(*item, true);
        Region* copy = LoadRegionTree(*item, false, className.Text());
        FreeConfigNode(item);
        if (!copy)
            return nullptr;
        Region* top = GetTopLevel();
        // The copy joins the tree just while its graphics and parts are resolved, then Unlink
        // hands it back with no parent or list, for the caller to place. If linking is refused, it
        // comes back without those steps.
        const bool linked = top ? top->AddChild(copy) : copy->AddToTopLevel();
        if (linked)
        {
            copy->ResolveGraphics();
            copy->ApplyDefaultGraphics();
            copy->BindPartsRecursive();
            copy->Unlink();
        }
        return copy;
    }
}
