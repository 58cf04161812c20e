/*
 * Keeps a set of child regions as items, tracks which of them are selected, and lays them out in
 * rows, columns, a tree or tab sheets. Adding runs OnChildAdded before the region is linked and
 * ItemAdded after it; releasing brings the count, the current item and the value up to date.
 * m_itemCount, m_current and m_groupValue have to agree with the child list, so changes to that
 * list belong in the group's own methods and not in bare tree calls. Two flags stop recursion:
 * kSelecting is set while Select changes items or runs a callback, and kArrangingEnabled is off
 * while Arrange moves them.
 */
#include "Qov/Interface/Group.h"

#include "Qov/Interface/Button.h"
#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/DesktopLink.h"
#include "Qov/Interface/DragDrop.h"
#include "Qov/Interface/Menu.h"
#include "Qov/Interface/Tab.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Qov::UI
{
    namespace
    {
        // Indexed by m_arrange in Dump, so the order has to follow the layout values that Arrange
        // switches on.
        const char* const kArrangeTexts[8] = {"None",  "Vertical", "Horizontal", "Horizontal Tiled", "Vertical Tiled",
                                              "Tiled", "Tree",     "Tab"};
        const char* const kSelectionTexts[3] = {"None", "Single", "Multi"};
        const char* const kModeTexts[5] = {"None", "Radio", "Check", "Menu", "Tab"};

        uint8_t DesktopModifiers()
        {
            // Without a desktop no modifier counts as held, and Select then acts as on a plain
            // click.
            Desktop* desktop = Desktop::Get();
            return desktop ? desktop->GetMouseState().modifiers : 0;
        }

        GControl* AsControl(Region* region) { return dynamic_cast<GControl*>(region); }

        PooledString TextOf(Region* region)
        {
            // A region that is not a Value has an empty text, which puts it first in an ascending
            // Sort.
            auto* value = dynamic_cast<Value*>(region);
            return value ? value->GetTextValue() : PooledString();
        }

        int32_t Clamp32(int64_t value)
        {
            // Layout sums run in 64 bits and are narrowed only here: 3000000000 becomes 2147483647
            // and does not wrap to a negative coordinate.
            return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        }
    }

    Group::Group() = default;

    Group::~Group()
    {
        m_tree.clear();
        m_onSelect = nullptr;
        m_onDoubleClickSelect = nullptr;
    }

    void Group::SetGroupMode(int32_t mode)
    {
        m_groupMode = mode;
        switch (mode)
        {
        case kModeNone:
            m_arrange = kArrangeNone;
            m_selectionMode = kSelectNone;
            break;
        case kModeRadio:
            m_arrange = kArrangeVerticalTiled;
            m_selectionMode = kSelectSingle;
            break;
        case kModeCheck:
            m_arrange = kArrangeVerticalTiled;
            m_selectionMode = kSelectMulti;
            break;
        // The arrangement is left alone for a menu; TileLimit serves menu groups in both
        // directions.
        case kModeMenu:
            m_selectionMode = kSelectSingle;
            break;
        case kModeTab:
            m_arrange = kArrangeTab;
            m_selectionMode = kSelectSingle;
            break;
        default:
            break;
        }
        // Overwrites kDoubleClick at each call, on for kModeNone and off for other modes, so a
        // caller that wants a different setting has to make it afterwards.
        SetGroupFlag(kDoubleClick, mode == kModeNone);
    }

    // ---- Descriptions. ----

    bool Group::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        // Arrangement and selection mode are written beside the group mode because LoadFromItem
        // fills the three fields directly. It does not call SetGroupMode, which would replace the
        // first two with the defaults of the mode.
        WriteBool(item, Words::kModeFixed, m_groupFlags & kModeFixed);
        WriteBool(item, Words::kAutoBounds, m_groupFlags & kAutoBounds);
        WriteInt(item, Words::kArrange, m_arrange);
        WriteInt(item, Words::kSelectionMode, m_selectionMode);
        WriteInt(item, Words::kGroupMode, m_groupMode);
        item.AddChild(W(Words::kMaxSize).Handle())->SetInt2(m_maxSize);
        WriteBool(item, Words::kDoubleClick, m_groupFlags & kDoubleClick);
        WriteBool(item, Words::kNotifyOnSelect, m_groupFlags & kNotifyOnSelect);
        WriteInt(item, Words::kGutter, m_gutter);
        return GControl::SaveToItem(item, complete);
    }

    bool Group::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        // The base class loads first, so the group's own keys win over anything that was set on
        // the way.
        const bool loaded = GControl::LoadFromItem(item, list);
        auto flag = [&](Words::Word key, uint8_t bit) {
            // Starts from the present bit, and the flag is touched only when ReadBool reports a
            // value.
            bool on = (m_groupFlags & bit) != 0;
            if (ReadBool(item, key, on))
                SetGroupFlag(bit, on);
        };
        flag(Words::kNotifyOnSelect, kNotifyOnSelect);
        flag(Words::kModeFixed, kModeFixed);
        // The three modes index tables of texts and layouts: a value outside them keeps the previous one.
        ReadIntIn(item, Words::kArrange, m_arrange, 0, 7);
        ReadIntIn(item, Words::kSelectionMode, m_selectionMode, 0, 2);
        ReadIntIn(item, Words::kGroupMode, m_groupMode, 0, 4);
        ReadSize(item, Words::kMaxSize, m_maxSize);
        flag(Words::kAutoBounds, kAutoBounds);
        flag(Words::kDoubleClick, kDoubleClick);
        ReadIntIn(item, Words::kGutter, m_gutter, 0, 4096);
        return loaded;
    }

    void Group::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // One callback is kept for each of the two events, so a later call replaces the earlier
        // one. Other events go to the base class.
        if (event == W(Words::kOnSelect))
            m_onSelect = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnDoubleClickSelect))
            m_onDoubleClickSelect = SharedRef<CallBackBase>(callback);
        else
            GControl::SetCallback(event, callback);
    }

    void Group::Dump(TextBuffer& out)
    {
        GControl::Dump(out);
        // SetGroupMode stores its argument unchecked, so the clamps keep the lookups inside the
        // tables: a mode of 9 prints as the last entry, "Tab".
        out.AppendFormat(" - Mode/Sel/A: %s - %s - %s\n", kModeTexts[std::clamp(m_groupMode, 0, 4)],
                         kSelectionTexts[std::clamp(m_selectionMode, 0, 2)], kArrangeTexts[std::clamp(m_arrange, 0, 7)]);
        out.AppendFormat(" - GroupValue: (%d) %s\n", m_groupValue, GetText().Text() ? GetText().Text() : "");
        if (m_current)
        {
            const PooledString className = m_current->GetClassName();
            const PooledString text = TextOf(m_current);
            out.AppendFormat(" - Selected: (%s) %s\n", className.IsEmpty() ? "" : className.Text(),
                             text.IsEmpty() ? "" : text.Text());
        }
    }

    // ---- Geometry. ----

    void Group::ClampResize(Rect& rectangle, int edge)
    {
        GControl::ClampResize(rectangle, edge);
        // A maximum of zero or less means no limit on that side.
        if (m_maxSize.width > 0)
            rectangle.width = std::min(rectangle.width, m_maxSize.width);
        if (m_maxSize.height > 0)
            rectangle.height = std::min(rectangle.height, m_maxSize.height);
    }

    void Group::OnMoved()
    {
        // A group nested in another is one of the things the outer group places, so the outer one
        // gets to lay out again when this one moves.
        if (auto* parent = dynamic_cast<Group*>(GetParent()))
            parent->Rearrange();
        Region::OnMoved();
    }

    void Group::OnResized()
    {
        // The layout below can change this group's own size and lead back here; the state bit ends
        // that second call at once.
        if (GetStateWord() & RegionState::kArranging)
            return;
        SetStateBit(RegionState::kArranging, true);
        // Layout is held off while the base class reacts to the new size, so that one Arrange at
        // the end does the work and not one for each change on the way.
        SetGroupFlag(kArrangingEnabled, false);
        GControl::OnResized();
        SetGroupFlag(kArrangingEnabled, true);
        Arrange(nullptr);
        SetStateBit(RegionState::kArranging, false);
    }

    void Group::OnChildrenChanged(Region*) { Arrange(nullptr); }

    void Group::Relayout()
    {
        // A tab group is passed over here and gets its layout from direct Arrange calls, such as
        // the one in OnResized.
        if (m_groupMode != kModeTab)
            Arrange(nullptr);
    }

    // Only raises the flag; no layout runs here.
    void Group::FitToContent() { SetGroupFlag(kAutoBounds, true); }

    // ---- Items. ----

    int32_t Group::CountItems() const
    {
        int32_t count = 0;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            count += IsItem(child) ? 1 : 0;
        return count;
    }

    Region* Group::FindItem(int32_t n) const
    {
        if (n < 0)
            return nullptr;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (IsItem(child) && n-- == 0)
                return child;
        return nullptr;
    }

    int32_t Group::IndexOfItem(const Region* item) const
    {
        // Counts the items in front of the given one. A region that is not a child gives the
        // number of items, not -1, so callers should pass a child.
        int32_t index = 0;
        for (Region* child = GetFirstChild(); child && child != item; child = child->GetNext())
            index += IsItem(child) ? 1 : 0;
        return index;
    }

    void Group::OnChildAdded(Region* region)
    {
        if (!region)
            return;
        // A group without a mode drops its first item to make room. With a limit of 3 and 3 items
        // the count goes to 2 here and back to 3 below. The test for more than 0 lets a first item
        // in even under a limit of 0.
        if (m_groupMode == kModeNone && m_itemCount > 0 && m_itemCount >= m_itemLimit)
        {
            if (Region* first = FindItem(0))
            {
                if (GControl* control = AsControl(first))
                    control->Deselect();
                ReleaseChild(first);
                first->Close();
            }
        }
        // The group decides where its items go, so anchors from an earlier parent must not pull on
        // them.
        region->SetAnchors(Anchors{});
        region->SetFlag(RegionFlag::kGroupItem, true);
        ++m_itemCount;
        // Only the first item can choose the mode; a Radio or Check does so unless kModeFixed is
        // set. ReleaseChild resets the mode when the last item goes, so the next first item can
        // choose again.
        if (m_itemCount != 1)
            return;
        const bool fixed = (m_groupFlags & kModeFixed) != 0;
        if (!fixed && dynamic_cast<Radio*>(region))
            SetGroupMode(kModeRadio);
        else if (!fixed && dynamic_cast<Check*>(region))
            SetGroupMode(kModeCheck);
        else if (region->GetClassName() == PooledString("Tab"))
            SetGroupMode(kModeTab);
    }

    void Group::ItemAdded(Region* item)
    {
        GControl* control = AsControl(item);
        switch (m_groupMode)
        {
        case kModeRadio:
            if (!control)
                break;
            // Keeps a radio group at one choice: the first control is selected, and one that
            // arrives already selected later is deselected in favour of the current item.
            if (m_current)
            {
                if (control->IsSelected())
                    control->Deselect();
            }
            else
                control->SelectInGroup();
            break;
        case kModeTab:
            // Each tab that is added is selected, whether or not another was current.
            if (control)
                control->SelectInGroup();
            break;
        case kModeCheck:
            // An item put in front of others shifts their indexes, and with them their bits, so
            // the whole mask is built anew.
            RecomputeGroupValue();
            break;
        default:
            break;
        }
    }

    void Group::AddItem(Region* region, Region* after)
    {
        if (!region)
            return;
        // The order matters. OnChildAdded may remove the oldest item and set the mode, which
        // ItemAdded then acts on, and ItemAdded needs the region linked because item indexes come
        // from walking the children.
        OnChildAdded(region);
        // Without a usable neighbour, meaning null or a child of another parent, the region goes
        // to the front. AppendItem is the way to add through AddChild.
        if (after && after->GetParent() == this)
            InsertAfter(region, after);
        else
            PrependChild(region);
        ItemAdded(region);
        Arrange(region);
    }

    void Group::AdoptChild(Region* child)
    {
        if (!child)
            return;
        AppendItem(child);
        Arrange(child);
    }

    bool Group::AcceptDrop(DragPayload* payload, bool entering)
    {
        auto* pack = dynamic_cast<DNDControlsPack*>(payload);
        if (!pack)
            return GControl::AcceptDrop(payload, entering);
        // Menus go to dialogs and menu items, not into groups; a radio, check or tab group keeps to its kind.
        if (!pack->All<GControl>() || pack->Any<Menu>())
            return false;
        switch (m_groupMode)
        {
        case kModeRadio:
            return pack->All<Radio>();
        case kModeCheck:
            return pack->All<Check>();
        case kModeTab:
            // Tabs are told by class name, as in OnChildAdded. An entry without a control does not
            // spoil the pack.
            for (const DNDControlsPack::Entry& entry : pack->GetEntries())
                if (entry.control && entry.control->GetClassName() != PooledString("Tab"))
                    return false;
            return true;
        default:
            return true;
        }
    }

    void Group::Drop(DragPayload* payload)
    {
        auto* pack = dynamic_cast<DNDControlsPack*>(payload);
        if (!pack)
            return GControl::Drop(payload);
        // The pack hands its controls out in screen coordinates: the items live in client coordinates.
        const Point screen = GetScreenPosition();
        const Point offset = GetClientOffset();
        while (Region* control = pack->PopControl())
        {
            Rect rect = control->GetRect();
            // With the group at screen x 300 and a client offset of 10, a control dropped at 350
            // gets 350 - 310 = 40.
            rect.x -= screen.x + offset.x;
            rect.y -= screen.y + offset.y;
            control->SetRect(rect);
            AdoptChild(control);
            control->InvalidateWhenShown();
        }
    }

    void Group::AppendItem(Region* region)
    {
        if (!region)
            return;
        OnChildAdded(region);
        AddChild(region);
        ItemAdded(region);
    }

    void Group::ReleaseChild(Region* item)
    {
        if (!item)
            return;
        // Only the group's own records change in this method. The item stays linked as a child,
        // and RemoveChild and OnChildAdded close it afterwards.
        m_itemCount = std::max(0, m_itemCount - 1);
        item->SetFlag(RegionFlag::kGroupItem, false);
        if (item == m_current)
        {
            m_current = nullptr;
            // A single-selection group passes the selection on to the first item left, so that it
            // does not stay without a current one.
            if (m_selectionMode == kSelectSingle && m_itemCount > 0)
            {
                Arrange(nullptr);
                // The released item is still among the children, so the walk has to step over it
                // explicitly.
                for (Region* child = GetFirstChild(); child; child = child->GetNext())
                    if (IsItem(child) && child != item)
                    {
                        if (GControl* control = AsControl(child))
                            control->SelectInGroup();
                        break;
                    }
                return;
            }
        }
        // An emptied group goes back to no mode, arrangement or selection. Menus and groups with
        // kModeFixed keep theirs.
        if (m_itemCount == 0 && m_groupMode != kModeMenu && !(m_groupFlags & kModeFixed))
            m_groupMode = m_arrange = m_selectionMode = 0;
        RecomputeGroupValue();
        Arrange(nullptr);
    }

    void Group::RemoveChild(Region* region)
    {
        if (!region || region->GetParent() != this)
            return;
        ReleaseChild(region);
        region->Close();
    }

    void Group::Clear()
    {
        // Items are closed directly and not through ReleaseChild, which would select a successor
        // and lay out again for each one and reset the mode at the last.
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (IsItem(child))
                child->Close();
        m_itemCount = 0;
        m_current = nullptr;
        SetClientOrigin(Point{0, 0});
        SetExtent(Size{0, 0});
        if (HasFlag(RegionFlag::kVisible))
            InvalidateWhenShown();
    }

    void Group::DeselectCurrent()
    {
        if (!m_current)
            return;
        if (GControl* control = AsControl(m_current))
            control->Deselect();
        m_current = nullptr;
    }

    void Group::CollectItems(std::vector<Region*>& list) const
    {
        // Appends to the list without emptying it first.
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (IsItem(child) && !child->HasFlag(RegionFlag::kInternalPart))
                list.push_back(child);
    }

    bool Group::BindParts()
    {
        // Counted from the tree, so the number is right however the children came in.
        m_itemCount = CountItems();
        // Takes the first item already marked as selected as the current one. This goes through
        // Select, so the selection callback may run while the group is being bound.
        if (m_selectionMode == kSelectSingle)
            for (Region* child = GetFirstChild(); child; child = child->GetNext())
            {
                GControl* control = IsItem(child) ? AsControl(child) : nullptr;
                if (control && control->IsSelected())
                {
                    Select(child, false);
                    break;
                }
            }
        const bool bound = GControl::BindParts();
        // A loaded group has not laid its items out yet: the description's places are only a start.
        Arrange(nullptr);
        return bound;
    }

    // ---- Values. ----

    void Group::UpdateGroupValue(Region* item)
    {
        // A radio group's value is the index of the chosen item; a check group's value is a mask
        // with one bit for each item. Other modes leave the value alone.
        if (m_groupMode == kModeRadio)
            m_groupValue = IndexOfItem(item);
        else if (m_groupMode == kModeCheck)
        {
            const int32_t index = IndexOfItem(item);
            GControl* control = AsControl(item);
            // Shifting a 32-bit one by 32 or more is undefined, so items from index 32 on have no
            // part in the value.
            if (index < 32)
            {
                const uint32_t bit = 1u << index;
                const bool on = control && control->IsSelected();
                // Changes one bit and keeps the rest: with a value of 5, switching item 1 on gives
                // 7, and switching item 0 off gives 4. The unsigned casts let bit 31 be used like
                // the others.
                m_groupValue = int32_t(on ? (uint32_t(m_groupValue) | bit) : (uint32_t(m_groupValue) & ~bit));
            }
        }
    }

    void Group::RecomputeGroupValue()
    {
        // Without a current item a radio group keeps its last value.
        if (m_groupMode == kModeRadio)
            m_groupValue = m_current ? IndexOfItem(m_current) : m_groupValue;
        else if (m_groupMode == kModeCheck)
        {
            uint32_t value = 0;
            int32_t index = 0;
            for (Region* child = GetFirstChild(); child && index < 32; child = child->GetNext())
            {
                if (!IsItem(child))
                    continue;
                GControl* control = AsControl(child);
                if (control && control->IsSelected())
                    value |= 1u << index;
                // Advances for an item that is not a control too, so that bit positions agree with
                // IndexOfItem and FindItem.
                ++index;
            }
            m_groupValue = int32_t(value);
        }
    }

    int32_t Group::GetInt()
    {
        if (m_groupMode == kModeRadio || m_groupMode == kModeCheck)
            return m_groupValue;
        // In the other modes the group answers for its current item, with 0 when there is none or
        // it is not a Value.
        auto* value = dynamic_cast<Value*>(m_current);
        return value ? value->GetInt() : 0;
    }

    PooledString Group::GetTextValue()
    {
        if (m_groupMode == kModeRadio || m_groupMode == kModeCheck)
            return PooledString(std::to_string(uint32_t(m_groupValue)).c_str());
        return m_current ? TextOf(m_current) : PooledString();
    }

    void Group::SetInt(int32_t value)
    {
        if (m_groupMode == kModeCheck)
        {
            // The value has 32 bits, so items past the 32nd keep their state.
            const int32_t count = std::min(m_itemCount, 32);
            for (int32_t i = 0; i < count; ++i)
            {
                GControl* control = AsControl(FindItem(i));
                if (!control)
                    continue;
                // A value of 5 wants items 0 and 2 on and the others off. Items already in the
                // wanted state are not touched.
                const bool wanted = (uint32_t(value) >> i) & 1u;
                auto* toggle = dynamic_cast<Switch*>(control);
                if (wanted && !control->IsSelected())
                {
                    if (toggle)
                        toggle->SetOn(true);
                    control->SelectInGroup();
                }
                else if (!wanted && control->IsSelected())
                {
                    if (toggle)
                        toggle->SetOn(false);
                    control->Deselect();
                }
            }
            // The mask is read back from the items and not copied from the argument, so bits that
            // match no control drop out.
            RecomputeGroupValue();
            return;
        }
        // A value naming no item selects nothing.
        if (GControl* control = AsControl(FindItem(value)))
            control->SelectInGroup();
    }

    void Group::SetTextValue(const PooledString& text)
    {
        // The first item with exactly this text ends the search; without a match nothing changes.
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (IsItem(child) && TextOf(child) == text)
            {
                if (GControl* control = AsControl(child))
                    control->SelectInGroup();
                return;
            }
    }

    // ---- Selection. ----

    void Group::SelectRange(Region* from, Region* to)
    {
        // One walk serves both directions. With items A to E, from D and to B, the range opens at
        // B, takes D as its other end, selects B, C and D, and deselects A and E.
        bool inside = false;
        Region* otherEnd = nullptr;
        bool after = false;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
        {
            // Only internal parts that are not items are left out; other children take part in the
            // range.
            if (!IsItem(child) && child->HasFlag(RegionFlag::kInternalPart))
                continue;
            GControl* control = AsControl(child);
            if (!inside && !after && (child == from || child == to))
            {
                inside = true;
                otherEnd = child == from ? to : from;
                if (from == to)
                    otherEnd = child;
            }
            if (inside)
            {
                if (control && !control->IsSelected())
                    control->SelectInGroup();
                if (child == otherEnd)
                {
                    inside = false;
                    after = true;
                }
            }
            else if (control && control->IsSelected())
                control->Deselect();
        }
    }

    bool Group::Select(Region* item, bool doubleClick)
    {
        // Selecting or deselecting items and running the callback can lead back here. The nested
        // call answers true and changes nothing.
        if (m_groupFlags & kSelecting)
            return true;
        SetGroupFlag(kSelecting, true);
        GControl* control = AsControl(item);
        // Holds its own reference, so the callback outlives a SetCallback made from inside it.
        SharedRef<CallBackBase> callback;
        if (m_selectionMode != kSelectSingle)
        {
            const uint8_t modifiers = DesktopModifiers();
            // Without Ctrl the other selected children are cleared first; with Ctrl they stay and
            // the item joins them.
            if (!(modifiers & EventBits::kCtrl))
                for (Region* child = GetFirstChild(); child; child = child->GetNext())
                {
                    if (child == item || (!IsItem(child) && child->HasFlag(RegionFlag::kInternalPart)))
                        continue;
                    GControl* other = AsControl(child);
                    if (other && other->IsSelected())
                        other->Deselect();
                }
            // With Shift m_current does not move, so it stays the anchor and a second Shift click
            // measures its range from the same item.
            if ((modifiers & EventBits::kShift) && m_current)
                SelectRange(m_current, item);
            else
                m_current = item;
            UpdateGroupValue(item);
            callback = doubleClick ? m_onDoubleClickSelect : m_onSelect;
        }
        else if (item == m_current && m_groupMode != kModeMenu)
        {
            // Selecting the current item again reports a double click, and a single click only
            // under kNotifyOnSelect. Menu groups do not come this way, so picking the same entry
            // twice selects its callback both times.
            if (control)
                control->Select();
            if (doubleClick)
                callback = m_onDoubleClickSelect;
            else if (m_groupFlags & kNotifyOnSelect)
                callback = m_onSelect;
        }
        else
        {
            // The old item is deselected before m_current moves on; afterwards nothing here would
            // lead to it.
            if (GControl* previous = AsControl(m_current))
                previous->Deselect();
            m_current = item;
            UpdateGroupValue(item);
            callback = doubleClick ? m_onDoubleClickSelect : m_onSelect;
        }
        // m_current and the group value are already up to date, so the callback may read them.
        // Without a callback the answer is whether this was a double click.
        const bool answer = callback ? callback->Invoke() : doubleClick;
        SetGroupFlag(kSelecting, false);
        return answer;
    }

    // ---- Sorting. ----

    void Group::Sort(bool ascending, bool dropDuplicates)
    {
        struct Entry
        {
            Region* item;
            std::string text;
        };
        // The texts are copied once up front, so the comparisons do not ask the items again.
        std::vector<Entry> entries;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (IsItem(child) && !child->HasFlag(RegionFlag::kClosed) && !child->HasFlag(RegionFlag::kInternalPart))
            {
                const PooledString text = TextOf(child);
                entries.push_back({child, text.IsEmpty() ? std::string() : std::string(text.Text())});
            }
        // std::string compares as unsigned bytes, as the order of names should.
        std::stable_sort(entries.begin(), entries.end(), [ascending](const Entry& a, const Entry& b) {
            return ascending ? a.text < b.text : b.text < a.text;
        });
        // All entries leave the tree before the first goes back, so that adding them in sorted
        // order sets their order among the children.
        for (Entry& entry : entries)
            entry.item->Unlink();
        const std::string* previous = nullptr;
        for (Entry& entry : entries)
        {
            // Sorting has put equal texts side by side, so comparing with the last kept one is
            // enough: "a", "b", "a" becomes "a", "a", "b" and loses its second entry. The stable
            // sort means the one that stood first is kept.
            if (dropDuplicates && previous && *previous == entry.text)
            {
                // The item is out of the tree already: the group forgets it and the tree goes.
                m_itemCount = std::max(0, m_itemCount - 1);
                if (entry.item == m_current)
                    m_current = nullptr;
                DesktopLink::ForgetTree(entry.item);
                ReleaseTree(entry.item);
                continue;
            }
            // AddChild and not AppendItem, because the item is still in m_itemCount and must not
            // go through the selection steps for new items.
            AddChild(entry.item);
            previous = &entry.text;
        }
        RecomputeGroupValue();
        Arrange(nullptr);
    }

    // ---- Layout. ----

    int32_t Group::BalancedSize(bool rows)
    {
        // Finds how long one line of a tiled menu should be so that its lines come out about
        // equal, as a width for rows and a height for columns.
        int64_t total = 0;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
            if (IsItem(child) && !child->HasFlag(RegionFlag::kClosed))
                total += int64_t(m_spacing) + (rows ? child->GetWidth() : child->GetHeight());
        int64_t limit = rows ? m_maxSize.width : m_maxSize.height;
        if (limit == 0)
        {
            const Size screen = DesktopLink::ScreenSize();
            limit = rows ? screen.width : screen.height;
        }
        // An empty menu, or one without a desktop or with a negative limit, still gets one column.
        limit = std::max<int64_t>(limit, 1);
        // Rounds up to the number of lines needed. With no spacing, six items of height 50 and a
        // limit of 100, the total is 300, n is 3, the share is 100, and the walk below stops at 50
        // + 50 = 100.
        const int64_t n = std::max<int64_t>((total + limit - 1) / limit, 1);
        if (n < 2)
            return Clamp32(total / n);
        const int64_t share = total / n;
        int64_t sum = 0;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
        {
            if (!IsItem(child) || child->HasFlag(RegionFlag::kClosed))
                continue;
            sum += rows ? child->GetWidth() : child->GetHeight();
            // The length ends on an item's edge and not at the bare share, so the item that
            // crosses the share still fits in the line.
            if (sum >= share)
                break;
        }
        return Clamp32(sum);
    }

    int64_t Group::TileLimit(bool vertical, const Rect& area)
    {
        if (vertical)
        {
            if (m_groupMode == kModeMenu)
                return int64_t(area.y) + BalancedSize(false);
            // Without a mode the wrap height rules, and a positive maximum can only lower it. The
            // modes below use the larger of the maximum and the client area.
            if (m_groupMode == kModeNone)
                return m_maxSize.height > 0 ? std::min(WrapHeight(), m_maxSize.height) : WrapHeight();
            return std::max<int64_t>(m_maxSize.height, int64_t(area.y) + area.height - 1);
        }
        if (m_groupMode == kModeMenu)
            return int64_t(area.x) + BalancedSize(true);
        return std::max<int64_t>(m_maxSize.width, int64_t(area.x) + area.width - 1);
    }

    void Group::ArrangeTiled(bool vertical, const Rect& area)
    {
        const int64_t limit = TileLimit(vertical, area);
        int64_t x = area.x, y = area.y;
        int64_t right = area.x, bottom = area.y;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
        {
            if (!IsItem(child) || child->HasFlag(RegionFlag::kClosed))
                continue;
            const int64_t width = child->GetWidth(), height = child->GetHeight();
            // Starts a new column past the widest item so far. With a limit of 100, a spacing of
            // 2, a gutter of 4 and three items of 60 by 40, the first two get y 0 and 42; the
            // third would end at 124 and goes to x 64, y 0.
            if (vertical && y + height > limit)
            {
                y = area.y;
                x = right + m_gutter;
            }
            else if (!vertical && x + width > limit)
            {
                x = area.x;
                y = bottom + m_gutter;
            }
            child->SetPosition(Clamp32(x), Clamp32(y));
            right = std::max(right, x + width);
            bottom = std::max(bottom, y + height);
            if (vertical)
                y += height + m_spacing;
            else
                x += width + m_spacing;
        }
        SetExtent(Size{Clamp32(right - area.x), Clamp32(bottom - area.y)});
    }

    void Group::ArrangeTree(const Rect&)
    {
        int64_t y = 10, right = 0, bottom = 0;
        std::vector<std::pair<GroupTreeNode*, int32_t>> stack;
        // The stack gives back the last node pushed, so nodes go in reversed and come out in their
        // order. An explicit stack also keeps a deep tree off the call stack.
        for (auto it = m_tree.rbegin(); it != m_tree.rend(); ++it)
            stack.push_back({it->get(), 1});
        while (!stack.empty())
        {
            auto [node, depth] = stack.back();
            stack.pop_back();
            node->depth = depth;
            if (Region* item = node->item)
            {
                item->SetPosition(0, Clamp32(y));
                right = std::max<int64_t>(right, item->GetWidth());
                bottom = std::max(bottom, y + item->GetHeight());
                y += item->GetHeight();
            }
            // Children of a collapsed node are not visited, so their depth and position stay as
            // they were.
            if (node->expanded)
                for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                    stack.push_back({it->get(), depth + 1});
        }
        SetExtent(Size{Clamp32(right), Clamp32(bottom)});
    }

    void Group::ArrangeTabs(const Rect& area)
    {
        struct Placed
        {
            Tab* page;
            int32_t x, row;
        };
        std::vector<Placed> pages;
        int64_t x = area.x, row = 0, tallest = 0;
        for (Region* child = GetFirstChild(); child; child = child->GetNext())
        {
            auto* page = dynamic_cast<Tab*>(child);
            if (!page || !IsItem(child) || child->HasFlag(RegionFlag::kClosed))
                continue;
            const Size button = page->GetTabSwitchSize();
            // Starts a new row of switches below the tallest one of the row that is full.
            if (x + button.width > GetWidth())
            {
                row += tallest;
                tallest = 0;
                x = 0;
            }
            pages.push_back({page, Clamp32(x), Clamp32(row)});
            x += button.width;
            tallest = std::max<int64_t>(tallest, button.height);
        }
        // Every sheet starts below all the rows of switches.
        const int32_t rows = Clamp32(row + tallest);
        for (const Placed& placed : pages)
        {
            // Each page begins at its own row of switches and reaches to the bottom of the group;
            // the height stops at 0 when the rows need more room than there is.
            PlacePart(placed.page, Rect{0, Clamp32(int64_t(area.y) + placed.row), GetWidth(),
                                        Clamp32(std::max<int64_t>(int64_t(GetHeight()) - area.y - placed.row, 0))});
            placed.page->PlaceSwitch(Point{placed.x, 0});
            // Measured from the page's own top. With two rows of height 20, rows is 40: a page of
            // the first row gets 40 and one of the second gets 20, so both sheets start on the
            // same line.
            placed.page->PlaceSheet(rows - placed.row);
        }
        // The pages fill the client area as it is: handing the whole size back as the client size would grow a
        // group with indents (a menu) by them at every layout, and a saved tree would not build into itself.
        SetExtent(GetClientSize());
    }

    void Group::Arrange(Region* item)
    {
        // Moving items and setting the extent can ask for a layout again; with the flag off such a
        // request ends here.
        if (!(m_groupFlags & kArrangingEnabled))
            return;
        SetGroupFlag(kArrangingEnabled, false);
        // Remembered because OnResized calls in with the bit already set and clears it itself;
        // clearing it here would open its guard too early.
        const bool wasArranging = (GetStateWord() & RegionState::kArranging) != 0;
        SetStateBit(RegionState::kArranging, true);
        const Rect area = GetClientRect();
        auto placeable = [this](Region* child) { return IsItem(child) && !child->HasFlag(RegionFlag::kClosed); };
        switch (m_arrange)
        {
        case kArrangeNone:
        {
            int64_t right = 0, bottom = 0;
            for (Region* child = GetFirstChild(); child; child = child->GetNext())
                if (placeable(child))
                {
                    right = std::max<int64_t>(right, int64_t(child->GetX()) + child->GetWidth() - 1);
                    bottom = std::max<int64_t>(bottom, int64_t(child->GetY()) + child->GetHeight() - 1);
                }
            SetExtent(Size{Clamp32(right), Clamp32(bottom)});
            break;
        }
        case kArrangeVertical:
            // A single added item goes right below the present client area and the others stay
            // put. With an area of 100 by 60 at the origin, an item of 120 by 20 lands at y 60 and
            // the extent becomes 120 by 80.
            if (item && placeable(item))
            {
                item->SetPosition(area.x, Clamp32(int64_t(area.y) + area.height));
                SetExtent(Size{std::max(area.width, Clamp32(int64_t(item->GetX()) + item->GetWidth())),
                                   std::max(area.height, Clamp32(int64_t(item->GetY()) + item->GetHeight()))});
            }
            else
            {
                int64_t y = area.y, right = 0, placed = 0;
                for (Region* child = GetFirstChild(); child; child = child->GetNext())
                {
                    if (!placeable(child))
                        continue;
                    right = std::max<int64_t>(right, int64_t(child->GetX()) + child->GetWidth());
                    // Hidden items have already counted towards the width, but they get no place
                    // and take no height.
                    if (!child->HasFlag(RegionFlag::kVisible))
                        continue;
                    child->SetPosition(area.x, Clamp32(y));
                    right = std::max<int64_t>(right, int64_t(child->GetX()) + child->GetWidth());
                    y += child->GetHeight();
                    placed += child->GetHeight();
                }
                SetExtent(Size{Clamp32(right - area.x), Clamp32(placed - area.y)});
            }
            break;
        case kArrangeHorizontal:
        {
            int64_t x = area.x, widths = 0, bottom = 0;
            for (Region* child = GetFirstChild(); child; child = child->GetNext())
            {
                if (!placeable(child))
                    continue;
                widths += child->GetWidth();
                if (child->HasFlag(RegionFlag::kVisible))
                {
                    child->SetPosition(Clamp32(x), area.y);
                    x += child->GetWidth();
                }
                bottom = std::max<int64_t>(bottom, int64_t(child->GetY()) + child->GetHeight());
            }
            SetExtent(Size{Clamp32(widths - area.x), Clamp32(bottom - area.y)});
            break;
        }
        case kArrangeHorizontalTiled:
            ArrangeTiled(false, area);
            break;
        case kArrangeVerticalTiled:
            ArrangeTiled(true, area);
            break;
        case kArrangeTree:
            ArrangeTree(area);
            break;
        case kArrangeTab:
            ArrangeTabs(area);
            break;
        default:
            // 6 lays nothing out.
            break;
        }
        SetStateBit(RegionState::kArranging, wasArranging);
        SetGroupFlag(kArrangingEnabled, true);
    }
}
