#pragma once
// The vertex-program language: what its parser builds from the pre-processor's marker text (symbols for every
// declared name, inline binding and literal constant; instructions with their operands) and hands to the
// program's back end. The instruction and binding syntax is the ARB vertex-program assembly language, extended
// by a binding header for native sections, parameter hints, the matrix-palette range state.matrix.influence, the
// matrix macros m3x2 to m4x4, CRS, NRM, SGN and the %MAXCONST constant. The parser checks syntax and names only;
// register and constant limits are the back end's.
#include "Qov/KernelStandard/Text/PooledString.h"
#include "Qov/RenderSystem/Programs/VertexProgram.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Qov
{
    class MemoryFile;
    struct VPSymbol;

    // The operations of the language, in the order of the back ends' mnemonic tables.
    enum VertexOpcode : int
    {
        kVopError = 0, kVopAbs, kVopAdd, kVopArl, kVopDp3, kVopDp4, kVopDph, kVopDst, kVopEx2, kVopExp, kVopFlr,
        kVopFrc, kVopLg2, kVopLit, kVopLog, kVopLrp, kVopMad, kVopMax, kVopMin, kVopMov, kVopMul, kVopNrm, kVopPow,
        kVopRcp, kVopRsq, kVopSge, kVopSgn, kVopSlt, kVopSub, kVopSwz, kVopXpd, kVopM3x2, kVopM3x3, kVopM3x4,
        kVopM4x3, kVopM4x4,
        kVertexOpcodeCount
    };

    // What a symbol is.
    enum SymbolCategory : int
    {
        kScUnknown = 0, kScLocal, kScEnv, kScLiteral, kScState, kScAddress, kScAttribute, kScResult, kScAlias,
        kScTemporary, kScInfluence
    };

    // What a symbol binds, one numbering over all categories.
    enum BindingKind : int
    {
        kBkNone = 0, kBkScalarConstant, kBkVector, kBkPosition, kBkWeight, kBkNormal, kBkColour, kBkSecondaryColour,
        kBkFogCoord, kBkTexCoord, kBkMatrixIndex, kBkGenericAttribute,
        kBkMatrixMvp, kBkMatrixModelview, kBkMatrixProjection, kBkMatrixTexture, kBkMatrixPalette, kBkMatrixProgram,
        kBkMaterialAmbient, kBkMaterialDiffuse, kBkMaterialSpecular, kBkMaterialEmission, kBkMaterialShininess,
        kBkLightAmbient, kBkLightDiffuse, kBkLightSpecular, kBkLightPosition, kBkLightAttenuation,
        kBkLightSpotDirection, kBkLightHalf, kBkLightModelAmbient, kBkLightModelSceneFront, kBkLightModelSceneBack,
        kBkLightProdAmbient, kBkLightProdDiffuse, kBkLightProdSpecular, kBkTexGenEye, kBkTexGenObject, kBkFogColour,
        kBkFogParams, kBkClipPlane, kBkPointSize, kBkPointAttenuation, kBkInfluence,
        kBkResultPosition, kBkResultColour, kBkResultSecondaryColour, kBkResultFogCoord, kBkResultPointSize,
        kBkResultClip, kBkResultTexCoord
    };

    inline bool IsStateKind(int kind) { return kind >= kBkMatrixMvp && kind <= kBkInfluence; }
    inline bool IsMatrixKind(int kind) { return kind >= kBkMatrixMvp && kind <= kBkMatrixProgram; }

    enum SymbolFlags : uint8_t
    {
        kSymAnonymous = 1,
        kSymFrontFace = 2,
        kSymOwnsAlias = 4
    };

    enum ParameterHints : int32_t
    {
        kHintDirect = 1
    };

    // One declared name, inline binding or literal constant.
    struct ProgramSymbol
    {
        ProgramSymbol() = default;
        ProgramSymbol(const ProgramSymbol&) = delete;
        ProgramSymbol& operator=(const ProgramSymbol&) = delete;
        ~ProgramSymbol();

        ProgramSymbol* aliasOf = nullptr; // owned when flags has kSymOwnsAlias
        int32_t kind = kBkNone;
        int32_t arraySize = -1;
        int32_t index = -1;
        int32_t firstRow = -1;
        int32_t lastRow = -1;
        int32_t hints = 0;
        uint8_t texGenCoord = 0;
        uint8_t flags = kSymAnonymous | kSymFrontFace;
        float value[4] = {0, 0, 0, 0};
        int32_t matrixModifier = 0;
        PooledString name;
        int32_t useCount = 0;
        ProgramSymbol* nextInit = nullptr; // owned
        VPSymbol* reg = nullptr;           // owned; the register the back end assigned
        int32_t category = kScUnknown;

        bool FrontFace() const { return (flags & kSymFrontFace) != 0; }
        // The end of the aliasOf chain.
        ProgramSymbol* Root();
        // A use: this symbol and every one along its alias chain.
        void AddUse(int delta = 1);
    };

    struct Operand;

    // A relative access: an address register with its component and an offset, or (no address) an absolute index.
    struct RelativeAddress
    {
        std::unique_ptr<Operand> address;
        int32_t offset = 0;
    };

    struct Operand
    {
        ProgramSymbol* symbol = nullptr;
        std::unique_ptr<RelativeAddress> relative;
        // The source swizzle or destination mask as written; for the source of SWZ the eleven-character extended
        // swizzle (" x,-y, 0, 1"). Empty for none.
        std::string swizzle;
        uint8_t negate = 0;
    };

    struct VertexInstruction : Instruction
    {
        std::vector<std::unique_ptr<Operand>> operands; // destination first
        int32_t opcode = kVopError;
    };

    // The result of one parse, destroyed when Parse returns.
    struct ProgramParseContext
    {
        ProgramParseContext() = default;
        ProgramParseContext(const ProgramParseContext&) = delete;
        ProgramParseContext& operator=(const ProgramParseContext&) = delete;
        ~ProgramParseContext();

        VertexProgram* program = nullptr;
        std::vector<ProgramSymbol*> symbols;          // owned, declaration order (header bindings first)
        std::vector<VertexInstruction*> instructions; // owned, source order
        PooledString sourceName;
        PooledString programName;
        std::vector<PooledString> options;
        PooledString vertexFormat;
        std::string nativeText;
        bool hasNative = false;
        bool failed = false;
        std::vector<std::string> diagnostics;
    };

    // Parses the pre-processed text of one program and, when it is sound, hands it to the program (name, options,
    // register assignment, vertex type, then text generation and realisation or the native load). A diagnostic
    // (a syntax error, an undefined name) goes to the graphics-program log with the source, program and line.
    class VertexProgramParser
    {
    public:
        explicit VertexProgramParser(MemoryFile& input);
        ~VertexProgramParser();
        VertexProgramParser(const VertexProgramParser&) = delete;
        VertexProgramParser& operator=(const VertexProgramParser&) = delete;

        bool Parse(const PooledString& sourceName, const PooledString& programName, VertexProgram& program);
        // Parses only, without handing anything to the program; the context holds the result (tests, fuzzing).
        bool ParseOnly(const PooledString& sourceName, const PooledString& programName, VertexProgram& program,
                       ProgramParseContext& context);

    private:
        struct Impl;
        std::unique_ptr<Impl> m_impl;
    };

    // The language parser VertexProgram::Parse calls after the pre-processor.
    bool ParseVertexProgramLanguage(VertexProgram& program, MemoryFile& preprocessed, const PooledString& name,
                                    const PooledString& sourceName);

    // The language name of an opcode ("MOV", "m4x4"), for tools and tests.
    const char* VertexOpcodeName(int opcode);
}
