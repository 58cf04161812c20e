#pragma once
// The scanner of control bindings: the words of emulation files (key, button, axis and hat names, numbers,
// directions and modifiers) read from text in memory. Case matters and the longest match wins; any other character
// is skipped on its own, so that a binding file with stray text still yields the words it does hold.
#include <cstddef>
#include <cstdint>

namespace Qov
{
    enum class InputToken : uint8_t
    {
        End,
        Integer,        // optional sign, decimal digits
        HexInteger,     // "0x" and hexadecimal digits
        Real,           // optional sign, digits "." digits
        True,
        False,
        Increase,       // "inc", "increased"
        Decrease,       // "dec", "decreased"
        Pressed,
        Released,
        Changed,
        Positive,       // "pos", "positive"
        Negative,       // "neg", "negative"
        HatDirection,   // "C", "N", "NE", "E", "SE", "S", "SW", "W", "NW"
        Shift,          // "+shift"
        Ctrl,           // "+ctrl"
        Alt,            // "+alt"
        KeyName,        // "KC_" and letters and digits
        ButtonName,     // "BC_" and digits, or "BC_Left", "BC_Right", "BC_Middle", "BC_X1", "BC_X2"
        AxisName,       // "AC_X", "AC_Y", "AC_Z", "AC_RX", "AC_RY", "AC_RZ", "AC_U", "AC_V"
        HatName,        // "PC_1" to "PC_4"
    };

    class InputLex
    {
    public:
        InputLex(const char* text, size_t length) : m_text(text), m_end(text ? text + length : text) {}

        // The next token; End once the text is used up.
        InputToken Next();
        const char* Text() const { return m_token; }
        size_t Length() const { return m_length; }
        // The line of the last token, from 1.
        int Line() const { return m_line; }
        // Characters skipped so far that were neither blanks nor part of a token.
        size_t Skipped() const { return m_skipped; }

        // The value of an Integer or HexInteger token; false when it does not fit 32 bits (a decimal within the
        // signed range, a hexadecimal one within the unsigned range, kept as its bit pattern).
        bool IntegerValue(int32_t& value) const;

    private:
        // The length of the longest token at the current place, 0 when none starts there.
        size_t Match(InputToken& token) const;

        const char* m_text;
        const char* m_end;
        const char* m_token = nullptr;
        size_t m_length = 0;
        InputToken m_kind = InputToken::End;
        int m_line = 1;
        size_t m_skipped = 0;
    };
}
