/*
 * Turns the text of a particle effect into a tree of named, typed values and reads that tree back
 * for callers. Parse takes tokens from Scan one at a time and feeds them to PfxParse, a
 * table-driven shift-reduce engine; its Reduce step builds items, lists and sections from the
 * inside out and files finished top-level sections in the PfxParseResult. Keyframe lines take a
 * side path: they gather in the shared PfxParseContext until their block closes. Token texts and
 * half-built parts travel in PfxMinor values with one owner at a time. Syntax errors are reported
 * and skipped, so even a broken text yields a result, whose error count tells the difference.
 */
#include "Qov/Render3DExtension/ParticleFxParser.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Run/Log.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace Qov
{
    namespace
    {
        // Entries of the action table share one number range: 0 to 999 shifts and names the next
        // state, 1000 to 1999 reduces by rule (entry - 1000), 2000 accepts, and the rest, negative
        // entries among them, is a syntax error. So 1012 means "reduce by rule 12".
        constexpr int kPfxReduce = 1000;
        constexpr int kPfxAccept = 2000;
#include "Qov/Render3DExtension/ParticleFxGrammerTables.inc"
        static_assert(kPfxTerminalCount == kPfxError + 1, "the grammar's terminals follow PfxToken");

        // Nonterminals, in the order of the grammar file.
        enum : int
        {
            // On the parser stack a nonterminal's major is kPfxError + 1 plus its number, which
            // keeps it apart from the tokens. The order must agree with the columns of kPfxGoto
            // and the entries of kPfxRuleLeft.
            kNtDefn,
            kNtVersionDef,
            kNtSections,
            kNtSection,
            kNtSectionData,
            kNtOptionalAssign,
            kNtStatement,
            kNtKeyframeData,
            kNtKeyframeList,
            kNtKeyframeLine,
            kNtValues,
            kNtValue
        };

        // Indexed by token number, so the order must follow PfxToken. These names reach the user
        // in syntax errors about tokens that carry no text.
        constexpr const char* kTokenNames[] = {"$",    "ASSIGNS", "BOOL", "CL",  "CLP",    "CLSQ",  "FLOAT",   "HEX",
                                               "INT",  "OP",      "OPP",  "OPSQ", "SEP",   "STRING", "TAK",    "VERSION",
                                               "error"};

        LogSource* PfxLog()
        {
            LogSource* source = Log::GetSource("ParticleFX");
            source->SetLevel(kLogWarn);
            return source;
        }

        // Plain range tests do not depend on the locale and take the negative value that Peek
        // gives at the end of the input, which then belongs to no class.
        bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
        bool IsDigit(int c) { return c >= '0' && c <= '9'; }
        bool IsNameChar(int c) { return IsLetter(c) || IsDigit(c); }
        bool IsHexDigit(int c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

        // Folds ASCII letters only; neither pointer may be null. Equal characters are tested for
        // the terminator last, so a prefix does not match: "size" against "size2" stops at 0
        // against '2' and gives false.
        bool EqualNoCase(const char* a, const char* b)
        {
            for (;; ++a, ++b)
            {
                int x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
                if (x >= 'A' && x <= 'Z')
                    x += 'a' - 'A';
                if (y >= 'A' && y <= 'Z')
                    y += 'a' - 'A';
                if (x != y)
                    return false;
                if (!x)
                    return true;
            }
        }

        // The buffer comes from new[] because token texts are released with delete[]. The n + 1
        // bytes include the terminator; text must not be null.
        char* CopyString(const char* text)
        {
            const size_t n = std::strlen(text);
            char* copy = new char[n + 1];
            std::memcpy(copy, text, n + 1);
            return copy;
        }

        // Decimal integers beyond 32 bits are held at the nearest limit; hexadecimal ones at all ones.
        int32_t DecimalInt(const char* text)
        {
            errno = 0;
            // strtoll stops at its own 64-bit limits, so even a very long run of digits passes the
            // two tests below correctly: 99999999999 becomes 2147483647.
            const long long v = std::strtoll(text, nullptr, 10);
            if (v > INT32_MAX)
                return INT32_MAX;
            if (v < INT32_MIN)
                return INT32_MIN;
            return int32_t(v);
        }

        int32_t HexInt(const char* text)
        {
            // The scanner's hexadecimal text starts with 0x, which text + 2 steps over. The bits
            // are kept rather than the value, so 0xFFFFFFFF becomes -1 and a packed pattern with
            // its top bit set survives.
            const unsigned long long v = std::strtoull(text + 2, nullptr, 16);
            return int32_t(uint32_t(v > 0xFFFFFFFFull ? 0xFFFFFFFFull : v));
        }
    }

    const char* PfxTokenName(int token)
    {
        return token >= 0 && token < int(std::size(kTokenNames)) ? kTokenNames[token] : "?";
    }

    // ---- items ----

    void PfxDataItem::SetName(const char* name)
    {
        // Stores a private copy, whereas AdoptName is handed a token's own buffer. Null removes
        // the name.
        m_name.reset(name ? CopyString(name) : nullptr);
    }

    // Takes ownership of the section and copies its name, so that FindItem finds a nested section
    // by key just like a plain value.
    PfxSectionItem::PfxSectionItem(PFxSection* s) : PfxDataItem(kSection), section(s)
    {
        SetName(s ? s->GetName().Text() : nullptr);
    }

    // Deleting the section deletes its items in turn, so a whole nested tree goes with its
    // outermost item.
    PfxSectionItem::~PfxSectionItem() { delete section; }

    // The list owns its items. The next pointer is read before the delete, since it lies inside
    // the item being freed.
    PfxItemList::~PfxItemList()
    {
        for (PfxDataItem* item = first; item;)
        {
            PfxDataItem* next = item->next;
            delete item;
            item = next;
        }
    }

    // Takes over the item, which must not be null or still linked in another list, because its
    // next pointer is overwritten. Keeping last makes this constant time and preserves file order.
    void PfxItemList::Append(PfxDataItem* item)
    {
        item->next = nullptr;
        if (last)
            last->next = item;
        else
            first = item;
        last = item;
        ++count;
    }

    // ---- sections ----

    PFxSection::PFxSection(const char* name, const char* type, PfxItemList* items)
        : m_type(type ? type : ""), m_name(name ? name : ""), m_items(items)
    {
    }

    PFxSection::~PFxSection() = default;

    // Finds the n-th item of that name, counting from 0. The name test comes first in the
    // condition, so n drops only on a match: with n = 1 the first match is passed over and the
    // second returned. Unnamed items, such as the bare numbers of a value list, are never matched.
    const PfxDataItem* PFxSection::FindItem(const char* key, int n) const
    {
        if (!m_items || !key)
            return nullptr;
        for (const PfxDataItem* item = m_items->first; item; item = item->next)
            if (item->GetName() && EqualNoCase(item->GetName(), key) && n-- == 0)
                return item;
        return nullptr;
    }

    // Counts items by position whether or not they have names. Null when the item is not a
    // section, the section is empty or i lies past the end.
    const PfxDataItem* PFxSection::Element(const PfxDataItem* item, int i)
    {
        if (!item || item->GetType() != PfxDataItem::kSection || i < 0)
            return nullptr;
        const PfxItemList* list = static_cast<const PfxSectionItem*>(item)->section->GetItems();
        if (!list)
            return nullptr;
        const PfxDataItem* element = list->first;
        for (; element && i > 0; --i)
            element = element->next;
        return element;
    }

    // The section handed out still belongs to this tree and must not be deleted by the caller. On
    // false, out is left as it was.
    bool PFxSection::GetSection(const char* key, PFxSection*& out, int n) const
    {
        const PfxDataItem* item = FindItem(key, n);
        if (!item || item->GetType() != PfxDataItem::kSection)
            return false;
        out = static_cast<const PfxSectionItem*>(item)->section;
        return true;
    }

    // True means only that the key exists. A plain value under the key, a short row or an element
    // that is not a number leaves the matching entries of out untouched, so callers fill in their
    // defaults first.
    bool PFxSection::GetFloats(const char* key, float* out, int count, int row) const
    {
        const PfxDataItem* item = FindItem(key);
        if (!item)
            return false;
        if (item->GetType() != PfxDataItem::kSection || count <= 0 || row < 0)
            return true;
        const PfxItemList* list = static_cast<const PfxSectionItem*>(item)->section->GetItems();
        const int k = list ? list->count : 0;
        // Rows lie one after another in a single flat list: with count 3, row 2 starts at element
        // 6. The product is taken in 64 bits so that a large row cannot overflow; it merely runs
        // off the end of the list.
        const long long start = (long long)count * row;
        const PfxDataItem* element = list ? list->first : nullptr;
        for (long long skip = 0; element && skip < start; ++skip)
            element = element->next;
        // An element that is not a number keeps its default but still uses up its place, so the
        // later components do not move forward.
        for (int i = 0; i < count && i < k && element; ++i, element = element->next)
            if (element->IsNumber())
                out[i] = element->GetNumber();
        return true;
    }

    // Clears out before looking, so the output is zero even when the answer is false; GetVector3
    // and GetVector2 do the same. Missing components stay 0.
    bool PFxSection::GetVector4(const char* key, float out[4], int row) const
    {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return GetFloats(key, out, 4, row);
    }

    bool PFxSection::GetVector3(const char* key, float out[3], int row) const
    {
        out[0] = out[1] = out[2] = 0.0f;
        return GetFloats(key, out, 3, row);
    }

    bool PFxSection::GetVector2(const char* key, float out[2], int row) const
    {
        out[0] = out[1] = 0.0f;
        return GetFloats(key, out, 2, row);
    }

    bool PFxSection::GetColor(const char* key, Vector4& out, int row) const
    {
        // Reads into a local with alpha 1, so a colour of three numbers is opaque. Unlike the
        // vector readers, this leaves out unchanged when the key is absent.
        float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (!GetFloats(key, c, 4, row))
            return false;
        out = Vector4(c[0], c[1], c[2], c[3]);
        return true;
    }

    // For a list, the element at index; for a single value, that value whatever the index. After
    // "size = 5;" index 3 therefore still reads 5, while a list of two values has nothing there.
    const PfxDataItem* PFxSection::ValueAt(const char* key, int index) const
    {
        const PfxDataItem* item = FindItem(key);
        return item && item->GetType() == PfxDataItem::kSection ? Element(item, index) : item;
    }

    bool PFxSection::GetString(const char* key, PooledString& out, int index) const
    {
        const PfxDataItem* item = ValueAt(key, index);
        if (!item || item->GetType() != PfxDataItem::kString)
            return false;
        out = static_cast<const PfxStringItem*>(item)->value.Text();
        return true;
    }

    // Looks only at a single value: a boolean inside a list is not found, and the index argument
    // is ignored.
    bool PFxSection::GetBool(const char* key, bool& out, int) const
    {
        const PfxDataItem* item = FindItem(key);
        if (!item || item->GetType() != PfxDataItem::kBool)
            return false;
        out = static_cast<const PfxBoolItem*>(item)->value;
        return true;
    }

    // Accepts integer items only, decimal or hexadecimal. A value written as 2.0 is a float item
    // and gives false here, though GetFloat reads it.
    bool PFxSection::GetInt(const char* key, int32_t& out, int index) const
    {
        const PfxDataItem* item = ValueAt(key, index);
        if (!item || item->GetType() != PfxDataItem::kInt)
            return false;
        out = static_cast<const PfxIntItem*>(item)->value;
        return true;
    }

    bool PFxSection::GetFloat(const char* key, float& out, int index) const
    {
        const PfxDataItem* item = ValueAt(key, index);
        if (!item || !item->IsNumber())
            return false;
        out = item->GetNumber();
        return true;
    }

    // The line is borrowed from the item's list and lives no longer than this section. Lines count
    // from 0 in file order; a negative n or one past the end gives null.
    const PfxKeyFrame* PFxSection::GetKeyFrame(const char* key, int n) const
    {
        const PfxDataItem* item = FindItem(key);
        if (!item || item->GetType() != PfxDataItem::kKeyFrame || n < 0)
            return nullptr;
        auto it = static_cast<const PfxKeyFrameItem*>(item)->lines.Begin();
        for (; !it.IsEnd() && n > 0; --n)
            it.Next();
        return it.IsEnd() ? nullptr : &*it;
    }

    namespace
    {
        // Adds one key for each line of the keyframe block, converted by make. A missing key or a
        // value that is not a keyframe block, "size = 2;" for example, puts the fallback at time 0
        // instead, so the track has at least one key afterwards. Keys already in the track are not
        // cleared. The answer tells whether the file supplied the keys.
        template <class T, class Make>
        bool FillTrack(const PFxSection& section, const char* key, KeyTrack<T>& track, const T& fallback, Make make)
        {
            bool any = false;
            const PfxDataItem* item = section.FindItem(key);
            if (item && item->GetType() == PfxDataItem::kKeyFrame)
                for (const PfxKeyFrame& line : static_cast<const PfxKeyFrameItem*>(item)->lines)
                {
                    track.AddKey(line.time, make(line));
                    any = true;
                }
            if (!any)
                track.AddKey(0.0f, fallback);
            return any;
        }
    }

    bool PFxSection::GetColorTrack(const char* key, KeyTrack<Vector4>& track, const Vector4& fallback) const
    {
        return FillTrack(*this, key, track, fallback, [](const PfxKeyFrame& l)
                         { return Vector4(l.Value(0), l.Value(1), l.Value(2), l.Value(3)); });
    }

    bool PFxSection::GetVector3Track(const char* key, KeyTrack<Vector3>& track, const Vector3& fallback) const
    {
        return FillTrack(*this, key, track, fallback,
                         [](const PfxKeyFrame& l) { return Vector3(l.Value(0), l.Value(1), l.Value(2)); });
    }

    bool PFxSection::GetVector2Track(const char* key, KeyTrack<Vector2>& track, const Vector2& fallback) const
    {
        return FillTrack(*this, key, track, fallback, [](const PfxKeyFrame& l) { return Vector2(l.Value(0), l.Value(1)); });
    }

    bool PFxSection::GetFloatTrack(const char* key, KeyTrack<float>& track, float fallback) const
    {
        return FillTrack(*this, key, track, fallback, [](const PfxKeyFrame& l) { return l.Value(0); });
    }

    // ---- the parse result ----

    void PfxParseResult::File(PFxSection* section)
    {
        // Takes ownership of the section and sorts it by name alone, ignoring letter case and
        // type. The four named places hold one section each, so a second "emitter" deletes the
        // first; modifiers and unknown sections pile up in their lists.
        const char* name = section->GetName().Text();
        std::unique_ptr<PFxSection>* place = EqualNoCase(name, "system")     ? &system
                                             : EqualNoCase(name, "material") ? &material
                                             : EqualNoCase(name, "particle") ? &particle
                                             : EqualNoCase(name, "emitter")  ? &emitter
                                                                             : nullptr;
        if (place)
            place->reset(section);
        else
            (EqualNoCase(name, "modifier") ? modifiers : others).PushBack(std::unique_ptr<PFxSection>(section));
    }

    // ---- the scanner ----

    char* fxFlexLexer::CopyText() const { return CopyString(m_text.c_str()); }

    // Expects a digit, or a minus directly before a digit, as Scan has checked. There is no signed
    // hexadecimal and no exponent: "-0x10" reads as the integer -0 and the name x10, and "1e5" as
    // 1 and the name e5.
    int fxFlexLexer::Number()
    {
        m_text.clear();
        // A digit must follow the x; otherwise the 0 is an integer by itself and the x begins a
        // name.
        if (Peek() == '0' && (Peek(1) == 'x' || Peek(1) == 'X') && IsHexDigit(Peek(2)))
        {
            m_text.push_back('0');
            m_text.push_back(char(Peek(1)));
            Advance(2);
            TakeRun(IsHexDigit, &m_text);
            return kPfxHex;
        }
        if (Peek() == '-')
        {
            m_text.push_back('-');
            Advance(1);
        }
        TakeRun(IsDigit, &m_text);
        // The point belongs to the number only when a digit follows. "1.5" is a float, but "1."
        // gives the integer 1 and Scan then drops the point.
        if (Peek() == '.' && IsDigit(Peek(1)))
        {
            m_text.push_back('.');
            Advance(1);
            TakeRun(IsDigit, &m_text);
            return kPfxFloat;
        }
        return kPfxInt;
    }

    // Collects a name together with dotted parts that begin with a letter, so "smoke.tga" is one
    // string while "a.1" gives a and then 1. Keywords are compared after the whole name is taken,
    // which leaves "version2" an ordinary string.
    int fxFlexLexer::Name()
    {
        m_text.clear();
        TakeRun(IsNameChar, &m_text);
        while (Peek() == '.' && IsLetter(Peek(1)))
        {
            m_text.push_back('.');
            Advance(1);
            TakeRun(IsNameChar, &m_text);
        }
        const char* t = m_text.c_str();
        if (EqualNoCase(t, "version") || EqualNoCase(t, "ver"))
            return kPfxVersion;
        if (EqualNoCase(t, "true") || EqualNoCase(t, "false"))
        {
            m_bool = EqualNoCase(t, "true");
            return kPfxBool;
        }
        return kPfxString;
    }

    // Gives the next token, or kPfxEnd once the input is used up. Only numbers and names refresh
    // m_text; after punctuation it still holds an older token's text. An unclosed block comment
    // swallows the rest of the input and ends in kPfxEnd without an error.
    int fxFlexLexer::Scan()
    {
        for (;;)
        {
            const int c = Peek();
            if (c < 0)
                return kPfxEnd;
            if (m_inComment)
            {
                if (c == '*' && Peek(1) == '/')
                {
                    Advance(2);
                    m_inComment = false;
                }
                else
                    Advance(1);
                continue;
            }
            if (c == '/' && Peek(1) == '*')
            {
                Advance(2);
                m_inComment = true;
                continue;
            }
            if (c == '#' || (c == '/' && Peek(1) == '/'))
            {
                // Stops in front of the newline, which the next turn of the outer loop passes over
                // like a blank.
                while (Peek() >= 0 && Peek() != '\n')
                    Advance(1);
                continue;
            }
            switch (c)
            {
            case '{': Advance(1); return kPfxOp;
            case '}': Advance(1); return kPfxCl;
            case '(': Advance(1); return kPfxOpp;
            case ')': Advance(1); return kPfxClp;
            case '<': Advance(1); return kPfxOpsq;
            case '>': Advance(1); return kPfxClsq;
            case ';': Advance(1); return kPfxSep;
            case '=': Advance(1); return kPfxAssigns;
            case '-':
                // A minus touching a digit is a sign, otherwise it separates a key's time from its
                // values. "0.5 - 1" gives FLOAT TAK INT, but "0.5 -1" gives FLOAT INT and no
                // separator, so keyframe lines need a blank after the dash.
                if (IsDigit(Peek(1)))
                    return Number();
                Advance(1);
                return kPfxTak;
            default: break;
            }
            if (IsDigit(c))
                return Number();
            if (IsLetter(c))
                return Name();
            // Newlines are counted by Advance; blanks, quotes, commas, lone points and bytes from 127 up go.
            Advance(1);
        }
    }

    // ---- the parser engine ----

    void PfxDestroyMinor(PfxMinor& minor)
    {
        // Frees whatever the value owns and empties it, so a second call does nothing. Code that
        // moves a pointer out must leave null behind, or the part would be freed here as well.
        delete[] minor.text;
        delete minor.item;
        delete minor.list;
        delete minor.section;
        minor = PfxMinor{};
    }

    // The entries are plain copies holding raw pointers: dropping an entry without PfxDestroyMinor
    // leaks its parts. A top of -1 means that no parse is under way.
    struct PfxParserState
    {
        struct Entry
        {
            int16_t state;
            int16_t major;
            PfxMinor minor;
        };
        int top = -1;
        // Token shifts still needed before another error is reported. An error sets it to 3 and
        // each shifted token takes one off: after two shifts it is 1 and a new error stays silent,
        // after three it is 0 and the error is reported. The start value of -1 lets the first
        // error through.
        int errorCount = -1;
        Entry stack[kPfxStackDepth];
    };

    namespace
    {
        void PopAll(PfxParserState* p)
        {
            for (; p->top >= 0; --p->top)
                PfxDestroyMinor(p->stack[p->top].minor);
        }

        // False when the stack was full: then the whole stack and the value are gone and the next token starts a
        // new parse.
        bool Push(PfxParserState* p, int state, int major, PfxMinor& minor)
        {
            if (p->top + 1 >= kPfxStackDepth)
            {
                PfxDestroyMinor(minor);
                PopAll(p);
                return false;
            }
            ++p->top;
            p->stack[p->top] = {int16_t(state), int16_t(major), minor};
            // The entry now holds the same pointers, so the source is emptied to leave a single
            // owner.
            minor = PfxMinor{};
            return true;
        }

        // Picks the item type by the token that was shifted. The token's text stays in the minor
        // and is freed when the caller pops the entry.
        PfxDataItem* ValueItem(int token, PfxMinor& m)
        {
            const char* text = m.text ? m.text : "";
            switch (token)
            {
            case kPfxFloat: return new PfxFloatItem(std::strtof(text, nullptr));
            case kPfxInt: return new PfxIntItem(DecimalInt(text));
            case kPfxHex: return new PfxIntItem(HexInt(text));
            case kPfxString: return new PfxStringItem(text);
            default: return new PfxBoolItem(m.flag != 0);
            }
        }

        // True when the grammar can resume after an error from this state, that is, when its entry
        // for the error token is a shift.
        bool ShiftsError(int state)
        {
            const int action = kPfxAction[state][kPfxError];
            return action >= 0 && action < kPfxReduce;
        }

        // A keyframe line: its time and every value must be numbers, else the line goes.
        void KeyframeLine(PfxParseContext* context, PfxDataItem* time, PfxItemList* values)
        {
            // The items remain the stack's property on every path; only their numbers are copied
            // into the line.
            if (!time || !time->IsNumber() || !values)
                return;
            for (const PfxDataItem* v = values->first; v; v = v->next)
                if (!v->IsNumber())
                    return;
            PfxKeyFrame line;
            line.time = time->GetNumber();
            line.count = values->count;
            line.values.reset(new float[size_t(values->count)]);
            int i = 0;
            for (const PfxDataItem* v = values->first; v; v = v->next)
                line.values[size_t(i++)] = v->GetNumber();
            // Finished lines wait in the context because the grammar's keyframe nonterminals carry
            // no value on the stack.
            context->pending.PushBack(std::move(line));
        }

        // The pending lines as one item, or null when there are none or their widths differ.
        PfxDataItem* KeyframeItem(PfxParseContext* context)
        {
            auto* item = new PfxKeyFrameItem();
            // The pending list is emptied at once, even when the block is rejected below, so that
            // the next block starts with none of these lines.
            item->lines = std::move(context->pending);
            context->pending = PfxKeyFrameList();
            auto it = item->lines.Begin();
            bool ok = !it.IsEnd();
            // The first line sets the width. Lines of 3, 3 and 2 values drop the whole block;
            // lines already rejected by KeyframeLine are not in the list and do not count.
            const int32_t width = ok ? it->count : 0;
            for (; ok && !it.IsEnd(); it.Next())
                ok = it->count == width;
            if (!ok)
            {
                delete item;
                return nullptr;
            }
            return item;
        }

        // Runs rule r over the entries rhs[0 .. length - 1]; the result is what the left side carries.
        PfxMinor Reduce(int rule, PfxParserState::Entry* rhs, PfxParseContext* context)
        {
            // Parts that pass into the result are taken out with std::exchange. Whatever is left
            // in rhs is freed when PfxParse pops those entries, which must therefore happen after
            // this call.
            PfxMinor out;
            switch (rule)
            {
            case 1: // versionDef : VERSION FLOAT
                context->result->version = std::strtof(rhs[1].minor.text ? rhs[1].minor.text : "0", nullptr);
                break;
            case 2: // sections : sections section
            case 3: // sections : section
            {
                // The section is the last symbol of either form. Filing it as soon as it is
                // complete keeps it in the result even if the text breaks further on.
                PfxMinor& s = rhs[rule == 2 ? 1 : 0].minor;
                if (s.section)
                    context->result->File(std::exchange(s.section, nullptr));
                break;
            }
            case 4: // section : STRING optionalAssign OP sectionData CL
                out.section = new PFxSection(rhs[0].minor.text, "", std::exchange(rhs[3].minor.list, nullptr));
                break;
            case 5: // section : STRING OPP STRING CLP OP sectionData CL
                out.section = new PFxSection(rhs[0].minor.text, rhs[2].minor.text, std::exchange(rhs[5].minor.list, nullptr));
                break;
            case 6: // section : STRING OPP STRING CLP OP CL
                out.section = new PFxSection(rhs[0].minor.text, rhs[2].minor.text, nullptr);
                break;
            case 7: // section : STRING ASSIGNS values value SEP
            {
                // The grammar splits off the last value: for "1 2 3" values holds 1 and 2 and
                // value holds 3, so it is appended here to restore the full list. This form needs
                // at least two values; a single one inside a section goes through rule 12.
                PfxItemList* list = std::exchange(rhs[2].minor.list, nullptr);
                list->Append(std::exchange(rhs[3].minor.item, nullptr));
                out.section = new PFxSection(rhs[0].minor.text, "", list);
                break;
            }
            case 8: // sectionData : sectionData statement
                out.list = std::exchange(rhs[0].minor.list, nullptr);
                // A statement without an item, such as a rejected keyframe block, is left out; its
                // neighbours are kept.
                if (rhs[1].minor.item)
                    out.list->Append(std::exchange(rhs[1].minor.item, nullptr));
                break;
            case 9: // sectionData : statement
                // The list is made even when the first statement carries nothing, because rule 8
                // appends to it without a test.
                out.list = new PfxItemList();
                if (rhs[0].minor.item)
                    out.list->Append(std::exchange(rhs[0].minor.item, nullptr));
                break;
            case 12: // statement : STRING ASSIGNS value SEP
                out.item = std::exchange(rhs[2].minor.item, nullptr);
                // The name is the token's own buffer, moved rather than copied; the exchange keeps
                // the pop from freeing it.
                out.item->AdoptName(std::exchange(rhs[0].minor.text, nullptr));
                break;
            case 13: // statement : STRING ASSIGNS keyframeData
                out.item = KeyframeItem(context);
                if (out.item)
                    out.item->AdoptName(std::exchange(rhs[0].minor.text, nullptr));
                break;
            case 14: // statement : value
                out.item = std::exchange(rhs[0].minor.item, nullptr);
                break;
            case 15: // statement : section
                out.item = new PfxSectionItem(std::exchange(rhs[0].minor.section, nullptr));
                break;
            case 21: // keyframeLine : value TAK values SEP
                KeyframeLine(context, rhs[0].minor.item, rhs[2].minor.list);
                break;
            case 22: // values : values value
                out.list = std::exchange(rhs[0].minor.list, nullptr);
                out.list->Append(std::exchange(rhs[1].minor.item, nullptr));
                break;
            case 23: // values : value
                out.list = new PfxItemList();
                out.list->Append(std::exchange(rhs[0].minor.item, nullptr));
                break;
            case 24: // value : FLOAT
            case 25: // value : INT
            case 26: // value : HEX
            case 27: // value : STRING
            case 28: // value : BOOL
                // The five alternatives differ only in the shifted token, which the entry still
                // holds as its major.
                out.item = ValueItem(rhs[0].major, rhs[0].minor);
                break;
            default: // rules 0, 10, 11, 16 to 20 carry nothing
                break;
            }
            return out;
        }

        // Must run before the token's value is destroyed, because it quotes the text. A stray "}"
        // has none and reads "Syntax error at CL.". The line is where the scanner stands now, just
        // past the offending token. Without a parser in the context nothing is reported.
        void SyntaxError(PfxParseContext* context, int token, const PfxMinor& minor)
        {
            ParticleFxParser* parser = context->parser;
            if (!parser)
                return;
            const int line = int(parser->LineNo());
            if (minor.text)
                parser->ReportError(line, "Syntax error at %s.", minor.text);
            else
                parser->ReportError(line, "Syntax error at %s.", token == kPfxEnd ? "end of file" : PfxTokenName(token));
        }
    }

    // Builds the state in raw memory so that callers can bring their own allocator; null when that
    // allocator gives null. PfxParseFree must get the matching release function.
    PfxParserState* PfxParseAlloc(void* (*allocate)(size_t))
    {
        void* memory = allocate ? allocate(sizeof(PfxParserState)) : ::operator new(sizeof(PfxParserState));
        return memory ? new (memory) PfxParserState() : nullptr;
    }

    void PfxParseFree(PfxParserState* state, void (*release)(void*))
    {
        if (!state)
            return;
        // The entries own raw pointers that the destructor does not free, so the stack is emptied
        // first.
        PopAll(state);
        state->~PfxParserState();
        if (release)
            release(state);
        else
            ::operator delete(state);
    }

    int PfxParseDepth(const PfxParserState* state) { return state ? state->top + 1 : 0; }

    // Feeds one token and takes ownership of its value on every path. One token can cause several
    // reductions before it is shifted: in "size = 2;" the SEP first turns the INT into a value and
    // is then shifted, and rule 12 runs only when the following token arrives. Input therefore has
    // to end with kPfxEnd, or the last rules never run.
    void PfxParse(PfxParserState* p, int token, PfxMinor value, PfxParseContext* context)
    {
        if (token < 0 || token >= kPfxError)
        {
            PfxDestroyMinor(value);
            return;
        }
        // An empty stack is a fresh start or the leftover of an accepted, abandoned or overflowed
        // parse; state 0 is put back at its bottom.
        if (p->top < 0)
        {
            p->top = 0;
            p->errorCount = -1;
            p->stack[0] = {0, 0, PfxMinor{}};
        }
        for (;;)
        {
            const int action = kPfxAction[p->stack[p->top].state][token];
            if (action >= 0 && action < kPfxReduce)
            {
                // Only real tokens count towards recovery; the error token and the results of
                // reductions are pushed without touching the counter.
                if (Push(p, action, token, value))
                    --p->errorCount;
                return;
            }
            if (action >= kPfxReduce && action < kPfxAccept)
            {
                const int rule = action - kPfxReduce;
                const int length = kPfxRuleLength[rule];
                // For rule 12, with four symbols, rhs points at top - 3, so rhs[0] is the STRING
                // and rhs[3] the SEP.
                PfxParserState::Entry* rhs = &p->stack[p->top - length + 1];
                PfxMinor result = Reduce(rule, rhs, context);
                for (int i = 0; i < length; ++i)
                    PfxDestroyMinor(p->stack[p->top--].minor);
                // The goto depends on the state uncovered by the pops, so it cannot be looked up
                // earlier. The token has not been used yet and meets the new state on the next
                // turn.
                const int next = kPfxGoto[p->stack[p->top].state][kPfxRuleLeft[rule]];
                if (!Push(p, next, kPfxError + 1 + kPfxRuleLeft[rule], result))
                {
                    PfxDestroyMinor(value);
                    return;
                }
                continue;
            }
            if (action == kPfxAccept)
            {
                PopAll(p);
                p->errorCount = -1;
                PfxDestroyMinor(value);
                return;
            }
            // A syntax error. Lines of a keyframe block cut short belong to no item: they must not join the next.
            // Reported unless fewer than three tokens were shifted since the last error.
            if (p->errorCount <= 0)
                SyntaxError(context, token, value);
            context->pending = PfxKeyFrameList();
            p->errorCount = 3;
            // The error token is already on top and this token cannot follow it, so the token is
            // skipped. Without this exit the loop would pop and push the error again and again
            // without using up input.
            if (p->stack[p->top].major == kPfxError)
            {
                PfxDestroyMinor(value);
                return;
            }
            // Unwinds to the nearest state that can resume after an error, freeing half-built
            // parts on the way. Sections already filed are not affected.
            while (p->top >= 0 && !ShiftsError(p->stack[p->top].state))
                PfxDestroyMinor(p->stack[p->top--].minor);
            // With no such state, or no input left to resume on, the parse is given up; a later
            // token would start a new one from state 0.
            if (p->top < 0 || token == kPfxEnd)
            {
                PfxDestroyMinor(value);
                PopAll(p);
                return;
            }
            PfxMinor none;
            // Only the error token is shifted here. The offending token is kept and tried again
            // behind it on the next turn.
            if (!Push(p, kPfxAction[p->stack[p->top].state][kPfxError], kPfxError, none))
            {
                PfxDestroyMinor(value);
                return;
            }
        }
    }

    // ---- the reader ----

    ParticleFxParser::ParticleFxParser(MemoryFile* input) : fxFlexLexer(input) {}

    ParticleFxParser::~ParticleFxParser()
    {
        if (!m_taken)
            delete m_result;
    }

    // Can be called again: an earlier result that was not taken is deleted first. The answer is
    // true even for a text full of errors, so callers have to look at the result's error count.
    bool ParticleFxParser::Parse(const char* fileName)
    {
        m_fileName = fileName ? fileName : "";
        if (!m_taken)
            delete m_result;
        m_result = new PfxParseResult();
        m_taken = false;
        m_errors = 0;
        PfxParseContext context;
        context.result = m_result;
        context.parser = this;
        PfxParserState* state = PfxParseAlloc(nullptr);
        try
        {
            for (int token; (token = Scan()) != kPfxEnd;)
            {
                PfxMinor value;
                // Only these tokens have a text of their own; for others CopyText would copy what
                // an earlier token left behind.
                if (token == kPfxFloat || token == kPfxInt || token == kPfxHex || token == kPfxString)
                    value.text = CopyText();
                else if (token == kPfxBool)
                    value.flag = BoolValue() ? 1 : 0;
                PfxParse(state, token, value, &context);
            }
            PfxParse(state, kPfxEnd, PfxMinor{}, &context);
        }
        catch (const FlexLexer::Fatal& fatal)
        {
            ReportError(0, "scanning stopped: %s", fatal.what());
        }
        PfxParseFree(state, nullptr);
        // m_errors counts on past the limit while ReportError falls silent: five errors over
        // kMaxReported give "5 further errors". The line is built here because ReportError would
        // suppress it too.
        if (m_errors > kMaxReported)
        {
            char text[96];
            std::snprintf(text, sizeof text, "%d further errors are not reported", m_errors - kMaxReported);
            std::string message = std::string(m_fileName.Text()) + ": " + text;
            m_messages.emplace_back(message);
            if (m_logging)
                Log::Print(PfxLog(), "%s\n", message.c_str());
        }
        m_result->errors = m_errors;
        return true;
    }

    // Passes ownership to the caller; a second call gives null until Parse runs again. m_taken
    // keeps the destructor and the next Parse from deleting a result that was handed out.
    PfxParseResult* ParticleFxParser::TakeResult()
    {
        if (m_taken)
            return nullptr;
        m_taken = true;
        return m_result;
    }

    void ParticleFxParser::ReportError(int line, const char* format, ...)
    {
        // A deeply broken file can hold an error every few bytes: the first ones say what is wrong.
        if (++m_errors > kMaxReported)
            return;
        char text[kMessageSize];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // The diagnostic is cut at the same length as the text, as any message formed from data.
        std::string message = m_fileName.Text();
        message += line != 0 ? "(" + std::to_string(line) + "): " : std::string(": ");
        message += text;
        if (message.size() > size_t(kMessageSize - 1))
            message.resize(size_t(kMessageSize - 1));
        m_messages.emplace_back(message);
        // The message goes in as an argument, since a percent sign in the file name would be read
        // as a conversion if it were the format.
        if (m_logging)
            Log::Print(PfxLog(), "%s\n", message.c_str());
    }

    namespace
    {
        // Nine significant digits are enough to tell any two 32-bit floats apart, so different
        // values never print alike; 0.1f comes out as 0.100000001.
        std::string FloatText(float v)
        {
            char text[48];
            std::snprintf(text, sizeof text, "%.9g", double(v));
            return text;
        }

        // A dash holds the place of a missing name, type or string, so the columns of a line stay
        // countable.
        const char* OrDash(const char* text) { return text && *text ? text : "-"; }

        // Writes one line for each item, indented two blanks a level: "size = 2;" directly inside
        // a section gives "  size int 2".
        void DescribeItems(const PfxItemList* items, int depth, std::string& out)
        {
            if (!items)
                return;
            const std::string indent(size_t(depth) * 2, ' ');
            for (const PfxDataItem* item = items->first; item; item = item->next)
            {
                out += indent;
                out += OrDash(item->GetName());
                switch (item->GetType())
                {
                case PfxDataItem::kString:
                    out += " string ";
                    out += OrDash(static_cast<const PfxStringItem*>(item)->value.Text());
                    break;
                case PfxDataItem::kInt: out += " int " + std::to_string(static_cast<const PfxIntItem*>(item)->value); break;
                case PfxDataItem::kFloat: out += " float " + FloatText(static_cast<const PfxFloatItem*>(item)->value); break;
                case PfxDataItem::kBool: out += static_cast<const PfxBoolItem*>(item)->value ? " bool true" : " bool false"; break;
                case PfxDataItem::kKeyFrame:
                {
                    const auto& lines = static_cast<const PfxKeyFrameItem*>(item)->lines;
                    out += " keys " + std::to_string(lines.Size()) + "\n";
                    for (const PfxKeyFrame& line : lines)
                    {
                        out += indent + "  key " + FloatText(line.time) + " :";
                        for (int i = 0; i < line.count; ++i)
                            out += " " + FloatText(line.values[size_t(i)]);
                        out += "\n";
                    }
                    // Keyframe blocks and sections have ended their own lines, so they skip the
                    // newline after the switch.
                    continue;
                }
                case PfxDataItem::kSection:
                {
                    const PFxSection* section = static_cast<const PfxSectionItem*>(item)->section;
                    out += " section ";
                    out += OrDash(section->GetType().Text());
                    out += "\n";
                    DescribeItems(section->GetItems(), depth + 1, out);
                    continue;
                }
                default: break;
                }
                out += "\n";
            }
        }

        // An absent section writes nothing at all, so its place in the description does not show.
        void DescribeSection(const PFxSection* section, std::string& out)
        {
            if (!section)
                return;
            out += "section ";
            out += OrDash(section->GetName().Text());
            out += " ";
            out += OrDash(section->GetType().Text());
            out += "\n";
            DescribeItems(section->GetItems(), 1, out);
        }
    }

    // The four named sections come in a fixed order wherever they stood in the file, followed by
    // the modifiers and then the others, each group in its list order.
    std::string DescribePfxParseResult(const PfxParseResult& result)
    {
        std::string out = "version " + FloatText(result.version) + "\n";
        DescribeSection(result.system.get(), out);
        DescribeSection(result.material.get(), out);
        DescribeSection(result.particle.get(), out);
        DescribeSection(result.emitter.get(), out);
        for (const auto& s : result.modifiers)
            DescribeSection(s.get(), out);
        for (const auto& s : result.others)
            DescribeSection(s.get(), out);
        return out;
    }

    // Parses a block of memory in one call and gives the caller the result. New messages are added
    // behind those already in the vector.
    std::unique_ptr<PfxParseResult> ParsePfxText(const char* fileName, const void* text, size_t size,
                                                 std::vector<std::string>* messages, bool logging)
    {
        MemoryFile input;
        // The length is passed as an int, so larger sizes are cut at 2147483647 bytes instead of
        // turning negative.
        input.Attach(text, int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
        ParticleFxParser parser(&input);
        parser.SetLogging(logging);
        parser.Parse(fileName);
        if (messages)
            messages->insert(messages->end(), parser.GetMessages().begin(), parser.GetMessages().end());
        // Taking the result before the local parser goes out of scope keeps its destructor from
        // deleting it.
        return std::unique_ptr<PfxParseResult>(parser.TakeResult());
    }
}
