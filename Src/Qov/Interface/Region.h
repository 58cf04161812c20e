#pragma once
// UI::Region: the base of every element of the interface (dialogs, windows, controls, the parts of controls,
// popups). A region is a rectangle in its parent's coordinates, a node of the region tree, a counted plugin object
// created by class name, and a record read from and written to dialog descriptions.
//
// Top-level regions (dialogs) have no parent: they live in a RegionList (the desktop's top-level list, or the
// private list a description is built in), which counts them and all their descendants.
#include "Qov/InputSystem/UIEventId.h"
#include "Qov/Interface/RegionList.h"
#include "Qov/KernelResource/Resource.h"
#include "Qov/KernelResources/PixelBuffer.h"
#include "Qov/KernelStandard/Containers/CallBack.h"
#include "Qov/KernelStandard/Math/Point.h"
#include "Qov/KernelStandard/Memory/SharedRef.h"
#include "Qov/KernelStandard/Plugins/PluginInstance.h"
#include "Qov/KernelStandard/Text/PooledString.h"

#include <cstdint>
#include <vector>

namespace Qov
{
    class ConfigNode;
    class Layer;
    class ResourceDatabase;
    class TextBuffer;
    struct UIMouseEvent;
}

namespace Qov::UI
{
    class Region;
    class RegionCache;
    class DNDPack;
    // What a drag carries (DragDrop.h).
    using DragPayload = DNDPack;

    // The behaviour and state word of every region, stored whole in descriptions under "RegionFlags".
    namespace RegionFlag
    {
        constexpr uint32_t kPendingDraw = 1u << 0;
        constexpr uint32_t kSticky = 1u << 1;
        constexpr uint32_t kRepeatLeft = 1u << 2;
        constexpr uint32_t kStreamLeft = 1u << 3;
        constexpr uint32_t kRepeatRight = 1u << 4;
        constexpr uint32_t kStreamRight = 1u << 5;
        constexpr uint32_t kKeyFocus = 1u << 6;
        constexpr uint32_t kFocus = 1u << 7;
        constexpr uint32_t kWantsMouseMove = 1u << 8;
        constexpr uint32_t kWantsDragMotion = 1u << 9;
        constexpr uint32_t kVisible = 1u << 10;
        constexpr uint32_t kLeftClicks = 1u << 11;
        constexpr uint32_t kRightClicks = 1u << 12;
        constexpr uint32_t kTabStop = 1u << 13;
        constexpr uint32_t kInput = 1u << 14;
        constexpr uint32_t kSelected = 1u << 15;
        constexpr uint32_t kClosed = 1u << 16;
        constexpr uint32_t kHasMask = 1u << 17;
        constexpr uint32_t kDisabled = 1u << 18;
        constexpr uint32_t kInternalPart = 1u << 19;
        constexpr uint32_t kDragSource = 1u << 20;
        constexpr uint32_t kDropTarget = 1u << 21;
        constexpr uint32_t kDragged = 1u << 22;
        constexpr uint32_t kPopup = 1u << 23;
        constexpr uint32_t kSelectionShown = 1u << 24;
        constexpr uint32_t kGroupItem = 1u << 25;
        constexpr uint32_t kLatchOn = 1u << 27;
        constexpr uint32_t kScrollerPart = 1u << 29;
        constexpr uint32_t kSelectablePart = 1u << 30;

        // A new region: PendingDraw, Visible, LeftClicks, RightClicks, Input, Popup.
        constexpr uint32_t kDefault = 0x00805C01;
        // Cleared by every load of a description, whatever it says.
        constexpr uint32_t kRunTime = kKeyFocus | kFocus | kSelected | kSelectionShown;
    }

    // The state word beside the flags.
    namespace RegionState
    {
        constexpr uint32_t kDrawn = 1u << 0;     // set by every Draw, never cleared
        constexpr uint32_t kMark = 1u << 2;      // cleared by ClearMark; nothing sets it
        constexpr uint32_t kArranging = 1u << 3; // a group re-arranging its items
    }

    // Edge codes of borders and corners (HitTestEdge, DragResize, ClampResize, ToggleAnchor).
    namespace Edge
    {
        constexpr int kTop = 1;
        constexpr int kBottom = 2;
        constexpr int kLeft = 4;
        constexpr int kRight = 8;
        constexpr int kTopLeft = kTop | kLeft;         // 5
        constexpr int kBottomLeft = kBottom | kLeft;   // 6
        constexpr int kTopRight = kTop | kRight;       // 9
        constexpr int kBottomRight = kBottom | kRight; // 10
    }

    // Anchor sides (how a child follows its parent's size).
    namespace AnchorSide
    {
        constexpr uint8_t kLeft = 1;
        constexpr uint8_t kTop = 2;
        constexpr uint8_t kRight = 4;
        constexpr uint8_t kBottom = 8;
    }

    struct Anchors
    {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        uint8_t farEdge = 0;  // per side: the value is measured from the parent's far edge, else 1/1024 units
        uint8_t anchored = 0; // per side: the side follows the parent
    };

    // The regions from the one an event is about up to its top-level region: entry 0 is null, entry 1 the region,
    // entry 2 its parent, and so on. Event operations take the chain and the index of the entry to act on.
    struct FocusChain
    {
        static constexpr int kCapacity = 50;
        // The deepest nesting a chain holds: a region at most this many levels below and including its top.
        static constexpr int kMaxDepth = kCapacity - 1;

        Region* entries[kCapacity] = {};
        int top = 0; // index of the top-level entry (0 for an empty chain)

        // Fills the chain for a region; false (and an empty chain) when it is nested deeper than kMaxDepth.
        bool Build(Region* region);
    };

    // An event binding: a key (or other event) code and the callback it calls.
    struct EventBinding
    {
        EventId code = 0;
        SharedRef<CallBackBase> callback;
    };

    // Event codes match when they agree in the key byte and in Alt, Ctrl, Shift, repeat and down; lock keys are
    // ignored.
    constexpr uint32_t kBindingMatchMask = 0x00FF00C7;

    class Region : public PluginInstance
    {
    public:
        Region();
        Region(const Region&) = delete;
        Region& operator=(const Region&) = delete;

        // ---- Virtual operations, in slot order. ----

        // Mouse and focus events travel down the focus chain: Region's versions hand the event to chain entry
        // `position` (one step towards the region the event is about) and return its answer, false at the end.
        virtual bool OnLeftClick(FocusChain& chain, int position);
        virtual bool OnRightClick(FocusChain& chain, int position);
        virtual bool OnLeftDoubleClick(FocusChain& chain, int position);
        virtual bool OnRightDoubleClick(FocusChain& chain, int position);
        virtual bool OnLeftDown(FocusChain& chain, int position);
        // over: the button was released over the region.
        virtual bool OnLeftUp(FocusChain& chain, int position, bool over);
        virtual bool OnRightDown(FocusChain& chain, int position);
        virtual bool OnRightUp(FocusChain& chain, int position);
        virtual bool OnMouseMove(FocusChain& chain, int position);
        // motion: the accumulated mouse motion.
        virtual bool OnDragMotion(FocusChain& chain, int position, Point motion);
        // Set or clear the Focus bit, call OnGotFocus or OnLostFocus unless Disabled, then pass down the chain.
        virtual bool GotFocus(FocusChain& chain, int position);
        virtual bool LostFocus(FocusChain& chain, int position);
        virtual bool GotKeyFocus();
        virtual bool LostKeyFocus();
        virtual bool OnKeyDown(EventId code);
        virtual bool OnChar(uint16_t character, EventId code);
        // The payload of a drag starting on the region (the caller owns it), or null when it cannot be dragged.
        virtual DragPayload* BeginDrag(const UIMouseEvent& event);
        virtual bool AcceptDrop(DragPayload* payload, bool entering);
        virtual void DragOver(DragPayload* payload, const UIMouseEvent& event);
        virtual void DragLeave(DragPayload* payload);
        virtual void Drop(DragPayload* payload);
        virtual void BeginEdit();
        virtual void EndEdit();
        // Wires parts found by name; false when a part the class needs is missing.
        virtual bool BindParts();
        // The children's BindPartsRecursive in order while they answer true, then this region's BindParts,
        // whose answer is returned.
        virtual bool BindPartsRecursive();
        // Binds the mask to GetResourceDatabase, then the children's ResolveGraphics.
        virtual void ResolveGraphics();
        virtual void ApplyDefaultGraphics();
        virtual void CreateCache();
        virtual void DestroyCache();
        virtual void ClosePopup();
        // True: the desktop drops the timed event.
        virtual bool OnTimer();
        // Re-places the anchored children from the region's size (and resizes the cache).
        virtual void OnResized();
        // Told by the parent's OnResized, after its anchored children are placed.
        virtual void OnParentResized() {}
        virtual void OnChildrenChanged(Region* child);
        virtual void OnMoved();
        virtual void SetPosition(int32_t x, int32_t y);
        virtual void SetPosition(const Point& position);
        virtual void Resize(int32_t width, int32_t height);
        virtual void Resize(const Size& size);
        virtual void SetDefaults();
        virtual void SetDefaultLook();
        virtual void ClearMark();
        // Region keeps "OnGotFocus" and "OnLostFocus"; a null callback clears one; other names are ignored.
        virtual void SetCallback(const PooledString& event, CallBackBase* callback);
        // A callback or command by name (no reference added); Region has none.
        virtual CallBackBase* GetCallback(const PooledString& event);
        // Where children are placed relative to the region's origin.
        virtual Point GetClientOffset();
        virtual bool IsRealRegion();
        virtual void ReleaseChild(Region* child);
        // Takes a child placed in screen coordinates into this region's coordinates, as its last child.
        virtual void AdoptChild(Region* child);
        // Drawing: target is the cache drawn into; position and origin are in the target's coordinates.
        virtual void DrawBack(RegionCache* target, const Point& position, const Rect& clip);
        virtual void DrawContent(RegionCache* target, const Point& position, const Rect& clip);
        virtual void DrawFront(RegionCache* target, const Point& position, const Rect& clip);
        virtual void Draw(RegionCache* target, const Point& origin, const Rect& clip);
        virtual void DrawChildren(RegionCache* target, const Point& origin, const Rect& clip);
        // Description items: each class writes and reads its own keys, then calls its base.
        virtual bool SaveToItem(ConfigNode& item, bool complete);
        // False when a child region could not be made (the children made so far stay).
        virtual bool LoadFromItem(const ConfigNode& item, RegionList& list);
        virtual void Refresh();
        // Marks the region for deletion by the desktop's next update and hides it (unless it draws in a cache).
        virtual void Close();
        virtual void ClampResize(Rect& rectangle, int edge);
        virtual void ClampMove(Rect& rectangle);
        virtual void Unlink();
        // The class's own name without namespaces, one leading 'U' removed: what descriptions name.
        virtual PooledString GetClassName();
        virtual void Relayout();
        virtual void FitToContent();
        virtual void Dump(TextBuffer& out);
        virtual void SetVisible(bool visible);
        virtual void SetDisabled(bool disabled);
        virtual void BringToFront();

        // ---- Invalidation (the redraw machinery fills these in). ----

        // Adds the region's whole screen rectangle to the dirty list of the nearest cache above it. Callers apply
        // the redraw guard (InvalidateWhenShown) except SetVisible and Refresh.
        virtual void Invalidate();
        // Adds a screen rectangle, clipped by every ancestor up to the cache owner.
        virtual void InvalidateRect(const Rect& screen);
        // Invalidate, with the redraw guard, on every direct child that is a real region and Visible.
        void InvalidateChildren();
        // The redraw guard: Invalidate when the region is not empty, not pending its first draw, and was drawn.
        void InvalidateWhenShown();
        bool IsShown() const;
        // The canvas layer of the nearest cache (giving it the top-level dialog's depth), or null.
        Layer* SyncLayerDepth();
        void SyncCacheVisibility(bool shown);
        void SetCacheOpacity(float opacity);

        // ---- Hit testing and masks (with the redraw machinery). ----

        // The region under a point: `start` and then its previous siblings, top to bottom, each placed at origin
        // and clipped; children are searched before their parent. Mode bit 0 asks for Input regions, bit 1 for
        // drop targets. Null when nothing is hit.
        static Region* FindRegionAt(Region* start, const Point& point, const Point& origin, const Rect& clip,
                                    int mode);
        // The mask bitmap's size, and its colour at a point (0 outside it or without a mask).
        Size GetMaskSize();
        uint32_t GetMaskPixel(const Point& point);

        // ---- Tree. ----

        // One more than the largest child Id (1 without children).
        uint32_t NextChildId() const;
        // The child takes NextChildId and becomes the parent's last child. False (nothing linked, a log line) when
        // the child is null or linked, or the tree would nest deeper than FocusChain::kMaxDepth.
        static bool LinkChild(Region* parent, Region* child, RegionList* list = nullptr);
        bool AddChild(Region* child);
        bool PrependChild(Region* child);
        // The child takes NextChildId of this region and is linked right after the sibling, in the sibling's
        // parent (or its list when it has none).
        bool InsertAfter(Region* child, Region* sibling);
        // The child keeps its Id, linked before the first child whose Id is not less.
        bool InsertChildById(Region* child, RegionList* list = nullptr);
        // Links a region without parent as the last entry of a list (the desktop's top-level list by default).
        bool AddToList(RegionList& list);
        bool AddToTopLevel();
        // The list holding this top-level region, or null.
        RegionList* GetOwnerList() const { return m_ownerList; }

        Region* GetParent() const { return m_parent; }
        Region* GetFirstChild() const { return m_firstChild; }
        Region* GetLastChild() const { return m_lastChild; }
        Region* GetNext() const { return m_next; }
        Region* GetPrevious() const { return m_previous; }
        int32_t GetDescendantCount() const { return m_descendants; }
        int32_t GetChildCount() const;
        // The top-most ancestor; null for a region without parent.
        Region* GetTopLevel() const;
        // Levels from the top-level region down to this one, both included.
        int32_t GetDepth() const;
        // True when `region` is a proper ancestor.
        bool IsDescendantOf(const Region* region) const;
        Region* FindChildById(uint32_t id) const;
        // The first ancestor-or-self that is not an internal part.
        Region* OwnerOfPart();
        // The previous open sibling, wrapping round; the region itself when there is none.
        Region* PreviousOpenSibling();
        // A child by name: direct children, or with `deep` the whole subtree in pre-order (a miss is reported in
        // the desktop's message box). Null for an empty name.
        Region* GetChild(const PooledString& name, bool deep);
        // The subtree in pre-order, skipping internal parts and unnamed regions (their children are searched).
        Region* FindDescendant(const PooledString& name);

        // ---- Geometry. ----

        const Rect& GetRect() const { return m_rect; }
        Point GetPosition() const { return Point{m_rect.x, m_rect.y}; }
        Size GetSize() const { return Size{m_rect.width, m_rect.height}; }
        int32_t GetX() const { return m_rect.x; }
        int32_t GetY() const { return m_rect.y; }
        int32_t GetWidth() const { return m_rect.width; }
        int32_t GetHeight() const { return m_rect.height; }
        // Stores a rectangle without invalidation or notification (loading, tests, the desktop's resize).
        void SetRect(const Rect& rect) { m_rect = rect; }
        Point GetScreenPosition();
        // The parent's screen position and size, or the whole screen for a top-level region.
        Rect GetParentScreenRect();
        // Resize with notification: OnResized re-places anchored children.
        void SetSize(const Size& size);
        // Moves through ClampMove.
        void MoveTo(const Point& position);
        void MoveToScreen(const Point& screen);
        const Rect& GetDragStart() const { return m_dragStart; }
        void SetDragStart(const Rect& rect) { m_dragStart = rect; }
        void DragMove(const Point& offset);
        void DragResize(const Point& offset, int edge);
        // The border or corner code a screen point touches (0 inside).
        int HitTestEdge(const Point& screen);
        // Anchors: edge 1 top, 2 bottom, 4 left, 8 right.
        void ToggleAnchor(int edge);
        void RecomputeAnchors();
        const Anchors& GetAnchors() const { return m_anchors; }
        void SetAnchors(const Anchors& anchors) { m_anchors = anchors; }
        ResourceDatabase* GetResourceDatabase();
        bool IsDesignMode();

        // ---- Fields. ----

        uint32_t GetId() const { return m_id; }
        void SetId(uint32_t id) { m_id = id; }
        const PooledString& GetName() const { return m_name; }
        void SetName(const PooledString& name) { m_name = name; }
        const PooledString& GetToolTip() const { return m_toolTip; }
        void SetToolTip(const PooledString& text) { m_toolTip = text; }
        const PooledString& GetDefaultGraphics() const { return m_defaultGraphics; }
        void SetDefaultGraphics(const PooledString& name) { m_defaultGraphics = name; }
        const PooledString& GetMaskName() const { return m_maskName; }
        void SetMaskName(const PooledString& name) { m_maskName = name; }
        Resource* GetMaskResource() const { return m_mask.resource; }
        uint32_t GetFlags() const { return m_flags; }
        void SetFlags(uint32_t flags) { m_flags = flags; }
        bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
        void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
        uint32_t GetStateWord() const { return m_state; }
        void SetStateBit(uint32_t bit, bool on) { m_state = on ? (m_state | bit) : (m_state & ~bit); }
        RegionCache* GetCache() const { return m_cache; }
        CallBackBase* GetFocusCallback(bool gained) const;

        // Event bindings: BindCallback appends (a reference added); Invoke calls the first binding that matches.
        void BindCallback(EventId code, CallBackBase* callback);
        CallBackBase* FindBinding(EventId code) const;
        // True when a binding matched and its callback answered true.
        bool InvokeBinding(EventId code);
        const std::vector<EventBinding>& GetBindings() const { return m_bindings; }

        // A detached copy of the region and its subtree (null when it cannot be made); the caller places it.
        Region* Clone();

    protected:
        // Destroys the cache and releases the region's references; children are released by whoever owns the tree.
        ~Region() override;

        // Drawing-cache hooks of the geometry operations (each a no-op without a cache).
        void CacheMoved();
        void CacheResized();
        void CacheSetVisible(bool visible);

        RegionCache* m_cache = nullptr;

    private:
        // The list a top-level region is linked into; the list of a tree is its top-level region's.
        RegionList* ListOfTree() const;
        static bool CanLink(Region* parent, Region* child, RegionList* list);
        static void LinkBetween(Region* parent, RegionList* list, Region* child, Region* before, Region* after);
        void AddToCounts(int32_t amount, RegionList* list);
        // Joins the neighbours (or the list ends) over the region; its own links stay.
        void CloseGap(Region*& first, Region*& last);
        int32_t SubtreeHeight() const;
        bool PassDown(FocusChain& chain, int position, bool (Region::*event)(FocusChain&, int));

        Rect m_rect;
        int32_t m_descendants = 0;
        Region* m_next = nullptr;
        Region* m_previous = nullptr;
        Region* m_firstChild = nullptr;
        Region* m_lastChild = nullptr;
        Region* m_parent = nullptr;
        RegionList* m_ownerList = nullptr;
        uint32_t m_id = 0;
        PooledString m_name;
        PooledString m_toolTip;
        std::vector<EventBinding> m_bindings;
        ResourceRef m_mask;
        uint8_t m_maskLock = 0;
        PooledString m_maskName;
        Rect m_dragStart;
        PooledString m_defaultGraphics;
        uint32_t m_flags = RegionFlag::kDefault;
        uint32_t m_state = 0;
        Anchors m_anchors;
        SharedRef<CallBackBase> m_onGotFocus;
        SharedRef<CallBackBase> m_onLostFocus;
    };

    // The owner of a reference to a region: releases it on destruction.
    using RegionRef = SharedRef<Region>;
}
