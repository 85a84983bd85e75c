#include "commands/commands.h"
#include "base/log.h"

void register_log_commands(CommandTable& table)
{
    table.add({ "log_frontend", { { "message", ArgType::String } },
        [](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            log_line("[FRONTEND] " + args.string("message"));
            return Json(nullptr);
        } });
    // The page writes its lines per chunk of output and per write into an
    // emulator only at the debug level: it asks once it has connected.
    table.add({ "get_log_level", {}, [](CommandContext const&, CommandArgs const&) -> Result<Json> {
                   Json result = Json::object();
                   result["level"] = std::string(log_level_name(log_level()));
                   return result;
               } });
}
