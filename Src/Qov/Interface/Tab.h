#pragma once
// UI::Tab: one page of a tab set, a switch "TabSwitch" that brings the page forward and a sheet "View" (a scroller)
// holding the page's controls. Pages are the items of a group in Tab mode, which lays their switches out in rows
// and selects one page at a time.
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Scroller.h"

namespace Qov::UI
{
    class Tab : public GControl
    {
    public:
        Tab();

        // ---- Region operations. ----
        bool BindParts() override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        void OnResized() override;
        void OnChildrenChanged(Region* child) override;
        void Refresh() override;
        void ClampResize(Rect& rectangle, int edge) override;
        void Unlink() override;
        bool AcceptDrop(DragPayload* payload, bool entering) override;
        void Drop(DragPayload* payload) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;

        // ---- The group-item protocol. ----
        bool SelectInGroup() override;
        void Deselect() override;
        bool IsSelected() override { return m_switch && m_switch->IsOn(); }

        // ---- Layout by the group. ----
        Size GetTabSwitchSize() const { return m_switch ? m_switch->GetSize() : Size{0, 0}; }
        void PlaceSwitch(const Point& position);
        // The sheet from `top` less "ButtonOverlap" down to the page's bottom.
        void PlaceSheet(int32_t top);

        Switch* GetSwitch() const { return m_switch; }
        Scroller* GetSheet() const { return m_sheet; }
        int32_t GetButtonOverlap() const { return m_overlap; }
        void SetButtonOverlap(int32_t overlap) { m_overlap = overlap; }

    protected:
        ~Tab() override = default;
        // Shows the page (switch on and latched, sheet visible) or hides it.
        void ShowPage(bool shown);
        void RedrawIfDrawn();
        bool DoSelect()
        {
            SelectInGroup();
            return true;
        }

        Switch* m_switch = nullptr;
        Scroller* m_sheet = nullptr;
        int32_t m_overlap = 0;
    };
}
