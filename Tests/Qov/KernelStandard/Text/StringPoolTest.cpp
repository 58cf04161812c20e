/*
 * Checks the string pool, which keeps one reference-counted entry per distinct text, and
 * PooledString, which holds a handle to such an entry. Most tests intern or edit a text, intern
 * the expected text separately, and require both to reach the same entry. The number of references
 * decides what an edit may do: a sole holder can change its entry in place, while a shared entry
 * has to stay as it is. The pool is shared by the whole program and keeps released entries, so
 * tests that look at counts or statistics use texts of their own or compare with a snapshot.
 */
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/StringPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using Qov::PooledString;
using Qov::StringPool;
using Entry = StringPool::Entry;

namespace
{
    // Needs a non-null handle, as it reads the entry directly.
    std::int32_t Count(const PooledString& s) { return s.Handle()->references.load(); }
}

TEST(StringPool, EqualTextsShareOneHandle)
{
    const PooledString a("abc");
    const PooledString b("abc");
    const PooledString upper("ABC");
    EXPECT_EQ(a.Handle(), b.Handle());
    EXPECT_NE(a, upper);
    EXPECT_TRUE(a.EqualsNoCase(upper));
    EXPECT_STREQ(a.Text(), "abc");
    EXPECT_EQ(a.Length(), 3u);

    // Every way of interning reaches the same entry.
    EXPECT_EQ(PooledString::Adopt(StringPool::InternBytes("abcdef", 3)), a);
    // The count is an upper limit: 3 cuts "abcdef", 10 stops at the terminator of "abc", and -1
    // takes the whole text.
    EXPECT_EQ(PooledString::Adopt(StringPool::InternPrefix("abcdef", 3)), a);
    EXPECT_EQ(PooledString::Adopt(StringPool::InternPrefix("abc", 10)), a);
    EXPECT_EQ(PooledString::Adopt(StringPool::InternPrefix("abc", -1)), a);
    EXPECT_EQ(PooledString::Adopt(StringPool::InternWide(u"abc", -1)), a);
    EXPECT_EQ(PooledString::Adopt(StringPool::InternWide(u"abcdef", 3)), a);
    EXPECT_EQ(PooledString::Adopt(StringPool::MakeFill('x', 3)), PooledString("xxx"));
}

TEST(StringPool, NullHandleAndEmptyEntryAreBothEmpty)
{
    // The empty text has an entry of its own, so its handle is not null although it reads the same
    // as the null handle.
    const PooledString emptyEntry("");
    ASSERT_FALSE(emptyEntry.IsNull());
    EXPECT_EQ(emptyEntry.Length(), 0u);
    EXPECT_STREQ(emptyEntry.Text(), "");

    // Null text gives the null handle even with a non-zero length, and so does a fill of zero
    // characters.
    const Entry* nulls[] = {StringPool::Intern(nullptr), StringPool::InternBytes(nullptr, 0),
                            StringPool::MakeFill('x', 0), StringPool::InternWide(nullptr, 4)};
    for (const Entry* handle : nulls)
        EXPECT_EQ(handle, nullptr);
    PooledString formatted("before");
    // A format whose result is empty also returns null.
    EXPECT_EQ(formatted.Format("%s", ""), nullptr);

    const PooledString null;
    EXPECT_STREQ(null.Text(), "");
    EXPECT_EQ(null.CompareNoCase(emptyEntry), 0);
    EXPECT_EQ(emptyEntry.CompareNoCase(null), 0);
    // EqualsNoCase tells null from the empty entry, while CompareNoCase treats them as equal, so
    // the two cannot replace each other.
    EXPECT_FALSE(null.EqualsNoCase(emptyEntry));
    EXPECT_TRUE(null.EqualsNoCase(PooledString()));
    // operator< puts null before the empty entry and nothing before itself, which an ordered
    // container needs.
    EXPECT_TRUE(null < emptyEntry);
    EXPECT_FALSE(emptyEntry < null);
    EXPECT_FALSE(null < null);
}

TEST(StringPool, HashUsesTheLastSixteenBytes)
{
    EXPECT_EQ(StringPool::Hash("", 0), 0u);
    EXPECT_EQ(StringPool::Hash("a", 1), 0x61u);
    // Each further byte shifts the hash left by 3 and is XORed in: 0x61 << 3 is 0x308, and with
    // 0x62 that gives 0x36A.
    EXPECT_EQ(StringPool::Hash("ab", 2), (0x61u << 3) ^ 0x62u);
    const std::string tail = "/textures/grass1";
    ASSERT_EQ(tail.size(), 16u);
    const std::string first = "data/levels" + tail;
    const std::string second = "other/folder/deeper" + tail;
    // The texts differ only before their last 16 bytes, so they hash alike.
    EXPECT_EQ(StringPool::Hash(first.data(), first.size()), StringPool::Hash(second.data(), second.size()));
    EXPECT_EQ(StringPool::Hash(first.data(), first.size()), StringPool::Hash(tail.data(), tail.size()));

    // Same bucket, both found, each under its own text.
    const PooledString a(first.c_str());
    const PooledString b(second.c_str());
    // With equal hashes the lookup has to compare the texts themselves, or b would be given a's
    // entry.
    EXPECT_NE(a, b);
    EXPECT_EQ(PooledString(first.c_str()), a);
    EXPECT_EQ(PooledString(second.c_str()), b);
    EXPECT_EQ(PooledString(tail.c_str()).Length(), 16u);
}

// The table grows with the texts it holds, so interning stays constant-time: before, 201 buckets made reading a
// configuration of many distinct keys quadratic. Entries survive growth, edits after it find their bucket, and the
// chains stay short for names as the engine and configuration files make them.
TEST(StringPool, TableGrowsSoChainsStayShort)
{
    // Other tests may have left entries in the pool, so the counts below are taken relative to
    // this snapshot.
    const StringPool::Stats before = StringPool::GetStats();
    constexpr int kNames = 60000;
    std::vector<PooledString> held;
    held.reserve(kNames);
    char text[64];
    for (int i = 0; i < kNames; ++i)
    {
        // The index is part of both name forms, so all 60000 texts are distinct; even numbers make
        // object paths and odd ones keys.
        std::snprintf(text, sizeof text, i % 2 ? "Growth/Key%d" : "Objects/growth_%05d.object.txt", i);
        held.emplace_back(text);
    }
    const StringPool::Stats after = StringPool::GetStats();
    EXPECT_GE(after.entries, before.entries + kNames);
    EXPECT_GT(after.buckets, 64u * StringPool::kBucketCount);
    EXPECT_LE(after.entries, std::size_t(after.buckets) * StringPool::kMaxLoad);
    EXPECT_LE(after.longestChain, 16u);
    // The step is odd, so the samples alternate between the two name forms.
    for (int i = 0; i < kNames; i += 7)
    {
        std::snprintf(text, sizeof text, i % 2 ? "Growth/Key%d" : "Objects/growth_%05d.object.txt", i);
        // The same handle shows that growing the table relinked the entries without moving them,
        // so handles taken earlier stay valid.
        ASSERT_EQ(PooledString(text).Handle(), held[size_t(i)].Handle()) << text;
        ASSERT_STREQ(held[size_t(i)].Text(), text);
    }
    // A sole holder's edit unlinks the entry from its bucket in the grown table and links the result again.
    PooledString edited("Growth/edited-alone");
    edited.Insert("!", edited.Length());
    EXPECT_EQ(PooledString("Growth/edited-alone!").Handle(), edited.Handle());
    // Only one entry more: the edit turned the entry of "Growth/edited-alone" into the result
    // instead of adding a second.
    EXPECT_EQ(StringPool::GetStats().entries, after.entries + 1);
}

TEST(StringPool, CapacityGrowsInSixteenByteBlocks)
{
    // The whole entry (32-byte header + characters) is a multiple of 16 with room for the terminator and one spare.
    struct Case
    {
        std::uint32_t length, capacity;
    };
    // The capacity covers the characters, the terminator and one spare byte, rounded up to 16:
    // length 14 needs exactly 16, length 15 needs 17 and gets 32, length 31 needs 33 and gets 48.
    const Case cases[] = {{0, 16}, {14, 16}, {15, 32}, {30, 32}, {31, 48}};
    for (const Case& c : cases)
        EXPECT_EQ(StringPool::CapacityFor(c.length), c.capacity) << c.length;
}

TEST(StringPool, EditsOfASharedHandleLeaveOtherHoldersAlone)
{
    const PooledString other("pool-shared-text");
    // The copy shares the entry with other, so the insert below must build a separate one.
    PooledString mine(other);
    mine.Insert("++", 4);
    EXPECT_STREQ(mine.Text(), "pool++-shared-text");
    EXPECT_STREQ(other.Text(), "pool-shared-text");
    EXPECT_EQ(PooledString("pool-shared-text"), other);
    EXPECT_EQ(PooledString("pool++-shared-text"), mine);

    // Shrinking a shared long text copies it whole before cutting.
    const std::string longText(300, 'q');
    const PooledString longOther(longText.c_str());
    PooledString cut(longOther);
    // The run is cut to the 298 characters that follow position 2.
    cut.Erase(2, 1000);
    EXPECT_STREQ(cut.Text(), "qq");
    EXPECT_EQ(longOther.Length(), 300u);
}

TEST(StringPool, SoleHolderEditsInPlaceWhenTheTextFits)
{
    PooledString s("sole-holder-edit");
    // Editing in place is allowed only with a single reference, so the test means nothing unless
    // this holds.
    ASSERT_EQ(Count(s), 1);
    const Entry* block = s.Handle();
    // The result has 16 + 3 = 19 characters and needs one more byte for the terminator.
    ASSERT_GE(block->capacity, 20u);
    s.Insert("xyz", s.Length());
    EXPECT_EQ(s.Handle(), block);
    EXPECT_STREQ(s.Text(), "sole-holder-editxyz");
    // The changed block must have moved to the bucket of its new text, or this lookup would create
    // a duplicate.
    EXPECT_EQ(PooledString("sole-holder-editxyz"), s);
    // The old text is no longer interned under this entry.
    const PooledString again("sole-holder-edit");
    // Looking up the old text must not find the block, which now holds something else.
    EXPECT_NE(again.Handle(), block);

    // Growing past the capacity moves to a bigger entry.
    s.InsertFill('-', 0, 40);
    // 19 + 40 = 59 characters do not fit the 32 bytes that a text of 16 was given.
    EXPECT_NE(s.Handle(), block);
    EXPECT_EQ(s.Length(), 59u);

    // An edit whose result is already interned gives the existing entry, with one more reference.
    const PooledString existing("abcd-existing");
    PooledString edited("abcd-existing!");
    ASSERT_EQ(Count(edited), 1);
    // Position 13 is the '!', so the result is the text that existing already holds.
    edited.Erase(13, 1);
    EXPECT_EQ(edited, existing);
    // One reference from existing and one from edited, which has given up its own entry.
    EXPECT_EQ(Count(existing), 2);
}

TEST(StringPool, EditOperations)
{
    struct Case
    {
        const char* name;
        const char* before;
        // Takes the string by value, so each edit works on a handle of its own; lambdas without
        // captures convert to this pointer.
        PooledString (*edit)(PooledString);
        const char* after; // nullptr: the null handle
    };
    // The cases fix the edge rules. An erase is cut at the end of the text, and erasing everything
    // gives the empty entry, not null. An insert beyond the length does nothing, except that a
    // null string takes the new text at whatever position is given. "insert own text" passes a
    // pointer into the very entry being edited, so the source must stay readable until it has been
    // copied: "bc" put at 1 in "abc" gives "abcbc".
    const Case cases[] = {
        {"erase middle", "abcdef", [](PooledString s) { return s.Erase(1, 2); }, "adef"},
        {"erase run past end", "abcdef", [](PooledString s) { return s.Erase(2, 100); }, "ab"},
        {"erase at length", "abcdef", [](PooledString s) { return s.Erase(6, 1); }, "abcdef"},
        {"erase nothing", "abcdef", [](PooledString s) { return s.Erase(1, 0); }, "abcdef"},
        {"erase all", "abcdef", [](PooledString s) { return s.Erase(0, 6); }, ""},
        {"erase null", nullptr, [](PooledString s) { return s.Erase(0, 3); }, nullptr},
        {"insert front", "def", [](PooledString s) { return s.Insert("abc", 0); }, "abcdef"},
        {"insert append", "abc", [](PooledString s) { return s.Insert("def", 3); }, "abcdef"},
        {"insert beyond", "abc", [](PooledString s) { return s.Insert("def", 4); }, "abc"},
        {"insert empty", "abc", [](PooledString s) { return s.Insert("", 1); }, "abc"},
        {"insert null text", "abc", [](PooledString s) { return s.Insert(nullptr, 1); }, "abc"},
        {"insert into null ignores position", nullptr, [](PooledString s) { return s.Insert("xy", 9); }, "xy"},
        {"insert own text", "abc", [](PooledString s) { return s.Insert(s.Text() + 1, 1); }, "abcbc"},
        {"fill", "ad", [](PooledString s) { return s.InsertFill('-', 1, 3); }, "a---d"},
        {"fill zero", "ad", [](PooledString s) { return s.InsertFill('-', 1, 0); }, "ad"},
        {"fill beyond", "ad", [](PooledString s) { return s.InsertFill('-', 3, 2); }, "ad"},
        {"fill null", nullptr, [](PooledString s) { return s.InsertFill('*', 5, 2); }, "**"},
        {"lower", "MiXeD \xC0\xDE\xD7\x8A\x9F", [](PooledString s) { return s.ToLower(); }, "mixed \xE0\xFE\xD7\x9A\xFF"},
        {"upper", "MiXeD \xE0\xFE\xF7\x9C\xFF\xDF", [](PooledString s) { return s.ToUpper(); },
         "MIXED \xC0\xDE\xF7\x8C\x9F\xDF"},
        {"lower empty", "", [](PooledString s) { return s.ToLower(); }, ""},
        {"concat", "abc", [](PooledString s) { return s.Concat("def"); }, "abcdef"},
        {"concat self", "abc", [](PooledString s) { return s.ConcatString(s); }, "abcabc"},
        {"concat onto null", nullptr, [](PooledString s) { return s.ConcatString(PooledString("q")); }, "q"},
    };
    for (const Case& c : cases)
    {
        // Holds a second reference to the starting text, so the edits in this loop meet a shared
        // entry and have to leave it alone.
        const PooledString before(c.before);
        const PooledString result = c.edit(PooledString(c.before));
        if (c.after == nullptr)
            EXPECT_TRUE(result.IsNull()) << c.name;
        else
            EXPECT_EQ(result, PooledString(c.after)) << c.name << ": " << result.Text();
        // Whatever the edit did, the text the case started from is unchanged and still interned.
        EXPECT_EQ(before, PooledString(c.before)) << c.name;
        EXPECT_STREQ(before.Text(), c.before != nullptr ? c.before : "") << c.name;
    }
}

TEST(StringPool, Searches)
{
    const PooledString s("abcabc");
    EXPECT_EQ(s.FindChar('c'), 2);
    // The start position is included in the search and the result still counts from the beginning
    // of the text.
    EXPECT_EQ(s.FindChar('c', 3), 5);
    EXPECT_EQ(s.FindChar('z'), -1);
    // Starting at the length is allowed and finds nothing.
    EXPECT_EQ(s.FindChar('a', 6), -1);
    EXPECT_EQ(s.FindText("bc"), 1);
    EXPECT_EQ(s.FindText("bc", 2), 4);
    EXPECT_EQ(s.FindText("cab"), 2);
    EXPECT_EQ(s.FindText("abcd"), -1);
    EXPECT_EQ(s.FindText(nullptr), -1);
    EXPECT_EQ(PooledString().FindChar('a'), -1);
    // An empty search text is not found even in an empty string, unlike with strstr.
    EXPECT_EQ(PooledString("").FindText(""), -1);
}

TEST(StringPool, ReleasedEntriesStayInterned)
{
    const Entry* handle = nullptr;
    {
        const PooledString once("released-to-zero");
        // The raw handle adds no reference, so the count drops to zero when once goes out of
        // scope.
        handle = once.Handle();
    }
    // Reading the entry here relies on the pool keeping entries that nobody holds.
    EXPECT_EQ(handle->references.load(), 0);
    const PooledString again("released-to-zero");
    EXPECT_EQ(again.Handle(), handle);
    // The entry is taken up again, its count going from 0 to 1, instead of a new one being made.
    EXPECT_EQ(Count(again), 1);
}

TEST(StringPool, FormattingLimits)
{
    PooledString s("keep");
    // The result is the number of characters appended, here the 3 of "-42", not the new length.
    EXPECT_EQ(s.AppendFormat("-%d", 42), 3);
    EXPECT_STREQ(s.Text(), "keep-42");

    const std::string fits(8191, 'f');
    const std::string tooLong(8192, 'g');
    PooledString appended("x");
    // A piece of 8192 characters is refused with -1 and the text stays as it was.
    EXPECT_EQ(appended.AppendFormat("%s", tooLong.c_str()), -1);
    EXPECT_STREQ(appended.Text(), "x");
    EXPECT_EQ(appended.AppendFormat("%s", fits.c_str()), 8191);
    // The limit applies to the formatted piece, not to the whole: 1 + 8191 characters are
    // accepted.
    EXPECT_EQ(appended.Length(), 8192u);

    PooledString formatted("old");
    EXPECT_NE(formatted.Format("%s", tooLong.c_str()), nullptr); // exactly 8192 characters fit
    EXPECT_EQ(formatted.Length(), 8192u);
    // One character more than Format accepts. Unlike AppendFormat it does not keep the old text
    // but leaves the string null.
    EXPECT_EQ(formatted.Format("%s!", tooLong.c_str()), nullptr);
    EXPECT_TRUE(formatted.IsNull());
    // A string left null by a failed format can be formatted again.
    EXPECT_STREQ(PooledString::Adopt(formatted.Format("%d-%s", 7, "seven")).Text(), "7-seven");
}

TEST(StringPool, WideTextIsConvertedToWindows1252)
{
    struct Case
    {
        const char16_t* wide;
        const char* narrow;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\xDFe"
    // would read the 'e' as part of the number.
    const Case cases[] = {
        {u"Stra\u00DFe", "Stra\xDF" "e"},
        {u"\u20AC5 \u0160\u0153\u0178", "\x80" "5 \x8A\x9C\x9F"},
        {u"\u4E2D!", "?!"},          // no mapping
        {u"a\U0001F600b", "a?b"},    // a surrogate pair is one character
        {u"a\xD800" "b", "a?b"},     // a lone surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(PooledString::Adopt(StringPool::InternWide(c.wide, -1)), PooledString(c.narrow)) << c.narrow;

    // Long texts take the heap buffer.
    const std::u16string longWide(5000, u'w');
    // The input is far longer than the other cases, and none of it may be cut.
    EXPECT_EQ(PooledString::Adopt(StringPool::InternWide(longWide.c_str(), -1)).Length(), 5000u);
}

TEST(StringPool, ComparisonsIgnoringCase)
{
    const PooledString lower("\xE9t\xE9"); // été
    const PooledString upper("\xC9T\xC9"); // ÉTÉ
    const PooledString other("zzz");
    EXPECT_EQ(lower.CompareNoCase(upper), 0);
    EXPECT_TRUE(lower.EqualsNoCase(upper));
    // Both texts are folded to lower case and compared as unsigned bytes; as signed ones, 0xE9
    // would be negative and sort before 'z'.
    EXPECT_EQ(other.CompareNoCase(lower), -1); // 'z' < 0xE9
    EXPECT_EQ(lower.CompareNoCase(other), 1);
    EXPECT_EQ(PooledString().CompareNoCase(other), -1);
    EXPECT_EQ(other.CompareNoCase(PooledString()), 1);

    EXPECT_EQ(upper.CompareNoCaseText("\xE9t\xE9"), 0);
    EXPECT_EQ(upper.CompareNoCaseText(nullptr), 1);
    // Null text counts as empty, so it equals the empty entry and sorts before any other text.
    EXPECT_EQ(PooledString("").CompareNoCaseText(nullptr), 0);
    EXPECT_EQ(PooledString().CompareNoCaseText("a"), -1);
    EXPECT_EQ(PooledString().CompareNoCaseText(""), 0);

    // operator< is case-sensitive and by unsigned bytes.
    EXPECT_TRUE(PooledString("B") < PooledString("a"));
    // A text sorts after each of its own proper prefixes.
    EXPECT_TRUE(PooledString("ab") < PooledString("abc"));
    EXPECT_TRUE(PooledString("z") < PooledString("\xE9"));
    EXPECT_FALSE(PooledString("abc") < PooledString("abc"));
}

TEST(StringPool, StoredTextReadIntoAFreshEntry)
{
    // How a reader fills an entry straight from a file: a fresh entry, the characters, then interning.
    const PooledString existing("stored-name");
    // The lock is held from getting the entry until it is interned, so no other thread changes the
    // pool in between.
    StringPool::Lock();
    // With no entry to copy from, this gives a new one with room for 11 characters.
    Entry* fresh = StringPool::Unshare(nullptr, 11);
    std::memcpy(fresh->Text(), "stored-name", 11);
    // The terminator and the length are set by hand, and both must be in place before Reinsert,
    // which has to find the entry's match by its text.
    fresh->Text()[11] = 0;
    fresh->length = 11;
    // The text is already interned, so the handle that comes back is the entry of existing, not
    // fresh. Only the returned handle may be used from here on.
    const PooledString read = PooledString::Adopt(StringPool::Reinsert(fresh));
    StringPool::Unlock();
    EXPECT_EQ(read, existing);
}

TEST(StringPool, ConcurrentInterningAndEditing)
{
    // Threads intern the same names, copy them and edit their copies. The text under a handle must never change
    // while anyone holds it, and equal texts must stay one entry.
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    const PooledString shared("concurrent-base");
    // The threads only count mismatches, and the total is checked once after they have all been
    // joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t, &shared, &failures] {
            // Gives each thread its own result texts while all of them start from the same shared
            // entry.
            const std::string suffix = "-t" + std::to_string(t);
            for (int round = 0; round < kRounds; ++round)
            {
                // Raises the count of the shared entry, so the insert must leave it alone;
                // shared.Text() is compared below to see that it did.
                PooledString mine(shared);
                mine.Insert(suffix.c_str(), mine.Length());
                const PooledString interned(("concurrent-base" + suffix).c_str());
                if (mine != interned || std::strcmp(shared.Text(), "concurrent-base") != 0)
                    ++failures;

                // A sole holder editing in place while other threads intern the text it started from.
                PooledString sole(("solo-" + std::to_string(round % 7)).c_str());
                // seen is a second reference, so ToUpper must move sole to another entry and leave
                // this text as it was. With round % 7 the threads keep meeting on the same seven
                // names.
                const PooledString seen(sole);
                sole.ToUpper();
                if (std::strcmp(seen.Text(), ("solo-" + std::to_string(round % 7)).c_str()) != 0 ||
                    std::strcmp(sole.Text(), ("SOLO-" + std::to_string(round % 7)).c_str()) != 0)
                    ++failures;
                // The name is unique to this thread and round and has one holder, so ToUpper can
                // change the entry in place and relink it while other threads search the table.
                PooledString own(("own-" + std::to_string(t) + "-" + std::to_string(round)).c_str());
                own.ToUpper();
                if (own != PooledString(("OWN-" + std::to_string(t) + "-" + std::to_string(round)).c_str()))
                    ++failures;
            }
        });
    }
    // The lambdas refer to shared and failures, which are locals here, so every thread must have
    // ended before they are read or go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_STREQ(shared.Text(), "concurrent-base");
}
