#include "commands.h"

void register_workspace_commands(CommandTable&)
{
    // FIXME: not built yet.
}
