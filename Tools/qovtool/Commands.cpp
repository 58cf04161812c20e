#include "Commands.h"

namespace QovTool
{
    // One line per subcommand; keep them sorted by name.
    const Command kCommands[] = {
        {"cipher", "cipher encrypt|decrypt (--key TEXT | --key-hex HEX) IN OUT", CmdCipher},
        {"plugins", "plugins [--create GROUP NAME]   (GROUP: a group name or GUID)", CmdPlugins},
        {nullptr, nullptr, nullptr},
    };
}
