#include "Commands.h"

namespace QovTool
{
    // One line per subcommand; keep them sorted by name.
    const Command kCommands[] = {
        {"config",
         "config convert IN OUT --text|--binary [--compressed]\n"
         "  config checksum IN [--skip NAME]\n"
         "  config dump IN",
         RunConfig},
        {nullptr, nullptr, nullptr},
    };
}
