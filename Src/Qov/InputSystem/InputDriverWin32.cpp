/*
 * Offers the system keyboard, the system mouse and up to two joysticks as input devices, and maps
 * Windows virtual-key numbers to the engine's key codes. Init has to succeed first, because it
 * stores the application whose host window CreateDevice hands to each device. Enumeration fills in
 * static descriptions and needs no device object, whereas creation returns a counted object that
 * belongs to the caller. The key table is built once, on first use, from the engine's own control
 * names.
 */
#include "Qov/InputSystem/InputDriverWin32.h"

#include "Qov/KernelStandard/Plugins/PluginFactory.h"
#include "Qov/KernelStandard/Plugins/ProgramPlugins.h"
#include "Qov/KernelStandard/Run/App.h"
#include "Qov/KernelStandard/Run/HostWindow.h"
#include "Qov/Platform/SystemInput.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Pairs a virtual-key number with the engine name that is looked up when the table is
        // built.
        struct VirtualKeyName
        {
            uint8_t virtualKey;
            const char* name;
        };

        // Keys whose KeyCode is not named after the key's own character.
        constexpr VirtualKeyName kVirtualKeyNames[] = {
            {0x08, "KC_Back"},        {0x09, "KC_Tab"},          {0x0D, "KC_Enter"},      {0x10, "KC_LeftShift"},
            {0x11, "KC_LeftCtrl"},    {0x12, "KC_LeftAlt"},      {0x13, "KC_Pause"},      {0x14, "KC_CapsLock"},
            {0x1B, "KC_Esc"},         {0x20, "KC_Space"},        {0x21, "KC_PgUp"},       {0x22, "KC_PgDn"},
            {0x23, "KC_End"},         {0x24, "KC_Home"},         {0x25, "KC_Left"},       {0x26, "KC_Up"},
            {0x27, "KC_Right"},       {0x28, "KC_Down"},         {0x2C, "KC_SysRq"},      {0x2D, "KC_Ins"},
            {0x2E, "KC_Del"},         {0x5B, "KC_LeftWin"},      {0x5C, "KC_RightWin"},   {0x5D, "KC_AppMenu"},
            {0x6A, "KC_KeypadStar"},  {0x6B, "KC_KeypadPlus"},   {0x6D, "KC_KeypadMinus"}, {0x6E, "KC_KeypadDot"},
            {0x6F, "KC_KeypadSlash"}, {0x90, "KC_NumLock"},      {0x91, "KC_ScrollLock"}, {0xA0, "KC_LeftShift"},
            {0xA1, "KC_RightShift"},  {0xA2, "KC_LeftCtrl"},     {0xA3, "KC_RightCtrl"},  {0xA4, "KC_LeftAlt"},
            {0xA5, "KC_RightAlt"},    {0xBA, "KC_Semicolon"},    {0xBB, "KC_Equals"},     {0xBC, "KC_Comma"},
            {0xBD, "KC_Minus"},       {0xBE, "KC_Dot"},          {0xBF, "KC_Slash"},      {0xC0, "KC_Tilde"},
            {0xDB, "KC_OpenBracket"}, {0xDC, "KC_BackSlash"},    {0xDD, "KC_CloseBracket"}, {0xDE, "KC_Apostrophe"},
        };
    }

    // Fills the table by name in four passes: letters, digits with their keypad twins, function
    // keys, then the named rows. A later pass would overwrite an earlier one at the same number.
    Win32VirtualKeyTable::Win32VirtualKeyTable()
    {
        // With the memory preset to 0xFF, a key that is in no pass, or whose name is not found,
        // reads as having no code.
        std::memset(m_codes, 0xFF, sizeof m_codes);
        const InputControlNames& names = InputControlNames::Get();
        auto set = [&](uint32_t vk, const char* name) {
            // A zero code counts as not found and leaves the 0xFF in place.
            KeyCode code = names.FindKey(PooledString(name));
            if (code)
                m_codes[vk] = code;
        };
        // The longest text built here is "KC_Keypad9", ten characters and the terminator.
        char text[16];
        for (char c = 'A'; c <= 'Z'; ++c)
        {
            // Windows numbers the letter and digit keys by their ASCII codes, so the character
            // itself is the index: 'A' is 0x41.
            std::snprintf(text, sizeof text, "KC_%c", c);
            set(static_cast<uint32_t>(c), text);
        }
        for (char c = '0'; c <= '9'; ++c)
        {
            std::snprintf(text, sizeof text, "KC_%c", c);
            set(static_cast<uint32_t>(c), text);
            // The keypad digits start at 0x60, so '7' lands on 0x67.
            std::snprintf(text, sizeof text, "KC_Keypad%c", c);
            set(0x60u + static_cast<uint32_t>(c - '0'), text);
        }
        for (int f = 1; f <= 15; ++f)
        {
            // F1 is 0x70, hence the base 0x6F: F15 gives 0x7E.
            std::snprintf(text, sizeof text, "KC_F%d", f);
            set(0x6Fu + static_cast<uint32_t>(f), text);
        }
        // Several numbers may share a name: the side-neutral shift 0x10 and the left shift 0xA0
        // both become KC_LeftShift.
        for (const VirtualKeyName& row : kVirtualKeyNames)
            set(row.virtualKey, row.name);
    }

    const Win32VirtualKeyTable& Win32VirtualKeyTable::Get()
    {
        // Construction waits for the first call, so the control names are not needed before then.
        static const Win32VirtualKeyTable table;
        return table;
    }

    InputDriverWin32::~InputDriverWin32() { Platform::SystemInput::ReleaseMouseCapture(); }

    bool InputDriverWin32::Init(AppCore* application)
    {
        // Fails before anything is stored, so a driver without an existing window keeps a null
        // application and creates no devices.
        if (!application || !application->hostWindow || !application->hostWindow->Exists())
            return false;
        m_application = application;
        return true;
    }

    void InputDriverWin32::EnumerateDevices(std::vector<InputDeviceInfo>& list, int32_t kind)
    {
        InputDeviceInfo info;
        switch (kind)
        {
        case kInputKeyboard:
            Win32Keyboard::Describe(info);
            list.push_back(info);
            break;
        case kInputMouse:
            Win32Mouse::Describe(info);
            list.push_back(info);
            break;
        case kInputJoystick:
            for (int number = 0; number < 2; ++number)
            {
                // A fresh record per joystick keeps fields of the first from showing up in the
                // second; an absent joystick adds nothing.
                InputDeviceInfo joystick;
                if (Win32Joystick::Describe(number, joystick))
                    list.push_back(joystick);
            }
            break;
        default:
            break;
        }
    }

    InputDevice* InputDriverWin32::CreateDevice(const Guid& identifier)
    {
        // Null before a successful Init, which makes creation fail instead of reaching through a
        // null application.
        HostWindow* window = m_application ? m_application->hostWindow : nullptr;
        if (!window)
            return nullptr;
        if (identifier == InputDeviceIds::kSystemKeyboard)
            return new Win32Keyboard(this, window);
        if (identifier == InputDeviceIds::kSystemMouse)
            return new Win32Mouse(this, window);
        if (identifier == InputDeviceIds::kJoystick1 || identifier == InputDeviceIds::kJoystick2)
        {
            auto* joystick = new Win32Joystick(identifier, this, window);
            // Presence is known only after construction. An absent joystick gives up its initial
            // reference through Release, since its destructor is protected and cannot be reached
            // by delete.
            if (joystick->IsPresent())
                return joystick;
            joystick->Release();
        }
        return nullptr;
    }

    void InputDriverWin32::ReleaseCapture() { Platform::SystemInput::ReleaseMouseCapture(); }

    namespace PluginRegistration
    {
        void RegisterInputDriverWin32(const PluginEntry& entry)
        {
            // The static local creates the factory on the first call; a later call does nothing
            // with its entry.
            static auto* factory = NewPluginFactory<PluginFactoryOf<InputDriverWin32, InputDriver>>(entry);
            (void)factory;
        }
    }
}
