/*
 * Implements the clickable controls: a push button, a switch with separate on and off looks, and
 * the radio and check variants that differ in default look and in group selection. Mouse and focus
 * handlers first offer the event to the base class, then change m_pressed or the on flag, refresh
 * the graphics and fire callbacks. The picture shown is chosen by CurrentBorder and CurrentIcon
 * from the disabled, pressed, focus and on states. Pictures are resolved by name, and gaps are
 * filled from related states, so the base class's pictures have to be settled before those derived
 * from them.
 */
#include "Qov/Interface/Button.h"

#include "Qov/Interface/ControlKeys.h"
#include "Qov/Interface/Desktop.h"
#include "Qov/Interface/Group.h"
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

namespace Qov::UI
{
    namespace
    {
        constexpr uint8_t kButtonsHeld = 1 | 2; // left or right

        // Without a desktop no button counts as held.
        bool MouseButtonHeld()
        {
            Desktop* desktop = Desktop::Get();
            return desktop && (desktop->GetMouseState().buttons & kButtonsHeld) != 0;
        }

        std::string TextOf(const PooledString& text) { return text.IsEmpty() ? std::string() : std::string(text.Text()); }
    }

    // ---- Button. ----

    Button::Button() { SetFlag(RegionFlag::kDragSource, true); }

    // Fills a missing pressed picture from the focus look when default graphics are applied, and
    // from the normal look otherwise. The pictures of Static must be settled by then, because they
    // are the source.
    void Button::PressedFallbacks(bool defaults)
    {
        m_pressedIcon.FallBackTo(defaults ? m_icons[kIconFocus] : m_icons[kIconNormal]);
        m_pressedBorder.FallBackTo(defaults ? m_borders[kBorderFocus] : m_borders[kBorderNormal]);
    }

    // A press that Static has handled ends here only if Here() is false for this control;
    // otherwise the button goes down as well. OnDown fires at each such press, even if m_pressed
    // was already set, while the graphics are refreshed only on the change.
    bool Button::OnLeftDown(FocusChain& chain, int position)
    {
        if (Static::OnLeftDown(chain, position) && !Here(chain, position, this))
            return true;
        Fire(m_onDown);
        if (!m_pressed)
        {
            m_pressed = true;
            UpdateGraphics();
        }
        return true;
    }

    // Only lifts the button; OnClick is fired by the click handlers. If focus was lost in the
    // meantime, m_pressed is already false and nothing has to be refreshed.
    bool Button::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        if (Static::OnLeftUp(chain, position, over))
            return true;
        if (m_pressed)
        {
            m_pressed = false;
            UpdateGraphics();
        }
        return true;
    }

    bool Button::OnLeftClick(FocusChain& chain, int position)
    {
        if (Static::OnLeftClick(chain, position))
            return true;
        Fire(m_onClick);
        return true;
    }

    bool Button::OnLeftDoubleClick(FocusChain& chain, int position)
    {
        if (Static::OnLeftDoubleClick(chain, position))
            return true;
        // The same callback as for a single click, so a quick second click repeats the action.
        Fire(m_onClick);
        return true;
    }

    // Together with LostFocus this makes the button rise when the pointer slides off and sink when
    // it comes back, with no callback fired by either. Sticky buttons do not sink again this way.
    // m_pressed is set before the base call so that a picture chosen during that call already
    // reflects it.
    bool Button::GotFocus(FocusChain& chain, int position)
    {
        // The pointer came back onto the button while a mouse button is held.
        if (!m_pressed && !HasFlag(RegionFlag::kSticky) && MouseButtonHeld())
            m_pressed = true;
        return Static::GotFocus(chain, position);
    }

    bool Button::LostFocus(FocusChain& chain, int position)
    {
        m_pressed = false;
        return Static::LostFocus(chain, position);
    }

    // Enter acts as a click without the pressed look. Other keys return false, which leaves them
    // unhandled.
    bool Button::OnCommandKey(EventId code)
    {
        // The key is looked up once, at the first call, and kept for all buttons.
        static const KeyCode enter = InputControlNames::Get().FindKey(PooledString("KC_Enter"));
        if (KeyCode(EventCode(code)) != enter)
            return false;
        Fire(m_onClick);
        return true;
    }

    // Disabled goes before pressed, and pressed before whatever Static chooses from the remaining
    // states. The result points into this object and is not owned by the caller.
    GraphicRef* Button::CurrentBorder()
    {
        if (HasFlag(RegionFlag::kDisabled))
            return &m_borders[kBorderDisabled];
        if (m_pressed)
            return &m_pressedBorder;
        return Static::CurrentBorder();
    }

    GraphicRef* Button::CurrentIcon()
    {
        if (HasFlag(RegionFlag::kDisabled))
            return &m_icons[kIconDisabled];
        if (m_pressed)
            return &m_pressedIcon;
        return Static::CurrentIcon();
    }

    void Button::SetDefaults()
    {
        Static::SetDefaults();
        m_pressedBorder.Resolve(GetResourceDatabase());
        m_pressedIcon.Resolve(GetResourceDatabase());
    }

    void Button::SetDefaultLook()
    {
        m_text = "Button";
        SetGraphicsName("Button");
    }

    // The fallbacks come last because they draw on the normal pictures, which
    // Static::ResolveGraphics settles.
    void Button::ResolveGraphics()
    {
        m_pressedBorder.Resolve(GetResourceDatabase());
        m_pressedIcon.Resolve(GetResourceDatabase());
        Static::ResolveGraphics();
        PressedFallbacks(false);
    }

    void Button::ApplyDefaultGraphics()
    {
        Static::ApplyDefaultGraphics();
        const std::string base = DefaultName();
        // Without a base name there is nothing to look up and the fallbacks alone apply. With
        // "Button" as the base, the pressed icon is looked up as "Button,press.icon"; a picture
        // that is already resolved is kept.
        if (!base.empty())
        {
            if (!m_pressedIcon.IsResolved())
                m_pressedIcon.ResolveName(DefaultDatabase(), base + ",press.icon");
            if (!m_pressedBorder.IsResolved())
                m_pressedBorder.ResolveName(DefaultDatabase(), base + ",press.bmborder");
        }
        PressedFallbacks(true);
        // The current pictures are chosen again, since the pressed ones may have changed after
        // Static made its choice.
        m_currentBorder = CurrentBorder();
        m_currentIcon = CurrentIcon();
    }

    // Shared by the setters for a single state: "Ok" with ".icon" is looked up as "Ok.icon", and a
    // null name counts as empty. The fallbacks run after the look-up so that a name that was not
    // found can still get a picture, and the graphics are chosen after that.
    void Button::SetPicture(GraphicRef& picture, const char* name, const char* kind)
    {
        picture.ResolveName(GetResourceDatabase(), std::string(name ? name : "") + kind);
        Fallbacks();
        UpdateGraphics();
        Redraw();
    }

    void Button::SetBorder(int state, const char* name)
    {
        // The pressed state is handled here because its picture lies outside the arrays of Static;
        // other states are passed on.
        if (state != kPressedState)
            return Static::SetBorder(state, name);
        SetPicture(m_pressedBorder, name, ".bmborder");
    }

    // Derives the pressed name from the base name, as in "Ok,press.bmborder", and uses the normal
    // border if that is not found. Static goes first because it supplies that normal border.
    void Button::SetBorders(const char* baseName)
    {
        Static::SetBorders(baseName);
        m_pressedBorder.ResolveName(GetResourceDatabase(), std::string(baseName ? baseName : "") + ",press.bmborder");
        PressedFallbacks(false);
    }

    void Button::SetIcon(int state, const char* name)
    {
        if (state != kPressedState)
            return Static::SetIcon(state, name);
        SetPicture(m_pressedIcon, name, ".icon");
    }

    void Button::SetIcons(const char* baseName)
    {
        Static::SetIcons(baseName);
        m_pressedIcon.ResolveName(GetResourceDatabase(), std::string(baseName ? baseName : "") + ",press.icon");
        PressedFallbacks(false);
    }

    // Replaces the callback held for the event. Events that are not known here go on to the base
    // class.
    void Button::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        if (event == W(Words::kOnClick))
            m_onClick = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnDown))
            m_onDown = SharedRef<CallBackBase>(callback);
        else
            Static::SetCallback(event, callback);
    }

    bool Button::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        WriteText(item, Words::kPressed, m_pressedIcon.name, complete);
        WriteText(item, Words::kPressedBorder, m_pressedBorder.name, complete);
        WriteBool(item, Words::kSticky, HasFlag(RegionFlag::kSticky));
        return Static::SaveToItem(item, complete);
    }

    bool Button::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        ReadGraphic(item, Words::kPressed, m_pressedIcon);
        ReadGraphic(item, Words::kPressedBorder, m_pressedBorder);
        bool sticky = HasFlag(RegionFlag::kSticky);
        // The answer tells a key that is present from one that is absent; an absent key must not
        // override what "RegionFlags" sets.
        const bool readSticky = ReadBool(item, Words::kSticky, sticky);
        const bool loaded = Static::LoadFromItem(item, list);
        // "RegionFlags" is read after the button's keys: an explicit "Sticky" has the last word.
        if (readSticky)
            SetFlag(RegionFlag::kSticky, sticky);
        return loaded;
    }

    void Button::Dump(TextBuffer& out)
    {
        Static::Dump(out);
        out.AppendFormat(" - Callback  : %s -> %s\n", "OnClick", "");
    }

    // ---- Switch. ----

    Switch::Switch() { m_displayed = &m_offText; }

    // Maps an off state to its place in the off arrays; -1 means the state is not an off state and
    // belongs to Button.
    int Switch::OffIndex(int state)
    {
        switch (state)
        {
        case kOffState:
            return kOffNormal;
        case kOffPressedState:
            return kOffPressed;
        case kOffFocusState:
            return kOffFocus;
        default:
            return -1;
        }
    }

    // Each off picture falls back to its on counterpart, so a switch without off pictures looks
    // the same both ways. The pressed ones draw on m_pressedIcon and m_pressedBorder, so Button's
    // own fallbacks must have run before.
    void Switch::OffFallbacks()
    {
        m_offIcons[kOffNormal].FallBackTo(m_icons[kIconNormal]);
        m_offIcons[kOffFocus].FallBackTo(m_icons[kIconFocus]);
        m_offIcons[kOffPressed].FallBackTo(m_pressedIcon);
        m_offBorders[kOffNormal].FallBackTo(m_borders[kBorderNormal]);
        m_offBorders[kOffFocus].FallBackTo(m_borders[kBorderFocus]);
        m_offBorders[kOffPressed].FallBackTo(m_pressedBorder);
    }

    void Switch::SetOn(bool on)
    {
        // Compared before the flag is written; afterwards the old state is gone.
        const bool changed = on != IsOn();
        // Only the on bit changes and the grey bit survives. The cast is needed because the bit
        // operations give an int.
        m_switchFlags = uint8_t(on ? (m_switchFlags | kOn) : (m_switchFlags & ~kOn));
        // A bound configuration item is written even if the state stayed the same. No callback is
        // fired here; that is left to the callers.
        if (IsBound())
            m_item->SetString(W(on ? Words::kTrue : Words::kFalse).Handle());
        UpdateGraphics();
        if (changed)
            Redraw();
    }

    void Switch::SetOffText(const PooledString& text)
    {
        m_offText = TextOf(text);
        Redraw();
    }

    void Switch::SetGrey(bool grey)
    {
        m_switchFlags = uint8_t(grey ? (m_switchFlags | kGrey) : (m_switchFlags & ~kGrey));
        UpdateGraphics();
    }

    // With a bound item, the item decides and not the flag. A string is true only if it equals the
    // word for true; other kinds are true if their number is not zero, so 2 counts as on.
    bool Switch::GetBool()
    {
        if (!IsBound())
            return IsOn();
        if (m_item->GetKind() == ConfigValueKind::String)
            return m_item->ToString() == W(Words::kTrue);
        return m_item->ToInt() != 0;
    }

    void Switch::LoadValue()
    {
        if (IsBound())
            m_switchFlags = uint8_t(GetBool() ? (m_switchFlags | kOn) : (m_switchFlags & ~kOn));
    }

    // Gives both states the same text; a different off text has to be set afterwards with
    // SetOffText.
    void Switch::SetTextValue(const PooledString& text)
    {
        m_offText = TextOf(text);
        Button::SetTextValue(text);
    }

    // Does nothing if the switch is off already, so the off callback marks a real change. The
    // callback runs after SetOn and sees the new state.
    void Switch::Deselect()
    {
        if (!IsOn())
            return;
        SetOn(false);
        Fire(m_onSwOff);
        UpdateGraphics();
    }

    // The on state uses Button's choice. The off state has its own order: pressed, then focus,
    // then normal. A disabled switch looks the same on or off.
    GraphicRef* Switch::CurrentBorder()
    {
        if (HasFlag(RegionFlag::kDisabled))
            return &m_borders[kBorderDisabled];
        if (IsOn())
            return Button::CurrentBorder();
        if (m_pressed)
            return &m_offBorders[kOffPressed];
        if (HasFlag(RegionFlag::kFocus))
            return &m_offBorders[kOffFocus];
        return &m_offBorders[kOffNormal];
    }

    GraphicRef* Switch::CurrentIcon()
    {
        if (HasFlag(RegionFlag::kDisabled))
            return &m_icons[kIconDisabled];
        if (IsOn())
            return Button::CurrentIcon();
        if (m_pressed)
            return &m_offIcons[kOffPressed];
        if (HasFlag(RegionFlag::kFocus))
            return &m_offIcons[kOffFocus];
        return &m_offIcons[kOffNormal];
    }

    void Switch::UpdateGraphics()
    {
        // While the text is being edited the on text is shown whatever the state, because that is
        // the one being edited; LostKeyFocus then copies it to the off text.
        m_displayed = IsOn() || IsEditing() ? &m_text : &m_offText;
        Button::UpdateGraphics();
    }

    // Calls Static and not Button, because the release itself changes the state here. An off
    // switch goes on and an on switch goes off, except that with kLatchOn the result is on in both
    // cases. The on and off callbacks need the pointer to be over the control and IsSelected() to
    // agree with the new state, while the update callback fires at every release that Static
    // leaves unhandled.
    bool Switch::OnLeftUp(FocusChain& chain, int position, bool over)
    {
        if (Static::OnLeftUp(chain, position, over))
            return true;
        m_pressed = false;
        const bool on = HasFlag(RegionFlag::kLatchOn) || !IsOn();
        SetOn(on);
        UpdateGraphics();
        Redraw();
        if (over && IsSelected() == on)
        {
            SelectInGroup();
            Fire(on ? m_onSwOn : m_onSwOff);
        }
        Fire(m_onUpdateSwitch);
        return true;
    }

    bool Switch::OnLeftDoubleClick(FocusChain& chain, int position)
    {
        if (Static::OnLeftDoubleClick(chain, position))
            return true;
        // A double click counts only where the group accepts it; elsewhere it is taken without
        // firing anything. Button's handler is bypassed, as it would fire OnClick in both cases.
        if (GroupAcceptsDoubleClick())
        {
            ActivateInGroup();
            Fire(m_onClick);
        }
        return true;
    }

    bool Switch::LostKeyFocus()
    {
        // The edited text becomes the off text too. This is done before the base call, while
        // IsEditing() still tells that an edit was under way.
        if (IsEditing())
            m_offText = m_text;
        return Button::LostKeyFocus();
    }

    void Switch::SetDefaults()
    {
        Button::SetDefaults();
        for (GraphicRef* ref : {&m_offBorders[kOffNormal], &m_offBorders[kOffFocus], &m_offBorders[kOffPressed]})
            ref->Resolve(GetResourceDatabase());
        // Off icons are resolved only if there is a normal icon, so a switch without icons does
        // not gain one in its off state.
        if (m_icons[kIconNormal].IsResolved())
            for (GraphicRef* ref : {&m_offIcons[kOffNormal], &m_offIcons[kOffFocus], &m_offIcons[kOffPressed]})
                ref->Resolve(GetResourceDatabase());
    }

    void Switch::SetDefaultLook()
    {
        m_text = "On";
        m_offText = "Off";
        SetGraphicsName("Switch");
    }

    void Switch::ResolveGraphics()
    {
        ResourceDatabase* database = GetResourceDatabase();
        for (int n = 0; n < 3; ++n)
            m_offBorders[n].Resolve(database);
        // Button has to come before the icon loop, which tests the normal icon, and before the
        // fallbacks, which need the on and pressed pictures.
        Button::ResolveGraphics();
        for (int n = 0; n < 3; ++n)
            if (m_icons[kIconNormal].IsResolved())
                m_offIcons[n].Resolve(database);
        OffFallbacks();
    }

    void Switch::ApplyDefaultGraphics()
    {
        Button::ApplyDefaultGraphics();
        const std::string base = DefaultName();
        if (!base.empty())
        {
            // The suffixes stand in the order of the off indexes normal, focus and pressed. With
            // "Switch" as the base, the second border is "Switch,off,focus.bmborder".
            static const char* const kStates[3] = {",off", ",off,focus", ",off,press"};
            for (int n = 0; n < 3; ++n)
            {
                if (!m_offBorders[n].IsResolved())
                    m_offBorders[n].ResolveName(DefaultDatabase(), base + kStates[n] + ".bmborder");
                if (!m_offIcons[n].IsResolved() && m_icons[kIconNormal].Get())
                    m_offIcons[n].ResolveName(DefaultDatabase(), base + kStates[n] + ".icon");
            }
        }
        OffFallbacks();
        // Button made this choice before the off pictures were found, so it is made again.
        m_currentBorder = CurrentBorder();
        m_currentIcon = CurrentIcon();
    }

    void Switch::SetBorder(int state, const char* name)
    {
        const int n = OffIndex(state);
        if (n < 0)
            return Button::SetBorder(state, name);
        SetPicture(m_offBorders[n], name, ".bmborder");
    }

    // Button sets the on and pressed borders first, since OffFallbacks takes them for any off
    // border that is not found. A null base name counts as empty.
    void Switch::SetBorders(const char* baseName)
    {
        Button::SetBorders(baseName);
        const std::string base = baseName ? baseName : "";
        m_offBorders[kOffNormal].ResolveName(GetResourceDatabase(), base + ",off.bmborder");
        m_offBorders[kOffFocus].ResolveName(GetResourceDatabase(), base + ",off,focus.bmborder");
        m_offBorders[kOffPressed].ResolveName(GetResourceDatabase(), base + ",off,press.bmborder");
        OffFallbacks();
        UpdateGraphics();
    }

    void Switch::SetIcon(int state, const char* name)
    {
        const int n = OffIndex(state);
        if (n < 0)
            return Button::SetIcon(state, name);
        SetPicture(m_offIcons[n], name, ".icon");
    }

    void Switch::SetIcons(const char* baseName)
    {
        Button::SetIcons(baseName);
        const std::string base = baseName ? baseName : "";
        // With no normal icon under this base name, the off names are not looked up.
        if (m_icons[kIconNormal].IsResolved())
        {
            m_offIcons[kOffNormal].ResolveName(GetResourceDatabase(), base + ",off.icon");
            m_offIcons[kOffFocus].ResolveName(GetResourceDatabase(), base + ",off,focus.icon");
            m_offIcons[kOffPressed].ResolveName(GetResourceDatabase(), base + ",off,press.icon");
        }
        OffFallbacks();
        UpdateGraphics();
    }

    void Switch::SetCallback(const PooledString& event, CallBackBase* callback)
    {
        // For a switch this event is held here and does not reach the base classes.
        if (event == W(Words::kOnUpdate))
            m_onUpdateSwitch = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnSwOn))
            m_onSwOn = SharedRef<CallBackBase>(callback);
        else if (event == W(Words::kOnSwOff))
            m_onSwOff = SharedRef<CallBackBase>(callback);
        else
            Button::SetCallback(event, callback);
    }

    // Stores the names of the off pictures, not the pictures themselves; Button adds its own keys
    // and those of Static.
    bool Switch::SaveToItem(ConfigNode& item, bool complete)
    {
        using namespace ControlKeys;
        WriteBool(item, Words::kOn, IsOn());
        WriteBool(item, Words::kGrey, IsGrey());
        WriteText(item, Words::kOffText, PooledString(m_offText.c_str()), complete);
        WriteText(item, Words::kOffPressed, m_offIcons[kOffPressed].name, complete);
        WriteText(item, Words::kOffNormal, m_offIcons[kOffNormal].name, complete);
        WriteText(item, Words::kOffFocus, m_offIcons[kOffFocus].name, complete);
        WriteText(item, Words::kOffFocusBorder, m_offBorders[kOffFocus].name, complete);
        WriteText(item, Words::kOffNormalBorder, m_offBorders[kOffNormal].name, complete);
        WriteText(item, Words::kOffPressedBorder, m_offBorders[kOffPressed].name, complete);
        return Button::SaveToItem(item, complete);
    }

    bool Switch::LoadFromItem(const ConfigNode& item, RegionList& list)
    {
        using namespace ControlKeys;
        bool on = IsOn(), grey = IsGrey();
        // The flags are set directly and not through SetOn, so loading neither writes to a bound
        // item nor redraws. An absent key leaves its flag as it was.
        if (ReadBool(item, Words::kOn, on))
            m_switchFlags = uint8_t(on ? (m_switchFlags | kOn) : (m_switchFlags & ~kOn));
        if (ReadBool(item, Words::kGrey, grey))
            m_switchFlags = uint8_t(grey ? (m_switchFlags | kGrey) : (m_switchFlags & ~kGrey));
        PooledString offText;
        if (ReadText(item, Words::kOffText, offText))
            m_offText = TextOf(offText);
        ReadGraphic(item, Words::kOffPressed, m_offIcons[kOffPressed]);
        ReadGraphic(item, Words::kOffNormal, m_offIcons[kOffNormal]);
        ReadGraphic(item, Words::kOffFocus, m_offIcons[kOffFocus]);
        ReadGraphic(item, Words::kOffFocusBorder, m_offBorders[kOffFocus]);
        ReadGraphic(item, Words::kOffNormalBorder, m_offBorders[kOffNormal]);
        ReadGraphic(item, Words::kOffPressedBorder, m_offBorders[kOffPressed]);
        const bool loaded = Button::LoadFromItem(item, list);
        // Chosen after the base class has loaded, so that it follows the state as it stands at the
        // end.
        m_displayed = IsOn() ? &m_text : &m_offText;
        return loaded;
    }

    // ---- Radio and Check. ----

    void Radio::SetDefaultLook()
    {
        m_text = "Radio On";
        m_offText = "Radio Off";
        SetGraphicsName("Radio");
    }

    // Turns the radio on before the group is told, so one that is selected through its group also
    // shows as on. No callback is fired here; after a click, OnLeftUp does that.
    bool Radio::SelectInGroup()
    {
        SetOn(true);
        const bool answer = Switch::SelectInGroup();
        Redraw();
        return answer;
    }

    void Check::SetDefaultLook()
    {
        m_text = "CheckOn";
        m_offText = "CheckOff";
        SetGraphicsName("Check");
    }
}

namespace Qov::PluginRegistration
{
    // Each function registers one control class with the given plugin entry; Group, EditBox and
    // Static are registered here along with the buttons.
    void RegisterInterfaceGroup(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Group>(entry); }
    void RegisterInterfaceButton(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Button>(entry); }
    void RegisterInterfaceCheck(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Check>(entry); }
    void RegisterInterfaceEditBox(const PluginEntry& entry) { UI::RegisterRegionClass<UI::EditBox>(entry); }
    void RegisterInterfaceRadio(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Radio>(entry); }
    void RegisterInterfaceSwitch(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Switch>(entry); }
    void RegisterInterfaceStatic(const PluginEntry& entry) { UI::RegisterRegionClass<UI::Static>(entry); }
}
