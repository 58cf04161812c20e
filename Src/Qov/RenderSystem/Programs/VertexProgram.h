#pragma once
// VertexProgram: a per-vertex program of the vertex-program language. A source text holds a family of programs;
// Parse runs the pre-processor (GfxLanguagePreParser), which cuts it down to the asked-for program and the one
// section meant for this back end, and hands the result to the language's parser. Display back ends derive from
// it and fill the device-facing operations.
#include "Qov/KernelStandard/Math/Matrix4.h"
#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"

namespace Qov
{
    class VertexProgramManager;
    class VertexType;
    struct DisplayLight;
    struct DisplayMaterial;
    struct Colour;

    // A parameter of a program: one of the program's locals or of the table shared by all programs.
    struct ParameterHandle
    {
        bool global = false;
        int32_t index = 0;
        int32_t count = 0;
    };

    // Base of the parsed instruction records handed from a language parser to a back end.
    struct Instruction
    {
        virtual ~Instruction() = default;
    };

    class VertexProgram : public ExtendedGfxLanguage
    {
    public:
        // The vertex-program language: its parser installs itself here and receives the pre-processor's output
        // text with the requested name and the source name.
        using LanguageParser = bool (*)(VertexProgram& program, MemoryFile& preprocessed, const PooledString& name,
                                        const PooledString& sourceName);
        static void SetLanguageParser(LanguageParser parser);
        static LanguageParser GetLanguageParser();
        // Forgets the cached answers of IsSupported (the next display is asked again).
        static void ForgetSupportAnswers();

        VertexProgram(Display* display, VertexType* vertexType);

        // Generations 1.x ask capability 11, 2.0 capability 12, each once for the process; others are unsupported.
        bool IsSupported(float generation) override;
        bool Parse(MemoryFile& input, const PooledString& name, const PooledString& sourceName) override;

        // ---- virtual operations of the vertex program ----
        virtual VertexProgram* Clone();
        virtual void SetManager(VertexProgramManager* manager);
        virtual VertexProgramManager* GetManager() const;
        virtual bool SetOptions(const std::vector<PooledString>& options);
        virtual bool AllocateRegisters(void* symbols, bool flag);
        virtual bool GenerateText(const std::vector<Instruction*>& instructions);
        virtual bool Enable(bool uploadParameters);
        virtual bool Restore();
        virtual void UpdateStateConstants(const std::vector<const DisplayLight*>& lights, const Colour& ambient,
                                          const DisplayMaterial& material, const Matrix4& objectMatrix);
        virtual void SetInfluenceMatrices(const std::vector<Matrix4>& matrices);
        virtual void UploadParameters();
        virtual bool SetParameter(const ParameterHandle& handle, const float v[4]);
        virtual bool SetParameterValue(const ParameterHandle& handle, const float v[4]);
        virtual bool SetParameterArray(const ParameterHandle& handle, const float* values);
        virtual bool SetLocalParameter(int index, const float v[4]);
        virtual bool SetConstantRegister(int index, const float v[4]);
        virtual bool SetLocalParameters(int index, const float* values, int count);
        virtual bool SetConstantRegisters(int index, const float* values, int count);
        virtual bool SetEnvParameter(int index, const float v[4]);
        // False when the type is the current one; otherwise the program holds the new type instead.
        virtual bool SetVertexType(VertexType* type);
        virtual VertexType* GetVertexType() const;
        virtual int GetMaxLocalParameters() const;
        virtual int GetMaxEnvParameters() const;
        virtual int GetMaxConstantRegisters() const;
        virtual int GetApiId() const;
        virtual bool LoadNativeText(const TextBuffer& text);

        void CopyFrom(const VertexProgram& other);

        int32_t GetInfluenceBase() const { return m_influenceBase; }
        int32_t GetSecondBase() const { return m_secondBase; }
        void SetInfluenceRange(int32_t first, int32_t last)
        {
            m_influenceBase = first;
            m_secondBase = last;
        }

    protected:
        ~VertexProgram() override;

        VertexType* m_vertexType = nullptr;
        int32_t m_influenceBase = -1;
        int32_t m_secondBase = -1;
        int32_t m_reserved = 0;
        VertexProgramManager* m_manager = nullptr;
    };
}
