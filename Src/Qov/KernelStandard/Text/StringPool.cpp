/*
 * Keeps one shared entry per distinct text in a chained hash table, so that equal texts have equal
 * handles. Interning looks a text up and links a new entry when there is none; an edit runs
 * through Edit, which takes an entry out of the table or copies it, changes it and puts the result
 * back through Reinsert. Table changes happen under one recursive lock, while reference counts are
 * atomic and can change without it. Releasing the last reference leaves the entry in the table.
 * Edits consume the handle passed in and return one the caller owns.
 */
#include "Qov/KernelStandard/Text/StringPool.h"

#include "Qov/KernelStandard/Text/CharTables.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace Qov
{
    namespace
    {
        // One lock for the one pool, constant-initialised so it exists before any static initialiser interns.
        constinit std::recursive_mutex g_poolLock;
        constinit std::atomic<StringPool*> g_pool{nullptr};
        constinit bool g_poolDestroyed = false; // guarded by g_poolLock

        constexpr std::uint32_t kHeaderSize = sizeof(StringPool::Entry);
        // Longest text an entry may hold; beyond it the block size would not fit the 32-bit capacity.
        constexpr std::uint32_t kMaxLength = 0x7FFFFF00u;

        using Entry = StringPool::Entry;
        using Bucket = StringPool::Bucket;

        // Holds the pool lock for a scope, also when an allocation throws. The mutex is recursive,
        // so a thread between Lock and Unlock can still call operations that take it.
        class PoolLock
        {
        public:
            PoolLock() { g_poolLock.lock(); }
            ~PoolLock() { g_poolLock.unlock(); }
            PoolLock(const PoolLock&) = delete;
            PoolLock& operator=(const PoolLock&) = delete;
        };

        // Gives an unlinked entry of length 0 whose one reference belongs to the caller. Text and
        // length must be filled in before linking, because the bucket is chosen from them.
        Entry* NewEntry(std::uint32_t length)
        {
            if (length > kMaxLength)
                throw std::bad_alloc();
            const std::uint32_t capacity = StringPool::CapacityFor(length);
            // Through the global operators: the engine allocator, or malloc in sanitizer builds.
            void* block = ::operator new(kHeaderSize + capacity, std::nothrow);
            if (block == nullptr)
                throw std::bad_alloc();
            Entry* entry = new (block) Entry;
            entry->next = nullptr;
            entry->previous = nullptr;
            entry->length = 0;
            entry->capacity = capacity;
            entry->references.store(1, std::memory_order_relaxed);
            entry->reserved = 0;
            entry->Text()[0] = 0;
            return entry;
        }

        // The entry must be out of its chain already, or its neighbours would keep pointing at
        // freed memory.
        void FreeEntry(Entry* entry)
        {
            entry->~Entry();
            ::operator delete(entry);
        }

        void LinkAtHead(Bucket& bucket, Entry* entry)
        {
            entry->previous = nullptr;
            entry->next = bucket.head;
            if (bucket.head != nullptr)
                bucket.head->previous = entry;
            else
                bucket.tail = entry;
            bucket.head = entry;
            ++bucket.count;
        }

        void Unlink(Bucket& bucket, Entry* entry)
        {
            if (entry->previous != nullptr)
                entry->previous->next = entry->next;
            else
                bucket.head = entry->next;
            if (entry->next != nullptr)
                entry->next->previous = entry->previous;
            else
                bucket.tail = entry->previous;
            entry->next = nullptr;
            entry->previous = nullptr;
            --bucket.count;
        }

        // Where an entry lives: the whole text counts, unlike Hash, which sees only the last few characters, so
        // names that differ early (numbered parts before a long common ending) do not all share one chain.
        std::uint32_t PlaceOf(const char* text, std::size_t length)
        {
            std::uint32_t h = 2166136261u;
            for (std::size_t i = 0; i < length; ++i)
                h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
            return h ^ (h >> 15);
        }

        std::uint32_t CheckedLength(std::size_t length)
        {
            if (length > kMaxLength)
                throw std::bad_alloc();
            return static_cast<std::uint32_t>(length);
        }
    }

    // Buckets and lookups live in the one pool object; these helpers reach them under the lock.
    struct StringPoolAccess
    {
        static Bucket* NewBuckets(std::uint32_t count)
        {
            Bucket* buckets = static_cast<Bucket*>(::operator new(sizeof(Bucket) * count, std::nothrow));
            if (buckets != nullptr)
                for (std::uint32_t i = 0; i < count; ++i)
                    new (buckets + i) Bucket{nullptr, nullptr, 0};
            return buckets;
        }
        static StringPool* New()
        {
            Bucket* buckets = NewBuckets(StringPool::kBucketCount);
            if (buckets == nullptr)
                throw std::bad_alloc();
            StringPool* pool = new StringPool;
            pool->m_buckets = buckets;
            pool->m_bucketCount = StringPool::kBucketCount;
            return pool;
        }
        // Frees the table and the pool object but no entries; FreeAll has to run first, as Destroy
        // does.
        static void Delete(StringPool* pool)
        {
            ::operator delete(pool->m_buckets);
            delete pool;
        }
        // The reference is good until the table grows, because GrowIfFull replaces the whole
        // bucket array.
        static Bucket& BucketOf(StringPool* pool, const char* text, std::size_t length)
        {
            return pool->m_buckets[PlaceOf(text, length) % pool->m_bucketCount];
        }
        static void Linked(StringPool* pool) { ++pool->m_entries; }
        static void Unlinked(StringPool* pool) { --pool->m_entries; }
        // Moves every entry into a table about twice as large once the load passes its limit. Without memory for
        // the larger table the pool goes on with the one it has: slower, never wrong.
        static void GrowIfFull(StringPool* pool)
        {
            // The second test stops growth before doubling could leave the 32-bit range: the
            // largest count that may still grow, 1073741823, becomes 2147483647.
            if (pool->m_entries <= std::size_t(pool->m_bucketCount) * StringPool::kMaxLoad ||
                pool->m_bucketCount > 0x7FFFFFFFu / 2)
                return;
            const std::uint32_t count = pool->m_bucketCount * 2 + 1;
            Bucket* buckets = NewBuckets(count);
            if (buckets == nullptr)
                return;
            for (std::uint32_t b = 0; b < pool->m_bucketCount; ++b)
            {
                // From the tail, so that each chain keeps its most recently used entries first.
                Entry* entry = pool->m_buckets[b].tail;
                while (entry != nullptr)
                {
                    // Saved now because relinking overwrites the entry's links. Pushing C, then B,
                    // then A of a chain A, B, C at the head restores that order. Entries are
                    // relinked rather than copied, so handles held elsewhere stay valid.
                    Entry* previous = entry->previous;
                    Bucket& target = buckets[PlaceOf(entry->Text(), entry->length) % count];
                    entry->previous = nullptr;
                    entry->next = target.head;
                    if (target.head != nullptr)
                        target.head->previous = entry;
                    else
                        target.tail = entry;
                    target.head = entry;
                    ++target.count;
                    entry = previous;
                }
            }
            ::operator delete(pool->m_buckets);
            pool->m_buckets = buckets;
            pool->m_bucketCount = count;
        }
        static StringPool::Stats Stats(StringPool* pool)
        {
            StringPool::Stats stats{pool->m_bucketCount, pool->m_entries, 0};
            for (std::uint32_t b = 0; b < pool->m_bucketCount; ++b)
                if (pool->m_buckets[b].count > stats.longestChain)
                    stats.longestChain = pool->m_buckets[b].count;
            return stats;
        }
        // Frees entries whatever their reference counts, so handles still held become dangling;
        // Release leaves them alone while Exists is false.
        static void FreeAll(StringPool* pool)
        {
            for (std::uint32_t b = 0; b < pool->m_bucketCount; ++b)
            {
                Bucket& bucket = pool->m_buckets[b];
                while (Entry* entry = bucket.head)
                {
                    Unlink(bucket, entry);
                    FreeEntry(entry);
                }
            }
            pool->m_entries = 0;
        }
    };

    namespace
    {
        // The pool, made on first use unless it was destroyed. Caller holds the lock.
        StringPool* PoolLocked()
        {
            // The lock already orders this read, so relaxed is enough. After Destroy the result
            // stays null until Create runs, and callers have to test for it.
            StringPool* pool = g_pool.load(std::memory_order_relaxed);
            if (pool == nullptr && !g_poolDestroyed)
            {
                pool = StringPoolAccess::New();
                g_pool.store(pool, std::memory_order_release);
            }
            return pool;
        }

        Bucket& BucketOf(StringPool* pool, const char* text, std::size_t length)
        {
            return StringPoolAccess::BucketOf(pool, text, length);
        }

        // Links a new entry into its bucket, growing the table first when it is full. Caller holds the lock.
        void LinkNew(StringPool* pool, Entry* entry)
        {
            // Growth comes first because it replaces the bucket array; a bucket looked up earlier
            // would no longer be the right one.
            StringPoolAccess::GrowIfFull(pool);
            LinkAtHead(BucketOf(pool, entry->Text(), entry->length), entry);
            StringPoolAccess::Linked(pool);
        }

        // Looks a text up and moves a hit to the front of its chain. Caller holds the lock.
        Entry* FindLocked(Bucket& bucket, const char* text, std::size_t length)
        {
            for (Entry* entry = bucket.head; entry != nullptr; entry = entry->next)
            {
                // Comparing lengths first is cheap and lets memcmp cover texts with zero bytes
                // inside.
                if (entry->length != length || std::memcmp(entry->Text(), text, length) != 0)
                    continue;
                if (entry != bucket.head)
                {
                    Unlink(bucket, entry);
                    LinkAtHead(bucket, entry);
                }
                return entry;
            }
            return nullptr;
        }

        // Runs one edit under the lock: a private entry with room for newLength characters, the change, then
        // interning of the result.
        template <typename Change>
        Entry* Edit(Entry* handle, std::uint32_t newLength, Change change)
        {
            // Held across the whole edit, so no other thread can look the entry up between the
            // reference test in Unshare and its removal from the table, or see it half changed.
            PoolLock lock;
            if (PoolLocked() == nullptr)
                return nullptr;
            Entry* entry = StringPool::Unshare(handle, newLength);
            // The change still sees the old length in entry->length, or 0 for a new entry; the new
            // length and terminator are set afterwards.
            change(entry);
            entry->length = newLength;
            entry->Text()[newLength] = 0;
            return StringPool::Reinsert(entry);
        }
    }

    void StringPool::Create()
    {
        PoolLock lock;
        g_poolDestroyed = false;
        PoolLocked();
    }

    void StringPool::Destroy()
    {
        PoolLock lock;
        StringPool* pool = g_pool.load(std::memory_order_relaxed);
        // Set even without a pool, so a later intern, for example from a static object's
        // destructor, gets null instead of making a new pool.
        g_poolDestroyed = true;
        if (pool == nullptr)
            return;
        // Exists turns false before the entries are freed, so later Release calls do not touch
        // them.
        g_pool.store(nullptr, std::memory_order_release);
        StringPoolAccess::FreeAll(pool);
        StringPoolAccess::Delete(pool);
    }

    bool StringPool::Exists() { return g_pool.load(std::memory_order_acquire) != nullptr; }

    StringPool::Stats StringPool::GetStats()
    {
        PoolLock lock;
        StringPool* pool = g_pool.load(std::memory_order_relaxed);
        return pool != nullptr ? StringPoolAccess::Stats(pool) : Stats{0, 0, 0};
    }

    std::uint32_t StringPool::CapacityFor(std::uint32_t length)
    {
        // Rounds header plus text to a multiple of 16 with at least two bytes to spare, enough for
        // the terminator. A sum of 46 gives 63, cut to 48; a sum of 47 gives 64 and stays there.
        return ((length + kHeaderSize + 17u) & ~15u) - kHeaderSize;
    }

    std::uint32_t StringPool::Hash(const char* text, std::size_t length)
    {
        // Only the last 16 characters enter, and the shift by three lets older ones drop out of
        // the 32 bits. For "ab" the steps are 97, then 776 ^ 98 = 874. The table itself places
        // entries with PlaceOf.
        const std::size_t start = length > 16 ? length - 16 : 0;
        std::uint32_t h = 0;
        for (std::size_t i = start; i < length; ++i)
            h = (h << 3) ^ static_cast<unsigned char>(text[i]);
        return h;
    }

    Entry* StringPool::Intern(const char* text)
    {
        if (text == nullptr)
            return nullptr;
        return InternLocked(text, std::strlen(text));
    }

    Entry* StringPool::InternBytes(const char* text, std::size_t length)
    {
        if (text == nullptr && length == 0)
            return nullptr;
        return InternLocked(text != nullptr ? text : "", text != nullptr ? length : 0);
    }

    Entry* StringPool::InternPrefix(const char* text, std::ptrdiff_t n)
    {
        if (n < 0 || text == nullptr)
            return Intern(text);
        // Ends the text at a zero within the first n characters: n of 8 on "abc" interns three, n
        // of 2 interns "ab".
        const void* end = std::memchr(text, 0, static_cast<std::size_t>(n));
        const std::size_t length = end != nullptr ? static_cast<const char*>(end) - text : static_cast<std::size_t>(n);
        return InternLocked(text, length);
    }

    Entry* StringPool::InternWide(const char16_t* text, std::ptrdiff_t n)
    {
        if (text == nullptr)
            return nullptr;
        // Every UTF-16 unit gives at most one byte.
        const std::size_t needed = Utf16To1252(text, n, nullptr, 0);
        char local[4096];
        // The strict comparison leaves room for the terminator that Utf16To1252 writes, so 4095
        // bytes still fit the local buffer.
        if (needed < sizeof local)
        {
            Utf16To1252(text, n, local, sizeof local);
            return InternLocked(local, needed);
        }
        std::string converted(needed, '\0');
        Utf16To1252(text, n, converted.data(), needed + 1);
        return InternLocked(converted.data(), needed);
    }

    // Takes the lock itself and returns a handle with one reference for the caller, or null once
    // the pool is destroyed.
    Entry* StringPool::InternLocked(const char* text, std::size_t length)
    {
        const std::uint32_t checkedLength = CheckedLength(length);
        PoolLock lock;
        StringPool* pool = PoolLocked();
        if (pool == nullptr)
            return nullptr;
        Bucket& bucket = BucketOf(pool, text, length);
        if (Entry* found = FindLocked(bucket, text, length))
        {
            // The count may rise from 0 here, which brings back an entry whose holders have all
            // gone.
            found->references.fetch_add(1, std::memory_order_relaxed);
            return found;
        }
        Entry* entry = NewEntry(checkedLength);
        std::memcpy(entry->Text(), text, length);
        entry->Text()[length] = 0;
        entry->length = checkedLength;
        LinkNew(pool, entry);
        return entry;
    }

    Entry* StringPool::MakeFill(char fill, std::uint32_t n)
    {
        if (n == 0)
            return nullptr;
        return Edit(nullptr, n, [&](Entry* entry) { std::memset(entry->Text(), fill, n); });
    }

    Entry* StringPool::AddRef(Entry* handle)
    {
        if (handle != nullptr)
            handle->references.fetch_add(1, std::memory_order_relaxed);
        return handle;
    }

    void StringPool::Release(Entry* handle)
    {
        // Release ordering: this holder's reads of the text happen before a sole holder edits it in place.
        if (handle != nullptr && Exists())
            handle->references.fetch_sub(1, std::memory_order_acq_rel);
    }

    // Consumes the caller's reference and gives back a private, unlinked entry with room for
    // newLength characters. The caller must hold the lock and hand the result to Reinsert.
    Entry* StringPool::Unshare(Entry* handle, std::uint32_t newLength)
    {
        if (handle == nullptr)
        {
            Entry* entry = NewEntry(newLength);
            entry->Text()[newLength] = 0;
            return entry;
        }
        const std::uint32_t needed = CapacityFor(newLength);
        // A sole holder with enough room keeps its entry; otherwise the text is copied, and the
        // old entry stays in the table.
        if (handle->references.load(std::memory_order_acquire) > 1 || handle->capacity < needed)
        {
            // The larger of both lengths is needed, since the old text is copied whole even for a
            // shortening edit: cutting a shared 10 characters to 3 allocates for 10.
            Entry* copy = NewEntry(newLength > handle->length ? newLength : handle->length);
            std::memcpy(copy->Text(), handle->Text(), handle->length + 1u);
            copy->length = handle->length;
            Release(handle);
            return copy;
        }
        StringPool* pool = g_pool.load(std::memory_order_relaxed);
        // Has to happen before the edit, because the bucket is found from the text that is about
        // to change.
        Unlink(BucketOf(pool, handle->Text(), handle->length), handle);
        StringPoolAccess::Unlinked(pool);
        return handle;
    }

    Entry* StringPool::Reinsert(Entry* entry)
    {
        StringPool* pool = PoolLocked();
        if (pool == nullptr)
        {
            FreeEntry(entry);
            return nullptr;
        }
        Bucket& bucket = BucketOf(pool, entry->Text(), entry->length);
        // If the edited text exists already, the private entry is freed and the existing one
        // returned, which keeps one entry per text and so makes handle comparison valid.
        if (Entry* found = FindLocked(bucket, entry->Text(), entry->length))
        {
            found->references.fetch_add(1, std::memory_order_relaxed);
            FreeEntry(entry);
            return found;
        }
        LinkNew(pool, entry);
        return entry;
    }

    Entry* StringPool::InsertFill(Entry* handle, char fill, std::uint32_t position, std::uint32_t n)
    {
        if (handle == nullptr)
            return MakeFill(fill, n);
        const std::uint32_t length = handle->length;
        // A position equal to the length appends; one beyond it leaves the text as it was.
        if (n == 0 || position > length)
            return handle;
        // The sum is taken in 64 bits so that it cannot wrap before the check.
        const std::uint32_t newLength = CheckedLength(static_cast<std::uint64_t>(length) + n);
        return Edit(handle, newLength, [&](Entry* entry) {
            char* text = entry->Text();
            // Moves the tail with its terminator: in "abcd", position 1 and n 2 shift four bytes
            // from index 1 to 3.
            std::memmove(text + position + n, text + position, length - position + 1u);
            std::memset(text + position, fill, n);
        });
    }

    Entry* StringPool::Insert(Entry* handle, const char* text, std::uint32_t position)
    {
        if (handle == nullptr)
            return Intern(text);
        const std::uint32_t length = handle->length;
        if (text == nullptr || text[0] == 0 || position > length)
            return handle;
        const std::size_t inserted = std::strlen(text);
        const std::uint32_t newLength = CheckedLength(static_cast<std::uint64_t>(length) + inserted);
        // The text may lie inside the handle's own characters, which an in-place edit moves: insert from a copy.
        std::string copy;
        const char* source = text;
        if (text >= handle->Text() && text < handle->Text() + handle->capacity)
        {
            copy.assign(text, inserted);
            source = copy.data();
        }
        return Edit(handle, newLength, [&](Entry* entry) {
            char* chars = entry->Text();
            // The tail must move before the new characters are written over its old place.
            std::memmove(chars + position + inserted, chars + position, length - position + 1u);
            std::memcpy(chars + position, source, inserted);
        });
    }

    Entry* StringPool::Erase(Entry* handle, std::uint32_t position, std::uint32_t n)
    {
        if (handle == nullptr || n == 0 || position >= handle->length)
            return handle;
        const std::uint32_t length = handle->length;
        // The 64-bit sum lets a huge n mean up to the end. With length 10, position 4 and n 3, the
        // new length is 7 and characters 7 to 9 move to 4.
        const bool cut = static_cast<std::uint64_t>(position) + n >= length;
        const std::uint32_t newLength = cut ? position : length - n;
        return Edit(handle, newLength, [&](Entry* entry) {
            if (!cut)
            {
                char* chars = entry->Text();
                std::memmove(chars + position, chars + position + n, length - position - n);
            }
        });
    }

    Entry* StringPool::ToLower(Entry* handle)
    {
        if (handle == nullptr || handle->length == 0)
            return handle;
        // Text that is already lower case comes back as the same handle, because Reinsert finds or
        // relinks the same entry.
        return Edit(handle, handle->length, [](Entry* entry) { ToLower1252(entry->Text(), entry->length); });
    }

    Entry* StringPool::ToUpper(Entry* handle)
    {
        if (handle == nullptr || handle->length == 0)
            return handle;
        return Edit(handle, handle->length, [](Entry* entry) { ToUpper1252(entry->Text(), entry->length); });
    }

    int StringPool::FindChar(const Entry* handle, char c, std::uint32_t start)
    {
        if (handle == nullptr || start >= handle->length)
            return -1;
        // The search runs over the stored length, so it passes zero bytes inside the text, and the
        // index counts from the text's beginning, not from start.
        const void* hit = std::memchr(handle->Text() + start, c, handle->length - start);
        return hit != nullptr ? static_cast<int>(static_cast<const char*>(hit) - handle->Text()) : -1;
    }

    int StringPool::FindText(const Entry* handle, const char* text, std::uint32_t start)
    {
        if (handle == nullptr || handle->length == 0 || text == nullptr || start > handle->length)
            return -1;
        const char* hit = std::strstr(handle->Text() + start, text);
        return hit != nullptr ? static_cast<int>(hit - handle->Text()) : -1;
    }

    Entry* StringPool::FormatV(Entry* handle, const char* format, va_list args)
    {
        // Release leaves the characters in place, so arguments that point into the old text can
        // still be read below.
        Release(handle);
        char buffer[kFormatLimit + 1];
        const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
        if (written <= 0 || static_cast<std::size_t>(written) > kFormatLimit)
            return nullptr;
        return InternLocked(buffer, static_cast<std::size_t>(written));
    }

    // Lets a caller hold the pool across several operations; the same thread must unlock as often
    // as it locks.
    void StringPool::Lock() { g_poolLock.lock(); }
    void StringPool::Unlock() { g_poolLock.unlock(); }
}
