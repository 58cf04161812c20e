/*
 * Turns numbers into the texts of configuration trees and back, and keeps track of floats that do
 * not fit a whole-number field. The formatters build their text in a local buffer and return it by
 * value through FromChars; the two integer parsers share ScanInteger and differ only in how they
 * bring its result into 32 bits. ConvertConfigFloat reports a number that does not fit to
 * ConfigNarrowingWatch::Note, which finds the watch and the file to charge through two
 * thread-local pointers. Those pointers head chains that constructors extend and destructors
 * shorten, so watches and sources must end in the reverse order of their making, on the thread
 * that made them.
 */
#include "Qov/KernelStandard/Config/ConfigNumber.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace Qov
{
    namespace
    {
        // Text too long for the result is cut to 63 characters, leaving room for the terminating
        // zero.
        ConfigFloatText FromChars(const char* first, const char* last)
        {
            ConfigFloatText out;
            size_t n = static_cast<size_t>(last - first);
            if (n >= sizeof out.text)
                n = sizeof out.text - 1;
            std::memcpy(out.text, first, n);
            out.text[n] = '\0';
            out.length = static_cast<int>(n);
            return out;
        }

        bool IsSpace(char c)
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        }

        int DigitValue(char c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'z')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'Z')
                return c - 'A' + 10;
            // Larger than any permitted base, so every other character ends a scan, the
            // terminating zero included.
            return 99;
        }

        // The shared scan of strtol and strtoul: sign and magnitude, the magnitude saturated at 2^64 - 1.
        void ScanInteger(const char* p, int base, bool& negative, uint64_t& magnitude)
        {
            negative = false;
            magnitude = 0;
            // A null text or an impossible base gives 0, as text without digits does.
            if (!p || base < 0 || base == 1 || base > 36)
                return;
            while (IsSpace(*p))
                ++p;
            if (*p == '+' || *p == '-')
                negative = *p++ == '-';
            // The prefix counts only with a hexadecimal digit behind it. In "0xg" the scan reads
            // the 0, stops at the x and gives 0.
            if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16)
            {
                base = 16;
                p += 2;
            }
            else if (base == 0)
                base = p[0] == '0' ? 8 : 10;
            for (int d; (d = DigitValue(*p)) < base; ++p)
            {
                // Tests before multiplying, so the product cannot wrap. Once saturated, the
                // magnitude stays there while the remaining digits are passed over.
                if (magnitude > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / base)
                    magnitude = std::numeric_limits<uint64_t>::max();
                else
                    magnitude = magnitude * base + static_cast<uint64_t>(d);
            }
        }
    }

    ConfigFloatText FormatConfigFloat(float value)
    {
        const double v = value;
        char buf[64];
        if (!std::isfinite(v))
        {
            // Infinities and NaN have no exponent to look for, so they take the words to_chars
            // gives them.
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            return FromChars(buf, r.ptr);
        }
        // The exponent after rounding to 7 significant digits decides the notation, as printf's %g does.
        auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 6);
        const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(sci.ptr - buf)));
        int exponent = 0;
        // from_chars does not accept a plus sign, so it is skipped; a minus sign is left for it to
        // read.
        std::from_chars(e[1] == '+' ? e + 2 : e + 1, sci.ptr, exponent);

        char out[64];
        char* o = out;
        if (exponent < -1 || exponent > 6)
        {
            // Mantissa d.dddddd with its trailing zeros dropped, then e, sign and at least three digits.
            const char* m = buf;
            const char* mEnd = e;
            // For 0.05 the buffer holds "5.000000e-02". The zeros go until the point stops the
            // loop, and with e, the sign and two padding zeros the text becomes "5.e-002".
            while (mEnd[-1] == '0')
                --mEnd;
            std::memcpy(o, m, static_cast<size_t>(mEnd - m));
            o += mEnd - m;
            if (!std::memchr(m, '.', static_cast<size_t>(mEnd - m)))
                *o++ = '.';
            *o++ = 'e';
            *o++ = exponent < 0 ? '-' : '+';
            int magnitude = exponent < 0 ? -exponent : exponent;
            char digits[8];
            auto d = std::to_chars(digits, digits + sizeof digits, magnitude);
            for (int pad = 3 - static_cast<int>(d.ptr - digits); pad > 0; --pad)
                *o++ = '0';
            std::memcpy(o, digits, static_cast<size_t>(d.ptr - digits));
            o += d.ptr - digits;
        }
        else
        {
            // 6 - exponent decimals make 7 significant digits in all: 100 has exponent 2 and gives
            // "100.0000", which ends as "100.0".
            auto fixed = std::to_chars(out, out + sizeof out, v, std::chars_format::fixed, 6 - exponent);
            o = fixed.ptr;
            if (std::memchr(out, '.', static_cast<size_t>(o - out)))
            {
                // Zeros are dropped only behind a point. 1000000 is printed without one, and its
                // zeros belong to the number; it becomes "1000000.0".
                while (o[-1] == '0')
                    --o;
            }
            else
                *o++ = '.';
            if (o[-1] == '.')
                *o++ = '0';
        }
        return FromChars(out, o);
    }

    ConfigFloatText FormatConfigFloatFixed(float value)
    {
        char buf[80];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
        if (r.ec != std::errc())
            return FromChars(buf, buf);
        return FromChars(buf, r.ptr);
    }

    ConfigFloatText FormatConfigVersion(float value)
    {
        char buf[80];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 2);
        if (r.ec != std::errc())
            return FromChars(buf, buf);
        return FromChars(buf, r.ptr);
    }

    ConfigFloatText FormatConfigInt(int32_t value)
    {
        // The longest text, "-2147483648", has 11 characters.
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        return FromChars(buf, r.ptr);
    }

    int32_t ParseConfigLong(const char* text, int base)
    {
        bool negative;
        uint64_t magnitude;
        ScanInteger(text, base, negative, magnitude);
        // The limit is tested first, because a magnitude of 2^31 does not fit an int32_t before it
        // is negated.
        if (negative)
            return magnitude >= 0x80000000u ? std::numeric_limits<int32_t>::min() : -static_cast<int32_t>(magnitude);
        return magnitude > 0x7FFFFFFFu ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
    }

    uint32_t ParseConfigUnsigned(const char* text, int base)
    {
        bool negative;
        uint64_t magnitude;
        ScanInteger(text, base, negative, magnitude);
        // Comes before the sign is looked at, so "-4294967296" gives 0xFFFFFFFF and not 0.
        if (magnitude > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
        uint32_t v = static_cast<uint32_t>(magnitude);
        // Unsigned subtraction wraps by definition: "-1" gives 0xFFFFFFFF.
        return negative ? 0u - v : v;
    }

    double ParseConfigDouble(const char* text)
    {
        if (!text)
            return 0.0;
        const char* p = text;
        while (IsSpace(*p))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
            negative = *p++ == '-';
        // The sign is read here because from_chars refuses a plus. It would accept a minus of its
        // own, though, so without this test "+-5" would give -5 instead of 0.
        if (*p == '+' || *p == '-')
            return 0.0;
        double value = 0.0;
        auto r = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range)
        {
            // from_chars leaves the value alone; strtod gives infinity on overflow and zero on underflow.
            const char* e = p;
            while (*e && *e != 'e' && *e != 'E')
                ++e;
            value = (*e && e[1] == '-') ? 0.0 : std::numeric_limits<double>::infinity();
        }
        else if (r.ec != std::errc())
            return 0.0;
        // Negating at the end lets "-0" give negative zero and "-inf" negative infinity.
        return negative ? -value : value;
    }

    int32_t TruncateConfigFloat(float value)
    {
        // The lower bound is the next float below -2^31, so -2^31 itself still passes; the largest
        // float below the upper bound is 2147483520. NaN fails both comparisons and is caught by
        // the negation.
        if (!(value > -2147483904.0f && value < 2147483648.0f))
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(value);
    }

    int32_t ConvertConfigFloat(const char* key, float value)
    {
        // Only the verdict is used. The result comes from TruncateConfigFloat in either case, so a
        // watch never changes what is returned: 3.9 gives 3 unnoted, 3e9 gives INT32_MIN and is
        // noted.
        int32_t whole = 0;
        if (!NarrowConfigNumber(value, whole))
            ConfigNarrowingWatch::Note(key, value);
        return TruncateConfigFloat(value);
    }

    bool NarrowConfigNumber(double value, int32_t& out, int32_t minimum, int32_t maximum)
    {
        // Written so that NaN fails too; the whole part is exact in double for every float and every int32.
        const double whole = std::trunc(value);
        // The limits apply to the whole part: with a maximum of 10, 10.9 passes as 10, and with a
        // minimum of 0, -0.5 passes as 0.
        if (!(whole >= double(minimum) && whole <= double(maximum)))
            return false;
        out = static_cast<int32_t>(whole);
        return true;
    }

    std::string ConfigRangeFault(const char* key, double value, int32_t minimum, int32_t maximum)
    {
        char text[160];
        // A long key is cut by the buffer size, and the range behind it is then lost from the
        // message.
        std::snprintf(text, sizeof text, "\"%s\" %g, outside %ld..%ld", key, value, long(minimum), long(maximum));
        return text;
    }

    namespace
    {
        // One chain per thread, so numbers read on one thread are not noted in the watch of
        // another.
        thread_local ConfigNarrowingWatch* t_activeWatch = nullptr;
        thread_local ConfigNarrowingSource* t_activeSource = nullptr;
    }

    ConfigNarrowingWatch::ConfigNarrowingWatch() : m_previous(t_activeWatch)
    {
        t_activeWatch = this;
    }

    ConfigNarrowingWatch::~ConfigNarrowingWatch()
    {
        t_activeWatch = m_previous;
    }

    void ConfigNarrowingWatch::Note(const char* key, double value)
    {
        ConfigNarrowingWatch* watch = t_activeWatch;
        // Later numbers are ignored once one is noted, so key, value and file all describe the
        // same number.
        if (!watch || watch->m_faulted)
            return;
        watch->m_faulted = true;
        watch->m_key = key ? key : "";
        watch->m_value = value;
        // A source made before this watch names a file of an enclosing reader's, not one this watch's reader read.
        const ConfigNarrowingSource* source = t_activeSource;
        // Only the innermost source is looked at. If it was made under another watch, the file
        // stays empty.
        watch->m_file = source && source->m_watch == watch ? source->m_file : std::string();
    }

    // Remembers the watch active at this moment, which may be none; a watch placed later does not
    // match it.
    ConfigNarrowingSource::ConfigNarrowingSource(std::string file)
        : m_previous(t_activeSource), m_watch(t_activeWatch), m_file(std::move(file))
    {
        t_activeSource = this;
    }

    ConfigNarrowingSource::~ConfigNarrowingSource()
    {
        t_activeSource = m_previous;
    }

    std::string ConfigNarrowingWatch::Fault() const
    {
        return m_faulted ? ConfigRangeFault(m_key.c_str(), m_value) : std::string();
    }
}
