#include "commands/commands.h"
#include "commands/desktop_window.h"
#include "commands/events.h"
#include "commands/notice_rate_limit.h"

#include <memory>

// "window:notify" shows a desktop notification about a terminal; the page
// hears "notification:activated" when the user activates one. In --serve
// mode the page notifies through its browser instead.
void register_notification_commands(CommandTable& table, EventSink& events, DesktopWindow* shell)
{
    if (shell)
        shell->on_terminal_notice_activated([&events](std::string const& terminal_id) {
            Json payload = Json::object();
            payload["terminalId"] = terminal_id;
            events.broadcast(NOTIFICATION_ACTIVATED_EVENT, payload.dump());
        });
    table.add({ "window:notify",
        { { "terminalId", ArgType::String }, { "title", ArgType::String }, { "body", ArgType::String } },
        [shell, limit = std::make_shared<NoticeRateLimit>()](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            if (!shell)
                return needs_desktop_window("window:notify");
            if (!limit->allow(args.string("terminalId"), NoticeRateLimit::Clock::now()))
                return Error { notice_rate_limit_text(args.string("terminalId")) };
            if (auto shown = shell->notify_terminal(args.string("terminalId"), args.string("title"), args.string("body")); !shown)
                return shown.release_error();
            return Json(nullptr);
        } });
}
