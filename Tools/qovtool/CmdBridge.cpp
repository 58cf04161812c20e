// qovtool bridge programs [--constants N] [--cap12 0|1]: the batch capacity for a vertex-program constant count
// and the substitutions that size the bridge programs, one "PATTERN REPLACEMENT" pair a line.
// qovtool bridge source | bridge combiner NAME: the built-in texts, for the vertex-program and texture-program
// commands.
#include "Commands.h"

#include "Game/Render/BridgePrograms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QovTool
{
    namespace
    {
        const char* const kBridgeUsage =
            "usage: bridge programs [--constants N] [--cap12 0|1] | bridge source | bridge combiner NAME";

        int BridgePrograms(int argc, char** argv)
        {
            long constants = 256;
            bool cap12 = false;
            for (int i = 2; i < argc; ++i)
            {
                if (i + 1 >= argc)
                    return Fail("bridge", kBridgeUsage);
                char* end = nullptr;
                const long value = std::strtol(argv[i + 1], &end, 10);
                if (!std::strcmp(argv[i], "--constants") && *end == 0 && value >= 0 && value <= 65536)
                    constants = value;
                else if (!std::strcmp(argv[i], "--cap12") && *end == 0 && (value == 0 || value == 1))
                    cap12 = value == 1;
                else
                    return Fail("bridge", kBridgeUsage);
                ++i;
            }
            std::printf("capacity %d\n", int(Trellan::BridgeCapacityFor(int32_t(constants))));
            for (const auto& [pattern, replacement] : Trellan::BuildBridgeSubstitutions(int32_t(constants), cap12))
                std::printf("%s %s\n", pattern.c_str(), replacement.c_str());
            return 0;
        }
    }

    int CmdBridge(int argc, char** argv)
    {
        if (argc >= 2 && !std::strcmp(argv[1], "programs"))
            return BridgePrograms(argc, argv);
        if (argc == 2 && !std::strcmp(argv[1], "source"))
        {
            std::fputs(Trellan::BridgeProgramTexts::VertexSource(), stdout);
            return 0;
        }
        if (argc == 3 && !std::strcmp(argv[1], "combiner"))
        {
            const char* text = Trellan::BridgeProgramTexts::Combiner(argv[2]);
            if (!text)
                return Fail(argv[2], "is not a bridge texture program");
            std::fputs(text, stdout);
            return 0;
        }
        return Fail("bridge", kBridgeUsage);
    }
}
