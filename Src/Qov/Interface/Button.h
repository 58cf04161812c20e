/*
 * Adds pressing and on/off switching to a static by overriding the virtual input, picture,
 * callback and load/save calls it inherits. Button holds the pressed flag, two callbacks and the
 * pressed pictures; Switch puts two flag bits, an off text and four off icons and borders on top.
 * Picture states are plain ints numbered on from Button into Switch, so the same SetIcon and
 * SetBorder calls serve both. In Switch, SetBool and Select both go through SetOn, and Radio and
 * Check change only a few overrides.
 */
#pragma once
// UI::Button: a static that can be pressed and clicked. UI::Switch: a button with an on and an off state, each with
// its own text, icons and borders. UI::Radio and UI::Check: switches with their own looks; a radio button selects
// itself in its group.
#include "Qov/Interface/EditBox.h"
#include "Qov/Interface/RegionFactory.h"

namespace Qov::UI
{
    class Button : public Static
    {
    public:
        enum ButtonState
        {
            // Switch carries this numbering on with 4 to 6, and both enums feed the same int state
            // parameter, so a new value here must not collide with those.
            kPressedState = 3,
        };

        Button();

        bool OnLeftDown(FocusChain& chain, int position) override;
        bool OnLeftUp(FocusChain& chain, int position, bool over) override;
        bool OnLeftClick(FocusChain& chain, int position) override;
        bool OnLeftDoubleClick(FocusChain& chain, int position) override;
        bool GotFocus(FocusChain& chain, int position) override;
        bool LostFocus(FocusChain& chain, int position) override;
        bool OnCommandKey(EventId code) override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void ResolveGraphics() override;
        void ApplyDefaultGraphics() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void Dump(TextBuffer& out) override;
        void SetBorder(int state, const char* name) override;
        void SetBorders(const char* baseName) override;
        void SetIcon(int state, const char* name) override;
        void SetIcons(const char* baseName) override;
        GraphicRef* CurrentBorder() override;
        GraphicRef* CurrentIcon() override;

        bool IsPressed() const { return m_pressed; }
        const GraphicRef& GetPressedIcon() const { return m_pressedIcon; }
        const GraphicRef& GetPressedBorder() const { return m_pressedBorder; }

    protected:
        // Being protected, the destructor stops outside code from deleting a button directly or
        // placing one on the stack.
        ~Button() override = default;
        // Applies the fallbacks of the pressed pictures (to the normal ones, or to the focus ones for the
        // default looks).
        void PressedFallbacks(bool defaults);
        // The fallbacks of the pictures set one by one.
        virtual void Fallbacks() { PressedFallbacks(false); }
        // One picture from a name and its kind (".icon", ".bmborder"), then the fallbacks and a redraw.
        void SetPicture(GraphicRef& picture, const char* name, const char* kind);
        // Whether the handler belongs to this button (the event ends here).
        static bool Here(FocusChain& chain, int position, Region* self)
        {
            // Position 0 is tested first, so the chain is not read in that case; any other
            // position must be a valid index into entries.
            return position == 0 || chain.entries[position] == self;
        }

        SharedRef<CallBackBase> m_onClick;
        SharedRef<CallBackBase> m_onDown;
        GraphicRef m_pressedIcon;
        GraphicRef m_pressedBorder;
        bool m_pressed = false;
    };

    class Switch : public Button
    {
    public:
        enum SwitchState
        {
            // These are state numbers, not indices into the off arrays, and the order differs from
            // OffLook: 5 is the pressed state, but 5 - 4 = 1 is kOffFocus, while kOffPressed is 2.
            // Convert with OffIndex rather than by subtraction.
            kOffState = 4,
            kOffPressedState = 5,
            kOffFocusState = 6,
        };
        // Independent bits of m_switchFlags: a switch that is both on and grey holds 1 + 2 = 3,
        // and 0 means off and not grey.
        enum SwitchFlags : uint8_t
        {
            kOn = 1u << 0,
            kGrey = 1u << 1,
        };

        Switch();

        bool OnLeftUp(FocusChain& chain, int position, bool over) override;
        bool OnLeftDoubleClick(FocusChain& chain, int position) override;
        bool LostKeyFocus() override;
        void SetDefaults() override;
        void SetDefaultLook() override;
        void ResolveGraphics() override;
        void ApplyDefaultGraphics() override;
        void SetCallback(const PooledString& event, CallBackBase* callback) override;
        bool SaveToItem(ConfigNode& item, bool complete) override;
        bool LoadFromItem(const ConfigNode& item, RegionList& list) override;
        void SetBorder(int state, const char* name) override;
        void SetBorders(const char* baseName) override;
        void SetIcon(int state, const char* name) override;
        void SetIcons(const char* baseName) override;
        GraphicRef* CurrentBorder() override;
        GraphicRef* CurrentIcon() override;
        void UpdateGraphics() override;

        bool GetBool() override;
        void SetBool(bool value) override { SetOn(value); }
        void SetTextValue(const PooledString& text) override;
        void LoadValue() override;
        void Select() override { SetOn(true); }
        void Deselect() override;
        bool IsSelected() override { return IsOn(); }

        void SetOn(bool on);
        bool IsOn() const { return (m_switchFlags & kOn) != 0; }
        // The on text lives in the inherited m_text. The qualified call goes straight to the
        // EditBox version; an unqualified one would land in Switch's own SetTextValue override.
        void SetOnText(const PooledString& text) { EditBox::SetTextValue(text); }
        void SetOffText(const PooledString& text);
        PooledString GetOnText() const { return PooledString(m_text.c_str()); }
        PooledString GetOffText() const { return PooledString(m_offText.c_str()); }
        void SetGrey(bool grey);
        bool IsGrey() const { return (m_switchFlags & kGrey) != 0; }
        // Here n is an OffLook index from 0 to 3, not a SwitchState number, and it is not range
        // checked. The same holds for GetOffBorder.
        const GraphicRef& GetOffIcon(int n) const { return m_offIcons[n]; }
        const GraphicRef& GetOffBorder(int n) const { return m_offBorders[n]; }

    protected:
        ~Switch() override = default;
        enum OffLook
        {
            kOffNormal = 0,
            kOffFocus = 1,
            kOffPressed = 2,
            kOffDisabled = 3,
        };
        void OffFallbacks();
        // The pressed fallbacks run first, so they are already in place when OffFallbacks starts.
        // Being virtual, this also serves code in Button that calls Fallbacks on a switch.
        void Fallbacks() override
        {
            Button::Fallbacks();
            OffFallbacks();
        }
        // The off picture a state index names, or -1.
        static int OffIndex(int state);

        SharedRef<CallBackBase> m_onUpdateSwitch;
        SharedRef<CallBackBase> m_onSwOn;
        SharedRef<CallBackBase> m_onSwOff;
        GraphicRef m_offIcons[4];
        GraphicRef m_offBorders[4];
        std::string m_offText;
        uint8_t m_switchFlags = 0;
    };

    class Radio : public Switch
    {
    public:
        void SetDefaultLook() override;
        bool SelectInGroup() override;

    protected:
        ~Radio() override = default;
    };

    class Check : public Switch
    {
    public:
        void SetDefaultLook() override;
        // Selecting or deselecting a check through these calls leaves its state alone, whereas a
        // radio keeps Switch's versions. SetBool and SetOn still change a check, and IsSelected
        // still reports its on flag.
        void Select() override {}
        void Deselect() override {}

    protected:
        ~Check() override = default;
    };
}
