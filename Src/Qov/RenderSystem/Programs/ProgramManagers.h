#pragma once
// The display's two program managers. Materials get every program through them: a program is looked up by name
// and, when missing, compiled from a program file of a resource database (".pxl" texture programs, ".vtx" vertex
// programs) or from a text built into the program that was registered by name beforehand. Compiled programs are
// kept by name (vertex programs by name, file and substitutions) and shared by reference counting.
#include "Qov/KernelStandard/Memory/ReferenceCount.h"
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"

#include <vector>

namespace Qov
{
    class Display;
    class RenderKernel;
    class TextureCombiner;
    class VertexProgram;
    class VertexType;

    // A table of 97 buckets of programs keyed by interned names; each entry holds one reference.
    template <class Program>
    class GfxProgramTable
    {
    public:
        static constexpr std::size_t kBuckets = 97;
        struct Entry
        {
            PooledString key;
            Program* program;
        };
        Program* Find(const PooledString& key) const
        {
            for (const Entry& entry : m_buckets[Bucket(key)])
                if (entry.key == key)
                    return entry.program;
            return nullptr;
        }
        void Insert(const PooledString& key, Program* program) { m_buckets[Bucket(key)].push_back({key, program}); }
        template <class F>
        void ForEach(F f) const
        {
            for (const auto& bucket : m_buckets)
                for (const Entry& entry : bucket)
                    f(entry.key, entry.program);
        }
        std::size_t Count() const
        {
            std::size_t n = 0;
            for (const auto& bucket : m_buckets)
                n += bucket.size();
            return n;
        }
        // Hands every entry's reference to f and empties the table.
        template <class F>
        void Clear(F release)
        {
            for (auto& bucket : m_buckets)
            {
                for (Entry& entry : bucket)
                    release(entry.program);
                bucket.clear();
            }
        }

    private:
        static std::size_t Bucket(const PooledString& key)
        {
            return std::size_t(reinterpret_cast<std::uintptr_t>(key.Handle()) % kBuckets);
        }
        std::vector<Entry> m_buckets[kBuckets];
    };

    // Result codes of the managers: 0 success, n the n-th row of the table.
    enum GfxProgramResult : int
    {
        kGfxOk = 0,
        kGfxUnknown = 1,
        kGfxNotFound = 2,
        kGfxAlreadyRegistered = 3,
        kGfxNoDatabase = 4,
        kGfxRestoreFailed = 5,
        kGfxCompileFailure = 6,
        kGfxNotSupported = 7,
        kGfxUnknownFailure = 8
    };

    class TextureCombinerManager : public ReferenceCount
    {
    public:
        // Becomes the current manager and compiles every pending built-in texture program.
        explicit TextureCombinerManager(Display* display);

        // The combiner of that name (a trailing ".pxl" is removed) with a reference for the caller, compiled from
        // name + ".pxl" of the database when it is not in the table yet.
        virtual int GetCombiner(int& result, RenderKernel* kernel, TextureCombiner*& out, const PooledString& name,
                                ResourceDatabase* database);
        // Enters a combiner under its name; the table takes over the caller's reference.
        virtual int Register(int& result, TextureCombiner* combiner);

        // Compiles one built-in text and enters it under the name in its header.
        void RegisterSource(const PooledString& name, const char* text);

        static TextureCombinerManager* Current();
        static const char* ResultName(int code);
        static const char* ResultMessage(int code);

        Display* GetDisplay() const { return m_display; }
        TextureCombiner* Find(const PooledString& name) const { return m_table.Find(name); }
        std::size_t Count() const { return m_table.Count(); }

    protected:
        ~TextureCombinerManager() override;

    private:
        Display* m_display;
        GfxProgramTable<TextureCombiner> m_table;
    };

    class VertexProgramManager : public ReferenceCount
    {
    public:
        explicit VertexProgramManager(Display* display);

        virtual int GetProgram(int& result, RenderKernel* kernel, VertexProgram*& out, bool byLayoutId, int layoutId,
                               VertexType* vertexType, bool clone, const PooledString& name,
                               const PooledString& fileName, ResourceDatabase* database,
                               const StringPairArray* substitutions);
        virtual int GetProgramForType(int& result, RenderKernel* kernel, VertexProgram*& out, VertexType* vertexType,
                                      bool clone, const PooledString& name, const PooledString& fileName,
                                      ResourceDatabase* database, const StringPairArray* substitutions);
        virtual int GetProgramForLayout(int& result, RenderKernel* kernel, VertexProgram*& out, int layoutId,
                                        bool clone, const PooledString& name, const PooledString& fileName,
                                        ResourceDatabase* database, const StringPairArray* substitutions);
        // Enters a program under its registry key; the table takes over the caller's reference.
        virtual int Register(int& result, VertexProgram* program);
        // Restores every program; 5 when any failed (all stay in the table).
        virtual int RestoreAll(int& result);

        // file ":" name, then ":" pattern ":" replacement for each substitution.
        static PooledString RegistryKey(const PooledString& fileName, const PooledString& name,
                                        const StringPairArray* substitutions);
        static const char* ResultName(int code);
        static const char* ResultMessage(int code);

        Display* GetDisplay() const { return m_display; }
        VertexProgram* Find(const PooledString& key) const { return m_table.Find(key); }
        std::size_t Count() const { return m_table.Count(); }

    protected:
        ~VertexProgramManager() override;

    private:
        int CompileInline(int& result, const PooledString& key, const PooledString& name, VertexProgram*& out,
                          bool byLayoutId, int layoutId, VertexType* vertexType, bool clone,
                          const StringPairArray* substitutions);

        Display* m_display;
        GfxProgramTable<VertexProgram> m_table;
    };

    // A built-in texture program: compiled at once by the current manager, or kept until a manager is made (every
    // manager made later compiles it too). The text is not copied: it must stay valid.
    void RegisterTextureCombinerSource(const PooledString& name, const char* text);
    // A built-in vertex-program text, registered under its family name and every program its header lists (the text
    // is not copied). A text whose header does not read registers nothing.
    void RegisterInlineGfxPrograms(const TextBuffer& sourceName, const char* text);

    // The built-in registries, for tests and tools: their names, and forgetting every entry.
    std::vector<PooledString> PendingCombinerSourceNames();
    std::vector<PooledString> InlineVertexProgramNames();
    void ClearGfxProgramRegistries();
}
