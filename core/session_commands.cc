#include "commands.h"

void register_session_commands(CommandTable&, EventSink&)
{
    // FIXME: not built yet.
}
