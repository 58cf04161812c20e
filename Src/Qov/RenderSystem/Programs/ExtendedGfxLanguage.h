#pragma once
// ExtendedGfxLanguage: the base of the programs of the engine's two graphics languages (TextureCombiner for the
// texture-program language, VertexProgram for the vertex-program language). It holds the program's name, source,
// registry key and named register bindings and compiles a program from a text in memory or from a file of a
// resource database, after applying text substitutions. Display back ends derive from the two language classes.
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/KernelStandard/Text/TextBuffer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Qov
{
    class Display;
    class MemoryFile;
    class ResourceDatabase;

    // (pattern, replacement) pairs applied to a program text before it is compiled, in order.
    using StringPairArray = std::vector<std::pair<std::string, std::string>>;

    // Applies the substitutions to a text: each pair in turn, every occurrence (case-sensitive), the search going on
    // after the inserted replacement so that a replacement holding its pattern is not substituted again. An empty
    // pattern changes nothing.
    void ApplySubstitutions(std::string& text, const StringPairArray& substitutions);

    struct ProgramBinding
    {
        PooledString name;
        bool alias = false; // an entry that only aliases a range
        int32_t firstIndex = 0;
        int32_t count = 0;
    };

    class ExtendedGfxLanguage : public virtual ReferenceCount
    {
    public:
        explicit ExtendedGfxLanguage(Display* display);
        ExtendedGfxLanguage(const ExtendedGfxLanguage&) = delete;
        ExtendedGfxLanguage& operator=(const ExtendedGfxLanguage&) = delete;

        // ---- virtual operations ----
        virtual bool IsSupported(float generation) = 0;
        // A program held in memory; its source name is "built-in". Without substitutions the text is parsed in
        // place.
        virtual bool CompileText(const PooledString& name, const char* text, const StringPairArray* substitutions);
        // A program file of a database (the plain file or its ".txt" descriptor, the newer of the two).
        virtual bool CompileFile(ResourceDatabase* database, const PooledString& name, const PooledString& path,
                                 const StringPairArray* substitutions);
        virtual bool LoadNative(const PooledString& name, const char* text);
        virtual bool Realise();
        virtual bool Begin();
        virtual bool End();
        // Whether a source section written for the API is meant for this back end.
        virtual bool AcceptsApi(const PooledString& apiName);
        virtual bool Parse(MemoryFile& input, const PooledString& name, const PooledString& sourceName) = 0;

        // ---- non-virtual ----
        // Stores the path without one trailing ".txt" (case-sensitive).
        void SetSourceName(const PooledString& path);
        void SetName(const PooledString& name) { m_name = name; }
        void SetRegistryKey(const PooledString& key) { m_registryKey = key; }
        void AddBinding(const PooledString& name, int32_t firstIndex, bool alias, int32_t count);
        // The first register of the first binding of that name that is not an alias; -1 when there is none.
        int FindRegisterIndex(const PooledString& name) const;
        void CopyFrom(const ExtendedGfxLanguage& other);

        Display* GetDisplay() const { return m_display; }
        const PooledString& GetSourceName() const { return m_sourceName; }
        const PooledString& GetName() const { return m_name; }
        const PooledString& GetRegistryKey() const { return m_registryKey; }
        float GetGeneration() const { return m_generation; }
        void SetGeneration(float generation) { m_generation = generation; }
        const std::vector<ProgramBinding>& GetBindings() const { return m_bindings; }
        const TextBuffer& GetText() const { return m_text; }
        TextBuffer& Text() { return m_text; }

    protected:
        ~ExtendedGfxLanguage() override;

        Display* m_display;
        TextBuffer m_text;
        PooledString m_sourceName;
        PooledString m_name;
        PooledString m_registryKey;
        float m_generation = 1.0f;
        std::vector<ProgramBinding> m_bindings;
    };
}
