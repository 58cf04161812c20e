/*
 * Shows a list view through a window with a vertical and a horizontal slider, and keeps the three
 * in step. Slider movement goes straight to callbacks of the view, while the slider buttons and
 * the keys run commands of the scroller, which move the view. A change of size or content leads to
 * a pass that decides which sliders are shown, places them, resizes the view and sets the slider
 * ranges. Showing and placing parts can call back into the same code, so the kLayingOut setting is
 * held meanwhile and makes nested calls return early. The parts must exist and be bound before the
 * buttons work; item, value and drop calls are passed on to the view.
 */
#include "Qov/Interface/Scroller.h"

#include "Qov/Interface/ControlKeys.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"

#include <algorithm>
#include <map>
#include <string>

namespace Qov::UI
{
    namespace
    {
        // The returned reference stays valid when more names are added, since a map does not move
        // its entries. GetCallback relies on this when it keeps several of them in one table.
        const PooledString& Name(const char* text)
        {
            // The few part, command and key names of the scroller, interned once each.
            static std::map<std::string, PooledString> names;
            auto found = names.find(text);
            if (found == names.end())
                found = names.emplace(text, PooledString(text)).first;
            return found->second;
        }

        bool IsKey(EventId code, const char* name)
        {
            return KeyCode(EventCode(code)) == InputControlNames::Get().FindKey(Name(name));
        }

        // The slider starts hidden; ApplySliderModes or UpdateSliders shows it later, once the
        // mode and the content size are known.
        Slider* MakeSlider(const char* name, int32_t mode, const Rect& rect)
        {
            auto* slider = new Slider();
            slider->SetDefaults();
            slider->SetMode(mode);
            slider->SetName(PooledString(name));
            slider->SetFlag(RegionFlag::kInternalPart, true);
            slider->SetFlag(RegionFlag::kVisible, false);
            slider->SetRect(rect);
            slider->OnResized();
            return slider;
        }
    }

    Scroller::Scroller() { SetFlag(RegionFlag::kDropTarget, true); }

    // ---- Parts. ----

    bool Scroller::FindParts()
    {
        // A child with the right name but another class casts to null and so counts as missing.
        // The three pointers are assigned even when the result is false, which lets BindParts tell
        // which part is absent.
        m_view = dynamic_cast<ListView*>(GetChild(Name("ListView"), false));
        m_hslider = dynamic_cast<Slider*>(GetChild(Name("HSlider"), false));
        m_vslider = dynamic_cast<Slider*>(GetChild(Name("VSlider"), false));
        return m_view && m_hslider && m_vslider;
    }

    void Scroller::SetDefaults()
    {
        GControl::SetDefaults();
        SetRect(Rect{GetX(), GetY(), 100, 100});
        // The parts are made one after the other. Until the last pointer is set, UpdateSliders and
        // LayOutSliders return at once, so a layout call during AddChild does no harm.
        m_view = new ListView();
        m_view->SetDefaults();
        m_view->SetName(Name("ListView"));
        m_view->SetFlag(RegionFlag::kInternalPart, true);
        m_view->SetRect(Rect{0, 0, GetWidth(), GetHeight()});
        AddChild(m_view);
        m_vslider = MakeSlider("VSlider", Progress::kTopToBottom, Rect{0, 0, 12, GetHeight()});
        AddChild(m_vslider);
        m_hslider = MakeSlider("HSlider", Progress::kLeftToRight, Rect{0, 0, GetWidth(), 12});
        AddChild(m_hslider);
        // The slider calls the view directly when it moves; the scroller is not asked. The "Dec"
        // and "Inc" buttons are connected in BindParts.
        m_vslider->SetCallback(W(Words::kOnUpdate), m_view->GetCallback(Name("DoVUpdate")));
        m_hslider->SetCallback(W(Words::kOnUpdate), m_view->GetCallback(Name("DoHUpdate")));
        SetSetting(kFramed, true);
        FitToContent();
        // Comes after the parts are made, because SetLook skips a part that is still null.
        SetLook("Scroller");
    }

    void Scroller::SetLook(const char* name)
    {
        // The parts take names built from the base: "Scroller" gives "ScrollerView", "ScrollerHor"
        // and "ScrollerVer".
        const std::string base = name ? name : "";
        SetGraphicsName(base.c_str());
        if (m_view)
            m_view->SetGraphicsName((base + "View").c_str());
        if (m_hslider)
            m_hslider->SetLook((base + "Hor").c_str());
        if (m_vslider)
            m_vslider->SetLook((base + "Ver").c_str());
    }

    bool Scroller::BindParts()
    {
        // One missing part stops the binding before any callback is set, and the first one missing
        // is reported in the order view, horizontal, vertical.
        if (!FindParts())
        {
            ReportMissingPart(this, !m_view ? "ListView" : !m_hslider ? "HSlider" : "VSlider");
            return false;
        }
        m_hslider->SetCallback(W(Words::kOnUpdate), m_view->GetCallback(Name("DoHUpdate")));
        m_vslider->SetCallback(W(Words::kOnUpdate), m_view->GetCallback(Name("DoVUpdate")));
        // The buttons run the scroller's line commands and not the view's, because Step also sets
        // the slider to the new position and redraws.
        m_vslider->BindPartDown("Dec", GetCallback(W(Words::kLineUp)));
        m_vslider->BindPartDown("Inc", GetCallback(W(Words::kLineDown)));
        m_hslider->BindPartDown("Dec", GetCallback(Name("LineLeft")));
        m_hslider->BindPartDown("Inc", GetCallback(Name("LineRight")));
        ApplySliderModes();
        return GControl::BindParts();
    }

    void Scroller::Refresh()
    {
        GControl::Refresh();
        ApplySliderModes();
    }

    // Nothing is resized here: the flag tells OnResized to size the view to the scroller from then
    // on.
    void Scroller::FitToContent()
    {
        if (m_view)
            m_view->SetGroupFlag(Group::kAutoBounds, true);
    }

    CallBackBase* Scroller::GetCallback(const PooledString& event)
    {
        struct Command
        {
            const PooledString& name;
            // A reference to the member, so that a callback made through the table stays held by
            // the scroller after the table is gone.
            SharedRef<CallBackBase>& held;
            bool (Scroller::*member)();
        };
        const Command commands[] = {
            {W(Words::kLineUp), m_lineUp, &Scroller::DoLineUp},
            {W(Words::kLineDown), m_lineDown, &Scroller::DoLineDown},
            {Name("LineLeft"), m_lineLeft, &Scroller::DoLineLeft},
            {Name("LineRight"), m_lineRight, &Scroller::DoLineRight},
        };
        for (const Command& command : commands)
            if (event == command.name)
            {
                // Made at the first request and kept, so later requests for the same event get the
                // same object. The pointer returned is borrowed from the member.
                if (!command.held)
                    command.held = SharedRef<CallBackBase>::Adopt(new CallCpp<Scroller>(this, command.member));
                return command.held.Get();
            }
        return GControl::GetCallback(event);
    }

    void Scroller::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // Events are set on the view, which holds the items. GetCallback is not the counterpart:
        // it answers for the scroller's own commands and then asks the base.
        if (m_view)
            m_view->SetCallback(event, callback);
        else
            GControl::SetCallback(event, callback);
    }

    // ---- Sliders. ----

    void Scroller::SetSliderMode(bool vertical, int32_t mode)
    {
        const uint8_t value = uint8_t(std::clamp(mode, 0, 2));
        // Two modes share one byte, the vertical in the high four bits and the horizontal in the
        // low four. Vertical 1 with horizontal 2 is 0x12; setting one keeps the other. A mode of 5
        // is stored as 2.
        m_sliderModes = vertical ? uint8_t((m_sliderModes & 0x0F) | (value << 4)) : uint8_t((m_sliderModes & 0xF0) | value);
        ApplySliderModes();
    }

    void Scroller::SetIndent(int32_t left, int32_t top, int32_t right, int32_t bottom)
    {
        // The order left, top, right, bottom is also the one that is saved and loaded. The values
        // are just stored; the next layout uses them.
        m_indent[0] = left;
        m_indent[1] = top;
        m_indent[2] = right;
        m_indent[3] = bottom;
    }

    void Scroller::ApplySliderModes()
    {
        if (!m_vslider || !m_hslider)
            return;
        const bool arranged = (m_settings & kAutoArrange) != 0;
        m_vslider->SetFlag(RegionFlag::kScrollerPart, !arranged);
        m_hslider->SetFlag(RegionFlag::kScrollerPart, !arranged);
        for (bool vertical : {true, false})
        {
            Slider* slider = vertical ? m_vslider : m_hslider;
            const int32_t mode = GetSliderMode(vertical);
            // SetVisible is called just on a real change, which spares the layout that showing or
            // hiding may cause.
            if (mode == kNeverShown && slider->HasFlag(RegionFlag::kVisible))
                slider->SetVisible(false);
            else if (mode == kAlwaysShown && !slider->HasFlag(RegionFlag::kVisible))
                slider->SetVisible(true);
        }
        // The mode that depends on the content cannot be settled by the loop above, so
        // UpdateSliders decides it.
        if (GetSliderMode(true) == kShownWhenNeeded || GetSliderMode(false) == kShownWhenNeeded)
            UpdateSliders();
    }

    void Scroller::UpdateSliders()
    {
        // Returns while a layout is running, as SetVisible and PlacePart below may lead back here
        // through OnChildrenChanged or OnResized.
        if (!m_view || !m_vslider || !m_hslider || (m_settings & kLayingOut))
            return;
        const Size content = m_view->GetViewSize();
        const Point at = m_view->GetViewPosition();
        // Taken before any slider changes, so a side whose slider stays as it was keeps the size
        // the view was given.
        Size viewSize = m_view->GetSize();
        const bool design = IsDesignMode();
        // Where each slider begins does not depend on whether the other is shown: placed first, they tell how
        // far the view reaches beside each.
        LayOutSliders();
        // Set after LayOutSliders and not before, because that method does nothing while the
        // setting is on.
        SetSetting(kLayingOut, true);
        const bool hWhenNeeded = GetSliderMode(false) == kShownWhenNeeded;
        const bool vWhenNeeded = GetSliderMode(true) == kShownWhenNeeded;
        const bool hWas = m_hslider->HasFlag(RegionFlag::kVisible);
        const bool vWas = m_vslider->HasFlag(RegionFlag::kVisible);
        // A slider is needed when the content is larger than the view beside the other slider. Decided from no
        // slider shown, growing only, the choice never depends on the view's size as it was given: one decision
        // read off a view sized for the previous choice could keep a slider that the view no longer needs, and a
        // saved scroller would build into another; decided from the current choice, two sliders could take turns.
        bool hShown = hWhenNeeded ? false : hWas;
        bool vShown = vWhenNeeded ? false : vWas;
        // With a 100 by 100 scroller, sliders 12 thick and content of 95 by 150, the first pass
        // finds the height short and shows the vertical slider. The second has a width of 88 left,
        // less than 95, and shows the horizontal one. The third changes nothing and ends the loop;
        // the limit of four is a backstop.
        for (int pass = 0; pass < 4; ++pass)
        {
            const int32_t width = vShown ? m_vslider->GetX() : GetWidth();
            const int32_t height = hShown ? m_hslider->GetY() : GetHeight();
            // A view that is scrolled away from the start keeps its slider even when the content
            // would fit, so there is a way back. Design mode shows both sliders that are shown
            // when needed.
            const bool h = hWhenNeeded ? design || at.x > 0 || width < content.width : hShown;
            const bool v = vWhenNeeded ? design || at.y > 0 || height < content.height : vShown;
            if (h == hShown && v == vShown)
                break;
            hShown = h;
            vShown = v;
        }
        const bool hChanged = hShown != hWas, vChanged = vShown != vWas;
        if (hChanged)
            m_hslider->SetVisible(hShown);
        if (vChanged)
            m_vslider->SetVisible(vShown);
        // The sliders are placed again for their lengths, so that a slider shown anew ends the view where it begins.
        SetSetting(kLayingOut, false);
        // The setting is lifted for this one call, which would otherwise return at once and leave
        // the lengths of the previous choice.
        LayOutSliders();
        SetSetting(kLayingOut, true);
        // A horizontal slider takes height and a vertical one takes width, hence the crossed
        // pairs.
        if (hChanged)
            viewSize.height = hShown ? m_hslider->GetY() : GetHeight();
        if (vChanged)
            viewSize.width = vShown ? m_vslider->GetX() : GetWidth();
        PlacePart(m_view, Rect{m_view->GetX(), m_view->GetY(), viewSize.width, viewSize.height});
        // Follows PlacePart, since the displayed length is read from the view's new size.
        m_vslider->SetTotal(content.height);
        m_vslider->SetDisplayed(m_view->GetHeight());
        m_vslider->SetCurrent(at.y);
        m_hslider->SetTotal(content.width);
        m_hslider->SetDisplayed(m_view->GetWidth());
        m_hslider->SetCurrent(at.x);
        SetSetting(kLayingOut, false);
    }

    void Scroller::LayOutSliders()
    {
        if (!(m_settings & kAutoArrange) || (m_settings & kLayingOut) || !m_vslider || !m_hslider)
            return;
        SetSetting(kLayingOut, true);
        // The sums are made in 64 bits and clamped at the end, so extreme sizes or indents cannot
        // overflow. Inside this method W is the width and hides the word lookup of that name.
        const int64_t W = GetWidth(), H = GetHeight();
        const int64_t l = m_indent[0], t = m_indent[1], r = m_indent[2], b = m_indent[3];
        const int64_t sw = m_vslider->GetWidth(), sh = m_hslider->GetHeight();
        const bool vShown = m_vslider->HasFlag(RegionFlag::kVisible);
        const bool hShown = m_hslider->HasFlag(RegionFlag::kVisible);
        // Each slider's last row (or column) is the other's first one, or the one at the far margin.
        auto clamp = ClampToInt32;
        // For 100 by 100 with 12 thick sliders, no indents and both shown, the vertical slider
        // gets x 88 and height 100 - 12 + 1 = 89. It covers rows 0 to 88, and row 88 is where the
        // horizontal one begins.
        PlacePart(m_vslider, Rect{clamp(W - sw - r), clamp(t), clamp(sw),
                                  clamp(std::max<int64_t>(H - (hShown ? sh : 0) - b - t + 1, 0))});
        PlacePart(m_hslider, Rect{clamp(l), clamp(H - sh - b), clamp(std::max<int64_t>(W - (vShown ? sw : 0) - l - r + 1, 0)),
                                  clamp(sh)});
        SetSetting(kLayingOut, false);
    }

    void Scroller::OnResized()
    {
        GControl::OnResized();
        if (!m_view)
            return;
        // Without the flag the view keeps its size, and just the scroll position and the sliders
        // are brought up to date below.
        if (m_view->GetGroupFlags() & Group::kAutoBounds)
        {
            const Size content = m_view->GetViewSize();
            const Point at = m_view->GetViewPosition();
            // The 1 added matches the shared row or column in LayOutSliders: a width of 100
            // without indents gives 101, and 89 once a visible slider 12 wide is taken off.
            int64_t width = std::max<int64_t>(int64_t(GetWidth()) + 1 - m_indent[2] - m_indent[0], 0);
            int64_t height = std::max<int64_t>(int64_t(GetHeight()) + 1 - m_indent[3] - m_indent[1], 0);
            // Room for the sliders is taken off when the content, counted from the scroll
            // position, does not fit in one direction or the other. Both visible sliders are then
            // subtracted.
            if (width < int64_t(at.x) + content.width || height < int64_t(at.y) + content.height)
            {
                if (m_vslider && m_vslider->HasFlag(RegionFlag::kVisible))
                    width = std::max<int64_t>(width - m_vslider->GetWidth(), 0);
                if (m_hslider && m_hslider->HasFlag(RegionFlag::kVisible))
                    height = std::max<int64_t>(height - m_hslider->GetHeight(), 0);
            }
            if ((m_settings & kAutoArrange) && !(m_settings & kLayingOut))
            {
                // Held around PlacePart so that a call back from the view's resizing does not
                // start another layout; UpdateSliders at the end does that once.
                SetSetting(kLayingOut, true);
                PlacePart(m_view, Rect{m_indent[0], m_indent[1], ClampToInt32(width), ClampToInt32(height)});
                SetSetting(kLayingOut, false);
            }
        }
        // No empty space past the end of the content.
        const Size content = m_view->GetViewSize();
        Point at = m_view->GetViewPosition();
        const Point before = at;
        // Content 150 wide, scrolled to 80 in a view of 100, would leave 30 empty, so the position
        // goes back to 50. Content narrower than the view goes back to 0.
        if (content.width - at.x < m_view->GetWidth())
            at.x = std::max(0, content.width - m_view->GetWidth());
        if (content.height - at.y < m_view->GetHeight())
            at.y = std::max(0, content.height - m_view->GetHeight());
        if (at.x != before.x || at.y != before.y)
            m_view->SetViewPosition(at);
        // Last, so that the sliders are decided and set from the corrected position.
        UpdateSliders();
    }

    void Scroller::OnChildrenChanged(Region*) { UpdateSliders(); }

    // ---- Scrolling. ----

    void Scroller::RedrawIfDrawn()
    {
        // An empty region, one not drawn so far or one already waiting to be drawn needs no new
        // request.
        if (GetWidth() > 0 && GetHeight() > 0 && (GetStateWord() & RegionState::kDrawn) &&
            !HasFlag(RegionFlag::kPendingDraw))
            Invalidate();
    }

    void Scroller::Step(void (ListView::*step)(), bool vertical)
    {
        if (!m_view)
            return;
        (m_view->*step)();
        // Read back after the step, so the slider shows where the view really stopped, for
        // instance at the end of the content.
        if (Slider* slider = vertical ? m_vslider : m_hslider)
            slider->SetCurrent(vertical ? m_view->GetViewPosition().y : m_view->GetViewPosition().x);
        RedrawIfDrawn();
    }

    void Scroller::LineUp() { Step(&ListView::StepUp, true); }
    void Scroller::LineDown() { Step(&ListView::StepDown, true); }
    void Scroller::LineLeft() { Step(&ListView::StepLeft, false); }
    void Scroller::LineRight() { Step(&ListView::StepRight, false); }

    void Scroller::PageUp()
    {
        if (!m_view || (m_view->GetListFlags() & ListView::kNoScrolling))
            return;
        const Point at = m_view->GetViewPosition();
        // Moves up by one view height and stops at 0; the horizontal position is kept.
        m_view->SetViewPosition(Point{at.x, std::max(0, at.y - m_view->GetHeight())});
    }

    void Scroller::PageDown()
    {
        if (!m_view || (m_view->GetListFlags() & ListView::kNoScrolling))
            return;
        const Point at = m_view->GetViewPosition();
        const int64_t last = int64_t(m_view->GetViewSize().height) - m_view->GetHeight();
        // Content 250 high in a view of 100, scrolled to 100, would go to 200 but stops at 150,
        // the last full page. When the content is shorter than the view, the last position is
        // negative and the outer max makes it 0.
        const int64_t y = std::max<int64_t>(std::min<int64_t>(int64_t(at.y) + m_view->GetHeight(), last), 0);
        m_view->SetViewPosition(Point{at.x, int32_t(y)});
    }

    Region* Scroller::GetCurrentItem() { return m_view ? m_view->GetCurrentItem() : nullptr; }

    bool Scroller::OnKeyDown(EventId code)
    {
        // Key releases are refused, so one key stroke does not scroll twice. A key that is not
        // listed also gives false; a listed one counts as handled even if the view cannot move.
        if (!(code & EventBits::kDown))
            return false;
        if (IsKey(code, "KC_Up"))
            LineUp();
        else if (IsKey(code, "KC_Down"))
            LineDown();
        else if (IsKey(code, "KC_PgUp"))
            PageUp();
        else if (IsKey(code, "KC_PgDn"))
            PageDown();
        else
            return false;
        return true;
    }

    // ---- Forwarded to the view. ----

    bool Scroller::GotKeyFocus() { return m_view ? m_view->GotKeyFocus() : GControl::GotKeyFocus(); }
    bool Scroller::LostKeyFocus() { return m_view ? m_view->LostKeyFocus() : GControl::LostKeyFocus(); }

    bool Scroller::AcceptDrop(DragPayload* payload, bool entering)
    {
        return m_view ? m_view->AcceptDrop(payload, entering) : GControl::AcceptDrop(payload, entering);
    }

    void Scroller::DragLeave(DragPayload* payload)
    {
        if (m_view)
            m_view->DragLeave(payload);
    }

    void Scroller::Drop(DragPayload* payload)
    {
        if (m_view)
            m_view->Drop(payload);
    }

    void Scroller::AdoptChild(Region* child)
    {
        // Children given to the scroller become items of the view, not siblings of the sliders.
        if (m_view)
            m_view->AdoptChild(child);
        else
            GControl::AdoptChild(child);
    }

    void Scroller::ReleaseChild(Region* child)
    {
        if (m_view)
            m_view->ReleaseChild(child);
        else
            GControl::ReleaseChild(child);
        // The content may have shrunk, so a slider may no longer be needed.
        UpdateSliders();
    }

    // The value of a scroller is that of its view; without a view the getters give false, zero or
    // an empty text and the setters do nothing.
    bool Scroller::GetBool() { return m_view ? m_view->GetBool() : false; }
    int32_t Scroller::GetInt() { return m_view ? m_view->GetInt() : 0; }
    float Scroller::GetFloat() { return m_view ? m_view->GetFloat() : 0.0f; }
    PooledString Scroller::GetTextValue() { return m_view ? m_view->GetTextValue() : PooledString(); }

    void Scroller::SetBool(bool value)
    {
        if (m_view)
            m_view->SetBool(value);
    }

    void Scroller::SetInt(int32_t value)
    {
        if (m_view)
            m_view->SetInt(value);
    }

    void Scroller::SetFloat(float value)
    {
        if (m_view)
            m_view->SetFloat(value);
    }

    void Scroller::SetTextValue(const PooledString& text)
    {
        if (m_view)
            m_view->SetTextValue(text);
    }

    void Scroller::RemoveItem(Region* region)
    {
        if (m_view)
            m_view->RemoveChild(region);
    }

    void Scroller::CollectItems(std::vector<Region*>& list)
    {
        if (m_view)
            m_view->CollectItems(list);
    }

    void Scroller::SortItems(bool ascending, bool unique)
    {
        if (m_view)
            m_view->Sort(ascending, unique);
    }

    void Scroller::AppendItem(Region* region)
    {
        if (m_view)
            m_view->AppendItem(region);
    }

    void Scroller::ClearItems()
    {
        if (!m_view)
            return;
        m_view->Clear();
        // Clearing changes the content size, so the sliders are decided again at once.
        UpdateSliders();
    }

    // ---- Description keys. ----

    bool Scroller::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        // These keys are written whether or not `complete` is set; the flag is merely passed on to
        // the base.
        WriteBool(item, Words::kFramed, (m_settings & kFramed) != 0);
        WriteBool(item, Words::kAutoResize, (m_settings & kAutoResize) != 0);
        WriteBool(item, Words::kAutoArrange, (m_settings & kAutoArrange) != 0);
        WriteInt(item, Words::kVerticalSliderMode, GetSliderMode(true));
        WriteInt(item, Words::kHorizontalSliderMode, GetSliderMode(false));
        item.AddChild(W(Words::kIndent).Handle())->SetInt4(m_indent);
        return GControl::SaveToItem(item, complete);
    }

    bool Scroller::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        for (auto [key, bit] : {std::pair{Words::kFramed, kFramed}, std::pair{Words::kAutoResize, kAutoResize},
                                std::pair{Words::kAutoArrange, kAutoArrange}})
        {
            // Starts from the present setting, and a key that is not read leaves that setting
            // alone.
            bool on = (m_settings & bit) != 0;
            if (ReadBool(item, key, on))
                SetSetting(bit, on);
        }
        int32_t mode = GetSliderMode(true);
        // The byte is written directly instead of through SetSliderMode, so no layout runs in the
        // middle of loading; BindParts applies the modes once the parts are found. The range 0 to
        // 2 keeps the shifted value inside its four bits.
        if (ReadIntIn(item, Words::kVerticalSliderMode, mode, 0, 2))
            m_sliderModes = uint8_t((m_sliderModes & 0x0F) | (mode << 4));
        mode = GetSliderMode(false);
        if (ReadIntIn(item, Words::kHorizontalSliderMode, mode, 0, 2))
            m_sliderModes = uint8_t((m_sliderModes & 0xF0) | mode);
        const ConfigNode* indent = item.FindChild(W(Words::kIndent).Handle());
        if (!indent->IsEmpty())
        {
            // Anything but an array of four whole numbers is rejected and the present indents
            // stay; the rest of the item is still loaded.
            if (indent->GetKind() == ConfigValueKind::IntArray && indent->GetArrayCount() == 4)
                indent->GetInt4(m_indent);
            else
                Reject(Words::kIndent, "does not hold four numbers");
        }
        return GControl::LoadFromItem(item, list);
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceScroller(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Scroller>(entry); }
}
