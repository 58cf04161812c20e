// Descriptor files: keys without regard to case, comments, blocks, values, a key that stops the reading; value
// forms; relative paths and macros.
#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

using namespace Qov;
using namespace QovTest;

namespace
{
    // Checks how descriptor text becomes keys and how the values and paths in it are interpreted.
    // Read takes the full route: it writes the text as a descriptor file, looks the resource up
    // and locks it, and returns the keys that the test resource recorded on the way. The value and
    // path tests need no database; they call the static parsers, or ExpandPath on a resource built
    // in place.
    class ResourceDescriptorTest : public ::testing::Test
    {
    protected:
        std::vector<std::string> Read(const std::string& text, bool* result = nullptr)
        {
            // Each call needs a new name: the database answers a known name with the resource it
            // already has, so a reused one would not read the new text.
            const std::string name = "d" + std::to_string(m_count++) + ".cfg";
            // The plain ".cfg" file is never written, so the lookup has just the descriptor to go
            // by.
            f.Write(name + ".txt", text);
            auto* r = AsTest(f.Use(name.c_str()));
            EXPECT_NE(r, nullptr);
            // Locking is what loads the descriptor, so a reading that was stopped shows up in this
            // code.
            const int code = r->Lock();
            if (result)
                *result = code == RES_OK;
            std::vector<std::string> keys = r->keys;
            r->Unlock();
            return keys;
        }
        ResourceFixture f;
        int m_count = 0;
    };

    TEST_F(ResourceDescriptorTest, KeysCommentsBlocksAndValues)
    {
        // Starts as the opposite of what is expected, so the check fails if Read does not set it.
        bool ok = false;
        const auto keys = Read("; comment\n"
                               "% also a comment\n"
                               "NAME=first\r\n"
                               "  value second with spaces\n"
                               "value = spaced\n"
                               "unknown=ignored\n"
                               "Name\n"
                               "\n"
                               "block {\n"
                               "  name=inside\n"
                               "}\n"
                               "Value\tlast\n",
                               &ok);
        EXPECT_TRUE(ok);
        // Keys come back in one spelling whatever the text used. The first blank or equals sign
        // ends the key, so "value = spaced" has the value "= spaced" and is recorded as "Value==
        // spaced". The unknown key and the "Name" without a value record nothing, and neither
        // makes the load fail.
        EXPECT_EQ(keys, (std::vector<std::string>{"Name=first", "Value=second with spaces", "Value== spaced",
                                                  "begin Block={", "Name=inside", "end Block", "Value=last"}));
    }

    TEST_F(ResourceDescriptorTest, AClosingBraceAtTheTopEndsAndAFalseKeyStops)
    {
        EXPECT_EQ(Read("Name=a\n}\nName=b\n"), std::vector<std::string>{"Name=a"});
        bool ok = true;
        // The stopping key is itself recorded, nothing after it is read, and the lock reports a
        // failure.
        EXPECT_EQ(Read("Name=a\nStop=now\nName=b\n", &ok), (std::vector<std::string>{"Name=a", "Stop=now"}));
        EXPECT_FALSE(ok);
    }

    TEST_F(ResourceDescriptorTest, ADescriptorInUtf16IsReadAsText)
    {
        std::string text = "\xFF\xFE";
        // After the little-endian byte order mark each ASCII character takes two bytes, the second
        // zero. It is appended as a char because a string literal would end at the zero and add
        // nothing.
        for (char c : std::string("Name=wide\r\n"))
            text += c, text += '\0';
        EXPECT_EQ(Read(text), std::vector<std::string>{"Name=wide"});
    }

    TEST(ResourceValues, PairsAndRectanglesWithMissingNumbersAsZeroAndEveryNumberInRange)
    {
        // A refused text leaves what the reader was given (-1 in every place) as it was.
        struct Case
        {
            const char* text;
            bool read;
            int a, b, c, d;
        };
        // The limit of 100 is inclusive on both sides. One number out of range refuses the whole
        // text: "0,0,0,101" leaves even the three good places at -1.
        const Case rectangles[] = {
            {"1, 2,3,x", true, 1, 2, 3, 0},
            {"7", true, 7, 0, 0, 0},
            {"", true, 0, 0, 0, 0},
            {"-100,100,-100,100", true, -100, 100, -100, 100},
            {"0,0,0,101", false, -1, -1, -1, -1},
            {"-101", false, -1, -1, -1, -1},
            {"0,0,4294967297,0", false, -1, -1, -1, -1},      // 2^32 + 1, which an int would read as 1
            {"2147483648,0,0,0", false, -1, -1, -1, -1},      // one past int
            {"0,-99999999999999999999999", false, -1, -1, -1, -1}, // past long
            {"0,0,0,0,999", true, 0, 0, 0, 0},               // a fifth number is not read
        };
        for (const Case& c : rectangles)
        {
            // No accepted row expects -1, so a place that was left unwritten cannot pass for a
            // parsed one.
            Resource::Quad q{-1, -1, -1, -1};
            EXPECT_EQ(Resource::ParseRect(c.text, 100, q), c.read) << c.text;
            EXPECT_EQ((std::vector<int>{q.a, q.b, q.c, q.d}), (std::vector<int>{c.a, c.b, c.c, c.d})) << c.text;
        }
        const Case pairs[] = {
            {"3,-4", true, 3, -4, 0, 0},
            {"7", true, 7, 0, 0, 0},
            {"", true, 0, 0, 0, 0},
            {"100,-100", true, 100, -100, 0, 0},
            {"101,0", false, -1, -1, 0, 0},
            {"0,4294967296", false, -1, -1, 0, 0}, // 2^32, which an int would read as 0
            {"0,0,4294967296", true, 0, 0, 0, 0},  // a third number is not read
        };
        for (const Case& c : pairs)
        {
            std::pair<int, int> p{-1, -1};
            EXPECT_EQ(Resource::ParsePair(c.text, 100, p), c.read) << c.text;
            EXPECT_EQ(p, std::make_pair(c.a, c.b)) << c.text;
        }
    }

    TEST(ResourceExpandPath, FolderOfTheNameAndTheMacros)
    {
        struct Case
        {
            const char* name;
            const char* parameters;
            const char* path;
            const char* expected;
        };
        // %n is the name without its extension, %t the first parameter and %T the whole list:
        // "64,32" gives "64" and "64,32". A path starting with a slash gets no folder, %% yields a
        // single percent sign, and an unknown macro or a percent sign at the end stays as written.
        const Case cases[] = {
            {"water.tex", "", "%n.tga", "water.tga"},
            {"water.tex", "64,32", "%t_%T.tga", "64_64,32.tga"},
            {"water.tex", "64", "%t.tga", "64.tga"},
            {"fx/water.tex", "", "%n.tga", "fx/fx/water.tga"}, // the folder goes first, then the macro repeats it
            {"fx/water.tex", "", "/abs/%%n.tga", "/abs/%n.tga"},
            {"fx/water.tex", "", "x%q%", "fx/x%q%"},
            {"a\\b\\c.tex", "", "d.tga", "a\\b\\d.tga"},
        };
        for (const Case& c : cases)
        {
            TestResource r(PooledString(c.name), nullptr);
            if (*c.parameters)
            {
                // Parameters come from the load name's angle brackets.
                char path[Resource::kMaxLoadPath];
                std::snprintf(path, sizeof path, "x<%s>.dat", c.parameters);
                // Called just for the parameters it takes from the path; its result is not used.
                r.LoadFile(0, path);
            }
            char buffer[Resource::kMaxLoadPath];
            // ExpandPath rewrites its argument in place, so the literal is copied into a buffer
            // with room to grow.
            std::snprintf(buffer, sizeof buffer, "%s", c.path);
            r.ExpandPath(buffer);
            EXPECT_STREQ(buffer, c.expected) << c.name << " " << c.path;
        }
        TestResource r(PooledString("long.tex"), nullptr);
        // Three times "long" needs 12 characters; the 8 bytes hold 7 of them and the terminator.
        char small[8] = "%n%n%n";
        r.ExpandPath(small, sizeof small);
        EXPECT_STREQ(small, "longlon"); // cut to the buffer
    }
}
