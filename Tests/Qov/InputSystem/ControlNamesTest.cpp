/*
 * Checks the tables that tie input names to numbers. One table holds key, button, axis, hat and
 * hat direction names in a single run of entries; the first two tests read it by position and
 * search it by name. The last test goes from a Win32 virtual key to a key code and then to a name,
 * so its rows lean on the key order that the first test pins.
 */
#include "Qov/InputSystem/InputControlNames.h"
#include "Qov/InputSystem/InputDriverWin32.h"

#include <gtest/gtest.h>
#include <string>

using namespace Qov;

namespace
{
    // Turns a null pooled string into an empty one, so that entries without a name can be compared
    // with "" like the rest.
    std::string NameText(const PooledString& s) { return s.IsNull() ? std::string() : std::string(s.Text()); }
}

TEST(InputControlNames, GroupsSitInOrderAndOnlyNamedKeySlotsHaveNames)
{
    const InputControlNames& names = InputControlNames::Get();
    // The groups add up as 256 key slots, 32 numbered buttons, 5 mouse button names, 8 axes, 4
    // hats and 9 directions: 256 + 32 + 5 + 8 + 4 + 9 = 314. The rows below probe both sides of
    // the group borders, so a name inserted in one group shows up as a shift in the next.
    EXPECT_EQ(InputControlNames::kEntries, 314);
    struct Row
    {
        int entry;
        const char* name;
    } rows[] = {{0, ""},           {1, "KC_Esc"},      {2, "KC_Pause"},     {15, "KC_Back"},   {29, "KC_Enter"},
                {42, "KC_Tilde"},  {59, "KC_CapsLock"}, {70, "KC_NumLock"}, {85, "KC_F11"},    {89, "KC_F15"},
                {90, "KC_KeypadEnter"}, {107, "KC_SysRq"}, {108, ""},       {255, ""},         {256, "BC_1"},
                {287, "BC_32"},    {288, "BC_Left"},   {292, "BC_X2"},      {293, "AC_X"},     {296, "AC_RX"},
                {300, "AC_V"},     {301, "PC_1"},      {304, "PC_4"},       {305, "N"},        {312, "NW"},
                {313, "C"}};
    for (const Row& r : rows)
        EXPECT_EQ(NameText(names.Entry(r.entry)), r.name) << "entry " << r.entry;
    int named = 0;
    for (int k = 0; k < 256; ++k)
        named += !names.Key(k).IsEmpty();
    // Slot 0 has no name, which leaves code 0 free to mean "no key" in FindKey.
    EXPECT_EQ(named, 107);
}

TEST(InputControlNames, LookupsSearchEachGroupForTheInternedName)
{
    const InputControlNames& names = InputControlNames::Get();
    EXPECT_EQ(names.FindKey(PooledString("KC_Esc")), 1);
    EXPECT_EQ(names.FindKey(PooledString("KC_AppMenu")), 106);
    EXPECT_EQ(names.FindKey(PooledString("KC_Nothing")), 0);
    EXPECT_EQ(names.FindKey(PooledString("kc_esc")), 0);   // names compare exactly
    EXPECT_EQ(names.FindKey(PooledString()), 0);
    // The mouse names are second names for the first five buttons: BC_Left and BC_1 both give 0. A
    // failed search gives -1 here, because 0 is a real button.
    struct Row
    {
        const char* name;
        int button;
    } buttons[] = {{"BC_1", 0}, {"BC_Left", 0}, {"BC_Right", 1}, {"BC_3", 2}, {"BC_Middle", 2}, {"BC_X1", 3},
                   {"BC_X2", 4}, {"BC_32", 31}, {"BC_33", -1}, {"KC_Esc", -1}};
    for (const Row& r : buttons)
        EXPECT_EQ(names.FindButton(PooledString(r.name)), r.button) << r.name;
    EXPECT_EQ(names.FindAxis(PooledString("AC_RZ")), 5);
    EXPECT_EQ(names.FindAxis(PooledString("BC_1")), -1);
    EXPECT_EQ(names.FindHat(PooledString("PC_3")), 2);
    EXPECT_EQ(names.FindHatDirection(PooledString("SW")), 5);
    // Directions count clockwise from N = 0 in steps of 45 degrees, so SW is 5, and C follows the
    // eight as 8.
    EXPECT_EQ(names.FindHatDirection(PooledString("C")), 8);
}

TEST(Win32VirtualKeyTable, MapsVirtualKeysToTheKeyCodesOfTheirNames)
{
    const Win32VirtualKeyTable& table = Win32VirtualKeyTable::Get();
    const InputControlNames& names = InputControlNames::Get();
    struct Row
    {
        uint32_t vk;
        const char* name;
    } rows[] = {{'A', "KC_A"},           {'Q', "KC_Q"},           {'Z', "KC_Z"},          {'0', "KC_0"},
                {'7', "KC_7"},           {0x60, "KC_Keypad0"},     {0x63, "KC_Keypad3"},    {0x69, "KC_Keypad9"},
                {0x70, "KC_F1"},         {0x79, "KC_F10"},         {0x7B, "KC_F12"},        {0x7E, "KC_F15"},
                {0x08, "KC_Back"},       {0x09, "KC_Tab"},         {0x0D, "KC_Enter"},      {0x10, "KC_LeftShift"},
                {0x11, "KC_LeftCtrl"},   {0x12, "KC_LeftAlt"},     {0x13, "KC_Pause"},      {0x14, "KC_CapsLock"},
                {0x1B, "KC_Esc"},        {0x20, "KC_Space"},       {0x21, "KC_PgUp"},       {0x22, "KC_PgDn"},
                {0x23, "KC_End"},        {0x24, "KC_Home"},        {0x25, "KC_Left"},       {0x26, "KC_Up"},
                {0x27, "KC_Right"},      {0x28, "KC_Down"},        {0x2C, "KC_SysRq"},      {0x2D, "KC_Ins"},
                {0x2E, "KC_Del"},        {0x5B, "KC_LeftWin"},     {0x5C, "KC_RightWin"},   {0x5D, "KC_AppMenu"},
                {0x6A, "KC_KeypadStar"}, {0x6B, "KC_KeypadPlus"},  {0x6D, "KC_KeypadMinus"}, {0x6E, "KC_KeypadDot"},
                {0x6F, "KC_KeypadSlash"}, {0x90, "KC_NumLock"},    {0x91, "KC_ScrollLock"}, {0xA0, "KC_LeftShift"},
                {0xA1, "KC_RightShift"}, {0xA2, "KC_LeftCtrl"},    {0xA3, "KC_RightCtrl"},  {0xA4, "KC_LeftAlt"},
                {0xA5, "KC_RightAlt"},   {0xBA, "KC_Semicolon"},   {0xBB, "KC_Equals"},     {0xBC, "KC_Comma"},
                {0xBD, "KC_Minus"},      {0xBE, "KC_Dot"},         {0xBF, "KC_Slash"},      {0xC0, "KC_Tilde"},
                {0xDB, "KC_OpenBracket"}, {0xDC, "KC_BackSlash"},  {0xDD, "KC_CloseBracket"}, {0xDE, "KC_Apostrophe"}};
    // Virtual keys may share a key code: 0x10 and 0xA0 both lead to KC_LeftShift.
    for (const Row& r : rows)
        EXPECT_EQ(NameText(names.Key(table[r.vk])), r.name) << std::hex << r.vk;
    int mapped = 0;
    for (uint32_t vk = 0; vk < 256; ++vk)
    {
        EXPECT_NE(table[vk], 90) << "nothing types the keypad's Enter key, vk " << vk;
        mapped += table[vk] != 0xFF;
    }
    // Letters, digits, keypad digits, F1-F15 and the 48 other rows.
    EXPECT_EQ(mapped, 26 + 10 + 10 + 15 + 48);
    // 0xFF marks a virtual key without a key code. 0x100 is one past the 256 keys counted above
    // and must give 0xFF as well.
    for (uint32_t vk : {0x00u, 0x01u, 0x05u, 0x07u, 0x5Fu, 0x6Cu, 0x7Fu, 0xFFu, 0x100u})
        EXPECT_EQ(table[vk], 0xFF) << vk;
}
