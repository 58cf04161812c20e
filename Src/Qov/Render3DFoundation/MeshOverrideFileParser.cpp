/*
 * Turns a mesh override text into changes on an IndexedMeshDefinition. ApplyMeshOverrideText wraps
 * the bytes in a MemoryFile and runs Parse, which pulls tokens from Scan through Next; the parser
 * decides on that single lookahead token, and Shift accepts it and fetches the following one. The
 * lexer keeps a stack of modes, so the brackets and quotes already scanned decide how the next
 * word is read. A block is collected first and handed to the definition at its closing brace, so a
 * syntax error inside it usually costs one entry, and blocks already finished stay applied.
 */
#include "Qov/Render3DFoundation/MeshOverrideFileParser.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Run/Log.h"
#include "Qov/KernelStandard/Text/CharTables.h"
#include "Qov/Render3DFoundation/IndexedMeshDefinition.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qov
{
    namespace
    {
        // Indexed by token number, so the order must follow MeshOverrideToken. A token added to
        // the enum without a name here leaves a null entry at the end, and the names after an
        // insertion would shift by one.
        const char* const kMfTokenNames[kMfTokenCount] = {
            "end of file", "AMBIENT", "AMOUNT", "ASSIGN", "BLEND", "BLOCKEND", "BLOCKSTART", "BOOL", "CLP",
            "DIFFUSE", "DYNAMICINDEX", "DYNAMICVERT", "EMISSIVE", "FLOAT", "HWANIMFLOAT", "INT", "MAT", "MESH",
            "NAME", "OPACITY", "OPP", "RENAME", "SEP", "SHININESS", "SPECULAR", "STRING", "SWANIM", "SWLIGHT",
            "TEX", "TWOSIDED", "VERSION"};

        // Several spellings may share one token: "dynVert", "dynamicVertex" and "dynamicVertices"
        // all give kMfDynamicVert. Scan compares whole words, so the order of the entries does not
        // matter.
        struct MfKeyword
        {
            const char* text;
            int token;
        };
        // Spelled exactly: other letter cases are plain words.
        const MfKeyword kMfKeywords[] = {
            {"ambient", kMfAmbient}, {"amount", kMfAmount}, {"blend", kMfBlend}, {"diffuse", kMfDiffuse},
            {"dynIndx", kMfDynamicIndex}, {"dynamicIndex", kMfDynamicIndex}, {"dynamicIndices", kMfDynamicIndex},
            {"dynVert", kMfDynamicVert}, {"dynamicVertex", kMfDynamicVert}, {"dynamicVertices", kMfDynamicVert},
            {"emissive", kMfEmissive}, {"hwAnimFloat", kMfHwAnimFloat}, {"hardwareAnimFloat", kMfHwAnimFloat},
            {"mat", kMfMat}, {"Material", kMfMat}, {"mesh", kMfMesh}, {"meshData", kMfMesh}, {"name", kMfName},
            {"opacity", kMfOpacity}, {"rename", kMfRename}, {"shininess", kMfShininess}, {"specular", kMfSpecular},
            {"swAnim", kMfSwAnim}, {"softwareAnim", kMfSwAnim}, {"softwareAnimation", kMfSwAnim},
            {"swLight", kMfSwLight}, {"softwareLight", kMfSwLight}, {"softwareLighting", kMfSwLight},
            {"tex", kMfTex}, {"Texture", kMfTex}, {"twoSided", kMfTwoSided}, {"ver", kMfVersion},
            {"version", kMfVersion}};

        struct MfNamedValue
        {
            const char* name;
            int value;
        };
        // Spellings with and without underscores carry the same value, so "srcAlpha" and
        // "src_Alpha" both give 4. A value must stay equal across its two entries.
        const MfNamedValue kMfSourceFactors[] = {
            {"zero", 0}, {"one", 1}, {"dstColor", 2}, {"oneMinusDstColor", 3}, {"srcAlpha", 4},
            {"oneMinusSrcAlpha", 5}, {"dstAlpha", 6}, {"oneMinusDstAlpha", 7}, {"srcAlphaSaturate", 8},
            {"dst_Color", 2}, {"one_Minus_Dst_Color", 3}, {"src_Alpha", 4}, {"one_Minus_Src_Alpha", 5},
            {"dst_Alpha", 6}, {"one_Minus_Dst_Alpha", 7}, {"src_Alpha_Saturate", 8}};
        const MfNamedValue kMfDestinationFactors[] = {
            {"zero", 0}, {"one", 1}, {"srcColor", 2}, {"oneMinusSrcColor", 3}, {"srcAlpha", 4},
            {"oneMinusSrcAlpha", 5}, {"dstAlpha", 6}, {"oneMinusDstAlpha", 7}, {"src_Color", 2},
            {"one_Minus_Src_Color", 3}, {"src_Alpha", 4}, {"one_Minus_Src_Alpha", 5}, {"dst_Alpha", 6},
            {"one_Minus_Dst_Alpha", 7}};
        const MfNamedValue kMfTextureSlots[] = {
            {"ambient", 0}, {"diffuse", 1}, {"specular", 2}, {"shine", 3}, {"shinstrength", 4}, {"selfillum", 5},
            {"opacity", 6}, {"filtercolor", 7}, {"bump", 8}, {"reflect", 9}, {"refract", 10}, {"displacement", 11},
            {"lookup0", 12}, {"lookup1", 13}, {"lookup2", 14}, {"lookup3", 15}};

        // Returns the value of the first entry whose name matches without regard to letter case.
        // An unknown name is not reported; it silently gives the fallback the caller chose.
        template <size_t N>
        int MfLookUp(const MfNamedValue (&table)[N], const char* name, int otherwise)
        {
            for (const MfNamedValue& entry : table)
                if (EqualsNoCase(entry.name, name))
                    return entry.value;
            return otherwise;
        }

        bool MfLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
        bool MfDigit(int c) { return c >= '0' && c <= '9'; }
        bool MfWordChar(int c) { return MfLetter(c) || MfDigit(c); }
        // The characters that may continue a text once a letter or underscore has begun it.
        // Spaces, points and slashes let material names and paths come out as one token, while a
        // comma, colon, quote or bracket ends the text.
        bool MfTextChar(int c)
        {
            return MfWordChar(c) || c == ' ' || c == '#' || c == '*' || c == '-' || c == '.' || c == '/' || c == '\\';
        }

        // The position in this array is the index into m_values, m_present and the MeshOverrides
        // arrays, so kMfDynamicVert is entry 2 in each of them. Reordering it would move values to
        // other switches.
        constexpr int kMfSwitchTokens[5] = {kMfSwLight, kMfSwAnim, kMfDynamicVert, kMfDynamicIndex, kMfHwAnimFloat};

        int MfSwitchIndex(int token)
        {
            for (int i = 0; i < 5; ++i)
                if (kMfSwitchTokens[i] == token)
                    return i;
            return -1;
        }

        // Roughly the states below a colour list in the parser's stack: the file, the block and the item.
        constexpr int kMfStatesBelowList = 12;

        LogSource* MeshOverrideLog() { return Log::GetSource("Mesh"); }
    }

    const char* MeshOverrideTokenName(int token)
    {
        return token >= 0 && token < kMfTokenCount ? kMfTokenNames[token] : "unknown token";
    }

    // An unknown source factor falls back to 1, "one". The two factor tables differ: "srcColor"
    // exists only as a destination, so asking for it here gives 1 as well.
    int MeshOverrideSourceFactor(const char* name) { return MfLookUp(kMfSourceFactors, name, 1); }
    // An unknown destination factor falls back to 0, "zero", so two misspelled names together give
    // the pair one and zero.
    int MeshOverrideDestinationFactor(const char* name) { return MfLookUp(kMfDestinationFactors, name, 0); }
    int MeshOverrideTextureSlot(const char* name) { return MfLookUp(kMfTextureSlots, name, -1); }

    // ---- the scanner ----

    void mfFlexLexer::PopMode()
    {
        // An empty stack means the outer mode, so a closing bracket with no open bracket or quote
        // before it ends the whole parse, not just the current item. FatalError must not return
        // here, because pop_back on an empty vector is undefined.
        if (m_modes.empty())
            FatalError("start-condition stack underflow");
        m_modes.pop_back();
    }

    // Takes an optional sign and digits, and becomes a float only when a point is followed by
    // another digit: "0.5" is kMfFloat, "1" is kMfInt, and "1." is kMfInt with the point skipped
    // later as a separator. The difference matters, since version, opacity and amount accept
    // floats only. Scan calls this only when a digit, or a sign with a digit behind it, comes
    // next.
    int mfFlexLexer::Number()
    {
        if (Peek() == '+' || Peek() == '-')
        {
            m_text.push_back(char(Peek()));
            Advance(1);
        }
        TakeRun(MfDigit, &m_text);
        if (Peek() == '.' && MfDigit(Peek(1)))
        {
            m_text.push_back('.');
            Advance(1);
            TakeRun(MfDigit, &m_text);
            return kMfFloat;
        }
        return kMfInt;
    }

    // Loops until it has a token: comments, quotes and separators consume input and go round
    // again. Punctuation and numbers are tested before words, so they are recognised in both
    // modes; only the reading of words and comments depends on the mode.
    int mfFlexLexer::Scan()
    {
        for (;;)
        {
            m_text.clear();
            const int c = Peek();
            if (c < 0)
                return kMfEnd;
            // Comments exist only in the outer mode, because '#', '/' and '*' are ordinary
            // characters inside a text.
            const bool text = InTextMode();
            if (!text && (c == '#' || (c == '/' && Peek(1) == '/')))
            {
                TakeRun([](int ch) { return ch != '\n'; }, nullptr);
                continue;
            }
            if (!text && c == '/' && Peek(1) == '*')
            {
                Advance(2);
                // A block comment that is never closed runs to the end of the input, and the next
                // round returns kMfEnd without an error.
                while (!AtEnd() && !LooksAt("*/"))
                    Advance(1);
                if (!AtEnd())
                    Advance(2);
                continue;
            }
            switch (c)
            {
            case '(':
                Advance(1);
                // The mode changes before the token is returned, so the very next word is already
                // read as text. In tex(diffuse) this makes "diffuse" a kMfString and not the
                // keyword kMfDiffuse.
                PushMode(true);
                return kMfOpp;
            case ')':
                Advance(1);
                PopMode();
                return kMfClp;
            case '"':
                Advance(1);
                // A quote yields no token; it only enters or leaves the text mode. An unclosed
                // quote therefore turns later words into strings until another quote or a closing
                // bracket pops the mode.
                if (text)
                    PopMode();
                else
                    PushMode(true);
                continue;
            case '{': Advance(1); return kMfBlockStart;
            case '}': Advance(1); return kMfBlockEnd;
            case '=': Advance(1); return kMfAssign;
            case ';': Advance(1); return kMfSep;
            default: break;
            }
            if (MfDigit(c) || ((c == '+' || c == '-') && MfDigit(Peek(1))))
                return Number();
            if (!MfLetter(c))
            {
                // Blanks, commas, colons, lone points and signs, and anything else between tokens.
                Advance(1);
                continue;
            }
            if (text)
            {
                TakeRun(MfTextChar, &m_text);
                // Spaces belong to the text, so those before a closing bracket or quote were taken
                // too: "steel )" must still give "steel" to match the material's name.
                while (!m_text.empty() && m_text.back() == ' ')
                    m_text.pop_back();
                return kMfString;
            }
            TakeRun(MfWordChar, &m_text);
            // Joins words across points, so an unquoted steel.onetex is one token. A point with no
            // word character behind it stays out. Keywords are compared only afterwards, which
            // makes a word such as "mat.x" a plain string.
            while (Peek() == '.' && MfWordChar(Peek(1)))
            {
                m_text.push_back('.');
                Advance(1);
                TakeRun(MfWordChar, &m_text);
            }
            if (m_text == "true" || m_text == "false")
            {
                m_bool = m_text == "true";
                return kMfBool;
            }
            for (const MfKeyword& k : kMfKeywords)
                if (m_text == k.text)
                    return k.token;
            return kMfString;
        }
    }

    // ---- the parser ----

    MeshOverrideFileParser::MeshOverrideFileParser(MemoryFile* input) : mfFlexLexer(input) {}

    // Keeps the message and, if logging is on, prints it. The precisions bound the line: 260 for
    // the name, 300 for the text and at most 14 for the line number with its punctuation make 574
    // characters, which fit the buffer.
    void MeshOverrideFileParser::Message(const char* text)
    {
        char line[600];
        if (m_tokenLine == 0)
            std::snprintf(line, sizeof line, "%.260s: %.300s", m_fileName.c_str(), text);
        else
            std::snprintf(line, sizeof line, "%.260s(%u): %.300s", m_fileName.c_str(), m_tokenLine, text);
        m_messages.push_back(line);
        if (m_logging)
            Log::Print(MeshOverrideLog(), "%s\n", line);
    }

    void MeshOverrideFileParser::SyntaxError()
    {
        // The count is set again below even when the message is suppressed, so a run of errors
        // with fewer than four accepted tokens between them gives one message. Tokens dropped by
        // SkipUntil do not count as accepted.
        if (m_quietTokens == 0)
        {
            char text[320];
            if (m_token == kMfString || m_token == kMfFloat || m_token == kMfInt || m_token == kMfBool)
                std::snprintf(text, sizeof text, "Syntax error at %.280s.",
                              m_token == kMfBool ? (m_tokenBool ? "true" : "false") : m_tokenText.c_str());
            else
                std::snprintf(text, sizeof text, "Syntax error at %s.", MeshOverrideTokenName(m_token));
            Message(text);
        }
        // No further message until the parser has taken four tokens again.
        m_quietTokens = 4;
    }

    // Copies the scan result into the lookahead fields. The previous text is overwritten, so
    // callers must save m_tokenText before they shift past a value. If Scan throws, the fields
    // keep the previous token.
    void MeshOverrideFileParser::Next()
    {
        m_token = Scan();
        m_tokenText = Text();
        m_tokenBool = BoolValue();
        m_tokenLine = LineNo();
    }

    // Accepts the lookahead if it is the given token and reads the next one; otherwise returns
    // false and changes nothing, which lets callers probe for optional tokens and chain several
    // calls with &&.
    bool MeshOverrideFileParser::Shift(int token)
    {
        if (m_token != token)
            return false;
        if (m_quietTokens > 0)
            --m_quietTokens;
        if (token != kMfEnd)
            Next();
        return true;
    }

    // Tests the current token before moving, so it may return without consuming anything. Loops
    // that recover with it must make progress themselves. Keywords are recognised only in the
    // outer mode, so words inside an open bracket or quote do not stop the skip.
    void MeshOverrideFileParser::SkipUntil(std::initializer_list<int> set)
    {
        for (; m_token != kMfEnd; Next())
            for (int token : set)
                if (token == m_token)
                    return;
    }

    bool MeshOverrideFileParser::Parse(const char* fileName, IndexedMeshDefinition* definition, MaterialManager* manager,
                                       Resource* resource)
    {
        m_fileName = fileName ? fileName : "";
        m_definition = definition;
        m_manager = manager;
        m_resource = resource;
        m_messages.clear();
        m_quietTokens = 0;
        // Cleared once per parse and not on a restart: switches read before a Restart are still
        // set if a later version line brings another mesh block.
        std::memset(m_values, 0, sizeof m_values);
        std::memset(m_present, 0, sizeof m_present);
        try
        {
            Next();
            // The first state takes only the version line; anything else is an error the file cannot recover
            // from, and parsing starts again with the next token.
            while (m_token != kMfEnd)
            {
                if (m_token != kMfVersion)
                {
                    SyntaxError();
                    Next();
                    continue;
                }
                try
                {
                    // ParseFile shifts the version token first, so each restart has moved forward
                    // and this loop ends. After a Restart, everything up to the next version
                    // keyword is dropped.
                    ParseFile();
                }
                catch (const Restart&)
                {
                }
            }
        }
        catch (const FlexLexer::Fatal& fatal)
        {
            // The scan cannot go on: this parse ends, and what it applied stays.
            m_tokenLine = LineNo();
            // The failing Scan left Next before it could update m_tokenLine, so the line is taken
            // from the lexer directly.
            Message(fatal.what());
        }
        return true;
    }

    void MeshOverrideFileParser::ParseFile()
    {
        Shift(kMfVersion);
        if (m_token != kMfFloat)
        {
            SyntaxError();
            throw Restart();
        }
        m_version = std::strtof(m_tokenText.c_str(), nullptr);
        Shift(kMfFloat);
        if (m_token == kMfMesh)
            ParseMeshBlock();
        // A material block shifts its mat keyword and the other branch skips a token that is not
        // mat, so every round consumes input.
        while (m_token != kMfEnd)
        {
            if (m_token == kMfMat)
                ParseMaterialBlock();
            else
            {
                // A mesh block after the materials, or anything else between blocks.
                SyntaxError();
                SkipUntil({kMfMat});
            }
        }
    }

    // Reads switches into m_values and m_present and passes them on at the closing brace.
    // "swLight; dynVert = false;" sets value 1 for entry 0 and value 0 for entry 2, both marked
    // present. Separators between switches are optional. If the input ends before the brace,
    // nothing is passed on.
    void MeshOverrideFileParser::ParseMeshBlock()
    {
        Shift(kMfMesh);
        if (!Shift(kMfBlockStart))
        {
            SyntaxError();
            SkipUntil({kMfMat});
            return;
        }
        bool items = false;
        for (;;)
        {
            if (m_token == kMfBlockEnd)
                break;
            if (m_token == kMfEnd)
            {
                SyntaxError();
                return;
            }
            items = true;
            if (Shift(kMfSep))
                continue;
            const int index = MfSwitchIndex(m_token);
            if (index >= 0)
            {
                Shift(m_token);
                if (!Shift(kMfAssign))
                {
                    // A switch alone means true.
                    m_values[index] = 1;
                    m_present[index] = 1;
                    continue;
                }
                if (m_token == kMfBool)
                {
                    m_values[index] = m_tokenBool ? 1 : 0;
                    m_present[index] = 1;
                    Shift(kMfBool);
                    continue;
                }
            }
            SyntaxError();
            // Stopping on a switch or separator is fine: the error came either from a token
            // outside this set, which is skipped, or after a switch and its '=' were already
            // shifted.
            SkipUntil({kMfSwLight, kMfSwAnim, kMfDynamicVert, kMfDynamicIndex, kMfHwAnimFloat, kMfSep, kMfBlockEnd});
        }
        // An empty block leaves the definition untouched. The copy below needs
        // MeshOverrides::kCount to be no larger than the five entries of m_values. SetOverrides
        // comes before the brace is shifted, since that shift scans on and may throw.
        if (items && m_definition)
        {
            MeshOverrides overrides;
            for (int i = 0; i < MeshOverrides::kCount; ++i)
            {
                overrides.value[i] = m_values[i];
                overrides.present[i] = m_present[i];
            }
            m_definition->SetOverrides(overrides);
        }
        Shift(kMfBlockEnd);
    }

    // Collects the items of one material and applies them together, in file order, at the closing
    // brace. A broken header skips to the next mat keyword; if the input ends inside the block,
    // all its items are dropped.
    void MeshOverrideFileParser::ParseMaterialBlock()
    {
        Shift(kMfMat);
        std::string name;
        bool header = Shift(kMfOpp) && m_token == kMfString;
        if (header)
        {
            name = m_tokenText;
            Shift(kMfString);
            header = Shift(kMfClp) && Shift(kMfBlockStart);
        }
        if (!header)
        {
            SyntaxError();
            SkipUntil({kMfMat});
            return;
        }
        MaterialItems items;
        for (;;)
        {
            if (m_token == kMfBlockEnd)
            {
                // Applied before the next token is read: a scanner failure there keeps this block.
                if (m_definition && !items.empty())
                    m_definition->ApplyMaterialOverrides(m_manager, m_resource, name.c_str(), items);
                Shift(kMfBlockEnd);
                return;
            }
            if (m_token == kMfEnd)
            {
                SyntaxError();
                return;
            }
            if (!ParseMaterialItem(items))
            {
                SyntaxError();
                // Each item keyword listed here must have a case in ParseMaterialItem that shifts
                // it. One that fell to the default there would stop the skip at once, again and
                // again, and the loop would never end.
                SkipUntil({kMfName, kMfRename, kMfTwoSided, kMfBlend, kMfOpacity, kMfAmbient, kMfDiffuse, kMfSpecular,
                           kMfEmissive, kMfShininess, kMfString, kMfTex, kMfSep, kMfBlockEnd});
            }
        }
    }

    // Reads one item and appends it only when it is complete, so a false return adds nothing and
    // leaves the lookahead at the offending token for the caller's message and recovery.
    bool MeshOverrideFileParser::ParseMaterialItem(MaterialItems& items)
    {
        const int token = m_token;
        switch (token)
        {
        case kMfSep:
            Shift(kMfSep);
            return true;
        case kMfName:
        case kMfRename:
        {
            Shift(token);
            // An empty pair of quotes gives no token, so name = ""; fails here. A name that is
            // also a keyword has to be quoted to arrive as kMfString.
            if (!Shift(kMfAssign) || m_token != kMfString)
                return false;
            auto item = std::make_unique<MaterialItem>(token == kMfName ? MaterialItem::kName : MaterialItem::kRename);
            item->first = m_tokenText;
            Shift(kMfString);
            if (!Shift(kMfSep))
                return false;
            items.push_back(std::move(item));
            return true;
        }
        case kMfTwoSided:
        {
            Shift(token);
            if (!Shift(kMfAssign) || m_token != kMfBool)
                return false;
            auto item = std::make_unique<MaterialItem>(MaterialItem::kTwoSided);
            item->flag = m_tokenBool;
            Shift(kMfBool);
            if (!Shift(kMfSep))
                return false;
            items.push_back(std::move(item));
            return true;
        }
        case kMfBlend:
        {
            Shift(token);
            if (!Shift(kMfAssign) || m_token != kMfString)
                return false;
            auto item = std::make_unique<MaterialItem>(MaterialItem::kBlend);
            item->first = m_tokenText;
            Shift(kMfString);
            if (m_token != kMfString)
                return false;
            item->second = m_tokenText;
            Shift(kMfString);
            if (!Shift(kMfSep))
                return false;
            items.push_back(std::move(item));
            return true;
        }
        case kMfOpacity:
        {
            Shift(token);
            // A float only: an integer here is a syntax error.
            if (!Shift(kMfAssign) || m_token != kMfFloat)
                return false;
            auto item = std::make_unique<MaterialItem>(MaterialItem::kOpacity);
            item->value = std::strtof(m_tokenText.c_str(), nullptr);
            Shift(kMfFloat);
            if (!Shift(kMfSep))
                return false;
            items.push_back(std::move(item));
            return true;
        }
        case kMfAmbient:
        case kMfDiffuse:
        case kMfSpecular:
        case kMfEmissive:
        case kMfShininess:
        {
            Shift(token);
            if (!Shift(kMfAssign))
                return false;
            const int kind = token == kMfAmbient    ? MaterialItem::kAmbient
                             : token == kMfDiffuse  ? MaterialItem::kDiffuse
                             : token == kMfSpecular ? MaterialItem::kSpecular
                             : token == kMfEmissive ? MaterialItem::kEmissive
                                                    : MaterialItem::kShininess;
            auto item = std::make_unique<ColorItem>(kind);
            // No separator is demanded after the list; a following ';' is taken as an empty item.
            // In "diffuse = 0.8 0.8 oops;" the two numbers are kept, and the error falls on
            // "oops", read as the key of a property.
            if (!ParseFloatList(item->values, 0))
                return false;
            items.push_back(std::move(item));
            return true;
        }
        case kMfString:
        {
            // key(value);
            auto item = std::make_unique<MaterialItem>(MaterialItem::kProperty);
            item->first = m_tokenText;
            Shift(kMfString);
            if (!Shift(kMfOpp))
                return false;
            // The value is optional, and numbers are kept as their text: key() leaves second empty
            // and key(0.5) stores "0.5".
            if (m_token == kMfInt || m_token == kMfFloat || m_token == kMfString)
            {
                item->second = m_tokenText;
                Shift(m_token);
            }
            if (!Shift(kMfClp) || !Shift(kMfSep))
                return false;
            items.push_back(std::move(item));
            return true;
        }
        case kMfTex:
            return ParseTextureBlock(items);
        default:
            return false;
        }
    }

    // Reads a number or a braced list, then any further numbers, all into one flat vector: "{0.8
    // 0.8} 0.9" gives 0.8, 0.8, 0.9. At least one number is needed. On failure the vector may be
    // partly filled, and the caller discards it.
    bool MeshOverrideFileParser::ParseFloatList(std::vector<float>& out, int depth)
    {
        // The limit is 100 - 12 = 88, so 88 nested braces pass and the 89th calls this with depth
        // 89. It also bounds the recursion on the real stack. The throw unwinds to Parse, so the
        // items of the current material are lost.
        if (depth > kStackDepth - kMfStatesBelowList)
        {
            // The parser's stack is full: its state is dropped and parsing starts again with the next token.
            Message("Parser stack overflow.");
            Next();
            throw Restart();
        }
        if (Shift(kMfBlockStart))
        {
            if (!ParseFloatList(out, depth + 1) || !Shift(kMfBlockEnd))
                return false;
        }
        else if (m_token == kMfFloat || m_token == kMfInt)
        {
            out.push_back(std::strtof(m_tokenText.c_str(), nullptr));
            Shift(m_token);
        }
        else
            return false;
        while (m_token == kMfFloat || m_token == kMfInt)
        {
            out.push_back(std::strtof(m_tokenText.c_str(), nullptr));
            Shift(m_token);
        }
        return true;
    }

    // Only a broken header, or the end of the input, loses the texture. Errors between the braces
    // are handled here, and the item is still added with what was read, even for an empty block,
    // where hasFile stays false and amount stays -1.
    bool MeshOverrideFileParser::ParseTextureBlock(MaterialItems& items)
    {
        Shift(kMfTex);
        if (!Shift(kMfOpp) || m_token != kMfString)
            return false;
        auto item = std::make_unique<TextureItem>();
        item->slot = m_tokenText;
        Shift(kMfString);
        if (!Shift(kMfClp) || !Shift(kMfBlockStart))
            return false;
        bool any = false;
        for (;;)
        {
            if (m_token == kMfBlockEnd)
            {
                // The block needs one item at least; the error stands in for it.
                if (!any)
                    SyntaxError();
                Shift(kMfBlockEnd);
                break;
            }
            if (m_token == kMfEnd)
                return false;
            any = true;
            if (Shift(kMfSep))
                continue;
            const int token = m_token;
            // The type of the value depends on the key: a string for name, a float for amount, so
            // "amount = 1;" is an error. The key is compared through the saved token because Shift
            // replaces m_token.
            if ((token == kMfName || token == kMfAmount) && (Shift(token), Shift(kMfAssign)) &&
                m_token == (token == kMfName ? kMfString : kMfFloat))
            {
                const std::string value = m_tokenText;
                Shift(m_token);
                // The value counts only once its separator is there. A repeated name or amount
                // replaces the earlier one.
                if (Shift(kMfSep))
                {
                    if (token == kMfName)
                    {
                        item->file = value;
                        item->hasFile = true;
                    }
                    else
                        item->amount = std::strtof(value.c_str(), nullptr);
                    continue;
                }
            }
            SyntaxError();
            SkipUntil({kMfName, kMfAmount, kMfSep, kMfBlockEnd});
        }
        items.push_back(std::move(item));
        return true;
    }

    // Parses the text in one pass. With a null definition nothing is applied, which leaves a pure
    // syntax check whose result is in the messages. Those are appended, so one vector can gather
    // the output of several texts.
    void ApplyMeshOverrideText(const char* fileName, const uint8_t* text, size_t size, IndexedMeshDefinition* definition,
                               MaterialManager* manager, Resource* resource, std::vector<std::string>* messages,
                               bool logging)
    {
        MemoryFile input;
        // Attach takes an int, so the size is capped at its largest value; a plain cast of a
        // larger size could turn negative.
        input.Attach(text, int(std::min<size_t>(size, 0x7FFFFFFF)));
        MeshOverrideFileParser parser(&input);
        parser.SetLogging(logging);
        parser.Parse(fileName, definition, manager, resource);
        if (messages)
            messages->insert(messages->end(), parser.GetMessages().begin(), parser.GetMessages().end());
    }
}
