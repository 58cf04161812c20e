/*
 * Implements the edits, formatting and comparisons of a holder that owns one reference to a pool
 * entry. An edit hands that reference to a StringPool operation and stores the handle it gets
 * back, since the old one may have been released or freed by then. The comparisons treat the null
 * handle apart from the interned empty text, and not all in the same way.
 */
#include "Qov/KernelStandard/Text/PooledString.h"

#include "Qov/KernelStandard/Text/CharTables.h"

#include <cstdarg>
#include <cstdio>

namespace Qov
{
    namespace
    {
        int Sign(int value) { return (value > 0) - (value < 0); }
    }

    PooledString PooledString::Concat(const char* text) const
    {
        // The extra reference makes the entry shared, so the pool's Insert works on a copy and
        // this holder keeps its text; Adopt then takes over whichever handle comes back.
        Entry* copy = StringPool::AddRef(m_entry);
        return Adopt(StringPool::Insert(copy, text, StringPool::Length(copy)));
    }

    PooledString PooledString::ConcatString(const PooledString& other) const
    {
        return Concat(other.Text());
    }

    PooledString& PooledString::Insert(const char* text, std::uint32_t position)
    {
        m_entry = StringPool::Insert(m_entry, text, position);
        return *this;
    }

    PooledString& PooledString::InsertFill(char fill, std::uint32_t position, std::uint32_t n)
    {
        m_entry = StringPool::InsertFill(m_entry, fill, position, n);
        return *this;
    }

    PooledString& PooledString::Erase(std::uint32_t position, std::uint32_t n)
    {
        m_entry = StringPool::Erase(m_entry, position, n);
        return *this;
    }

    PooledString& PooledString::ToLower()
    {
        m_entry = StringPool::ToLower(m_entry);
        return *this;
    }

    PooledString& PooledString::ToUpper()
    {
        m_entry = StringPool::ToUpper(m_entry);
        return *this;
    }

    StringPool::Entry* PooledString::Format(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        // FormatV gives up the old reference itself, so the member is emptied first; an exception
        // from interning then cannot lead to a second release.
        Entry* old = m_entry;
        m_entry = nullptr;
        m_entry = StringPool::FormatV(old, format, args);
        va_end(args);
        return m_entry;
    }

    int PooledString::AppendFormat(const char* format, ...)
    {
        char buffer[StringPool::kFormatLimit];
        va_list args;
        va_start(args, format);
        // Formatting finishes in the local buffer before the entry changes, so an argument may
        // point to this holder's own text.
        const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof buffer)
            return -1;
        if (written > 0)
            m_entry = StringPool::Insert(m_entry, buffer, Length());
        return written;
    }

    bool PooledString::operator<(const PooledString& other) const
    {
        if (m_entry == nullptr)
            return other.m_entry != nullptr;
        if (other.m_entry == nullptr)
            return false;
        const auto* a = reinterpret_cast<const unsigned char*>(m_entry->Text());
        const auto* b = reinterpret_cast<const unsigned char*>(other.m_entry->Text());
        // Testing one side for zero is enough: the loop goes on while the bytes are equal, so both
        // ends are met together.
        while (*a != 0 && *a == *b)
        {
            ++a;
            ++b;
        }
        return *a < *b;
    }

    int PooledString::CompareNoCase(const PooledString& other) const
    {
        if (m_entry == other.m_entry)
            return 0;
        if (m_entry != nullptr && other.m_entry != nullptr)
            return Sign(Qov::CompareNoCase(m_entry->Text(), other.m_entry->Text()));
        // Null against an entry: an interned empty text gives 0 here, whereas EqualsNoCase calls
        // the two different.
        if (m_entry != nullptr)
            return m_entry->length != 0 ? 1 : 0;
        return other.m_entry->length != 0 ? -1 : 0;
    }

    int PooledString::CompareNoCaseText(const char* text) const
    {
        if (m_entry != nullptr)
            return Sign(Qov::CompareNoCase(m_entry->Text(), text));
        return text != nullptr && text[0] != 0 ? -1 : 0;
    }

    bool PooledString::EqualsNoCase(const PooledString& other) const
    {
        if (m_entry == nullptr)
            return other.m_entry == nullptr;
        if (other.m_entry == nullptr)
            return false;
        return m_entry == other.m_entry || Qov::CompareNoCase(m_entry->Text(), other.m_entry->Text()) == 0;
    }
}
