// Particle-effect files: the scanner's token stream, the trees the grammar builds, error recovery, the parser
// engine's stack limit, and the typed look-ups and track filling that readers of the tree use.
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/Render3DExtension/ParticleFxParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace Qov;

namespace
{
    // Renders a token stream as one line, so a whole scan can be compared as a string. Numbers and
    // words carry their text in brackets and a bool its value, while keywords and signs appear by
    // name alone. "x = 5" would give "STRING(x) ASSIGNS INT(5)".
    std::string Tokens(const std::string& text)
    {
        MemoryFile input;
        input.Attach(text.data(), int(text.size()));
        fxFlexLexer lexer(&input);
        std::string out;
        // The end token stops the loop before it is appended, so input without tokens gives an
        // empty string.
        for (int token; (token = lexer.Scan()) != kPfxEnd;)
        {
            if (!out.empty())
                out += ' ';
            out += PfxTokenName(token);
            if (token == kPfxFloat || token == kPfxInt || token == kPfxHex || token == kPfxString)
                out += "(" + lexer.Text() + ")";
            else if (token == kPfxBool)
                out += lexer.BoolValue() ? "(1)" : "(0)";
        }
        return out;
    }

    struct Parsed
    {
        // The address of messages is handed out while result is still being initialised, so
        // messages has to be constructed by then.
        explicit Parsed(const std::string& text) : result(ParsePfxText("t.pfx.txt", text.data(), text.size(), &messages, false)) {}
        std::string Tree() const { return DescribePfxParseResult(*result); }
        // Must stay declared before result. Members are initialised in declaration order, and the
        // parse that produces result writes into this vector.
        std::vector<std::string> messages;
        std::unique_ptr<PfxParseResult> result;
    };
}

TEST(PfxScanner, TokenStreams)
{
    const struct
    {
        // The literals with byte escapes are split where a hex digit follows, as in "\xA9" "b".
        // Joined up, the b would be read as part of the escape and the input would change.
        const char* input;
        const char* tokens;
    } cases[] = {
        {"1.5e3", "FLOAT(1.5) STRING(e3)"},
        {"5. .5", "INT(5) INT(5)"},
        {"-x - 3 -3 -2.25", "TAK STRING(x) TAK INT(3) INT(-3) FLOAT(-2.25)"},
        {"0x1F 0Xab 0x 007 +4", "HEX(0x1F) HEX(0Xab) INT(0) STRING(x) INT(007) INT(4)"},
        {"m.haze smoke.tga name. a..b _x1", "STRING(m.haze) STRING(smoke.tga) STRING(name) STRING(a) STRING(b) STRING(_x1)"},
        {"fx/smoke.tga a\\b", "STRING(fx) STRING(smoke.tga) STRING(a) STRING(b)"},
        {"a /* b /* c */ d */ e", "STRING(a) STRING(d) STRING(e)"},
        {"a # b { }\nc // d ;\ne", "STRING(a) STRING(c) STRING(e)"},
        {"a /* never closed { }", "STRING(a)"},
        {"Version VER version1 true FALSE trueish", "VERSION VERSION STRING(version1) BOOL(1) BOOL(0) STRING(trueish)"},
        {"{ } ( ) < > ; =", "OP CL OPP CLP OPSQ CLSQ SEP ASSIGNS"},
        {"\"q\",a:[b]\t\r", "STRING(q) STRING(a) STRING(b)"},
        {"a\x7F\x80\xC3\xA9" "b \xFF" "1", "STRING(a) STRING(b) INT(1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.input), c.tokens) << c.input;
}

TEST(PfxScanner, CountsLinesInCommentsAndText)
{
    const std::string text = "version 1.0\n/* one\ntwo */ a\n# x\n{";
    Parsed p(text);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0], "t.pfx.txt(5): Syntax error at end of file.");
}

TEST(PfxParser, Trees)
{
    // A list of values after "=" becomes a section without a type, holding one nameless item per
    // value, while a single value becomes a plain item. Keyframe lines with a word as time or
    // value are dropped one by one. A block whose lines differ in width, or that has no good line
    // left, gives no item at all, as a and c show beside b.
    const struct
    {
        const char* name;
        const char* text;
        // Sections are printed by kind, not in file order: both modifiers come before Other,
        // although Other stands between them in the text. A file that is empty or lacks the
        // version line still gives a tree, with version 0 and no sections.
        const char* tree;
    } cases[] = {
        {"minimal", "version 1.0 system { maxParticles = 50; }", "version 1\nsection system -\n  maxParticles int 50\n"},
        {"every value and rule",
         "ver 2.5\n"
         "system = { a = 1.5; b = 0x10; c = word.x; d = TRUE; e = -7; 3; ; }\n"
         "material(m.onetex) { texture(diffuse) { bitmap = smoke.tga; } blendMode = srcAlpha one; }\n"
         "emitter(point) {}\n"
         "rows = 1 2;\n",
         "version 2.5\n"
         "section system -\n  a float 1.5\n  b int 16\n  c string word.x\n  d bool true\n  e int -7\n  - int 3\n"
         "section material m.onetex\n  texture section diffuse\n    bitmap string smoke.tga\n"
         "  blendMode section -\n    - string srcAlpha\n    - string one\n"
         "section emitter point\n"
         "section rows -\n  - int 1\n  - int 2\n"},
        {"empty bodies", "version 1.0 modifier(field) {} Other(x) {} modifier(color) { }",
         "version 1\nsection modifier field\nsection modifier color\nsection Other x\n"},
        {"keyframes of equal width",
         "version 1.0 emitter(point) { rate = < 0 - 10; 0.5 - 20; 1.25 - 5; > pos = < 0 - 1 2 3; 1 - 4 5 6; > }",
         "version 1\nsection emitter point\n  rate keys 3\n    key 0 : 10\n    key 0.5 : 20\n    key 1.25 : 5\n"
         "  pos keys 2\n    key 0 : 1 2 3\n    key 1 : 4 5 6\n"},
        {"keyframes of unequal width and discarded lines",
         "version 1.0 e { a = < 0 - 1 2; 1 - 3; > b = < 0 - 1; x - 2; 1 - y; 0.5 - 3; > c = < s - 1; > d = 1; }",
         "version 1\nsection e -\n  b keys 2\n    key 0 : 1\n    key 0.5 : 3\n  d int 1\n"},
        {"second system replaces the first, capitals filed",
         "version 1.0 system(base) { maxParticles = 1; } SYSTEM(hwVertex) { maxParticles = 2; } EMITTER(point) { }",
         "version 1\nsection SYSTEM hwVertex\n  maxParticles int 2\nsection EMITTER point\n"},
        {"nested sections keep their order",
         "version 1.0 material { texture(diffuse) { bitmap = a; } texture(opacity) { bitmap = b; amount = 0.5; } }",
         "version 1\nsection material -\n  texture section diffuse\n    bitmap string a\n"
         "  texture section opacity\n    bitmap string b\n    amount float 0.5\n"},
        {"empty file", "", "version 0\n"},
        {"no version", "system { maxParticles = 5; }", "version 0\n"},
    };
    for (const auto& c : cases)
    {
        Parsed p(c.text);
        EXPECT_EQ(p.Tree(), c.tree) << c.name;
    }
}

TEST(PfxParser, ErrorRecovery)
{
    // After a reported error, further ones stay silent until three tokens have been shifted. In "a
    // = = 1 b = }" the tokens 1, b and = follow the first error, so the one at CL is reported
    // again. Inside a section parsing resumes, but at top level it doesn't: after "b = 2;" each
    // remaining token adds its own message and c is not filed.
    const struct
    {
        const char* name;
        // The version has to be a FLOAT token, so "version 1" already fails at the 1. In "0 -10"
        // the scanner makes INT(-10) and no TAK, which is why the keyframe line breaks there and
        // -10 ends up as a nameless value.
        const char* text;
        const char* tree;
        // Compared as a whole list, so an extra, missing or reordered message fails the case.
        std::vector<std::string> messages;
    } cases[] = {
        {"a wrong statement costs only itself", "version 1.0\nsystem {\n a = 1;\n b = = ;\n c = 3;\n}",
         "version 1\nsection system -\n  a int 1\n  c int 3\n", {"t.pfx.txt(4): Syntax error at ASSIGNS."}},
        // An error one shifted token after another is not reported; the value before it goes with it.
        {"no report within three tokens", "version 1.0\ns { a = = 1 = 2; }", "version 1\nsection s -\n  - int 2\n",
         {"t.pfx.txt(2): Syntax error at ASSIGNS."}},
        {"a report after three tokens", "version 1.0\ns { a = = 1 b = }", "version 1\nsection s -\n  - int 1\n",
         {"t.pfx.txt(2): Syntax error at ASSIGNS.", "t.pfx.txt(2): Syntax error at CL."}},
        {"a top-level value", "version 1.0\na { x = 1; }\nb = 2;\nc { }",
         "version 1\nsection a -\n  x int 1\n",
         {"t.pfx.txt(3): Syntax error at SEP.", "t.pfx.txt(4): Syntax error at c.", "t.pfx.txt(4): Syntax error at OP.",
          "t.pfx.txt(4): Syntax error at CL.", "t.pfx.txt(4): Syntax error at end of file."}},
        {"version 1", "version 1 system { }", "version 0\n",
         {"t.pfx.txt(1): Syntax error at 1.", "t.pfx.txt(1): Syntax error at system.", "t.pfx.txt(1): Syntax error at OP.",
          "t.pfx.txt(1): Syntax error at CL.", "t.pfx.txt(1): Syntax error at end of file."}},
        {"keyframe needs a blank after the dash", "version 1.0\ne { r = < 0 -10; >; q = < 1 - 2; > }",
         "version 1\nsection e -\n  - int -10\n  q keys 1\n    key 1 : 2\n", {"t.pfx.txt(2): Syntax error at -10."}},
        {"lines of a broken block join no other", "version 1.0\ne { r = < 0 - 1; 1 - 2; x; > q = < 0.5 - 3; > }",
         "version 1\nsection e -\n  q keys 1\n    key 0.5 : 3\n", {"t.pfx.txt(2): Syntax error at SEP."}},
    };
    for (const auto& c : cases)
    {
        Parsed p(c.text);
        EXPECT_EQ(p.Tree(), c.tree) << c.name;
        EXPECT_EQ(p.messages, c.messages) << c.name;
    }
}

namespace
{
    // Its input fails after the first read.
    class FailingReadParser : public ParticleFxParser
    {
    public:
        using ParticleFxParser::ParticleFxParser;
        // The counter goes up on each call, so the first read reaches the real input and all later
        // ones report failure with -1.
        int ReadInput(char* buffer, int maxSize) override { return m_reads++ == 0 ? ParticleFxParser::ReadInput(buffer, maxSize) : -1; }

    private:
        int m_reads = 0;
    };
}

TEST(PfxParser, AFailedReadEndsTheParseWithWhatWasFiled)
{
    // "first" is filed when "second" is read; "second" waits for the token after it, which is never read.
    std::string text = "version 1.0\nfirst { x = 1; }\nsecond { y = 2; }\n/*" + std::string(FlexLexer::kReadSize, '.') +
                       "*/ third { z = 3; }";
    // The comment in the text holds kReadSize dots, which makes the input longer than one read.
    // The scanner has to ask for more while still inside that comment, and that request fails
    // before "third" is seen.
    MemoryFile input;
    input.Attach(text.data(), int(text.size()));
    FailingReadParser parser(&input);
    parser.SetLogging(false);
    // A failed read still counts as a finished parse here. The failure shows in the messages, not
    // in the return value.
    EXPECT_TRUE(parser.Parse("t.pfx.txt"));
    // The caller takes over the result and has to delete it, hence the unique_ptr. A second call
    // returns null, as checked at the end of the test.
    std::unique_ptr<PfxParseResult> result(parser.TakeResult());
    EXPECT_EQ(DescribePfxParseResult(*result), "version 1\nsection first -\n  x int 1\n");
    ASSERT_EQ(parser.GetMessages().size(), 1u);
    EXPECT_EQ(parser.GetMessages()[0], "t.pfx.txt: scanning stopped: input in flex scanner failed");
    EXPECT_EQ(parser.TakeResult(), nullptr);
}

TEST(PfxParser, LongMessagesAreCut)
{
    const std::string name(3000, 'n');
    Parsed p("version " + name);
    ASSERT_EQ(p.messages.size(), 2u);
    // The cut length is one below kMessageSize. The name of 3000 characters has to stay longer
    // than that for the test to reach the cut.
    EXPECT_EQ(p.messages[0].size(), size_t(ParticleFxParser::kMessageSize - 1));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(p.messages[0].rfind("t.pfx.txt(1): Syntax error at nnn", 0), 0u);
    EXPECT_EQ(p.messages[1], "t.pfx.txt(1): Syntax error at end of file.");
}

TEST(PfxParser, StackDeeperThanTheLimitStartsAfresh)
{
    // Each nesting level holds three entries; the sections filed before stay.
    std::string text = "version 1.0 kept { a = 1; } ";
    // Forty levels at three entries each come to 120 entries, which has to stay above
    // kPfxStackDepth for the overflow to happen.
    for (int i = 0; i < 40; ++i)
        text += "n { ";
    text += "x = 1;";
    for (int i = 0; i < 40; ++i)
        text += " }";
    text += " after { }";
    Parsed p(text);
    // Once the stack has been emptied the grammar expects a version again. None follows, so
    // neither the nested sections nor "after" is filed, although "after" is well formed.
    EXPECT_EQ(p.Tree(), "version 1\nsection kept -\n  a int 1\n");
    ASSERT_FALSE(p.messages.empty());
    // The first message names n, not the overflow: it is the first token to meet the emptied
    // stack, where only a version can start.
    EXPECT_EQ(p.messages[0], "t.pfx.txt(1): Syntax error at n.");

    // The engine on its own: a push past the limit leaves an empty stack, and the next token starts again.
    PfxParseContext context;
    PfxParseResult result;
    context.result = &result;
    PfxParserState* state = PfxParseAlloc(nullptr);
    // Builds the minor value for a token that carries text. Each call allocates a new buffer with
    // room for the terminator and passes it on to the engine with the token; nothing in this test
    // frees it.
    auto text_of = [](const char* t)
    {
        PfxMinor m;
        m.text = new char[std::strlen(t) + 1];
        std::strcpy(m.text, t);
        return m;
    };
    // The version and its number have to go in first. They put the engine where a section may
    // start, and they make the depth non-zero, without which the loop below would not run.
    PfxParse(state, kPfxVersion, PfxMinor{}, &context);
    PfxParse(state, kPfxFloat, text_of("1.0"), &context);
    int deepest = 0;
    // The loop ends when the depth falls back to 0, which is the sign of the overflow. The bound
    // of 60 rounds keeps the test from hanging if that never happens.
    for (int i = 0; i < 60 && PfxParseDepth(state) > 0; ++i)
    {
        PfxParse(state, kPfxString, text_of("n"), &context);
        // The depth is taken after each single token, because the overflow may come on the name or
        // on the brace and the peak is gone once the stack is emptied.
        deepest = std::max(deepest, PfxParseDepth(state));
        PfxParse(state, kPfxOp, PfxMinor{}, &context);
        deepest = std::max(deepest, PfxParseDepth(state));
    }
    // The entry that did not fit was the one after the deepest.
    EXPECT_EQ(deepest, kPfxStackDepth - 1);
    EXPECT_EQ(PfxParseDepth(state), 0);
    PfxParse(state, kPfxVersion, PfxMinor{}, &context);
    // The version is accepted on the emptied stack just as at the start of a parse, so the same
    // state can be used again without a new allocation.
    EXPECT_EQ(PfxParseDepth(state), 2);
    PfxParseFree(state, nullptr);
}

TEST(PfxSection, Lookups)
{
    Parsed p("version 1.0 s { color = 1 0.5 0 1; rgb = 1 0 0; five = 5; fivef = 5.0; hex = 0x20; flag = true;"
             " name = fx.tga; words = one zero; mixed = 1 two 3.5 false; Twice = 1; twice = 2;"
             " rows = 1 2 3 4 5 6 7; sub(diffuse) { bitmap = a; } }");
    // The name s is none of the known section kinds, so the section is filed under others. The
    // reference points into the tree owned by p and is valid only as long as p.
    const PFxSection& s = *p.result->others.Begin()->get();

    // Numbers by key and element: a failed look-up leaves the output alone.
    const struct
    {
        // Keys match regardless of case, so FIVE finds five.
        const char* key;
        int index;
        // An integer can be read as a float, but not the reverse: the written form decides, so 5.0
        // is refused by GetInt although its value is whole. Bools and words are not numbers, and
        // an index that is negative or past the last element fails.
        bool isFloat, isInt;
        float value;
    } numbers[] = {
        {"color", 2, true, true, 0.0f},  {"FIVE", 0, true, true, 5.0f},  {"fivef", 0, true, false, 5.0f},
        {"hex", 0, true, true, 32.0f},    {"mixed", 0, true, true, 1.0f},  {"mixed", 2, true, false, 3.5f},
        {"mixed", 1, false, false, 0.0f}, {"mixed", 4, false, false, 0.0f}, {"mixed", -1, false, false, 0.0f},
        {"flag", 0, false, false, 0.0f},  {"missing", 0, false, false, 0.0f},
    };
    for (const auto& n : numbers)
    {
        // Both outputs start at -1, a value that no row expects, so a look-up that fails but still
        // writes is noticed.
        float f = -1;
        int32_t i = -1;
        EXPECT_EQ(s.GetFloat(n.key, f, n.index), n.isFloat) << n.key << " " << n.index;
        EXPECT_EQ(f, n.isFloat ? n.value : -1.0f) << n.key << " " << n.index;
        EXPECT_EQ(s.GetInt(n.key, i, n.index), n.isInt) << n.key << " " << n.index;
        EXPECT_EQ(i, n.isInt ? int32_t(n.value) : -1) << n.key << " " << n.index;
    }

    // The nines show that GetColor sets all four components itself. It starts from 0, 0, 0, 1, so
    // rgb with its three elements gets an alpha of 1.
    Vector4 c(9, 9, 9, 9);
    EXPECT_TRUE(s.GetColor("color", c));
    EXPECT_EQ((std::vector<float>{c.x, c.y, c.z, c.w}), (std::vector<float>{1, 0.5f, 0, 1}));
    EXPECT_TRUE(s.GetColor("rgb", c));
    EXPECT_EQ((std::vector<float>{c.x, c.y, c.z, c.w}), (std::vector<float>{1, 0, 0, 1}));
    // Non-numbers leave their components at the start values.
    EXPECT_TRUE(s.GetColor("mixed", c));
    EXPECT_EQ((std::vector<float>{c.x, c.y, c.z, c.w}), (std::vector<float>{1, 0, 3.5f, 1}));
    EXPECT_FALSE(s.GetColor("missing", c));

    // Rows: elements count x row on; those beyond the list keep what was there.
    float v3[3];
    // Row 1 of a three-wide vector starts at element 3, giving 4 5 6. Row 2 starts at element 6,
    // where only the 7 is left; the other two components become 0 instead of keeping the 5 and 6
    // from the call before.
    EXPECT_TRUE(s.GetVector3("rows", v3, 1));
    EXPECT_EQ((std::vector<float>{v3[0], v3[1], v3[2]}), (std::vector<float>{4, 5, 6}));
    EXPECT_TRUE(s.GetVector3("rows", v3, 2));
    EXPECT_EQ((std::vector<float>{v3[0], v3[1], v3[2]}), (std::vector<float>{7, 0, 0}));
    float v2[2] = {8, 8};
    // The result tells that the key exists, not that components were read. A single number
    // supplies no elements, so the vector is set to zeros and the eights are gone.
    EXPECT_TRUE(s.GetVector2("five", v2));
    EXPECT_EQ((std::vector<float>{v2[0], v2[1]}), (std::vector<float>{0, 0}));
    float raw[3] = {8, 8, 8};
    // Unlike the vector look-ups, GetFloats doesn't clear its output first, so words in the list
    // leave the caller's values in place while the call still succeeds.
    EXPECT_TRUE(s.GetFloats("words", raw, 3));
    EXPECT_EQ((std::vector<float>{raw[0], raw[1], raw[2]}), (std::vector<float>{8, 8, 8}));

    PooledString word("old");
    EXPECT_TRUE(s.GetString("name", word));
    EXPECT_STREQ(word.Text(), "fx.tga");
    EXPECT_TRUE(s.GetString("words", word, 1));
    EXPECT_STREQ(word.Text(), "zero");
    // A number is not converted to text. This failure and the next one leave the word from the
    // last successful look-up unchanged.
    EXPECT_FALSE(s.GetString("five", word));
    EXPECT_FALSE(s.GetString("words", word, 2));
    EXPECT_STREQ(word.Text(), "zero");

    bool flag = false;
    EXPECT_TRUE(s.GetBool("flag", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(s.GetBool("five", flag));

    int32_t i = -1;
    // Twice and twice are the same key, and both items are kept. A plain look-up takes the first
    // in file order; the second argument of FindItem picks a later one and gives null past the
    // last.
    EXPECT_TRUE(s.GetInt("twice", i));
    EXPECT_EQ(i, 1);
    ASSERT_NE(s.FindItem("TWICE", 1), nullptr);
    EXPECT_EQ(s.FindItem("TWICE", 1)->GetNumber(), 2.0f);
    EXPECT_EQ(s.FindItem("TWICE", 2), nullptr);

    PFxSection* sub = nullptr;
    // The pointer refers to a section inside the tree, so it is not deleted here.
    EXPECT_TRUE(s.GetSection("sub", sub));
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->GetType().Text(), "diffuse");
    EXPECT_FALSE(s.GetSection("sub", sub, 1));
    EXPECT_FALSE(s.GetSection("five", sub));
}

TEST(PfxSection, TrackFilling)
{
    Parsed p("version 1.0 e { life = < 0 - 10; 0.5 - 20; 1.25 - 5; > short = < 0.25 - 1 2; > colors = < 0 - 1 1 1 1; > }");
    const PFxSection& s = *p.result->others.Begin()->get();

    KeyTrack<float> life;
    EXPECT_TRUE(s.GetFloatTrack("life", life, 7.0f));
    std::vector<std::pair<float, float>> keys;
    for (const auto& k : life.Keys())
        keys.emplace_back(k.time, k.value);
    // A track holds its keys in time order and within one cycle: the frame written at 1.25 is
    // stored at 0.25 and so moves ahead of the one at 0.5.
    EXPECT_EQ(keys, (std::vector<std::pair<float, float>>{{0, 10}, {0.25f, 5}, {0.5f, 20}}));

    // Missing components are 0; the track is added to, not cleared.
    KeyTrack<Vector3> v;
    // This key is there before the call and lies after 0.25, so the new key has to be sorted in
    // ahead of it.
    v.AddKey(0.75f, Vector3(9, 9, 9));
    EXPECT_TRUE(s.GetVector3Track("short", v, Vector3(5, 5, 5)));
    ASSERT_EQ(v.Keys().Size(), 2u);
    const auto& first = *v.Keys().Begin();
    EXPECT_EQ(first.time, 0.25f);
    EXPECT_EQ((std::vector<float>{first.value.x, first.value.y, first.value.z}), (std::vector<float>{1, 2, 0}));

    // Without a keyframe item: one key at 0 holding the default.
    const struct
    {
        const char* key;
    } absent[] = {{"missing"}, {"colors_"}};
    for (const auto& a : absent)
    {
        KeyTrack<Vector2> t;
        // A false result still leaves a usable track, since the default is added as a key. The
        // name colors_ shows that a key has to match in full and not just by its beginning.
        EXPECT_FALSE(s.GetVector2Track(a.key, t, Vector2(3, 4)));
        ASSERT_EQ(t.Keys().Size(), 1u);
        EXPECT_EQ(t.Keys().Begin()->time, 0.0f);
        EXPECT_EQ(t.Keys().Begin()->value.y, 4.0f);
    }
    KeyTrack<Vector4> colour;
    EXPECT_TRUE(s.GetColorTrack("colors", colour, Vector4(0, 0, 0, 0)));
    EXPECT_EQ(colour.Keys().Begin()->value.w, 1.0f);
    EXPECT_EQ(s.GetKeyFrame("life", 3), nullptr);
    ASSERT_NE(s.GetKeyFrame("life", 2), nullptr);
    // The tree keeps the time as written. The wrap to 0.25 happens only on the way into a track.
    EXPECT_EQ(s.GetKeyFrame("life", 2)->time, 1.25f);
}
