/*
 * Checks how option text is split into prefix, name and value, and how program arguments are
 * joined into such text. Parsed options are flattened to one string each, so a whole row compares
 * at once. The command line test feeds the built text back to the parser, which ties the quoting
 * of one side to the reading of the other.
 */
#include "Qov/KernelStandard/Run/CommandLineText.h"
#include "Qov/KernelStandard/Run/OptionsSyntax.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Each option rendered as prefix, name and value, e.g. "+Log=File:Err" or "Windowed=" for an empty value.
    std::vector<std::string> Tokens(const char* text)
    {
        std::vector<std::string> out;
        // The lambda captures nothing, so the result vector reaches it through the context
        // pointer.
        ParseOptionsText(
            text,
            [](const OptionToken& t, void* ctx) {
                std::string s;
                if (t.prefix)
                    s += t.prefix;
                // Name and value come with lengths and are copied by them, not up to a terminating
                // zero.
                s.append(t.name, t.nameLength);
                s += '=';
                s.append(t.value, t.valueLength);
                static_cast<std::vector<std::string>*>(ctx)->push_back(s);
            },
            &out);
        return out;
    }

    using List = std::vector<std::string>;
}

// An unquoted value runs on over blanks and line ends until a switch character follows white
// space, so "Level=My Level Profile=Bob" is one option. Inside a value '#' opens a comment just at
// the start of a line: "x=a #b" keeps it. Either quote character closes a quoted value, whichever
// opened it, so 'say "hi' ends after "say " and hi' becomes a name.
TEST(OptionsSyntax, TokensPrefixesValuesAndComments)
{
    struct Row
    {
        const char* text;
        List expected;
    } rows[] = {
        {"", {}},
        {"   \n\t ", {}},
        {"Windowed", {"Windowed="}},
        {"-ShowFPS", {"-ShowFPS="}},
        {"-ShowFPS-", {"-ShowFPS=-"}},
        {"+ShowFPS+ /x", {"+ShowFPS=+", "/x="}},
        // A switch character after white space starts the next token instead.
        {"-a +b", {"-a=", "+b="}},
        {"+Log=File:Err", {"+Log=File:Err"}},
        {"FrameRate=60", {"FrameRate=60"}},
        {"name = value", {"name=value"}},
        {"Level=My Level -Profile=Bob", {"Level=My Level", "-Profile=Bob"}},
        {"Level=My Level Profile=Bob", {"Level=My Level Profile=Bob"}},
        {"x=a-b /y", {"x=a-b", "/y="}},
        {"x=a   \n  ", {"x=a"}},
        {"x=a\n\t-y", {"x=a", "-y="}},
        {"x=a#b", {"x=a#b"}},
        {"x=a #b", {"x=a #b"}},
        {"x=a\n# -y\n-z", {"x=a", "-z="}},
        {"# comment -a\n-b # another\n-c", {"-b=", "-c="}},
        {"x=\"My Level\" -y", {"x=My Level", "-y="}},
        {"x='say \"hi' z", {"x=say ", "hi'=", "z="}},
        {"x=\"open to the end", {"x=open to the end"}},
        {"LogFile= -NoLog", {"LogFile=-NoLog"}},
        {"LogFile=", {"LogFile="}},
        // Tokens without a name store nothing but still consume their value.
        {"- =ignored\n-a", {"-a="}},
        {"+-", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Tokens(r.text), r.expected) << "text: " << r.text;
}

// Values are put in quotes so that blanks and following arguments stay apart. A value holding a
// quote character would end early inside quotes, so "it's" goes out bare, and one that has blanks
// as well is refused.
TEST(OptionsSyntax, CommandLineKeepsEachArgumentWhole)
{
    struct Row
    {
        List args;
        const char* text;
        List parsed;
    } rows[] = {
        {{}, "", {}},
        {{"-Windowed", "FrameRate=60"}, "-Windowed FrameRate=\"60\"", {"-Windowed=", "FrameRate=60"}},
        {{"-Level=My Level", "-Profile=Bob"}, "-Level=\"My Level\" -Profile=\"Bob\"", {"-Level=My Level", "-Profile=Bob"}},
        // An argument without a prefix does not run into the value before it.
        {{"x=a", "b"}, "x=\"a\" b", {"x=a", "b="}},
        {{"-x=a=b"}, "-x=\"a=b\"", {"-x=a=b"}},
        {{"-t=it's"}, "-t=it's", {"-t=it's"}},
        {{"-e="}, "-e=\"\"", {"-e="}},
    };
    for (const Row& r : rows)
    {
        // The first element is the program's name, which does not appear in the built text.
        std::vector<const char*> argv{"trellan"};
        // Taken by reference: the pointers stored in argv must point into the row's own strings,
        // not into a copy that dies with each pass.
        for (auto& a : r.args)
            argv.push_back(a.c_str());
        std::string text, error;
        ASSERT_TRUE(BuildCommandLineText(static_cast<int>(argv.size()), argv.data(), text, error)) << error;
        EXPECT_EQ(text, r.text);
        EXPECT_EQ(Tokens(text.c_str()), r.parsed);
    }

    // Each refusal names the argument and the fault it really has.
    const struct
    {
        const char* arg;
        const char* why;
    } refused[] = {{"-Level=My \"Best\" Level", "a value with blanks cannot hold quote characters"},
                   {"-t='quoted'", "a value cannot begin with a quote character"},
                   {"-X=\"abc", "a value cannot begin with a quote character"},
                   {"-My Name=x", "an option name cannot hold blanks"},
                   {"two words", "an option name cannot hold blanks"},
                   {"#x", "it would start a comment"}};
    for (const auto& r : refused)
    {
        const char* argv[] = {"trellan", "-Windowed", r.arg};
        std::string text, error;
        EXPECT_FALSE(BuildCommandLineText(3, argv, text, error)) << r.arg;
        EXPECT_EQ(error, std::string("Argument '") + r.arg + "' cannot be passed as an option: " + r.why);
        // The valid "-Windowed" before the refused argument leaves no partial text behind.
        EXPECT_TRUE(text.empty());
    }
}
