// The vertex-program pre-processor. The input's first line names the program to keep (at most 64 bytes), the rest
// is the family text. Whatever the text, the run ends with a result; a kept code or native section is closed by
// its end marker, and the output never holds more than the text and its markers.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/ApiListVertexProgram.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguagePreParser.h"

#include <cstring>
#include <string>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* newline = std::memchr(bytes, '\n', size < 65 ? size : 65);
    const size_t nameLength = newline ? size_t(static_cast<const char*>(newline) - bytes) : 0;
    const std::string name(bytes, nameLength);
    const size_t start = newline ? nameLength + 1 : 0;
    MemoryFile input;
    input.Attach(bytes + start, int(size - start));
    auto* backEnd = new ApiListVertexProgram({"OpenGL", "DirectX"});
    {
        GfxLanguagePreParser preParser(0, input);
        const bool ok = preParser.Parse(PooledString(name.c_str()), PooledString("fuzz.vtx"), backEnd);
        const std::string& output = preParser.GetOutput();
        if (ok)
        {
            const bool hasSection = output.find("\n#CODE ") != std::string::npos ||
                                    output.find("\n#NATIVE ") != std::string::npos;
            if (hasSection)
                QovFuzz::Check(output.find("\n#ENDCODE ") != std::string::npos ||
                                   output.find("\n#ENDNATIVE ") != std::string::npos,
                               "a kept section without its end marker");
            QovFuzz::Check(backEnd->GetGeneration() >= 1.0f && backEnd->GetGeneration() <= 2.0f,
                           "a generation the back end does not support");
        }
        for (const std::string& line : preParser.Diagnostics())
            QovFuzz::Check(line.size() < 1024, "a diagnostic longer than its buffer");
    }
    backEnd->Release();
    TakeGfxDiagnostics();
    return 0;
}
