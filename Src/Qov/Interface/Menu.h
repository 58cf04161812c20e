#pragma once
// UI::Menu: a group of menu items under a "Menu" caption. A root menu is a menu bar or a free menu the user can
// move; a menu linked to an item of another menu is that item's sub-menu. Open menus float in the desktop's pop-up
// container above every dialog. UI::MenuItem: a switch that opens its sub-menu while it is on, and whose release
// on a leaf item fires "OnSelect" and closes the chain of menus.
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Group.h"

#include <memory>
#include <unordered_map>

namespace Qov
{
    class CursorSprite;
}

namespace Qov::UI
{
    class MenuItem;

    class Menu : public Group
    {
    public:
        enum MenuFlags : uint8_t
        {
            kDocked = 1u << 0,
            kRoot = 1u << 1,
            kPopupMenu = 1u << 2,
            kHanded = 1u << 3,   // given to the desktop's pop-up container
            kDragOver = 1u << 4, // controls are being dragged over it
        };
        enum DragMode : int32_t
        {
            kDragNone = 0,
            kDragMoving = 2,
        };

        Menu();

        // ---- Region operations. ----
        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnLeftUp(FocusChain& chain, int position, bool over) override;
        bool OnDragMotion(FocusChain& chain, int position, Point motion) override;
        bool OnKeyDown(EventId code) override;
        bool AcceptDrop(DragPayload* payload, bool entering) override;
        void DragOver(DragPayload* payload, const UIMouseEvent& event) override;
        void DragLeave(DragPayload* payload) override;
        void Drop(DragPayload* payload) override;
        bool BindParts() override;
        void ClosePopup() override { CloseMenu(); }
        void OnMoved() override;
        void OnChildrenChanged(Region* child) override;
        void OnParentResized() override;
        void ReleaseChild(Region* child) override;
        void OnChildAdded(Region* region) override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void Refresh() override;
        void Dump(TextBuffer& out) override;

        // ---- Group operations. ----
        void SetClientSize(const Size& size) override;
        Size GetClientSize() override;
        Rect GetClientRect() override;
        void ItemFocused(Region* item) override;
        void Arrange(Region* item) override;

        // ---- Menu's own. ----
        // Shows the menu at a screen point (kept on the desktop unless it is a root menu).
        void Open(const Point& screen);
        void CloseMenu();
        void SetDocked(bool docked);
        void SetOpener(MenuItem* opener);
        void SetRoot(bool root) { SetMenuFlag(kRoot, root); }
        bool IsDocked() const { return (m_menuFlags & kDocked) != 0; }
        bool IsRoot() const { return (m_menuFlags & kRoot) != 0; }
        bool IsPopupMenu() const { return (m_menuFlags & kPopupMenu) != 0; }
        bool IsHanded() const { return (m_menuFlags & kHanded) != 0; }
        uint8_t GetMenuFlags() const { return m_menuFlags; }
        MenuItem* GetOpener() const { return m_opener; }
        Region* GetCaption() const { return m_caption; }
        const Rect& GetIndent() const { return m_indent; }
        int32_t GetDragMode() const { return m_dragMode; }
        // The client origin: the indent, below the caption while it is shown.
        Point GetClientOrigin();
        // The item after which dropped controls go for a local point (null: before every item), and the local
        // point the drop marker shows.
        Region* FindInsertion(const Point& local, Point& marker);
        CursorSprite* GetDropMarker() const { return m_marker.get(); }

    protected:
        ~Menu() override;

    private:
        friend class MenuItem;
        void SetMenuFlag(uint8_t flag, bool on)
        {
            m_menuFlags = uint8_t(on ? (m_menuFlags | flag) : (m_menuFlags & ~flag));
        }
        // True when a region above the menu accepts dropped controls (a dialog in design): the menu stays there.
        bool InsidePopupRegion() const;
        // Gives the items the common width of a column (height of a row); whether an item changed size.
        bool ShareItemSize();
        // The width (in a column; the height in a row) an item asks for itself, before any size shared with it.
        int32_t OwnMeasure(Region* item, bool column);
        void Hand(bool toContainer);
        void EndDragOver();
        int32_t CaptionHeight();
        // The region named "Menu" among the descendants that belongs to this menu and not to a menu inside it.
        Region* FindOwnCaption();
        int32_t WrapHeight() override;
        // Lays out again the menus docked here whose area changed since their last layout.
        void FollowDockedMenus();

        SharedRef<CallBackBase> m_onClose;
        Region* m_caption = nullptr;
        MenuItem* m_opener = nullptr;
        int32_t m_dragMode = kDragNone;
        int32_t m_dragEdge = 0;
        Rect m_indent{2, 2, 2, 2}; // left, top, right, bottom
        uint8_t m_menuFlags = 0;
        bool m_tracking = false;
        Point m_draggingAt;
        std::unique_ptr<CursorSprite> m_marker;
        // The size this menu gave an item last, and the item's own size then (a width in a column, else a height).
        struct Given
        {
            int32_t own;
            int32_t size;
            bool column;
        };
        std::unordered_map<const Region*, Given> m_given;
        bool m_unsettledLogged = false;
        // The area the last layout wrapped its columns (rows) in.
        Rect m_laidOutIn{0, 0, -1, -1};
        // The size the last layout left, the height the menu was given otherwise (what its passes start from), and
        // the height the pass under way wraps columns at (-1 between layouts).
        Size m_laidOutSize{-1, -1};
        int32_t m_givenHeight = 0;
        int32_t m_wrapHeight = -1;
    };

    class MenuItem : public Switch
    {
    public:
        MenuItem();

        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnLeftUp(FocusChain& chain, int position, bool over) override;
        bool OnLeftClick(FocusChain& chain, int position) override;
        bool OnLeftDoubleClick(FocusChain& chain, int position) override;
        bool GotFocus(FocusChain& chain, int position) override;
        bool AcceptDrop(DragPayload* payload, bool entering) override;
        void DragLeave(DragPayload* payload) override;
        void Drop(DragPayload* payload) override;
        bool BindParts() override;
        void SetDefaultLook() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void SetTextValue(const PooledString& text) override;
        void SetInt(int32_t value) override;
        void SetFloat(float value) override;
        bool SelectInGroup() override;
        void Deselect() override;

        void OpenSubMenu();
        void CloseSubMenu();
        // Makes the menu this item's sub-menu; false (nothing linked) when the menu lies on the item's own chain
        // of menus, so that opening it would open the item's menu again.
        bool LinkMenu(Menu* menu);
        void UnlinkMenu();
        Menu* GetLink() const { return m_link; }
        // The menu this item is an entry of, or null.
        Menu* GetMenu() const;
        // Release on the item: the leaf's selection, or the sub-menu's toggle.
        void Choose();

    protected:
        ~MenuItem() override;

    private:
        friend class Menu;
        SharedRef<CallBackBase> m_onSelect;
        Menu* m_link = nullptr;
        int32_t m_linkId = 0;
        bool m_linkGiven = false;
    };
}
