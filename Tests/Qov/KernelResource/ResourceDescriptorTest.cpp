// Descriptor files: keys without regard to case, comments, blocks, values, a key that stops the reading; value
// forms; relative paths and macros.
#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

using namespace Qov;
using namespace QovTest;

namespace
{
    class ResourceDescriptorTest : public ::testing::Test
    {
    protected:
        std::vector<std::string> Read(const std::string& text, bool* result = nullptr)
        {
            const std::string name = "d" + std::to_string(m_count++) + ".cfg";
            f.Write(name + ".txt", text);
            auto* r = AsTest(f.Use(name.c_str()));
            EXPECT_NE(r, nullptr);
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
        EXPECT_EQ(keys, (std::vector<std::string>{"Name=first", "Value=second with spaces", "Value== spaced",
                                                  "begin Block={", "Name=inside", "end Block", "Value=last"}));
    }

    TEST_F(ResourceDescriptorTest, AClosingBraceAtTheTopEndsAndAFalseKeyStops)
    {
        EXPECT_EQ(Read("Name=a\n}\nName=b\n"), std::vector<std::string>{"Name=a"});
        bool ok = true;
        EXPECT_EQ(Read("Name=a\nStop=now\nName=b\n", &ok), (std::vector<std::string>{"Name=a", "Stop=now"}));
        EXPECT_FALSE(ok);
    }

    TEST_F(ResourceDescriptorTest, ADescriptorInUtf16IsReadAsText)
    {
        std::string text = "\xFF\xFE";
        for (char c : std::string("Name=wide\r\n"))
            text += c, text += '\0';
        EXPECT_EQ(Read(text), std::vector<std::string>{"Name=wide"});
    }

    TEST(ResourceValues, PairsAndRectanglesWithMissingNumbersAsZero)
    {
        EXPECT_EQ(Resource::ParsePair("3,-4"), std::make_pair(3, -4));
        EXPECT_EQ(Resource::ParsePair("7"), std::make_pair(7, 0));
        EXPECT_EQ(Resource::ParsePair(""), std::make_pair(0, 0));
        const Resource::Quad q = Resource::ParseRect("1, 2,3,x");
        EXPECT_EQ(q.a, 1);
        EXPECT_EQ(q.b, 2);
        EXPECT_EQ(q.c, 3);
        EXPECT_EQ(q.d, 0);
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
                r.LoadFile(0, path);
            }
            char buffer[Resource::kMaxLoadPath];
            std::snprintf(buffer, sizeof buffer, "%s", c.path);
            r.ExpandPath(buffer);
            EXPECT_STREQ(buffer, c.expected) << c.name << " " << c.path;
        }
        TestResource r(PooledString("long.tex"), nullptr);
        char small[8] = "%n%n%n";
        r.ExpandPath(small, sizeof small);
        EXPECT_STREQ(small, "longlon"); // cut to the buffer
    }
}
