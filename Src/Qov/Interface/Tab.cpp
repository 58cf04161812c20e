/*
 * Runs one page of a tab set: a switch that selects the page and a scroller sheet for its
 * controls. Both are children found by name, and BindParts must have found them before a click can
 * select the page. A click then reaches ShowPage through DoSelect and SelectInGroup, while
 * Deselect hides the page again. PlaceSwitch and PlaceSheet let the group lay the parts out.
 */
#include "Qov/Interface/Tab.h"

#include "Qov/Interface/ControlKeys.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <algorithm>

namespace Qov::UI
{
    namespace
    {
        // A region of the subtree by name, internal parts included, in pre-order.
        Region* FindNamed(Region* root, const PooledString& name)
        {
            // The root itself is not tested, and of several regions with the same name the first
            // in this order wins.
            for (Region* child = root->GetFirstChild(); child; child = child->GetNext())
            {
                if (child->GetName() == name)
                    return child;
                if (Region* found = FindNamed(child, name))
                    return found;
            }
            return nullptr;
        }
    }

    Tab::Tab()
    {
        // The page takes no input of its own, but it must be a drop target because AcceptDrop and
        // Drop pass drags on to the sheet.
        SetFlag(RegionFlag::kInput, false);
        SetFlag(RegionFlag::kDropTarget, true);
    }

    void Tab::SetDefaults()
    {
        GControl::SetDefaults();
        SetRect(Rect{GetX(), GetY(), 200, 150});
        auto* sheet = new Scroller();
        AddChild(sheet);
        sheet->SetDefaults();
        sheet->SetName(W(Words::kView));
        sheet->SetFlag(RegionFlag::kInternalPart, true);
        sheet->SetRect(Rect{0, 12, GetWidth(), GetHeight() - 12});
        sheet->SetSliderMode(true, Scroller::kNeverShown);
        sheet->SetSliderMode(false, Scroller::kNeverShown);
        sheet->OnResized();
        // Stored only after the setup, so an OnResized of the page during the steps above finds no
        // sheet and leaves its rectangle alone.
        m_sheet = sheet;
        auto* tabSwitch = new Switch();
        AddChild(tabSwitch);
        tabSwitch->SetDefaults();
        tabSwitch->SetName(W(Words::kTabSwitch));
        tabSwitch->SetFlag(RegionFlag::kInternalPart, true);
        tabSwitch->SetOnText(PooledString("Tab On"));
        tabSwitch->SetOffText(PooledString("Tab Off"));
        tabSwitch->SetRect(Rect{0, 0, 48, 12});
        tabSwitch->BindParts();
        tabSwitch->SetOn(false);
        m_switch = tabSwitch;
    }

    void Tab::SetDefaultLook()
    {
        SetGraphicsName("Tab");
        if (m_switch)
            m_switch->SetGraphicsName("TabCaption");
        if (m_sheet)
            m_sheet->SetLook("TabSheet");
    }

    bool Tab::BindParts()
    {
        // A region with the right name but another class gives null here and counts as missing.
        m_switch = dynamic_cast<Switch*>(FindNamed(this, W(Words::kTabSwitch)));
        m_sheet = dynamic_cast<Scroller*>(FindNamed(this, W(Words::kView)));
        if (!m_switch || !m_sheet)
        {
            ReportMissingPart(this, !m_switch ? "TabSwitch" : "View");
            return false;
        }
        auto select = SharedRef<CallBackBase>::Adopt(new CallCpp<Tab>(this, &Tab::DoSelect));
        m_switch->SetCallback(W(Words::kOnClick), select.Get());
        m_switch->SetAnchors(Anchors{});
        m_switch->SetFlag(RegionFlag::kInternalPart, true);
        m_sheet->SetFlag(RegionFlag::kInternalPart, true);
        return GControl::BindParts();
    }

    void Tab::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // Clicks land on the switch, so their callback is kept there, under the same event name
        // that BindParts uses for DoSelect.
        if (event == W(Words::kOnClick))
        {
            if (m_switch)
                m_switch->SetCallback(event, callback);
        }
        else
            Region::SetCallback(event, callback);
    }

    // ---- Pages. ----

    void Tab::RedrawIfDrawn()
    {
        // A page that is empty, not yet drawn or already waiting for a draw needs no further
        // request.
        if (GetWidth() > 0 && GetHeight() > 0 && (GetStateWord() & RegionState::kDrawn) &&
            !HasFlag(RegionFlag::kPendingDraw))
            Invalidate();
    }

    void Tab::ShowPage(bool shown)
    {
        if (m_switch)
        {
            m_switch->SetOn(shown);
            m_switch->Redraw();
            // The selected page's switch stays on when clicked again.
            m_switch->SetFlag(RegionFlag::kLatchOn, shown);
            m_switch->UpdateGraphics();
        }
        if (m_sheet)
            m_sheet->SetVisible(shown);
        RedrawIfDrawn();
    }

    bool Tab::SelectInGroup()
    {
        // The page is shown whatever the base class answers; the answer is only handed back to the
        // caller.
        const bool answer = GControl::SelectInGroup();
        ShowPage(true);
        return answer;
    }

    void Tab::Deselect() { ShowPage(false); }

    void Tab::PlaceSwitch(const Point& position)
    {
        if (m_switch)
            m_switch->SetPosition(position);
    }

    void Tab::PlaceSheet(int32_t top)
    {
        if (!m_sheet)
            return;
        // With top 20 and an overlap of 3 the sheet starts at 17, and on a page 150 high it gets
        // 133. The 64-bit subtraction keeps an extreme overlap from overflowing, and a negative
        // result becomes 0.
        const int32_t t = ClampToInt32(std::max<int64_t>(0, int64_t(top) - m_overlap));
        PlacePart(m_sheet, Rect{0, t, GetWidth(), std::max(0, GetHeight() - t)});
    }

    // ---- Geometry. ----

    void Tab::OnResized()
    {
        // The sheet keeps its position and takes the page's width and the height left by the
        // switch: 150 less 12 gives 138.
        if (m_sheet)
            PlacePart(m_sheet, Rect{m_sheet->GetX(), m_sheet->GetY(), GetWidth(),
                                    std::max(0, GetHeight() - GetTabSwitchSize().height)});
        GControl::OnResized();
    }

    void Tab::OnChildrenChanged(Region* child)
    {
        // The sheet is left out because OnResized places it, and its own change could otherwise
        // lead back here.
        if (child != m_sheet)
            OnResized();
    }

    void Tab::Refresh()
    {
        OnResized();
        GControl::Refresh();
    }

    void Tab::ClampResize(Rect& rectangle, int edge)
    {
        GControl::ClampResize(rectangle, edge);
        // Applied after the base class, so the page cannot be dragged smaller than its switch.
        ClampToMinimum(rectangle, edge, GetTabSwitchSize());
    }

    void Tab::Unlink()
    {
        // A page leaving its group is left shown.
        if (m_switch)
            m_switch->SetOn(true);
        if (m_sheet)
            m_sheet->SetVisible(true);
        // The position in the group's rows means nothing outside the group, so the switch goes
        // back to the page's corner.
        PlaceSwitch(Point{0, 0});
        GControl::Unlink();
    }

    bool Tab::AcceptDrop(DragPayload* payload, bool entering)
    {
        return m_sheet ? m_sheet->AcceptDrop(payload, entering) : false;
    }

    void Tab::Drop(DragPayload* payload)
    {
        if (m_sheet)
            m_sheet->Drop(payload);
    }

    // ---- Description keys. ----

    bool Tab::SaveToItem(ConfigNode& item, bool complete)
    {
        ControlKeys::WriteInt(item, Words::kButtonOverlap, m_overlap);
        return GControl::SaveToItem(item, complete);
    }

    bool Tab::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        ControlKeys::ReadInt(item, Words::kButtonOverlap, m_overlap);
        return GControl::LoadFromItem(item, list);
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceTab(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Tab>(entry); }
}
