#include "Commands.h"

namespace QovTool
{
    // One line per subcommand; keep them sorted by name.
    const Command kCommands[] = {
        {"cipher", "cipher encrypt|decrypt (--key TEXT | --key-hex HEX) IN OUT", CmdCipher},
        {"config",
         "config convert IN OUT --text|--binary [--compressed]\n"
         "  config checksum IN [--skip NAME]\n"
         "  config dump IN",
         CmdConfig},
        {"plugins", "plugins [--create GROUP NAME]   (GROUP: a group name or GUID)", CmdPlugins},
        {nullptr, nullptr, nullptr},
    };
}
