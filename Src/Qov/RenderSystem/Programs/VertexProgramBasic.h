#pragma once
// VertexProgramBasic: the common base of the device back ends of vertex programs. It gives every used symbol of a
// parsed program a register (temporaries, constant registers, attribute and result registers, the address
// register), keeps what must be uploaded into constant registers before drawing, expands the language's
// operations the target lacks into target instructions (sharing one scratch temporary and one swizzle constant)
// and computes the values of light, material and matrix state bindings from the display.
//
// The target's vocabulary is a VertexApiData block that the concrete back end fills when its first object is
// made; each back end has its own block, so several back ends can live in one process.
#include "Qov/RenderSystem/Programs/VertexProgramLanguage.h"

#include <string>
#include <vector>

namespace Qov
{
    // The register of one symbol: constant register `index` (written c[index + k]) when isConstant, else the
    // register's name as instructions write it. Copies of constant registers (single parameters, aliases) keep
    // the index beside their "c[n]" text.
    struct VPSymbol
    {
        virtual ~VPSymbol() = default;
        bool isConstant = false;
        std::string text;
        int32_t index = -1;
    };

    // What must be written into a constant register: a program-local value (type 1), an environment parameter
    // (type 2, by its index in the environment store) or a literal constant (type 3).
    struct ConstantUpload
    {
        int32_t reg = 0;
        int32_t type = 0;
        float value[4] = {0, 0, 0, 0};
        int32_t envIndex = -1;
    };

    // A state binding the back end keeps current: registers reg .. reg + lastRow - firstRow.
    struct StateTrack
    {
        int32_t reg = 0;
        int32_t size = 4;
        int32_t kind = 0;
        int32_t modifier = 0;
        int32_t index = 0; // light, unit, clip plane or matrix number; the front-face bit for material kinds
        int32_t firstRow = -1;
        int32_t lastRow = -1;
    };

    struct VertexApiData
    {
        struct AttributeRegister
        {
            int32_t base;
            bool addIndex;
        };
        struct ResultRegister
        {
            const char* name; // null: the target has no such result
            bool addIndex;
        };

        // The environment parameters shared by all programs of the back end: maxEnv vectors of four floats.
        std::vector<float> envStore;
        int32_t instanceCount = 0;
        int32_t maxTemporaries = 0;
        int32_t maxEnv = 0;
        int32_t maxLocal = 0;
        int32_t maxConstants = 0;
        bool alignMatrices = true;
        bool allowProgramMatrices = true;
        const char* attributeFormat = "v[%d]";
        const char* indexedResultFormat = "%s%d]";
        const char* addressName = "A0";
        const char* temporaryFormat = "R%d";
        const char* terminator = ";";
        const char* logMnemonic = "LOG ";
        const char* expMnemonic = "EXP ";
        const char* apiName = "";
        const char* mnemonics[kVertexOpcodeCount] = {};
        AttributeRegister attributeRegisters[9] = {}; // kinds 3 (position) to 11 (generic attribute)
        ResultRegister resultRegisters[7] = {};       // kinds 44 (position) to 50 (texture coordinate)
    };

    class VertexProgramBasic : public VertexProgram
    {
    public:
        VertexProgramBasic(Display* display, VertexType* vertexType, VertexApiData& api);

        // ---- the steps a concrete back end completes ----
        virtual void WriteHeader(std::string& text);
        virtual bool CompileInstruction(const VertexInstruction& instruction);
        virtual void UpdateTrackedMatrices();
        virtual bool DefineConstant(ProgramSymbol* symbol);
        virtual bool BindAttribute(ProgramSymbol* symbol);
        virtual int GetSwizzleConstant();
        virtual void FixInstructionText(std::string& text);

        // ---- VertexProgram ----
        bool AllocateRegisters(void* symbols, bool nativeText) override;
        bool GenerateText(const std::vector<Instruction*>& instructions) override;
        bool Realise() override;
        void UpdateStateConstants(const std::vector<const DisplayLight*>& lights, const Colour& ambient,
                                  const DisplayMaterial& material, const Matrix4& objectMatrix) override;
        int GetMaxLocalParameters() const override { return m_api.maxLocal; }
        int GetMaxEnvParameters() const override { return m_api.maxEnv; }
        int GetMaxConstantRegisters() const override { return m_api.maxConstants; }

        // The text of an operand as instructions write it.
        std::string OperandText(const Operand& operand, bool withSwizzle, bool flipNegate = false) const;

        const std::vector<ConstantUpload>& GetUploads() const { return m_uploads; }
        const std::vector<StateTrack>& GetStateItems() const { return m_stateItems; }
        const std::vector<StateTrack>& GetTrackedMatrices() const { return m_trackedMatrices; }
        int GetTemporaryCount() const { return m_temporaryCount; }
        int GetRelativeBias() const { return m_relativeBias; }
        VertexApiData& Api() const { return m_api; }

        // The upload record of a program-local or environment index, or null.
        ConstantUpload* LocalRecord(int index);
        ConstantUpload* EnvRecord(int index);

    protected:
        ~VertexProgramBasic() override;

        // Copies the compiled state of another program of the same back end (for Clone).
        void CopyBasicFrom(const VertexProgramBasic& other);
        // Counts this object among the back end's; true when it is the first (the caller fills the block).
        bool JoinApi();

        int AllocateConstants(int count, bool aligned);
        int AllocateTemporary();
        int ScratchTemporary();
        bool AssignParameter(ProgramSymbol* p);
        bool AssignState(ProgramSymbol* s);
        bool AssignSymbol(ProgramSymbol* s);
        bool ExpandInstruction(const VertexInstruction& instruction);
        bool ExpandMatrix(const VertexInstruction& instruction, std::string& out);
        bool ExpandFloor(const VertexInstruction& instruction, std::string& out);
        // The matrix of a tracked state binding with its modifier applied.
        Matrix4 TrackedMatrix(const StateTrack& track) const;

        VertexApiData& m_api;
        std::string m_pendingText;
        std::vector<ConstantUpload> m_uploads;
        std::vector<StateTrack> m_stateItems;
        std::vector<StateTrack> m_trackedMatrices;
        std::vector<int32_t> m_localTable; // upload positions, -1 none
        int32_t m_lowLocal = 999999, m_highLocal = 0;
        std::vector<int32_t> m_envTable;
        int32_t m_lowEnv = 999999, m_highEnv = 0;
        int32_t m_swizzleConstant = -1;
        int32_t m_relativeBias = 0;
        int32_t m_temporaryCount = 0;
        int32_t m_scratchTemporary = -1;
        std::vector<uint8_t> m_constantMap;
        std::string m_instructionText;
        bool m_joined = false;
    };
}
