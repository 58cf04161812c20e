/*
 * Pulls the declared program names out of a program text with a hand-written scanner and a
 * one-token-lookahead parser. Parse asks Next for a token, Next stores the result of Scan in
 * m_token, and m_text holds the spelling of the last number or identifier. The scanner's state
 * decides what is recognised: keywords and decimal numbers at first, header tokens after
 * "vertexProgram", and nothing once the header's brace has closed. Errors leave the grammar by
 * exception and are turned into a diagnostic and a false result.
 */
#include "Qov/RenderSystem/Programs/GfxLanguageQuickParser.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxScanText.h"

#include <cstdio>

namespace Qov
{
    namespace
    {
        // Carries no data because SyntaxError has already reported the error and set m_failed
        // before throwing it; the handler in Parse therefore has nothing to do.
        struct GfxQuickStop
        {
        };
        // Indexed by token value, so the order must match the Token enum: value 3 is COMMA and
        // reads "COMMA" here. VERSION has to stay last, as TokenName uses it as the upper bound.
        const char* const kGfxQuickTokenNames[] = {"end of file", "CLBRACE", "CLPAR", "COMMA", "EQUALS", "FLOAT",
                                                   "IDENTIFIER", "OPBRACE", "OPPAR", "PROGRAM", "SEMICOLON",
                                                   "VERSION"};
    }

    const char* gfxqkFlexLexer::TokenName(int token)
    {
        return token >= 0 && token <= VERSION ? kGfxQuickTokenNames[token] : "?";
    }

    GfxLanguageQuickParser::GfxLanguageQuickParser(MemoryFile& input) : gfxqkFlexLexer(&input) {}

    int GfxLanguageQuickParser::Scan()
    {
        using namespace GfxScan;
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if (m_state == State::AfterHeader)
            {
                // Drains the rest of the text, so the token after the closing brace is kEnd
                // whatever follows the header.
                Advance(1);
                continue;
            }
            if (LooksAt("/*"))
            {
                Advance(2);
                while (Peek() >= 0 && !LooksAt("*/"))
                    Advance(1);
                Advance(2);
                continue;
            }
            // Lines starting at '#' are dropped like line comments. The newline is left for the
            // next round.
            if (LooksAt("//") || c == '#')
            {
                while (Peek() >= 0 && Peek() != '\n')
                    Advance(1);
                continue;
            }
            if (m_state == State::Top)
            {
                if (Accept("vertexProgram"))
                {
                    m_state = State::Header;
                    m_depth = 0;
                    return PROGRAM;
                }
                if (Accept("version") || Accept("Version") || Accept("VERSION") || Accept("vers") ||
                    Accept("Vers") || Accept("VERS"))
                    return VERSION;
                // Looks ahead before consuming, because only a number with a point counts here:
                // "1.5" becomes FLOAT, while a bare "12" is skipped without a token.
                if (IsDigit(c))
                {
                    int n = 0;
                    while (IsDigit(Peek(n)))
                        ++n;
                    if (Peek(n) == '.')
                    {
                        m_text.clear();
                        TakeRun(IsDigit, &m_text);
                        m_text.push_back('.');
                        Advance(1);
                        TakeRun(IsDigit, &m_text);
                        return FLOAT;
                    }
                    Advance(n);
                    continue;
                }
                Advance(1);
                continue;
            }
            // The header.
            if (IsNameStart(c))
            {
                m_text.clear();
                TakeRun(IsNameChar, &m_text);
                // The whole name is compared, so a longer name that merely begins with "program"
                // stays an identifier.
                return m_text == "program" ? PROGRAM : IDENTIFIER;
            }
            if (IsDigit(c))
            {
                m_text.clear();
                TakeRun(IsDigit, &m_text);
                if (Peek() == '.')
                {
                    m_text.push_back('.');
                    Advance(1);
                    TakeRun(IsDigit, &m_text);
                }
                return FLOAT;
            }
            Advance(1);
            switch (c)
            {
            case '(': return OPPAR;
            case ')': return CLPAR;
            case '{': ++m_depth; return OPBRACE;
            case '}':
                // Depth starts at 0 on "vertexProgram", so the header's own brace raises it to 1
                // and its match brings it back to 0.
                if (--m_depth <= 0)
                    m_state = State::AfterHeader;
                return CLBRACE;
            case '=': return EQUALS;
            case ';': return SEMICOLON;
            case ',': return COMMA;
            default: break;
            }
        }
    }

    void GfxLanguageQuickParser::SyntaxError()
    {
        char text[1024];
        // For other tokens m_text may still hold an older spelling, so the token's name is printed
        // instead.
        const bool hasText = m_token == FLOAT || m_token == IDENTIFIER;
        std::snprintf(text, sizeof text, "Syntax error at %s.", hasText ? m_text.c_str() : TokenName(m_token));
        std::string line = ComposeGfxDiagnostic(m_sourceName.c_str(), nullptr, m_line, text);
        ReportGfxDiagnostic(line.c_str());
        m_diagnostics.push_back(std::move(line));
        m_failed = true;
        throw GfxQuickStop();
    }

    void GfxLanguageQuickParser::Next() { m_token = Scan(); }

    // Scanning onwards may overwrite m_text, so callers that need an identifier's spelling test
    // m_token themselves and copy the text before calling Next.
    void GfxLanguageQuickParser::Expect(int token)
    {
        if (m_token != token)
            SyntaxError();
        Next();
    }

    bool GfxLanguageQuickParser::Parse(const char* sourceName)
    {
        // Names and state start afresh on each call, but diagnostics from earlier calls stay in
        // the list.
        m_sourceName = sourceName ? sourceName : "";
        m_names.clear();
        m_failed = false;
        m_state = State::Top;
        try
        {
            Next();
            Expect(VERSION);
            Expect(FLOAT);
            Expect(PROGRAM);
            // The family name is optional; when present it comes first in m_names.
            if (m_token == OPPAR)
            {
                Next();
                if (m_token != IDENTIFIER)
                    SyntaxError();
                m_names.emplace_back(m_text.c_str());
                Next();
                Expect(CLPAR);
            }
            Expect(OPBRACE);
            // An empty list is accepted. "program A(B) = C, D;" adds only A: the name in
            // parentheses and those after the equals sign are checked and dropped.
            while (m_token == PROGRAM)
            {
                Next();
                if (m_token != IDENTIFIER)
                    SyntaxError();
                PooledString name(m_text.c_str());
                Next();
                if (m_token == OPPAR)
                {
                    Next();
                    Expect(IDENTIFIER);
                    Expect(CLPAR);
                }
                if (m_token == EQUALS)
                {
                    do
                    {
                        // Steps over the '=' on the first round and over a ',' on later ones, so a
                        // comma must be followed by another identifier.
                        Next();
                        Expect(IDENTIFIER);
                    } while (m_token == COMMA);
                }
                if (m_token != SEMICOLON)
                    SyntaxError();
                m_names.push_back(name);
                Next();
            }
            Expect(CLBRACE);
            if (m_token != kEnd)
                SyntaxError();
        }
        catch (const GfxQuickStop&)
        {
        }
        catch (const FlexLexer::Fatal& fatal)
        {
            char text[1024];
            std::snprintf(text, sizeof text, "Scanner error: %s", fatal.what());
            std::string line = ComposeGfxDiagnostic(m_sourceName.c_str(), nullptr, m_line, text);
            ReportGfxDiagnostic(line.c_str());
            m_diagnostics.push_back(std::move(line));
            m_failed = true;
        }
        // Names gathered before an error are discarded, so a failed parse never yields a partial
        // list.
        if (m_failed)
            m_names.clear();
        return !m_failed;
    }
}
