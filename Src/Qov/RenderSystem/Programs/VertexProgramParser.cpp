// The vertex-program language's scanner and parser. The scanner reads the pre-processor's marker text in five
// states (header, code, member, extended swizzle, native); the parser is a recursive descent over the language's
// LALR(1) grammar, taking the same tokens and building the same symbols and instructions. The first syntax error
// or undefined name stops the parse.
#include "Qov/RenderSystem/Programs/VertexProgramLanguage.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/FlexLexer.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/VertexProgramBasic.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <strings.h>

namespace Qov
{
    // ---- records ----

    ProgramSymbol::~ProgramSymbol()
    {
        // The array initialiser list is freed by recursion: each node deletes the next one, so
        // deleting the head frees the chain. That is why ParamStatement puts only the head into
        // the context's symbol list; a later item listed there too would be deleted twice.
        delete nextInit;
        // Two kinds of alias exist. The state binding that Binding attaches to a header parameter
        // belongs to this symbol alone and carries the flag. The target of an ALIAS statement also
        // sits in the context's symbol list, which frees it, so deleting it here as well would
        // free it twice.
        if (flags & kSymOwnsAlias)
            delete aliasOf;
        // Deleting through VPSymbol needs the complete type with its virtual destructor, which is
        // the reason VertexProgramBasic.h is included here; the language header only
        // forward-declares it.
        delete reg;
    }

    // Walks the aliases to the symbol that really stands for something. A symbol without an alias
    // is its own root, so the result is not null.
    ProgramSymbol* ProgramSymbol::Root()
    {
        ProgramSymbol* s = this;
        // An alias chain cannot loop (an alias names an earlier symbol), but a bound keeps a broken one finite.
        for (int guard = 0; s->aliasOf && guard < 4096; ++guard)
            s = s->aliasOf;
        return s;
    }

    // The count runs along the whole chain, so using an alias also marks its target as used. With
    // b an alias of a, one use of b gives both a count of 1. AliasStatement passes -1 to take back
    // the use that Lookup counted.
    void ProgramSymbol::AddUse(int delta)
    {
        int guard = 0;
        for (ProgramSymbol* s = this; s && guard < 4096; s = s->aliasOf, ++guard)
            s->useCount += delta;
    }

    // The context owns the instructions and symbols. Operands hold plain pointers to symbols and
    // do not free them, so a symbol shared by many operands is still deleted once, through this
    // list.
    ProgramParseContext::~ProgramParseContext()
    {
        for (VertexInstruction* i : instructions)
            delete i;
        for (ProgramSymbol* s : symbols)
            delete s;
    }

    namespace
    {
        // ---- tokens ----
#define QOV_VP_TOKENS(X)                                                                                             \
    X(END) X(VERTEXDECL) X(IDENTIFIER) X(NATIVESPEC) X(BINDING) X(STARTCODE) X(ENDBINDING) X(ENDCODE) X(SEMICOLON)    \
    X(COMMA) X(DOT) X(OPSQ) X(CLSQ) X(OPBRACE) X(CLBRACE) X(PLUS) X(MINUS) X(EQUALS) X(RANGETOKEN) X(INVERSE)         \
    X(TRANSPOSE) X(INVTRANS) X(FRONT) X(BACK) X(PRIMARY) X(SECONDARY) X(OPTION) X(ATTRIB) X(PARAM) X(TEMP)            \
    X(ADDRESS) X(OUTPUT) X(ALIAS) X(VERTEX) X(PROGRAM) X(STATE) X(RESULTTOKEN) X(HINT) X(DIRECT) X(INTEGER) X(FLOAT)  \
    X(ARLINST) X(VECTORINST) X(SCALARINST) X(BINSCINST) X(BININST) X(TRIINST) X(SWZINST) X(MVP) X(POSITION)           \
    X(WEIGHT) X(NORMAL) X(COLOR) X(FOGCOORD) X(TEXCOORD) X(MATRIXINDEX) X(ATTRIBUTE) X(MATERIAL) X(AMBIENT)           \
    X(DIFFUSE) X(SPECULAR) X(EMISSION) X(SHININESS) X(LIGHT) X(ATTENUATION) X(SPOT) X(HALF) X(DIRECTION)              \
    X(LIGHTMODEL) X(SCENECOLOR) X(LIGHTPROD) X(TEXGEN) X(EYE) X(OBJECT) X(FOG) X(PARAMS) X(CLIP) X(PLANE) X(POINT)    \
    X(SIZETOKEN) X(POINTSIZE) X(ROW) X(MATRIX) X(MODELVIEW) X(PROJECTION) X(TEXTURE) X(PALETTE) X(INFLUENCE) X(ENV)   \
    X(LOCAL) X(TEXGENCOORD) X(COMPONENT) X(ZEROTOKEN) X(ONETOKEN) X(ENDSPEC)

        // The enumerators and the names in VpTokenName come from the same list, so they stay in
        // step when a token is added. END comes first and is therefore 0. The scanner's state
        // functions use -1 for "no token yet", so token values must stay non-negative.
        enum VpToken : int
        {
#define QOV_VP_ENUM(name) kVt##name,
            QOV_VP_TOKENS(QOV_VP_ENUM)
#undef QOV_VP_ENUM
        };

        // Gives the token's spelling for syntax error messages. END is worded for the reader, and
        // a value outside the table yields "?" instead of reading past its end.
        const char* VpTokenName(int token)
        {
            static const char* const names[] = {
#define QOV_VP_NAME(name) #name,
                QOV_VP_TOKENS(QOV_VP_NAME)
#undef QOV_VP_NAME
            };
            if (token == kVtEND)
                return "end of file";
            return token > 0 && token < int(sizeof names / sizeof names[0]) ? names[token] : "?";
        }
#undef QOV_VP_TOKENS

        struct VpWord
        {
            std::string_view text;
            int token;
        };

        // Code-state words (whole identifiers only; longest match makes "ADDx" an identifier).
        const VpWord kVpCodeWords[] = {
            {"OPTION", kVtOPTION}, {"ATTRIB", kVtATTRIB}, {"PARAM", kVtPARAM}, {"TEMP", kVtTEMP},
            {"ADDRESS", kVtADDRESS}, {"OUTPUT", kVtOUTPUT}, {"ALIAS", kVtALIAS}, {"vertex", kVtVERTEX},
            {"program", kVtPROGRAM}, {"state", kVtSTATE}, {"result", kVtRESULTTOKEN}, {"DIRECT", kVtDIRECT},
            {"ARL", kVtARLINST}, {"arl", kVtARLINST}, {"SWZ", kVtSWZINST}, {"swz", kVtSWZINST},
            {"m3x2", kVtBININST}, {"m3x3", kVtBININST}, {"m3x4", kVtBININST}, {"m4x3", kVtBININST},
            {"m4x4", kVtBININST},
        };

        // Opcode tables of the instruction tokens: both cases of each mnemonic.
        struct VpOpcodeName
        {
            // The upper-case spelling only; ScanCode works out the lower-case one from it.
            // ScanCode reads exactly three characters of it, so a longer or shorter mnemonic
            // cannot simply be added to this table.
            std::string_view text;
            int token;
            int opcode;
        };
        // The token chooses the operand pattern that Instruction parses, and the opcode tells the
        // operations of one pattern apart. CRS and XPD map to the same opcode, so nothing after
        // the parser can tell which of them was written.
        const VpOpcodeName kVpOpcodeNames[] = {
            {"ABS", kVtVECTORINST, kVopAbs}, {"FLR", kVtVECTORINST, kVopFlr}, {"FRC", kVtVECTORINST, kVopFrc},
            {"LIT", kVtVECTORINST, kVopLit}, {"MOV", kVtVECTORINST, kVopMov}, {"NRM", kVtVECTORINST, kVopNrm},
            {"SGN", kVtVECTORINST, kVopSgn}, {"EX2", kVtSCALARINST, kVopEx2}, {"EXP", kVtSCALARINST, kVopExp},
            {"LG2", kVtSCALARINST, kVopLg2}, {"LOG", kVtSCALARINST, kVopLog}, {"RCP", kVtSCALARINST, kVopRcp},
            {"RSQ", kVtSCALARINST, kVopRsq}, {"POW", kVtBINSCINST, kVopPow}, {"ADD", kVtBININST, kVopAdd},
            {"CRS", kVtBININST, kVopXpd}, {"DP3", kVtBININST, kVopDp3}, {"DP4", kVtBININST, kVopDp4},
            {"DPH", kVtBININST, kVopDph}, {"DST", kVtBININST, kVopDst}, {"MAX", kVtBININST, kVopMax},
            {"MIN", kVtBININST, kVopMin}, {"MUL", kVtBININST, kVopMul}, {"SGE", kVtBININST, kVopSge},
            {"SLT", kVtBININST, kVopSlt}, {"SUB", kVtBININST, kVopSub}, {"XPD", kVtBININST, kVopXpd},
            {"LRP", kVtTRIINST, kVopLrp}, {"MAD", kVtTRIINST, kVopMad},
        };

        // ScanMember matches these as prefixes and keeps the longest, so the order of the entries
        // does not matter: "lightmodel" wins over "light" and "pointsize" over "point".
        const VpWord kVpMemberWords[] = {
            {"mvp", kVtMVP}, {"position", kVtPOSITION}, {"weight", kVtWEIGHT}, {"normal", kVtNORMAL},
            {"color", kVtCOLOR}, {"fogcoord", kVtFOGCOORD}, {"texcoord", kVtTEXCOORD},
            {"matrixindex", kVtMATRIXINDEX}, {"attrib", kVtATTRIBUTE}, {"material", kVtMATERIAL},
            {"ambient", kVtAMBIENT}, {"diffuse", kVtDIFFUSE}, {"specular", kVtSPECULAR}, {"emission", kVtEMISSION},
            {"shininess", kVtSHININESS}, {"light", kVtLIGHT}, {"attenuation", kVtATTENUATION}, {"spot", kVtSPOT},
            {"half", kVtHALF}, {"direction", kVtDIRECTION}, {"lightmodel", kVtLIGHTMODEL},
            {"scenecolor", kVtSCENECOLOR}, {"lightprod", kVtLIGHTPROD}, {"texgen", kVtTEXGEN}, {"eye", kVtEYE},
            {"object", kVtOBJECT}, {"fog", kVtFOG}, {"params", kVtPARAMS}, {"clip", kVtCLIP}, {"plane", kVtPLANE},
            {"point", kVtPOINT}, {"size", kVtSIZETOKEN}, {"pointsize", kVtPOINTSIZE}, {"row", kVtROW},
            {"matrix", kVtMATRIX}, {"modelview", kVtMODELVIEW}, {"projection", kVtPROJECTION},
            {"texture", kVtTEXTURE}, {"palette", kVtPALETTE}, {"program", kVtPROGRAM},
            {"influence", kVtINFLUENCE}, {"env", kVtENV}, {"local", kVtLOCAL},
        };

        // These entries include their dot. The parser therefore sees, for example, INVERSE with no
        // DOT before it, and the scanner stays in the code state. The first match is taken, which
        // works because no entry is a prefix of another.
        const VpWord kVpDotWords[] = {
            {".inverse", kVtINVERSE}, {".transpose", kVtTRANSPOSE}, {".invtrans", kVtINVTRANS},
            {".front", kVtFRONT}, {".back", kVtBACK}, {".primary", kVtPRIMARY}, {".secondary", kVtSECONDARY},
        };

        // The tests are on plain ASCII ranges of an int, so the -1 that Peek yields at the end of
        // the input fails each of them and ends a run of characters.
        bool VpIdentStart(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
        bool VpIdentChar(int c) { return VpIdentStart(c) || (c >= '0' && c <= '9'); }
        bool VpDigit(int c) { return c >= '0' && c <= '9'; }

        // Stops a parse: a syntax error, an undefined name or a scanner fault, already reported.
        struct VpStop
        {
        };
    }

    // ---- the scanner ----

    class vpFlexLexer : public FlexLexer
    {
    public:
        // The state decides how the same characters are read. The header state leads to code or
        // native text through a marker. Code leads to the member state at a single dot, and to the
        // extended swizzle after the second comma of SWZ. The state that was left is kept on a
        // stack and comes back when the inner one ends.
        enum State
        {
            kHeader,
            kCode,
            kMember,
            kExtSwizzle,
            kNative
        };

        vpFlexLexer(MemoryFile* input, VertexProgram& program) : FlexLexer(input), m_program(program) {}

        // A state function returns -1 when it has consumed input that makes no token, such as a
        // space or a line marker, and the loop goes on. Each such path must advance by at least
        // one character, or this loop would not end.
        int Scan() override
        {
            for (;;)
            {
                // The end of the input gives END in whatever state the scanner is, so an
                // unfinished section shows up in the parser as an unexpected end of file. The text
                // of the previous token is not cleared here; the parser's Peek allows for that.
                if (AtEnd())
                    return kVtEND;
                int token = -1;
                switch (m_state)
                {
                case kHeader: token = ScanHeader(); break;
                case kCode: token = ScanCode(); break;
                case kMember: token = ScanMember(); break;
                case kExtSwizzle: token = ScanExtSwizzle(); break;
                case kNative: token = ScanNative(); break;
                }
                if (token >= 0)
                    return token;
            }
        }

        std::string text;       // the token's text, for the tokens that carry one
        bool hasText = false;
        std::string nativeText; // the collected text of ENDSPEC

    private:
        // Saves the current state, so the member state or an extended swizzle returns to the code
        // state it interrupted.
        void Push(State next)
        {
            m_stack.push_back(m_state);
            m_state = next;
        }
        // Falling back to the header state on an empty stack keeps a surplus end from reading the
        // back of an empty vector.
        void Pop()
        {
            if (m_stack.empty())
                m_state = kHeader;
            else
            {
                m_state = m_stack.back();
                m_stack.pop_back();
            }
        }

        int Text(int token, std::string value)
        {
            text = std::move(value);
            hasText = true;
            return token;
        }
        // Clears the text of the previous token, so that a syntax error does not quote a word
        // belonging to another token.
        int Plain(int token)
        {
            hasText = false;
            text.clear();
            return token;
        }

        // A marker word followed by " digits" and the newline (or the end of the input); false (cursor kept) when
        // the input does not continue so. The line counter becomes the number.
        bool NumberedMarker(const char* word)
        {
            // Everything up to the line end is checked by looking ahead before anything is
            // consumed. That lets callers try several markers in turn at the same position.
            const int n = int(std::strlen(word));
            for (int i = 0; i < n; ++i)
                if (Peek(i) != static_cast<unsigned char>(word[i]))
                    return false;
            if (Peek(n) != ' ' || !VpDigit(Peek(n + 1)))
                return false;
            int k = n + 1;
            uint64_t value = 0;
            while (VpDigit(Peek(k)))
            {
                value = value * 10 + uint64_t(Peek(k) - '0');
                // Capping after each digit keeps the value within 32 bits, so the next
                // multiplication by ten cannot overflow the 64-bit value however many digits
                // follow. 4294967300 becomes 4294967295.
                if (value > 0xFFFFFFFFull)
                    value = 0xFFFFFFFFull;
                ++k;
            }
            if (Peek(k) == '\r' && Peek(k + 1) == '\n')
                ++k;
            if (Peek(k) != '\n' && Peek(k) != -1)
                return false;
            Advance(Peek(k) == '\n' ? k + 1 : k);
            SetLine(std::uint32_t(value));
            return true;
        }

        // A word marker ("#ENDBINDING") followed by its newline or the end of the input.
        bool WordMarker(const char* word)
        {
            // This form carries no number, so it leaves the line counter to the normal advance.
            // Trailing characters on the line make it no marker, and the cursor stays where it
            // was.
            const int n = int(std::strlen(word));
            for (int i = 0; i < n; ++i)
                if (Peek(i) != static_cast<unsigned char>(word[i]))
                    return false;
            int k = n;
            if (Peek(k) == '\r' && Peek(k + 1) == '\n')
                ++k;
            if (Peek(k) != '\n' && Peek(k) != -1)
                return false;
            Advance(Peek(k) == '\n' ? k + 1 : k);
            return true;
        }

        // Each of the five state functions tries this on a '#', so a line marker may fall in the
        // middle of a statement, a member name or native text and still correct the line used in
        // diagnostics.
        bool LineMarker() { return Peek() == '#' && NumberedMarker("#LINE"); }

        // Callers have checked that the cursor stands on a letter or underscore. The run itself
        // also accepts digits, so the result is not empty.
        std::string Identifier()
        {
            std::string word;
            TakeRun(VpIdentChar, &word);
            return word;
        }

        // Between sections only markers and identifiers count. The markers are tried one after
        // another because a failed attempt consumes nothing. The BINDING and CODE markers both
        // enter the code state, and their end markers come back here.
        int ScanHeader()
        {
            const int c = Peek();
            if (c == '#')
            {
                if (LineMarker())
                    return -1;
                if (NumberedMarker("#NATIVE"))
                {
                    // Cleared at the start of the section, because ScanNative appends to it one
                    // character at a time.
                    nativeText.clear();
                    Push(kNative);
                    return Plain(kVtNATIVESPEC);
                }
                if (NumberedMarker("#BINDING"))
                {
                    Push(kCode);
                    return Plain(kVtBINDING);
                }
                if (NumberedMarker("#CODE"))
                {
                    Push(kCode);
                    return Plain(kVtSTARTCODE);
                }
                // Unlike the section markers this one needs no number or line end: the layout name
                // follows on the same line and arrives as the next IDENTIFIER.
                if (Accept("#VERTEX"))
                    return Plain(kVtVERTEXDECL);
            }
            if (VpIdentStart(c))
                return Text(kVtIDENTIFIER, Identifier());
            Advance(1);
            return -1;
        }

        // A number at the cursor: -?[0-9]+ gives INTEGER, with "." [0-9]+ FLOAT.
        int Number()
        {
            int k = Peek() == '-' ? 1 : 0;
            while (VpDigit(Peek(k)))
                ++k;
            int token = kVtINTEGER;
            // A dot belongs to the number only when a digit follows. In "0..3" the scan therefore
            // stops after "0", giving INTEGER, RANGETOKEN, INTEGER. There is no exponent form:
            // "1e5" is the integer 1 followed by the identifier e5.
            if (Peek(k) == '.' && VpDigit(Peek(k + 1)))
            {
                k += 1;
                while (VpDigit(Peek(k)))
                    ++k;
                token = kVtFLOAT;
            }
            std::string value;
            for (int i = 0; i < k; ++i)
                value.push_back(char(Peek(i)));
            Advance(k);
            return Text(token, std::move(value));
        }

        int ScanCode()
        {
            const int c = Peek();
            switch (c)
            {
            case '#':
                if (LineMarker())
                    return -1;
                if (WordMarker("#ENDBINDING"))
                {
                    Pop();
                    return Plain(kVtENDBINDING);
                }
                if (NumberedMarker("#ENDCODE"))
                {
                    Pop();
                    return Plain(kVtENDCODE);
                }
                Advance(1);
                return -1;
            case ';':
                Advance(1);
                // A statement ends here, so comma counting for SWZ is switched off before the next
                // instruction, whose commas must not start an extended swizzle.
                m_extSwizzle = false;
                return Plain(kVtSEMICOLON);
            case ',':
                Advance(1);
                return Comma();
            case '.':
                // The range must be recognised before the single dot; otherwise the first dot of
                // "0..3" would switch to the member state and the digits after it would be
                // skipped.
                if (Peek(1) == '.')
                {
                    Advance(2);
                    return Plain(kVtRANGETOKEN);
                }
                // These words are tried before the member state is entered, because a modifier or
                // face may be followed by another dot, as in ".inverse.row[1]", which must be read
                // in the code state again.
                for (const VpWord& w : kVpDotWords)
                {
                    const int n = int(w.text.size());
                    bool match = true;
                    for (int i = 0; i < n && match; ++i)
                        match = Peek(i) == static_cast<unsigned char>(w.text[i]);
                    if (match)
                    {
                        Advance(n);
                        return Plain(w.token);
                    }
                }
                Advance(1);
                // After a single dot, words such as "position" or "x" have a special meaning which
                // they lack elsewhere, so a program may still use them as variable names.
                Push(kMember);
                return Plain(kVtDOT);
            case '[': Advance(1); return Plain(kVtOPSQ);
            case ']': Advance(1); return Plain(kVtCLSQ);
            case '{': Advance(1); return Plain(kVtOPBRACE);
            case '}': Advance(1); return Plain(kVtCLBRACE);
            case '+': Advance(1); return Plain(kVtPLUS);
            case '=': Advance(1); return Plain(kVtEQUALS);
            case '-':
                // A minus directly before a digit is part of the number, so "-3" is one INTEGER
                // and "- 3" is MINUS and INTEGER. After a component the member state is active and
                // gives MINUS instead, so "A0.x-3" reads as MINUS and 3.
                if (VpDigit(Peek(1)))
                    return Number();
                Advance(1);
                return Plain(kVtMINUS);
            case '%':
                // Stands for the highest local parameter index: with 96 locals it becomes the
                // integer "95" and can close a range such as [0..%MAXCONST].
                if (Accept("%MAXCONST"))
                    return Text(kVtINTEGER, std::to_string(m_program.GetMaxLocalParameters() - 1));
                Advance(1);
                return -1;
            default: break;
            }
            if (VpDigit(c))
                return Number();
            if (VpIdentStart(c))
            {
                std::string word = Identifier();
                // "hint" is a keyword only with the colon directly behind it, and the colon is
                // consumed as part of the token. Otherwise the word goes on as an ordinary
                // identifier.
                if (word == "hint" && Peek() == ':')
                {
                    Advance(1);
                    return Plain(kVtHINT);
                }
                for (const VpWord& w : kVpCodeWords)
                    if (std::string_view(word) == w.text)
                    {
                        // From here the commas are counted, since the text after the second one
                        // needs its own state. The count must restart at 0 for each SWZ.
                        if (w.token == kVtSWZINST)
                        {
                            m_extSwizzle = true;
                            m_commas = 0;
                        }
                        // The matrix macros share the BININST token with ADD, MUL and others, so
                        // the spelling has to travel along for LookupOpcode to tell m4x3 from
                        // m4x4. The remaining words are fully described by their token.
                        return w.token == kVtBININST || w.token == kVtARLINST ? Text(w.token, std::move(word))
                                                                               : Plain(w.token);
                    }
                // Every mnemonic of the five instruction classes has three characters, in upper or lower case.
                if (word.size() == 3)
                    for (const VpOpcodeName& op : kVpOpcodeNames)
                    {
                        // Both spellings are tested in full: "MOV" and "mov" match, while "Mov"
                        // fails both tests and ends up as an identifier. A digit has no lower
                        // case, so it is also compared as it stands, which lets "dp3" match DP3.
                        bool upper = std::string_view(word) == op.text, lower = true;
                        for (std::size_t i = 0; i < 3 && lower; ++i)
                            lower = word[i] == char(op.text[i] - 'A' + 'a') ||
                                    (VpDigit(op.text[i]) && word[i] == op.text[i]);
                        if (upper || lower)
                            return Text(op.token, std::move(word));
                    }
                return Text(kVtIDENTIFIER, std::move(word));
            }
            Advance(1);
            return -1;
        }

        // In "SWZ R0, R1, x,-y,0,1" the first comma follows the destination and the second the
        // source, so the second opens the extended swizzle. The commas between the components are
        // handled by ScanExtSwizzle and are not counted here.
        int Comma()
        {
            if (m_extSwizzle && ++m_commas == 2)
                Push(kExtSwizzle);
            return Plain(kVtCOMMA);
        }

        // Reads what follows a dot. A member word ends the state at once, while component letters
        // leave it active, so one dot can be followed by several COMPONENT tokens. The punctuation
        // after a swizzle or mask is what then returns to the code state.
        int ScanMember()
        {
            const int c = Peek();
            switch (c)
            {
            case '#':
                if (LineMarker())
                    return -1;
                Advance(1);
                return -1;
            // The member state is left before the comma is counted. If this comma starts an
            // extended swizzle, the state saved on the stack is then the code state and not this
            // one.
            case ',': Advance(1); Pop(); return Comma();
            case ';': Advance(1); Pop(); m_extSwizzle = false; return Plain(kVtSEMICOLON);
            case ']': Advance(1); Pop(); m_extSwizzle = false; return Plain(kVtCLSQ);
            case '+': Advance(1); Pop(); m_extSwizzle = false; return Plain(kVtPLUS);
            case '-': Advance(1); Pop(); m_extSwizzle = false; return Plain(kVtMINUS);
            default: break;
            }
            if (c >= 'a' && c <= 'z')
            {
                // The longest member word at the cursor; a single component or texgen letter otherwise.
                int bestLength = 0, bestToken = -1;
                for (const VpWord& w : kVpMemberWords)
                {
                    const int n = int(w.text.size());
                    // Only a strictly longer word can replace the best one so far, which also
                    // saves comparing words that could not win.
                    if (n <= bestLength)
                        continue;
                    bool match = true;
                    for (int i = 0; i < n && match; ++i)
                        match = Peek(i) == static_cast<unsigned char>(w.text[i]);
                    if (match)
                    {
                        bestLength = n;
                        bestToken = w.token;
                    }
                }
                if (bestToken >= 0)
                {
                    Advance(bestLength);
                    // A bracket or a further dot after the word, as in "light[0].diffuse", must be
                    // read in the code state, which enters the member state anew at that dot.
                    Pop();
                    return Plain(bestToken);
                }
                // Letters are tried only after the words, so "weight" is not read as the component
                // w. There is no Pop here: in ".xyzw" the remaining letters must still be read as
                // components.
                if (c >= 'w' && c <= 'z')
                {
                    Advance(1);
                    return Text(kVtCOMPONENT, std::string(1, char(c)));
                }
                if (c >= 'q' && c <= 't')
                {
                    Advance(1);
                    return Text(kVtTEXGENCOORD, std::string(1, char(c)));
                }
            }
            Advance(1);
            return -1;
        }

        // Each character is a token of its own here. In the code state "-1" would be one INTEGER
        // and "x" an identifier; here they become MINUS with ONETOKEN, and COMPONENT, which is the
        // form Instruction expects. Only the semicolon leaves this state.
        int ScanExtSwizzle()
        {
            const int c = Peek();
            switch (c)
            {
            case '#':
                if (LineMarker())
                    return -1;
                break;
            case 'w':
            case 'x':
            case 'y':
            case 'z': Advance(1); return Text(kVtCOMPONENT, std::string(1, char(c)));
            case '0': Advance(1); return Plain(kVtZEROTOKEN);
            case '1': Advance(1); return Plain(kVtONETOKEN);
            case '+': Advance(1); return Plain(kVtPLUS);
            case '-': Advance(1); return Plain(kVtMINUS);
            case ',': Advance(1); return Plain(kVtCOMMA);
            case ';': Advance(1); Pop(); m_extSwizzle = false; return Plain(kVtSEMICOLON);
            default: break;
            }
            Advance(1);
            return -1;
        }

        // Copies the section character by character, spaces and newlines included, until the end
        // marker. Line markers are dropped from the copy, and a '#' that starts neither marker is
        // kept as text.
        int ScanNative()
        {
            const int c = Peek();
            if (c == '#')
            {
                if (NumberedMarker("#ENDNATIVE"))
                {
                    Pop();
                    // The collected text is not attached to the token; the parser takes it from
                    // nativeText once it has this token.
                    return Plain(kVtENDSPEC);
                }
                if (LineMarker())
                    return -1;
            }
            nativeText.push_back(char(c));
            Advance(1);
            return -1;
        }

        // Asked only for its number of local parameters, when %MAXCONST is expanded.
        VertexProgram& m_program;
        State m_state = kHeader;
        std::vector<State> m_stack;
        bool m_extSwizzle = false;
        // Commas seen since the last SWZ; meaningful only while m_extSwizzle is set.
        int m_commas = 0;
    };

    // ---- the parser ----

    struct VertexProgramParser::Impl
    {
        explicit Impl(MemoryFile& input) : input(&input) {}

        MemoryFile* input;
        std::unique_ptr<vpFlexLexer> scanner;
        // Borrowed from the caller of ParseOnly and null outside a parse. Report and Stop write to
        // it, so it must be set before the first token is read.
        ProgramParseContext* context = nullptr;

        // A token copied out of the scanner. The scanner keeps the text of one token only, so
        // looking several tokens ahead requires that each brings its own text and line.
        struct Lookahead
        {
            int token;
            std::string text;
            bool hasText;
            std::uint32_t line;
        };
        std::deque<Lookahead> ahead;
        // The line of the last token taken, used by diagnostics. An undefined name is reported
        // right after its token was taken and so gets the line of that name.
        std::uint32_t line = 1;

        // ---- diagnostics ----
        void Report(bool withLine, const char* format, ...) __attribute__((format(printf, 3, 4)))
        {
            // A longer message, for instance one quoting a very long identifier, is cut to 1023
            // characters by vsnprintf.
            char textBuffer[1024];
            va_list args;
            va_start(args, format);
            std::vsnprintf(textBuffer, sizeof textBuffer, format, args);
            va_end(args);
            std::string composed =
                ComposeGfxDiagnostic(context->sourceName.Text(), context->programName.Text(), withLine ? line : 0,
                                     textBuffer);
            ReportGfxDiagnostic(composed.c_str());
            // Also kept in the context, so that a caller of ParseOnly can read the messages
            // without the log.
            context->diagnostics.push_back(composed);
        }

        // Leaves the recursive descent from any depth by an exception that ParseOnly catches.
        // Symbols under construction must therefore be held by a smart pointer or a catch block
        // when a token is taken. The message has to be reported before this call.
        [[noreturn]] void Stop()
        {
            context->failed = true;
            throw VpStop();
        }

        // ---- tokens ----
        Lookahead& Peek(std::size_t k = 0)
        {
            // Scans only as far as asked and keeps the tokens queued. Reading ahead does not
            // change how text is tokenised, because the scanner's states depend on the characters
            // and not on the parser. The reference is good until that token is taken.
            while (ahead.size() <= k)
            {
                Lookahead next;
                next.token = scanner->Scan();
                // The scanner returns END without resetting its text flag, so the text of the
                // token before it would otherwise be reported as belonging to the end of the file.
                next.hasText = scanner->hasText && next.token != kVtEND;
                if (next.hasText)
                    next.text = scanner->text;
                next.line = scanner->LineNo();
                ahead.push_back(std::move(next));
            }
            return ahead[k];
        }
        int Token(std::size_t k = 0) { return Peek(k).token; }
        bool Is(int token) { return Token() == token; }

        // Reports the token that was found, not the one expected. The line is moved to that token
        // first, since it has not been taken and may stand on a later line than the last one.
        [[noreturn]] void SyntaxError()
        {
            Lookahead& t = Peek();
            line = t.line;
            if (t.hasText)
                Report(true, "Syntax error at %s - %s.", VpTokenName(t.token), t.text.c_str());
            else
                Report(true, "Syntax error at %s.", VpTokenName(t.token));
            Stop();
        }

        // Consumes the next token if it is the required one, and stops the parse if not. Callers
        // may rely on the kind of the token, such as a COMPONENT having one character of text.
        std::string Take(int token)
        {
            if (!Is(token))
                SyntaxError();
            Lookahead t = std::move(ahead.front());
            ahead.pop_front();
            line = t.line;
            return std::move(t.text);
        }
        bool Accept(int token)
        {
            if (!Is(token))
                return false;
            Take(token);
            return true;
        }

        // Too large a number is limited instead of wrapped: "4294967296" becomes 2147483647,
        // whereas a plain conversion would make it index 0. strtoll itself stops at the 64-bit
        // limits, so longer digit strings end the same way.
        int32_t Integer()
        {
            std::string text = Take(kVtINTEGER);
            long long v = std::strtoll(text.c_str(), nullptr, 10);
            if (v > INT32_MAX)
                v = INT32_MAX;
            if (v < INT32_MIN)
                v = INT32_MIN;
            return int32_t(v);
        }

        // floatConstant ::= FLOAT | INTEGER
        float FloatConstant()
        {
            // The token may contain its own minus sign, because the scanner joins a minus to a
            // digit directly after it.
            if (Is(kVtFLOAT))
                return std::strtof(Take(kVtFLOAT).c_str(), nullptr);
            return float(Integer());
        }

        // optionalSign: 1 for minus.
        bool OptionalSign()
        {
            if (Accept(kVtMINUS))
                return true;
            Accept(kVtPLUS);
            return false;
        }

        // "-1.5" arrives as one FLOAT, so no sign is seen here and the value is already negative.
        // "- 1.5" arrives as MINUS and 1.5 and is negated here. Both give -1.5.
        float SignedFloatConstant()
        {
            bool minus = OptionalSign();
            float v = FloatConstant();
            return minus ? -v : v;
        }

        // ---- symbols ----
        static ProgramSymbol* NewSymbol(int category, int kind)
        {
            // The caller owns the result. It starts anonymous and front-facing, with index, rows
            // and array size at -1 and no uses; the grammar methods fill in only what the text
            // states.
            auto* s = new ProgramSymbol();
            s->category = category;
            s->kind = kind;
            return s;
        }

        // Finds a declared name and counts the use. Only symbols parsed so far are in the list, so
        // a name must be declared before it is used, and if a name was declared twice the first
        // entry in the list wins.
        ProgramSymbol* Lookup(const std::string& name)
        {
            PooledString interned(name.c_str());
            for (ProgramSymbol* s : context->symbols)
                if (s->name == interned)
                {
                    s->AddUse();
                    return s;
                }
            Report(true, "Undefined variable name %s.", name.c_str());
            Stop();
        }

        // An inline attribute, result, state item or program parameter: the first equal symbol is used instead.
        ProgramSymbol* ShareInline(ProgramSymbol* fresh)
        {
            // Takes ownership of the fresh symbol: it is either deleted in favour of an equal one
            // or added to the list. Declared symbols are searched too, so after "ATTRIB p =
            // vertex.position" an inline vertex.position uses the symbol p, with its use count
            // raised, and no second symbol is made.
            for (ProgramSymbol* s : context->symbols)
                if (s->category == fresh->category && s->kind == fresh->kind && s->index == fresh->index &&
                    s->FrontFace() == fresh->FrontFace() && s->texGenCoord == fresh->texGenCoord &&
                    s->firstRow == fresh->firstRow && s->lastRow == fresh->lastRow &&
                    s->matrixModifier == fresh->matrixModifier)
                {
                    s->AddUse();
                    delete fresh;
                    return s;
                }
            fresh->AddUse();
            context->symbols.push_back(fresh);
            return fresh;
        }

        void Name(ProgramSymbol* s, const std::string& name)
        {
            s->name = PooledString(name.c_str());
            s->flags &= uint8_t(~kSymAnonymous);
        }

        // ---- grammar ----
        void ProgramDefinition()
        {
            // header
            for (;;)
            {
                // Vertex declarations and binding sections may come in any order and number. If
                // several layouts are named, the last one stays.
                if (Accept(kVtVERTEXDECL))
                    context->vertexFormat = PooledString(Take(kVtIDENTIFIER).c_str());
                else if (Accept(kVtBINDING))
                {
                    Binding();
                    while (Accept(kVtCOMMA))
                        Binding();
                    Take(kVtENDBINDING);
                }
                else
                    break;
            }
            // apiSourceCode
            if (Accept(kVtNATIVESPEC))
            {
                Take(kVtENDSPEC);
                // Taken right after the end token, while the scanner still holds the section's
                // text.
                context->nativeText = scanner->nativeText;
                context->hasNative = true;
            }
            else
            {
                Take(kVtSTARTCODE);
                // Options are accepted only at the head of the code; Statement has no case for
                // them, so one placed after another statement is a syntax error.
                while (Is(kVtOPTION))
                {
                    OptionStatement();
                    Take(kVtSEMICOLON);
                }
                // If the end marker is absent the loop reaches Statement with the END token, which
                // reports an unexpected end of file, so the loop cannot run on.
                while (!Is(kVtENDCODE))
                {
                    Statement();
                    Take(kVtSEMICOLON);
                }
                Take(kVtENDCODE);
            }
            Take(kVtEND);
        }

        void OptionStatement()
        {
            Take(kVtOPTION);
            context->options.emplace_back(Take(kVtIDENTIFIER).c_str());
        }

        // Reads one entry of a binding header: an option, or a parameter with an optional name,
        // its program or state range, and an optional initial value. The entry is listed with no
        // uses; only a Lookup or ShareInline from the code raises its count.
        void Binding()
        {
            if (Is(kVtOPTION))
            {
                OptionStatement();
                return;
            }
            Take(kVtPARAM);
            std::string name;
            bool named = false;
            if (Is(kVtIDENTIFIER))
            {
                name = Take(kVtIDENTIFIER);
                named = true;
                if (Accept(kVtOPSQ))
                {
                    // The size in the brackets is read and dropped. The extent of the parameter
                    // comes from the row range of its item, and arraySize keeps its -1.
                    if (Is(kVtINTEGER))
                        Integer();
                    Take(kVtCLSQ);
                }
                Take(kVtEQUALS);
            }
            // Held by a smart pointer until the entry is complete, because a syntax error further
            // on leaves this method by an exception.
            std::unique_ptr<ProgramSymbol> hold;
            if (Accept(kVtOPBRACE))
            {
                hold.reset(ParamMultipleItem());
                Take(kVtCLBRACE);
            }
            else
                hold.reset(ProgramItem(true, false));
            ProgramSymbol* s = hold.get();
            if (named)
                Name(s, name);
            if (Accept(kVtEQUALS))
            {
                ProgramSymbol* init = Is(kVtSTATE) ? StateItem(true) : ParamConstDecl();
                // A state binding has no value while parsing, so it is attached as an owned alias.
                // A constant is copied and its symbol dropped: "program.local[4] = {1, 2}" leaves
                // the value (1, 2, 0, 1) in the local's symbol.
                if (IsStateKind(init->kind))
                {
                    s->aliasOf = init;
                    s->flags |= kSymOwnsAlias;
                }
                else
                {
                    std::memcpy(s->value, init->value, sizeof s->value);
                    delete init;
                }
            }
            context->symbols.push_back(hold.release());
        }

        // The first token alone decides the kind of statement. No branch takes the closing
        // semicolon; ProgramDefinition does that for all of them.
        void Statement()
        {
            switch (Token())
            {
            case kVtARLINST:
            case kVtVECTORINST:
            case kVtSCALARINST:
            case kVtBINSCINST:
            case kVtBININST:
            case kVtTRIINST:
            case kVtSWZINST: Instruction(); return;
            case kVtATTRIB: AttribStatement(); return;
            case kVtPARAM: ParamStatement(); return;
            case kVtTEMP: NameList(kScTemporary); return;
            case kVtADDRESS: NameList(kScAddress); return;
            case kVtOUTPUT: OutputStatement(); return;
            case kVtALIAS: AliasStatement(); return;
            default: SyntaxError();
            }
        }

        int LookupOpcode(int token, const std::string& text)
        {
            if (token == kVtARLINST)
                return kVopArl;
            if (token == kVtSWZINST)
                return kVopSwz;
            static const char* const matrices[] = {"m3x2", "m3x3", "m3x4", "m4x3", "m4x4"};
            // Adding the position in this list to kVopM3x2 relies on the five matrix opcodes being
            // consecutive and in this order: "m4x3" is entry 3 and gives kVopM4x3.
            for (int i = 0; i < 5; ++i)
                if (text == matrices[i])
                    return kVopM3x2 + i;
            // The comparison ignores case because the token carries the word as written, while the
            // table has only upper case.
            for (const VpOpcodeName& op : kVpOpcodeNames)
                if (op.token == token && op.text.size() == text.size() &&
                    strncasecmp(op.text.data(), text.c_str(), text.size()) == 0)
                    return op.opcode;
            return kVopError;
        }

        void Instruction()
        {
            const int token = Token();
            // The spelling is copied before Take removes the token, because the opcode is found
            // from it afterwards.
            std::string text = Peek().hasText ? Peek().text : std::string();
            Take(token);
            auto instruction = std::make_unique<VertexInstruction>();
            instruction->opcode = LookupOpcode(token, text);
            auto& ops = instruction->operands;
            switch (token)
            {
            case kVtARLINST:
                ops.push_back(std::make_unique<Operand>());
                ops.back()->symbol = Lookup(Take(kVtIDENTIFIER));
                // ARL must name the components it writes, while other destinations may leave the
                // mask out. Whether the name really is an address register is not checked here.
                ops.back()->swizzle = WriteMask(true);
                Take(kVtCOMMA);
                ops.push_back(SourceOperand(false));
                break;
            case kVtVECTORINST:
                ops.push_back(DestinationOperand());
                Take(kVtCOMMA);
                ops.push_back(SourceOperand(false));
                break;
            case kVtSCALARINST:
                ops.push_back(DestinationOperand());
                Take(kVtCOMMA);
                ops.push_back(SourceOperand(true));
                break;
            case kVtBINSCINST:
                ops.push_back(DestinationOperand());
                Take(kVtCOMMA);
                ops.push_back(SourceOperand(true));
                Take(kVtCOMMA);
                ops.push_back(SourceOperand(true));
                break;
            case kVtBININST:
                ops.push_back(DestinationOperand());
                Take(kVtCOMMA);
                ops.push_back(SourceOperand(false));
                Take(kVtCOMMA);
                ops.push_back(SourceOperand(false));
                break;
            case kVtTRIINST:
                ops.push_back(DestinationOperand());
                for (int i = 0; i < 3; ++i)
                {
                    Take(kVtCOMMA);
                    ops.push_back(SourceOperand(false));
                }
                break;
            case kVtSWZINST:
            {
                ops.push_back(DestinationOperand());
                Take(kVtCOMMA);
                // SWZ reads a bare register with no sign or ordinary swizzle, since both are
                // expressed by the four components that follow.
                ops.push_back(SourceRegister());
                Take(kVtCOMMA);
                std::string swizzle;
                // Each component adds a sign or space and one character, and commas join them, so
                // the string has 4 * 2 + 3 = 11 characters. Counting from 0, component i has its
                // sign at 3 * i and its letter or digit at 3 * i + 1, which code reading the
                // string can rely on.
                for (int i = 0; i < 4; ++i)
                {
                    if (i)
                    {
                        Take(kVtCOMMA);
                        swizzle.push_back(',');
                    }
                    swizzle.push_back(OptionalSign() ? '-' : ' ');
                    if (Accept(kVtZEROTOKEN))
                        swizzle.push_back('0');
                    else if (Accept(kVtONETOKEN))
                        swizzle.push_back('1');
                    else
                        swizzle.push_back(Take(kVtCOMPONENT)[0]);
                }
                ops.back()->swizzle = swizzle;
                break;
            }
            default: SyntaxError();
            }
            // Ownership passes to the context only once all operands are parsed; a syntax error
            // before this point frees the unfinished instruction.
            context->instructions.push_back(instruction.release());
        }

        // writeMask ::= DOT component{1..4}; optional unless required.
        std::string WriteMask(bool required)
        {
            if (!Is(kVtDOT))
            {
                if (required)
                    SyntaxError();
                return {};
            }
            Take(kVtDOT);
            std::string mask;
            mask.push_back(Take(kVtCOMPONENT)[0]);
            // One DOT is enough for the whole mask, because the scanner stays in its member state
            // and delivers the letters as separate COMPONENT tokens.
            while (mask.size() < 4 && Is(kVtCOMPONENT))
                mask.push_back(Take(kVtCOMPONENT)[0]);
            return mask;
        }

        std::unique_ptr<Operand> DestinationOperand()
        {
            auto op = std::make_unique<Operand>();
            if (Is(kVtRESULTTOKEN))
                op->symbol = ShareInline(ResultBinding());
            else
                op->symbol = Lookup(Take(kVtIDENTIFIER));
            op->swizzle = WriteMask(false);
            return op;
        }

        std::unique_ptr<Operand> SourceOperand(bool scalar)
        {
            // The sign seen here is one standing apart from a number. "-R0" sets negate, while
            // "-2.0" is a single FLOAT whose literal is already negative and leaves negate at 0.
            bool negate = OptionalSign();
            std::unique_ptr<Operand> op = SourceRegister();
            op->negate = negate ? 1 : 0;
            if (scalar)
            {
                // Scalar operations need exactly one component, so leaving out the selector is a
                // syntax error rather than a default to x.
                Take(kVtDOT);
                op->swizzle.push_back(Take(kVtCOMPONENT)[0]);
            }
            else if (Accept(kVtDOT))
            {
                op->swizzle.push_back(Take(kVtCOMPONENT)[0]);
                // A swizzle has one component or four. After a second letter two more are
                // required, so ".x" and ".xyzw" pass and ".xy" is a syntax error. A single letter
                // is stored as one character and not repeated.
                if (Is(kVtCOMPONENT))
                    for (int i = 0; i < 3; ++i)
                        op->swizzle.push_back(Take(kVtCOMPONENT)[0]);
            }
            return op;
        }

        // srcReg ::= establishedName | vtxAttribBinding | progParamReg
        std::unique_ptr<Operand> SourceRegister()
        {
            auto op = std::make_unique<Operand>();
            switch (Token())
            {
            case kVtIDENTIFIER:
            {
                op->symbol = Lookup(Take(kVtIDENTIFIER));
                if (Accept(kVtOPSQ))
                {
                    // "c[5]" gives offset 5 without an address. "c[A0.x+5]" and "c[A0.x-5]" give
                    // the address operand with offsets 5 and -5, and "c[A0.x]" leaves the offset
                    // at 0. Looking up the address register also counts as a use of it.
                    auto relative = std::make_unique<RelativeAddress>();
                    if (Is(kVtINTEGER))
                        relative->offset = Integer();
                    else
                    {
                        relative->address = std::make_unique<Operand>();
                        relative->address->symbol = Lookup(Take(kVtIDENTIFIER));
                        Take(kVtDOT);
                        relative->address->swizzle.push_back(Take(kVtCOMPONENT)[0]);
                        if (Accept(kVtPLUS))
                            relative->offset = Integer();
                        else if (Accept(kVtMINUS))
                            relative->offset = -Integer();
                    }
                    Take(kVtCLSQ);
                    op->relative = std::move(relative);
                }
                return op;
            }
            case kVtVERTEX: op->symbol = ShareInline(AttribBinding()); return op;
            case kVtSTATE: op->symbol = ShareInline(StateItem(false)); return op;
            case kVtPROGRAM: op->symbol = ShareInline(ProgramItem(false, true)); return op;
            case kVtOPBRACE:
            {
                // Each written literal makes a new symbol with one use; equal literals are not
                // merged here as inline bindings are by ShareInline.
                ProgramSymbol* s = ConstVector();
                s->useCount = 1;
                context->symbols.push_back(s);
                op->symbol = s;
                return op;
            }
            case kVtINTEGER:
            case kVtFLOAT:
            {
                const float v = FloatConstant();
                ProgramSymbol* s = NewSymbol(kScLiteral, kBkScalarConstant);
                for (float& x : s->value)
                    x = v;
                s->useCount = 1;
                context->symbols.push_back(s);
                op->symbol = s;
                return op;
            }
            default: SyntaxError();
            }
        }

        // paramConstVector: a braced list of one to four signed constants, completed as (a, 0, 0, 1).
        ProgramSymbol* ConstVector()
        {
            Take(kVtOPBRACE);
            // Components that are not written keep these defaults, so {1, 2} becomes (1, 2, 0, 1).
            // A fifth value fails, because after four the closing brace is required.
            float v[4] = {0, 0, 0, 1};
            v[0] = SignedFloatConstant();
            for (int i = 1; i < 4 && Accept(kVtCOMMA); ++i)
                v[i] = SignedFloatConstant();
            Take(kVtCLBRACE);
            ProgramSymbol* s = NewSymbol(kScLiteral, kBkVector);
            std::memcpy(s->value, v, sizeof v);
            return s;
        }

        // paramConstDecl ::= signedFloatConstant | paramConstVector
        ProgramSymbol* ParamConstDecl()
        {
            // The braces change the meaning: a bare 0.5 fills all four components, while {0.5} is
            // completed to (0.5, 0, 0, 1).
            if (Is(kVtOPBRACE))
                return ConstVector();
            const float v = SignedFloatConstant();
            ProgramSymbol* s = NewSymbol(kScLiteral, kBkScalarConstant);
            for (float& x : s->value)
                x = v;
            return s;
        }

        // Without brackets the index is 0, so "texcoord" and "texcoord[0]" compare equal in
        // ShareInline and lead to one symbol.
        void OptTexCoordNum(ProgramSymbol* s)
        {
            s->index = 0;
            if (Accept(kVtOPSQ))
            {
                s->index = Integer();
                Take(kVtCLSQ);
            }
        }

        // optFaceType: front 1, back 0, none 1.
        void OptFace(ProgramSymbol* s)
        {
            // New symbols already have the front flag, so only the back has to change something; a
            // written front is consumed without effect.
            if (Accept(kVtBACK))
                s->flags &= uint8_t(~kSymFrontFace);
            else
                Accept(kVtFRONT);
        }

        ProgramSymbol* AttribBinding()
        {
            Take(kVtVERTEX);
            Take(kVtDOT);
            std::unique_ptr<ProgramSymbol> s(NewSymbol(kScAttribute, kBkNone));
            switch (Token())
            {
            case kVtPOSITION: Take(kVtPOSITION); s->kind = kBkPosition; break;
            case kVtWEIGHT:
            case kVtMATRIXINDEX:
                // The kind is chosen while the word is still the next token; once it is taken the
                // two cases can no longer be told apart.
                s->kind = Is(kVtWEIGHT) ? kBkWeight : kBkMatrixIndex;
                Take(Token());
                s->index = 0;
                if (Accept(kVtOPSQ))
                {
                    s->index = Integer();
                    Take(kVtCLSQ);
                }
                break;
            case kVtNORMAL: Take(kVtNORMAL); s->kind = kBkNormal; break;
            case kVtCOLOR:
                Take(kVtCOLOR);
                s->kind = kBkColour;
                if (Accept(kVtSECONDARY))
                    s->kind = kBkSecondaryColour;
                else
                    Accept(kVtPRIMARY);
                break;
            case kVtFOGCOORD: Take(kVtFOGCOORD); s->kind = kBkFogCoord; break;
            case kVtTEXCOORD:
                Take(kVtTEXCOORD);
                s->kind = kBkTexCoord;
                OptTexCoordNum(s.get());
                break;
            case kVtATTRIBUTE:
                Take(kVtATTRIBUTE);
                s->kind = kBkGenericAttribute;
                // A generic attribute has no default number, so the brackets are required here,
                // unlike those of the weights and texture coordinates.
                Take(kVtOPSQ);
                s->index = Integer();
                Take(kVtCLSQ);
                break;
            default: SyntaxError();
            }
            return s.release();
        }

        ProgramSymbol* ResultBinding()
        {
            Take(kVtRESULTTOKEN);
            Take(kVtDOT);
            std::unique_ptr<ProgramSymbol> s(NewSymbol(kScResult, kBkNone));
            switch (Token())
            {
            case kVtPOSITION: Take(kVtPOSITION); s->kind = kBkResultPosition; break;
            case kVtCOLOR:
                Take(kVtCOLOR);
                // The face comes before primary or secondary, so "result.color.back.secondary" is
                // accepted and the reverse order is not.
                OptFace(s.get());
                s->kind = kBkResultColour;
                if (Accept(kVtSECONDARY))
                    s->kind = kBkResultSecondaryColour;
                else
                    Accept(kVtPRIMARY);
                break;
            case kVtFOGCOORD: Take(kVtFOGCOORD); s->kind = kBkResultFogCoord; break;
            case kVtPOINTSIZE: Take(kVtPOINTSIZE); s->kind = kBkResultPointSize; break;
            case kVtTEXCOORD:
                Take(kVtTEXCOORD);
                s->kind = kBkResultTexCoord;
                OptTexCoordNum(s.get());
                break;
            case kVtCLIP:
                Take(kVtCLIP);
                s->kind = kBkResultClip;
                Take(kVtOPSQ);
                s->index = Integer();
                Take(kVtCLSQ);
                break;
            default: SyntaxError();
            }
            return s.release();
        }

        // optionalLightHint ::= EQUALS OPBRACE HINT IDENTIFIER INTEGER CLBRACE | (empty); read and ignored.
        void OptionalLightHint()
        {
            // All four tokens are checked before any is taken, because a parameter hint also
            // starts with an equals sign, a brace and "hint:". There the fourth token is DIRECT
            // instead of an identifier, so nothing is consumed and OptionalParamHint can read it.
            if (Token(0) == kVtEQUALS && Token(1) == kVtOPBRACE && Token(2) == kVtHINT && Token(3) == kVtIDENTIFIER)
            {
                Take(kVtEQUALS);
                Take(kVtOPBRACE);
                Take(kVtHINT);
                Take(kVtIDENTIFIER);
                Take(kVtINTEGER);
                Take(kVtCLBRACE);
            }
        }

        // stateMatrixItem after "state.": MATRIX DOT name modifier.
        void MatrixItem(ProgramSymbol* s)
        {
            Take(kVtDOT);
            switch (Token())
            {
            case kVtMODELVIEW:
                Take(kVtMODELVIEW);
                s->kind = kBkMatrixModelview;
                s->index = 0;
                if (Accept(kVtOPSQ))
                {
                    s->index = Integer();
                    Take(kVtCLSQ);
                }
                break;
            case kVtPROJECTION: Take(kVtPROJECTION); s->kind = kBkMatrixProjection; break;
            case kVtMVP: Take(kVtMVP); s->kind = kBkMatrixMvp; break;
            case kVtTEXTURE:
                Take(kVtTEXTURE);
                s->kind = kBkMatrixTexture;
                OptTexCoordNum(s);
                break;
            case kVtPALETTE:
            case kVtPROGRAM:
                s->kind = Is(kVtPALETTE) ? kBkMatrixPalette : kBkMatrixProgram;
                Take(Token());
                Take(kVtOPSQ);
                s->index = Integer();
                Take(kVtCLSQ);
                break;
            default: SyntaxError();
            }
            // The modifier tokens include their dot, so no DOT is taken here, and a following
            // ".row" still starts with its own. At most one modifier is read; the combination of
            // both has its own word.
            if (Accept(kVtINVERSE))
                s->matrixModifier = 1;
            else if (Accept(kVtTRANSPOSE))
                s->matrixModifier = 2;
            else if (Accept(kVtINVTRANS))
                s->matrixModifier = 3;
        }

        // "state." items; multiple: a matrix may stand whole or as a row range, and the influence range is allowed.
        ProgramSymbol* StateItem(bool multiple)
        {
            Take(kVtSTATE);
            Take(kVtDOT);
            std::unique_ptr<ProgramSymbol> s(NewSymbol(kScState, kBkNone));
            switch (Token())
            {
            case kVtMATERIAL:
            {
                Take(kVtMATERIAL);
                OptFace(s.get());
                Take(kVtDOT);
                static const int kinds[] = {kBkMaterialAmbient, kBkMaterialDiffuse, kBkMaterialSpecular,
                                            kBkMaterialEmission, kBkMaterialShininess};
                static const int tokens[] = {kVtAMBIENT, kVtDIFFUSE, kVtSPECULAR, kVtEMISSION, kVtSHININESS};
                int i = 0;
                // The two tables run in parallel: the position of the matching token selects the
                // kind. Reaching 5 means that the word is no material property.
                while (i < 5 && !Is(tokens[i]))
                    ++i;
                if (i == 5)
                    SyntaxError();
                Take(tokens[i]);
                s->kind = kinds[i];
                break;
            }
            case kVtLIGHT:
                Take(kVtLIGHT);
                Take(kVtOPSQ);
                s->index = Integer();
                Take(kVtCLSQ);
                Take(kVtDOT);
                switch (Token())
                {
                case kVtAMBIENT: s->kind = kBkLightAmbient; break;
                case kVtDIFFUSE: s->kind = kBkLightDiffuse; break;
                case kVtSPECULAR: s->kind = kBkLightSpecular; break;
                case kVtPOSITION: s->kind = kBkLightPosition; break;
                case kVtATTENUATION: s->kind = kBkLightAttenuation; break;
                case kVtHALF: s->kind = kBkLightHalf; break;
                case kVtSPOT:
                    Take(kVtSPOT);
                    Take(kVtDOT);
                    // DIRECTION is only checked and not taken, because the common Take after the
                    // switch consumes the last word in each case.
                    if (!Is(kVtDIRECTION))
                        SyntaxError();
                    s->kind = kBkLightSpotDirection;
                    break;
                default: SyntaxError();
                }
                Take(Token());
                OptionalLightHint();
                break;
            case kVtLIGHTMODEL:
                Take(kVtLIGHTMODEL);
                if (Accept(kVtFRONT))
                {
                    Take(kVtDOT);
                    Take(kVtSCENECOLOR);
                    s->kind = kBkLightModelSceneFront;
                }
                else if (Accept(kVtBACK))
                {
                    Take(kVtDOT);
                    Take(kVtSCENECOLOR);
                    s->kind = kBkLightModelSceneBack;
                }
                else
                {
                    Take(kVtDOT);
                    if (Accept(kVtAMBIENT))
                        s->kind = kBkLightModelAmbient;
                    else
                    {
                        // A scene colour without a face means the front one, so
                        // "state.lightmodel.scenecolor" and "state.lightmodel.front.scenecolor"
                        // give the same kind.
                        Take(kVtSCENECOLOR);
                        s->kind = kBkLightModelSceneFront;
                    }
                }
                break;
            case kVtLIGHTPROD:
                Take(kVtLIGHTPROD);
                Take(kVtOPSQ);
                s->index = Integer();
                Take(kVtCLSQ);
                OptFace(s.get());
                Take(kVtDOT);
                if (Accept(kVtAMBIENT))
                    s->kind = kBkLightProdAmbient;
                else if (Accept(kVtDIFFUSE))
                    s->kind = kBkLightProdDiffuse;
                else
                {
                    Take(kVtSPECULAR);
                    s->kind = kBkLightProdSpecular;
                }
                OptionalLightHint();
                break;
            case kVtTEXGEN:
            {
                Take(kVtTEXGEN);
                OptTexCoordNum(s.get());
                Take(kVtDOT);
                if (Accept(kVtEYE))
                    s->kind = kBkTexGenEye;
                else
                {
                    Take(kVtOBJECT);
                    s->kind = kBkTexGenObject;
                }
                Take(kVtDOT);
                const std::string coord = Take(kVtTEXGENCOORD);
                // The scanner delivers only q, r, s and t here, so the letter left over after the
                // three tests is q, giving s, t, r, q the numbers 0 to 3.
                s->texGenCoord = uint8_t(coord[0] == 's' ? 0 : coord[0] == 't' ? 1 : coord[0] == 'r' ? 2 : 3);
                break;
            }
            case kVtFOG:
                Take(kVtFOG);
                Take(kVtDOT);
                if (Accept(kVtCOLOR))
                    s->kind = kBkFogColour;
                else
                {
                    Take(kVtPARAMS);
                    s->kind = kBkFogParams;
                }
                break;
            case kVtCLIP:
                Take(kVtCLIP);
                Take(kVtOPSQ);
                s->index = Integer();
                Take(kVtCLSQ);
                Take(kVtDOT);
                Take(kVtPLANE);
                s->kind = kBkClipPlane;
                break;
            case kVtPOINT:
                Take(kVtPOINT);
                Take(kVtDOT);
                if (Accept(kVtSIZETOKEN))
                    s->kind = kBkPointSize;
                else
                {
                    Take(kVtATTENUATION);
                    s->kind = kBkPointAttenuation;
                }
                break;
            case kVtMATRIX:
                Take(kVtMATRIX);
                // Two tokens are examined first, so that for other matrices the dot is still there
                // for MatrixItem. For the influence range the row fields hold the two bounds in
                // the brackets.
                if (multiple && Token(0) == kVtDOT && Token(1) == kVtINFLUENCE)
                {
                    Take(kVtDOT);
                    Take(kVtINFLUENCE);
                    Take(kVtOPSQ);
                    s->category = kScInfluence;
                    s->kind = kBkInfluence;
                    s->firstRow = Integer();
                    Take(kVtRANGETOKEN);
                    s->lastRow = Integer();
                    Take(kVtCLSQ);
                    break;
                }
                MatrixItem(s.get());
                // A single parameter holds one vector, so a row must be chosen. Where several are
                // allowed, ".row[1]" gives rows 1 to 1, ".row[0..2]" gives 0 to 2, and a matrix
                // without a row gives all four, 0 to 3.
                if (!multiple || (Token(0) == kVtDOT && Token(1) == kVtROW))
                {
                    Take(kVtDOT);
                    Take(kVtROW);
                    Take(kVtOPSQ);
                    s->firstRow = s->lastRow = Integer();
                    if (multiple && Accept(kVtRANGETOKEN))
                        s->lastRow = Integer();
                    Take(kVtCLSQ);
                }
                else
                {
                    s->firstRow = 0;
                    s->lastRow = 3;
                }
                break;
            default: SyntaxError();
            }
            return s.release();
        }

        // program.env[...] and program.local[...]; multiple allows a range, single a local's assignment.
        ProgramSymbol* ProgramItem(bool multiple, bool allowAssign)
        {
            Take(kVtPROGRAM);
            Take(kVtDOT);
            std::unique_ptr<ProgramSymbol> s(NewSymbol(kScLocal, kBkVector));
            if (Accept(kVtENV))
                s->category = kScEnv;
            else
                Take(kVtLOCAL);
            Take(kVtOPSQ);
            // The number in the brackets goes into the row fields and index stays -1. local[4]
            // gives 4 and 4, and local[0..3] gives 0 and 3 where a range is allowed.
            s->firstRow = s->lastRow = Integer();
            if (multiple && Accept(kVtRANGETOKEN))
                s->lastRow = Integer();
            Take(kVtCLSQ);
            // optLocalParamAssign, told from a parameter hint by the HINT after the brace.
            if (!multiple && allowAssign && s->category == kScLocal && Is(kVtEQUALS) &&
                !(Token(1) == kVtOPBRACE && Token(2) == kVtHINT))
                LocalAssign(s.get());
            return s.release();
        }

        void LocalAssign(ProgramSymbol* s)
        {
            Take(kVtEQUALS);
            if (Is(kVtOPBRACE))
            {
                std::unique_ptr<ProgramSymbol> v(ConstVector());
                std::memcpy(s->value, v->value, sizeof s->value);
            }
            else
            {
                // A scalar fills all four components. It is read without a separate sign, so a
                // minus has to touch its digits.
                const float v = FloatConstant();
                for (float& x : s->value)
                    x = v;
            }
        }

        // paramMultipleItem ::= stateMultipleItem | programMultipleItem | paramConstDecl
        ProgramSymbol* ParamMultipleItem()
        {
            if (Is(kVtSTATE))
                return StateItem(true);
            if (Is(kVtPROGRAM))
                return ProgramItem(true, false);
            return ParamConstDecl();
        }

        int OptionalParamHint()
        {
            // Nothing is consumed unless all three tokens match, so a declaration without a hint
            // simply yields 0. ProgramItem makes the same check to leave a hint after a local
            // parameter for this method.
            if (!(Token(0) == kVtEQUALS && Token(1) == kVtOPBRACE && Token(2) == kVtHINT))
                return 0;
            Take(kVtEQUALS);
            Take(kVtOPBRACE);
            Take(kVtHINT);
            int hints = 0;
            do
            {
                Take(kVtDIRECT);
                hints |= kHintDirect;
            } while (Accept(kVtCOMMA));
            Take(kVtCLBRACE);
            return hints;
        }

        void ParamStatement()
        {
            Take(kVtPARAM);
            const std::string name = Take(kVtIDENTIFIER);
            if (Accept(kVtOPSQ))
            {
                int size = 0;
                if (Is(kVtINTEGER))
                    size = Integer();
                Take(kVtCLSQ);
                Take(kVtEQUALS);
                Take(kVtOPBRACE);
                // The first item becomes the array's symbol and later items hang on its nextInit
                // chain. The smart pointer on the head thus owns the whole list, and a syntax
                // error in a later item frees them all.
                std::unique_ptr<ProgramSymbol> first(ParamMultipleItem());
                ProgramSymbol* last = first.get();
                while (Accept(kVtCOMMA))
                {
                    last->nextInit = ParamMultipleItem();
                    last = last->nextInit;
                }
                Take(kVtCLBRACE);
                first->hints = OptionalParamHint();
                // Name, hints and size go to the head only. "PARAM m[5] = { state.matrix.mvp,
                // program.local[0] }" yields a head for matrix rows 0 to 3 with arraySize 5,
                // followed by local 0. Empty brackets store the size 0, which differs from the -1
                // of a parameter that is no array.
                Name(first.get(), name);
                first->arraySize = size;
                context->symbols.push_back(first.release());
                return;
            }
            Take(kVtEQUALS);
            std::unique_ptr<ProgramSymbol> s;
            if (Is(kVtSTATE))
                s.reset(StateItem(false));
            else if (Is(kVtPROGRAM))
                s.reset(ProgramItem(false, true));
            else
                s.reset(ParamConstDecl());
            s->hints = OptionalParamHint();
            Name(s.get(), name);
            context->symbols.push_back(s.release());
        }

        void AttribStatement()
        {
            Take(kVtATTRIB);
            const std::string name = Take(kVtIDENTIFIER);
            Take(kVtEQUALS);
            // Declaring an attribute does not count as a use. The count rises when the name is
            // looked up or an inline binding is matched to this symbol.
            std::unique_ptr<ProgramSymbol> s(AttribBinding());
            Name(s.get(), name);
            context->symbols.push_back(s.release());
        }

        void OutputStatement()
        {
            Take(kVtOUTPUT);
            const std::string name = Take(kVtIDENTIFIER);
            Take(kVtEQUALS);
            std::unique_ptr<ProgramSymbol> s(ResultBinding());
            Name(s.get(), name);
            context->symbols.push_back(s.release());
        }

        void AliasStatement()
        {
            Take(kVtALIAS);
            const std::string name = Take(kVtIDENTIFIER);
            Take(kVtEQUALS);
            ProgramSymbol* target = Lookup(Take(kVtIDENTIFIER));
            // An alias is not a use of what it names.
            target->AddUse(-1);
            ProgramSymbol* s = NewSymbol(kScAlias, kBkNone);
            Name(s, name);
            // The ownership flag stays clear, because the target is in the context's list and is
            // freed from there. The target was found by Lookup, so it is older than the alias and
            // the chain leads back to earlier symbols.
            s->aliasOf = target;
            context->symbols.push_back(s);
        }

        // TEMP and ADDRESS lists: appended in reverse order of the text, as the right-recursive list builds them.
        void NameList(int category)
        {
            Take(Token());
            std::vector<ProgramSymbol*> list;
            // The new symbols are held by plain pointers until the whole list has been read. A
            // missing name after a comma stops the parse by an exception, and they have to be
            // freed on that way out.
            try
            {
                do
                {
                    ProgramSymbol* s = NewSymbol(kScUnknown, kBkNone);
                    list.push_back(s);
                    Name(s, Take(kVtIDENTIFIER));
                } while (Accept(kVtCOMMA));
            }
            catch (...)
            {
                for (ProgramSymbol* s : list)
                    delete s;
                throw;
            }
            // "TEMP a, b, c" enters the list as c, b, a. A back end that walks the symbols in
            // order sees them so, which makes the order part of what the parser hands over.
            for (auto it = list.rbegin(); it != list.rend(); ++it)
            {
                (*it)->category = category;
                context->symbols.push_back(*it);
            }
        }
    };

    VertexProgramParser::VertexProgramParser(MemoryFile& input) : m_impl(std::make_unique<Impl>(input)) {}
    // Defined here because destroying the unique_ptr needs the complete Impl, which the header
    // only declares.
    VertexProgramParser::~VertexProgramParser() = default;

    // Runs the grammar once and fills the caller's context, which owns the result afterwards.
    // After a failure the context still holds the symbols, instructions and messages gathered up
    // to that point.
    bool VertexProgramParser::ParseOnly(const PooledString& sourceName, const PooledString& programName,
                                        VertexProgram& program, ProgramParseContext& context)
    {
        Impl& impl = *m_impl;
        context.program = &program;
        context.sourceName = sourceName;
        context.programName = programName;
        impl.context = &context;
        // A parse that stopped early leaves unread tokens in the queue; they must not become the
        // start of the next one.
        impl.ahead.clear();
        impl.line = 1;
        // Every parse starts in the initial scanner state with an empty state stack.
        impl.scanner = std::make_unique<vpFlexLexer>(impl.input, program);
        try
        {
            impl.ProgramDefinition();
        }
        catch (const VpStop&)
        {
            // The message was reported before the exception was thrown, so only the flag is set.
            context.failed = true;
        }
        catch (const FlexLexer::Fatal& fatal)
        {
            // The scanner's own failures have not been reported yet. The line given is that of the
            // last token taken, since the failing token did not reach the queue.
            impl.Report(true, "%s", fatal.what());
            context.failed = true;
        }
        catch (const std::bad_alloc&)
        {
            impl.Report(true, "out of memory");
            context.failed = true;
        }
        impl.scanner.reset();
        // The context belongs to the caller and may be gone soon after, so no pointer to it is
        // kept.
        impl.context = nullptr;
        return !context.failed;
    }

    // Parses the text, then drives the program through fixed steps: name, options, registers,
    // vertex type, and at last the code. The registers must come before GenerateText, because the
    // operands reach their registers through the symbols.
    bool VertexProgramParser::Parse(const PooledString& sourceName, const PooledString& programName,
                                    VertexProgram& program)
    {
        // The symbols and instructions live only until this method returns, so a pointer to one
        // that the program kept beyond that would dangle.
        ProgramParseContext context;
        if (!ParseOnly(sourceName, programName, program, context))
            return false;
        program.SetName(programName);
        if (!program.SetOptions(context.options))
            return false;
        // The symbol list travels as an untyped pointer. The receiver must treat it as a pointer
        // to a std::vector of ProgramSymbol pointers, so changing the type of that member means
        // changing the back ends too.
        if (!program.AllocateRegisters(&context.symbols, context.hasNative))
        {
            ReportGfxDiagnostic(ComposeGfxDiagnostic(sourceName.Text(), programName.Text(), 0,
                                                     "The program's registers could not be assigned.")
                                    .c_str());
            return false;
        }
        // The layout named in the text is used only if the program has no vertex type yet. A name
        // that matches no predefined layout leaves the program without one, and no message is
        // given at this place.
        if (!program.GetVertexType() && !context.vertexFormat.IsEmpty())
        {
            for (int layout = 0; layout < VertexType::kPredefinedCount; ++layout)
            {
                const char* name = PredefinedVertexLayoutName(layout);
                if (name && std::strcmp(name, context.vertexFormat.Text()) == 0)
                {
                    VertexType* type = NewPredefinedVertexType(layout);
                    program.SetVertexType(type);
                    // Gives back the reference this method got from creating the type; the program
                    // has to hold its own to keep it.
                    if (type)
                        type->Release();
                    break;
                }
            }
        }
        bool ok;
        if (!context.hasNative)
        {
            // A vector of derived pointers does not convert to a vector of base pointers, so the
            // pointers are copied. The instructions still belong to the context.
            std::vector<Instruction*> instructions(context.instructions.begin(), context.instructions.end());
            // The program is realised only if its text could be generated.
            ok = program.GenerateText(instructions) && program.Realise();
        }
        else
            ok = program.LoadNative(programName, context.nativeText.c_str());
        if (!ok)
            ReportGfxDiagnostic(ComposeGfxDiagnostic(sourceName.Text(), programName.Text(), 0,
                                                     "The program could not be compiled for the device.")
                                    .c_str());
        return ok;
    }

    bool ParseVertexProgramLanguage(VertexProgram& program, MemoryFile& preprocessed, const PooledString& name,
                                    const PooledString& sourceName)
    {
        VertexProgramParser parser(preprocessed);
        // The two names change places: this function receives the program's name first, while
        // Parse expects the source name first. Both have the same type, so the compiler would not
        // notice a mix-up.
        return parser.Parse(sourceName, name, program);
    }

    const char* VertexOpcodeName(int opcode)
    {
        // Indexed by the opcode, so the entries must follow the order of VertexOpcode. CRS has no
        // entry of its own and shows as "XPD".
        static const char* const names[kVertexOpcodeCount] = {
            "ERROR", "ABS", "ADD", "ARL", "DP3", "DP4", "DPH", "DST", "EX2", "EXP", "FLR", "FRC",
            "LG2", "LIT", "LOG", "LRP", "MAD", "MAX", "MIN", "MOV", "MUL", "NRM", "POW", "RCP",
            "RSQ", "SGE", "SGN", "SLT", "SUB", "SWZ", "XPD", "m3x2", "m3x3", "m3x4", "m4x3", "m4x4"};
        return opcode >= 0 && opcode < kVertexOpcodeCount ? names[opcode] : "?";
    }
}
