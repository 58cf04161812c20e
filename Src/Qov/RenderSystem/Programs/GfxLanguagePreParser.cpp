/*
 * Reads a vertex-program family, picks the program of a given name and writes the source section
 * meant for its back end to m_output, with conditional blocks resolved and markers such as #CODE
 * and #LINE added. Parse pulls tokens one at a time through Next and Scan; the parsing methods
 * check their order and choose the program, while the scanner copies, skips and evaluates
 * conditions as it reads. Both work on the same fields, and the scanner runs one token ahead of
 * the grammar, so the header must have set the switch names before the first section is scanned.
 */
#include "Qov/RenderSystem/Programs/GfxLanguagePreParser.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxScanText.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Unwinds the parse once it has failed.
        struct GfxPreStop
        {
        };
        // Conditions and %ifdef blocks nested deeper than this fail the parse, as an overflowing parse stack would.
        constexpr int kGfxPreMaxNesting = 32;

        struct GfxPreStops
        {
            bool table[256] = {};
            constexpr explicit GfxPreStops(const char* stops)
            {
                for (; *stops; ++stops)
                    table[static_cast<unsigned char>(*stops)] = true;
            }
        };
        // Where the runs of copied or skipped text stop for a closer look.
        constexpr GfxPreStops kGfxBodyStops("/#%{}\n");
        constexpr GfxPreStops kGfxSkipLineStops("%\n");
        constexpr GfxPreStops kGfxSkipSectionStops("/#{}=");
        constexpr GfxPreStops kGfxBlockCommentStops("*");
        constexpr GfxPreStops kGfxLineCommentStops("\n");

        // Indexed by token value, so the order must be that of the token constants, up to VERSION,
        // the last value TokenName accepts.
        const char* const kGfxPreTokenNames[] = {
            "end of file", "AND", "API", "APINAME", "APINATIVE", "BINDINGSTRING", "CLBRACE", "CLPAR", "COLON",
            "COMMA", "DELETEDAPI", "ELSE", "ELSEIF", "ENDIF", "EOL", "EQUALS", "ERROR", "FLOAT", "GENERATION",
            "IDENTIFIER", "IFDEF", "NOT", "NULLIDENTIFIER", "OPBRACE", "OPPAR", "OR", "PROGRAM", "PROGRAMSTRING",
            "SEMICOLON", "VERSION"};
    }

    const char* gfxppFlexLexer::TokenName(int token)
    {
        return token >= 0 && token <= VERSION ? kGfxPreTokenNames[token] : "?";
    }

    GfxLanguagePreParser::GfxLanguagePreParser(int apiId, MemoryFile& input) : gfxppFlexLexer(&input), m_apiId(apiId)
    {
        m_output.reserve(std::size_t(input.GetSize() > 0 ? input.GetSize() : 0));
    }

    GfxLanguagePreParser::~GfxLanguagePreParser() = default;

    // ---------------------------------------------------------------- scanner

    void GfxLanguagePreParser::Marker(const char* text)
    {
        char line[32];
        std::snprintf(line, sizeof line, " %u\n", m_line);
        m_output += text;
        m_output += line;
    }

    // Copies one character, which the caller has checked is not the end of the input. Blanks leave
    // m_lineStart as it is, so an indented "%ifdef" still counts as standing at the start of its
    // line.
    void GfxLanguagePreParser::CopyChar()
    {
        const int c = Peek();
        m_output.push_back(char(c));
        if (c == '\n')
            m_lineStart = true;
        else if (!GfxScan::IsBlank(c))
            m_lineStart = false;
        Advance(1);
    }

    // Skips a comment at the cursor ("/*...*/", or "//" or "#" to the end of the line, the newline left). False
    // when there is none.
    bool GfxLanguagePreParser::SkipComment(bool hashComments)
    {
        if (LooksAt("/*"))
        {
            Advance(2);
            for (;;)
            {
                SkipRun(kGfxBlockCommentStops.table, nullptr);
                const int c = Peek();
                if (c < 0)
                    return true;
                if (c == '*' && Peek(1) == '/')
                {
                    Advance(2);
                    return true;
                }
                Advance(1);
            }
        }
        if (LooksAt("//") || (hashComments && Peek() == '#'))
        {
            SkipRun(kGfxLineCommentStops.table, nullptr);
            return true;
        }
        return false;
    }

    // Takes a conditional keyword at the cursor and returns 1 for %ifdef, 2 for %ifndef, 3 for
    // %elseif, 4 for %else and 5 for %endif, or 0 with the cursor unmoved. "%elseif" must be tried
    // before "%else", which is its prefix and would leave "if" in the input.
    int GfxLanguagePreParser::ConditionalKeyword()
    {
        if (Peek() != '%')
            return 0;
        if (Accept("%ifndef"))
            return 2;
        if (Accept("%ifdef"))
            return 1;
        if (Accept("%elseif"))
            return 3;
        if (Accept("%else"))
            return 4;
        if (Accept("%endif"))
            return 5;
        return 0;
    }

    // Enters a conditional block. The three per-level flags are cleared since an earlier block of
    // the same depth may have left them set. skipNested marks a block that lies wholly within
    // skipped text: its branches are not considered and its %endif only lowers the level.
    void GfxLanguagePreParser::OpenLevel(bool skipNested)
    {
        ++m_level;
        if (std::size_t(m_level) >= m_ended.size())
        {
            m_ended.resize(std::size_t(m_level) + 8, 0);
            m_skipNested.resize(std::size_t(m_level) + 8, 0);
            m_seeking.resize(std::size_t(m_level) + 8, 0);
        }
        m_ended[std::size_t(m_level)] = 0;
        m_skipNested[std::size_t(m_level)] = skipNested;
        m_seeking[std::size_t(m_level)] = 0;
    }

    // Pushes an operand and at once applies the operators waiting on top of the stack. They thus
    // work from left to right without precedence: for "a OR b AND c" with only a true, a OR b
    // folds to true, then true AND c to false. A NOT lies above the AND or OR before it and so is
    // applied to its operand first.
    void GfxLanguagePreParser::PushValue(bool value)
    {
        while (!m_conditions.empty())
        {
            const CondEntry top = m_conditions.back();
            if (top.kind == CondKind::Open || top.kind == CondKind::Value)
                break;
            m_conditions.pop_back();
            if (top.kind == CondKind::Not)
                value = !value;
            else
            {
                // An operator without a left operand takes false for it, so AND gives false and OR
                // gives the right operand.
                bool below = false;
                if (!m_conditions.empty() && m_conditions.back().kind == CondKind::Value)
                {
                    below = m_conditions.back().value;
                    m_conditions.pop_back();
                }
                value = top.kind == CondKind::And ? (below && value) : (below || value);
            }
        }
        m_conditions.push_back({CondKind::Value, value});
    }

    bool GfxLanguagePreParser::TakeValue()
    {
        bool value = false;
        if (!m_conditions.empty() && m_conditions.back().kind == CondKind::Value)
        {
            value = m_conditions.back().value;
            m_conditions.pop_back();
        }
        return value;
    }

    bool GfxLanguagePreParser::IsSwitch(const std::string& name) const
    {
        return m_switchNames.count(name) != 0;
    }

    bool GfxLanguagePreParser::Accepts(const std::string& apiName)
    {
        return m_program && m_program->AcceptsApi(PooledString(apiName.c_str()));
    }

    int GfxLanguagePreParser::Scan()
    {
        for (;;)
        {
            int token = -1;
            switch (m_state)
            {
            case State::Top: token = ScanTop(); break;
            case State::Header: token = ScanHeader(); break;
            case State::ApiList: token = ScanApiList(); break;
            case State::Code:
            case State::Native: token = ScanBody(); break;
            case State::Bindings: token = ScanBindings(); break;
            case State::SkipSection: token = ScanSkipSection(); break;
            case State::Condition: token = ScanCondition(); break;
            case State::ApiTest: token = ScanApiTest(); break;
            case State::SkipLines: token = ScanSkipLines(); break;
            }
            if (token >= 0)
                return token;
        }
    }

    // Each Scan* piece returns a token, or -1 to go on scanning (possibly in another state).

    int GfxLanguagePreParser::ScanTop()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if (SkipComment(true))
                continue;
            if (c == 'v' || c == 'V')
            {
                if (Accept("vertexProgram"))
                {
                    m_state = State::Header;
                    m_headerDepth = 0;
                    return PROGRAM;
                }
                if (Accept("version") || Accept("Version") || Accept("VERSION") || Accept("vers") || Accept("Vers") ||
                    Accept("VERS"))
                {
                    m_level = 0;
                    m_sectionTaken = false;
                    return VERSION;
                }
            }
            else if (c == 'h' && Accept("header"))
                return ERROR;
            else if (c == 'A' && LooksAt("API"))
            {
                m_nativeSection = Accept("API_NATIVE");
                if (!m_nativeSection)
                    Advance(3);
                m_state = State::ApiList;
                return m_nativeSection ? APINATIVE : API;
            }
            else if (GfxScan::IsDigit(c))
            {
                // Only a number with a point makes a token here: "version 2.0" gives FLOAT "2.0",
                // while in "version 2" the 2 is passed over and ParseVersion gets the next token
                // instead.
                int n = 0;
                while (GfxScan::IsDigit(Peek(n)))
                    ++n;
                if (Peek(n) == '.')
                {
                    m_text.clear();
                    TakeRun(GfxScan::IsDigit, &m_text);
                    m_text.push_back('.');
                    Advance(1);
                    TakeRun(GfxScan::IsDigit, &m_text);
                    return FLOAT;
                }
                Advance(n);
                continue;
            }
            Advance(1);
        }
    }

    // Returns the header's tokens and passes over characters without a meaning. A whole name is
    // read before it is compared, so "programs" is an IDENTIFIER and not PROGRAM followed by "s".
    // Unlike ScanTop it gives FLOAT for an integer as well, so "generation = 2;" is valid.
    int GfxLanguagePreParser::ScanHeader()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if (SkipComment(true))
                continue;
            if (GfxScan::IsNameStart(c))
            {
                m_text.clear();
                TakeRun(GfxScan::IsNameChar, &m_text);
                if (m_text == "program")
                    return PROGRAM;
                if (m_text == "generation")
                    return GENERATION;
                return IDENTIFIER;
            }
            if (GfxScan::IsDigit(c))
            {
                m_text.clear();
                TakeRun(GfxScan::IsDigit, &m_text);
                if (Peek() == '.')
                {
                    m_text.push_back('.');
                    Advance(1);
                    TakeRun(GfxScan::IsDigit, &m_text);
                }
                return FLOAT;
            }
            Advance(1);
            switch (c)
            {
            case '(': return OPPAR;
            case ')': return CLPAR;
            case '{': ++m_headerDepth; return OPBRACE;
            case '}':
                if (--m_headerDepth <= 0)
                    m_state = State::Top;
                return CLBRACE;
            case '=': return EQUALS;
            case ';': return SEMICOLON;
            case ',': return COMMA;
            default: break;
            }
        }
    }

    // Reads the names in "API (a OR b)" and settles the section's fate as the closing parenthesis
    // is read. One accepted name is enough; once it is found, the back end is not asked about the
    // others.
    int GfxLanguagePreParser::ScanApiList()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if (SkipComment(true))
                continue;
            if (GfxScan::IsNameStart(c))
            {
                std::string name;
                TakeRun(GfxScan::IsNameChar, &name);
                if (name == "OR" || name == "or")
                    return OR;
                if (name == "common")
                {
                    if (!m_nativeSection)
                        m_sectionAccepted = true;
                }
                else if (!m_sectionAccepted && Accepts(name))
                    m_sectionAccepted = true;
                return APINAME;
            }
            if (c == '|')
            {
                Advance(Peek(1) == '|' ? 2 : 1);
                return OR;
            }
            Advance(1);
            if (c == '(')
            {
                m_sectionAccepted = false;
                return OPPAR;
            }
            if (c == ')')
            {
                // Only the first accepted section is used. In "API (common) {...} API (x) {...}"
                // the second is skipped even when the back end accepts x, so the order of the
                // sections in the source matters.
                if (!m_sectionAccepted || m_sectionTaken)
                {
                    m_state = State::SkipSection;
                    m_skipBraces.clear();
                    m_inInitialiser = false;
                }
                else
                {
                    m_sectionTaken = true;
                    m_codeDepth = 0;
                    m_hasBindings = false;
                    m_inInitialiser = false;
                    m_lineStart = false;
                    // m_bodyState is where ScanCondition and ScanSkipLines return to after a
                    // conditional line; a native section passes through its bindings before it
                    // gets there.
                    m_state = m_nativeSection ? State::Bindings : State::Code;
                    m_bodyState = m_nativeSection ? State::Native : State::Code;
                }
                return CLPAR;
            }
        }
    }

    // Copies the section's text to m_output up to the brace that closes the body. Comments are
    // left out of code but copied in native text. Tokens are returned only for conditional lines
    // and the closing brace, so the parser sees the structure and not the text.
    int GfxLanguagePreParser::ScanBody()
    {
        const bool native = m_state == State::Native;
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if (!native && (c == '/' || c == '#') && SkipComment(true))
                continue;
            if (c == '%' && m_lineStart)
            {
                const int keyword = ConditionalKeyword();
                if (keyword == 1 || keyword == 2)
                {
                    OpenLevel(false);
                    m_pendingCondition = true;
                    m_conditions.clear();
                    // The waiting NOT binds to the first operand only: "%ifndef A OR B" means (NOT
                    // A) OR B, while "%ifndef (A OR B)" negates the whole.
                    if (keyword == 2)
                        m_conditions.push_back({CondKind::Not, false});
                    m_state = State::Condition;
                    return IFDEF;
                }
                if (keyword == 3)
                {
                    // A branch of this block is being copied, so the later ones are skipped up to
                    // %endif and this condition is not evaluated. No token is returned, which the
                    // grammar allows because ELSEIF is optional.
                    m_state = State::SkipLines;
                    return -1;
                }
                if (keyword == 4)
                {
                    m_state = State::SkipLines;
                    return ELSE;
                }
                if (keyword == 5)
                {
                    // The level is only marked as ended; ScanCondition lowers it at the newline,
                    // after it has dealt with the rest of this line. Words after %endif yield
                    // tokens there and so lead to a syntax error, while comments are passed over.
                    if (std::size_t(m_level) < m_ended.size())
                        m_ended[std::size_t(m_level)] = 1;
                    m_pendingCondition = false;
                    m_conditions.clear();
                    m_state = State::Condition;
                    return ENDIF;
                }
            }
            if (c == '{')
            {
                Advance(1);
                m_lineStart = false;
                // The outermost brace becomes a #CODE marker instead of being copied. Braces in
                // skipped branches are not counted, so two branches that each open the same block
                // need just one closing brace after %endif.
                if (m_codeDepth == 0)
                {
                    m_codeDepth = 1;
                    Marker("\n#CODE");
                }
                else
                {
                    ++m_codeDepth;
                    m_output.push_back('{');
                }
                continue;
            }
            if (c == '}' && m_codeDepth > 0)
            {
                Advance(1);
                m_lineStart = false;
                if (--m_codeDepth == 0)
                {
                    Marker(native ? "\n#ENDNATIVE" : "\n#ENDCODE");
                    m_state = State::Top;
                    return PROGRAMSTRING;
                }
                m_output.push_back('}');
                continue;
            }
            // A stop character that got this far is plain text. It has to be copied on its own,
            // since SkipRun would stop at it without moving and the loop would never end.
            if (c == '\n' || c == '{' || c == '}' || c == '%' || c == '/' || c == '#')
                CopyChar();
            else if (SkipRun(kGfxBodyStops.table, &m_output))
                m_lineStart = false;
        }
    }

    // Copies what lies between the name list of an API_NATIVE section and its body. After a colon
    // this is the binding list, framed by #BINDING and #ENDBINDING.
    int GfxLanguagePreParser::ScanBindings()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if ((c == '/' || c == '#') && SkipComment(true))
                continue;
            if (c == ':')
            {
                Advance(1);
                Marker("\n#BINDING");
                m_hasBindings = true;
                m_inInitialiser = false;
                return COLON;
            }
            // A brace that follows "=" belongs to an initialiser and is copied. In "x = { 1 }; {"
            // the equals sign sets the flag, the 1 clears it, and the second brace opens the body.
            if (c == '{' && !m_inInitialiser)
            {
                Advance(1);
                m_codeDepth = 1;
                m_state = State::Native;
                m_lineStart = false;
                if (m_hasBindings)
                {
                    Marker("\n#ENDBINDING\n#NATIVE");
                    return BINDINGSTRING;
                }
                Marker("\n#NATIVE");
                return -1;
            }
            if (c == '=')
                m_inInitialiser = true;
            else if (c != '{' && c != ' ' && c != '\t' && c != '\n')
                m_inInitialiser = false;
            CopyChar();
        }
    }

    // Drops a section that is not wanted. m_skipBraces keeps for each open brace whether it began
    // an initialiser, and the section ends at the outermost closing brace of a pair that did not:
    // in "= { 1 } { code }" the first pair empties the stack without ending the section.
    int GfxLanguagePreParser::ScanSkipSection()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if ((c == '/' || c == '#') && SkipComment(true))
                continue;
            if (c != '/' && c != '#' && c != '{' && c != '}' && c != '=')
            {
                if (SkipRun(kGfxSkipSectionStops.table, nullptr))
                    m_inInitialiser = false;
                continue;
            }
            Advance(1);
            if (c == '{')
            {
                m_skipBraces.push_back(m_inInitialiser);
                m_inInitialiser = false;
            }
            else if (c == '}')
            {
                if (m_skipBraces.empty())
                    continue;
                const bool initialiser = m_skipBraces.back();
                m_skipBraces.pop_back();
                if (m_skipBraces.empty() && !initialiser)
                {
                    m_state = State::Top;
                    return DELETEDAPI;
                }
            }
            else if (c == '=')
                m_inInitialiser = true;
            else if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                m_inInitialiser = false;
        }
    }

    // Reads the rest of a conditional line. m_pendingCondition tells the two uses apart: when set,
    // the line holds the condition of %ifdef, %ifndef or %elseif, whose value is worked out here;
    // when clear, it is the remainder after %endif.
    int GfxLanguagePreParser::ScanCondition()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if (GfxScan::IsBlank(c))
            {
                Advance(1);
                continue;
            }
            if (c == '\n')
            {
                Advance(1);
                m_lineStart = true;
                if (m_pendingCondition)
                {
                    m_pendingCondition = false;
                    // A true condition resumes copying and clears m_seeking, which makes
                    // ScanSkipLines ignore the later branches; a false one sets it, so that the
                    // next %elseif or %else is tried.
                    const bool value = TakeValue();
                    m_conditions.clear();
                    if (std::size_t(m_level) < m_seeking.size())
                        m_seeking[std::size_t(m_level)] = !value;
                    if (value)
                    {
                        m_state = m_bodyState;
                        Marker("\n#LINE");
                    }
                    else
                        m_state = State::SkipLines;
                    return EOL;
                }
                // Only a block opened while copying gets here, as blocks nested in skipped text
                // are closed in ScanSkipLines, so copying is what goes on after the %endif.
                m_state = m_bodyState;
                if (m_level > 0 && std::size_t(m_level) < m_ended.size() && m_ended[std::size_t(m_level)])
                {
                    --m_level;
                    Marker("\n#LINE");
                }
                return -1;
            }
            if ((c == '/' || c == '#') && SkipComment(true))
                continue;
            // Tried before names, or "api" would be taken for a switch name. No blank may stand
            // before the parenthesis.
            if ((c == 'a' || c == 'A') && (Accept("api(") || Accept("API(")))
            {
                m_apiTestValue = false;
                m_state = State::ApiTest;
                return -1;
            }
            if (GfxScan::IsNameStart(c))
            {
                std::string name;
                TakeRun(GfxScan::IsNameChar, &name);
                if (name == "AND" || name == "and")
                {
                    m_conditions.push_back({CondKind::And, false});
                    return AND;
                }
                if (name == "OR" || name == "or")
                {
                    m_conditions.push_back({CondKind::Or, false});
                    return OR;
                }
                if (name == "NOT" || name == "not")
                {
                    m_conditions.push_back({CondKind::Not, false});
                    return NOT;
                }
                PushValue(IsSwitch(name));
                return NULLIDENTIFIER;
            }
            Advance(1);
            switch (c)
            {
            case '(': m_conditions.push_back({CondKind::Open, false}); return OPPAR;
            case ')': {
                // The parenthesis is removed before its value is pushed, so that the operators in
                // front of it can be applied. For "A AND (B OR C)" with only A and C true, the
                // inner part gives true, and PushValue then folds it with the waiting AND to true.
                const bool value = TakeValue();
                if (!m_conditions.empty() && m_conditions.back().kind == CondKind::Open)
                    m_conditions.pop_back();
                PushValue(value);
                return CLPAR;
            }
            case '&':
                if (Peek() == '&')
                    Advance(1);
                m_conditions.push_back({CondKind::And, false});
                return AND;
            case '|':
                if (Peek() == '|')
                    Advance(1);
                m_conditions.push_back({CondKind::Or, false});
                return OR;
            case '!': m_conditions.push_back({CondKind::Not, false}); return NOT;
            default: break;
            }
        }
    }

    int GfxLanguagePreParser::ScanApiTest()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if (c == '\n')
            {
                // An API test left open ends with its line.
                PushValue(m_apiTestValue);
                // The newline is left unread, since ScanCondition has to see it to finish the
                // condition and return EOL.
                m_state = State::Condition;
                return NULLIDENTIFIER;
            }
            if (GfxScan::IsNameStart(c))
            {
                std::string name;
                TakeRun(GfxScan::IsNameChar, &name);
                m_apiTestValue = Accepts(name);
                continue;
            }
            Advance(1);
            if (c == ')')
            {
                PushValue(m_apiTestValue);
                m_state = State::Condition;
                return NULLIDENTIFIER;
            }
        }
    }

    // Drops lines until a keyword of the current block ends the skipping. Take the lines "%ifdef
    // A", x, "%elseif B", y, "%else", z, "%endif" with only B set: A is false and x is dropped, B
    // is true and y is copied, then ScanBody meets %else and z is dropped. The parser gets IFDEF,
    // NULLIDENTIFIER, EOL, ELSEIF, NULLIDENTIFIER, EOL, ELSE and ENDIF.
    int GfxLanguagePreParser::ScanSkipLines()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kEnd;
            if (c == '\n')
            {
                Advance(1);
                m_lineStart = true;
                continue;
            }
            if (c == '%' && m_lineStart)
            {
                const int keyword = ConditionalKeyword();
                const std::size_t level = std::size_t(m_level);
                // A further branch counts only if the block itself was opened in copied text and
                // its last evaluated condition was false.
                const bool ignored = level >= m_seeking.size() || m_skipNested[level] || !m_seeking[level];
                // A nested block gets its own level so that its %endif is not taken for that of
                // the block being skipped. Its condition is not evaluated and no token is returned
                // for it.
                if (keyword == 1 || keyword == 2)
                    OpenLevel(true);
                else if (keyword == 3 && !ignored)
                {
                    m_pendingCondition = true;
                    m_conditions.clear();
                    m_state = State::Condition;
                    return ELSEIF;
                }
                else if (keyword == 4 && !ignored)
                {
                    m_state = m_bodyState;
                    m_lineStart = false;
                    Marker("\n#LINE");
                    return ELSE;
                }
                else if (keyword == 5)
                {
                    if (level < m_skipNested.size() && m_skipNested[level])
                        --m_level;
                    else
                    {
                        if (level < m_ended.size())
                            m_ended[level] = 1;
                        m_pendingCondition = false;
                        m_conditions.clear();
                        m_state = State::Condition;
                        return ENDIF;
                    }
                }
                m_lineStart = false;
                continue;
            }
            if (c == '%')
            {
                m_lineStart = false;
                Advance(1);
            }
            else if (SkipRun(kGfxSkipLineStops.table, nullptr))
                m_lineStart = false;
        }
    }

    // ---------------------------------------------------------------- parser

    void GfxLanguagePreParser::Diagnose(const char* text)
    {
        // m_line is the scanner's position, just past the current token. An EOL token has already
        // consumed its newline, so an error at it is reported on the following line.
        std::string line = ComposeGfxDiagnostic(m_sourceName.Text(), m_programName.Text(), m_line, text);
        ReportGfxDiagnostic(line.c_str());
        m_diagnostics.push_back(std::move(line));
    }

    // Does not return: the exception unwinds to Parse, and the parsing methods rely on this after
    // a failed check. A null text stops the parse without a new diagnostic.
    void GfxLanguagePreParser::Fail(const char* text)
    {
        if (text)
            Diagnose(text);
        m_failed = true;
        throw GfxPreStop();
    }

    void GfxLanguagePreParser::SyntaxError()
    {
        char text[1024];
        // m_text belongs to these two tokens; with others it may still hold an earlier word, so
        // their fixed name is shown.
        const bool hasText = m_token == FLOAT || m_token == IDENTIFIER;
        std::snprintf(text, sizeof text, "Syntax error at %s.", hasText ? m_text.c_str() : TokenName(m_token));
        Fail(text);
    }

    void GfxLanguagePreParser::Next() { m_token = Scan(); }

    // Checks the current token and then scans the next one. That scan can already copy or skip
    // text and change the scanner's state, so the fields it depends on must be set before the
    // call.
    void GfxLanguagePreParser::Expect(int token)
    {
        if (m_token != token)
            SyntaxError();
        Next();
    }

    float GfxLanguagePreParser::ParseFloat()
    {
        if (m_token != FLOAT)
            SyntaxError();
        const float value = std::strtof(m_text.c_str(), nullptr);
        Next();
        return value;
    }

    void GfxLanguagePreParser::ParseVersion()
    {
        if (m_token != VERSION)
            SyntaxError();
        Next();
        if (m_token != FLOAT)
            SyntaxError();
        m_version = std::strtof(m_text.c_str(), nullptr);
        if (m_version < 2.0f)
        {
            char text[128];
            std::snprintf(text, sizeof text, "source version %.2f is older than parser can read (2.0)",
                          double(m_version));
            Fail(text);
        }
        Next();
    }

    void GfxLanguagePreParser::ParseHeader()
    {
        // ScanTop returns ERROR for the word "header". m_found stays false, so a text whose
        // sections parse ends with the texture-program message in Parse.
        if (m_token == ERROR)
        {
            m_textureProgram = true;
            Next();
            return;
        }
        Expect(PROGRAM);
        if (m_token == OPPAR)
        {
            Next();
            if (m_token != IDENTIFIER)
                SyntaxError();
            // A name in parentheses after the keyword selects the program directly, without
            // switches; a later item of that name counts as a duplicate.
            if (PooledString(m_text.c_str()) == m_programName)
                m_found = true;
            Next();
            Expect(CLPAR);
        }
        Expect(OPBRACE);
        while (m_token == PROGRAM || m_token == GENERATION)
        {
            if (m_token == GENERATION)
            {
                Next();
                Expect(EQUALS);
                m_generation = ParseFloat();
                if (m_token != SEMICOLON)
                    SyntaxError();
                Next();
            }
            else
                ParseProgramItem();
        }
        Expect(CLBRACE);
    }

    // Parses one header item such as "program glow(full) = A, B;", where the layout and the switch
    // list may each be left out. Items of other names are checked for their form and then dropped.
    void GfxLanguagePreParser::ParseProgramItem()
    {
        Next();
        if (m_token != IDENTIFIER)
            SyntaxError();
        const PooledString name(m_text.c_str());
        Next();
        std::string layout;
        if (m_token == OPPAR)
        {
            Next();
            if (m_token != IDENTIFIER)
                SyntaxError();
            layout = m_text;
            Next();
            Expect(CLPAR);
        }
        std::vector<PooledString> switches;
        if (m_token == EQUALS)
        {
            do
            {
                Next();
                if (m_token != IDENTIFIER)
                    SyntaxError();
                switches.emplace_back(m_text.c_str());
                Next();
            } while (m_token == COMMA);
        }
        if (m_token != SEMICOLON)
            SyntaxError();
        // The program is chosen when its ";" is read, before any section is scanned.
        if (name == m_programName)
        {
            // A duplicate is reported but does not fail the parse; the first item keeps its layout
            // and switches.
            if (m_found)
            {
                char text[1024];
                std::snprintf(text, sizeof text, "Found duplicate program specification: %s", name.Text());
                Diagnose(text);
            }
            else
            {
                m_found = true;
                m_switches = std::move(switches);
                for (const PooledString& name : m_switches)
                    m_switchNames.insert(name.Text());
                if (!layout.empty())
                {
                    m_output += "\n#VERTEX ";
                    m_output += layout;
                    m_output += "\n";
                }
            }
        }
        Next();
    }

    // Checks the form of one section, whose text the scanner deals with. Whether it was taken
    // shows in the token after the closing parenthesis: DELETEDAPI when it was skipped, otherwise
    // optional bindings, the conditional blocks and PROGRAMSTRING at the closing brace.
    void GfxLanguagePreParser::ParseSection()
    {
        const bool native = m_token == APINATIVE;
        Next();
        Expect(OPPAR);
        if (m_token != APINAME)
            SyntaxError();
        Next();
        while (m_token == OR)
        {
            Next();
            if (m_token != APINAME)
                SyntaxError();
            Next();
        }
        Expect(CLPAR);
        if (m_token == DELETEDAPI)
        {
            Next();
            return;
        }
        if (native && m_token == COLON)
        {
            Next();
            Expect(BINDINGSTRING);
        }
        while (m_token == IFDEF)
            ParseIfdef(1);
        Expect(PROGRAMSTRING);
    }

    // Parses one block whose IFDEF is the current token. A section's outer blocks have depth 1, so
    // 32 nested blocks pass and the 33rd fails; blocks within skipped text return no tokens and do
    // not count.
    void GfxLanguagePreParser::ParseIfdef(int depth)
    {
        if (depth > kGfxPreMaxNesting)
            Fail("Conditions are nested too deeply.");
        Expect(IFDEF);
        ParseExpression(depth);
        Expect(EOL);
        if (m_token == IFDEF)
            ParseNestedIfdefs(depth);
        ParseElseBits(depth);
        Expect(ENDIF);
    }

    void GfxLanguagePreParser::ParseNestedIfdefs(int depth)
    {
        while (m_token == IFDEF)
            ParseIfdef(depth + 1);
    }

    void GfxLanguagePreParser::ParseElseBits(int depth)
    {
        while (m_token == ELSEIF)
        {
            Next();
            ParseExpression(depth);
            Expect(EOL);
            if (m_token == IFDEF)
                ParseNestedIfdefs(depth);
        }
        if (m_token == ELSE)
        {
            Next();
            if (m_token == IFDEF)
                ParseNestedIfdefs(depth);
        }
    }

    // Checks a condition's form while the scanner computes its value. An operand may have one NOT
    // before it; "NOT NOT A" is a syntax error. Parentheses add to the depth of the enclosing
    // block, so a condition at depth 30 may nest them two deep.
    void GfxLanguagePreParser::ParseExpression(int depth)
    {
        if (depth > kGfxPreMaxNesting)
            Fail("Conditions are nested too deeply.");
        for (;;)
        {
            if (m_token == NOT)
                Next();
            if (m_token == NULLIDENTIFIER)
                Next();
            else if (m_token == OPPAR)
            {
                Next();
                ParseExpression(depth + 1);
                Expect(CLPAR);
            }
            else
                SyntaxError();
            if (m_token != AND && m_token != OR)
                return;
            Next();
        }
    }

    // Parses the input given to the constructor and returns whether the named program was found
    // and its generation is supported. m_output, m_diagnostics, the input position and the line
    // count are not reset here, so one object serves one text. If no section was accepted the
    // result can still be true, with no #CODE or #NATIVE in m_output.
    bool GfxLanguagePreParser::Parse(const PooledString& name, const PooledString& sourceName, VertexProgram* program)
    {
        m_programName = name;
        m_sourceName = sourceName;
        m_program = program;
        m_version = 0.0f;
        m_generation = 1.0f;
        m_failed = m_found = m_textureProgram = false;
        m_switches.clear();
        m_switchNames.clear();
        m_state = State::Top;
        m_level = 0;
        m_sectionTaken = false;
        m_pendingCondition = false;
        m_conditions.clear();
        m_lineStart = true;
        try
        {
            Next();
            ParseVersion();
            ParseHeader();
            // At least one section is required, so a header with nothing after it is a syntax
            // error.
            do
            {
                if (m_token != API && m_token != APINATIVE)
                    SyntaxError();
                ParseSection();
            } while (m_token != kEnd);
        }
        catch (const GfxPreStop&)
        {
        }
        catch (const FlexLexer::Fatal& fatal)
        {
            char text[1024];
            std::snprintf(text, sizeof text, "Scanner error: %s", fatal.what());
            Diagnose(text);
            m_failed = true;
        }
        if (m_failed)
            return false;
        if (!m_found)
        {
            Diagnose(m_textureProgram ? "The text is a texture program, not a vertex-program family."
                                      : "The header lists no program of this name.");
            return false;
        }
        // A null program gets through the parsing, where it accepts no API name, but fails here
        // with the message about the generation.
        if (!program || !program->IsSupported(m_generation))
        {
            char text[128];
            std::snprintf(text, sizeof text, "Generation %.2f is not supported by this display.",
                          double(m_generation));
            Diagnose(text);
            return false;
        }
        // Set only on success, so a failed parse leaves the program's generation as it was.
        program->SetGeneration(m_generation);
        return true;
    }
}
