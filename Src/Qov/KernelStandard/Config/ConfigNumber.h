#pragma once
// Number texts of configuration trees. The data files were written by a 32-bit program whose runtime had 32-bit
// `long`s and printed three exponent digits; these routines reproduce those texts exactly, never consult the process
// locale, and keep no shared state, so the main thread and the resource loader thread may use them at once.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace Qov
{
    // Room for any text the formatters below produce, with its terminating zero.
    struct ConfigFloatText
    {
        char text[64];
        int length;
        const char* c_str() const { return text; }
    };

    // The float widened to double with 7 significant digits: fixed notation when the decimal exponent lies in
    // -1..6, else d.dddddde+NNN with at least three exponent digits; trailing zeros after the point dropped, the
    // point kept, and a '0' added when the text would end with the point ("1.0", "0.5", "5.e-002").
    ConfigFloatText FormatConfigFloat(float value);

    // printf "%f" (six decimals) of the float widened to double: how array items turn into strings.
    ConfigFloatText FormatConfigFloatFixed(float value);

    // The version line's number, two decimals ("1.00").
    ConfigFloatText FormatConfigVersion(float value);

    // Decimal text of a 32-bit integer.
    ConfigFloatText FormatConfigInt(int32_t value);

    // strtol with a 32-bit long: leading white space, an optional sign, digits in the base (0: "0x" hexadecimal,
    // a leading 0 octal, else decimal); parsing stops at the first other character; out-of-range values clamp to
    // the 32-bit limits; no digits give 0.
    int32_t ParseConfigLong(const char* text, int base);

    // strtoul with a 32-bit unsigned long: as above; a minus sign negates modulo 2^32; magnitudes above 32 bits
    // give 0xFFFFFFFF.
    uint32_t ParseConfigUnsigned(const char* text, int base);

    // atof: leading white space, then the longest decimal floating-point prefix (sign, digits, point, exponent,
    // and the words inf and nan); no number gives 0.0.
    double ParseConfigDouble(const char* text);

    // Float to 32-bit integer truncated toward zero; NaN and values outside the range give INT32_MIN, as the x86
    // truncating conversion does.
    int32_t TruncateConfigFloat(float value);

    // A float read into a whole-number field, as the stored format converts it (TruncateConfigFloat); one no int32
    // holds is noted, under the key, for the thread's watch (ConfigNarrowingWatch). The node conversions and the
    // readers of number lists both come here, so that an element of a list is judged as a single number is.
    int32_t ConvertConfigFloat(const char* key, float value);

    // A number read from a file into a whole-number field: true, with the value truncated toward zero, when it is
    // finite and its whole part lies in [minimum, maximum]; NaN, infinities and numbers beyond give false and leave
    // `out` alone. Readers refuse what gives false (with ConfigRangeFault's words) rather than converting it: the
    // conversion of such a number to an integer has no defined result.
    bool NarrowConfigNumber(double value, int32_t& out, int32_t minimum = std::numeric_limits<int32_t>::min(),
                            int32_t maximum = std::numeric_limits<int32_t>::max());

    // What a reader says of a number NarrowConfigNumber refused: "\"key\" 6.43333e+48, outside
    // -2147483648..2147483647". The reader adds the file's name and the block.
    std::string ConfigRangeFault(const char* key, double value,
                                 int32_t minimum = std::numeric_limits<int32_t>::min(),
                                 int32_t maximum = std::numeric_limits<int32_t>::max());

    // Records, for a reader of an outside file, the first float its tree gave to a whole-number field that no
    // int32 holds (NaN, infinities, beyond the limits). ConfigNode's integer conversions still return what the
    // stored format defines for such a number (INT32_MIN); a reader that places a watch around its reading asks
    // Fault() afterwards and refuses the file naming it. Watches are per thread and nest: the innermost one
    // records, and ending it brings the enclosing one back. With none active the conversions note nothing.
    class ConfigNarrowingWatch
    {
    public:
        ConfigNarrowingWatch();
        ~ConfigNarrowingWatch();
        ConfigNarrowingWatch(const ConfigNarrowingWatch&) = delete;
        ConfigNarrowingWatch& operator=(const ConfigNarrowingWatch&) = delete;

        // Called by the conversions: keeps the first key and value given while a watch is active.
        static void Note(const char* key, double value);

        bool HasFault() const { return m_faulted; }
        // ConfigRangeFault's words for the first number noted; empty when there is none.
        std::string Fault() const;
        const std::string& Key() const { return m_key; }
        // The file a ConfigNarrowingSource named for the first number noted; empty when none did, which makes the
        // fault one of the file the watch was placed for.
        const std::string& File() const { return m_file; }

    private:
        ConfigNarrowingWatch* m_previous;
        bool m_faulted = false;
        std::string m_key;
        std::string m_file;
        double m_value = 0.0;
    };

    // Names the file whose tree is read while it lives, for the watch active when it was made: a number that
    // watch notes meanwhile is charged to this file (ConfigNarrowingWatch::File). A reader that reads a file of its
    // own inside a watch placed for another (a level's grass or water geometry inside the level's) places one
    // around its reading, so that the fault is not taken for one of the other file. They nest; the innermost one
    // made under the active watch names the file.
    class ConfigNarrowingSource
    {
    public:
        explicit ConfigNarrowingSource(std::string file);
        ~ConfigNarrowingSource();
        ConfigNarrowingSource(const ConfigNarrowingSource&) = delete;
        ConfigNarrowingSource& operator=(const ConfigNarrowingSource&) = delete;

    private:
        friend class ConfigNarrowingWatch;
        ConfigNarrowingSource* m_previous;
        const ConfigNarrowingWatch* m_watch;
        std::string m_file;
    };
}
