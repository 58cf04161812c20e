#pragma once
// TextureCombiner: a per-pixel program of the texture-program language. The language's parser hands it the header
// registers and, per kept section, either parsed instructions (AddInstruction, then Realise) or a native text
// (LoadNative); a display back end derives from it and turns those into device state.
#include "Qov/RenderSystem/Programs/ExtendedGfxLanguage.h"


namespace Qov
{
    class TextureCombinerManager;

    struct CombinerRegister
    {
        int32_t index = 0;
        float value[4] = {};
    };

    struct OffsetTextureStage
    {
        int32_t stage = 0;
        float scale = 1.0f;
        float bias = 0.0f;
        int32_t reserved[2] = {};
    };

    struct OffsetTextureMatrix
    {
        int32_t stage = 0;
        float m[4] = {}; // the 2 x 2 matrix in row order
    };

    struct CombinerOperand
    {
        enum Kind : int32_t
        {
            kConstant = 0,
            kTemporary = 1,
            kColour = 2,
            kTexture = 3
        };
        int32_t kind = kConstant;
        int32_t index = 0;
        std::vector<int32_t> preModifiers;  // 10 complement, 11 negate
        std::vector<int32_t> postModifiers;
    };

    class TextureCombiner : public ExtendedGfxLanguage
    {
    public:
        // One instruction of a parsed texture program.
        struct Instruction
        {
            virtual ~Instruction() = default;
            int32_t opcode = 0;
            std::vector<CombinerOperand> parameters;
            std::vector<int32_t> modifiers;
            int32_t textureLookup = 0; // 0 none, 1 1d, 2 2d, 3 3d, 4 rect, 5 cube
            int32_t joinWithPrevious = 0;
            float constant[4] = {};
            float version = 0.0f;
            int32_t line = 0; // in the program text, for messages (0 when not known)
        };

        // The texture-program language: the parser of the texture-program issue installs itself here. It defines
        // the header registers, names the program after its header and feeds the kept sections to the combiner.
        using LanguageParser = bool (*)(TextureCombiner& combiner, MemoryFile& input, int apiId,
                                        const PooledString& sourceName);
        static void SetLanguageParser(LanguageParser parser);
        static LanguageParser GetLanguageParser();
        // Forgets the cached answer of IsSupported (the next display is asked again).
        static void ForgetSupportAnswer();

        explicit TextureCombiner(Display* display);

        // Capability 14 of the display, asked once for the process; the same for every generation.
        bool IsSupported(float generation) override;
        bool Parse(MemoryFile& input, const PooledString& name, const PooledString& sourceName) override;

        // ---- virtual operations of the texture combiner ----
        virtual void SetManager(TextureCombinerManager* manager);
        virtual TextureCombinerManager* GetManager() const;
        // The back end copies what it keeps; the base keeps nothing.
        virtual bool AddInstruction(const Instruction& instruction);
        virtual bool SetRegister(int index, const float value[4]);
        virtual bool DefineRegister(int index, const TextBuffer& name, const float value[4]);
        virtual void SetOffsetTextureScale(int stage, float scale, bool keep);
        virtual void SetOffsetTextureBias(int stage, float bias, bool keep);
        virtual void SetOffsetTextureMatrix(int stage, const float m[4], bool keep);
        virtual int GetApiId() const;
        // Whether a native section's text is in a dialect this back end runs (told by its header, "!!ARBfp1.0"
        // and the like); a text in another dialect is passed over. The base runs every text.
        virtual bool RunsNativeDialect(const char* text) const;

        const std::vector<CombinerRegister*>& GetRegisters() const { return m_registers; }
        const CombinerRegister* GetRegister(int index) const
        {
            return index >= 0 && index < 16 ? m_registerTable[index] : nullptr;
        }
        const std::vector<OffsetTextureStage>& GetOffsetStages() const { return m_offsetStages; }
        const std::vector<OffsetTextureMatrix>& GetOffsetMatrices() const { return m_offsetMatrices; }
        bool StageSettingsChanged() const { return m_stageSettingsChanged; }
        void ClearStageSettingsChanged() { m_stageSettingsChanged = false; }

    protected:
        ~TextureCombiner() override;

    private:
        OffsetTextureStage& StageRecord(int stage, bool& created);

        std::vector<CombinerRegister*> m_registers;
        CombinerRegister* m_registerTable[16] = {};
        std::vector<OffsetTextureStage> m_offsetStages;
        std::vector<OffsetTextureMatrix> m_offsetMatrices;
        bool m_stageSettingsChanged = false;
        TextureCombinerManager* m_manager = nullptr;
    };
}
