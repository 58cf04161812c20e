#pragma once
// The texture-program language (".pxl"): a version line, a header naming the program and its constant registers,
// then API sections of pixel-shader-1.x instructions or native device text. TextureProgramParser scans and parses
// one text into a tree of ParseItem records; the build then hands the tree to a TextureCombiner (registers,
// instructions, Realise, LoadNative). A broken text fails with one diagnostic; nothing in it ends the process.
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/RenderSystem/Programs/FlexLexer.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/TexParseContext.h"

#include <string>

namespace Qov
{
    // ---- the parse tree ----
    struct TexRegisterValues
    {
        float values[4] = {};
        int32_t count = 0;
    };

    struct TexHeaderItem : ParseItem
    {
        explicit TexHeaderItem(int32_t k = 0) : kind(k) {}
        int32_t kind; // 0 plain, 1 register definition
    };

    struct TexRegisterDefinition : TexHeaderItem
    {
        TexRegisterDefinition() : TexHeaderItem(1) {}
        int32_t index = 0;
        TextBuffer aliasName;
        TexRegisterValues values;
    };

    struct TexApiDataItem : ParseItem
    {
        explicit TexApiDataItem(int32_t k = 0) : kind(k) {}
        int32_t kind; // 0 a line without an instruction, 1 a code line
    };

    struct TexApiCodeLine : TexApiDataItem, TextureCombiner::Instruction
    {
        TexApiCodeLine() : TexApiDataItem(1) {}
    };

    struct TexApiSection : ParseItem
    {
        ParseItemList codeLines; // TexApiDataItem records; empty for a native section
        TextBuffer nativeText;   // empty for a code section
        bool native = false;
        int32_t firstLine = 0;   // the line of the native text's first character
    };

    // The language's registers: c0-c15 (the header's 16 and the "def" constants), r0-r5, t0-t7, v0-v2. The index
    // past the last of a kind (by CombinerOperand::Kind).
    constexpr int32_t kTexRegisterCounts[4] = {16, 6, 3, 8};
    // A program holds at most this many instructions: every device's limit lies well below it (pixel shaders
    // 1.x take a few dozen, register combiners eight stages), and it keeps a hostile text from costing
    // time and memory in proportion to its length.
    constexpr int32_t kTexMaxInstructions = 256;
    // And at most this many lines in its code sections, blank and comment lines included.
    constexpr int32_t kTexMaxCodeLines = 16384;

    // Opcode number of a word (after conversion to lower case); 3 for a word the language does not hold.
    int LookupTexOpcode(const char* word);
    // Lookup kind of the word after "tex" (lower case): 1 1d, 2 2d, 3 3d, 4 rect, 5 cube, else 0.
    int LookupTexLookup(const char* word);

    class TextureProgramParser : public FlexLexer
    {
    public:
        enum Token : int
        {
            kEnd = 0,
            ALIAS = 1, API, APINAME, API_NATIVE, CLOSEREF, CLP, COMMA, CONSTREG, DEFINE, END, ENDLINE, FLOAT, HEADER,
            INST_MOD, INT, MINUS, NUMBER, OPCODE, OPENREF, OPP, PLUS, REG, REGISTER, REG_MOD, SEP, START, STRING,
            TAK, TEXLOOKUP, VERSION, VERSIONCODE, VERSIONNUMBER
        };

        TextureProgramParser(int apiId, MemoryFile& input);

        // Parses the whole text and builds the combiner from it; false on a syntax error, a failed section or a
        // text that built nothing but native sections of another device.
        bool Parse(const PooledString& sourceName, TextureCombiner& combiner);
        // Parses without building (the context keeps the tree); false on a syntax error.
        bool ParseOnly(const PooledString& sourceName, TexParseContext& context);

        // The scanner: the next token, 0 at the end of the input. Tokens that carry text leave it in TokenText.
        int Scan() override;
        bool HasTokenText() const { return m_hasText; }
        const std::string& TokenText() const { return m_text; }
        static const char* TokenName(int token);

    private:
        enum Condition
        {
            kTop,
            kHeader,
            kCode,
            kNative,
            kSkip,
            kDefLine
        };

        int ScanTop();
        int ScanHeader();
        int ScanCode();
        int ScanNative();
        int ScanSkip();
        int ScanDefLine();
        // Comments at the cursor ("/*", "//", "#"); true when one was skipped.
        bool SkipComment(bool hashToo);
        int SectionDecision();
        int TextToken(int token, std::string text);
        int NumberToken(bool allowMinus, int floatToken, int intToken);

        PooledString m_sourceName;
        int m_apiId;
        Condition m_condition = kTop;
        Condition m_skipReturn = kTop;
        int m_codeDepth = 0;
        int m_nativeDepth = 0;
        bool m_nativeStarted = false;
        int m_skipDepth = 0;
        int m_lastKeyword = 0;
        std::string m_native;
        std::string m_text;
        bool m_hasText = false;
    };

    // The language's entry for TextureCombiner::Parse.
    bool ParseTextureProgram(TextureCombiner& combiner, MemoryFile& input, int apiId, const PooledString& sourceName);
}
