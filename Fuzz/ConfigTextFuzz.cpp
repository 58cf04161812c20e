// Configuration text: a tree that loads must be written out again as text that loads.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Config/ConfigParser.h"

#include <string>

using namespace Qov;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    ConfigParser parser;
    // Input that is refused is no failure, but its error text is still fetched so that this path
    // runs too.
    if (parser.LoadFromMemory(reinterpret_cast<const char*>(data), size, "fuzz.cfg") != ConfigParser::kLoaded)
    {
        (void)parser.GetErrorText();
        return 0;
    }
    const std::string text = parser.FormatText();
    ConfigParser again;
    QovFuzz::Check(again.LoadFromMemory(text.data(), text.size(), "again.cfg") == ConfigParser::kLoaded,
                   "the text written for a loaded tree does not load");
    // The comparison is with the first written text and not with the input, whose layout need not
    // survive; after one pass the text must stay the same.
    QovFuzz::Check(again.FormatText() == text, "the written text changes when loaded and written again");
    return 0;
}
