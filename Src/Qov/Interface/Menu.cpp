#include "Qov/Interface/Menu.h"

#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/CursorSprite.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/Range.h"
#include "Qov/Interface/RegionFactory.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <algorithm>
#include <vector>

namespace Qov::UI
{
    namespace
    {
        // The longest chain of menus and openers walked upwards; a longer one is a loop.
        constexpr int kMaxMenuChain = FocusChain::kCapacity;

        bool IsSubMenu(Region* region)
        {
            auto* menu = dynamic_cast<Menu*>(region);
            return menu && menu->GetOpener();
        }

        void InstallSubMenuTest()
        {
            static const bool installed = [] {
                DialogPopup::SetSubMenuTest(&IsSubMenu);
                return true;
            }();
            (void)installed;
        }

        Size DesktopSize()
        {
            Desktop* desktop = Desktop::Get();
            return desktop ? Size{desktop->GetWidth(), desktop->GetHeight()} : Size{0, 0};
        }

        // A preferred size with a side of 0 (a control without pictures) counts as the size it has.
        Size Preferred(Region* region)
        {
            auto* control = dynamic_cast<GControl*>(region);
            Size size = control ? control->GetPreferredSize() : region->GetSize();
            if (size.width <= 0 || size.height <= 0)
                size = region->GetSize();
            return size;
        }

        // The width a shown caption asks of its menu: its preferred width. Only a text control measures what it
        // shows; any other control (a spin named as the caption) prefers the size it has. A caption without
        // pictures has none, and its own width is no demand either, since the menu gives it that width: counted,
        // it would hold the menu at a width it once had (or grow it with every layout of several columns), and a
        // menu resized after its caption was made would save a width that does not build again.
        int32_t CaptionDemand(Region* caption)
        {
            auto* control = dynamic_cast<EditBox*>(caption);
            if (!caption || !caption->HasFlag(RegionFlag::kVisible) || !control)
                return 0;
            const Size size = control->GetPreferredSize();
            return size.width > 0 && size.height > 0 ? size.width : 0;
        }

        const char* DescriptionOf(Region* region)
        {
            auto* dialog = dynamic_cast<Dialog*>(region ? region->GetTopLevel() : nullptr);
            if (dialog && !dialog->GetDescriptionName().IsEmpty())
                return dialog->GetDescriptionName().Text();
            const char* loading = LoadingDescriptionName();
            return loading && *loading ? loading : "(none)";
        }

        void LogMenu(Region* region, const char* what)
        {
            Log::Print(Log::GetSource("Interface"), "Dialog description %s: menu item %s %s\n", DescriptionOf(region),
                       region->GetName().IsEmpty() ? "(unnamed)" : region->GetName().Text(), what);
        }

        // "Indent": four whole numbers from 0 to 4096.
        void ReadIndent(const ConfigNode& item, Rect& indent)
        {
            const ConfigNode* node = item.FindChild(W(Words::kIndent).Handle());
            if (node->IsEmpty())
                return;
            int32_t values[4] = {};
            if (node->GetKind() != ConfigValueKind::IntArray || node->GetArrayCount() != 4)
            {
                ControlKeys::Reject(Words::kIndent, "does not hold four numbers");
                return;
            }
            node->GetInt4(values);
            for (int32_t v : values)
                if (v < 0 || v > 4096)
                {
                    ControlKeys::Reject(Words::kIndent, "holds a margin out of range");
                    return;
                }
            indent = Rect{values[0], values[1], values[2], values[3]};
        }
    }

    // ---- Menu. ----

    Menu::Menu()
    {
        InstallSubMenuTest();
        SetGroupFlag(kDoubleClick, false);
        SetFlag(RegionFlag::kDragSource, true);
        SetFlag(RegionFlag::kDropTarget, true);
        SetFlag(RegionFlag::kPopup, true);
    }

    Menu::~Menu()
    {
        if (m_opener && m_opener->m_link == this)
            m_opener->m_link = nullptr;
        m_opener = nullptr;
    }

    int32_t Menu::CaptionHeight()
    {
        return m_caption && m_caption->HasFlag(RegionFlag::kVisible) ? m_caption->GetHeight() : 0;
    }

    // A description may give the caption any height an int holds: the sums are taken wide and kept to an int.
    Point Menu::GetClientOrigin()
    {
        return Point{m_indent.x, int32_t(std::min<int64_t>(int64_t(m_indent.y) + CaptionHeight(), INT32_MAX))};
    }

    Size Menu::GetClientSize()
    {
        const int64_t width = int64_t(GetWidth()) - m_indent.x - m_indent.width;
        const int64_t height = int64_t(GetHeight()) - m_indent.y - m_indent.height - CaptionHeight();
        return Size{int32_t(std::clamp<int64_t>(width, 0, INT32_MAX)),
                    int32_t(std::clamp<int64_t>(height, 0, INT32_MAX))};
    }

    Rect Menu::GetClientRect()
    {
        const Point origin = GetClientOrigin();
        Size area = DesktopSize();
        // A menu docked in a menu as one of its items fills what that menu may fill, not the size it has: that size
        // is laid out from this menu's, and wrapping at it would feed each layout into the next.
        if (IsDocked() && GetParent())
        {
            auto* outer = dynamic_cast<Menu*>(GetParent());
            if (outer && HasFlag(RegionFlag::kGroupItem))
            {
                const Rect outerArea = outer->GetClientRect();
                area = Size{outerArea.width, outerArea.height};
            }
            else
                area = GetParent()->GetSize();
        }
        return Rect{origin.x, origin.y, std::max(0, area.width - origin.x), std::max(0, area.height - origin.y)};
    }

    void Menu::SetClientSize(const Size& size)
    {
        const int32_t captionWidth = CaptionDemand(m_caption);
        const int64_t width = std::max<int64_t>(int64_t(size.width) + m_indent.x + m_indent.width, captionWidth);
        const int64_t height = int64_t(size.height) + m_indent.y + m_indent.height + CaptionHeight();
        const Size wanted{int32_t(std::min<int64_t>(width, INT32_MAX)), int32_t(std::min<int64_t>(height, INT32_MAX))};
        if (m_caption)
        {
            const Point origin = GetClientOrigin();
            const int32_t captionWidth2 = std::max(0, wanted.width - m_indent.x - m_indent.width);
            m_caption->SetRect(Rect{origin.x, origin.y - m_caption->GetHeight(), captionWidth2, m_caption->GetHeight()});
        }
        if (wanted.width == GetWidth() && wanted.height == GetHeight())
            return;
        InvalidateWhenShown();
        SetRect(Rect{GetX(), GetY(), wanted.width, wanted.height});
        Region::OnResized();
        InvalidateWhenShown();
        // A menu that is an item of a menu is one of the sizes that menu is laid out from. It can change after that
        // layout (linked to an opener, docked, its caption shown or hidden): the outer menu lays itself out again,
        // or it would keep the old size until the next load, and a saved tree would not build into the same.
        auto* outer = dynamic_cast<Menu*>(GetParent());
        if (outer && HasFlag(RegionFlag::kGroupItem) && !(outer->GetStateWord() & RegionState::kArranging))
            outer->OnChildrenChanged(this);
    }

    int32_t Menu::OwnMeasure(Region* item, bool column)
    {
        // A menu among the items has laid itself out already and takes back any other size at once: it is
        // measured as it is and never given a size.
        if (dynamic_cast<Menu*>(item))
            return column ? item->GetWidth() : item->GetHeight();
        const Size preferred = Preferred(item);
        const int32_t wanted = column ? preferred.width : preferred.height;
        const int32_t current = column ? item->GetWidth() : item->GetHeight();
        // An item without pictures prefers the size it has; once this menu widened it, that is the shared size,
        // not its own, and reading it back would hold every item at the widest size the column ever had.
        const auto given = m_given.find(item);
        if (given != m_given.end() && given->second.column == column && given->second.size == current &&
            wanted == current)
            return given->second.own;
        return wanted;
    }

    bool Menu::ShareItemSize()
    {
        // Items share the widest width of their column (the tallest height of their row). Only the items of one
        // column share: a width taken across columns would widen every column to the widest, and a nested menu
        // beside its sibling item would make its menu twice its own width at every level of nesting.
        const bool column = m_arrange == kArrangeVerticalTiled;
        const bool tiled = column || m_arrange == kArrangeHorizontalTiled;
        // The breaks between columns come from the heights (between rows from the widths), which sharing leaves.
        const Rect area = GetClientRect();
        const int64_t limit = tiled ? TileLimit(column, area) : INT64_MAX;
        std::vector<std::vector<Region*>> lines(1);
        int64_t along = column ? area.y : area.x;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
        {
            if (!IsItem(child) || child->HasFlag(RegionFlag::kClosed))
                continue;
            const int64_t extent = column ? child->GetHeight() : child->GetWidth();
            if (along + extent > limit)
            {
                if (!lines.back().empty())
                    lines.emplace_back();
                along = column ? area.y : area.x;
            }
            lines.back().push_back(child);
            along += extent + m_spacing;
        }
        const bool wasArranging = (GetStateWord() & RegionState::kArranging) != 0;
        SetStateBit(RegionState::kArranging, true);
        bool resized = false;
        for (const std::vector<Region*>& line : lines)
        {
            // The caption spans the menu: it asks its width of a menu of one column only.
            int32_t common = column && lines.size() == 1 ? CaptionDemand(m_caption) : 0;
            for (Region* child : line)
                if (child->HasFlag(RegionFlag::kVisible))
                    common = std::max(common, OwnMeasure(child, column));
            if (common <= 0)
            {
                // Nothing shown in this column asks for a width: an item keeps its own, not one an earlier
                // layout gave it beside other items.
                for (Region* child : line)
                {
                    const auto given = m_given.find(child);
                    if (given == m_given.end())
                        continue;
                    const Given was = given->second;
                    m_given.erase(given);
                    const int32_t current = was.column ? child->GetWidth() : child->GetHeight();
                    if (was.size != current || was.own == current)
                        continue;
                    const Size own = was.column ? Size{was.own, child->GetHeight()} : Size{child->GetWidth(), was.own};
                    PlacePart(child, Rect{child->GetX(), child->GetY(), own.width, own.height});
                    resized = true;
                }
                continue;
            }
            for (Region* child : line)
            {
                if (dynamic_cast<Menu*>(child))
                    continue;
                const int32_t own = OwnMeasure(child, column);
                if (own == common)
                    m_given.erase(child);
                else
                    m_given[child] = Given{own, common, column};
                const Size size = column ? Size{common, child->GetHeight()} : Size{child->GetWidth(), common};
                // Sized as a part is placed, keeping the item's first-draw state: an item sized here and one
                // loaded at that size save the same flags.
                if (size.width != child->GetWidth() || size.height != child->GetHeight())
                {
                    PlacePart(child, Rect{child->GetX(), child->GetY(), size.width, size.height});
                    resized = true;
                }
            }
        }
        SetStateBit(RegionState::kArranging, wasArranging);
        return resized;
    }

    int32_t Menu::WrapHeight() { return m_wrapHeight >= 0 ? m_wrapHeight : GetHeight(); }

    void Menu::FollowDockedMenus()
    {
        // A menu docked here lays its rows out in an area taken from this menu (its size, or what it may fill),
        // never from the docked menu itself. When that area moved on since its last layout, the docked menu lays
        // itself out again: otherwise it keeps the wrap of whatever size this menu had when it was added (none,
        // while loading), and a saved tree would not build into the same one.
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (auto* docked = dynamic_cast<Menu*>(child); docked && docked->IsDocked())
                if (docked->GetClientRect() != docked->m_laidOutIn)
                    docked->Arrange(nullptr);
    }

    void Menu::OnParentResized()
    {
        // A docked menu wraps in its parent's size (or in what the menu it is an item of may fill).
        if (IsDocked() && GetClientRect() != m_laidOutIn)
            Arrange(nullptr);
    }

    void Menu::Arrange(Region* item)
    {
        if (!(m_groupFlags & kArrangingEnabled))
            return;
        m_laidOutIn = GetClientRect();
        FollowDockedMenus();
        // A menu takes the size of what it holds, and columns in GroupMode None wrap at the menu's own height: one
        // pass sets the height the next one reads. Arranged again until neither the menu nor an item changes
        // size, the layout settles where it would settle if the settled height were loaded again, so a saved
        // menu builds into the same menu. A pass that changes the columns moves a column break later, and the
        // items' common size holds from the second pass, so the passes end within one per item and a few more.
        //
        // The passes start from the height the menu was given (by its description, or by whoever sized it last),
        // not from the height an earlier layout left: that one was settled under other conditions (a caption
        // shown before a link or a dock hid it, an area not yet known), and starting from it would settle
        // somewhere a reload of the saved menu does not reach.
        if (GetSize() != m_laidOutSize)
            m_givenHeight = GetHeight();
        const int32_t outerWrap = m_wrapHeight;
        m_wrapHeight = m_givenHeight;
        bool settled = false;
        for (int32_t passes = CountItems() + 4; passes > 0 && !settled; --passes)
        {
            const Size before = GetSize();
            const int32_t wrappedAt = m_wrapHeight;
            const bool resized = ShareItemSize();
            Group::Arrange(item);
            // Only GroupMode None wraps at the height: in the other modes it is no input of the next pass.
            settled = !resized && GetSize() == before && (GetHeight() == wrappedAt || GetGroupMode() != kModeNone);
            m_wrapHeight = GetHeight();
        }
        m_wrapHeight = outerWrap;
        m_laidOutSize = GetSize();
        if (settled)
            return;
        if (!m_unsettledLogged)
        {
            m_unsettledLogged = true;
            Log::Print(Log::GetSource("Interface"),
                       "Dialog description %s: menu %s still changed size after %d layout passes; it keeps the "
                       "last (%d x %d)\n",
                       DescriptionOf(this), GetName().IsEmpty() ? "(unnamed)" : GetName().Text(), int(CountItems() + 4), GetWidth(),
                       GetHeight());
        }
    }

    void Menu::OnChildrenChanged(Region*) { Arrange(nullptr); }

    void Menu::OnChildAdded(Region* region)
    {
        m_given.erase(region);
        Group::OnChildAdded(region);
    }

    void Menu::ReleaseChild(Region* child)
    {
        m_given.erase(child);
        if (child == m_caption)
        {
            m_caption = nullptr;
            return;
        }
        Group::ReleaseChild(child);
    }

    void Menu::SetDocked(bool docked)
    {
        SetMenuFlag(kDocked, docked);
        if (m_caption)
            m_caption->SetVisible(!docked && !m_opener);
        Arrange(nullptr);
    }

    void Menu::SetOpener(MenuItem* opener)
    {
        m_opener = opener;
        if (m_caption)
            m_caption->SetVisible(!opener && !IsDocked());
        Arrange(nullptr);
    }

    bool Menu::InsidePopupRegion() const
    {
        for (Region* r = GetParent(); r; r = r->GetParent())
            if (r->HasFlag(RegionFlag::kPopup))
                return true;
        return false;
    }

    void Menu::Hand(bool toContainer)
    {
        Desktop* desktop = Desktop::Get();
        if (!desktop)
            return;
        // A menu standing in the top-level list floats already; the container could not give it back there.
        if (toContainer && !IsHanded() && !InsidePopupRegion() && GetParent())
        {
            desktop->OpenPopup(this);
            SetMenuFlag(kHanded, desktop->GetPopups() && desktop->GetPopups()->IsAdopted(this));
        }
        else if (!toContainer && IsHanded())
        {
            SetMenuFlag(kHanded, false);
            desktop->ClosePopup(this);
        }
    }

    void Menu::Open(const Point& screen)
    {
        if (!HasFlag(RegionFlag::kVisible) || IsRoot())
        {
            if (!GetCache())
            {
                CreateCache();
                Invalidate();
            }
            SetVisible(true);
            Hand(true);
        }
        BringToFront();
        Point at = screen;
        if (!IsRoot())
        {
            const Size desktop = DesktopSize();
            at.x = std::min(at.x, desktop.width - GetWidth());
            if (int64_t(at.y) + GetHeight() > desktop.height)
                at.y = m_opener ? m_opener->GetScreenPosition().y - GetHeight() : desktop.height - GetHeight();
            at.x = std::max(at.x, 0);
            at.y = std::max(at.y, 0);
        }
        MoveToScreen(at);
    }

    void Menu::CloseMenu()
    {
        if (!HasFlag(RegionFlag::kVisible))
            return;
        if (auto* item = dynamic_cast<MenuItem*>(m_current))
        {
            m_current = nullptr;
            item->Deselect();
        }
        m_current = nullptr;
        m_tracking = false;
        if (!IsRoot())
        {
            SetVisible(false);
            Fire(m_onClose);
        }
        Hand(false);
    }

    void Menu::OnMoved()
    {
        // Moving a menu moves its open sub-menu, which moves its own: once down the chain, never back up.
        static int depth = 0;
        Group::OnMoved();
        auto* item = dynamic_cast<MenuItem*>(m_current);
        if (!item || item == m_opener || depth >= kMaxMenuChain)
            return;
        Menu* sub = item->GetLink();
        if (!sub || !sub->HasFlag(RegionFlag::kVisible))
            return;
        ++depth;
        item->OpenSubMenu();
        --depth;
    }

    void Menu::ItemFocused(Region* region)
    {
        Region* previous = m_current;
        if (previous == region)
            return;
        if (auto* item = dynamic_cast<MenuItem*>(previous))
        {
            if (!IsRoot())
                item->CloseSubMenu();
            else if (item->IsOn())
            {
                item->Deselect();
                Hand(false);
                m_tracking = true;
            }
        }
        m_current = region;
        if (auto* item = dynamic_cast<MenuItem*>(region))
        {
            if (!IsRoot())
                item->OpenSubMenu();
            else if (m_tracking)
            {
                item->SelectInGroup();
                Hand(true);
            }
        }
    }

    // ---- Input. ----

    bool Menu::OnLeftDown(FocusChain& chain, int position)
    {
        if (position > 0 && chain.entries[position] && chain.entries[position] != m_caption)
            return Group::OnLeftDown(chain, position);
        if (IsDocked())
            return true;
        Desktop* desktop = Desktop::Get();
        const Point mouse = desktop ? Point{desktop->GetMouseState().x, desktop->GetMouseState().y} : Point{};
        m_dragEdge = HitTestEdge(mouse);
        if (m_dragEdge == 0 && IsRoot())
            m_dragMode = kDragMoving;
        if (m_dragMode == kDragMoving)
        {
            BringToFront();
            SetDragStart(GetRect());
            SetFlag(RegionFlag::kWantsDragMotion, true);
            SetFlag(RegionFlag::kSticky, true);
            if (desktop)
                desktop->SetFocus(this);
        }
        return true;
    }

    bool Menu::OnDragMotion(FocusChain& chain, int position, Point motion)
    {
        if (m_dragMode != kDragMoving)
            return Group::OnDragMotion(chain, position, motion);
        DragMove(motion);
        return true;
    }

    bool Menu::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        if (position > 0 && chain.entries[position] && chain.entries[position] != m_caption)
            return Group::OnLeftUp(chain, position, over);
        if (m_dragMode != kDragNone)
        {
            m_dragMode = kDragNone;
            m_dragEdge = 0;
            SetFlag(RegionFlag::kWantsDragMotion, false);
            SetFlag(RegionFlag::kSticky, false);
            return Group::OnLeftUp(chain, position, over);
        }
        if (!InsidePopupRegion())
            CloseMenu();
        return true;
    }

    bool Menu::OnKeyDown(EventId code)
    {
        if (!(code & EventBits::kDown))
            return false;
        static const KeyCode down = InputControlNames::Get().FindKey(PooledString("KC_Down"));
        static const KeyCode up = InputControlNames::Get().FindKey(PooledString("KC_Up"));
        const KeyCode key = KeyCode(EventCode(code));
        if (key != down && key != up)
            return false;
        Desktop* desktop = Desktop::Get();
        Region* focus = desktop ? desktop->GetKeyFocus() : nullptr;
        if (!focus)
            return true;
        // The walk goes over the items only: the caption is no stop.
        Region* target = nullptr;
        if (key == down)
        {
            for (Region* r = focus->GetParent() == this ? focus->GetNext() : nullptr; r && !target; r = r->GetNext())
                target = IsItem(r) ? r : nullptr;
            for (Region* r = GetFirstChild(); r && !target; r = r->GetNext())
                target = IsItem(r) ? r : nullptr;
        }
        else
        {
            for (Region* r = focus->GetParent() == this ? focus->GetPrevious() : nullptr; r && !target;
                 r = r->GetPrevious())
                target = IsItem(r) ? r : nullptr;
            for (Region* r = GetLastChild(); r && !target; r = r->GetPrevious())
                target = IsItem(r) ? r : nullptr;
        }
        if (target && target != focus)
        {
            desktop->SetKeyFocus(target);
            target->BeginEdit();
        }
        return true;
    }

    // ---- Dropped controls. ----

    bool Menu::AcceptDrop(DragPayload* payload, bool entering)
    {
        auto* pack = dynamic_cast<DNDControlsPack*>(payload);
        if (!pack)
            return Group::AcceptDrop(payload, entering);
        Region* top = GetTopLevel();
        if (!top || !top->HasFlag(RegionFlag::kPopup) || !pack->All<GControl>())
            return false;
        if (entering)
        {
            SetMenuFlag(kDragOver, true);
            if (!m_marker)
            {
                m_marker = std::make_unique<CursorSprite>();
                if (Desktop* desktop = Desktop::Get())
                    m_marker->SetCursor(desktop->GetResourceDatabase(), "ArrowRight.cursor");
            }
        }
        return true;
    }

    Region* Menu::FindInsertion(const Point& local, Point& marker)
    {
        const bool column = m_arrange == kArrangeVerticalTiled;
        Region* after = nullptr;
        bool first = true;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
        {
            if (!IsItem(child) || child->HasFlag(RegionFlag::kInternalPart) || child->HasFlag(RegionFlag::kClosed))
                continue;
            if (first)
            {
                marker = child->GetPosition();
                first = false;
            }
            const Rect& r = child->GetRect();
            if (column ? local.y < r.y + r.height / 2 : local.x < r.x + r.width / 2)
                break;
            if (column)
                marker = Point{r.x, r.y + r.height};
            else
                marker = Point{r.x + r.width, r.y};
            after = child;
        }
        return after;
    }

    void Menu::DragOver(DragPayload*, const UIMouseEvent& event)
    {
        const Point screen = GetScreenPosition();
        m_draggingAt = Point{event.x - screen.x, event.y - screen.y};
        Point marker = GetClientOrigin();
        FindInsertion(m_draggingAt, marker);
        if (m_marker)
            m_marker->SetPosition(Point{screen.x + marker.x, screen.y + marker.y});
    }

    void Menu::EndDragOver()
    {
        m_marker.reset();
        SetMenuFlag(kDragOver, false);
    }

    void Menu::DragLeave(DragPayload*) { EndDragOver(); }

    void Menu::Drop(DragPayload* payload)
    {
        auto* pack = dynamic_cast<DNDControlsPack*>(payload);
        if (!pack)
            return Group::Drop(payload);
        Point marker;
        Region* after = FindInsertion(m_draggingAt, marker);
        while (Region* control = pack->PopControl())
        {
            AddItem(control, after);
            control->InvalidateWhenShown();
            after = control;
        }
        EndDragOver();
    }

    // ---- Parts and descriptions. ----

    void Menu::SetDefaults()
    {
        Group::SetDefaults();
        SetMaxSize(DesktopSize());
        SetGroupMode(kModeMenu);
        m_arrange = kArrangeVerticalTiled;
        SetGutter(2);
        SetSpacing(2);
        if (!m_caption)
            if (Region* caption = MakePart("Static"))
            {
                if (AddChild(caption))
                {
                    caption->SetName(W(Words::kMenu));
                    if (auto* text = dynamic_cast<Value*>(caption))
                        text->SetTextValue(W(Words::kMenu));
                    caption->SetFlag(RegionFlag::kInternalPart, true);
                    m_caption = caption;
                }
                else
                    ReleaseTree(caption);
            }
        Arrange(nullptr);
    }

    void Menu::SetDefaultLook()
    {
        SetGraphicsName("Menu");
        if (auto* caption = dynamic_cast<Base*>(m_caption))
            caption->SetGraphicsName("MenuCaption");
    }

    Region* Menu::FindOwnCaption()
    {
        // Depth first among the descendants, in tree order, but not into a menu inside this one: that menu's
        // caption is its own, and taken here too it would be placed and shown or hidden by both menus, so that
        // each level's size would follow whichever menu bound last.
        const PooledString& name = W(Words::kMenu);
        std::vector<Region*> pending;
        for (Region* child = GetLastChild(); child; child = child->GetPrevious())
            pending.push_back(child);
        while (!pending.empty())
        {
            Region* region = pending.back();
            pending.pop_back();
            if (region->GetName() == name)
                return region;
            if (dynamic_cast<Menu*>(region))
                continue;
            for (Region* child = region->GetLastChild(); child; child = child->GetPrevious())
                pending.push_back(child);
        }
        return nullptr;
    }

    bool Menu::BindParts()
    {
        Region* caption = FindOwnCaption();
        if (!caption)
        {
            if (GetChild(W(Words::kMenu), true))
                Log::Print(Log::GetSource("Interface"),
                           "Dialog description %s: menu %s has no caption of its own, only one of a menu inside it\n",
                           DescriptionOf(this), GetName().IsEmpty() ? "(unnamed)" : GetName().Text());
            return false;
        }
        m_caption = caption;
        // The caption spans the menu above its items and is never one of them, whatever its flags say: laid out
        // as an item too, the width the menu gives it would come back as a width it asks for, and the menu would
        // settle at a width its own history chose, which a saved copy does not share.
        if (caption->GetParent() == this)
            caption->SetFlag(RegionFlag::kGroupItem, false);
        caption->SetVisible(!IsDocked() && !m_opener);
        caption->FitToContent();
        const Point origin = GetClientOrigin();
        caption->SetRect(Rect{origin.x, origin.y - CaptionHeight(), GetClientSize().width, caption->GetHeight()});
        const bool bound = Group::BindParts();
        InvalidateWhenShown();
        // A menu that is an item of another menu is drawn in that menu's picture; a picture of its own would only
        // double the memory of every level of nesting.
        const bool nested = HasFlag(RegionFlag::kGroupItem) && dynamic_cast<Menu*>(GetParent());
        if (HasFlag(RegionFlag::kVisible) && !GetCache() && !nested)
            CreateCache();
        return bound;
    }

    void Menu::Refresh()
    {
        Arrange(nullptr);
        Group::Refresh();
    }

    void Menu::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnClose))
            m_onClose = SharedRef<CallBackBase>(callback);
        else
            Group::SetCallback(event, callback);
    }

    bool Menu::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        WriteBool(item, Words::kIsPopup, IsPopupMenu());
        const int32_t indent[4] = {m_indent.x, m_indent.y, m_indent.width, m_indent.height};
        item.AddChild(W(Words::kIndent).Handle())->SetInt4(indent);
        WriteBool(item, Words::kIsRoot, IsRoot());
        WriteBool(item, Words::kIsDocked, IsDocked());
        return Group::SaveToItem(item, complete);
    }

    bool Menu::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        // "IsPopup" is written for the record; what a description says of it is not taken.
        ReadIndent(item, m_indent);
        // The layout starts again from the height the description gives.
        m_laidOutSize = Size{-1, -1};
        bool root = IsRoot(), docked = IsDocked();
        if (ReadBool(item, Words::kIsRoot, root))
            SetMenuFlag(kRoot, root);
        if (ReadBool(item, Words::kIsDocked, docked))
            SetMenuFlag(kDocked, docked);
        return Group::LoadFromItem(item, list);
    }

    void Menu::Dump(TextBuffer& out)
    {
        if (m_menuFlags & kDragOver)
            out.AppendFormat(" - DraggingAt: %d,%d\n", m_draggingAt.x, m_draggingAt.y);
    }

    // ---- MenuItem. ----

    MenuItem::MenuItem() { SetFlag(RegionFlag::kDropTarget, true); }

    MenuItem::~MenuItem()
    {
        if (m_link && m_link->m_opener == this)
            m_link->m_opener = nullptr;
        m_link = nullptr;
    }

    Menu* MenuItem::GetMenu() const { return dynamic_cast<Menu*>(GetParent()); }

    bool MenuItem::LinkMenu(Menu* menu)
    {
        if (!menu)
            return false;
        // The item's own chain of menus, upwards through their openers: linking one of them would loop.
        int steps = 0;
        for (Region* r = GetParent(); r && steps < kMaxMenuChain; ++steps)
        {
            if (r == menu)
                return false;
            auto* above = dynamic_cast<Menu*>(r);
            r = above && above->GetOpener() ? static_cast<Region*>(above->GetOpener()) : r->GetParent();
        }
        if (steps >= kMaxMenuChain)
            return false;
        if (m_link && m_link != menu)
            UnlinkMenu();
        if (MenuItem* other = menu->GetOpener(); other && other != this)
            other->UnlinkMenu();
        m_link = menu;
        menu->SetRoot(false);
        menu->SetOpener(this);
        return true;
    }

    void MenuItem::UnlinkMenu()
    {
        if (!m_link)
            return;
        Menu* menu = m_link;
        m_link = nullptr;
        if (menu->GetOpener() == this)
        {
            menu->SetOpener(nullptr);
            menu->SetRoot(true);
        }
    }

    void MenuItem::OpenSubMenu()
    {
        Menu* menu = GetMenu();
        if (!m_link || !menu)
            return;
        if (menu->IsRoot())
            menu->Open(menu->GetScreenPosition());
        Point at = GetScreenPosition();
        if (menu->GetArrange() == Group::kArrangeVerticalTiled)
            at.x += GetWidth();
        else
            at.y += GetHeight();
        m_link->Open(at);
    }

    void MenuItem::CloseSubMenu()
    {
        if (m_link)
            m_link->CloseMenu();
    }

    bool MenuItem::SelectInGroup()
    {
        OpenSubMenu();
        SetOn(true);
        UpdateGraphics();
        return true;
    }

    void MenuItem::Deselect()
    {
        CloseSubMenu();
        Switch::Deselect();
    }

    void MenuItem::Choose()
    {
        if (IsOn())
        {
            if (!m_link)
            {
                // Closes the chain up to the first root or pop-up menu.
                Menu* menu = GetMenu();
                for (int steps = 0; menu && steps < kMaxMenuChain; ++steps)
                {
                    if (menu->IsRoot() || menu->IsPopupMenu())
                    {
                        menu->ClosePopup();
                        break;
                    }
                    MenuItem* opener = menu->GetOpener();
                    menu = opener ? opener->GetMenu() : nullptr;
                }
            }
            GControl::SelectInGroup();
            Fire(m_onSelect);
            return;
        }
        GControl::SelectInGroup();
        if (m_link && !IsOn())
            CloseSubMenu();
    }

    bool MenuItem::OnLeftDown(FocusChain& chain, int position)
    {
        if (!Here(chain, position, this))
            return Region::OnLeftDown(chain, position);
        m_pressed = true;
        if (IsOn())
        {
            SetOn(false);
            CloseSubMenu();
        }
        else
            SelectInGroup();
        UpdateGraphics();
        Redraw();
        Fire(m_onUpdateSwitch);
        return true;
    }

    bool MenuItem::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        if (!Here(chain, position, this))
            return Region::OnLeftUp(chain, position, over);
        const bool wasPressed = m_pressed;
        m_pressed = false;
        if (over && (!m_link || !IsOn()))
            Choose();
        if (wasPressed)
        {
            UpdateGraphics();
            Redraw();
            Fire(m_onUpdateSwitch);
        }
        return true;
    }

    bool MenuItem::OnLeftClick(FocusChain& chain, int position)
    {
        return Here(chain, position, this) ? true : Region::OnLeftClick(chain, position);
    }

    bool MenuItem::OnLeftDoubleClick(FocusChain& chain, int position)
    {
        return Here(chain, position, this) ? true : Region::OnLeftDoubleClick(chain, position);
    }

    bool MenuItem::GotFocus(FocusChain& chain, int position)
    {
        Desktop* desktop = Desktop::Get();
        if (desktop && (desktop->GetMouseState().buttons & 1) && !m_pressed)
        {
            m_pressed = true;
            if (!IsOn())
            {
                SetOn(true);
                Fire(m_onUpdateSwitch);
            }
        }
        return Switch::GotFocus(chain, position);
    }

    bool MenuItem::AcceptDrop(DragPayload* payload, bool entering)
    {
        auto* pack = dynamic_cast<DNDControlsPack*>(payload);
        Region* top = GetTopLevel();
        if (!pack || m_link || !top || !top->HasFlag(RegionFlag::kPopup) || !pack->All<Menu>())
            return Switch::AcceptDrop(payload, entering);
        if (!HasFlag(RegionFlag::kFocus))
        {
            SetFlag(RegionFlag::kFocus, true);
            UpdateGraphics();
            Redraw();
        }
        return true;
    }

    void MenuItem::DragLeave(DragPayload* payload)
    {
        if (HasFlag(RegionFlag::kFocus))
        {
            SetFlag(RegionFlag::kFocus, false);
            UpdateGraphics();
            Redraw();
        }
        Switch::DragLeave(payload);
    }

    void MenuItem::Drop(DragPayload* payload)
    {
        auto* pack = dynamic_cast<DNDControlsPack*>(payload);
        Region* top = GetTopLevel();
        if (!pack || !top)
            return Switch::Drop(payload);
        bool first = true;
        while (Region* control = pack->PopControl())
        {
            top->AdoptChild(control);
            if (first)
                if (auto* menu = dynamic_cast<Menu*>(control))
                {
                    LinkMenu(menu);
                    first = false;
                }
        }
        DragLeave(payload);
    }

    bool MenuItem::BindParts()
    {
        if (m_linkGiven && !m_link)
        {
            Menu* found = nullptr;
            Region* top = GetTopLevel();
            // The description's Id among the regions of this item's dialog, in tree order.
            std::vector<Region*> pending;
            if (top)
                pending.push_back(top);
            while (!pending.empty() && !found)
            {
                Region* r = pending.back();
                pending.pop_back();
                if (r->GetId() == uint32_t(m_linkId))
                    found = dynamic_cast<Menu*>(r);
                for (Region* c = r->GetLastChild(); c; c = c->GetPrevious())
                    pending.push_back(c);
            }
            // A menu another item opens already stays with it. Taken over, the first item would lose a link it
            // was given while it still had it, and the links bound in between would have been checked against a
            // chain of menus that no longer stands: a saved dialog would then link differently when loaded.
            if (!found)
                LogMenu(this, "links to no menu");
            else if (found->GetOpener() && found->GetOpener() != this)
                LogMenu(this, "links to a menu another item opens already");
            else if (!LinkMenu(found))
                LogMenu(this, "links to a menu of its own chain");
            m_linkGiven = false;
        }
        SetOn(false);
        return Switch::BindParts();
    }

    void MenuItem::SetDefaultLook()
    {
        Switch::SetDefaultLook();
        SetOnText(W(Words::kMenuItemText));
        SetOffText(W(Words::kMenuItemText));
        SetGraphicsName("MenuItem");
    }

    void MenuItem::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnSelect))
            m_onSelect = SharedRef<CallBackBase>(callback);
        else
            Switch::SetCallback(event, callback);
    }

    bool MenuItem::SaveToItem(ConfigNode& item, bool complete)
    {
        if (m_link)
            ControlKeys::WriteInt(item, Words::kLink, int32_t(m_link->GetId()));
        return Switch::SaveToItem(item, complete);
    }

    bool MenuItem::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        int32_t id = 0;
        if (ControlKeys::ReadInt(item, Words::kLink, id))
        {
            m_linkId = id;
            m_linkGiven = true;
        }
        return Switch::LoadFromItem(item, list);
    }

    void MenuItem::SetTextValue(const PooledString& text) { Switch::SetTextValue(text); }

    void MenuItem::SetInt(int32_t value)
    {
        Switch::SetInt(value);
        SetOffText(PooledString(m_text.c_str()));
    }

    void MenuItem::SetFloat(float value)
    {
        Switch::SetFloat(value);
        SetOffText(PooledString(m_text.c_str()));
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceMenu(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Menu>(entry); }
    void RegisterInterfaceMenuItem(const PluginEntry& entry) { UI::RegisterRegionClass<UI::MenuItem>(entry); }
}
