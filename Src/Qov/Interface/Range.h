#pragma once
// The range controls. UI::Progress draws a bar of the displayed length from the current position and lets the user
// drag its length; UI::Spin steps its current position with two button parts, "Dec" and "Inc"; UI::Slider is a
// Spin drawn as a scroll bar whose thumb can be dragged or paged.
#include "Qov/Interface/Controls.h"
#include "Qov/Interface/RegionFactory.h"

namespace Qov::UI
{
    // A 64-bit intermediate held to the 32-bit range.
    inline int32_t ClampToInt32(int64_t value)
    {
        return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
    }
    // Grows a rectangle being resized to a minimum size, keeping the edge that is not dragged in place.
    void ClampToMinimum(Rect& rectangle, int edge, const Size& minimum);
    // Moves and sizes a part of a composite control without touching its first-draw state (PendingDraw), so that
    // binding a description twice leaves the same flags to save; a new size is announced with OnResized.
    void PlacePart(Region* part, const Rect& rectangle);
    // One log line: a composite control lacks a part it binds (naming its dialog's description and the part).
    void ReportMissingPart(Region* owner, const char* part);

    class Progress : public GControl
    {
    public:
        enum Mode : int32_t
        {
            kLeftToRight = 0,
            kRightToLeft = 1,
            kTopToBottom = 2,
            kBottomToTop = 3,
            kNoBar = 4,
        };

        Progress();

        // ---- Region operations. ----
        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnLeftUp(FocusChain& chain, int position, bool over) override;
        bool OnDragMotion(FocusChain& chain, int position, Point motion) override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void ResolveGraphics() override;
        void ApplyDefaultGraphics() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        CallBackBase* GetCallback(const PooledString& event) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void ClampResize(Rect& rectangle, int edge) override;
        void DrawContent(RegionCache* target, const Point& position, const Rect& clip) override;
        void SetBorder(int state, const char* name) override;
        void SetBorders(const char* baseName) override;

        // ---- Value operations: the displayed length. ----
        int32_t GetInt() override { return m_displayed; }
        PooledString GetTextValue() override;
        void SetInt(int32_t value) override;

        // ---- Progress's own, in slot order. ----
        virtual void SetMode(int32_t mode) { m_mode = mode; }
        virtual void Increment();
        virtual void Decrement();
        virtual void SetTotal(int32_t total) { m_total = total < 1 ? 1 : total; }
        virtual void SetDisplayed(int32_t displayed) { m_displayed = displayed > m_total ? m_total : displayed; }
        virtual void PageForward();
        virtual void PageBack();

        // The looks from a graphics name ("Default" + name; a spin's parts name + "Inc" and name + "Dec").
        virtual void SetLook(const char* name) { SetGraphicsName(name); }
        // Stores the position without a check and redraws (the scroller follows its view with it).
        void SetCurrent(int32_t current);
        void SetIncrement(int32_t increment) { m_increment = increment; }
        int32_t GetMode() const { return m_mode; }
        int32_t GetTotal() const { return m_total; }
        int32_t GetDisplayed() const { return m_displayed; }
        int32_t GetCurrent() const { return m_current; }
        int32_t GetIncrement() const { return m_increment; }
        const GraphicRef& GetBarBorder() const { return m_barBorder; }
        // The rectangle the bar border covers, in the control's own coordinates (empty in mode 4).
        virtual Rect BarRect();

    protected:
        ~Progress() override;
        // Fires "OnUpdate", with the value as argument or without.
        void FireUpdate();
        void FireUpdate(int32_t value);
        bool DoInc()
        {
            Increment();
            return true;
        }
        bool DoDec()
        {
            Decrement();
            return true;
        }
        // The class name of the looks ("Progress", "Spin", "Slider").
        virtual const char* LookName() const { return "Progress"; }

        int32_t m_mode = kLeftToRight;
        int32_t m_displayed = 2;
        int32_t m_total = 10;
        int32_t m_current = 0;
        int32_t m_increment = 1;
        int32_t m_dragStart = 0;
        SharedRef<CallBackBase> m_onUpdate;
        GraphicRef m_barBorder;
        SharedRef<CallBackBase> m_doInc;
        SharedRef<CallBackBase> m_doDec;
    };

    class Spin : public Progress
    {
    public:
        Spin();

        bool BindParts() override;
        void SetDefaults() override;
        void OnResized() override;
        void DrawContent(RegionCache*, const Point&, const Rect&) override {}
        Rect BarRect() override { return Rect{}; }
        void SetLook(const char* name) override;

        // ---- The current position is the value. ----
        int32_t GetInt() override { return m_current; }
        PooledString GetTextValue() override;
        void SetInt(int32_t value) override;
        void Increment() override;
        void Decrement() override;

        // Binds the "OnDown" event of the part "Inc" or "Dec" to a callback; false without that part.
        bool BindPartDown(const char* part, CallBackBase* callback);
        Region* GetDecPart() const { return m_dec; }
        Region* GetIncPart() const { return m_inc; }

    protected:
        ~Spin() override = default;
        const char* LookName() const override { return "Spin"; }
        // Finds the two parts among the direct children.
        void FindParts();
        // Finds the parts and wires the "OnDown" of each found to its step command; true when both are there.
        bool WireParts();

        Region* m_dec = nullptr;
        Region* m_inc = nullptr;
    };

    class Slider : public Spin
    {
    public:
        Slider();

        bool BindParts() override;
        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnDragMotion(FocusChain& chain, int position, Point motion) override;
        void SetDefaults() override;
        void OnResized() override;
        void ClampResize(Rect& rectangle, int edge) override;
        void DrawContent(RegionCache* target, const Point& position, const Rect& clip) override;
        void SetMode(int32_t mode) override;

        bool IsVertical() const { return m_mode == kTopToBottom || m_mode == kBottomToTop; }
        // The track between the two parts, in the control's coordinates.
        Rect Track();
        // The thumb inside the track, in the control's coordinates.
        Rect BarRect() override;

    protected:
        ~Slider() override = default;
        const char* LookName() const override { return "Slider"; }
        // Places the two parts for the mode and the size.
        void LayOut();
    };
}
