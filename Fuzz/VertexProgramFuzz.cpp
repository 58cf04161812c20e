// The vertex-program language: the input's first line names the program (at most 64 bytes), the rest is a family
// text. It goes through the pre-processor and the language's parser into a recording back end; the same text is
// also parsed directly as the pre-processor's marker text. Whatever the text, the compile ends with a result, a
// compiled program has a device text, and every diagnostic fits its line.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/VertexProgramBasic.h"
#include "Qov/RenderSystem/Programs/VertexProgramLanguage.h"

#include <cstring>
#include <string>

using namespace Qov;

namespace
{
    // Splits the input into a program name and a text, then compiles the text by two routes into a
    // back end that keeps the loaded text in a string. The first pass calls Parse on the program
    // itself, the second hands the text to a VertexProgramParser. Each pass has its own file and
    // program, but all programs share the one table of mnemonics, limits and registers built here
    // on first use. Diagnostics are collected once, after both passes.
    VertexApiData& FuzzApi()
    {
        static VertexApiData api = [] {
            VertexApiData a;
            static const char* const mnemonics[] = {"ERROR ", "ABS ", "ADD ", "ARL ", "DP3 ", "DP4 ", "DPH ", "DST "};
            // Slots 0 to 7 are filled by position, so the list's order must match the opcode
            // numbering; the three below are placed by their constants.
            for (int i = 0; i < 8; ++i)
                a.mnemonics[i] = mnemonics[i];
            a.mnemonics[kVopMov] = "MOV ";
            a.mnemonics[kVopMul] = "MUL ";
            a.mnemonics[kVopMad] = "MAD ";
            a.maxTemporaries = 12;
            a.maxEnv = a.maxLocal = a.maxConstants = 96;
            // Four floats for each of the 96 registers, 384 in all; this must grow along with
            // maxEnv.
            a.envStore.assign(96 * 4, 0.0f);
            for (int i = 0; i < 9; ++i)
                a.attributeRegisters[i] = {i, i >= 6};
            // Entries flagged true leave their bracket open, since an index and the closing
            // bracket still have to follow, as in "o[TEX0]".
            static const VertexApiData::ResultRegister results[7] = {{"o[HPOS]", false}, {"o[COL0]", false},
                                                                     {"o[COL1]", false}, {"o[FOGC]", false},
                                                                     {"o[PSIZ]", false}, {"o[CLP", true},
                                                                     {"o[TEX", true}};
            std::memcpy(a.resultRegisters, results, sizeof results);
            return a;
        }();
        return api;
    }

    // Records what a device back end would load.
    class FuzzVertexBackEnd : public VertexProgramBasic
    {
    public:
        FuzzVertexBackEnd() : VertexProgramBasic(nullptr, nullptr, FuzzApi()) {}
        bool IsSupported(float generation) override { return generation >= 1.0f && generation <= 2.0f; }
        bool AcceptsApi(const PooledString& apiName) override { return std::strcmp(apiName.Text(), "OpenGL") == 0; }
        bool SetOptions(const std::vector<PooledString>&) override { return true; }
        bool LoadNativeText(const TextBuffer& text) override
        {
            // The check after each compile relies on this copy.
            loaded = text.Text();
            return true;
        }
        bool LoadNative(const PooledString& name, const char* text) override
        {
            SetName(name);
            m_text = text;
            // Passing through LoadNativeText fills the recorded text on this route too.
            return LoadNativeText(m_text);
        }
        bool SetConstantRegisters(int, const float*, int) override { return true; }
        bool SetConstantRegister(int, const float*) override { return true; }

        std::string loaded;

    protected:
        // Being protected, it rules out stack objects and a plain delete by callers: programs are
        // made with new and ended with Release.
        ~FuzzVertexBackEnd() override = default;
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    // 65 bytes cover a 64-byte name and its newline. "ab\nxyz" gives the name "ab" and the text
    // "xyz"; with no newline in that range the name is empty and the whole input is text.
    const void* newline = std::memchr(bytes, '\n', size < 65 ? size : 65);
    const size_t nameLength = newline ? size_t(static_cast<const char*>(newline) - bytes) : 0;
    const std::string name(bytes, nameLength);
    const size_t start = newline ? nameLength + 1 : 0;
    for (int direct = 0; direct < 2; ++direct)
    {
        MemoryFile input;
        input.Attach(bytes + start, int(size - start));
        auto* program = new FuzzVertexBackEnd();
        bool ok;
        if (direct)
        {
            // The name goes in as a C string, so a zero byte inside the first line cuts it short
            // there.
            VertexProgramParser parser(input);
            ok = parser.Parse(PooledString("fuzz.vtx"), PooledString(name.c_str()), *program);
        }
        else
        {
            program->SetSourceName(PooledString("fuzz.vtx"));
            ok = program->Parse(input, PooledString(name.c_str()), program->GetSourceName());
        }
        // An empty recorded text is accepted only when the program's own text is empty too.
        if (ok)
            QovFuzz::Check(!program->loaded.empty() || program->GetText().Length() == 0,
                           "a compiled program without the text it loaded");
        program->Release();
    }
    for (const std::string& line : TakeGfxDiagnostics())
        QovFuzz::Check(line.size() < 1100, "a diagnostic longer than its line");
    return 0;
}
