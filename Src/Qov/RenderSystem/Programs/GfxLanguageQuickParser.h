#pragma once
// GfxLanguageQuickParser: reads only the version line and the header block of a vertex-program text and collects
// the family name and the name of every program listed, so that a built-in text can be registered under those
// names before anything is compiled. Everything after the header is ignored.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Programs/FlexLexer.h"

#include <string>
#include <vector>

namespace Qov
{
    class gfxqkFlexLexer : public FlexLexer
    {
    public:
        enum Token : int
        {
            kEnd = 0,
            CLBRACE = 1, CLPAR, COMMA, EQUALS, FLOAT, IDENTIFIER, OPBRACE, OPPAR, PROGRAM, SEMICOLON, VERSION
        };
        static const char* TokenName(int token);

        using FlexLexer::FlexLexer;
    };

    class GfxLanguageQuickParser : public gfxqkFlexLexer
    {
    public:
        explicit GfxLanguageQuickParser(MemoryFile& input);

        // True when the version line and the header read without error; Names() then holds the family name (when
        // the header gives one) and the programs, in the order found. Diagnostics name the source.
        bool Parse(const char* sourceName);

        const std::vector<PooledString>& Names() const { return m_names; }
        const std::vector<std::string>& Diagnostics() const { return m_diagnostics; }

        int Scan() override;
        const std::string& LastText() const { return m_text; }

    private:
        enum class State
        {
            Top,
            Header,
            AfterHeader
        };

        void Next();
        void Expect(int token);
        [[noreturn]] void SyntaxError();

        std::string m_sourceName;
        std::vector<PooledString> m_names;
        std::vector<std::string> m_diagnostics;
        std::string m_text;
        int m_token = 0;
        State m_state = State::Top;
        int m_depth = 0;
        bool m_failed = false;
    };
}
