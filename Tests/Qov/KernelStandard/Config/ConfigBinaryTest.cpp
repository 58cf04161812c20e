/*
 * Checks the binary form of ConfigNode trees, mostly by building files byte by byte and loading
 * them. U32 and Record produce the records, kHeader goes in front of the first one, and
 * LyingCompressed wraps such bytes in a compressed file with a length of the caller's choice. The
 * fixture's Load writes the bytes to its one path, reads them into a fresh node and can return the
 * tree as text. Saving is checked the other way round, against hand-built bytes or by loading a
 * generated tree again.
 */
#include "ConfigTestTrees.h"

#include "Qov/KernelStandard/Config/ConfigDump.h"
#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <sys/resource.h>

using namespace Qov;
using ConfigTest::ReadBytes;
using ConfigTest::WriteBytes;

namespace
{
    // Appends the lowest byte first whatever the host's byte order: 0x3FC00000 becomes 00 00 C0
    // 3F.
    void U32(std::string& out, uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            out += static_cast<char>(v >> (8 * k));
    }

    // A record: name, kind, the given value bytes, child count.
    std::string Record(const std::string& name, int kind, const std::string& value, int32_t children)
    {
        // Children are not nested inside the record. Their records follow it in order, and the
        // count at the end is all that ties them to their parent, so callers must append as many
        // as they state.
        std::string r;
        U32(r, static_cast<uint32_t>(name.size()));
        r += name;
        r += static_cast<char>(kind);
        r += value;
        U32(r, static_cast<uint32_t>(children));
        return r;
    }

    // Opens each uncompressed file; a 2 in the third byte is refused as a wrong version.
    const std::string kHeader("\x43\x44\x01\x01", 4);

    // A compressed file whose header states `stated` bytes while its one stored block holds only `content`; zero
    // padding gives the opening check enough stored bytes to let the stated length pass.
    std::string LyingCompressed(const std::string& content, uint32_t stated)
    {
        // The explicit length is needed because the header ends in zero bytes, where a plain
        // literal would stop.
        std::string out("CFIL\x01\x01\x00\x00", 8);
        U32(out, stated);
        // Bit 15 marks the block as stored and the lower bits give its size. For 65 bytes of
        // content the word is 0x8041, written as 41 80.
        const uint32_t word = 0x8000u | static_cast<uint32_t>(content.size());
        out += static_cast<char>(word & 0xFF);
        out += static_cast<char>(word >> 8);
        out += content;
        // The padding grows by 3 bytes for each full 16384 stated: 0x7FFFFFF0 needs 393228 bytes
        // in all, while 100000 needs only 33. The max keeps resize from cutting off content that
        // is already longer.
        out.resize(std::max<size_t>(out.size(), 12 + stated / 16384 * 3 + 3), '\0');
        return out;
    }

    // Linux reports ru_maxrss in KiB. It is a high-water mark that never falls, so a difference
    // between two calls shows growth beyond the earlier peak.
    long PeakMiBOfConfigTest()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss / 1024;
    }

    class ConfigBinary : public testing::Test
    {
    protected:
        ConfigTest::TempFolder folder;
        // Built from folder, so it must be declared after it.
        std::string path = folder + "node.bin";

        bool Load(const std::string& bytes, std::string* tree = nullptr)
        {
            WriteBytes(path, bytes);
            ConfigNode node;
            bool ok = node.LoadBinary(path.c_str());
            // The root's own line is written here, and DumpConfigTree adds the nodes below it. The
            // text is filled even when loading failed.
            if (tree)
            {
                *tree = std::string(node.GetNameText()) + " " + ConfigValueKindName(node.GetKind()) + " " +
                        FormatConfigValue(node) + "\n";
                DumpConfigTree(node, *tree);
            }
            return ok;
        }
    };
}

TEST_F(ConfigBinary, RecordLayout)
{
    ConfigNode root(PooledString("r").Handle());
    root.SetInt(-2);
    ConfigNode* child = root.AddChild(nullptr);
    const float f[] = {1.5f};
    child->SetFloatArray(f, 1);
    ConfigNode* s = root.AddChild(PooledString("s").Handle());
    // The null handle is expected in the file as a string of length 0, just as the unnamed child
    // gets an empty name.
    const ConfigNode::Handle strings[] = {PooledString("ab").Handle(), nullptr};
    s->SetStringArray(strings, 2);
    ASSERT_TRUE(root.SaveBinary(path.c_str(), false));

    std::string value;
    U32(value, 0xFFFFFFFEu);
    std::string floats;
    U32(floats, 1);
    U32(floats, 0x3FC00000u);
    std::string texts;
    U32(texts, 2);
    U32(texts, 2);
    texts += "ab";
    U32(texts, 0);
    const std::string expected =
        kHeader + Record("r", 1, value, 2) + Record("", 5, floats, 0) + Record("s", 6, texts, 0);
    EXPECT_EQ(ReadBytes(path), expected);
}

TEST_F(ConfigBinary, ReadsWhatTheFormAllows)
{
    std::string tree;
    // An empty stored string stays a String; UTF-16 text (bit 30 of the length) is read as 8-bit text.
    std::string wide;
    // Without bit 30 the length is 6 bytes, which is three UTF-16 units; each of them comes back
    // as one character.
    U32(wide, 0x40000006u);
    wide += std::string("h\0\xE9\0!\0", 6);
    // The root is a String of length 0 with one child. The child's name is UTF-16 too, 2 bytes for
    // "x", and the five zero bytes are its kind and its child count.
    ASSERT_TRUE(Load(kHeader + Record("", 3, std::string(4, '\0'), 1) + std::string("\x02\x00\x00\x40x\0", 6) +
                         std::string(5, '\0'),
                     &tree));
    EXPECT_EQ(tree, " String \"\"\n1 \"x\" None\n");
    ASSERT_TRUE(Load(kHeader + Record("", 3, wide, 0), &tree));
    EXPECT_EQ(tree, " String \"h\xE9!\"\n");
    // A negative child count means no children.
    ASSERT_TRUE(Load(kHeader + Record("n", 0, "", -5), &tree));
    EXPECT_EQ(tree, "n None \n");
}

TEST_F(ConfigBinary, DamagedFilesFailWithoutHarm)
{
    // At 4 bytes each, this many elements need 0x1FFFFFFFC bytes, which no longer fits in 32 bits,
    // so a size check done in 32 bits would wrap.
    std::string hugeArray;
    U32(hugeArray, 0x7FFFFFFFu);
    std::string hugeStrings;
    U32(hugeStrings, 0x10000000u);
    std::string longName;
    U32(longName, 0x3FFFFFFFu);
    // Each record promises one more child and the last promise is not kept. A reader that recursed
    // without a depth limit could run out of stack before noticing.
    std::string deep;
    for (int k = 0; k < 100000; ++k)
        deep += Record("", 0, "", 1);

    const struct { const char* what; std::string bytes; } cases[] = {
        {"empty file", ""},
        {"text form", "version 1.00\r\na = 1;\r\n"},
        {"wrong version", std::string("\x43\x44\x02\x01", 4) + Record("", 0, "", 0)},
        {"kind 7", kHeader + Record("", 7, "", 0)},
        {"array count past the end", kHeader + Record("", 4, hugeArray, 0)},
        {"string count past the end", kHeader + Record("", 6, hugeStrings, 0)},
        {"name length past the end", kHeader + longName},
        {"name length with bit 31", kHeader + std::string("\x01\x00\x00\x80x", 5) + std::string(5, '\0')},
        {"odd UTF-16 length", kHeader + std::string("\x03\x00\x00\x40xyz", 7) + std::string(5, '\0')},
        {"child count past the end", kHeader + Record("", 0, "", 0x7FFFFFFF)},
        {"nesting without end", kHeader + deep},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(Load(c.bytes)) << c.what;

    // Every cut of a valid file fails; flipped bytes either load or fail, never more.
    ConfigParser tree(ConfigTest::GenerateTree(78, {false, 2, 4}));
    ASSERT_TRUE(tree.GetRoot()->SaveBinary(path.c_str(), false));
    // Must be read before the first Load, which overwrites the same path with every variant.
    const std::string good = ReadBytes(path);
    ASSERT_TRUE(Load(good));
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(Load(good.substr(0, cut))) << "cut at " << cut;
    // The fixed seed makes the damage the same on each run.
    std::mt19937 rng(5);
    for (int k = 0; k < 200; ++k)
    {
        std::string bad = good;
        // Starting at 4 spares the header, so the damage reaches the records instead of being
        // turned away at the version check.
        bad[4 + rng() % (bad.size() - 4)] = static_cast<char>(rng());
        bad[4 + rng() % (bad.size() - 4)] = static_cast<char>(0xFF);
        // The result is ignored on purpose, since a flipped byte inside a value can still leave a
        // valid file. The test only asks that loading returns.
        Load(bad);
    }
}

TEST_F(ConfigBinary, CompressedFilesThatOverstateTheirLengthFailWithinTheirRealSize)
{
    std::string bigString;
    // Stays just below bit 30, so it reads as a plain 8-bit length of almost 1 GiB.
    U32(bigString, 0x3FFFFFF0u);
    std::string bigArray;
    // Times 4 bytes this is 0x7FFFFFC0, still under the stated 0x7FFFFFF0. Comparing the count
    // with the stated length alone would therefore let it pass.
    U32(bigArray, 0x1FFFFFF0u);
    std::string child;
    U32(child, 3);
    child += std::string(12, '\x01');
    // Two children: the first loads, the second breaks off where the blocks do.
    const std::string twoChildren = kHeader + Record("", 0, "", 2) + Record("a", 4, child, 0) + Record("b", 4, child, 0);
    // In the last case the cut removes 10 of the 26 bytes of record b. Its count of three integers
    // is still there, but only 6 of their 12 bytes are.
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"string length", LyingCompressed(kHeader + Record("", 3, bigString, 0), 0x7FFFFFF0u)},
        {"name length", LyingCompressed(kHeader + bigString, 0x7FFFFFF0u)},
        {"int array count", LyingCompressed(kHeader + Record("", 4, bigArray, 0), 0x7FFFFFF0u)},
        {"string array count", LyingCompressed(kHeader + Record("", 6, bigArray, 0), 0x7FFFFFF0u)},
        {"child after a damaged block", LyingCompressed(twoChildren.substr(0, twoChildren.size() - 10), 100000)},
    };
    for (const auto& c : cases)
    {
        // Taken before the load, so that 64 MiB bounds what this load adds to the peak, against
        // claims of 1 GiB and more.
        const long before = PeakMiBOfConfigTest();
        EXPECT_FALSE(Load(c.bytes)) << c.what;
        EXPECT_LT(PeakMiBOfConfigTest() - before, 64) << c.what;
    }
    // The honest form of the last one loads.
    EXPECT_TRUE(Load(LyingCompressed(twoChildren, static_cast<uint32_t>(twoChildren.size()))));
}

TEST_F(ConfigBinary, CompressedFilesReadTheSame)
{
    ConfigParser tree(ConfigTest::GenerateTree(9, {false}));
    ASSERT_TRUE(tree.GetRoot()->SaveBinary(path.c_str(), true));
    // Makes sure the file really is compressed; otherwise the comparison below would pass on a
    // plain one as well.
    EXPECT_EQ(ReadBytes(path).substr(0, 4), "CFIL");
    ConfigNode back;
    ASSERT_TRUE(back.LoadBinary(path.c_str()));
    EXPECT_EQ(ConfigTest::Compare(*tree.GetRoot(), back, false), "");
    // A missing file has to fail even though the node already holds a loaded tree.
    EXPECT_FALSE(back.LoadBinary((folder + "missing.bin").c_str()));
}
