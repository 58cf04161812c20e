#pragma once
// Program resources: the resource kinds "pxl.txt" (TextureCombinerResource) and "vtx.txt" (VertexProgramResource).
// Locking one compiles its program file through the render kernel's display; the program is handed to the manager.
// Programs are device objects, so these resources load on the thread that locks them and are never handed to the
// background loader. A vertex-program resource keeps one compiled variant per (program name, substitutions).
#include "Qov/KernelResource/Resource.h"
#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"

#include <memory>
#include <string>
#include <vector>

namespace Qov
{
    class RenderKernel;
    class TextureCombiner;
    class TextureCombinerManager;
    class VertexProgram;
    class VertexProgramManager;
    class VertexType;

    class TextureCombinerResource : public Resource
    {
    public:
        TextureCombinerResource(const PooledString& name, ResourceDatabase* database);
        ~TextureCombinerResource() override;

        int LoadText(int context, char* path) override;
        int GetObjectSize() override { return 112; }
        int GetDataSize() override { return 0; }

        // The compiled combiner with a reference for the caller, or null.
        virtual TextureCombiner* GetCompiledProgram();
        void SetLoadParams(RenderKernel* kernel, TextureCombinerManager* manager,
                           const StringPairArray* substitutions);

    private:
        TextureCombiner* m_combiner = nullptr;
        RenderKernel* m_kernel = nullptr;
        TextureCombinerManager* m_manager = nullptr;
        std::unique_ptr<StringPairArray> m_substitutions;
    };

    class VertexProgramResource : public Resource
    {
    public:
        struct ProgramVariant
        {
            VertexProgram* program;
            PooledString programName;
            std::string substitutionKey;
        };

        VertexProgramResource(const PooledString& name, ResourceDatabase* database);
        ~VertexProgramResource() override;

        int LoadText(int context, char* path) override;
        int GetObjectSize() override { return 136; }
        int GetDataSize() override { return 0; }

        // The variant of that program name and substitutions with a reference for the caller; compiled now when the
        // resource has none yet. Null when it cannot be had.
        virtual VertexProgram* GetCompiledProgram(const PooledString& name, const StringPairArray* substitutions);
        void SetLoadParams(RenderKernel* kernel, VertexType* vertexType, const PooledString& programName,
                           VertexProgramManager* manager, const StringPairArray* substitutions);

        bool CompileFailed() const { return m_compileFailed != 0; }
        const std::vector<ProgramVariant>& Variants() const { return m_variants; }

    private:
        std::vector<ProgramVariant> m_variants;
        VertexProgram* m_lastProgram = nullptr;
        RenderKernel* m_kernel = nullptr;
        VertexType* m_vertexType = nullptr;
        VertexProgramManager* m_manager = nullptr;
        PooledString m_sourcePath;
        PooledString m_programName;
        int32_t m_compileFailed = 0;
        std::unique_ptr<StringPairArray> m_substitutions;
    };
}
