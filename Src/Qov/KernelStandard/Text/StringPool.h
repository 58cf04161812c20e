#pragma once
// The process-wide pool of interned texts behind every PooledString. Two handles to equal texts (byte for byte)
// are the same entry, so names compare by pointer. Entries are reference counted and copy-on-write; they are never
// freed while the pool exists, so a handle stays valid until the pool is destroyed at process exit.
//
// A handle is an Entry pointer; null is the empty text. Every operation that returns a handle returns one reference
// owned by the caller. The edit operations (InsertFill, Insert, Erase, ToLower, ToUpper) consume the reference of
// the handle they are given and return either that handle (nothing to do) or the interned result.
//
// The pool is created on first use or by Create, whichever comes first, and destroyed by Destroy; after Destroy,
// releasing does nothing and interning gives the null handle until Create is called again.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace Qov
{
    class StringPool
    {
    public:
        struct Entry
        {
            Entry* next;                          // next entry of the bucket's chain, null at the tail
            Entry* previous;                      // previous entry, null at the head
            std::uint32_t length;                 // characters, without the terminating zero
            std::uint32_t capacity;               // bytes for the characters and the terminating zero
            std::atomic<std::int32_t> references; // may fall to 0: the entry then stays in the table
            std::uint32_t reserved;

            char* Text() { return reinterpret_cast<char*>(this + 1); }
            const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
        };
        static_assert(sizeof(Entry) == 32, "entry header keeps the characters 16-byte aligned");

        struct Bucket
        {
            Entry* head;
            Entry* tail;
            std::uint32_t count;
        };

        // Hash is the value texts are known by; the table places entries by a hash of the whole text. It starts with
        // kBucketCount buckets and doubles (plus one, so the count stays odd) whenever the entries outnumber
        // kMaxLoad per bucket, so that a lookup stays short however many texts are interned.
        static constexpr std::uint32_t kBucketCount = 201;
        static constexpr std::uint32_t kMaxLoad = 2;
        static constexpr std::size_t kFormatLimit = 8192; // longest output of FormatV, in characters

        struct Stats
        {
            std::uint32_t buckets;
            std::size_t entries;
            std::uint32_t longestChain;
        };

        // Makes the global pool (201 empty buckets) unless it exists. Thread-safe.
        static void Create();
        // Frees every entry and the buckets; handles still held become invalid and are ignored by Release.
        static void Destroy();
        static bool Exists();
        // The table's size and fill (all zero without a pool), for diagnostics and tests. Walks every bucket.
        static Stats GetStats();

        static Entry* Intern(const char* text);
        static Entry* InternBytes(const char* text, std::size_t length);
        // The first min(length, n) characters; a negative n takes the whole text.
        static Entry* InternPrefix(const char* text, std::ptrdiff_t n);
        // UTF-16 text converted to Windows-1252 (characters without a mapping become '?'); a negative n takes the
        // text up to its terminator; a zero unit always ends it.
        static Entry* InternWide(const char16_t* text, std::ptrdiff_t n);
        static Entry* InternLocked(const char* text, std::size_t length);
        static Entry* MakeFill(char fill, std::uint32_t n);

        static Entry* AddRef(Entry* handle);
        static void Release(Entry* handle);
        static std::uint32_t Hash(const char* text, std::size_t length);

        static Entry* InsertFill(Entry* handle, char fill, std::uint32_t position, std::uint32_t n);
        static Entry* Insert(Entry* handle, const char* text, std::uint32_t position);
        static Entry* Erase(Entry* handle, std::uint32_t position, std::uint32_t n);
        static Entry* ToLower(Entry* handle);
        static Entry* ToUpper(Entry* handle);

        static int FindChar(const Entry* handle, char c, std::uint32_t start);
        static int FindText(const Entry* handle, const char* text, std::uint32_t start);

        // Releases `handle`, then interns the printf-style output; empty output, or more than kFormatLimit
        // characters, gives the null handle.
        static Entry* FormatV(Entry* handle, const char* format, va_list args);

        // The pool's lock (recursive). Unshare with a handle and Reinsert need it held.
        static void Lock();
        static void Unlock();

        // The building blocks of every edit, also used to read a stored text straight into an entry:
        // - no handle: a fresh unlinked entry for newLength characters (length 0, count 1);
        // - shared handle, or too small: a private copy of the text with room for newLength characters; the
        //   caller's reference passes to the copy;
        // - sole holder with room: the entry itself, unlinked from its bucket, to be edited in place.
        static Entry* Unshare(Entry* handle, std::uint32_t newLength);
        // Interns an edited entry: returns the existing equal entry (freeing the edited one) or links it.
        static Entry* Reinsert(Entry* entry);

        // Capacity of an entry made for a text of `length` characters: the whole block is a multiple of 16 bytes
        // with room for the terminator and at least one spare byte.
        static std::uint32_t CapacityFor(std::uint32_t length);

        static const char* Text(const Entry* handle) { return handle != nullptr ? handle->Text() : ""; }
        static std::uint32_t Length(const Entry* handle) { return handle != nullptr ? handle->length : 0; }

    private:
        friend struct StringPoolAccess;
        StringPool() = default;
        ~StringPool() = default;

        Bucket* m_buckets = nullptr; // m_bucketCount buckets, from the engine allocator
        std::uint32_t m_bucketCount = 0;
        std::size_t m_entries = 0;
    };
}
