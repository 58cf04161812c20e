/*
 * ASCII-only tests on a character held as int, independent of the locale. Newline is not a blank,
 * so callers see line ends themselves.
 */
#pragma once
// Character classes of the graphics-language scanners.
namespace Qov::GfxScan
{
    inline bool IsNameStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    inline bool IsNameChar(int c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
    inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
    inline bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
}
