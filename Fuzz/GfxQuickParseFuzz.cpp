// The quick header parser of built-in vertex-program texts: a text that reads gives names made of name characters,
// one that does not gives none.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/GfxDiagnostics.h"
#include "Qov/RenderSystem/Programs/GfxLanguageQuickParser.h"

#include <cctype>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    MemoryFile input;
    input.Attach(data, int(size));
    GfxLanguageQuickParser parser(input);
    const bool ok = parser.Parse("fuzz.vtx");
    if (!ok)
        QovFuzz::Check(parser.Names().empty(), "a failed parse kept names");
    for (const PooledString& name : parser.Names())
    {
        QovFuzz::Check(name.Length() > 0, "an empty name");
        for (const char* p = name.Text(); *p; ++p)
            QovFuzz::Check(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_', "a name with a stray character");
    }
    TakeGfxDiagnostics();
    return 0;
}
