// qovtool cfil: converts between plain files and the engine's block-compressed "CFIL" form.
#include "Commands.h"
#include "ToolFiles.h"

#include "Qov/KernelStandard/Files/File.h"

#include <cstring>
#include <string>

namespace QovTool
{
    int CmdCfil(int argc, char** argv)
    {
        using namespace Qov;
        if (argc != 4 || (std::strcmp(argv[1], "pack") != 0 && std::strcmp(argv[1], "unpack") != 0))
            return Fail("cfil", "usage: qovtool cfil pack|unpack IN OUT");
        const bool pack = std::strcmp(argv[1], "pack") == 0;
        std::string content, error;
        // Packing takes the input's bytes as they are, even when they are already a "CFIL" form.
        if (!ReadWhole(argv[2], pack ? kFileReadPlain : kFileReadCompressed, content, error))
            return Fail(argv[2], error.c_str());
        if (!SaveWhole(argv[3], pack ? kFileWriteCompressed : kFileWrite, content, error))
            return Fail(argv[3], error.c_str());
        return 0;
    }
}
