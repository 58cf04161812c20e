/*
 * Implements an editable text field and the static text derived from it. Key focus starts editing;
 * keys and characters then change m_text at m_caret, MeasureCaret works out the scroll and the
 * caret's place, and DrawContent draws the text moved by that scroll. Enter and loss of focus
 * write the text to the bound value, while Esc first puts the old text back. All boxes share a
 * single caret sprite, so it belongs to whichever box is editing. The flag kEditing governs most
 * of this: caret, selection and automatic growth do nothing without it.
 */
#include "Qov/Interface/EditBox.h"

#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/Interface/Canvas.h"
#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/CursorSprite.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/IconResource.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/Interface/SelectionBox.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Qov::UI
{
    namespace
    {
        // The caret of the box that edits; only one box holds the key focus at a time.
        std::unique_ptr<CursorSprite>& Caret()
        {
            static std::unique_ptr<CursorSprite> caret;
            return caret;
        }

        struct EditKeys
        {
            KeyCode esc, back, enter, home, left, right, end, del;
        };

        const EditKeys& Keys()
        {
            // The values fill EditKeys in the order its members are declared, so a change to one
            // list has to be made in the other too. The lookup by name happens once, at the first
            // use.
            static const EditKeys keys = [] {
                const InputControlNames& names = InputControlNames::Get();
                auto key = [&](const char* name) { return names.FindKey(PooledString(name)); };
                return EditKeys{key("KC_Esc"),  key("KC_Back"),  key("KC_Enter"), key("KC_Home"),
                                key("KC_Left"), key("KC_Right"), key("KC_End"),   key("KC_Del")};
            }();
            return keys;
        }

        std::string TextOf(const PooledString& text) { return text.IsEmpty() ? std::string() : std::string(text.Text()); }

        // Lets the measuring code work with a font reference even when the box has no icon to
        // supply one.
        FontHandle& NoFont()
        {
            static FontHandle none;
            return none;
        }

        // Where the icon starts its text, right of the box's left edge.
        int32_t TextStart(IconResource* icon)
        {
            int32_t offset = 0;
            // The offset is read only while the icon is locked, and each successful lock is paired
            // with an unlock. An icon that is null or cannot be locked counts as offset 0.
            if (icon && icon->Lock(0) == RES_OK)
            {
                offset = icon->GetTextOffset().x;
                icon->Unlock();
            }
            return offset;
        }
    }

    EditBox::EditBox()
    {
        // Both pointers lead into this object: to its normal icon and, unless m_displayed is
        // pointed elsewhere, to its own text.
        m_currentIcon = &m_icons[kIconNormal];
        m_displayed = &m_text;
        SetFlag(RegionFlag::kTabStop, true);
    }

    EditBox::~EditBox()
    {
        // A box destroyed while editing would leave its timer running and the caret on the screen.
        // The test matters because the caret is shared: a box that is not editing must not remove
        // the caret of another.
        if (IsEditing())
        {
            if (Desktop* desktop = Desktop::Get())
                desktop->KillTimer(this);
            Caret().reset();
        }
    }

    CursorSprite* EditBox::GetCaretSprite() { return Caret().get(); }

    // ---- Graphics. ----

    GraphicRef* EditBox::CurrentIcon()
    {
        // The order decides: a disabled box shows the disabled picture even while it has the
        // focus.
        if (HasFlag(RegionFlag::kDisabled))
            return &m_icons[kIconDisabled];
        if (HasFlag(RegionFlag::kFocus))
            return &m_icons[kIconFocus];
        return &m_icons[kIconNormal];
    }

    void EditBox::UpdateGraphics()
    {
        // Taken before m_currentIcon changes. The resources are compared, not the references, so
        // two states that fell back to the same picture cause no redraw.
        Resource* before = GetCurrentIconResource();
        m_currentIcon = CurrentIcon();
        if (GetCurrentIconResource() != before)
            Redraw();
        if (UpdateBorder())
            Redraw();
    }

    void EditBox::SetIcon(int state, const char* name)
    {
        // Other states have no slot in m_icons, so they are ignored.
        if (state < 0 || state > 2)
            return;
        m_icons[state].ResolveName(GetResourceDatabase(), std::string(name ? name : "") + ".icon");
        // Run after each change so that a state without a picture of its own shows the normal one.
        m_icons[kIconFocus].FallBackTo(m_icons[kIconNormal]);
        m_icons[kIconDisabled].FallBackTo(m_icons[kIconNormal]);
        UpdateGraphics();
        Redraw();
    }

    // A base name "Field" looks for "Field.icon", "Field,focus.icon" and "Field,disable.icon".
    // Only the first is really needed, as the other two fall back to it.
    void EditBox::SetIcons(const char* baseName)
    {
        const std::string base = baseName ? baseName : "";
        ResourceDatabase* database = GetResourceDatabase();
        m_icons[kIconNormal].ResolveName(database, base + ".icon");
        m_icons[kIconFocus].ResolveName(database, base + ",focus.icon");
        m_icons[kIconDisabled].ResolveName(database, base + ",disable.icon");
        m_icons[kIconFocus].FallBackTo(m_icons[kIconNormal]);
        m_icons[kIconDisabled].FallBackTo(m_icons[kIconNormal]);
        UpdateGraphics();
    }

    void EditBox::SetDefaults()
    {
        GControl::SetDefaults();
        ResourceDatabase* database = GetResourceDatabase();
        for (GraphicRef& icon : m_icons)
            icon.Resolve(database);
    }

    void EditBox::SetDefaultLook()
    {
        m_text = "Edit";
        SetGraphicsName("EditBox");
    }

    void EditBox::ResolveGraphics()
    {
        ResourceDatabase* database = GetResourceDatabase();
        for (GraphicRef& icon : m_icons)
            icon.Resolve(database);
        GControl::ResolveGraphics();
    }

    void EditBox::ApplyDefaultGraphics()
    {
        GControl::ApplyDefaultGraphics();
        const std::string base = DefaultName();
        // In the order of the icon indexes: normal, focus, disabled.
        static const char* const kSuffixes[3] = {".icon", ",focus.icon", ",disable.icon"};
        if (!base.empty())
            for (int state = 0; state < 3; ++state)
                if (!m_icons[state].IsResolved())
                    m_icons[state].ResolveName(DefaultDatabase(), base + kSuffixes[state]);
        // Comes after the default names were tried: a default focus or disabled picture is
        // preferred to the box's normal one.
        m_icons[kIconFocus].FallBackTo(m_icons[kIconNormal]);
        m_icons[kIconDisabled].FallBackTo(m_icons[kIconNormal]);
        m_currentIcon = CurrentIcon();
    }

    // ---- Keys, events and descriptions. ----

    void EditBox::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnUpdate))
            m_onUpdate = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnAutoExpand))
            m_onAutoExpand = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnEscape))
            m_onEscape = SharedRef<CallBackBase>(callback);
        else
            Region::SetCallback(event, callback); // the drag events are not an edit box's
    }

    bool EditBox::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        WriteText(item, Words::kText, PooledString(m_text.c_str()), complete);
        WriteBool(item, Words::kReadOnly, m_editFlags & kReadOnly);
        WriteText(item, Words::kNormal, m_icons[kIconNormal].name, complete);
        WriteText(item, Words::kFocus, m_icons[kIconFocus].name, complete);
        WriteText(item, Words::kDisabled, m_icons[kIconDisabled].name, complete);
        return GControl::SaveToItem(item, complete);
    }

    bool EditBox::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        PooledString text;
        if (ReadText(item, Words::kText, text))
            m_text = TextOf(text);
        bool readOnly = (m_editFlags & kReadOnly) != 0;
        if (ReadBool(item, Words::kReadOnly, readOnly))
            SetEditFlag(kReadOnly, readOnly);
        ReadGraphic(item, Words::kNormal, m_icons[kIconNormal]);
        ReadGraphic(item, Words::kFocus, m_icons[kIconFocus]);
        ReadGraphic(item, Words::kDisabled, m_icons[kIconDisabled]);
        const bool loaded = GControl::LoadFromItem(item, list);
        // Run once the base class has loaded its part. It has an effect only on a box that is
        // being edited, where the caret must fit the new text.
        if (loaded)
            AfterTextChange();
        return loaded;
    }

    void EditBox::Refresh()
    {
        GControl::Refresh();
        OnResized();
    }

    void EditBox::ClampResize(Rect& rectangle, int edge)
    {
        GControl::ClampResize(rectangle, edge);
        // Keeps a box at least 8 wide and 4 high, so that it cannot be dragged down to nothing.
        rectangle.width = std::max(rectangle.width, 8);
        rectangle.height = std::max(rectangle.height, 4);
    }

    void EditBox::SetDisabled(bool disabled)
    {
        GControl::SetDisabled(disabled);
        UpdateGraphics();
        Redraw();
    }

    void EditBox::Dump(TextBuffer& out)
    {
        GControl::Dump(out);
        out.AppendFormat(" - Index: %d Offset: %d\n", m_caret, m_offset);
    }

    // This focus changes the picture only; editing starts with the key focus. The flag is set
    // before UpdateGraphics, which chooses the icon by it.
    bool EditBox::GotFocus(FocusChain& chain, int position)
    {
        SetFlag(RegionFlag::kFocus, true);
        const bool answer = GControl::GotFocus(chain, position);
        UpdateGraphics();
        return answer;
    }

    bool EditBox::LostFocus(FocusChain& chain, int position)
    {
        SetFlag(RegionFlag::kFocus, false);
        const bool answer = Base::LostFocus(chain, position);
        UpdateGraphics();
        return answer;
    }

    // ---- Values. ----

    bool EditBox::GetBool() { return GetTextValue() == W(Words::kTrue); }

    // Reads the number at the start of the text: "12px" gives 12, and a text that starts with no
    // number gives 0.
    int32_t EditBox::GetInt() { return int32_t(std::strtol(TextOf(GetTextValue()).c_str(), nullptr, 10)); }

    float EditBox::GetFloat() { return std::strtof(TextOf(GetTextValue()).c_str(), nullptr); }

    // A bound box answers with the bound value, so text still being typed appears here only after
    // Commit or StopEditing has written it.
    PooledString EditBox::GetTextValue() { return IsBound() ? m_item->ToString() : PooledString(m_text.c_str()); }

    void EditBox::SetTextValue(const PooledString& text)
    {
        GControl::SetTextValue(text);
        m_text = TextOf(text);
        AfterTextChange();
        Redraw();
    }

    // Changes the text without GControl::SetTextValue; DropDown uses this to show a choice before
    // it is committed.
    void EditBox::SetTextQuiet(const PooledString& text)
    {
        m_text = TextOf(text);
        AfterTextChange();
        Redraw();
    }

    void EditBox::SetInt(int32_t value)
    {
        // Enough for the longest value: "-2147483648" has 11 characters and the closing zero makes
        // 12.
        char text[16];
        std::snprintf(text, sizeof text, "%d", value);
        m_text = text;
        AfterTextChange();
        Redraw();
    }

    void EditBox::SetFloat(float value)
    {
        // The largest float has 39 digits before the point; with sign, point, two decimals and the
        // closing zero that makes 44 characters.
        char text[64];
        std::snprintf(text, sizeof text, "%0.2f", double(value));
        m_text = text;
        AfterTextChange();
        Redraw();
    }

    void EditBox::LoadValue()
    {
        if (IsBound())
            m_text = TextOf(m_item->ToString());
    }

    // ---- Editing. ----

    const std::string& EditBox::GetDisplayedText() { return IsEditing() || !m_displayed ? m_text : *m_displayed; }

    // Gives 1 for several lines, adds 2 for word wrap and a further 4 when kWordDivision is off: a
    // multi-line, wrapped text has 3 with it and 7 without. While editing the answer is 0, because
    // the caret and its scroll are worked out along a single line.
    int EditBox::TextFlags() const
    {
        if (IsEditing())
            return 0;
        int flags = (m_editFlags & kMultiline) ? 1 : 0;
        if (m_editFlags & kWordWrap)
            flags |= (m_editFlags2 & kWordDivision) ? 2 : 6;
        return flags;
    }

    int32_t EditBox::TextWidthN(const char* text, int n)
    {
        auto* icon = dynamic_cast<IconResource*>(GetCurrentIconResource());
        return (icon ? icon->GetFont() : NoFont()).TextWidthN(text, n);
    }

    // Takes the larger need of the normal and the focus picture, so that a box sized by it has
    // room for either. Without icons the result is 0 by 0, which FitToContent takes as nothing to
    // fit.
    Size EditBox::GetPreferredSize()
    {
        Size size{0, 0};
        const std::string& text = GetDisplayedText();
        const int flags = (m_editFlags & kMultiline) ? 1 : 0;
        for (const GraphicRef* ref : {&m_icons[kIconNormal], &m_icons[kIconFocus]})
            if (auto* icon = dynamic_cast<IconResource*>(ref->Get()))
            {
                const Size need = icon->SizeFor(flags, text.c_str());
                size.width = std::max(size.width, need.width);
                size.height = std::max(size.height, need.height);
            }
        return size;
    }

    void EditBox::FitToContent()
    {
        const Size size = GetPreferredSize();
        if (size.width > 0 && size.height > 0)
            Resize(size);
    }

    void EditBox::AutoSize()
    {
        // Wrapped text fits itself to the width of the box, so there is no width to grow to.
        if (!(m_editFlags & kAutoSize) || (m_editFlags & kWordWrap))
            return;
        const Size preferred = GetPreferredSize();
        // The box only grows, in each direction by itself: 100 by 12 with a preferred size of 80
        // by 24 becomes 100 by 24. Deleting text does not shrink it.
        const Size grown{std::max(GetWidth(), preferred.width), std::max(GetHeight(), preferred.height)};
        if (grown.width != GetWidth() || grown.height != GetHeight())
            Resize(grown);
    }

    // To be called after m_text has changed. It pulls the caret back inside a shorter text, drops
    // the selection and lets the box grow; outside editing there is nothing to adjust.
    void EditBox::AfterTextChange()
    {
        if (!IsEditing())
            return;
        m_caret = std::min<int32_t>(m_caret, int32_t(m_text.size()));
        // A selection belongs to the text it was made over; the editing keys take it away before they change it.
        ClearSelection();
        AutoSize();
    }

    void EditBox::SelectAll()
    {
        if (!IsEditing())
            return;
        m_selectionStart = 0;
        m_selectionEnd = int32_t(m_text.size());
        m_caret = m_selectionEnd;
        MeasureCaret(nullptr);
        Redraw();
    }

    void EditBox::DeleteSelection()
    {
        const int32_t length = int32_t(m_text.size());
        // The limits are copied and clamped before ClearSelection. As the end is held at or above
        // the start, the erased length cannot be negative. "abcdef" with 2 to 4 selected becomes
        // "abef" with the caret at 2.
        const int32_t start = std::clamp(m_selectionStart, 0, length);
        const int32_t end = std::clamp(m_selectionEnd, start, length);
        ClearSelection();
        m_text.erase(size_t(start), size_t(end - start));
        m_caret = start;
        AfterTextChange();
    }

    // Finds the scroll that keeps the caret in view and places the sprite. DrawContent passes the
    // box, and the offsets then follow the icon's justification; the key handlers pass null, and
    // plain text widths from the left are used.
    void EditBox::MeasureCaret(const Rect* textRect)
    {
        if (!IsEditing())
            return;
        const int32_t w = GetWidth();
        int32_t c, t, l = 0;
        auto* icon = dynamic_cast<IconResource*>(GetCurrentIconResource());
        FontHandle& font = icon ? icon->GetFont() : NoFont();
        const int length = int(m_text.size());
        if (textRect)
        {
            const int just = icon ? int(icon->GetTextJustification()) : 0;
            c = font.CaretOffset(*textRect, just, m_text.c_str(), m_caret);
            t = font.CaretOffset(*textRect, just, m_text.c_str(), length);
            // The lowest scroll allowed. It falls below 0 when justification puts the first
            // character left of the box, so that the start of the text can still be reached.
            l = std::min(0, font.CaretOffset(*textRect, just, m_text.c_str(), 0));
        }
        else
        {
            c = font.TextWidthN(m_text.c_str(), m_caret);
            t = font.TextWidthN(m_text.c_str(), length);
        }
        // An empty text has nothing to scroll, but its caret still belongs where the first character will go.
        if (length == 0)
            m_scroll = 0;
        else
        {
            // Keeps the caret between a quarter and three quarters of the width where the text
            // allows. With width 100, scroll 0, the caret at 120 and the text ending at 130, the
            // scroll becomes 45 and is cut to 130 - 100 + 3 = 33; the caret then stands at 87.
            if (c - m_scroll > 3 * w / 4)
            {
                m_scroll = c - 3 * w / 4;
                m_scroll = std::min(m_scroll, t - w + 3);
            }
            // Moving left works the same way: with scroll 33 and the caret at 40 the scroll drops
            // to 15. With the caret at 10 it would be -15, and the lowest scroll below stops it at
            // 0.
            if (c < m_scroll + w / 4)
                m_scroll = c - w / 4;
            if (m_scroll < l)
                m_scroll = l;
        }
        m_caretPixel = c - m_scroll;
        if (CursorSprite* caret = Caret().get())
        {
            // The icon draws its text moved by its text offset: the caret stands where the text does.
            const Point screen = GetScreenPosition();
            caret->SetPosition(Point{screen.x + TextStart(icon) + c - m_scroll, screen.y + GetHeight()});
        }
    }

    // Shows the caret at once and starts the pause anew, so that it does not blink out while keys
    // are being pressed.
    void EditBox::RestartBlink()
    {
        if (Desktop* desktop = Desktop::Get())
            desktop->RestartTimer(this, kBlinkRestart);
        ShowCaret(true);
    }

    // The flag and the sprite's canvas change together; OnTimer reads the flag to know which way
    // to switch.
    void EditBox::ShowCaret(bool shown)
    {
        SetEditFlag(kCaretShown, shown);
        if (CursorSprite* caret = Caret().get())
            if (Canvas* canvas = caret->GetCanvas())
                canvas->SetEnabled(shown);
    }

    void EditBox::StartEditing()
    {
        Desktop* desktop = Desktop::Get();
        // A read-only box refuses editing only in the desktop state named by Words::kNormal; in
        // other states its text can be edited.
        if (desktop && (m_editFlags & kReadOnly) && desktop->GetState() &&
            desktop->GetState()->GetName() == W(Words::kNormal))
            return;
        if (IsEditing())
            return;
        // Esc needs this copy only for an unbound box; a bound one reads its value again.
        if (!IsBound())
            m_savedText = m_text;
        ClearSelection();
        // Set before the calls below, since AutoSize is followed by MeasureCaret, which returns at
        // once for a box that is not editing.
        SetEditFlag(kEditing, true);
        if (desktop)
            desktop->SetTimer(this, kBlinkInterval);
        Caret() = std::make_unique<CursorSprite>();
        bool found = false;
        if (auto* dialog = dynamic_cast<Dialog*>(GetTopLevel()); dialog && dialog->GetDatabase() &&
                                                                   !dialog->GetDescriptionName().IsEmpty())
        {
            // Looks for a cursor next to the dialog's own description: "menus/main" leads to
            // "menus/Edit.cursor", and a name without a slash to "Edit.cursor". If that is not
            // found, the desktop's own database is asked.
            std::string folder = dialog->GetDescriptionName().Text();
            const size_t slash = folder.find_last_of('/');
            folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
            found = Caret()->SetCursor(GetResourceDatabase(), (folder + "Edit.cursor").c_str());
        }
        if (!found && desktop)
            Caret()->SetCursor(desktop->GetResourceDatabase(), "Edit.cursor");
        ShowCaret(true);
        m_caret = int32_t(m_text.size());
        // Growing comes before measuring, because the scroll depends on the width of the box.
        AutoSize();
        MeasureCaret(nullptr);
        Redraw();
    }

    void EditBox::StopEditing()
    {
        if (IsEditing())
        {
            // Ending the edit keeps what was typed and writes it to the bound value. Esc is no
            // exception: it puts the old text into m_text before it gets here.
            m_savedText = m_text;
            if (IsBound())
                SetTextValue(PooledString(m_text.c_str()));
            AfterTextChange();
        }
        if (Desktop* desktop = Desktop::Get())
            desktop->KillTimer(this);
        Caret().reset();
        m_caret = 0;
        m_scroll = 0;
        ClearSelection();
        SetEditFlag(kEditing, false);
        SetEditFlag(kCaretShown, false);
        Redraw();
    }

    // Answers true even when StartEditing refuses a read-only box.
    bool EditBox::GotKeyFocus()
    {
        StartEditing();
        return true;
    }

    bool EditBox::LostKeyFocus()
    {
        StopEditing();
        return true;
    }

    void EditBox::EndEdit() { LostKeyFocus(); }

    // Each tick turns the caret on or off. False keeps the blinking going; true is the answer once
    // the box no longer edits.
    bool EditBox::OnTimer()
    {
        Redraw();
        if (!IsEditing())
            return true;
        ShowCaret(!IsCaretShown());
        return false;
    }

    bool EditBox::OnKeyDown(EventId code)
    {
        if (!(code & EventBits::kDown))
            return false;
        // Key releases were turned away above. The editing keys have a meaning only while the box
        // edits; otherwise the key is offered as a command.
        return IsEditing() ? OnEditKey(code) : OnCommandKey(code);
    }

    // Handles the keys that move, delete, commit or cancel, and answers false for the rest.
    // Printable characters are inserted by OnChar.
    bool EditBox::OnEditKey(EventId code)
    {
        const KeyCode key = KeyCode(EventCode(code));
        const bool ctrl = (code & EventBits::kCtrl) != 0;
        const EditKeys& keys = Keys();
        Desktop* desktop = Desktop::Get();
        if (key == keys.esc)
        {
            ClearSelection();
            // Fired before the old text is put back, so m_text still holds what was typed while
            // the handler runs.
            Fire(m_onEscape);
            m_text = IsBound() ? TextOf(m_item->ToString()) : m_savedText;
            m_caret = 0;
            Redraw();
            // The focus may be held by another region on behalf of this box, as DropDown does for
            // its field. There is then no focus of its own to give up, and editing is stopped
            // directly.
            if (desktop && desktop->GetKeyFocus() == this)
                desktop->SetKeyFocus(nullptr);
            else
                StopEditing();
            return true;
        }
        if (key == keys.enter)
        {
            Commit();
            return true;
        }
        const bool deletes = key == keys.back || key == keys.del;
        const bool moves = key == keys.home || key == keys.left || key == keys.right || key == keys.end;
        // Checked first: with a selection, Back and Del remove just that, whether Ctrl is held or
        // not.
        if (deletes && HasSelection())
            DeleteSelection();
        else if (moves)
        {
            // Moving the caret keeps the selected text and ends the selection.
            ClearSelection();
            if (key == keys.home)
                CaretHome();
            else if (key == keys.left)
                CaretLeft();
            else if (key == keys.right)
                CaretRight();
            else
                CaretEnd();
        }
        else if (key == keys.back)
        {
            // Ctrl with Back clears the whole text, including what stands right of the caret. At
            // the start of the text neither form does anything.
            if (m_caret > 0)
                ctrl ? ClearText() : DeleteBack();
        }
        else if (key == keys.del)
        {
            // Ctrl with Del removes only what follows the caret; at the end of the text there is
            // nothing to remove.
            if (m_caret < int32_t(m_text.size()))
                ctrl ? DeleteToEnd() : DeleteForward();
        }
        else
            return false;
        // Reached by every editing key that was handled here, after the text and the caret have
        // their new values, so the scroll is worked out from the final state.
        MeasureCaret(nullptr);
        Redraw();
        RestartBlink();
        return true;
    }

    bool EditBox::OnChar(uint16_t character, EventId)
    {
        if (!IsEditing())
            return false;
        // 127 is the control character for delete: it is consumed but not inserted, since
        // OnEditKey does the deleting.
        if (character == 127)
            return true;
        // An empty m_allowed lets every character through. Codes above 0xFF are refused before the
        // cast, which would cut 0x141 down to 0x41 and take it for "A".
        if (!m_allowed.empty() && (character > 0xFF || m_allowed.find(char(character)) == std::string::npos))
            return false;
        // What is typed takes the place of the selection.
        if (HasSelection() && character != 0 && character <= 0xFF)
            DeleteSelection();
        // Any selection is gone by now, so a text that was at its maximum length has room again
        // for the character that replaces it.
        InsertChar(character);
        MeasureCaret(nullptr);
        RestartBlink();
        return true;
    }

    bool EditBox::OnLeftDown(FocusChain& chain, int position)
    {
        // The caret moves only when the box is first in the chain or is itself the entry at this
        // position; the base class gets the click in either case.
        if (position == 0 || chain.entries[position] == this)
        {
            const Point screen = GetScreenPosition();
            int32_t x = 0;
            if (Desktop* desktop = Desktop::Get())
                x = desktop->GetMouseState().x - screen.x;
            ClearSelection();
            PlaceCaretAt(x);
            Redraw();
            RestartBlink();
        }
        return GControl::OnLeftDown(chain, position);
    }

    // Puts the caret at the character boundary nearest to x, which counts from the left edge of
    // the box. The scroll is added because the text is drawn that far to the left.
    void EditBox::PlaceCaretAt(int32_t x)
    {
        const std::string& text = GetDisplayedText();
        int32_t sum = 0;
        const int length = int(text.size());
        for (int i = 0; i < length; ++i)
        {
            const int32_t width = TextWidthN(text.c_str() + i, 1);
            // Half a character decides the side. With characters 10 wide and no scroll, x 14 is
            // below 15 and gives position 1, while x 16 gives 2. A click beyond the last half
            // leaves the loop and goes to the end.
            if (x + m_scroll < sum + width / 2)
            {
                m_caret = i;
                return;
            }
            sum += width;
        }
        m_caret = length;
    }

    // The four caret moves change m_caret alone and keep it within the text; the caller measures
    // and redraws.
    void EditBox::CaretLeft() { m_caret = std::max(0, m_caret - 1); }

    void EditBox::CaretRight() { m_caret = std::min<int32_t>(int32_t(m_text.size()), m_caret + 1); }

    void EditBox::CaretHome() { m_caret = 0; }

    void EditBox::CaretEnd() { m_caret = int32_t(m_text.size()); }

    void EditBox::InsertChar(uint16_t character)
    {
        // A full text, a zero and codes above 0xFF are dropped without a report, as the text holds
        // one byte for each character.
        if (int64_t(m_text.size()) >= m_maxLength || character == 0 || character > 0xFF)
            return;
        // Inserting at an iterator outside the string is undefined, so the caret is brought into
        // range first.
        m_caret = std::clamp<int32_t>(m_caret, 0, int32_t(m_text.size()));
        m_text.insert(m_text.begin() + m_caret, char(character));
        // Moved on before AfterTextChange, which limits the caret to the length that already
        // includes the new character.
        ++m_caret;
        AfterTextChange();
        Redraw();
    }

    void EditBox::ClearText()
    {
        m_text.clear();
        m_caret = 0;
        AfterTextChange();
    }

    void EditBox::DeleteToEnd()
    {
        if (m_caret < int32_t(m_text.size()))
            m_text.erase(size_t(m_caret));
        AfterTextChange();
    }

    // Steps back and deletes forward: "abc" with the caret at 2 becomes "ac" with the caret at 1.
    void EditBox::DeleteBack()
    {
        if (m_caret <= 0)
            return;
        --m_caret;
        DeleteForward();
    }

    void EditBox::DeleteForward()
    {
        if (m_caret < int32_t(m_text.size()))
            m_text.erase(size_t(m_caret), 1);
        AfterTextChange();
    }

    // Writes the value first, then ends the editing, either by giving up the key focus or, when
    // another region holds it, directly.
    void EditBox::Commit()
    {
        SetTextValue(PooledString(m_text.c_str()));
        Desktop* desktop = Desktop::Get();
        if (desktop && desktop->GetKeyFocus() == this)
            desktop->SetKeyFocus(nullptr);
        else
            StopEditing();
        // Fired after the value is written and the focus dealt with, so the handler can read the
        // committed text.
        Fire(m_onUpdate);
        m_caret = 0;
        m_scroll = 0;
        Redraw();
    }

    void EditBox::DrawContent(RegionCache* target, const Point& position, const Rect& clip)
    {
        auto* icon = dynamic_cast<IconResource*>(GetCurrentIconResource());
        if (!icon || !target)
            return;
        const Rect box{position.x, position.y, GetWidth(), GetHeight()};
        // Measured again with the real box, because the icon's justification shifts the text; the
        // drawing below uses the resulting scroll.
        if (IsEditing())
            MeasureCaret(&box);
        // The clip is cut to the box at the left and right, so that scrolled text does not show
        // beside it. If nothing remains, nothing is drawn.
        const int32_t left = std::max(clip.x, box.x);
        const int32_t right = std::min(clip.x + clip.width, box.x + box.width);
        if (right <= left)
            return;
        const Rect inner{left, clip.y, right - left, clip.height};
        // The picture stays on the box; only the text moves left by the scroll (the offset the icon gives a
        // pressed text, here to the left).
        icon->Draw(target->GetPixels(), box, inner, Point{-m_scroll, 0}, TextFlags(), GetDisplayedText().c_str());
        if (IsEditing() && HasSelection())
        {
            // Over the selected characters, with the air of the frame's own width on either side.
            const int just = int(icon->GetTextJustification());
            FontHandle& font = icon->GetFont();
            // Starts from the same text offset and scroll as the caret in MeasureCaret, so that
            // the frame and the caret stay in line.
            const int32_t start = box.x + TextStart(icon) - m_scroll;
            const int32_t from = start + font.CaretOffset(box, just, m_text.c_str(), m_selectionStart) - 2;
            const int32_t to = start + font.CaretOffset(box, just, m_text.c_str(), m_selectionEnd) + 2;
            // The frame leaves 2 free at the top and bottom, 16 of a box 20 high, and is cut to
            // the visible part of the box when the selection runs beyond it.
            SelectionBox::DrawInto(target->GetPixels(), Rect{from, box.y + 2, to - from, box.height - 4},
                                   Rect::Intersect(box, inner));
        }
    }

    // ---- Static. ----

    Static::Static()
    {
        SetFlag(RegionFlag::kTabStop, false);
        m_editFlags |= kAutoSize | kMultiline;
        // Has an effect only together with kWordWrap, as TextFlags shows.
        m_editFlags2 |= kWordDivision;
    }

    // Starts editing without asking the desktop for the key focus. StartEditing's refusal of
    // read-only boxes applies here as well.
    void Static::BeginEdit()
    {
        StartEditing();
        UpdateGraphics();
    }

    void Static::SetDefaultLook()
    {
        m_text = "Static";
        SetGraphicsName("Static");
    }

    bool Static::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        WriteBool(item, Words::kMultiline, m_editFlags & kMultiline);
        WriteBool(item, Words::kWordWrap, m_editFlags & kWordWrap);
        WriteBool(item, Words::kWordDivision, m_editFlags2 & kWordDivision);
        return EditBox::SaveToItem(item, complete);
    }

    bool Static::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        bool on = false;
        if (ReadBool(item, Words::kMultiline, on))
        {
            // Wrapping needs several lines, so turning those off takes the wrap away too.
            SetEditFlag(kMultiline, on);
            if (!on)
                SetEditFlag(kWordWrap, false);
        }
        if (ReadBool(item, Words::kWordWrap, on))
        {
            // Read second, so it wins a conflict: a description with multi-line off and wrap on
            // ends with both on.
            SetEditFlag(kWordWrap, on);
            if (on)
                SetEditFlag(kMultiline, true);
        }
        if (ReadBool(item, Words::kWordDivision, on))
            m_editFlags2 = uint8_t(on ? (m_editFlags2 | kWordDivision) : (m_editFlags2 & ~kWordDivision));
        return EditBox::LoadFromItem(item, list);
    }

    // The height the text needs at the present width, as the larger answer of the normal and the
    // focus picture; 0 when neither has an icon.
    int32_t Static::GetTextHeight()
    {
        int32_t height = 0;
        int flags = (m_editFlags & kMultiline) ? 1 : 0;
        if (m_editFlags & kWordWrap)
            flags |= 2;
        for (const GraphicRef* ref : {&m_icons[kIconNormal], &m_icons[kIconFocus]})
            if (auto* icon = dynamic_cast<IconResource*>(ref->Get()))
                height = std::max(height, icon->HeightFor(flags, m_text.c_str(), GetWidth()));
        return height;
    }
}
