#pragma once
// The mesh override file: a small text beside a mesh ("crane.mesh.txt" for "crane.im") that sets build switches
// of the mesh and changes its materials without rewriting the binary file:
//
//     version 1.0
//     mesh { swLight; dynVert = false; }
//     mat(steel.onetex) { diffuse = 0.8 0.8 0.9; opacity = 0.5; blend = srcAlpha oneMinusSrcAlpha;
//                         tex(bump) { name = "rivets.tga"; amount = 0.5; } }
//
// mfFlexLexer scans it (an outer mode where keywords are recognised, and a text mode inside brackets and quotes
// where names may hold spaces and path separators); MeshOverrideFileParser parses it with the grammar's error
// recovery: a syntax error is logged, the parser drops tokens until the item, block or file can go on, and the
// rest of the file still applies. A scanner failure ends that parse with a log line; what was applied stays.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Programs/FlexLexer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qov
{
    class IndexedMeshDefinition;
    class MaterialManager;
    class MemoryFile;
    class Resource;

    // Token numbers of the language; 0 is the end of the input.
    enum MeshOverrideToken : int
    {
        kMfEnd = 0,
        kMfAmbient,
        kMfAmount,
        kMfAssign,
        kMfBlend,
        kMfBlockEnd,
        kMfBlockStart,
        kMfBool,
        kMfClp,
        kMfDiffuse,
        kMfDynamicIndex,
        kMfDynamicVert,
        kMfEmissive,
        kMfFloat,
        kMfHwAnimFloat,
        kMfInt,
        kMfMat,
        kMfMesh,
        kMfName,
        kMfOpacity,
        kMfOpp,
        kMfRename,
        kMfSep,
        kMfShininess,
        kMfSpecular,
        kMfString,
        kMfSwAnim,
        kMfSwLight,
        kMfTex,
        kMfTwoSided,
        kMfVersion,
        kMfTokenCount
    };
    // The token's name as messages show it ("end of file" for the end).
    const char* MeshOverrideTokenName(int token);

    // One item of a material block, in file order.
    struct MaterialItem
    {
        enum Kind : int
        {
            kName = 1,
            kRename = 2,
            kTwoSided = 4,
            kBlend = 5,
            kProperty = 6,
            kOpacity = 8,
            kAmbient = 9,
            kDiffuse = 10,
            kSpecular = 11,
            kEmissive = 12,
            kShininess = 13,
            kTexture = 14
        };
        explicit MaterialItem(int k) : kind(k) {}
        virtual ~MaterialItem() = default;
        int kind;
        std::string first, second;
        float value = 0;
        bool flag = false;
    };

    struct ColorItem : MaterialItem
    {
        using MaterialItem::MaterialItem;
        std::vector<float> values;
    };

    struct TextureItem : MaterialItem
    {
        TextureItem() : MaterialItem(kTexture) {}
        std::string slot, file;
        bool hasFile = false;
        float amount = -1.0f;
    };

    using MaterialItems = std::vector<std::unique_ptr<MaterialItem>>;

    // Blend factor and texture slot names of the language; -1 for a slot name it does not know.
    int MeshOverrideSourceFactor(const char* name);
    int MeshOverrideDestinationFactor(const char* name);
    int MeshOverrideTextureSlot(const char* name);

    class mfFlexLexer : public FlexLexer
    {
    public:
        explicit mfFlexLexer(MemoryFile* input) : FlexLexer(input) {}
        // The next token; its text (words, numbers) in Text(), a boolean's value in BoolValue().
        int Scan() override;
        const std::string& Text() const { return m_text; }
        bool BoolValue() const { return m_bool; }

    private:
        bool InTextMode() const { return !m_modes.empty() && m_modes.back(); }
        void PushMode(bool text) { m_modes.push_back(text); }
        void PopMode();
        int Number();

        std::string m_text;
        bool m_bool = false;
        // The mode stack; the outer mode is the bottom that is never popped.
        std::vector<bool> m_modes;
    };

    class MeshOverrideFileParser : public mfFlexLexer
    {
    public:
        // The parser's stack holds this many entries; nesting deeper starts the parse again.
        static constexpr int kStackDepth = 100;

        explicit MeshOverrideFileParser(MemoryFile* input);

        // Parses the whole text against the definition; syntax errors and scanner failures are logged with the
        // file name and line. Always true: a broken file applies what it could.
        bool Parse(const char* fileName, IndexedMeshDefinition* definition, MaterialManager* manager, Resource* resource);

        // Whether messages go to the log as well (they are always kept).
        void SetLogging(bool on) { m_logging = on; }
        // The messages of the last parse, as logged (for tests and tools).
        const std::vector<std::string>& GetMessages() const { return m_messages; }

    private:
        struct Restart
        {
        };

        void Next();
        bool Shift(int token);
        void SyntaxError();
        void Message(const char* text);
        // Drops tokens until the lookahead is in the set (kept) or the end of the input.
        void SkipUntil(std::initializer_list<int> set);

        void ParseFile();
        void ParseMeshBlock();
        void ParseMaterialBlock();
        bool ParseMaterialItem(MaterialItems& items);
        bool ParseFloatList(std::vector<float>& out, int depth);
        bool ParseTextureBlock(MaterialItems& items);

        std::string m_fileName;
        IndexedMeshDefinition* m_definition = nullptr;
        MaterialManager* m_manager = nullptr;
        Resource* m_resource = nullptr;
        int m_token = kMfEnd;
        std::string m_tokenText;
        bool m_tokenBool = false;
        uint32_t m_tokenLine = 1;
        int m_quietTokens = 0;
        float m_version = 0;
        uint8_t m_values[5] = {};
        uint8_t m_present[5] = {};
        std::vector<std::string> m_messages;
        bool m_logging = true;
    };

    // Reads an override text held in memory over the definition (what the mesh loaders run after each material).
    void ApplyMeshOverrideText(const char* fileName, const uint8_t* text, size_t size, IndexedMeshDefinition* definition,
                               MaterialManager* manager, Resource* resource,
                               std::vector<std::string>* messages = nullptr, bool logging = true);
}
