/*
 * Checks the tree node's contract through its public calls: lookups that miss, conversions between
 * value kinds, setters, child lists, copies and checksums. Tests that need one node build it by
 * hand, while those that need several parse a short body through Tree and index it by name. Names
 * passed as raw handles stay alive because Name stores their strings for the rest of the thread.
 * Where a getter may leave its target alone, the target starts with a recognisable value, so a
 * write can be told from no write.
 */
#include "Qov/KernelStandard/Config/ConfigDump.h"
#include "Qov/KernelStandard/Config/ConfigNode.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"
#include "Qov/KernelStandard/Files/Crc32.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace Qov;

namespace
{
    // A handle that keeps its reference for the whole test.
    ConfigNode::Handle Name(const char* text)
    {
        // The list only grows, so the string behind a returned handle keeps a reference until the
        // thread ends. Two calls with equal text return equal handles, which the name comparisons
        // rely on.
        static thread_local std::vector<PooledString> held;
        held.emplace_back(text);
        return held.back().Handle();
    }

    // A tree from text, for tests that need several nodes.
    struct Tree
    {
        ConfigParser parser;
        explicit Tree(const std::string& body)
        {
            // The scanner ignores everything before a version word, so the body needs this line in
            // front to be read at all.
            std::string text = "version 1.0\n" + body;
            EXPECT_EQ(parser.LoadFromMemory(text.data(), text.size(), "t"), 0) << body;
        }
        ConfigNode& Root() { return *parser.GetRoot(); }
        // An absent name gives a reference to ConfigNode::Empty, so a mistyped name in a test
        // shows up as default values.
        ConfigNode& operator[](const char* name) { return *Root().FindChild(Name(name)); }
    };
}

TEST(ConfigNode, MissedLookupsReturnTheEmptyNodeWhoseGettersWriteNothing)
{
    ConfigNode node(Name("n"));
    ConfigNode* missed = node.FindChild(Name("x"));
    // The address is compared, not the content: a miss returns the one shared object, so calls can
    // be chained without a null check.
    ASSERT_EQ(missed, &ConfigNode::Empty);
    EXPECT_EQ(node.GetChild(0), &ConfigNode::Empty);
    EXPECT_EQ(node.FindNthChild(Name("x"), 3), &ConfigNode::Empty);

    int32_t i = 7;
    uint32_t u = 8;
    float f = 9.0f;
    bool b = true;
    PooledString s("keep");
    Vector4 v{1, 2, 3, 4};
    Quaternion q = Quaternion::FromEuler(0.5f, 0, 0);
    const Quaternion q0 = q;
    missed->GetInt(i);
    missed->GetUnsigned(u);
    missed->GetFloat(f);
    missed->GetBool(b);
    missed->GetString(s);
    missed->GetFloat4(v);
    missed->GetRotation(q);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(u, 8u);
    EXPECT_EQ(f, 9.0f);
    EXPECT_TRUE(b);
    EXPECT_STREQ(s.Text(), "keep");
    EXPECT_EQ(v.w, 4.0f);
    EXPECT_EQ(std::memcmp(&q, &q0, sizeof q), 0);
    EXPECT_EQ(missed->GetIntData(), nullptr);
    EXPECT_EQ(missed->GetStringData(), nullptr);

    // Writes through a missed lookup leave the shared empty node as it was.
    missed->SetInt(5);
    missed->SetStringArray(nullptr, 0);
    missed->SetName(Name("named"));
    // Adding through the empty node hands back the empty node again, so a chain of additions after
    // a miss has no effect.
    EXPECT_EQ(missed->AddChild(Name("c")), &ConfigNode::Empty);
    EXPECT_EQ(missed->GetOrAddNthChild(Name("c"), 2), &ConfigNode::Empty);
    *missed = node;
    // The assignment above copies a node named n, yet the empty node must still have no value,
    // name or children, since later misses share it.
    EXPECT_EQ(ConfigNode::Empty.GetKind(), ConfigValueKind::None);
    EXPECT_EQ(ConfigNode::Empty.GetName(), nullptr);
    EXPECT_FALSE(ConfigNode::Empty.HasChildren());
}

TEST(ConfigNode, ConversionsOfEachKind)
{
    Tree t("s10 = \"0x10\"; neg = \" -12abc\"; f = 2.9; g = -2.9; i = -3; none = ; words = x, y; big = 3e9x;"
           "ft = \"1.5e1\";");
    // Text converts to int in base 10 but to unsigned with a detected base, so "0x10" gives 0 and
    // 16. Negative results wrap on the way to unsigned: -12 becomes 4294967284, or 0xFFFFFFF4. The
    // int conversion of "1.5e1" stops at the point and gives 1, while the float conversion reads
    // all of it as 15.
    const struct { const char* name; int32_t toInt; uint32_t toUnsigned; float toFloat; const char* toString; } cases[] = {
        {"s10", 0, 16u, 0.0f, "0x10"},
        {"neg", -12, 0xFFFFFFF4u, -12.0f, " -12abc"},
        {"f", 2, 2u, 2.9f, "2.9"},
        {"g", -2, 0xFFFFFFFEu, -2.9f, "-2.9"},
        {"i", -3, 0xFFFFFFFDu, -3.0f, "-3"},
        {"none", 0, 0u, 0.0f, ""},
        {"words", 0, 0u, 0.0f, ""},
        {"ft", 1, 1u, 15.0f, "1.5e1"},
    };
    for (const auto& c : cases)
    {
        const ConfigNode& n = t[c.name];
        EXPECT_EQ(n.ToInt(), c.toInt) << c.name;
        EXPECT_EQ(n.ToUnsigned(), c.toUnsigned) << c.name;
        EXPECT_EQ(n.ToFloat(), c.toFloat) << c.name;
        EXPECT_STREQ(n.ToString().Text(), c.toString) << c.name;
    }
    // The valueless node returns a null string, whose Text() still showed as "" in the loop above.
    EXPECT_TRUE(t["none"].ToString().IsNull());
    TextBuffer text("old");
    // GetText replaces what the buffer held instead of appending to it.
    t["f"].GetText(text);
    EXPECT_STREQ(text.Text(), "2.9");
}

// Integer conversions of floats no int32 holds keep the stored format's value and are noted, under the node's
// name, for the innermost watch of the thread; with no watch nothing is noted, and a watch keeps the first.
TEST(ConfigNode, IntegerConversionsNoteFloatsNoInt32HoldsForTheActiveWatch)
{
    // Floats just below 2^31 are 128 apart, so 2147483520 is the largest that still fits, and
    // -2147483648 is INT32_MIN exactly. -7.9 loses its fraction without being noted, because only
    // the range matters.
    const struct
    {
        float value;
        bool noted;
    } cases[] = {{1e10f, true}, {-1e10f, true}, {3e9f, true}, {std::nanf(""), true}, {INFINITY, true},
                 {2147483520.0f, false}, {-2147483648.0f, false}, {-7.9f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        ConfigNode node(Name("Width"));
        node.SetFloat(c.value);
        // The first element fits, so a fault from the array can come only from the second.
        const float pair[2] = {1.0f, c.value};
        ConfigNode array(Name("Size"));
        array.SetFloatArray(pair, 2);
        for (int way = 0; way < 4; ++way)
        {
            // A new watch for each way starts without a fault, so a conversion that notes nothing
            // cannot pass on the note of the one before.
            ConfigNarrowingWatch watch;
            int32_t i = 0;
            uint32_t u = 0;
            Point p;
            switch (way)
            {
            case 0: EXPECT_EQ(node.ToInt(), TruncateConfigFloat(c.value)); break;
            case 1: node.GetUnsigned(u); EXPECT_EQ(u, uint32_t(TruncateConfigFloat(c.value))); break;
            case 2: node.GetInt(i); EXPECT_EQ(i, TruncateConfigFloat(c.value)); break;
            case 3: array.GetInt2(p); EXPECT_EQ(p.y, TruncateConfigFloat(c.value)); break;
            }
            EXPECT_EQ(watch.HasFault(), c.noted) << way;
            if (c.noted)
            {
                EXPECT_EQ(watch.Key(), way == 3 ? "Size" : "Width");
            }
        }
    }
    ConfigNode wide(Name("Wide")), wider(Name("Wider"));
    wide.SetFloat(1e10f);
    wider.SetFloat(-1e12f);
    EXPECT_EQ(wide.ToInt(), INT32_MIN);  // no watch: the value alone
    ConfigNarrowingWatch outer;
    {
        ConfigNarrowingWatch inner;
        // Neither value fits, but the watch keeps the first, so the fault must name Wide with 1e10
        // and not Wider.
        wide.ToInt();
        wider.ToInt();
        EXPECT_EQ(inner.Fault(), ConfigRangeFault("Wide", 1e10f));
    }
    // The inner watch took both notes and passed nothing outward. Now that it is gone, the next
    // conversion reaches the outer one.
    EXPECT_FALSE(outer.HasFault());
    wider.ToInt();
    EXPECT_EQ(outer.Fault(), ConfigRangeFault("Wider", -1e12f));
}

TEST(ConfigNode, BooleansFromEachKind)
{
    Tree t("a = TRUE; b = True; c = 1; d = \"1\"; e = yes; f = on; g = 0; h = \"1 \"; i = 1.0; j = ; k = 5; "
           "l = 0; m = 1, 2; n = true; o = tru;");
    // Except for i and m, the start value is the opposite of the result, so a pass proves a write.
    // Strings must match whole, so "1 " and tru give false. A float and an array leave the target
    // alone, as i shows from both sides. A present node without a value writes false, unlike the
    // empty node from a missed lookup.
    const struct { const char* name; bool from; bool expected; } cases[] = {
        {"a", false, true},  {"b", false, true},  {"c", false, true},  {"d", false, true},
        {"e", true, false},  {"f", true, false},  {"g", true, false},  {"h", true, false},
        {"i", true, true},   {"i", false, false}, {"j", true, false},  {"k", false, true},
        {"l", true, false},  {"m", true, true},   {"n", false, true},  {"o", true, false},
    };
    for (const auto& c : cases)
    {
        bool b = c.from;
        t[c.name].GetBool(b);
        EXPECT_EQ(b, c.expected) << c.name << " from " << c.from;
    }
}

TEST(ConfigNode, ArrayGettersPadWithZerosAndReadAlphaOne)
{
    Tree t("rgb = 0.1, 0.2, 0.3; rgba = 0.1, 0.2, 0.3, 0.4; one = (5); ints = 1, 2, 3, 4; s = x;");
    Vector4 c{9, 9, 9, 9};
    t["rgb"].GetFloat4(c);
    EXPECT_EQ(c.x, 0.1f);
    EXPECT_EQ(c.z, 0.3f);
    // Three floats read as a colour without alpha, so w becomes 1 instead of the usual padding
    // zero.
    EXPECT_EQ(c.w, 1.0f);
    t["rgba"].GetFloat4(c);
    EXPECT_EQ(c.w, 0.4f);
    t["s"].GetFloat4(c);
    EXPECT_EQ(c.x, 0.0f);
    // A single string holds no float array, so the whole vector is zeroed and w does not get the
    // 1.
    EXPECT_EQ(c.w, 0.0f);

    // The 7s show that both parts are written: the element the array lacks becomes 0 and does not
    // keep the old value.
    Point p{7, 7};
    t["one"].GetInt2(p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 0);
    int32_t r[4] = {};
    t["ints"].GetInt4(r);
    EXPECT_EQ(r[3], 4);
    Vector3 v3{};
    t["rgba"].GetFloat3(v3);
    EXPECT_EQ(v3.z, 0.3f);
    Vector2 v2{9, 9};
    t["ints"].GetFloat2(v2);
    EXPECT_EQ(v2.y, 2.0f);
}

TEST(ConfigNode, SettersStoreAndReplaceTheValue)
{
    ConfigNode n(Name("n"));
    n.SetString(Name("text"));
    // Storing a null string clears the node to None instead of keeping a String without text.
    n.SetString(nullptr);
    EXPECT_EQ(n.GetKind(), ConfigValueKind::None);
    n.SetString(Name("text"));
    // The argument lives in the value being replaced, so the setter must take hold of it before
    // releasing the old value.
    n.SetString(*n.GetStringData());  // the held string itself
    EXPECT_STREQ(n.ToString().Text(), "text");
    // A nonzero argument is stored as 1, not as 257.
    n.SetBool(0x101);
    EXPECT_EQ(n.ToInt(), 1);
    n.SetInt2(Size{3, 4});
    EXPECT_EQ(FormatConfigValue(n), "3,4");
    n.SetFloat3(Vector3{1, 2, 3});
    EXPECT_EQ(FormatConfigValue(n), "1.0,2.0,3.0");
    const ConfigNode::Handle strings[] = {Name("a"), nullptr, Name("b")};
    n.SetStringArray(strings, 3);
    EXPECT_EQ(FormatConfigValue(n), "\"a\",null,\"b\"");
    SegmentedList<PooledString, 13> list;
    list.PushBack(PooledString("p"));
    list.PushBack(PooledString("q"));
    n.SetStringList(list);
    EXPECT_EQ(FormatConfigValue(n), "\"p\",\"q\"");
    // A count of zero needs no data pointer and still sets the kind: an empty array is not the
    // same as None.
    n.SetIntArray(nullptr, 0);
    EXPECT_EQ(n.GetKind(), ConfigValueKind::IntArray);
    EXPECT_EQ(n.GetArrayCount(), 0);

    const Quaternion q = Quaternion::FromEuler(0.3f, -0.2f, 1.1f);
    n.SetRotation(q);
    Quaternion back;
    n.GetRotation(back);
    // q and -q describe the same rotation, so this also checks that the signs survive. The
    // tolerance allows for rounding.
    EXPECT_NEAR(back.x, q.x, 1e-5f);
    EXPECT_NEAR(back.w, q.w, 1e-5f);
}

TEST(ConfigNode, ChildrenByNameAndPosition)
{
    ConfigNode n(Name("n"));
    n.AddChild(Name("a"))->SetInt(1);
    n.AddChild(Name("b"))->SetInt(2);
    n.AddChild(Name("a"))->SetInt(3);
    // Duplicate names are allowed. The plain lookup returns the first one added, and FindNthChild
    // counts matches from 0, so index 1 is the second "a".
    EXPECT_EQ(n.FindChild(Name("a"))->ToInt(), 1);
    EXPECT_EQ(n.FindNthChild(Name("a"), 1)->ToInt(), 3);
    EXPECT_EQ(n.FindChild(Name("A")), &ConfigNode::Empty);
    EXPECT_EQ(n.GetChild(1)->ToInt(), 2);
    EXPECT_EQ(n.CountChildren(Name("a")), 2);

    // Asking for the 4th "a" while there are 2 appends two and returns the last.
    ConfigNode* fourth = n.GetOrAddNthChild(Name("a"), 3);
    EXPECT_EQ(n.CountChildren(Name("a")), 4);
    // The list was a, b, a, so the two new nodes take positions 3 and 4.
    EXPECT_EQ(n.GetChild(4), fourth);
    EXPECT_EQ(n.GetOrAddNthChild(Name("a"), 1)->ToInt(), 3);

    // Many children cross block boundaries of the child list.
    for (int k = 0; k < 40; ++k)
        n.AddChild(Name("m"))->SetInt(k);
    EXPECT_EQ(n.FindNthChild(Name("m"), 39)->ToInt(), 39);
    // Five children before the loop plus the 40 added in it.
    EXPECT_EQ(n.CountAllChildren(), 45);
}

TEST(ConfigNode, CopiesAreDeepAndIndependent)
{
    Tree t("o(v) { a = 1, 2; s = x, y; i { j = 2.5; } }");
    ConfigNode copy(t["o"]);
    std::string original, copied;
    DumpConfigTree(t["o"], original);
    DumpConfigTree(copy, copied);
    EXPECT_EQ(copied, original);
    EXPECT_NE(copy.GetIntData(), t["o"].GetIntData());

    // Changes on two levels, an array element and a new grandchild, must not show in the source. A
    // copy that shared storage or child nodes would change the second dump.
    copy.FindChild(Name("a"))->GetIntData()[0] = 99;
    copy.FindChild(Name("i"))->AddChild(Name("k"));
    std::string after;
    DumpConfigTree(t["o"], after);
    EXPECT_EQ(after, original);

    ConfigNode assigned(Name("z"));
    // This child must disappear, since assignment replaces the children instead of adding to them.
    assigned.AddChild(Name("gone"));
    assigned = t["o"];
    std::string assignedDump;
    DumpConfigTree(assigned, assignedDump);
    EXPECT_EQ(assignedDump, original);
    // Self-assignment must not release the contents before copying them.
    assigned = assigned;
    EXPECT_EQ(assigned.GetName(), Name("o"));

    ConfigNode valueOnly(Name("w"));
    valueOnly.AddChild(Name("kept"));
    // AssignValue copies the value alone, so the name and the child stay, in contrast to the full
    // assignment above.
    valueOnly.AssignValue(*t["o"].FindChild(Name("s")));
    EXPECT_EQ(FormatConfigValue(valueOnly), "\"x\",\"y\"");
    EXPECT_EQ(valueOnly.GetName(), Name("w"));
    EXPECT_EQ(valueOnly.CountAllChildren(), 1);
}

TEST(ConfigNode, ChecksumCoversNameValueAndChildrenExceptExcludedDirectChildren)
{
    // The byte sequence: name with its zero, then the value, then the children in order.
    ConfigNode leaf(Name("ab"));
    leaf.SetInt(0x01020304);
    // The integer goes in lowest byte first, so 0x01020304 becomes 4, 3, 2, 1.
    const unsigned char bytes[] = {'a', 'b', 0, 4, 3, 2, 1};
    EXPECT_EQ(leaf.ComputeChecksum(0, nullptr), ComputeCrc32(bytes, sizeof bytes, 0));

    // A node that held a value and became None hashes four zero bytes.
    leaf.SetFloatArray(nullptr, 0);
    leaf.ReleaseValue();
    const unsigned char none[] = {'a', 'b', 0, 0, 0, 0, 0};
    EXPECT_EQ(leaf.ComputeChecksum(0, nullptr), ComputeCrc32(none, sizeof none, 0));

    ConfigNode f(nullptr);
    f.SetFloat(0.05f);
    // A null name adds no bytes, not even the closing zero. A float is hashed as its stored text,
    // seven characters without a terminator, and the first argument is the starting checksum.
    EXPECT_EQ(f.ComputeChecksum(5, nullptr), ComputeCrc32("5.e-002", 7, 5));

    // b differs from a only in the direct child skip, c only in the skip one level further down.
    // Excluding the name therefore makes a and b equal but leaves a and c different.
    Tree a("x = 1; skip = 2; c { skip = 3; }");
    Tree b("x = 1; skip = 9; c { skip = 3; }");
    Tree c("x = 1; skip = 2; c { skip = 4; }");
    const ConfigNode::Handle skip = Name("skip");
    EXPECT_NE(a.Root().ComputeChecksum(0, nullptr), b.Root().ComputeChecksum(0, nullptr));
    EXPECT_EQ(a.Root().ComputeChecksum(0, skip), b.Root().ComputeChecksum(0, skip));
    EXPECT_NE(a.Root().ComputeChecksum(0, skip), c.Root().ComputeChecksum(0, skip));
}
