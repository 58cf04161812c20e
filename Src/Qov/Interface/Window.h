#pragma once
// UI::Window: a framed sub-window inside a dialog, with a title bar "Title", a close button "Close" and a
// scrolling client area "View". The user moves it by dragging, resizes it by its border, closes it with its close
// button or F10 and walks the key focus between its controls with Tab. Moves and resizes snap to the edges of the
// other windows and of the screen while "Snap" is on.
#include "Qov/Interface/Button.h"
#include "Qov/Interface/Scroller.h"

#include <vector>

namespace Qov::UI
{
    class Window : public Base
    {
    public:
        enum Settings : uint8_t
        {
            kCaption = 1u << 0,
            kFixed = 1u << 1,
            kFramed = 1u << 2,
            kCloseable = 1u << 3,
            kMoving = 1u << 4,
            kResizing = 1u << 5,
            kResizeable = 1u << 6,
        };
        enum Settings2 : uint8_t
        {
            kSnap = 1u << 0,
            kCenter = 1u << 1,
        };
        // Lines within this distance catch a moved or resized edge.
        static constexpr int32_t kSnapDistance = 10;
        // The largest minimum size a description may ask for.
        static constexpr int32_t kMaxMinSize = 8192;

        Window();

        // ---- Region operations. ----
        bool GotFocus(FocusChain& chain, int position) override;
        bool LostFocus(FocusChain& chain, int position) override;
        bool GotKeyFocus() override;
        bool OnKeyDown(EventId code) override;
        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnLeftUp(FocusChain& chain, int position, bool over) override;
        bool OnDragMotion(FocusChain& chain, int position, Point motion) override;
        DragPayload* BeginDrag(const UIMouseEvent& event) override;
        bool AcceptDrop(DragPayload* payload, bool entering) override;
        void DragLeave(DragPayload* payload) override;
        void Drop(DragPayload* payload) override;
        bool BindParts() override;
        void SetDefaults() override;
        void SetDefaultLook() override { SetLook("Window"); }
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        CallBackBase* GetCallback(const PooledString& event) override;
        void ReleaseChild(Region* child) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void Refresh() override;
        void ClampMove(Rect& rectangle) override;
        void ClampResize(Rect& rectangle, int edge) override;

        // ---- Window's own. ----
        void SetLook(const char* name);
        // Shows the title (and the close button when closeable) or hides both; the view is laid out again.
        void ShowCaption(bool shown);
        // Below a visible title, framed by a pixel; else the whole window.
        void LayOutView();
        // Starts tracking a press: a resize at a border code, a move at 0.
        void BeginTracking(int edge);
        // Collects the lines a move or resize snaps to.
        void CollectSnapLines();
        // A point caught by the snap lines (unchanged without "Snap").
        Point SnapPoint(Point point) const;

        // The regions the Tab and Shift+Tab walks give the key focus to from k (null: no change).
        static Region* NextTabStop(Region* k);
        static Region* PreviousTabStop(Region* k);

        uint8_t GetSettings() const { return m_settings; }
        void SetSetting(uint8_t bit, bool on) { m_settings = uint8_t(on ? (m_settings | bit) : (m_settings & ~bit)); }
        uint8_t GetSettings2() const { return m_settings2; }
        void SetSetting2(uint8_t bit, bool on) { m_settings2 = uint8_t(on ? (m_settings2 | bit) : (m_settings2 & ~bit)); }
        const Size& GetMinSize() const { return m_minSize; }
        void SetMinSize(const Size& size) { m_minSize = size; }
        Static* GetTitle() const { return m_title; }
        Button* GetClose() const { return m_close; }
        Scroller* GetView() const { return m_view; }

    protected:
        ~Window() override;
        bool DoClose();
        // The next entry of a chain below this window, or null.
        static Region* NextEntry(FocusChain& chain, int position)
        {
            return position > 0 && position < FocusChain::kCapacity ? chain.entries[position] : nullptr;
        }
        // The screen corners of a rectangle in the parent's coordinates.
        void Corners(const Rect& rectangle, Point& topLeft, Point& bottomRight);

        int32_t m_edge = 0;
        uint8_t m_settings = kCaption | kFramed | kCloseable | kMoving | kResizeable;
        uint8_t m_settings2 = 0;
        Size m_minSize{1, 1};
        Size m_prevIcon{100, 100};
        Static* m_title = nullptr;
        Button* m_close = nullptr;
        Scroller* m_view = nullptr;
        SharedRef<CallBackBase> m_onClose;
        SharedRef<CallBackBase> m_doClose;
        std::vector<int32_t> m_snapY;
        std::vector<int32_t> m_snapX;
    };
}
