#pragma once
// UI::Group: the container control that arranges its items (children carrying the GroupItem flag) and keeps a
// selection among them. Radio and check groups, menus, tab sets, list views and rows build on it.
#include "Qov/Interface/Controls.h"

#include <memory>
#include <vector>

namespace Qov::UI
{
    // A node of a group's item tree (list views fill it; the tree layout walks it).
    struct GroupTreeNode
    {
        Region* item = nullptr;
        bool expanded = false;
        int32_t depth = 0;
        GroupTreeNode* parent = nullptr;
        std::vector<std::unique_ptr<GroupTreeNode>> children;
    };

    class Group : public GControl
    {
    public:
        enum ArrangeMode : int32_t
        {
            kArrangeNone = 0,
            kArrangeVertical = 1,
            kArrangeHorizontal = 2,
            kArrangeHorizontalTiled = 3,
            kArrangeVerticalTiled = 4,
            kArrangeTree = 5,
            kArrangeNothing = 6,
            kArrangeTab = 7,
        };
        enum SelectionMode : int32_t
        {
            kSelectNone = 0,
            kSelectSingle = 1,
            kSelectMulti = 2,
        };
        enum GroupMode : int32_t
        {
            kModeNone = 0,
            kModeRadio = 1,
            kModeCheck = 2,
            kModeMenu = 3,
            kModeTab = 4,
        };
        enum Flags : uint8_t
        {
            kModeFixed = 1u << 0,
            kAutoBounds = 1u << 1,
            kArrangingEnabled = 1u << 2,
            kDoubleClick = 1u << 3,
            kSelecting = 1u << 4,
            kNotifyOnSelect = 1u << 5,
        };
        static constexpr int32_t kNoItemLimit = 0x7FFFFFFF;

        Group();

        // ---- Region operations. ----
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        void ClampResize(Rect& rectangle, int edge) override;
        void OnMoved() override;
        void OnResized() override;
        void OnChildrenChanged(Region* child) override;
        void Relayout() override;
        void FitToContent() override;
        void ReleaseChild(Region* child) override;
        void AdoptChild(Region* child) override;
        bool AcceptDrop(DragPayload* payload, bool entering) override;
        void Drop(DragPayload* payload) override;
        bool BindParts() override;
        void Dump(TextBuffer& out) override;

        // ---- Value operations. ----
        int32_t GetInt() override;
        PooledString GetTextValue() override;
        void SetInt(int32_t value) override;
        void SetTextValue(const PooledString& text) override;

        // ---- Group's own, in slot order. ----
        virtual Region* GetCurrentItem() { return m_current; }
        virtual void SetClientSize(const Size&) {}
        virtual void SetClientOrigin(const Point&) {}
        virtual Size GetClientSize() { return GetSize(); }
        virtual Point GetClientPosition() { return GetPosition(); }
        virtual Rect GetClientRect()
        {
            const Size size = GetClientSize();
            return Rect{0, 0, size.width, size.height};
        }
        // Selects an item (a double click or not); the answer of the callback invoked, or whether it was a double
        // click when none was.
        virtual bool Select(Region* item, bool doubleClick);
        virtual void Unused() {}
        virtual void Clear();
        virtual void Rearrange() { Arrange(nullptr); }
        virtual void ItemFocused(Region*) {}
        virtual void Arrange(Region* item);
        virtual void OnChildAdded(Region* region);
        virtual void ItemAdded(Region* item);

        // ---- Items. ----
        void AddItem(Region* region, Region* after);
        // Adds without arranging.
        void AppendItem(Region* region);
        void RemoveChild(Region* region);
        Region* FindItem(int32_t n) const;
        int32_t IndexOfItem(const Region* item) const;
        void DeselectCurrent();
        void CollectItems(std::vector<Region*>& list) const;
        void Sort(bool ascending, bool dropDuplicates);

        void SetGroupMode(int32_t mode);
        int32_t GetGroupMode() const { return m_groupMode; }
        int32_t GetArrange() const { return m_arrange; }
        void SetArrange(int32_t arrange) { m_arrange = arrange; }
        int32_t GetSelectionMode() const { return m_selectionMode; }
        void SetSelectionMode(int32_t mode) { m_selectionMode = mode; }
        uint8_t GetGroupFlags() const { return m_groupFlags; }
        void SetGroupFlag(uint8_t flag, bool on) { m_groupFlags = uint8_t(on ? (m_groupFlags | flag) : (m_groupFlags & ~flag)); }
        bool AcceptsDoubleClick() const { return (m_groupFlags & kDoubleClick) != 0; }
        const Size& GetMaxSize() const { return m_maxSize; }
        void SetMaxSize(const Size& size) { m_maxSize = size; }
        int32_t GetGutter() const { return m_gutter; }
        void SetGutter(int32_t gutter) { m_gutter = gutter; }
        int32_t GetSpacing() const { return m_spacing; }
        void SetSpacing(int32_t spacing) { m_spacing = spacing; }
        void SetItemLimit(int32_t limit) { m_itemLimit = limit; }
        int32_t GetItemCount() const { return m_itemCount; }
        int32_t GetGroupValue() const { return m_groupValue; }
        // The extent the last layout gave its items.
        const Size& GetExtent() const { return m_extent; }
        std::vector<std::unique_ptr<GroupTreeNode>>& GetTree() { return m_tree; }

    protected:
        ~Group() override;

        bool IsItem(const Region* region) const { return region && region->HasFlag(RegionFlag::kGroupItem); }
        // The height a column wraps at in GroupMode None: the group's own height.
        virtual int32_t WrapHeight() { return GetHeight(); }
        void SetExtent(const Size& extent)
        {
            m_extent = extent;
            SetClientSize(extent);
        }
        void UpdateGroupValue(Region* item);
        void RecomputeGroupValue();
        // The balanced column height (or row width) of a menu.
        int32_t BalancedSize(bool rows);
        // Where a tiled layout starts a new column (vertical) or row: an item whose far edge passes it.
        int64_t TileLimit(bool vertical, const Rect& area);
        void ArrangeTiled(bool vertical, const Rect& area);
        void ArrangeTree(const Rect& area);
        // Tab pages in rows of their switches, every sheet starting below the last row.
        void ArrangeTabs(const Rect& area);
        void SelectRange(Region* from, Region* to);
        int32_t CountItems() const;

        std::vector<std::unique_ptr<GroupTreeNode>> m_tree;
        int32_t m_gutter = 4;
        int32_t m_spacing = 0;
        int32_t m_arrange = kArrangeNone;
        int32_t m_selectionMode = kSelectNone;
        int32_t m_groupMode = kModeNone;
        uint8_t m_groupFlags = kArrangingEnabled | kDoubleClick;
        Size m_maxSize{0, 0};
        int32_t m_itemLimit = kNoItemLimit;
        int32_t m_itemCount = 0;
        Region* m_current = nullptr;
        int32_t m_groupValue = 0;
        Size m_extent;
        SharedRef<CallBackBase> m_onSelect;
        SharedRef<CallBackBase> m_onDoubleClickSelect;
    };
}
