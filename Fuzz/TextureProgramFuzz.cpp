// Texture-program texts are outside data: any text goes through the language's parser into the "ATI" back end
// without a display, which keeps copies of the instructions and writes its fragment program from them. A broken
// text fails with a diagnostic; every instruction that reaches the back end carries numbers the language defines,
// no header register is dropped, and a program that builds stays within the instruction bound.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderOpenGL/TextureCombinerOpenGL.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/TextureProgramParser.h"

#include <string>

using namespace Qov;

namespace
{
    // The "ATI" back end, checking each instruction it is handed. (Its two reference-count bases are meant: see
    // TextureCombinerOpenGL.h.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winaccessible-base"
    class CheckingCombiner : public TextureCombinerOpenGLATI
    {
    public:
        bool AddInstruction(const Instruction& in) override
        {
            QovFuzz::Check(in.opcode >= 0 && in.opcode <= 34, "an opcode out of range");
            QovFuzz::Check(in.textureLookup >= 0 && in.textureLookup <= 5, "a lookup out of range");
            QovFuzz::Check(in.joinWithPrevious == 0 || in.joinWithPrevious == 1, "a join flag out of range");
            for (int32_t m : in.modifiers)
                QovFuzz::Check(m >= 0 && m <= 27, "an instruction modifier out of range");
            for (const CombinerOperand& p : in.parameters)
            {
                QovFuzz::Check(p.kind >= 0 && p.kind <= 3, "a register kind out of range");
                QovFuzz::Check(p.index >= 0 && p.index < kTexRegisterCounts[p.kind], "a register the language lacks");
                readsV2 = readsV2 || (p.kind == CombinerOperand::kColour && p.index == 2);
                for (int32_t m : p.preModifiers)
                    QovFuzz::Check(m == 10 || m == 11, "a pre-modifier out of range");
                for (int32_t m : p.postModifiers)
                    QovFuzz::Check(m >= 0 && m <= 27, "a register modifier out of range");
            }
            QovFuzz::Check(++added <= kTexMaxInstructions, "a program past the instruction bound");
            return TextureCombinerOpenGLATI::AddInstruction(in);
        }
        bool DefineRegister(int index, const TextBuffer& name, const float value[4]) override
        {
            const bool defined = TextureCombinerOpenGLATI::DefineRegister(index, name, value);
            QovFuzz::Check(defined, "a header register dropped");
            return defined;
        }
        int added = 0;
        bool readsV2 = false; // a colour this back end does not have
    };
#pragma GCC diagnostic pop
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    TakeGfxDiagnostics();
    auto* combiner = new CheckingCombiner();
    MemoryFile file;
    file.Attach(data, int(size));
    const bool built = ParseTextureProgram(*combiner, file, 0, PooledString("fuzz.pxl"));
    if (built && combiner->HoldsProgram())
    {
        const std::string text = combiner->ProgramText(0);
        QovFuzz::Check(text.rfind("!!ARBfp1.0", 0) == 0, "a program text without its header");
        QovFuzz::Check(text.find("\nOPTION ARB_fog") == std::string::npos, "fog in the plain program");
        QovFuzz::Check(!combiner->readsV2, "a program reading a colour register as zero");
    }
    if (!built)
        QovFuzz::Check(!TakeGfxDiagnostics().empty(), "a failure without a diagnostic");
    combiner->TextureCombiner::Release();
    TakeGfxDiagnostics();
    return 0;
}
