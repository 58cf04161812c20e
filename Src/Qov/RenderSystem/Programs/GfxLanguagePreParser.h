#pragma once
// GfxLanguagePreParser: the pre-processor of vertex-program texts. A text holds a family of programs (a version
// line, a "vertexProgram" header that lists the programs with their vertex layouts and switch names, then code
// sections each written for some APIs). The pre-processor keeps the requested program, the first section the back
// end accepts and, inside it, the branches of the %ifdef lines that hold for the program's switches and the back
// end's APIs; its output is that section with markers ("#VERTEX", "#CODE", "#BINDING", "#NATIVE", "#LINE", ...)
// that carry the source line numbers on to the language's parser.
//
// The scanner does the selection, evaluates the conditions (left to right, without precedence) and writes the
// output; the parser checks the structure and evaluates the header.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Programs/FlexLexer.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace Qov
{
    class VertexProgram;

    // The scanner of the pre-processor.
    class gfxppFlexLexer : public FlexLexer
    {
    public:
        // Token numbers delivered to the parser; 0 ends the input.
        enum Token : int
        {
            kEnd = 0,
            AND = 1, API, APINAME, APINATIVE, BINDINGSTRING, CLBRACE, CLPAR, COLON, COMMA, DELETEDAPI, ELSE, ELSEIF,
            ENDIF, EOL, EQUALS, ERROR, FLOAT, GENERATION, IDENTIFIER, IFDEF, NOT, NULLIDENTIFIER, OPBRACE, OPPAR, OR,
            PROGRAM, PROGRAMSTRING, SEMICOLON, VERSION
        };
        static const char* TokenName(int token);

        using FlexLexer::FlexLexer;
    };

    class GfxLanguagePreParser : public gfxppFlexLexer
    {
    public:
        GfxLanguagePreParser(int apiId, MemoryFile& input);
        ~GfxLanguagePreParser() override;

        // Runs the whole text for the requested program. True when the text is sound, the program is listed (or is
        // the family itself) and the program supports the generation the header asks for; the program's generation
        // is then set and the output is ready. Diagnostics go to ReportGfxDiagnostic and Diagnostics().
        bool Parse(const PooledString& name, const PooledString& sourceName, VertexProgram* program);

        const std::string& GetOutput() const { return m_output; }
        const std::vector<std::string>& Diagnostics() const { return m_diagnostics; }
        float GetVersion() const { return m_version; }
        float GetGeneration() const { return m_generation; }
        int GetApiId() const { return m_apiId; }

        // The scanner: the next token, its text (FLOAT and IDENTIFIER only) in LastText.
        int Scan() override;
        const std::string& LastText() const { return m_text; }

    private:
        enum class State
        {
            Top,
            Header,
            ApiList,
            Code,
            Bindings,
            Native,
            SkipSection,
            Condition,
            ApiTest,
            SkipLines
        };
        enum class CondKind : unsigned char
        {
            Value,
            Open,
            Not,
            And,
            Or
        };
        struct CondEntry
        {
            CondKind kind;
            bool value;
        };

        // Scanner pieces.
        int ScanTop();
        int ScanHeader();
        int ScanApiList();
        int ScanBody();
        int ScanBindings();
        int ScanSkipSection();
        int ScanCondition();
        int ScanApiTest();
        int ScanSkipLines();
        bool SkipComment(bool keepNewline);
        void Marker(const char* text);
        void CopyChar();
        // A conditional keyword at the cursor: 1 ifdef, 2 ifndef, 3 elseif, 4 else, 5 endif, 0 none (cursor kept).
        int ConditionalKeyword();
        void OpenLevel(bool skipNested);
        void PushValue(bool value);
        bool TakeValue();
        bool IsSwitch(const std::string& name) const;
        bool Accepts(const std::string& apiName);

        // Parser pieces.
        void Next();
        void Expect(int token);
        [[noreturn]] void SyntaxError();
        [[noreturn]] void Fail(const char* text);
        void Diagnose(const char* text);
        void ParseVersion();
        void ParseHeader();
        void ParseProgramItem();
        void ParseSection();
        void ParseIfdef(int depth);
        void ParseElseBits(int depth);
        void ParseNestedIfdefs(int depth);
        void ParseExpression(int depth);
        float ParseFloat();

        // Run state.
        int m_apiId;
        std::string m_output;
        std::string m_text;
        std::vector<std::string> m_diagnostics;
        PooledString m_sourceName;
        PooledString m_programName;
        VertexProgram* m_program = nullptr;
        float m_version = 0.0f;
        float m_generation = 1.0f;
        bool m_failed = false;
        bool m_found = false;
        bool m_textureProgram = false;
        std::vector<PooledString> m_switches;
        std::unordered_set<std::string> m_switchNames; // looked up by text: operands are not interned
        int m_token = 0;

        // Scanner state.
        State m_state = State::Top;
        State m_bodyState = State::Code;
        State m_commentReturn = State::Top;
        int m_headerDepth = 0;
        int m_codeDepth = 0;
        bool m_nativeSection = false;
        bool m_sectionAccepted = false;
        bool m_sectionTaken = false;
        bool m_hasBindings = false;
        bool m_inInitialiser = false;
        bool m_lineStart = true;
        bool m_pendingCondition = false;
        bool m_apiTestValue = false;
        int m_level = 0;
        std::vector<unsigned char> m_ended, m_skipNested, m_seeking;
        std::vector<CondEntry> m_conditions;
        std::vector<bool> m_skipBraces; // per open brace of a skipped section: true for an initialiser
    };
}
