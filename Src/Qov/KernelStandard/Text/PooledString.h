#pragma once
// The holder of one string-pool handle: names, keys and file names throughout the engine. Equal texts give the
// same handle, so == is one pointer comparison. The null handle is the empty text; so is the interned empty text,
// a different handle (see CompareNoCase and EqualsNoCase).

#include "Qov/KernelStandard/Text/StringPool.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Qov
{
    class PooledString
    {
    public:
        using Entry = StringPool::Entry;

        PooledString() = default;
        // Interns a zero-terminated text (null gives the null handle).
        explicit PooledString(const char* text) : m_entry(StringPool::Intern(text)) {}
        PooledString(const char* text, std::size_t length) : m_entry(StringPool::InternBytes(text, length)) {}
        PooledString(const PooledString& other) : m_entry(StringPool::AddRef(other.m_entry)) {}
        PooledString(PooledString&& other) noexcept : m_entry(other.m_entry) { other.m_entry = nullptr; }
        ~PooledString() { StringPool::Release(m_entry); }

        PooledString& operator=(const PooledString& other)
        {
            // Entries are never freed while the pool exists, so releasing first is safe on self-assignment.
            StringPool::Release(m_entry);
            m_entry = StringPool::AddRef(other.m_entry);
            return *this;
        }
        PooledString& operator=(PooledString&& other) noexcept
        {
            if (this != &other)
            {
                StringPool::Release(m_entry);
                m_entry = other.m_entry;
                other.m_entry = nullptr;
            }
            return *this;
        }
        PooledString& operator=(const char* text) { return Assign(text); }

        // Takes over a reference the caller owns (a handle returned by a StringPool operation).
        static PooledString Adopt(Entry* handle)
        {
            PooledString s;
            s.m_entry = handle;
            return s;
        }
        // Gives up the held reference to the caller.
        Entry* Detach()
        {
            Entry* handle = m_entry;
            m_entry = nullptr;
            return handle;
        }

        // Releases the held handle and holds the interned copy of a text instead.
        PooledString& Assign(const char* text)
        {
            Entry* interned = StringPool::Intern(text);
            StringPool::Release(m_entry);
            m_entry = interned;
            return *this;
        }
        void Clear()
        {
            StringPool::Release(m_entry);
            m_entry = nullptr;
        }

        const char* Text() const { return StringPool::Text(m_entry); }
        std::uint32_t Length() const { return StringPool::Length(m_entry); }
        bool IsNull() const { return m_entry == nullptr; }
        bool IsEmpty() const { return Length() == 0; }
        Entry* Handle() const { return m_entry; }

        // New handles; this one is unchanged.
        PooledString Concat(const char* text) const;
        PooledString ConcatString(const PooledString& other) const;

        // Edits of this holder; other holders of the same text keep seeing the old text.
        PooledString& Insert(const char* text, std::uint32_t position);
        PooledString& InsertFill(char fill, std::uint32_t position, std::uint32_t n);
        PooledString& Erase(std::uint32_t position, std::uint32_t n);
        PooledString& ToLower();
        PooledString& ToUpper();

        int FindChar(char c, std::uint32_t start = 0) const { return StringPool::FindChar(m_entry, c, start); }
        int FindText(const char* text, std::uint32_t start = 0) const
        {
            return StringPool::FindText(m_entry, text, start);
        }

        // Replaces the text by printf-style output (more than 8192 characters, or none, gives the null handle);
        // returns the new handle.
        Entry* Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
        // Appends printf-style output of at most 8191 characters; longer output changes nothing and gives -1.
        // Returns the number of characters formatted.
        int AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

        bool operator==(const PooledString& other) const { return m_entry == other.m_entry; }
        bool operator!=(const PooledString& other) const { return m_entry != other.m_entry; }
        // Case-sensitive order by unsigned bytes; the null handle sorts before everything else.
        bool operator<(const PooledString& other) const;

        // Three-way case-insensitive comparison (-1, 0, 1); the null handle equals any empty text.
        int CompareNoCase(const PooledString& other) const;
        int CompareNoCaseText(const char* text) const;
        // Equal ignoring case; the null handle equals only the null handle.
        bool EqualsNoCase(const PooledString& other) const;

    private:
        Entry* m_entry = nullptr;
    };
}

template <>
struct std::hash<Qov::PooledString>
{
    std::size_t operator()(const Qov::PooledString& s) const noexcept
    {
        return std::hash<const void*>()(s.Handle());
    }
};
