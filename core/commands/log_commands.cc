#include "commands/commands.h"
#include "base/log.h"

void register_log_commands(CommandTable& table)
{
    table.add({ "log_frontend", { { "message", ArgType::String } },
        [](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            log_line("[FRONTEND] " + args.string("message"));
            return Json(nullptr);
        } });
}
