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
        if (!pack)
        {
            // The file layer reads a file shorter than the header as plain bytes, which is right for its
            // readers; asked to unpack, the tool wants the form itself, of the one version it writes.
            std::string head;
            if (!ReadWhole(argv[2], kFileReadPlain, head, error))
                return Fail(argv[2], error.c_str());
            if (head.size() < 12 || head.compare(0, 4, "CFIL") != 0)
                return Fail(argv[2], "is not a block-compressed (CFIL) file");
            const auto* b = reinterpret_cast<const unsigned char*>(head.data());
            const unsigned version = b[4] | b[5] << 8 | b[6] << 16 | unsigned(b[7]) << 24;
            if (version != 257)
                return Fail(argv[2], ("is a CFIL file of unknown version " + std::to_string(version)).c_str());
        }
        // Packing takes the input's bytes as they are, even when they are already a "CFIL" form.
        if (!ReadWhole(argv[2], pack ? kFileReadPlain : kFileReadCompressed, content, error))
            return Fail(argv[2], error.c_str());
        if (!SaveWhole(argv[3], pack ? kFileWriteCompressed : kFileWrite, content, error))
            return Fail(argv[3], error.c_str());
        return 0;
    }
}
