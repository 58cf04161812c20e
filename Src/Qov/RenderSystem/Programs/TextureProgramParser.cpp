/*
 * Turns the text of a texture program into calls on a TextureCombiner, in three steps. The scanner
 * yields tokens under one of six conditions (top, header, code, native text, skipped section, def
 * line), and switches condition itself while it returns a token. TexGrammar reads those tokens
 * with one token of look-ahead and builds header items and sections in a TexParseContext.
 * BuildTextureCombiner then walks that context and defines registers, adds instructions and loads
 * native texts. The combiner gets nothing from the text until all of it has parsed, so a syntax
 * error leaves no half-built program in it.
 */
#include "Qov/RenderSystem/Programs/TextureProgramParser.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/RenderKeywords.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace Qov
{
    namespace
    {
        // The position in this table is the opcode number. ParseInstruction writes 0 for "def" and
        // 1 for "ps" directly, so those two have to stay first and the others keep their places.
        constexpr const char* kTexOpcodeWords[] = {
            "def", "ps", "phase", "add", "bem", "cmp", "cnd", "dp3", "dp4", "lrp", "mad", "mov", "mul", "sub",
            "tex", "texbem", "texbeml", "texcoord", "texcrd", "texdepth", "texdp3", "texdp3tex", "texkill", "texld",
            "texreg2ar", "texreg2gb", "texreg2rgb", "texm3x2depth", "texm3x2pad", "texm3x2tex", "texm3x3",
            "texm3x3pad", "texm3x3tex", "texm3x3spec", "texm3x3vspec"};

        // The words the code condition takes as one token, besides the opcodes.
        constexpr const char* kTexCodeWords[] = {"def", "ps.", "cube", "Cube", "rect", "Rect", "API", "OpenGL",
                                                 "DirectX"};
        constexpr const char* kTexInstModWords[] = {"_x2", "_x4", "_x8", "_d2", "_d4", "_d8",
                                                    "_dz", "_dw", "_db", "_da", "_sat"};
        // Longer suffixes stand before their own beginnings because ScanCode takes the first
        // match: with ".r" ahead of ".rgb", the text ".rgb" would leave "gb" behind.
        constexpr const char* kTexSuffixWords[] = {".rgb", ".rga", ".rba", ".gba", ".xyz", ".xyw", ".xzw", ".yzw",
                                                   ".rg",  ".rb",  ".ra",  ".gb",  ".ga",  ".ba",  ".xy",  ".xz",
                                                   ".xw",  ".yz",  ".yw",  ".zw",  ".r",   ".g",   ".b",   ".a",
                                                   ".x",   ".y",   ".z",   ".w"};

        // Indexed directly by token number in TokenName, so a token added to the enumeration needs
        // its name at the same position here.
        constexpr const char* kTexTokenNames[] = {
            "end of file", "ALIAS", "API", "APINAME", "API_NATIVE", "CLOSEREF", "CLP", "COMMA", "CONSTREG",
            "DEFINE", "END", "ENDLINE", "FLOAT", "HEADER", "INST_MOD", "INT", "MINUS", "NUMBER", "OPCODE",
            "OPENREF", "OPP", "PLUS", "REG", "REGISTER", "REG_MOD", "SEP", "START", "STRING", "TAK", "TEXLOOKUP",
            "VERSION", "VERSIONCODE", "VERSIONNUMBER"};

        // Peek gives a negative value at the end of the input, and isalpha is only defined for
        // unsigned char values and EOF, hence the test for c >= 0 first.
        bool TexIsNameStart(int c) { return c >= 0 && (std::isalpha(c) || c == '_'); }
        bool TexIsNameChar(int c) { return c >= 0 && (std::isalnum(c) || c == '_'); }
        bool TexIsDigit(int c) { return c >= '0' && c <= '9'; }
    }

    // The match ignores case and gives the position in kTexOpcodeWords, for example 11 for "mov".
    // A word that is not in the table gives 3, the same as "add"; the scanner makes OPCODE tokens
    // only from words of this table, so ParseInstruction does not get there.
    int LookupTexOpcode(const char* word)
    {
        std::string lower = word ? word : "";
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        for (int i = 0; i < int(std::size(kTexOpcodeWords)); ++i)
            if (lower == kTexOpcodeWords[i])
                return i;
        return 3;
    }

    // "2D" is lowered to "2d" and gives 2, "Cube" gives 5. The search starts at 1 because 0, no
    // lookup, is also the answer for an unknown word.
    int LookupTexLookup(const char* word)
    {
        std::string lower = word ? word : "";
        for (char& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        constexpr const char* kLookups[] = {"none", "1d", "2d", "3d", "rect", "cube"};
        for (int i = 1; i < 6; ++i)
            if (lower == kLookups[i])
                return i;
        return 0;
    }

    // ---- scanner ----

    TextureProgramParser::TextureProgramParser(int apiId, MemoryFile& input) : FlexLexer(&input), m_apiId(apiId) {}

    const char* TextureProgramParser::TokenName(int token)
    {
        return token >= 0 && token < int(std::size(kTexTokenNames)) ? kTexTokenNames[token] : "token";
    }

    // The flag tells TexGrammar::Next that m_text belongs to this token. Scan clears it at the
    // start, so a token returned without this call reports no text.
    int TextureProgramParser::TextToken(int token, std::string text)
    {
        m_text = std::move(text);
        m_hasText = true;
        return token;
    }

    // Returns true when a comment was taken; the scan functions then answer -1 and Scan starts
    // afresh behind it. A block comment without its end runs to the end of the input. Native and
    // skipped sections do not call this, so a brace inside a comment there counts like any other.
    bool TextureProgramParser::SkipComment(bool hashToo)
    {
        if (Peek() == '/' && Peek(1) == '*')
        {
            Advance(2);
            while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/'))
                Advance(1);
            if (!AtEnd())
                Advance(2);
            return true;
        }
        if ((Peek() == '/' && Peek(1) == '/') || (hashToo && Peek() == '#'))
        {
            // The line end stays: in code it ends the instruction.
            while (!AtEnd() && Peek() != '\n')
                Advance(1);
            return true;
        }
        return false;
    }

    // Looks ahead with Peek and moves on only once a token is certain; -1 means nothing was taken.
    // For "-1.5", at is 1, digits 1 and fraction 1, so four characters become a floatToken. For
    // "7." there is no fraction, so "7" becomes the intToken and the dot is left for the next
    // scan.
    int TextureProgramParser::NumberToken(bool allowMinus, int floatToken, int intToken)
    {
        // A number with a fractional part ("-1.5") or, when intToken is given, digits ("-3"); longest first.
        int at = 0;
        if (allowMinus && Peek() == '-')
            at = 1;
        int digits = 0;
        while (TexIsDigit(Peek(at + digits)))
            ++digits;
        if (digits == 0)
            return -1;
        int fraction = 0;
        if (Peek(at + digits) == '.')
            while (TexIsDigit(Peek(at + digits + 1 + fraction)))
                ++fraction;
        std::string text;
        if (fraction > 0)
        {
            for (int i = 0; i < at + digits + 1 + fraction; ++i)
                text.push_back(char(Peek(i)));
            Advance(int(text.size()));
            return TextToken(floatToken, std::move(text));
        }
        // NUMBER carries no sign. At the top, "-3" is therefore refused here, ScanTop steps over
        // the minus, and the next round reads "3" as a NUMBER.
        if (intToken < 0 || (at == 1 && intToken == NUMBER))
            return -1;
        for (int i = 0; i < at + digits; ++i)
            text.push_back(char(Peek(i)));
        Advance(int(text.size()));
        return TextToken(intToken, std::move(text));
    }

    // Runs the moment the API name is read, before the section's brace, so that the ")" and "{"
    // that follow are already scanned under the new condition. API id 0 keeps "OpenGL", id 2 keeps
    // "DirectX", and "common" is kept for any id.
    int TextureProgramParser::SectionDecision()
    {
        // At an API name: keep the section for this device (code or native text), or skip it whole.
        const std::string& name = m_text;
        const bool kept = name == "common" || (name == "OpenGL" && m_apiId == 0) || (name == "DirectX" && m_apiId == 2);
        const Condition from = m_condition;
        if (!kept)
        {
            // Remembers where the section was met: ScanSkip goes back to top or code at the
            // matching brace. The braces of a skipped section do not touch m_codeDepth.
            m_skipReturn = from;
            m_skipDepth = 0;
            m_condition = kSkip;
        }
        else if (m_lastKeyword == API_NATIVE && from == kTop)
        {
            m_native.clear();
            m_nativeDepth = 0;
            m_nativeStarted = false;
            m_condition = kNative;
        }
        else
        {
            // From the top the count starts at 0 and the section's "{" makes it 1. A section
            // nested in code keeps the running count: its "{" goes from 1 to 2 and its "}" back to
            // 1, so the scanner stays in code until the outer brace closes.
            if (from != kCode)
                m_codeDepth = 0;
            m_condition = kCode;
        }
        // m_text only passed the name in; the APINAME token itself carries no text.
        m_hasText = false;
        return APINAME;
    }

    // A scan function answers -1 when it took something that is no token, such as a blank or a
    // comment. The loop then reads m_condition again, because the same call may have changed it.
    int TextureProgramParser::Scan()
    {
        m_hasText = false;
        for (;;)
        {
            int token = -1;
            switch (m_condition)
            {
            case kTop: token = ScanTop(); break;
            case kHeader: token = ScanHeader(); break;
            case kCode: token = ScanCode(); break;
            case kNative: token = ScanNative(); break;
            case kSkip: token = ScanSkip(); break;
            case kDefLine: token = ScanDefLine(); break;
            }
            if (token >= 0)
            {
                // SectionDecision runs a few tokens later, at the name in parentheses, and needs
                // to know which of the two keywords opened the section.
                if (token == API || token == API_NATIVE)
                    m_lastKeyword = token;
                return token;
            }
        }
    }

    int TextureProgramParser::ScanTop()
    {
        const int c = Peek();
        if (c < 0)
            return kEnd;
        if (SkipComment(true))
            return -1;
        switch (c)
        {
        case '(': Advance(); return OPP;
        case ')': Advance(); return CLP;
        case '{': Advance(); return START;
        case '}': Advance(); return END;
        default: break;
        }
        if (TexIsDigit(c) || (c == '-' && TexIsDigit(Peek(1))))
        {
            const int token = NumberToken(true, FLOAT, NUMBER);
            if (token >= 0)
                return token;
        }
        if (TexIsNameStart(c))
        {
            std::string word;
            TakeRun(TexIsNameChar, &word);
            if (word == "version" || word == "vers" || word == "Version" || word == "Vers" || word == "VERSION" ||
                word == "VERS")
                return VERSION;
            if (word == "header")
            {
                // Switched before the "(" is read, since REG, commas, semicolons and the lone
                // minus are tokens only under the header rules. ScanHeader goes back to the top at
                // "}".
                m_condition = kHeader;
                return HEADER;
            }
            if (word == "API")
                return API;
            if (word == "API_NATIVE")
                return API_NATIVE;
            if (word == "OpenGL" || word == "DirectX" || word == "common")
            {
                m_text = word;
                return SectionDecision();
            }
            // Names are bare words; a quote around one falls to the last step below and is dropped
            // like a blank.
            return TextToken(STRING, std::move(word));
        }
        Advance(); // ";", blanks, line ends and anything else
        return -1;
    }

    int TextureProgramParser::ScanHeader()
    {
        const int c = Peek();
        if (c < 0)
            return kEnd;
        if (SkipComment(true))
            return -1;
        switch (c)
        {
        case '(': Advance(); return OPP;
        case ')': Advance(); return CLP;
        case '{': Advance(); return START;
        case '}': Advance(); m_condition = kTop; return END;
        case ',': Advance(); return COMMA;
        case ';': Advance(); return SEP;
        default: break;
        }
        if (TexIsDigit(c) || (c == '-' && TexIsDigit(Peek(1))))
            return NumberToken(true, FLOAT, INT);
        // A minus directly before a digit has already been taken as a sign. "REG 0 - 1.0;" gives
        // INT, TAK, FLOAT, while "REG 0 -1.0;" gives INT, FLOAT and fails in ParseRegister, which
        // wants TAK after the register.
        if (c == '-')
        {
            Advance();
            return TAK;
        }
        if (TexIsNameStart(c))
        {
            std::string word;
            TakeRun(TexIsNameChar, &word);
            if (word == "REG" || word == "Reg" || word == "reg")
                return REG;
            return TextToken(STRING, std::move(word));
        }
        Advance();
        return -1;
    }

    int TextureProgramParser::ScanCode()
    {
        const int c = Peek();
        if (c < 0)
            return kEnd;
        if (SkipComment(true))
            return -1;
        switch (c)
        {
        // Both a line end and a semicolon end an instruction. "mov r0, c0;" followed by a line end
        // therefore gives two ENDLINE tokens, and the parser takes the second one as an empty
        // line.
        case '\n':
        case ';': Advance(); return ENDLINE;
        case '(': Advance(); return OPP;
        case ')': Advance(); return CLP;
        case '{': Advance(); ++m_codeDepth; return START;
        case '}':
            Advance();
            // At the outermost brace the scanner returns to the top before the parser asks for the
            // next token, so the next API or API_NATIVE is read by ScanTop.
            if (--m_codeDepth <= 0)
            {
                m_codeDepth = 0;
                m_condition = kTop;
            }
            return END;
        case '[': Advance(); return OPENREF;
        case ']': Advance(); return CLOSEREF;
        case ',': Advance(); return COMMA;
        case '+': Advance(); return PLUS;
        case '-': Advance(); return MINUS;
        default: break;
        }
        if (c == '^' && TexIsNameStart(Peek(1)))
        {
            Advance();
            std::string name;
            TakeRun(TexIsNameChar, &name);
            return TextToken(ALIAS, std::move(name));
        }
        if (c == '_')
        {
            // "_bias" and "_bx2" belong to a register and "_sat" to an instruction, though all
            // three start with the underscore that also opens the scale and divide words below.
            for (const char* word : {"_bias", "_bx2", "_sat"})
                if (LooksAt(word))
                {
                    Advance(int(std::strlen(word)));
                    return TextToken(std::strcmp(word, "_sat") == 0 ? INST_MOD : REG_MOD, word);
                }
            for (const char* word : kTexInstModWords)
                if (LooksAt(word))
                {
                    // "_sat" was taken by the loop above, so each word that can still match here
                    // is three characters long.
                    Advance(3);
                    return TextToken(INST_MOD, word);
                }
        }
        if (c == '.')
        {
            // The full swizzle changes nothing and is dropped without a token. It has to be tested
            // before the suffix table, where ".rgba" would match ".rgb" and leave an "a" behind.
            if (LooksAt(".rgba") || LooksAt(".xyzw"))
            {
                Advance(5);
                return -1;
            }
            for (const char* word : kTexSuffixWords)
                if (LooksAt(word))
                {
                    Advance(int(std::strlen(word)));
                    return TextToken(REG_MOD, word);
                }
        }
        if (TexIsDigit(c))
        {
            // Longest of: digit "." digit (a version number), digits, "1d" to "3D"; on a tie the earlier wins.
            int digits = 0;
            while (TexIsDigit(Peek(digits)))
                ++digits;
            // "1.4" gives a VERSIONNUMBER, "2d" a TEXLOOKUP and "12" a NUMBER. In "r0.a" the dot
            // is followed by a letter, so "0" stays a NUMBER and ".a" is scanned as a suffix
            // afterwards.
            const bool version = Peek(1) == '.' && TexIsDigit(Peek(2));
            const bool lookup = c >= '1' && c <= '3' && (Peek(1) == 'd' || Peek(1) == 'D');
            std::string text;
            if (version && digits < 3)
            {
                text = {char(c), '.', char(Peek(2))};
                Advance(3);
                return TextToken(VERSIONNUMBER, std::move(text));
            }
            if (lookup && digits < 2)
            {
                text = {char(c), char(Peek(1))};
                Advance(2);
                return TextToken(TEXLOOKUP, std::move(text));
            }
            TakeRun(TexIsDigit, &text);
            return TextToken(NUMBER, std::move(text));
        }
        if (std::isalpha(c))
        {
            // The longest word that a rule takes; a lone register letter when none.
            const char* best = nullptr;
            std::size_t bestLength = 0;
            // Keeps the longest match over both tables: "texm3x3tex" wins over "texm3x3" and
            // "tex", and "ps." over "ps". Nothing checks that the word ends there, which is what
            // lets "mov_sat" split into the opcode and its modifier.
            auto consider = [&](const char* word) {
                if (word[0] != c)
                    return;
                const std::size_t length = std::strlen(word);
                if (length > bestLength && LooksAt(word))
                {
                    best = word;
                    bestLength = length;
                }
            };
            for (const char* word : kTexOpcodeWords)
                consider(word);
            for (const char* word : kTexCodeWords)
                consider(word);
            if (best)
            {
                Advance(int(bestLength));
                const std::string word = best;
                if (word == "def")
                {
                    // The rest of a "def" line has rules of its own: signed and fractional numbers
                    // and the register as one CONSTREG token. The code rules would split "-0.5"
                    // into a MINUS and a VERSIONNUMBER.
                    m_condition = kDefLine;
                    return DEFINE;
                }
                if (word == "ps.")
                    return VERSIONCODE;
                if (word == "API")
                    return API;
                if (word == "OpenGL" || word == "DirectX")
                {
                    m_text = word;
                    return SectionDecision();
                }
                if (word == "cube" || word == "Cube" || word == "rect" || word == "Rect")
                    return TextToken(TEXLOOKUP, word);
                return TextToken(OPCODE, word);
            }
            // Reached only when no word matched, so the "r" of "rect" or the "t" of "tex" is not
            // mistaken for a register. The register's number follows as a token of its own.
            if (std::strchr("crtvCRTV", c))
            {
                Advance();
                return TextToken(REGISTER, std::string(1, char(c)));
            }
        }
        Advance(); // blanks, quotes and anything else
        return -1;
    }

    int TextureProgramParser::ScanDefLine()
    {
        const int c = Peek();
        if (c < 0)
            return kEnd;
        if (SkipComment(true))
            return -1;
        // Only the line end closes a def line. A semicolon is stepped over below, so "def c0, 1,
        // 0, 0, 1;" gives a single ENDLINE where other instructions written that way give two.
        if (c == '\n')
        {
            Advance();
            m_condition = kCode;
            return ENDLINE;
        }
        if (c == ',')
        {
            Advance();
            return COMMA;
        }
        if (TexIsDigit(c) || (c == '-' && TexIsDigit(Peek(1))))
            return NumberToken(true, FLOAT, INT);
        // Only c0 to c7 form a CONSTREG. ParseInstruction relies on this when it turns the second
        // character straight into the register index.
        if (c == 'c' && Peek(1) >= '0' && Peek(1) <= '7')
        {
            std::string text = {'c', char(Peek(1))};
            Advance(2);
            return TextToken(CONSTREG, std::move(text));
        }
        Advance(); // ";" and anything else
        return -1;
    }

    // Runs in two phases: up to the opening brace it returns CLP and START so that
    // ParseSectionOpening sees its usual tokens; after that the whole body becomes one STRING.
    int TextureProgramParser::ScanNative()
    {
        const int c = Peek();
        if (c < 0)
            return kEnd;
        if (!m_nativeStarted)
        {
            Advance();
            if (c == ')')
                return CLP;
            if (c == '{')
            {
                m_nativeStarted = true;
                m_nativeDepth = 1;
                return START;
            }
            m_native.push_back(char(c));
            return -1;
        }
        // Everything up to the closing brace goes to the text as written: comments, blanks and inner braces.
        Advance();
        if (c == '{')
            ++m_nativeDepth;
        else if (c == '}' && --m_nativeDepth == 0)
        {
            m_condition = kTop;
            return TextToken(STRING, std::move(m_native));
        }
        m_native.push_back(char(c));
        return -1;
    }

    // Hands out only the tokens the grammar needs to step over the section: CLP, START and the END
    // of the matching brace. The parser sees an empty section, whatever the body holds.
    int TextureProgramParser::ScanSkip()
    {
        const int c = Peek();
        if (c < 0)
            return kEnd;
        Advance();
        if (m_skipDepth == 0)
        {
            if (c == ')')
                return CLP;
            if (c == '{')
            {
                m_skipDepth = 1;
                return START;
            }
            return -1;
        }
        if (c == '{')
            ++m_skipDepth;
        else if (c == '}' && --m_skipDepth == 0)
        {
            // The condition changes before END is returned, so the parser's next token is already
            // read by the rules of the place that held the section.
            m_condition = m_skipReturn;
            return END;
        }
        return -1;
    }

    // ---- parser ----

    namespace
    {
        // Sections nested deeper than this are refused (the parser's stack has room for about this many).
        constexpr int kTexMaxNesting = 12;

        // A recursive descent parser over one token: m_token is the next token not yet used, and
        // each Parse method leaves it just behind what it took. A false result means that the
        // error has been reported and the context marked failed; callers only pass it on.
        class TexGrammar
        {
        public:
            TexGrammar(TextureProgramParser& scanner, TexParseContext& context)
                : m_scanner(scanner), m_context(context)
            {
            }

            bool Run()
            {
                Next();
                if (!ParseVersion() || !ParseHeader())
                    return false;
                while (m_token == TextureProgramParser::API || m_token == TextureProgramParser::API_NATIVE)
                    if (!ParseSection())
                        return false;
                if (m_token != TextureProgramParser::kEnd)
                    return SyntaxError();
                return true;
            }

        private:
            using P = TextureProgramParser;

            void Next()
            {
                m_token = m_scanner.Scan();
                m_line = m_scanner.LineNo();
                // Copied because the scanner writes its own text again on the next Scan, while
                // callers still need this one after testing the token.
                m_tokenText = m_scanner.HasTokenText() ? m_scanner.TokenText() : std::string();
                m_tokenHasText = m_scanner.HasTokenText();
            }

            // A text that parses but that no device can run as written: one diagnostic at this line.
            bool Refuse(const std::string& message)
            {
                // The failed flag keeps a program to one message, the first one.
                if (m_context.failed)
                    return false;
                ReportGfxDiagnostic(
                    ComposeGfxDiagnostic(m_context.sourceName.c_str(), nullptr, m_line, message.c_str()).c_str());
                m_context.failed = true;
                return false;
            }

            // Counts a line of a code section against the program's bounds; false (reported) past them.
            bool CountLine(bool instruction)
            {
                // Counted over the whole program, not per section, and before the line is
                // allocated. Exactly kTexMaxCodeLines lines still pass. Empty lines count here but
                // not as instructions; sections skipped by the scanner do not count at all.
                if (++m_codeLines > kTexMaxCodeLines)
                    return Refuse("The program is longer than " + std::to_string(kTexMaxCodeLines) + " lines.");
                if (instruction && ++m_instructions > kTexMaxInstructions)
                    return Refuse("The program holds more than " + std::to_string(kTexMaxInstructions) +
                                  " instructions.");
                return true;
            }

            bool SyntaxError()
            {
                if (m_context.failed)
                    return false;
                std::string message = "Syntax error at ";
                // The token's own text is used when it has one, as in "Syntax error at foo."; a
                // token without text shows its table name, as in "Syntax error at START."
                message += m_tokenHasText ? m_tokenText : std::string(P::TokenName(m_token));
                message += ".";
                ReportGfxDiagnostic(
                    ComposeGfxDiagnostic(m_context.sourceName.c_str(), nullptr, m_line, message.c_str()).c_str());
                m_context.failed = true;
                return false;
            }

            // On a match the next token is read, so the current token's text has to be used before
            // this call. On a mismatch the token stays, and the message names it.
            bool Expect(int token)
            {
                if (m_token != token)
                    return SyntaxError();
                Next();
                return true;
            }

            bool ParseVersion()
            {
                if (m_token != P::VERSION)
                    return SyntaxError();
                Next();
                // The number needs a fractional part: "version 1.0" gives a FLOAT, but "version 1"
                // gives a NUMBER and is a syntax error.
                if (m_token != P::FLOAT)
                    return SyntaxError();
                m_context.version = std::strtof(m_tokenText.c_str(), nullptr);
                Next();
                return true;
            }

            bool ParseHeader()
            {
                if (!Expect(P::HEADER) || !Expect(P::OPP))
                    return false;
                if (m_token != P::STRING)
                    return SyntaxError();
                m_context.name = PooledString(m_tokenText.c_str());
                Next();
                if (!Expect(P::CLP) || !Expect(P::START))
                    return false;
                while (m_token == P::REG)
                    if (!ParseRegister())
                        return false;
                return Expect(P::END);
            }

            // Reads one or more numbers separated by commas and stops at the first token that is
            // no comma. Values past the fourth are read and dropped: "1, 0.5, 0, 1, 9" stores four
            // and ignores the 9. A comma at the end is a syntax error, because a number must
            // follow it.
            bool ParseConstants(TexRegisterValues& values)
            {
                for (;;)
                {
                    if (m_token != P::FLOAT && m_token != P::INT)
                        return SyntaxError();
                    const float value = m_token == P::FLOAT ? std::strtof(m_tokenText.c_str(), nullptr)
                                                            : float(std::strtol(m_tokenText.c_str(), nullptr, 10));
                    if (values.count < 4)
                        values.values[values.count++] = value;
                    Next();
                    if (m_token != P::COMMA)
                        return true;
                    Next();
                }
            }

            // Reads one line such as "REG 2 (gloss) - 0.5, 1;", which gives index 2, the alias
            // "gloss" and two values. The alias in parentheses may be left out; the minus, at
            // least one value and the semicolon may not.
            bool ParseRegister()
            {
                Next(); // REG
                if (m_token != P::INT)
                    return SyntaxError();
                // Only registers 0 to 15 exist; one defined twice would keep its first value unseen.
                const long index = std::strtol(m_tokenText.c_str(), nullptr, 10);
                if (index < 0 || index > 15)
                    return Refuse("Register " + m_tokenText + " is outside 0 to 15.");
                // Searched before the new definition joins the list, so it cannot meet itself. The
                // index is still a long here and is narrowed only after the range test above.
                for (ParseItem* item = m_context.headerItems.head; item; item = item->next)
                    if (static_cast<TexHeaderItem*>(item)->kind == 1 &&
                        static_cast<TexRegisterDefinition*>(item)->index == index)
                        return Refuse("Register " + std::to_string(index) + " is defined twice.");
                auto* definition = new TexRegisterDefinition;
                // Appended before the rest of the line is read, so a syntax error further on
                // leaves the definition in the context and not in a lost pointer.
                m_context.headerItems.Append(definition);
                definition->index = int32_t(index);
                Next();
                if (m_token == P::OPP)
                {
                    Next();
                    if (m_token != P::STRING)
                        return SyntaxError();
                    definition->aliasName.Assign(m_tokenText.c_str());
                    // The name is kept twice: the definition carries it to DefineRegister, and
                    // this list lets ParseOperand resolve "^gloss" while the code is being read.
                    m_context.aliases.push_back(TexAlias{definition->index, PooledString(m_tokenText.c_str())});
                    Next();
                    if (!Expect(P::CLP))
                        return false;
                }
                if (!Expect(P::TAK) || !ParseConstants(definition->values))
                    return false;
                return Expect(P::SEP);
            }

            // "(" API name ")" line ends "{": true when the body follows, with the section kept or skipped.
            bool ParseSectionOpening()
            {
                Next(); // API or API_NATIVE
                if (!Expect(P::OPP))
                    return false;
                if (m_token != P::APINAME)
                    return SyntaxError();
                Next();
                m_openLine = int32_t(m_line); // a native text starts right after the ")"
                if (!Expect(P::CLP))
                    return false;
                // Under the code rules a line end before the "{" is an ENDLINE. The skip and
                // native rules give no token for it, so the loop then does nothing.
                while (m_token == P::ENDLINE)
                    Next();
                return Expect(P::START);
            }

            bool ParseSection()
            {
                if (m_token == P::API_NATIVE)
                {
                    if (!ParseSectionOpening())
                        return false;
                    // A kept native section gives a STRING, even for an empty body, so END here
                    // means that the scanner skipped the section.
                    if (m_token == P::END)
                    {
                        Next();
                        return true;
                    }
                    if (m_token != P::STRING)
                        return SyntaxError();
                    auto* section = new TexApiSection;
                    section->native = true;
                    section->firstLine = m_openLine;
                    section->nativeText.Assign(m_tokenText.c_str(), int(m_tokenText.size()));
                    m_context.sections.Append(section);
                    // No END is expected: the scanner took the closing brace together with the
                    // text.
                    Next();
                    return true;
                }
                if (!ParseSectionOpening())
                    return false;
                // Either the section was skipped or its body is empty. Nothing is added to the
                // context, so BuildTextureCombiner does not call Realise for it.
                if (m_token == P::END)
                {
                    Next();
                    return true;
                }
                auto* section = new TexApiSection;
                m_context.sections.Append(section);
                if (!ParseCodeList(section->codeLines, 1))
                    return false;
                return Expect(P::END);
            }

            // Instructions and nested sections up to the closing brace (not taken).
            bool ParseCodeList(ParseItemList& lines, int depth)
            {
                // The callers have dealt with an immediate END, so there is at least one item to
                // read. The continue statements below go to the loop's test, so an END right after
                // a nested section ends the list as well.
                do
                {
                    if (m_token == P::API)
                    {
                        // The top section is depth 1, so a section opened inside depth 12 is
                        // refused. The test comes before the API name is read and so applies to a
                        // section that would be skipped, too.
                        if (depth >= kTexMaxNesting)
                        {
                            ReportGfxDiagnostic(ComposeGfxDiagnostic(m_context.sourceName.c_str(), nullptr, m_line,
                                                                     "Sections nested too deeply.")
                                                    .c_str());
                            m_context.failed = true;
                            return false;
                        }
                        if (!ParseSectionOpening())
                            return false;
                        if (m_token == P::END)
                        {
                            Next();
                            continue;
                        }
                        // The nested section writes to the same list: its lines land among those
                        // of the outer section, in the order of the text, and are realised
                        // together with them.
                        if (!ParseCodeList(lines, depth + 1) || !Expect(P::END))
                            return false;
                        continue;
                    }
                    if (!ParseInstruction(lines))
                        return false;
                } while (m_token != P::END);
                return true;
            }

            // Reads one line including its ENDLINE. For "add r0, r1, c0;" and a line end it is
            // called twice, once for the instruction and once for the empty rest, which adds two
            // lines and one instruction to the counts. At the end of the input the token is no
            // opcode, so a section without its closing brace ends in a syntax error.
            bool ParseInstruction(ParseItemList& lines)
            {
                if (!CountLine(m_token != P::ENDLINE))
                    return false;
                if (m_token == P::ENDLINE)
                {
                    lines.Append(new TexApiDataItem(0));
                    Next();
                    return true;
                }
                // "ps.1.4" arrives as VERSIONCODE and "1.4"; it becomes an instruction with opcode
                // 1 and version 1.4 and no parameters.
                if (m_token == P::VERSIONCODE)
                {
                    Next();
                    if (m_token != P::VERSIONNUMBER)
                        return SyntaxError();
                    auto* line = new TexApiCodeLine;
                    lines.Append(line);
                    line->line = int32_t(m_line);
                    line->opcode = 1;
                    line->version = std::strtof(m_tokenText.c_str(), nullptr);
                    Next();
                    return Expect(P::ENDLINE);
                }
                if (m_token == P::DEFINE)
                {
                    Next();
                    if (m_token != P::CONSTREG)
                        return SyntaxError();
                    auto* line = new TexApiCodeLine;
                    lines.Append(line);
                    line->line = int32_t(m_line);
                    line->opcode = 0;
                    CombinerOperand operand;
                    operand.kind = CombinerOperand::kConstant;
                    // The token is "c" and one digit, so "c5" gives '5' - '0' = 5.
                    operand.index = m_tokenText[1] - '0';
                    line->parameters.push_back(std::move(operand));
                    Next();
                    if (!Expect(P::COMMA))
                        return false;
                    TexRegisterValues values;
                    if (!ParseConstants(values))
                        return false;
                    std::memcpy(line->constant, values.values, sizeof line->constant);
                    return Expect(P::ENDLINE);
                }
                auto* line = new TexApiCodeLine;
                lines.Append(line);
                // Taken before the operands are read, because m_line moves on with each token.
                line->line = int32_t(m_line);
                if (m_token == P::PLUS)
                {
                    // A leading "+" does not start an instruction of another kind; it only marks
                    // this one as joined with the line before.
                    line->joinWithPrevious = 1;
                    Next();
                }
                if (m_token != P::OPCODE)
                    return SyntaxError();
                line->opcode = LookupTexOpcode(m_tokenText.c_str());
                Next();
                if (m_token == P::OPP)
                {
                    Next();
                    if (m_token != P::TEXLOOKUP)
                        return SyntaxError();
                    line->textureLookup = LookupTexLookup(m_tokenText.c_str());
                    Next();
                    if (!Expect(P::CLP))
                        return false;
                }
                // Several modifiers may follow one opcode and are kept in the order written:
                // "mul_x2_sat" adds two entries.
                while (m_token == P::INST_MOD)
                {
                    line->modifiers.push_back(LookupModifierSuffix(m_tokenText.c_str(), false));
                    Next();
                }
                // An instruction may stand without operands, as "phase" does. Once there is one,
                // each comma must be followed by another.
                if (m_token != P::ENDLINE)
                {
                    for (;;)
                    {
                        CombinerOperand operand;
                        if (!ParseOperand(operand))
                            return false;
                        line->parameters.push_back(std::move(operand));
                        if (m_token != P::COMMA)
                            break;
                        Next();
                    }
                }
                return Expect(P::ENDLINE);
            }

            // Reads an optional prefix, the register and its suffixes. "1-r0.a" arrives as NUMBER,
            // MINUS, REGISTER, NUMBER and REG_MOD and gives premodifier 10, kind kTemporary, index
            // 0 and one postmodifier. A minus alone gives premodifier 11; the two prefixes cannot
            // be combined.
            bool ParseOperand(CombinerOperand& operand)
            {
                if (m_token == P::NUMBER)
                {
                    Next();
                    if (m_token != P::MINUS)
                        return SyntaxError();
                    operand.preModifiers.push_back(10);
                    Next();
                }
                else if (m_token == P::MINUS)
                {
                    operand.preModifiers.push_back(11);
                    Next();
                }
                if (m_token != P::REGISTER)
                    return SyntaxError();
                // Both cases of the letter are accepted. The scanner gives a REGISTER only for c,
                // r, t and v, so the default case is t.
                switch (std::tolower(static_cast<unsigned char>(m_tokenText[0])))
                {
                case 'c': operand.kind = CombinerOperand::kConstant; break;
                case 'r': operand.kind = CombinerOperand::kTemporary; break;
                case 'v': operand.kind = CombinerOperand::kColour; break;
                default: operand.kind = CombinerOperand::kTexture; break;
                }
                // Kept for the message below: by the time the range is tested, the next token has
                // been read and m_line may already be a later line.
                const unsigned registerLine = m_line;
                const std::string letter(1, char(std::tolower(static_cast<unsigned char>(m_tokenText[0]))));
                std::string written;
                // Digits beyond any register are kept past the last rather than narrowed into range.
                const auto number = [&] {
                    // The digits are kept as written, so that "r70000" is named in full in the
                    // message although the index is held at 0xFFFF.
                    written = m_tokenText;
                    const long v = std::strtol(m_tokenText.c_str(), nullptr, 10);
                    return int32_t(v < 0 || v > 0xFFFF ? 0xFFFF : v);
                };
                Next();
                if (m_token == P::NUMBER)
                {
                    operand.index = number();
                    Next();
                }
                else if (m_token == P::OPENREF)
                {
                    Next();
                    if (m_token == P::NUMBER)
                        operand.index = number();
                    else if (m_token == P::ALIAS)
                    {
                        operand.index = FindAlias(m_tokenText);
                        written = std::to_string(operand.index);
                    }
                    else
                        return SyntaxError();
                    Next();
                    if (!Expect(P::CLOSEREF))
                        return false;
                }
                else
                    return SyntaxError();
                // A register past the language's last would read zero on every device.
                if (operand.index < 0 || operand.index >= kTexRegisterCounts[operand.kind])
                {
                    m_line = registerLine;
                    return Refuse("There is no register " + letter + written + " (" + letter + "0 to " + letter +
                                  std::to_string(kTexRegisterCounts[operand.kind] - 1) + ").");
                }
                while (m_token == P::REG_MOD || m_token == P::INST_MOD)
                {
                    if (m_token == P::INST_MOD)
                    {
                        // Only "_x2" means something after a register (a signed scale); any other fails the text.
                        if (m_tokenText != "_x2")
                        {
                            ReportGfxDiagnostic(ComposeGfxDiagnostic(m_context.sourceName.c_str(), nullptr, m_line,
                                                                     ("Modifier " + m_tokenText +
                                                                      " cannot follow a register.")
                                                                         .c_str())
                                                    .c_str());
                            m_context.failed = true;
                            return false;
                        }
                        // The scanner calls "_x2" an instruction modifier wherever it stands; only
                        // its place after a register tells that it is a modifier of the operand.
                        operand.postModifiers.push_back(1);
                    }
                    else
                        operand.postModifiers.push_back(LookupModifierSuffix(m_tokenText.c_str(), false));
                    Next();
                }
                return true;
            }

            int32_t FindAlias(const std::string& name) const
            {
                // The lengths are compared first because strncasecmp looks at name.size()
                // characters only; without that test "glo" would match an alias "gloss". Case is
                // ignored, and of two registers with the same alias the one defined first is used.
                for (const TexAlias& alias : m_context.aliases)
                    if (alias.name.Length() == name.size() &&
                        strncasecmp(alias.name.Text(), name.c_str(), name.size()) == 0)
                        return alias.index;
                return 0;
            }

            TextureProgramParser& m_scanner;
            TexParseContext& m_context;
            int m_token = 0;
            unsigned m_line = 1;
            int32_t m_openLine = 0;
            int32_t m_codeLines = 0, m_instructions = 0;
            std::string m_tokenText;
            bool m_tokenHasText = false;
        };

        // The terminating zero is no name character, so loops over names stop at the end of the
        // text without a test of their own.
        bool IsNativeNameChar(char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
        }

        // The line (counted from 0) of a native text's fog option ("OPTION ARB_fog_linear;" and the like), -1
        // without one. The text is read as the driver reads it: blanks and comments ("#" to the end of the line)
        // separate words wherever they are, line ends included, and a name ends at the first character that
        // cannot be part of one. Every option whose name starts "ARB_fog" is a fog choice, a misspelt one too: a
        // driver stops reading the name where this does.
        int NativeFogOptionLine(const char* text)
        {
            int line = 0;
            const auto skipBlanks = [&line](const char*& p) {
                for (;; ++p)
                {
                    if (*p == '#')
                        while (p[1] && p[1] != '\n')
                            ++p;
                    else if (*p == '\n')
                        ++line;
                    else if (*p != ' ' && *p != '\t' && *p != '\r')
                        return;
                }
            };
            const auto readName = [](const char*& p) {
                const char* start = p;
                while (IsNativeNameChar(*p))
                    ++p;
                return std::string_view(start, size_t(p - start));
            };
            for (const char* p = text; *p;)
            {
                skipBlanks(p);
                if (!IsNativeNameChar(*p))
                {
                    // Steps over one character that is neither blank nor part of a name. At the
                    // end of the text p stays on the zero, so the outer loop can stop there.
                    if (*p)
                        ++p;
                    continue;
                }
                // readName takes the whole word, so "OPTION" inside a longer name does not match.
                // Any other word has been consumed, and the loop goes on behind it.
                if (readName(p) != "OPTION")
                    continue;
                // An OPTION without its name before the next one (a broken statement the driver refuses anyway)
                // still leaves that next one to be read as an option.
                int optionLine = line;
                skipBlanks(p);
                std::string_view name = readName(p);
                while (name == "OPTION")
                {
                    optionLine = line;
                    skipBlanks(p);
                    name = readName(p);
                }
                // "ARB_fog" is seven characters long. Any other option falls through, and the
                // search goes on with the rest of the text.
                if (name.substr(0, 7) == "ARB_fog")
                    return optionLine;
            }
            return -1;
        }

        // Hands the parsed tree to the combiner. Native sections in a dialect the combiner does not run are passed
        // over; a text that built nothing else fails.
        bool BuildTextureCombiner(TexParseContext& context, TextureCombiner& combiner)
        {
            combiner.SetName(context.name);
            // Registers are defined before any section is handed over, so they are in place when
            // Realise or LoadNative runs. ParseRegister has already refused indices outside 0 to
            // 15 and duplicates within the text.
            for (ParseItem* item = context.headerItems.head; item; item = item->next)
            {
                auto* header = static_cast<TexHeaderItem*>(item);
                if (header->kind != 1)
                    continue;
                auto* definition = static_cast<TexRegisterDefinition*>(header);
                combiner.DefineRegister(definition->index, definition->aliasName, definition->values.values);
            }
            int built = 0, passedOver = 0;
            for (ParseItem* item = context.sections.head; item; item = item->next)
            {
                auto* section = static_cast<TexApiSection*>(item);
                if (section->native)
                {
                    if (section->nativeText.IsEmpty())
                        continue;
                    // Asked before the fog test, so a fog option in a dialect that this combiner
                    // does not run does not fail the program.
                    if (!combiner.RunsNativeDialect(section->nativeText.Text()))
                    {
                        ++passedOver;
                        continue;
                    }
                    // Fog belongs to the display's fog mode; a text that chose a fog of its own would fog with it
                    // whatever that mode is, "no fog" included.
                    if (const int fogLine = NativeFogOptionLine(section->nativeText.Text()); fogLine >= 0)
                    {
                        ReportGfxDiagnostic(ComposeGfxDiagnostic(context.sourceName.c_str(), nullptr,
                                                                 unsigned(section->firstLine + fogLine),
                                                                 "A native program may not choose its own fog: it "
                                                                 "would fog whatever the display's fog mode is.")
                                                .c_str());
                        return false;
                    }
                    if (!combiner.LoadNative(context.name, section->nativeText.Text()))
                        return false;
                    ++built;
                    continue;
                }
                for (ParseItem* line = section->codeLines.head; line; line = line->next)
                {
                    auto* data = static_cast<TexApiDataItem*>(line);
                    // Empty lines are in the list too but are not of kind 1. The result of
                    // AddInstruction is not looked at; Realise below decides whether the section
                    // succeeded.
                    if (data->kind == 1)
                        combiner.AddInstruction(*static_cast<TexApiCodeLine*>(data));
                }
                if (!combiner.Realise())
                    return false;
                ++built;
            }
            // Fails only when a native text was passed over and nothing else was built. A program
            // whose sections were all skipped by their API name, or were empty, has both counts at
            // 0 and succeeds with its name and registers alone.
            if (built == 0 && passedOver > 0)
            {
                ReportGfxDiagnostic(ComposeGfxDiagnostic(context.sourceName.c_str(), context.name.Text(), 0,
                                                         "No section of the program runs on this device.")
                                        .c_str());
                return false;
            }
            return true;
        }
    }

    // Fills the context without touching a combiner. Whichever way the parse fails, the result is
    // a false return with the context marked failed.
    bool TextureProgramParser::ParseOnly(const PooledString& sourceName, TexParseContext& context)
    {
        m_sourceName = sourceName;
        context.parser = this;
        context.apiId = m_apiId;
        context.sourceName = sourceName.Text();
        // Cleared before the grammar runs, because Refuse and SyntaxError stay silent once the
        // flag is set.
        context.failed = false;
        try
        {
            TexGrammar grammar(*this, context);
            if (!grammar.Run())
                context.failed = true;
        }
        catch (const FlexLexer::Fatal& fatal)
        {
            ReportGfxDiagnostic(
                ComposeGfxDiagnostic(context.sourceName.c_str(), nullptr, LineNo(), fatal.what()).c_str());
            context.failed = true;
        }
        return !context.failed;
    }

    // Parses everything first and builds afterwards. A failure while building is different from a
    // syntax error: the registers and sections handed over before it stay in the combiner.
    bool TextureProgramParser::Parse(const PooledString& sourceName, TextureCombiner& combiner)
    {
        TexParseContext context;
        context.combiner = &combiner;
        if (!ParseOnly(sourceName, context))
            return false;
        return BuildTextureCombiner(context, combiner);
    }

    // Has the signature of TextureCombiner::LanguageParser and is the function installed by
    // default. The parser and its context last for one text, so nothing carries over from one
    // program to the next.
    bool ParseTextureProgram(TextureCombiner& combiner, MemoryFile& input, int apiId, const PooledString& sourceName)
    {
        TextureProgramParser parser(apiId, input);
        return parser.Parse(sourceName, combiner);
    }
}
