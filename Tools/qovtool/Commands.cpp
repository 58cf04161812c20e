#include "Commands.h"

namespace QovTool
{
    // One line per subcommand; keep them sorted by name.
    const Command kCommands[] = {
        {"cipher", "cipher encrypt|decrypt (--key TEXT | --key-hex HEX) IN OUT", CmdCipher},
        {"image", "image info FILE | image convert IN OUT   (IN: .tga, .bmp or .pcx; OUT: .bmp or .tga)", CmdImage},
        {"plugins", "plugins [--create GROUP NAME]   (GROUP: a group name or GUID)", CmdPlugins},
        {nullptr, nullptr, nullptr},
    };
}
