#pragma once
// Particle-effect files ("NAME.pfx.txt"): a version line, then sections of keys, for example
//
//     version 1.0
//     system(base) { maxParticles = 200; updateDelay = 0.05; }
//     particle { color = 0.9 0.8 0.7 1; size = < 0 - 0.2 0.2; 0.8 - 1 1; > }
//     emitter(point) { rate = < 0 - 40; >  position = < 0 - 0 0 0.5; > }
//
// fxFlexLexer scans the text; ParticleFxParser feeds its tokens to a table-driven LALR(1) parser (the tables are
// generated from ParticleFxGrammer) that builds a tree of PfxDataItem values. Syntax errors are reported with the
// file name and line and cost only the statement they hit; the readers of the tree (the effect definition, the
// emitters and modifiers) look keys up by name through PFxSection.
#include "Qov/KernelStandard/Containers/SegmentedList.h"
#include "Qov/KernelStandard/Math/KeyTrack.h"
#include "Qov/KernelStandard/Math/Vector2.h"
#include "Qov/KernelStandard/Math/Vector3.h"
#include "Qov/KernelStandard/Math/Vector4.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"
#include "Qov/RenderSystem/Programs/FlexLexer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qov
{
    class MemoryFile;

    // Token kinds; 0 is the end of the input and kPfxError the grammar's error symbol.
    enum PfxToken : int
    {
        kPfxEnd = 0,
        kPfxAssigns,
        kPfxBool,
        kPfxCl,
        kPfxClp,
        kPfxClsq,
        kPfxFloat,
        kPfxHex,
        kPfxInt,
        kPfxOp,
        kPfxOpp,
        kPfxOpsq,
        kPfxSep,
        kPfxString,
        kPfxTak,
        kPfxVersion,
        kPfxError
    };
    // The token's name as messages show it ("ASSIGNS" ... "VERSION", "$" for the end, "error").
    const char* PfxTokenName(int token);

    class PFxSection;

    class PfxDataItem
    {
    public:
        enum Type : int
        {
            kString = 1,
            kInt = 2,
            kFloat = 3,
            kBool = 4,
            kKeyFrame = 5,
            kSection = 6
        };

        explicit PfxDataItem(int type) : m_type(type) {}
        virtual ~PfxDataItem() = default;
        PfxDataItem(const PfxDataItem&) = delete;
        PfxDataItem& operator=(const PfxDataItem&) = delete;

        // The float itself, an integer converted, 0 for every other type.
        virtual float GetNumber() const { return 0.0f; }

        int GetType() const { return m_type; }
        bool IsNumber() const { return m_type == kInt || m_type == kFloat; }
        // Null for an unnamed item.
        const char* GetName() const { return m_name.get(); }
        void SetName(const char* name);
        // Takes a name made with new[] (a token's text).
        void AdoptName(char* name) { m_name.reset(name); }

        PfxDataItem* next = nullptr;

    private:
        std::unique_ptr<char[]> m_name;
        int m_type;
    };

    class PfxStringItem : public PfxDataItem
    {
    public:
        explicit PfxStringItem(const char* text) : PfxDataItem(kString), value(text) {}
        TextBuffer value;
    };

    class PfxIntItem : public PfxDataItem
    {
    public:
        explicit PfxIntItem(int32_t v) : PfxDataItem(kInt), value(v) {}
        float GetNumber() const override { return float(value); }
        int32_t value;
    };

    class PfxFloatItem : public PfxDataItem
    {
    public:
        explicit PfxFloatItem(float v) : PfxDataItem(kFloat), value(v) {}
        float GetNumber() const override { return value; }
        float value;
    };

    class PfxBoolItem : public PfxDataItem
    {
    public:
        explicit PfxBoolItem(bool v) : PfxDataItem(kBool), value(v) {}
        bool value;
    };

    // One line of a keyframe block: a time and its values.
    struct PfxKeyFrame
    {
        float time = 0.0f;
        int32_t count = 0;
        std::unique_ptr<float[]> values;

        // Component i, 0 past the end of the line.
        float Value(int i) const { return i >= 0 && i < count ? values[size_t(i)] : 0.0f; }
    };
    using PfxKeyFrameList = SegmentedList<PfxKeyFrame, 13>;

    class PfxKeyFrameItem : public PfxDataItem
    {
    public:
        PfxKeyFrameItem() : PfxDataItem(kKeyFrame) {}
        PfxKeyFrameList lines;
    };

    class PfxSectionItem : public PfxDataItem
    {
    public:
        // Takes the section; the item is named after it.
        explicit PfxSectionItem(PFxSection* section);
        ~PfxSectionItem() override;
        PFxSection* section;
    };

    // The owned items of a section, in file order.
    struct PfxItemList
    {
        PfxItemList() = default;
        ~PfxItemList();
        PfxItemList(const PfxItemList&) = delete;
        PfxItemList& operator=(const PfxItemList&) = delete;
        void Append(PfxDataItem* item);

        PfxDataItem* first = nullptr;
        PfxDataItem* last = nullptr;
        int32_t count = 0;
    };

    class PFxSection
    {
    public:
        // Takes the item list (null for a section written with an empty body).
        PFxSection(const char* name, const char* type, PfxItemList* items);
        virtual ~PFxSection();
        PFxSection(const PFxSection&) = delete;
        PFxSection& operator=(const PFxSection&) = delete;

        // ---- look-ups by key, ignoring letter case; false leaves the output alone ----
        virtual bool GetSection(const char* key, PFxSection*& out, int n = 0) const;
        virtual bool GetVector4(const char* key, float out[4], int row = 0) const;
        virtual bool GetVector3(const char* key, float out[3], int row = 0) const;
        virtual bool GetVector2(const char* key, float out[2], int row = 0) const;
        // Missing components come from (0, 0, 0, 1).
        virtual bool GetColor(const char* key, Vector4& out, int row = 0) const;
        virtual bool GetString(const char* key, PooledString& out, int index = 0) const;
        virtual bool GetBool(const char* key, bool& out, int index = 0) const;
        virtual bool GetInt(const char* key, int32_t& out, int index = 0) const;
        virtual bool GetFloat(const char* key, float& out, int index = 0) const;
        // Track filling: every line of the key's keyframe block is added (the first 4, 3, 2 or 1 values, 0 for
        // those a line lacks); without lines one key at time 0 holds the default and the answer is false.
        virtual bool GetColorTrack(const char* key, KeyTrack<Vector4>& track, const Vector4& fallback) const;
        virtual bool GetVector3Track(const char* key, KeyTrack<Vector3>& track, const Vector3& fallback) const;
        virtual bool GetVector2Track(const char* key, KeyTrack<Vector2>& track, const Vector2& fallback) const;
        virtual bool GetFloatTrack(const char* key, KeyTrack<float>& track, float fallback) const;
        // Line n of the key's keyframe block, or null.
        virtual const PfxKeyFrame* GetKeyFrame(const char* key, int n) const;
        // Elements i + count * row of a multi-value key into out[i] where they are numbers; true when the key
        // exists.
        virtual bool GetFloats(const char* key, float* out, int count, int row = 0) const;

        // The n-th item (from 0) whose name matches the key, or null.
        const PfxDataItem* FindItem(const char* key, int n = 0) const;
        // Element i of a multi-value item (a section item of unnamed values), or null.
        static const PfxDataItem* Element(const PfxDataItem* item, int i);
        // The key's item, or element index of it when it is a multi-value item; null when there is none.
        const PfxDataItem* ValueAt(const char* key, int index) const;

        const PooledString& GetName() const { return m_name; }
        const PooledString& GetType() const { return m_type; }
        const PfxItemList* GetItems() const { return m_items.get(); }

    private:
        PooledString m_type;
        PooledString m_name;
        std::unique_ptr<PfxItemList> m_items;
    };

    using PfxSectionList = SegmentedList<std::unique_ptr<PFxSection>, 13>;

    struct PfxParseResult
    {
        float version = 0.0f;
        std::unique_ptr<PFxSection> material, particle, system, emitter;
        PfxSectionList modifiers;
        PfxSectionList others;
        // The errors the parse met (also those it did not report): a file with any is not a whole effect.
        int errors = 0;

        // Places a top-level section by its name: system, material, particle and emitter replace their earlier
        // one, modifiers and any other name are appended to their lists.
        void File(PFxSection* section);
    };

    class fxFlexLexer : public FlexLexer
    {
    public:
        explicit fxFlexLexer(MemoryFile* input) : FlexLexer(input) {}
        // The next token kind; a value token's text in Text(), a boolean's value in BoolValue().
        int Scan() override;
        const std::string& Text() const { return m_text; }
        bool BoolValue() const { return m_bool; }
        // A fresh copy of the token text, owned by the caller (delete[]).
        char* CopyText() const;

    private:
        int Number();
        int Name();

        std::string m_text;
        bool m_bool = false;
        bool m_inComment = false;
    };

    // The value a token or a reduced symbol carries on the parser's stack; whatever it still owns is destroyed
    // with it.
    struct PfxMinor
    {
        char* text = nullptr;
        int32_t flag = 0;
        PfxDataItem* item = nullptr;
        PfxItemList* list = nullptr;
        PFxSection* section = nullptr;
    };
    void PfxDestroyMinor(PfxMinor& minor);

    class ParticleFxParser;
    struct PfxParserState;

    // What the reductions work on.
    struct PfxParseContext
    {
        PfxParseResult* result = nullptr;
        PfxKeyFrameList pending;
        ParticleFxParser* parser = nullptr;
    };

    // The parser engine: a stack of kPfxStackDepth entries; a push beyond it clears the stack.
    constexpr int kPfxStackDepth = 100;
    PfxParserState* PfxParseAlloc(void* (*allocate)(size_t));
    void PfxParse(PfxParserState* state, int token, PfxMinor value, PfxParseContext* context);
    void PfxParseFree(PfxParserState* state, void (*release)(void*));
    // The entries on the stack (for tests): 0 when no parse is under way.
    int PfxParseDepth(const PfxParserState* state);

    class ParticleFxParser : public fxFlexLexer
    {
    public:
        static constexpr int kMessageSize = 1024;
        // Diagnostics kept and logged for one parse; past them one line says how many more there were.
        static constexpr int kMaxReported = 20;

        explicit ParticleFxParser(MemoryFile* input);
        ~ParticleFxParser() override;

        // Parses the whole input. Always true: a file with errors yields the sections it completed.
        bool Parse(const char* fileName);
        // The result, owned by the caller from now on (null before a parse or when taken already).
        PfxParseResult* TakeResult();
        // Reports "file(line): text" (or "file: text" for line 0); the parse goes on. After kMaxReported
        // diagnostics the rest are only counted.
        void ReportError(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

        // Whether diagnostics go to the log as well (they are always kept).
        void SetLogging(bool on) { m_logging = on; }
        const std::vector<std::string>& GetMessages() const { return m_messages; }
        const PooledString& GetFileName() const { return m_fileName; }

    private:
        PooledString m_fileName;
        PfxParseResult* m_result = nullptr;
        bool m_taken = false;
        bool m_logging = true;
        std::vector<std::string> m_messages;
        int m_errors = 0;
    };

    // The tree as text: "version V", then each filed section (system, material, particle, emitter, the modifiers,
    // the others) as "section NAME TYPE" with its items one a line below, two spaces a depth: "NAME KIND VALUE"
    // ("-" for no name or type; kinds string, int, float, bool, keys, section; floats %.9g), keyframe lines as
    // "key TIME : V1 V2 ...".
    std::string DescribePfxParseResult(const PfxParseResult& result);

    // Parses a text held in memory; the messages of the parse are appended to `messages` when given.
    std::unique_ptr<PfxParseResult> ParsePfxText(const char* fileName, const void* text, size_t size,
                                                 std::vector<std::string>* messages = nullptr, bool logging = true);
}
