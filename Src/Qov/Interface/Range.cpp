/*
 * Implements three controls over a whole-number range: a progress bar, a spin with two step
 * buttons, and a slider with a thumb on a track. They share the total, the current position and
 * the displayed amount; the progress bar's value is the displayed amount, while spin and slider
 * use the current position and treat the displayed amount as the length of a window on the range.
 * Mouse input goes to the base control first, and a drag it leaves changes the value, calls the
 * update callback and redraws. The step buttons are child regions found by name, so they must
 * exist before they are wired or laid out.
 */
#include "Qov/Interface/Range.h"

#include "Qov/Interface/BitmapBorderResource.h"
#include "Qov/Interface/Button.h"
#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Dialog.h"
#include "Qov/Interface/RegionCache.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <algorithm>
#include <cstdio>

namespace Qov::UI
{
    namespace
    {
        const PooledString& DoIncName()
        {
            // Built on first use, so callers do not depend on the order in which static objects of
            // different files are made.
            static const PooledString name("DoInc");
            return name;
        }
        const PooledString& DoDecName()
        {
            static const PooledString name("DoDec");
            return name;
        }

        PooledString NumberText(int32_t value)
        {
            // The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes
            // are enough.
            char text[16];
            std::snprintf(text, sizeof text, "%d", value);
            return PooledString(text);
        }

        Point MousePosition()
        {
            Desktop* desktop = Desktop::Get();
            return desktop ? Point{desktop->GetMouseState().x, desktop->GetMouseState().y} : Point{0, 0};
        }

        // A part of a spin: a read-only button that repeats its "OnDown" while held.
        Region* MakeStepPart(const char* name, const char* text)
        {
            auto* part = new Button();
            part->SetDefaults();
            part->SetFlag(RegionFlag::kRepeatLeft | RegionFlag::kStreamRight | RegionFlag::kInternalPart, true);
            part->SetEditFlag(EditBox::kReadOnly, true);
            // FindParts and BindPartDown look the button up by this name.
            part->SetName(PooledString(name));
            part->SetTextQuiet(PooledString(text));
            return part;
        }
    }

    void ClampToMinimum(Rect& rectangle, int edge, const Size& minimum)
    {
        if (rectangle.width < minimum.width)
        {
            // Dragging the left edge must leave the right one in place: x 10 and width 2 under a
            // minimum of 4 become x 8 and width 4, with the right edge still at 12.
            if (edge & Edge::kLeft)
                rectangle.x -= minimum.width - rectangle.width;
            rectangle.width = minimum.width;
        }
        if (rectangle.height < minimum.height)
        {
            if (edge & Edge::kTop)
                rectangle.y -= minimum.height - rectangle.height;
            rectangle.height = minimum.height;
        }
    }

    void PlacePart(Region* part, const Rect& rectangle)
    {
        const Rect before = part->GetRect();
        if (before == rectangle)
            return;
        // The first call marks the old area and the last one the new area; without the first, the
        // part's old image could stay on screen.
        part->InvalidateWhenShown();
        part->SetRect(rectangle);
        if (before.width != rectangle.width || before.height != rectangle.height)
            part->OnResized();
        if (before.x != rectangle.x || before.y != rectangle.y)
            part->OnMoved();
        part->InvalidateWhenShown();
    }

    void ReportMissingPart(Region* owner, const char* part)
    {
        auto* dialog = dynamic_cast<Dialog*>(owner->GetTopLevel());
        const char* description = dialog && !dialog->GetDescriptionName().IsEmpty()
                                       ? dialog->GetDescriptionName().Text()
                                       : LoadingDescriptionName();
        Log::Print(Log::GetSource("Interface"), "Dialog description %s: %s %s has no part %s\n", description,
                   owner->GetClassName().Text(), owner->GetName().IsEmpty() ? "(unnamed)" : owner->GetName().Text(),
                   part);
    }

    // ---- Progress. ----

    Progress::Progress() { SetFlag(RegionFlag::kSticky, true); }

    Progress::~Progress() = default;

    void Progress::FireUpdate()
    {
        if (m_onUpdate)
            m_onUpdate->Invoke();
    }

    void Progress::FireUpdate(int32_t value)
    {
        if (m_onUpdate)
            m_onUpdate->Invoke(value);
    }

    PooledString Progress::GetTextValue() { return NumberText(m_displayed); }

    void Progress::SetInt(int32_t value)
    {
        // The highest value is one below the total: with a total of 20, 25 becomes 19. The inner
        // max keeps the upper bound from falling below 0, which std::clamp requires. The update
        // callback is not called for a value set here.
        m_displayed = std::clamp(value, 0, std::max(m_total - 1, 0));
        Redraw();
    }

    void Progress::SetCurrent(int32_t current)
    {
        m_current = current;
        Redraw();
    }

    void Progress::Increment()
    {
        // The sum is made in 64 bits so a value near the int32 limit cannot wrap. At the total
        // nothing changes, and neither callback nor redraw follows.
        const int32_t value = ClampToInt32(std::min<int64_t>(int64_t(m_displayed) + m_increment, m_total));
        if (value == m_displayed)
            return;
        m_displayed = value;
        FireUpdate();
        Redraw();
    }

    void Progress::Decrement()
    {
        const int32_t value = ClampToInt32(std::max<int64_t>(int64_t(m_displayed) - m_increment, 0));
        if (value == m_displayed)
            return;
        m_displayed = value;
        FireUpdate();
        Redraw();
    }

    void Progress::PageForward()
    {
        // The last position still shows a full window: total 20 and displayed 3 give 17, so paging
        // on from 16 stops at 17. The callback is called even when the position stays the same.
        const int64_t end = std::max<int64_t>(int64_t(m_total) - m_displayed, 0);
        m_current = ClampToInt32(std::min<int64_t>(int64_t(m_current) + m_displayed, end));
        FireUpdate(m_current);
        Redraw();
    }

    void Progress::PageBack()
    {
        m_current = ClampToInt32(std::max<int64_t>(int64_t(m_current) - m_displayed, 0));
        FireUpdate(m_current);
        Redraw();
    }

    Rect Progress::BarRect()
    {
        // 64-bit terms let size and value be multiplied before dividing, which keeps the precision
        // without overflow.
        const int64_t w = GetWidth(), h = GetHeight();
        const int64_t p = m_current, n = m_displayed, t = std::max(m_total, 1);
        switch (m_mode)
        {
        case kLeftToRight:
        {
            // A total of 1 would divide by 0: such a bar spans as if the total were 2.
            const int64_t d = std::max<int64_t>(t - 1, 1);
            // Both edges are rounded by themselves and the width is their difference, so the bar's
            // end does not drift by a pixel as it moves: width 100, total 11, current 2 and
            // displayed 5 give left 20 and width 50.
            const int64_t left = w * p / d;
            return Rect{ClampToInt32(left), 0, ClampToInt32(w * (p + n) / d - left), int32_t(h)};
        }
        case kRightToLeft:
        {
            // The size is the difference of two rounded edges and the bar is set against the right
            // side: width 100, total 10, current 0 and displayed 3 give 40 - 10 = 30, drawn from x
            // 70.
            const int64_t width = w * (n + p + 1) / t - w * (p + 1) / t;
            return Rect{ClampToInt32(w - width), 0, ClampToInt32(width), int32_t(h)};
        }
        case kTopToBottom:
        {
            const int64_t top = p * h / t;
            return Rect{0, ClampToInt32(top), int32_t(w), ClampToInt32((p + n) * h / t - top)};
        }
        case kBottomToTop:
        {
            const int64_t height = h * (p + n) / t - p * h / t;
            return Rect{0, ClampToInt32(h - height), int32_t(w), ClampToInt32(height)};
        }
        default:
            // Any other mode, kNoBar included, gets an empty bar, which DrawContent skips.
            return Rect{};
        }
    }

    void Progress::DrawContent(RegionCache* target, const Point& position, const Rect& clip)
    {
        auto* border = dynamic_cast<BitmapBorderResource*>(m_barBorder.Get());
        const Rect bar = BarRect();
        if (!border || !target || bar.width <= 0 || bar.height <= 0)
            return;
        border->Draw(target->GetPixels(), Rect{position.x + bar.x, position.y + bar.y, bar.width, bar.height}, clip);
    }

    bool Progress::OnLeftDown(FocusChain& chain, int position)
    {
        if (GControl::OnLeftDown(chain, position))
            return true;
        // The drag is measured from the value at the press, not from the last motion, so it is
        // recorded here and left alone during the drag.
        m_dragStart = m_displayed;
        SetFlag(RegionFlag::kWantsDragMotion, true);
        Redraw();
        return true;
    }

    bool Progress::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        if (GControl::OnLeftUp(chain, position, over))
            return true;
        SetFlag(RegionFlag::kWantsDragMotion, false);
        return true;
    }

    bool Progress::OnDragMotion(FocusChain& chain, int position, Point motion)
    {
        if (GControl::OnDragMotion(chain, position, motion))
            return true;
        const bool vertical = m_mode == kTopToBottom || m_mode == kBottomToTop;
        const int64_t length = vertical ? GetHeight() : GetWidth();
        // A drag over no length at all changes nothing.
        if (length <= 0)
            return true;
        const int64_t d = vertical ? motion.y : motion.x;
        // Motion counts from the press. With total 100 and a width of 200, moving 30 pixels right
        // gives a step of 15: a start of 40 becomes 55, or 25 when the bar runs right to left.
        const int64_t step = int64_t(m_total) * d / length;
        const bool forward = m_mode == kLeftToRight || m_mode == kTopToBottom;
        const int32_t value = ClampToInt32(std::clamp<int64_t>(m_dragStart + (forward ? step : -step), 0,
                                                          std::max<int64_t>(int64_t(m_total) - 1, 0)));
        if (value != m_displayed)
        {
            m_displayed = value;
            FireUpdate();
            Redraw();
        }
        return true;
    }

    void Progress::SetDefaults()
    {
        GControl::SetDefaults();
        SetRect(Rect{GetX(), GetY(), 100, 16});
        m_barBorder.Resolve(GetResourceDatabase());
        m_mode = kLeftToRight;
    }

    void Progress::SetDefaultLook() { SetLook(LookName()); }

    void Progress::ResolveGraphics()
    {
        m_barBorder.Resolve(GetResourceDatabase());
        GControl::ResolveGraphics();
    }

    void Progress::ApplyDefaultGraphics()
    {
        GControl::ApplyDefaultGraphics();
        const std::string base = DefaultName();
        // Only a border not already resolved gets the default, so one chosen earlier stays.
        if (!base.empty() && !m_barBorder.IsResolved())
            m_barBorder.ResolveName(DefaultDatabase(), base + ",bar.bmborder");
    }

    void Progress::SetBorder(int state, const char* name)
    {
        // State 3 is the bar's own border; the other states belong to the base control.
        if (state != 3)
            return GControl::SetBorder(state, name);
        m_barBorder.ResolveName(GetResourceDatabase(), std::string(name ? name : "") + ".bmborder");
        Redraw();
    }

    void Progress::SetBorders(const char* baseName)
    {
        GControl::SetBorders(baseName);
        m_barBorder.ResolveName(GetResourceDatabase(), std::string(baseName ? baseName : "") + ",bar.bmborder");
        Redraw();
    }

    void Progress::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnUpdate))
            m_onUpdate = SharedRef<CallBackBase>(callback);
        else
            Region::SetCallback(event, callback);
    }

    CallBackBase* Progress::GetCallback(const PooledString& event)
    {
        // The step callbacks are made when first asked for, then kept and returned again. They are
        // bound to this object, so they must not be called after it is destroyed.
        if (event == DoIncName())
        {
            if (!m_doInc)
                m_doInc = SharedRef<CallBackBase>::Adopt(new CallCpp<Progress>(this, &Progress::DoInc));
            return m_doInc.Get();
        }
        if (event == DoDecName())
        {
            if (!m_doDec)
                m_doDec = SharedRef<CallBackBase>::Adopt(new CallCpp<Progress>(this, &Progress::DoDec));
            return m_doDec.Get();
        }
        return GControl::GetCallback(event);
    }

    bool Progress::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        WriteText(item, Words::kBarBorder, m_barBorder.name, complete);
        WriteInt(item, Words::kDisplayed, m_displayed);
        WriteInt(item, Words::kIncrement, m_increment);
        WriteInt(item, Words::kTotal, m_total);
        WriteInt(item, Words::kCurrent, m_current);
        WriteInt(item, Words::kMode, m_mode);
        return GControl::SaveToItem(item, complete);
    }

    bool Progress::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        ReadGraphic(item, Words::kBarBorder, m_barBorder);
        ReadInt(item, Words::kDisplayed, m_displayed);
        ReadInt(item, Words::kIncrement, m_increment);
        int32_t total = m_total;
        if (ReadInt(item, Words::kTotal, total))
        {
            // Drawing and dragging divide by the total.
            if (total < 1)
            {
                Reject(Words::kTotal, "is below 1; 1 is used");
                total = 1;
            }
            m_total = total;
        }
        // Checked after both values have been read, because a new total may also be too small for
        // a displayed amount that was already there.
        if (m_displayed > m_total)
        {
            Reject(Words::kDisplayed, "is above the total; the total is used");
            m_displayed = m_total;
        }
        ReadInt(item, Words::kCurrent, m_current);
        ReadIntIn(item, Words::kMode, m_mode, kLeftToRight, kNoBar);
        return GControl::LoadFromItem(item, list);
    }

    void Progress::ClampResize(Rect& rectangle, int edge)
    {
        GControl::ClampResize(rectangle, edge);
        ClampToMinimum(rectangle, edge, Size{4, 4});
    }

    // ---- Spin. ----

    Spin::Spin() { SetFlag(RegionFlag::kTabStop, true); }

    PooledString Spin::GetTextValue() { return NumberText(m_current); }

    void Spin::SetInt(int32_t value)
    {
        m_current = std::clamp(value, 0, std::max(m_total - 1, 0));
        Redraw();
    }

    void Spin::Increment()
    {
        // The window must stay inside the range, so the position ends at total minus displayed:
        // with 20 and 3, stepping by 5 from 16 gives 17.
        const int64_t end = std::max<int64_t>(int64_t(m_total) - m_displayed, 0);
        const int32_t value = ClampToInt32(std::min<int64_t>(int64_t(m_current) + m_increment, end));
        if (value == m_current)
            return;
        m_current = value;
        FireUpdate();
        Redraw();
    }

    void Spin::Decrement()
    {
        const int32_t value = ClampToInt32(std::max<int64_t>(int64_t(m_current) - m_increment, 0));
        if (value == m_current)
            return;
        m_current = value;
        FireUpdate();
        Redraw();
    }

    void Spin::FindParts()
    {
        m_dec = GetChild(PooledString("Dec"), false);
        m_inc = GetChild(PooledString("Inc"), false);
    }

    bool Spin::BindPartDown(const char* part, CallBackBase* callback)
    {
        Region* found = GetChild(PooledString(part), false);
        if (!found)
            return false;
        found->SetCallback(W(Words::kOnDown), callback);
        return true;
    }

    bool Spin::WireParts()
    {
        // Whichever button exists is wired even when the other is missing; the result only says if
        // both were found. A slider ignores it, a spin reports it.
        FindParts();
        if (m_dec)
            m_dec->SetCallback(W(Words::kOnDown), GetCallback(DoDecName()));
        if (m_inc)
            m_inc->SetCallback(W(Words::kOnDown), GetCallback(DoIncName()));
        return m_dec && m_inc;
    }

    bool Spin::BindParts()
    {
        const bool bound = GControl::BindParts();
        if (!WireParts())
        {
            // With both buttons missing only Dec is named.
            ReportMissingPart(this, m_dec ? "Inc" : "Dec");
            return false;
        }
        return bound;
    }

    void Spin::SetDefaults()
    {
        Progress::SetDefaults();
        m_dec = MakeStepPart("Dec", "-");
        m_inc = MakeStepPart("Inc", "+");
        AddChild(m_dec);
        AddChild(m_inc);
        // The vertical mode puts Dec above Inc, and it has to be set before the layout below reads
        // it.
        m_mode = kTopToBottom;
        SetRect(Rect{GetX(), GetY(), 16, 32});
        // Named by class so that a Slider, which calls this method from its own SetDefaults, gets
        // the spin's layout here and not its override.
        Spin::OnResized();
    }

    void Spin::SetLook(const char* look)
    {
        Progress::SetLook(look);
        const std::string name = look ? look : "";
        // The cast gives null for a missing part, so a spin without buttons takes a look as well.
        if (auto* dec = dynamic_cast<Base*>(m_dec))
            dec->SetGraphicsName((name + "Dec").c_str());
        if (auto* inc = dynamic_cast<Base*>(m_inc))
            inc->SetGraphicsName((name + "Inc").c_str());
    }

    void Spin::OnResized()
    {
        GControl::OnResized();
        if (!m_dec || !m_inc)
            FindParts();
        if (!m_dec || !m_inc)
            return;
        const int32_t w = GetWidth(), h = GetHeight();
        if (m_mode == kTopToBottom || m_mode == kBottomToTop)
        {
            // The second button takes the odd pixel: a height of 33 splits into 16 and 17, leaving
            // no gap.
            m_dec->SetRect(Rect{0, 0, w, h / 2});
            m_inc->SetRect(Rect{0, h / 2, w, h - h / 2});
        }
        else
        {
            m_dec->SetRect(Rect{0, 0, w / 2, h});
            m_inc->SetRect(Rect{w / 2, 0, w - w / 2, h});
        }
        Redraw();
    }

    // ---- Slider. ----

    Slider::Slider()
    {
        m_displayed = 1;
        m_total = 1;
        m_increment = 1;
        m_current = 0;
        m_dragStart = 0;
        SetFlag(RegionFlag::kSticky, true);
    }

    bool Slider::BindParts()
    {
        // The step buttons are optional: without them a slider is a bare track with a thumb, a complete control
        // in its own right, so it binds what it has and logs nothing.
        GControl::BindParts();
        WireParts();
        return true;
    }

    void Slider::SetDefaults()
    {
        Spin::SetDefaults();
        // The spin's defaults made the buttons and a vertical box. The new size has to come before
        // SetMode, whose LayOut places the buttons by the current size.
        SetRect(Rect{GetX(), GetY(), 100, 12});
        for (Region* part : {m_dec, m_inc})
            if (auto* button = dynamic_cast<Button*>(part))
            {
                button->SetTextQuiet(PooledString(""));
                button->SetEditFlag(EditBox::kAutoSize, false);
            }
        SetMode(kLeftToRight);
        SetTotal(20);
        SetDisplayed(3);
    }

    void Slider::SetMode(int32_t mode)
    {
        Spin::SetMode(mode);
        LayOut();
    }

    void Slider::LayOut()
    {
        if (!m_dec || !m_inc)
            FindParts();
        if (!m_dec || !m_inc)
            return;
        const int32_t w = GetWidth(), h = GetHeight();
        // The buttons are squares with the shorter side of the slider: at 100 x 12, Dec is 12 x 12
        // at x 0 and Inc sits at x 88.
        const int32_t m = std::max(std::min(w, h), 0);
        m_dec->SetRect(Rect{0, 0, m, m});
        m_inc->SetRect(IsVertical() ? Rect{0, h - m, m, m} : Rect{w - m, 0, m, m});
        Redraw();
    }

    void Slider::OnResized()
    {
        GControl::OnResized();
        LayOut();
    }

    void Slider::ClampResize(Rect& rectangle, int edge)
    {
        GControl::ClampResize(rectangle, edge);
        // At 16 x 8 the two 8-pixel buttons meet and the track length is 0, a case OnDragMotion
        // handles.
        ClampToMinimum(rectangle, edge, IsVertical() ? Size{8, 16} : Size{16, 8});
    }

    Rect Slider::Track()
    {
        // A missing button counts as size 0, so the track then reaches that end of the slider.
        const int32_t decW = m_dec ? m_dec->GetWidth() : 0, decH = m_dec ? m_dec->GetHeight() : 0;
        const int32_t incW = m_inc ? m_inc->GetWidth() : 0, incH = m_inc ? m_inc->GetHeight() : 0;
        if (IsVertical())
            return Rect{0, decH, GetWidth(), GetHeight() - decH - incH};
        return Rect{decW, 0, GetWidth() - decW - incW, GetHeight()};
    }

    // Modes 1 and 3 measure from the near end as 0 and 2 do, so drawing, the hit test and the drag agree.
    Rect Slider::BarRect()
    {
        const Rect track = Track();
        const int64_t length = IsVertical() ? track.height : track.width;
        const int64_t t = std::max(m_total, 1);
        // Length 76, total 20, current 5 and displayed 3 give 5 * 76 / 20 = 19 and 8 * 76 / 20 =
        // 30, a thumb of 11 pixels. Dividing by the total itself puts the end of the last window
        // exactly at the end of the track.
        const int64_t from = int64_t(m_current) * length / t;
        const int64_t to = (int64_t(m_current) + m_displayed) * length / t;
        if (IsVertical())
            return Rect{track.x, ClampToInt32(track.y + from), track.width, ClampToInt32(to - from)};
        return Rect{ClampToInt32(track.x + from), track.y, ClampToInt32(to - from), track.height};
    }

    void Slider::DrawContent(RegionCache* target, const Point& position, const Rect& clip)
    {
        // This class's BarRect gives a thumb in every mode, so the mode without a bar has to be
        // caught here.
        if (m_mode != kNoBar)
            Progress::DrawContent(target, position, clip);
    }

    bool Slider::OnLeftDown(FocusChain& chain, int position)
    {
        if (GControl::OnLeftDown(chain, position))
            return true;
        if (m_mode != kNoBar)
        {
            const Rect thumb = BarRect();
            const Point screen = GetScreenPosition();
            const Point mouse = MousePosition();
            const int64_t at = IsVertical() ? int64_t(mouse.y) - screen.y : int64_t(mouse.x) - screen.x;
            const int64_t from = IsVertical() ? thumb.y : thumb.x;
            const int64_t to = from + (IsVertical() ? thumb.height : thumb.width);
            // A press beside the thumb moves one window towards the mouse and ends there; only a
            // press on the thumb, or any press in kNoBar mode, starts a drag. The thumb's end is
            // exclusive, so a press exactly at it pages forward.
            if (at < from)
            {
                PageBack();
                return true;
            }
            if (at >= to)
            {
                PageForward();
                return true;
            }
        }
        m_dragStart = m_current;
        SetFlag(RegionFlag::kWantsDragMotion, true);
        return true;
    }

    bool Slider::OnDragMotion(FocusChain& chain, int position, Point motion)
    {
        if (GControl::OnDragMotion(chain, position, motion))
            return true;
        const Rect track = Track();
        const int64_t length = IsVertical() ? track.height : track.width;
        // A slider at its minimum size has no track to drag along.
        if (length <= 0)
            return true;
        const int64_t d = IsVertical() ? motion.y : motion.x;
        const int64_t end = std::max<int64_t>(int64_t(m_total) - m_displayed, 0);
        // With total 20 and a track of 76 pixels, a motion of 19 pixels is 5 units, so a drag
        // begun at position 4 gives 9. The upper bound keeps the whole window inside the range.
        const int32_t value = ClampToInt32(std::clamp<int64_t>(int64_t(m_total) * d / length + m_dragStart, 0, end));
        if (value != m_current)
        {
            m_current = value;
            FireUpdate(m_current);
            Redraw();
        }
        return true;
    }
}

namespace Qov::PluginRegistration
{
    void RegisterInterfaceProgress(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Progress>(entry); }
    void RegisterInterfaceSpin(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Spin>(entry); }
    void RegisterInterfaceSlider(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Slider>(entry); }
}
