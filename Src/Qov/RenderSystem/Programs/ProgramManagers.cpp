/*
 * Finds compiled texture combiners and vertex programs by name and compiles them on a miss, from a
 * database resource or from a built-in text. Built-in texts are kept in process-wide registries:
 * waiting combiner texts are compiled by a manager's constructor, vertex texts on the first
 * request that brings no database. A compiled program goes into its manager's table, which holds
 * one reference, and the caller gets a second reference or, for vertex programs, a clone on
 * request. The methods with a result parameter return the same code that they store in it.
 */
#include "Qov/RenderSystem/Programs/ProgramManagers.h"

#include "Qov/KernelResource/ResourceDatabase.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/KernelStandard/Run/ModuleTable.h"
#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/GfxLanguageQuickParser.h"
#include "Qov/RenderSystem/Programs/ProgramResources.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderKeywords.h"
#include "Qov/RenderSystem/VertexType.h"

#include <cstring>

namespace Qov
{
    namespace
    {
        // One registered text under one name. The text pointer is borrowed, and entries made from
        // the same vertex text share it.
        struct BuiltInGfxText
        {
            PooledString name;
            const char* text;
        };
        struct GfxRegistries
        {
            std::vector<BuiltInGfxText> pendingCombiners;
            std::vector<BuiltInGfxText> inlinePrograms;
            // Not owned. The newest manager sets it in its constructor, and a manager's destructor
            // resets it only if it still points at that manager.
            TextureCombinerManager* current = nullptr;
        };

        // Made on first use and emptied by the module shutdown, before the string pool goes.
        GfxRegistries& GfxProgramRegistries()
        {
            // The lambda runs once, so the shutdown function is registered a single time. The
            // object itself is not deleted, only emptied, which keeps this accessor usable even
            // from ClearGfxProgramRegistries, which calls it.
            static GfxRegistries* registries = [] {
                auto* r = new GfxRegistries;
                RegisterModuleShutdown(&ClearGfxProgramRegistries);
                return r;
            }();
            return *registries;
        }

        void GrowGfxRegistry(std::vector<BuiltInGfxText>& list)
        {
            // Adds room for 128 more entries when the list is full, so an empty list gets space
            // for 128 and a full one of 128 gets space for 256. Calling this before each push_back
            // keeps reallocations rare.
            if (list.size() == list.capacity())
                list.reserve(list.size() + 128);
        }

        // Row n - 1 holds the name and message of result code n, so the rows must stay in the
        // order of GfxProgramResult. Combiners use only the first four codes.
        const char* const kCombinerResults[][2] = {
            {"RES_UNKNOWN", "Unknown texture combiner manager error"},
            {"RES_NOT_FOUND", "Texture combiner program was not found"},
            {"RES_ALREADY_REGISTERED", "Texture combiner program has already been registered"},
            {"RES_NO_DATABASE", "No database has been defined for the texture combiner program"},
        };
        // Same layout as the combiner table but with rows for codes 1 to 8. A new code needs a row
        // here and a wider range check in ResultName and ResultMessage.
        const char* const kVertexResults[][2] = {
            {"RES_UNKNOWN", "Unknown vertex program manager error"},
            {"RES_NOT_FOUND", "Vertex program was not found"},
            {"RES_ALREADY_REGISTERED", "Vertex program has already been registered"},
            {"RES_NO_DATABASE", "No database has been defined for the vertex program"},
            {"RES_RESTORE_FAILED", "One or more of the vertex programs failed to be restored."},
            {"RES_COMPILE_FAILURE", "The VertexProgram failed to Compile."},
            {"RES_NOT_SUPPORTED", "Vertex programs are not supported on this platform"},
            {"RES_UNKNOWN_FAILURE", "Unknown VertexProgram failure."},
        };
    }

    // ---------------------------------------------------------------- registries

    void RegisterTextureCombinerSource(const PooledString& name, const char* text)
    {
        GfxRegistries& r = GfxProgramRegistries();
        // With a live manager the text is compiled now and is not added to the pending list.
        if (r.current)
        {
            r.current->RegisterSource(name, text);
            return;
        }
        GrowGfxRegistry(r.pendingCombiners);
        r.pendingCombiners.push_back({name, text});
    }

    // Parses the text only to learn the names it provides, then enters the same pointer once per
    // name. Nothing is compiled here; CompileInline does that when a name is asked for. Duplicate
    // names are not filtered, and since CompileInline stops at its first match, the earliest
    // registration of a name is the one used.
    void RegisterInlineGfxPrograms(const TextBuffer& sourceName, const char* text)
    {
        if (!text)
            return;
        MemoryFile file;
        // The length comes from strlen, so the text must be zero-terminated; the terminator itself
        // is not part of the file.
        file.Attach(text, int(std::strlen(text)));
        GfxLanguageQuickParser parser(file);
        if (!parser.Parse(sourceName.Text()))
            return;
        GfxRegistries& r = GfxProgramRegistries();
        for (const PooledString& name : parser.Names())
        {
            GrowGfxRegistry(r.inlinePrograms);
            r.inlinePrograms.push_back({name, text});
        }
    }

    std::vector<PooledString> PendingCombinerSourceNames()
    {
        std::vector<PooledString> names;
        for (const BuiltInGfxText& entry : GfxProgramRegistries().pendingCombiners)
            names.push_back(entry.name);
        return names;
    }

    std::vector<PooledString> InlineVertexProgramNames()
    {
        std::vector<PooledString> names;
        for (const BuiltInGfxText& entry : GfxProgramRegistries().inlinePrograms)
            names.push_back(entry.name);
        return names;
    }

    // Forgets the registered names and texts but leaves the current manager as it is. Programs
    // already compiled into a manager's table are not affected.
    void ClearGfxProgramRegistries()
    {
        GfxRegistries& r = GfxProgramRegistries();
        r.pendingCombiners.clear();
        // clear keeps the vector's capacity, so shrink_to_fit is called to ask for the storage
        // back as well.
        r.pendingCombiners.shrink_to_fit();
        r.inlinePrograms.clear();
        r.inlinePrograms.shrink_to_fit();
    }

    // ---------------------------------------------------------------- texture combiners

    TextureCombinerManager::TextureCombinerManager(Display* display) : m_display(display)
    {
        GfxRegistries& r = GfxProgramRegistries();
        // Set before the loop below, so a source registered from now on goes straight to this
        // manager instead of into the pending list.
        r.current = this;
        // The pending entries stay: every manager made later compiles them too.
        const std::vector<BuiltInGfxText> pending = r.pendingCombiners;
        for (const BuiltInGfxText& entry : pending)
            RegisterSource(entry.name, entry.text);
    }

    TextureCombinerManager::~TextureCombinerManager()
    {
        // Gives up the table's one reference per combiner; a combiner that a caller still
        // references lives on.
        m_table.Clear([](TextureCombiner* combiner) { combiner->Release(); });
        GfxRegistries& r = GfxProgramRegistries();
        // A newer manager may have taken over as current, and the end of an older one must not
        // unset it.
        if (r.current == this)
            r.current = nullptr;
    }

    TextureCombinerManager* TextureCombinerManager::Current() { return GfxProgramRegistries().current; }

    const char* TextureCombinerManager::ResultName(int code)
    {
        // Codes start at 1 and rows at 0, so code 2 reads row 1, "RES_NOT_FOUND". Success (0) and
        // codes out of range give null.
        return code >= 1 && code <= 4 ? kCombinerResults[code - 1][0] : nullptr;
    }
    const char* TextureCombinerManager::ResultMessage(int code)
    {
        return code >= 1 && code <= 4 ? kCombinerResults[code - 1][1] : nullptr;
    }

    // Compiles through the manager's own display. There is no result code: without a display, or
    // when creation or compilation fails, the table simply stays as it was.
    void TextureCombinerManager::RegisterSource(const PooledString& name, const char* text)
    {
        if (m_table.Find(name))
            return;
        TextureCombiner* combiner = m_display ? m_display->CreateTextureCombiner() : nullptr;
        if (!combiner)
            return;
        combiner->SetManager(this);
        // On success the creation reference passes to the table, so there is no Release on that
        // path. On failure it is dropped here.
        if (combiner->CompileText(name, text, nullptr))
            m_table.Insert(combiner->GetName(), combiner);
        else
            combiner->Release();
    }

    // Looks in the table first and loads name + ".pxl" from the database only on a miss. On
    // success out carries a reference that the caller must release; on failure it is null.
    int TextureCombinerManager::GetCombiner(int& result, RenderKernel* kernel, TextureCombiner*& out,
                                            const PooledString& name, ResourceDatabase* database)
    {
        out = nullptr;
        PooledString key = name;
        const int at = key.FindText(".pxl");
        // Strips ".pxl" only at the very end: in "glow.pxl" the match is at 4 and 4 + 4 equals the
        // length 8, so the key becomes "glow". With more text after the match the name stays
        // whole.
        if (at >= 0 && std::uint32_t(at) + 4 == key.Length())
            key = PooledString(name.Text(), std::size_t(at));
        if (TextureCombiner* found = m_table.Find(key))
        {
            found->AddRef();
            out = found;
            return result = kGfxOk;
        }
        // Checked after the table lookup, so combiners that are already compiled can be had
        // without a database.
        if (!database)
            return result = kGfxNoDatabase;
        const PooledString file = key.Concat(".pxl");
        Resource* resource = database->Get(file.Text(), ResourceDatabase::kNoQueue);
        // The cast gives null both for a missing resource and for one of another type, so both end
        // as kGfxNotFound.
        auto* programs = dynamic_cast<TextureCombinerResource*>(resource);
        if (!programs)
        {
            ReleaseResourceUse(resource);
            return result = kGfxNotFound;
        }
        // Must come before Lock, because locking compiles the file in LoadText, which reads the
        // kernel, manager and substitutions stored here.
        programs->SetLoadParams(kernel, this, nullptr);
        if (programs->Lock() == RES_OK)
        {
            // GetCompiledProgram adds a reference, so the combiner stays alive when the resource
            // is unlocked and given back.
            out = programs->GetCompiledProgram();
            programs->Unlock();
        }
        if (out)
        {
            out->SetManager(this);
            // The reference obtained from GetCompiledProgram becomes the table's; the AddRef that
            // follows makes the caller's own.
            m_table.Insert(out->GetName(), out);
            out->AddRef();
            result = kGfxOk;
        }
        else
            result = kGfxNotFound;
        ReleaseResourceUse(resource);
        return result;
    }

    // The table takes the caller's reference only on kGfxOk. After kGfxAlreadyRegistered the
    // caller still owns it and the earlier combiner stays in place.
    int TextureCombinerManager::Register(int& result, TextureCombiner* combiner)
    {
        if (!combiner)
            return result = kGfxUnknown;
        if (m_table.Find(combiner->GetName()))
            return result = kGfxAlreadyRegistered;
        combiner->SetManager(this);
        m_table.Insert(combiner->GetName(), combiner);
        return result = kGfxOk;
    }

    // ---------------------------------------------------------------- vertex programs

    VertexProgramManager::VertexProgramManager(Display* display) : m_display(display) {}

    VertexProgramManager::~VertexProgramManager()
    {
        // Drops the table's reference to each program; programs referenced elsewhere survive the
        // manager.
        m_table.Clear([](VertexProgram* program) { program->Release(); });
    }

    const char* VertexProgramManager::ResultName(int code)
    {
        // Same mapping as for combiners, with eight rows: code 6 reads row 5,
        // "RES_COMPILE_FAILURE", and 0 gives null.
        return code >= 1 && code <= 8 ? kVertexResults[code - 1][0] : nullptr;
    }
    const char* VertexProgramManager::ResultMessage(int code)
    {
        return code >= 1 && code <= 8 ? kVertexResults[code - 1][1] : nullptr;
    }

    // Builds the table key: file "sky.vtx" and name "Dome" give "sky.vtx:Dome", and replacing
    // LIGHTS by 2 makes it "sky.vtx:Dome:LIGHTS:2". Different substitutions thus get separate
    // entries. The vertex type takes no part in the key.
    PooledString VertexProgramManager::RegistryKey(const PooledString& fileName, const PooledString& name,
                                                   const StringPairArray* substitutions)
    {
        std::string key = fileName.Text();
        key += ':';
        key += name.Text();
        if (substitutions)
            key += BuildDefineKey(*substitutions);
        return PooledString(key.data(), key.size());
    }

    int VertexProgramManager::GetProgramForType(int& result, RenderKernel* kernel, VertexProgram*& out,
                                                VertexType* vertexType, bool clone, const PooledString& name,
                                                const PooledString& fileName, ResourceDatabase* database,
                                                const StringPairArray* substitutions)
    {
        // With byLayoutId false the number is not read. 95 also lies just outside the range 0 to
        // 94 that GetProgram accepts as a layout.
        return GetProgram(result, kernel, out, false, 95, vertexType, clone, name, fileName, database, substitutions);
    }

    int VertexProgramManager::GetProgramForLayout(int& result, RenderKernel* kernel, VertexProgram*& out,
                                                  int layoutId, bool clone, const PooledString& name,
                                                  const PooledString& fileName, ResourceDatabase* database,
                                                  const StringPairArray* substitutions)
    {
        // The vertex type is null because GetProgram makes the layout itself from the number.
        return GetProgram(result, kernel, out, true, layoutId, nullptr, clone, name, fileName, database,
                          substitutions);
    }

    // Serves a request from the table, else from a built-in text when there is no database, else
    // from a program file. Each successful compile is entered under the key, so the same request
    // hits the table next time.
    int VertexProgramManager::GetProgram(int& result, RenderKernel* kernel, VertexProgram*& out, bool byLayoutId,
                                         int layoutId, VertexType* vertexType, bool clone, const PooledString& name,
                                         const PooledString& fileName, ResourceDatabase* database,
                                         const StringPairArray* substitutions)
    {
        out = nullptr;
        const PooledString key = RegistryKey(fileName, name, substitutions);
        if (VertexProgram* found = m_table.Find(key))
        {
            // A clone request leaves the entered program unshared with this caller; a null clone
            // is reported as kGfxUnknownFailure.
            if (clone)
                out = found->Clone();
            else
            {
                found->AddRef();
                out = found;
            }
            return result = out ? kGfxOk : kGfxUnknownFailure;
        }
        if (!database)
        {
            const int code = CompileInline(result, key, name, out, byLayoutId, layoutId, vertexType, clone, substitutions);
            return result = code;
        }
        // An empty file name means a file named after the program, so "Dome" is read from
        // "Dome.vtx". The key was built earlier from the empty name and stays ":Dome".
        const PooledString file = fileName.IsEmpty() ? name.Concat(".vtx") : fileName;
        Resource* resource = database->Get(file.Text(), ResourceDatabase::kNoQueue);
        auto* programs = dynamic_cast<VertexProgramResource*>(resource);
        if (!programs)
        {
            ReleaseResourceUse(resource);
            return result = kGfxNotFound;
        }
        // Used here only to copy the layout; the compile itself goes through the kernel's display
        // in LoadText.
        Display* display = kernel ? kernel->GetDisplay() : m_display;
        VertexType* layout = vertexType;
        // Holds the layout copy made for this call, which each later exit has to release. A vertex
        // type passed in by the caller is never released here.
        VertexType* cloned = nullptr;
        if (byLayoutId)
        {
            cloned = display && layoutId >= 0 && layoutId <= 94 ? display->CopyVertexType(layoutId) : nullptr;
            layout = cloned;
        }
        programs->SetLoadParams(kernel, layout, name, this, substitutions);
        if (programs->Lock() != RES_OK)
        {
            if (cloned)
                cloned->Release();
            // Read before the resource is given back. It separates a program text that failed to
            // compile from other load failures, such as having no display.
            result = programs->CompileFailed() ? kGfxCompileFailure : kGfxUnknownFailure;
            ReleaseResourceUse(resource);
            return result;
        }
        // Can itself compile: if the resource is already loaded but lacks this name and
        // substitution pair, it runs LoadText again. The layout copy must therefore live until
        // this call returns.
        VertexProgram* compiled = programs->GetCompiledProgram(name, substitutions);
        programs->Unlock();
        if (cloned)
            cloned->Release();
        if (compiled)
        {
            // Keeps the program's own key equal to the one it is entered under.
            compiled->SetRegistryKey(key);
            // Passes the reference from GetCompiledProgram to the table, so a caller who shares
            // the program needs the extra AddRef below. If cloning fails, the compiled program
            // still stays entered.
            m_table.Insert(key, compiled);
            if (clone)
            {
                out = compiled->Clone();
                result = out ? kGfxOk : kGfxUnknownFailure;
            }
            else
            {
                compiled->AddRef();
                out = compiled;
                result = kGfxOk;
            }
        }
        else
            result = kGfxNotFound;
        ReleaseResourceUse(resource);
        return result;
    }

    // Compiles a registered built-in text through the manager's own display. The text is found by
    // program name alone; file name and substitutions matter only through the key, and the
    // substitutions are also applied in compiling.
    int VertexProgramManager::CompileInline(int& result, const PooledString& key, const PooledString& name,
                                            VertexProgram*& out, bool byLayoutId, int layoutId,
                                            VertexType* vertexType, bool clone, const StringPairArray* substitutions)
    {
        const char* text = nullptr;
        bool registered = false;
        for (const BuiltInGfxText& entry : GfxProgramRegistries().inlinePrograms)
            if (entry.name == name)
            {
                registered = true;
                text = entry.text;
                break;
            }
        // An unknown name is reported as a missing database, since a database would have been the
        // only other source.
        if (!registered)
            return result = kGfxNoDatabase;
        if (!text)
            return result = kGfxNotFound;
        VertexType* layout = vertexType;
        VertexType* cloned = nullptr;
        if (byLayoutId)
        {
            // As in GetProgram, numbers outside 0 to 94 leave the layout null, and the copy is
            // owned here.
            cloned = m_display && layoutId >= 0 && layoutId <= 94 ? m_display->CopyVertexType(layoutId) : nullptr;
            layout = cloned;
        }
        VertexProgram* program = m_display ? m_display->CreateVertexProgram(layout) : nullptr;
        if (!program)
        {
            if (cloned)
                cloned->Release();
            // Covers both a manager without a display and a display that gives no program.
            return result = kGfxNotSupported;
        }
        program->SetManager(this);
        const bool compiled = program->CompileText(name, text, substitutions);
        // The copy is needed only for creating and compiling, so it goes before the result is
        // examined and both outcomes are covered.
        if (cloned)
            cloned->Release();
        if (!compiled)
        {
            // Drops the creation reference. Nothing was entered, so the next request for this key
            // compiles again.
            program->Release();
            return result = kGfxCompileFailure;
        }
        program->SetRegistryKey(key);
        m_table.Insert(key, program);
        // The table keeps the creation reference; a clone request gets a clone of the entered program.
        if (clone)
        {
            out = program->Clone();
            return result = out ? kGfxOk : kGfxUnknownFailure;
        }
        program->AddRef();
        out = program;
        return result = kGfxOk;
    }

    // Enters the program under the key it already carries, so SetRegistryKey must have been called
    // with the wanted key before. The caller's reference moves to the table only on kGfxOk.
    int VertexProgramManager::Register(int& result, VertexProgram* program)
    {
        if (!program)
            return result = kGfxUnknown;
        if (m_table.Find(program->GetRegistryKey()))
            return result = kGfxAlreadyRegistered;
        program->SetManager(this);
        m_table.Insert(program->GetRegistryKey(), program);
        return result = kGfxOk;
    }

    int VertexProgramManager::RestoreAll(int& result)
    {
        bool failed = false;
        // Goes on after a failure so that each program gets its attempt; the result tells only
        // that at least one failed.
        m_table.ForEach([&](const PooledString&, VertexProgram* program) {
            if (!program->Restore())
                failed = true;
        });
        return result = failed ? kGfxRestoreFailed : kGfxOk;
    }
}
