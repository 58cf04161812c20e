/*
 * Checks TextBuffer through its public calls, using tables of inputs and expected texts where
 * cases share a form. Text() is the common probe. It gives a readable string even for a null
 * buffer, so IsNull() tells null from empty. Lengths are checked beside the text because a string
 * comparison stops at the first terminator. The free functions FormatText and FindTextNoCase are
 * tested next to the methods they resemble.
 */
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include <cstring>
#include <string>

using Qov::TextBuffer;

TEST(TextBuffer, ConstructionAndCapacity)
{
    struct Case
    {
        std::uint32_t length, capacity;
    };
    // Capacity is the next multiple of 16 strictly above length + 1: 14 gives 15 and fits 16,
    // while 15 gives exactly 16 and already moves to 32.
    const Case cases[] = {{0, 16}, {14, 16}, {15, 32}, {30, 32}, {31, 48}};
    for (const Case& c : cases)
    {
        const TextBuffer b(std::string(c.length, 'x').c_str());
        EXPECT_EQ(b.Capacity(), c.capacity) << c.length;
        EXPECT_EQ(b.Length(), c.length);
    }

    EXPECT_TRUE(TextBuffer(nullptr).IsNull());
    EXPECT_STREQ(TextBuffer(nullptr).Text(), "");
    EXPECT_STREQ(TextBuffer("abcdef", 3).Text(), "abc");
    EXPECT_STREQ(TextBuffer("abcdef", -1).Text(), "abcdef");

    const TextBuffer source("abcdef");
    struct SubCase
    {
        std::uint32_t position;
        int count;
        const char* expected;
    };
    // A count of -1 means the rest and 100 is cut to what remains. Position 6 is the end of the
    // source and 7 lies past it; both give an empty text.
    const SubCase subs[] = {{2, 2, "cd"}, {2, -1, "cdef"}, {2, 100, "cdef"}, {6, 1, ""}, {7, 1, ""}, {0, 0, ""}};
    for (const SubCase& s : subs)
        EXPECT_STREQ(TextBuffer(source, s.position, s.count).Text(), s.expected) << s.position << "," << s.count;
    EXPECT_STREQ(TextBuffer(source).Text(), "abcdef");
}

TEST(TextBuffer, AssignmentReusesStorageThatSuffices)
{
    TextBuffer b("a text of some length, 40 characters ok");
    // An unchanged pointer after the shorter assignment shows that the old block was kept, not
    // reallocated.
    const char* storage = b.Chars();
    b = "short";
    EXPECT_EQ(b.Chars(), storage);
    EXPECT_STREQ(b.Text(), "short");
    b.Assign("abcdef", -1, 2);
    EXPECT_STREQ(b.Text(), "ab");
    b.AssignN("xyz", 1);
    EXPECT_STREQ(b.Text(), "x");
    // A limit of 10 stops at the terminator of "xyz", so nothing past the source is read.
    b.AssignPrefix("xyz", 10);
    EXPECT_STREQ(b.Text(), "xyz");
    b.AssignPrefix("xyz", 2);
    EXPECT_STREQ(b.Text(), "xy");
    // Assigning null gives up the storage as well, unlike assigning a shorter text.
    b = nullptr;
    EXPECT_TRUE(b.IsNull());
    EXPECT_EQ(b.Capacity(), 0u);

    // Assigning a part of the buffer's own text.
    TextBuffer self("0123456789");
    // The source lies inside the block being overwritten, so the assignment must cope with
    // overlap: characters 4 to 9 move to the front.
    self = self.Text() + 4;
    EXPECT_STREQ(self.Text(), "456789");
}

TEST(TextBuffer, Edits)
{
    struct Case
    {
        const char* name;
        const char* before;
        void (*edit)(TextBuffer&);
        const char* after;
    };
    // Out-of-range positions leave the text alone, while an overlong erase is cut at the end.
    // "insert grows" starts with 14 characters in a capacity of 16; two more leave no room for the
    // terminator, so the block must grow in mid-insert. "insert own text" has a source that such
    // growth or shifting could disturb.
    const Case cases[] = {
        {"erase run past end", "abcdef", [](TextBuffer& b) { b.Erase(2, 100); }, "ab"},
        {"erase at length", "abcdef", [](TextBuffer& b) { b.Erase(6, 1); }, "abcdef"},
        {"erase middle", "abcdef", [](TextBuffer& b) { b.Erase(1, 3); }, "aef"},
        {"erase none", "abcdef", [](TextBuffer& b) { b.Erase(1, 0); }, "abcdef"},
        {"insert", "adef", [](TextBuffer& b) { b.Insert("bc", 1); }, "abcdef"},
        {"insert at end", "abc", [](TextBuffer& b) { b.Insert("def", 3); }, "abcdef"},
        {"insert beyond", "abc", [](TextBuffer& b) { b.Insert("def", 4); }, "abc"},
        {"insert null", "abc", [](TextBuffer& b) { b.Insert(nullptr, 0); }, "abc"},
        {"insert own text", "abc", [](TextBuffer& b) { b.Insert(b.Text(), 3); }, "abcabc"},
        {"insert grows", "0123456789abcd", [](TextBuffer& b) { b.Insert("XY", 7); }, "0123456XY789abcd"},
        {"fill", "ad", [](TextBuffer& b) { b.InsertFill('.', 1, 20); }, "a....................d"},
        {"fill zero", "ad", [](TextBuffer& b) { b.InsertFill('.', 1, 0); }, "ad"},
        {"fill beyond", "ad", [](TextBuffer& b) { b.InsertFill('.', 3, 1); }, "ad"},
        {"truncate", "abcdef", [](TextBuffer& b) { b.Truncate(2); }, "ab"},
        {"truncate beyond", "abcdef", [](TextBuffer& b) { b.Truncate(9); }, "abcdef"},
        {"resize smaller", "abcdef", [](TextBuffer& b) { b.Resize(3); }, "abc"},
        {"resize larger", "abcdef", [](TextBuffer& b) { b.Resize(100); }, "abcdef"},
        {"remove chars", "a-b_c-d", [](TextBuffer& b) { b.RemoveChars("-_"); }, "abcd"},
        {"insert into null", nullptr, [](TextBuffer& b) { b.Insert("x", 0); }, "x"},
    };
    for (const Case& c : cases)
    {
        TextBuffer b(c.before);
        c.edit(b);
        EXPECT_STREQ(b.Text(), c.after) << c.name;
        EXPECT_EQ(b.Length(), std::string(c.after).size()) << c.name;
        // Strictly less, because the terminator needs a place after the last character.
        EXPECT_LT(b.Length(), b.Capacity()) << c.name;
    }

    TextBuffer resized("ab");
    // Growing changes the room and not the text: 100 characters plus a terminator need at least
    // 101.
    resized.Resize(100);
    EXPECT_GE(resized.Capacity(), 101u);
}

TEST(TextBuffer, ConcatMakesANewText)
{
    const TextBuffer head("tex"), tail("ture"), none;
    const std::tuple<const TextBuffer*, const TextBuffer*, const char*> cases[] = {
        {&head, &tail, "texture"}, {&none, &tail, "ture"}, {&head, &none, "tex"}, {&none, &none, ""}};
    for (const auto& [first, second, joined] : cases)
    {
        const TextBuffer result = TextBuffer::Concat(*first, *second);
        EXPECT_STREQ(result.Text(), joined);
        EXPECT_EQ(result.Length(), std::strlen(joined));
    }
    // The left operand must come through unchanged, since the joined text belongs to the result.
    EXPECT_STREQ(head.Text(), "tex");
}

TEST(TextBuffer, NextToken)
{
    TextBuffer b(" a, b");
    TextBuffer token;
    // Leading delimiters are skipped and the token is cut from the front, but the delimiter that
    // ended it stays: " a, b" becomes ", b". The next call skips that rest.
    EXPECT_TRUE(b.NextToken(token, " ,"));
    EXPECT_STREQ(token.Text(), "a");
    EXPECT_STREQ(b.Text(), ", b");
    EXPECT_TRUE(b.NextToken(token, " ,"));
    EXPECT_STREQ(token.Text(), "b");
    EXPECT_STREQ(b.Text(), "");
    // With no token left the call also empties the output, so the previous "b" doesn't linger.
    EXPECT_FALSE(b.NextToken(token, " ,"));
    EXPECT_STREQ(token.Text(), "");
}

TEST(TextBuffer, Formatting)
{
    TextBuffer b("old");
    EXPECT_STREQ(b.Format("%d-%s", 5, "five"), "5-five");
    EXPECT_EQ(b.AppendFormat("+%c", 'x'), 2);
    EXPECT_STREQ(b.Text(), "5-five+x");

    const std::string exact(8192, 'e');
    // One formatted piece may have 8192 characters. The "!" makes 8193, so the append fails and
    // keeps the old text.
    EXPECT_EQ(b.AppendFormat("%s!", exact.c_str()), -1);
    EXPECT_STREQ(b.Text(), "5-five+x");
    b.Format("%s", exact.c_str());
    EXPECT_EQ(b.Length(), 8192u);
    // Format replaces the text, so its failure leaves an empty buffer where AppendFormat would
    // have kept the contents.
    b.Format("%s!", exact.c_str());
    EXPECT_STREQ(b.Text(), "");
    EXPECT_EQ(b.AppendFormat("%s", exact.c_str()), 8192);
    EXPECT_EQ(b.Length(), 8192u);

    char small[8];
    // Seven digits and the terminator fill the eight bytes exactly; the eighth digit below no
    // longer fits and gives -1.
    EXPECT_EQ(Qov::FormatText(small, sizeof small, "%d", 1234567), 7);
    EXPECT_STREQ(small, "1234567");
    EXPECT_EQ(Qov::FormatText(small, sizeof small, "%d", 12345678), -1);
    EXPECT_STREQ(small, "1234567");
}

TEST(TextBuffer, Searches)
{
    const TextBuffer b("abcabc");
    EXPECT_EQ(b.FindChar('b'), 1);
    // The result counts from the start of the text, not from the start position.
    EXPECT_EQ(b.FindChar('b', 2), 4);
    EXPECT_EQ(b.FindChar('q'), -1);
    EXPECT_EQ(TextBuffer().FindChar('a'), -1);
    EXPECT_EQ(b.Find("ca"), 2);
    EXPECT_EQ(b.Find("bc", 2), 4);
    EXPECT_EQ(b.Find("abcd"), -1);
    EXPECT_EQ(b.Find("a", 7), -1);

    struct Case
    {
        const char* text;
        const char* pattern;
        std::size_t start;
        int expected;
    };
    // The bytes E9 and C9 are a lower and upper case pair in Latin-1, so case folding must reach
    // beyond ASCII. An empty pattern matches at the start position itself.
    const Case cases[] = {
        {"xxabcxx", "ABC", 0, 2}, {"xxabcxx", "ABC", 3, -1}, {"xxAbCxx", "abc", 0, 2}, {"xxab", "abc", 0, -1},
        {"x\xE9T\xC9", "\xC9t\xE9", 0, 1}, {"abc", "", 2, 2}, {nullptr, "a", 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qov::FindTextNoCase(c.text, c.text ? std::strlen(c.text) : 0, c.pattern, c.start), c.expected)
            << (c.text ? c.text : "(null)") << " / " << c.pattern;
    // The length bounds the search even when the text goes on.
    EXPECT_EQ(Qov::FindTextNoCase("xxabcxx", 4, "abc", 0), -1);
}

TEST(TextBuffer, Comparisons)
{
    const TextBuffer null;
    const TextBuffer empty("");
    const TextBuffer abc("abc");
    // Compare answers 0 for less, 1 for equal and 2 for greater, and a null buffer sorts before an
    // empty one.
    EXPECT_EQ(null.Compare(empty), 0);
    EXPECT_EQ(null.Compare(null), 1);
    EXPECT_EQ(empty.Compare(null), 2);
    EXPECT_EQ(abc.Compare(TextBuffer("abd")), 0);
    EXPECT_EQ(abc.Compare(TextBuffer("abc")), 1);
    EXPECT_EQ(abc.CompareText("ab"), 2);
    EXPECT_EQ(abc.CompareText("\xE9"), 0); // unsigned bytes
    EXPECT_EQ(abc.CompareText(nullptr), 2);
    EXPECT_EQ(abc.CompareTextNoCase("ABC"), 1);
    EXPECT_EQ(abc.CompareTextNoCase("ABD"), 0);
    EXPECT_EQ(null.CompareTextNoCase(nullptr), 1);

    // The three-way forms answer -1, 0 or 1 instead. Here null and "" count as equal, which
    // Compare keeps apart.
    EXPECT_EQ(abc.CompareNoCaseThreeWay("ABC"), 0);
    EXPECT_EQ(abc.CompareNoCaseThreeWay("ABD"), -1);
    EXPECT_EQ(abc.CompareNoCaseThreeWay(nullptr), 1);
    EXPECT_EQ(null.CompareNoCaseThreeWay(""), 0);
    EXPECT_EQ(null.CompareThreeWay(nullptr), 0);
    EXPECT_EQ(abc.CompareThreeWay("ABC"), 1);
    EXPECT_EQ(abc.CompareThreeWay("abcd"), -1);
}
