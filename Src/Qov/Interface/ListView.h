#pragma once
// UI::ListView: a group whose items live in a content area larger than the control. It keeps a view position
// (the scroll) and a content size, shifts its children by the view position, scrolls while the right button drags
// inside it, and in the tree arrangement draws only the visible nodes and expands or collapses a node on a click.
#include "Qov/Interface/Group.h"
#include "Qov/Interface/RegionFactory.h"

namespace Qov::UI
{
    class ListView : public Group
    {
    public:
        enum ListFlags : uint8_t
        {
            // Right-drag scrolling and horizontal stepping off (a window's view).
            kNoScrolling = 1u << 0,
            // A right-drag scroll is running.
            kScrolling = 1u << 1,
        };
        // The zone left of which a click on a node's row expands or collapses it.
        static constexpr int32_t kExpanderWidth = 300;

        // ---- Region operations. ----
        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnRightDown(FocusChain& chain, int position) override;
        bool OnRightUp(FocusChain& chain, int position) override;
        bool OnDragMotion(FocusChain& chain, int position, Point motion) override;
        bool LostFocus(FocusChain& chain, int position) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void SetDefaultLook() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        CallBackBase* GetCallback(const PooledString& event) override;
        Point GetClientOffset() override { return Point{-m_viewPosition.x, -m_viewPosition.y}; }
        void OnChildrenChanged(Region* child) override;
        void Unlink() override;
        bool BindParts() override;
        void ClampMove(Rect& rectangle) override;
        void ClampResize(Rect& rectangle, int edge) override;
        void AdoptChild(Region* child) override;
        void DrawChildren(RegionCache* target, const Point& origin, const Rect& clip) override;
        // The layouts report the items' extent: it is the content size.
        void SetClientSize(const Size& size) override;
        void SetClientOrigin(const Point& position) override { SetViewPosition(position); }

        // ---- ListView's own. ----
        // The child becomes an item, the last child of the given parent, and the items are arranged.
        virtual void AdoptItem(Region* child, Region* parent);
        virtual Point GetViewPosition() { return m_viewPosition; }
        virtual Size GetViewSize() { return m_viewSize; }
        // Coordinates below 1 become 0; the parent scroller's sliders follow.
        virtual void SetViewPosition(const Point& position);
        virtual void SetViewSize(const Size& size);

        // Steps the view item by item (the scroller's arrows and keys).
        void StepUp();
        void StepDown();
        void StepLeft();
        void StepRight();

        // Tree nodes: a node for an item, under a parent node (null: the top level).
        GroupTreeNode* AddNode(Region* item, GroupTreeNode* parent);
        void Collapse(GroupTreeNode* node);
        void Expand(GroupTreeNode* node);

        uint8_t GetListFlags() const { return m_listFlags; }
        void SetListFlag(uint8_t flag, bool on) { m_listFlags = uint8_t(on ? (m_listFlags | flag) : (m_listFlags & ~flag)); }

    protected:
        ~ListView() override = default;
        bool DoVUpdate(int32_t y);
        bool DoHUpdate(int32_t x);
        bool DoNothing() { return false; }
        // The largest view position along each axis (0 when the content fits).
        Point LastPosition();
        // Tells a scroller parent to bring its sliders up to date.
        void UpdateParentSliders();

        Point m_viewPosition{0, 0};
        Size m_viewSize{0, 0};
        uint8_t m_listFlags = 0;
        int32_t m_reserved = 0;
        SharedRef<CallBackBase> m_onVUpdate;
        SharedRef<CallBackBase> m_onHUpdate;
        SharedRef<CallBackBase> m_doVUpdate;
        SharedRef<CallBackBase> m_doHUpdate;
    };
}
