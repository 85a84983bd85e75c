#include "commands.h"

void register_agent_commands(CommandTable&)
{
    // FIXME: not built yet.
}
