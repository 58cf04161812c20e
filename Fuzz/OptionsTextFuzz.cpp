// Options text: the syntax splitter, then the options store over the same text (as a file) and its getters.
#include "FuzzInput.h"

#include "Qov/KernelStandard/Run/Options.h"
#include "Qov/KernelStandard/Run/OptionsSyntax.h"

#include <string>

using namespace Qov;

namespace
{
    // The text's bounds for the checks, and a sum that uses each character of a token, so that
    // every byte a length claims is really read.
    struct Walk
    {
        const char* begin;
        const char* end;
        unsigned sum = 0;
    };

    // An empty range passes wherever it points. Otherwise the start is tested before the
    // subtraction, which keeps walk.end - at from going negative and turning huge as size_t. In a
    // text of 10 characters, offset 7 with length 3 passes and length 4 fails.
    bool Inside(const Walk& walk, const char* at, size_t length)
    {
        return length == 0 || (at >= walk.begin && at <= walk.end && length <= size_t(walk.end - at));
    }

    void OnToken(const OptionToken& token, void* context)
    {
        auto& walk = *static_cast<Walk*>(context);
        QovFuzz::Check(token.nameLength > 0, "a token without a name reached the sink");
        QovFuzz::Check(Inside(walk, token.name, token.nameLength), "a name outside the text");
        QovFuzz::Check(Inside(walk, token.value, token.valueLength), "a value outside the text");
        for (size_t i = 0; i < token.nameLength; ++i)
            walk.sum += unsigned(token.name[i]);
        for (size_t i = 0; i < token.valueLength; ++i)
            walk.sum += unsigned(token.value[i]);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Walk walk{text.c_str(), text.c_str() + text.size()};
    // The splitter gets no size, so it can know the end only by the terminating zero, which the
    // string copy adds.
    ParseOptionsText(text.c_str(), OnToken, &walk);

    QovFuzz::Guarded([&] {
        Options options;
        options.LoadFile(QovFuzz::WriteInput(data, size));
        for (const Options::Entry* entry = options.GetFirst(); entry; entry = entry->next)
        {
            const char* name = entry->name.Text();
            int i = 0;
            float f = 0;
            bool b = false;
            TextBuffer value;
            options.GetInt(name, i, 0);
            options.GetFloat(name, f, 0);
            options.GetBool(name, b, false);
            options.GetText(name, value);
            options.BeginTokens(name, ",; ");
            PooledString token;
            // BeginTokens has to come first, as it sets the separators. The cap of 64 ends the
            // loop even if NextToken keeps answering true.
            for (int n = 0; n < 64 && options.NextToken(name, token); ++n)
            {
            }
        }
    });
    return 0;
}
