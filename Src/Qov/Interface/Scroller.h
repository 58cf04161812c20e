#pragma once
// UI::Scroller: a scrolling container. Its list view "ListView" shows a content area larger than itself and two
// sliders, "VSlider" and "HSlider", scroll it. The scroller lays the three out, shows each slider by its mode,
// keeps the sliders' ranges in step with the view and hands items, values, callbacks and drops to the view, so
// that it behaves towards its users like the list it holds.
#include "Qov/Interface/ListView.h"
#include "Qov/Interface/Range.h"

#include <vector>

namespace Qov::UI
{
    class Scroller : public GControl
    {
    public:
        enum Settings : uint8_t
        {
            kFramed = 1u << 0,
            kAutoResize = 1u << 1,
            kAutoArrange = 1u << 2,
            kLayingOut = 1u << 4,
        };
        // Slider modes.
        enum SliderMode : int32_t
        {
            kNeverShown = 0,
            kAlwaysShown = 1,
            kShownWhenNeeded = 2,
        };

        Scroller();

        // ---- Region operations. ----
        bool BindParts() override;
        void Refresh() override;
        void SetDefaults() override;
        void SetDefaultLook() override {}
        void FitToContent() override;
        void OnResized() override;
        void OnChildrenChanged(Region* child) override;
        void Relayout() override { OnResized(); }
        bool OnKeyDown(EventId code) override;
        bool GotKeyFocus() override;
        bool LostKeyFocus() override;
        bool AcceptDrop(DragPayload* payload, bool entering) override;
        void DragLeave(DragPayload* payload) override;
        void Drop(DragPayload* payload) override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        CallBackBase* GetCallback(const PooledString& event) override;
        void AdoptChild(Region* child) override;
        void ReleaseChild(Region* child) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;

        // ---- Values are the view's. ----
        bool GetBool() override;
        int32_t GetInt() override;
        float GetFloat() override;
        PooledString GetTextValue() override;
        void SetBool(bool value) override;
        void SetInt(int32_t value) override;
        void SetFloat(float value) override;
        void SetTextValue(const PooledString& text) override;

        // ---- Scroller's own, in slot order. ----
        virtual void LineUp();
        virtual void LineDown();
        virtual void LineLeft();
        virtual void LineRight();
        virtual Region* GetCurrentItem();

        // Pages the view by its height (nothing in a window's view).
        void PageUp();
        void PageDown();
        // Shows or hides the sliders by their modes and the view, then sets their ranges from the view.
        void UpdateSliders();
        // The looks from a graphics base name: the view's, and the sliders' from name + "Hor" and name + "Ver".
        void SetLook(const char* name);

        // ---- Items of the view. ----
        void RemoveItem(Region* region);
        void CollectItems(std::vector<Region*>& list);
        void SortItems(bool ascending, bool unique);
        void AppendItem(Region* region);
        void ClearItems();

        ListView* GetView() const { return m_view; }
        Slider* GetVSlider() const { return m_vslider; }
        Slider* GetHSlider() const { return m_hslider; }
        uint8_t GetSettings() const { return m_settings; }
        void SetSetting(uint8_t setting, bool on) { m_settings = uint8_t(on ? (m_settings | setting) : (m_settings & ~setting)); }
        int32_t GetSliderMode(bool vertical) const { return vertical ? m_sliderModes >> 4 : m_sliderModes & 0x0F; }
        void SetSliderMode(bool vertical, int32_t mode);
        // The margins: left, top, right, bottom.
        const int32_t* GetIndent() const { return m_indent; }
        void SetIndent(int32_t left, int32_t top, int32_t right, int32_t bottom);

    protected:
        ~Scroller() override = default;
        void ApplySliderModes();
        void LayOutSliders();
        bool FindParts();
        void RedrawIfDrawn();
        // A step of the view, the slider of its axis following.
        void Step(void (ListView::*step)(), bool vertical);
        bool DoLineUp()
        {
            LineUp();
            return true;
        }
        bool DoLineDown()
        {
            LineDown();
            return true;
        }
        bool DoLineLeft()
        {
            LineLeft();
            return true;
        }
        bool DoLineRight()
        {
            LineRight();
            return true;
        }

        Slider* m_vslider = nullptr;
        Slider* m_hslider = nullptr;
        ListView* m_view = nullptr;
        uint8_t m_settings = kAutoArrange;
        uint8_t m_sliderModes = 0x22;
        int32_t m_indent[4] = {0, 0, 0, 0};
        SharedRef<CallBackBase> m_lineUp;
        SharedRef<CallBackBase> m_lineDown;
        SharedRef<CallBackBase> m_lineLeft;
        SharedRef<CallBackBase> m_lineRight;
    };
}
