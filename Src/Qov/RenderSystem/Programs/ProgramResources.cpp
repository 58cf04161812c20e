/*
 * Compiles program files when their resource is locked and hands out the results with a reference
 * added. The managers first store the kernel, manager and substitutions with SetLoadParams, then
 * lock, which runs LoadText on those stored values, then call GetCompiledProgram. A combiner
 * resource holds one program. A vertex-program resource collects variants and can compile a
 * further one from the remembered path without being locked afresh.
 */
#include "Qov/RenderSystem/Programs/ProgramResources.h"

#include "Qov/RenderSystem/Display.h"
#include "Qov/RenderSystem/Programs/TextureCombiner.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"
#include "Qov/RenderSystem/RenderKernel.h"
#include "Qov/RenderSystem/RenderKeywords.h"

#include <cstdio>
#include <cstring>

namespace Qov
{
    namespace
    {
        // No substitutions give an empty key, so such variants compare equal to each other.
        std::string GfxSubstitutionKey(const StringPairArray* substitutions)
        {
            return substitutions ? BuildDefineKey(*substitutions) : std::string();
        }
        Display* GfxKernelDisplay(RenderKernel* kernel) { return kernel ? kernel->GetDisplay() : nullptr; }
    }

    TextureCombinerResource::TextureCombinerResource(const PooledString& name, ResourceDatabase* database)
        : Resource(name, database)
    {
        SetFlag(kLoadOnMainThread, true);
    }

    TextureCombinerResource::~TextureCombinerResource()
    {
        // Drops only the resource's own reference; combiners handed out through GetCompiledProgram
        // have theirs.
        if (m_combiner)
            m_combiner->Release();
    }

    // Kernel and manager are kept as plain pointers and must stay valid until the load has run.
    // The substitutions are copied, so the caller's array may go.
    void TextureCombinerResource::SetLoadParams(RenderKernel* kernel, TextureCombinerManager* manager,
                                                const StringPairArray* substitutions)
    {
        m_kernel = kernel;
        m_manager = manager;
        if (substitutions)
            m_substitutions = std::make_unique<StringPairArray>(*substitutions);
    }

    int TextureCombinerResource::LoadText(int, char* path)
    {
        Display* display = GfxKernelDisplay(m_kernel);
        TextureCombiner* combiner = display ? display->CreateTextureCombiner() : nullptr;
        if (!combiner)
            return RES_FAILED_TO_LOAD;
        combiner->SetManager(m_manager);
        if (!combiner->CompileFile(GetDatabase(), PooledString(), PooledString(path), m_substitutions.get()))
        {
            combiner->Release();
            return RES_FAILED_TO_LOAD;
        }
        // The old combiner is replaced only after the new one has compiled, so a failed reload
        // leaves the earlier one available.
        if (m_combiner)
            m_combiner->Release();
        m_combiner = combiner;
        return RES_OK;
    }

    TextureCombiner* TextureCombinerResource::GetCompiledProgram()
    {
        if (m_combiner)
            m_combiner->AddRef();
        return m_combiner;
    }

    VertexProgramResource::VertexProgramResource(const PooledString& name, ResourceDatabase* database)
        : Resource(name, database)
    {
        SetFlag(kLoadOnMainThread, true);
    }

    VertexProgramResource::~VertexProgramResource()
    {
        // Each variant owns one reference. m_lastProgram points at one of these programs without a
        // reference of its own, so it needs no Release.
        for (ProgramVariant& variant : m_variants)
            variant.program->Release();
    }

    void VertexProgramResource::SetLoadParams(RenderKernel* kernel, VertexType* vertexType,
                                              const PooledString& programName, VertexProgramManager* manager,
                                              const StringPairArray* substitutions)
    {
        m_kernel = kernel;
        // No reference is added, so the vertex type must outlive both the load and the
        // GetCompiledProgram call after it, which may compile again.
        m_vertexType = vertexType;
        m_programName = programName;
        m_manager = manager;
        // A request without substitutions asks for none: a copy left from an earlier request must not leak into it.
        m_substitutions = substitutions ? std::make_unique<StringPairArray>(*substitutions) : nullptr;
    }

    int VertexProgramResource::LoadText(int, char* path)
    {
        // Remembered so that GetCompiledProgram can compile other variants from the same file
        // later.
        m_sourcePath = PooledString(path);
        // Cleared on each load and set only when CompileFile fails; without a display it stays 0,
        // and GetProgram then reports kGfxUnknownFailure instead of kGfxCompileFailure.
        m_compileFailed = 0;
        Display* display = GfxKernelDisplay(m_kernel);
        VertexProgram* program = display ? display->CreateVertexProgram(m_vertexType) : nullptr;
        if (!program)
            return RES_FAILED_TO_LOAD;
        program->SetManager(m_manager);
        if (!program->CompileFile(GetDatabase(), m_programName, m_sourcePath, m_substitutions.get()))
        {
            program->Release();
            m_compileFailed = 1;
            return RES_FAILED_TO_LOAD;
        }
        // Makes room in steps of five: size 0 reserves 5, and a full list of 5 reserves (5 / 5 +
        // 1) * 5 = 10.
        if (m_variants.size() == m_variants.capacity())
            m_variants.reserve((m_variants.size() / 5 + 1) * 5);
        // The variant takes over the creation reference and is filed under the requested name and
        // substitutions.
        m_variants.push_back({program, m_programName, GfxSubstitutionKey(m_substitutions.get())});
        m_lastProgram = program;
        return RES_OK;
    }

    // Tries the program compiled last, then the other variants, and finally compiles a new one.
    // The references it adds are the caller's; the variant list keeps its own.
    VertexProgram* VertexProgramResource::GetCompiledProgram(const PooledString& name,
                                                             const StringPairArray* substitutions)
    {
        const std::string key = GfxSubstitutionKey(substitutions);
        // The program compiled last is the usual answer, but only for the substitutions it was compiled with.
        if (m_lastProgram && m_lastProgram->GetName() == name && !m_variants.empty() &&
            m_variants.back().program == m_lastProgram && m_variants.back().substitutionKey == key)
        {
            m_lastProgram->AddRef();
            return m_lastProgram;
        }
        for (ProgramVariant& variant : m_variants)
            if (variant.programName == name && variant.substitutionKey == key)
            {
                variant.program->AddRef();
                return variant.program;
            }
        // LoadText takes its input from the members, so the request is stored there first.
        m_substitutions = substitutions ? std::make_unique<StringPairArray>(*substitutions) : nullptr;
        m_programName = name;
        // No path means that no load has been tried yet, so there is no file to compile from.
        if (m_sourcePath.IsEmpty())
            return nullptr;
        // LoadText wants a writable path and assigns m_sourcePath itself, so it gets a local copy.
        // snprintf terminates it and cuts it at kMaxLoadPath - 1 characters.
        char path[kMaxLoadPath];
        std::snprintf(path, sizeof path, "%s", m_sourcePath.Text());
        // The new program must also report the requested name; otherwise the caller gets null,
        // though the variant stays in the list.
        if (LoadText(0, path) == RES_OK && m_lastProgram && m_lastProgram->GetName() == name)
        {
            m_lastProgram->AddRef();
            return m_lastProgram;
        }
        return nullptr;
    }
}
