#pragma once
// UI::EditBox: a text shown with a state icon, edited with a blinking caret while the box holds the key focus.
// UI::Static: an edit box that does not take the key focus by itself and shows several lines; the base of the
// buttons and switches.
#include "Qov/Interface/Controls.h"

#include <string>

namespace Qov
{
    class CursorSprite;
}

namespace Qov::UI
{
    class EditBox : public GControl
    {
    public:
        enum IconState
        {
            kIconNormal = 0,
            kIconFocus = 1,
            kIconDisabled = 2,
        };
        enum EditFlags : uint8_t
        {
            kAutoSize = 1u << 0,
            kEditing = 1u << 1,
            kCaretShown = 1u << 2,
            kReadOnly = 1u << 5,
            kMultiline = 1u << 6,
            kWordWrap = 1u << 7,
        };
        enum EditFlags2 : uint8_t
        {
            kWordDivision = 1u << 0,
        };
        static constexpr int32_t kBlinkInterval = 700;
        static constexpr int32_t kBlinkRestart = 1000;
        static constexpr int32_t kNoLimit = 0x7FFFFFFF;

        EditBox();

        // ---- Region operations. ----
        bool GotFocus(FocusChain& chain, int position) override;
        bool LostFocus(FocusChain& chain, int position) override;
        bool GotKeyFocus() override;
        bool LostKeyFocus() override;
        bool OnKeyDown(EventId code) override;
        bool OnChar(uint16_t character, EventId code) override;
        bool OnLeftDown(FocusChain& chain, int position) override;
        void EndEdit() override;
        bool OnTimer() override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void ResolveGraphics() override;
        void ApplyDefaultGraphics() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void Refresh() override;
        void ClampResize(Rect& rectangle, int edge) override;
        void SetDisabled(bool disabled) override;
        void FitToContent() override;
        void Dump(TextBuffer& out) override;
        void DrawContent(RegionCache* target, const Point& position, const Rect& clip) override;

        // ---- Value operations. ----
        bool GetBool() override;
        int32_t GetInt() override;
        float GetFloat() override;
        PooledString GetTextValue() override;
        void SetInt(int32_t value) override;
        void SetFloat(float value) override;
        void SetTextValue(const PooledString& text) override;
        void LoadValue() override;
        Size GetPreferredSize() override;

        // ---- EditBox's own, in slot order. ----
        virtual bool OnCommandKey(EventId) { return false; }
        virtual bool OnEditKey(EventId code);
        virtual void SetIcon(int state, const char* name);
        virtual void SetIcons(const char* baseName);
        virtual const std::string& GetDisplayedText();
        virtual void UpdateGraphics();
        virtual GraphicRef* CurrentIcon();
        virtual void CaretLeft();
        virtual void CaretRight();
        virtual void CaretHome();
        virtual void CaretEnd();
        virtual void InsertChar(uint16_t character);
        virtual void ClearText();
        virtual void DeleteToEnd();
        virtual void DeleteBack();
        virtual void DeleteForward();
        virtual void Commit();

        // Sets the text without writing a bound item.
        void SetTextQuiet(const PooledString& text);
        void SetAllowedChars(const char* characters) { m_allowed = characters ? characters : ""; }
        void SetMaxLength(int32_t length) { m_maxLength = length < 0 ? 0 : length; }
        int32_t GetMaxLength() const { return m_maxLength; }
        const std::string& GetEditText() const { return m_text; }
        int32_t GetCaret() const { return m_caret; }
        int32_t GetScroll() const { return m_scroll; }
        // The caret's place in pixels from the box's left edge, as the last measure left it.
        int32_t GetCaretPixel() const { return m_caretPixel; }
        bool IsEditing() const { return (m_editFlags & kEditing) != 0; }
        // Selects the whole text while the box edits, the caret at its end: a name the box proposes goes as soon as
        // the player types, and stays when the caret is moved or the box clicked first.
        void SelectAll();
        bool HasSelection() const { return m_selectionEnd > m_selectionStart; }
        int32_t GetSelectionStart() const { return m_selectionStart; }
        int32_t GetSelectionEnd() const { return m_selectionEnd; }
        bool IsCaretShown() const { return (m_editFlags & kCaretShown) != 0; }
        uint8_t GetEditFlags() const { return m_editFlags; }
        void SetEditFlag(uint8_t flag, bool on) { m_editFlags = uint8_t(on ? (m_editFlags | flag) : (m_editFlags & ~flag)); }
        Resource* GetCurrentIconResource() const { return m_currentIcon ? m_currentIcon->Get() : nullptr; }
        const GraphicRef& GetIcon(int state) const { return m_icons[state]; }
        // The caret shared by every edit box: present only while one box edits.
        static CursorSprite* GetCaretSprite();
        // Moves the caret to a character by pixel (the pointer's x from the box's left edge).
        void PlaceCaretAt(int32_t x);
        // The caret's pixel place and the scroll that keeps it inside the box.
        void MeasureCaret(const Rect* textRect);

    protected:
        ~EditBox() override;

        void StartEditing();
        void StopEditing();
        void AfterTextChange();
        void ClearSelection() { m_selectionStart = m_selectionEnd = 0; }
        // Removes the selected characters; the caret stands where they were.
        void DeleteSelection();
        void AutoSize();
        void RestartBlink();
        // The caret's shown bit and its sprite's layer together.
        void ShowCaret(bool shown);
        int TextFlags() const;
        // The width of one character and of n characters in the current icon's font.
        int32_t TextWidthN(const char* text, int n);

        GraphicRef m_icons[3];
        GraphicRef* m_currentIcon = nullptr;
        const std::string* m_displayed = nullptr;
        std::string m_text;
        std::string m_savedText;
        std::string m_allowed;
        int32_t m_maxLength = kNoLimit;
        int32_t m_caret = 0;
        int32_t m_offset = 0;
        int32_t m_scroll = 0;
        int32_t m_caretPixel = 0;
        // The selected characters, [start, end); empty when equal. Only while editing.
        int32_t m_selectionStart = 0;
        int32_t m_selectionEnd = 0;
        SharedRef<CallBackBase> m_onUpdate;
        SharedRef<CallBackBase> m_onAutoExpand;
        SharedRef<CallBackBase> m_onEscape;
        uint8_t m_editFlags = 0;
        uint8_t m_editFlags2 = 0;
    };

    class Static : public EditBox
    {
    public:
        Static();

        bool GotKeyFocus() override { return false; }
        void BeginEdit() override;
        void SetDefaultLook() override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;

        virtual int32_t GetTextHeight();

    protected:
        ~Static() override = default;
    };
}
