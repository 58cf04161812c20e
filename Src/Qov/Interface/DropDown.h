#pragma once
// UI::DropDown: an edit field with a toggle button that opens a list of choices below it, floating above the
// dialog through the desktop's pop-up container; choosing a line fills the field. UI::RollUp: a window with one more
// title-bar button that rolls it up to its title bar and down again in a short animation.
#include "Qov/Interface/Window.h"

namespace Qov::UI
{
    class DropDown : public GControl
    {
    public:
        static constexpr int32_t kDefaultMaxHeight = 100;
        // The list shows this many field heights before it is opened (and measured) for real.
        static constexpr int32_t kClosedListLines = 6;

        DropDown();

        // ---- Region operations. ----
        bool GotKeyFocus() override;
        bool LostKeyFocus() override;
        bool OnKeyDown(EventId code) override;
        bool OnChar(uint16_t character, EventId code) override;
        void ClosePopup() override;
        bool BindParts() override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void OnResized() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        CallBackBase* GetCallback(const PooledString& event) override;
        void ReleaseChild(Region* child) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;

        // ---- The text is the edit part's. ----
        PooledString GetTextValue() override;
        void SetTextValue(const PooledString& text) override;

        // ---- DropDown's own. ----
        void Open();
        void Close();
        bool IsOpen() const { return (m_flags & kOpen) != 0; }
        int32_t GetMaxHeight() const { return m_maxHeight; }
        void SetMaxHeight(int32_t height) { m_maxHeight = height; }
        EditBox* GetEdit() const { return m_edit; }
        Switch* GetButton() const { return m_button; }
        Scroller* GetList() const { return m_list; }

    protected:
        ~DropDown() override;
        bool DoToggle();
        bool DoSelectItem();

    private:
        enum Flags : uint8_t
        {
            kOpen = 1u << 0,
        };

        int32_t m_maxHeight = kDefaultMaxHeight;
        EditBox* m_edit = nullptr;
        Switch* m_button = nullptr;
        Scroller* m_list = nullptr;
        SharedRef<CallBackBase> m_onUpdate;
        uint8_t m_flags = 0;
        SharedRef<CallBackBase> m_doToggle;
        SharedRef<CallBackBase> m_doSelectItem;
    };

    class RollUp : public Window
    {
    public:
        // The pause between two steps of the animation, in milliseconds.
        static constexpr int32_t kStepInterval = 33;
        // What stays of the window below its title while rolled up.
        static constexpr int32_t kRolledMargin = 10;

        RollUp();

        bool OnTimer() override;
        bool BindParts() override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void OnResized() override;
        void ClampResize(Rect& rectangle, int edge) override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        CallBackBase* GetCallback(const PooledString& event) override;
        void ReleaseChild(Region* child) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;

        // Starts rolling up when down (or rolling down), down when up (or rolling up).
        bool DoRollUp();
        bool IsRolledUp() const { return (m_flags & kRolledUp) != 0; }
        int32_t GetOldHeight() const { return m_oldHeight; }
        Button* GetRollUpButton() const { return m_rollUp; }

    protected:
        ~RollUp() override;

    private:
        enum Flags : uint8_t
        {
            kRolledUp = 1u << 0,
        };
        // The height the window keeps while rolled up.
        int32_t RolledHeight() const;
        // Changes the height without laying the parts out again.
        void SetHeightInPlace(int32_t height);

        Button* m_rollUp = nullptr;
        uint8_t m_flags = 0;
        int32_t m_oldHeight = 0;
        Rect m_oldFrame{0, 0, 0, 0};
        SharedRef<CallBackBase> m_onRollUp;
        SharedRef<CallBackBase> m_doRollUp;
    };
}
