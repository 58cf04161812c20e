// qovtool vp: what the vertex-program pre-processor and the quick header parser make of a program text.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Files/File.h"
#include "Qov/KernelStandard/Files/MemoryFile.h"
#include "Qov/RenderSystem/Programs/ApiListVertexProgram.h"
#include "Qov/RenderSystem/Programs/GfxLanguagePreParser.h"
#include "Qov/RenderSystem/Programs/GfxLanguageQuickParser.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QovTool
{
    namespace
    {
        // Runs a program text through one of two parsers: "preprocess" prints the pre-parser's
        // output for one program, and "names" prints the names the quick parser collected, one to
        // a line. Both read the whole file into a string and hand it to the parser as a memory
        // file. Diagnostics go to stderr, so stdout carries only the result and can be redirected.
        // CmdVp chooses the path by argv[1].
        constexpr const char* kVpUsage =
            "usage: qovtool vp preprocess FILE PROGRAM [--api NAME]... [--define PATTERN=REPLACEMENT]... | "
            "vp names FILE";

        void PrintVpDiagnostics(const std::vector<std::string>& lines)
        {
            for (const std::string& line : lines)
                std::fprintf(stderr, "%s\n", Printable(line.c_str()).c_str());
        }

        int VpPreprocess(int argc, char** argv)
        {
            using namespace Qov;
            if (argc < 4)
                return Fail("vp", kVpUsage);
            const char* path = argv[2];
            const char* program = argv[3];
            std::vector<std::string> apis;
            StringPairArray defines;
            // The file and program have fixed places, so options start at 4. Both options may be
            // repeated, and their values are kept in the order given.
            for (int i = 4; i < argc; ++i)
            {
                if (!std::strcmp(argv[i], "--api") && i + 1 < argc)
                    apis.emplace_back(argv[++i]);
                else if (!std::strcmp(argv[i], "--define") && i + 1 < argc)
                {
                    const char* define = argv[++i];
                    const char* equals = std::strchr(define, '=');
                    if (!equals)
                        return Fail(define, "a define is PATTERN=REPLACEMENT");
                    // The split is at the first "=", so "A=B=C" replaces A with "B=C", and "A="
                    // replaces it with nothing.
                    defines.emplace_back(std::string(define, std::size_t(equals - define)), equals + 1);
                }
                else
                    return Fail(argv[i], kVpUsage);
            }
            // The default applies only when no --api was given; naming one replaces OpenGL instead
            // of adding to it.
            if (apis.empty())
                apis.emplace_back("OpenGL");
            std::string text, error;
            if (!ReadWhole(path, kFileReadDetect, text, error))
                return Fail(path, error.c_str());
            // Substitution can change the length and the buffer of text, so it must come before
            // text.data() and text.size() are taken for the memory file.
            ApplySubstitutions(text, defines);
            auto* backEnd = new ApiListVertexProgram(apis);
            backEnd->SetSourceName(PooledString(path));
            MemoryFile input;
            input.Attach(text.data(), int(text.size()));
            GfxLanguagePreParser preParser(backEnd->GetApiId(), input);
            const bool ok = preParser.Parse(PooledString(program), backEnd->GetSourceName(), backEnd);
            // Parse was the last use of the back end here. Releasing it before the result is
            // tested covers success and failure alike.
            backEnd->Release();
            if (!ok)
            {
                PrintVpDiagnostics(preParser.Diagnostics());
                // Without this a failure that left no diagnostics would end with no message at
                // all.
                if (preParser.Diagnostics().empty())
                    return Fail(path, "the pre-processor failed");
                return 1;
            }
            const std::string& output = preParser.GetOutput();
            // Written by length, so the output goes out exactly as it is: no newline is added and
            // a zero byte does not cut it short.
            std::fwrite(output.data(), 1, output.size(), stdout);
            return 0;
        }

        int VpNames(int argc, char** argv)
        {
            using namespace Qov;
            if (argc != 3)
                return Fail("vp", kVpUsage);
            std::string text, error;
            if (!ReadWhole(argv[2], kFileReadDetect, text, error))
                return Fail(argv[2], error.c_str());
            MemoryFile input;
            input.Attach(text.data(), int(text.size()));
            GfxLanguageQuickParser parser(input);
            if (!parser.Parse(argv[2]))
            {
                // A failed parse prints its diagnostics and no names, even if some had been
                // collected before the error.
                PrintVpDiagnostics(parser.Diagnostics());
                return 1;
            }
            for (const PooledString& name : parser.Names())
                std::printf("%s\n", Printable(name.Text()).c_str());
            return 0;
        }
    }

    int CmdVp(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "preprocess"))
            return VpPreprocess(argc, argv);
        if (argc >= 2 && !std::strcmp(argv[1], "names"))
            return VpNames(argc, argv);
        return Fail("vp", kVpUsage);
    }
}
