#pragma once
// Result codes: 0 is success, and a code n of 1 or more names the n-th entry, counted from 1, of the owning
// class's table of {symbolic name, message} pairs.
#include <cstddef>

namespace Qov
{
    struct ResultText
    {
        const char* symbol;
        const char* message;
    };

    // The entry of a code, or null for 0 and for codes beyond the table.
    template <std::size_t N>
    const ResultText* FindResultText(const ResultText (&table)[N], int code)
    {
        return code >= 1 && std::size_t(code) <= N ? &table[code - 1] : nullptr;
    }
}
