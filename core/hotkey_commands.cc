#include "commands.h"

void register_hotkey_commands(CommandTable&, EventSink&)
{
    // FIXME: not built yet.
}
