#include "Commands.h"

namespace QovTool
{
    // One line per subcommand; keep them sorted by name.
    const Command kCommands[] = {
        {nullptr, nullptr, nullptr},
    };
}
