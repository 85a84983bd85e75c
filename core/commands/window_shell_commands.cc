/*
 * Adds five window operations to the command table, all working on one shell pointer captured at
 * registration. Without a shell the commands still exist but answer with the needs_desktop_window
 * error; with one they call it and reply null. The table does not own the shell, so one that is
 * passed in must outlive the table's handlers.
 */
#include "commands/commands.h"
#include "commands/desktop_window.h"

// Window-shell operations carry a "window:" prefix, which no command of the
// table can have.
void register_window_shell_commands(CommandTable& table, DesktopWindow* shell)
{
    auto operation = [&table, shell](std::string name, void (DesktopWindow::*action)()) {
        // The name is captured by value because the handler runs long after this lambda's
        // parameter is gone.
        table.add({ name, {}, [shell, action, name](CommandContext const&, CommandArgs const&) -> Result<Json> {
                       if (!shell)
                           return needs_desktop_window(name);
                       (shell->*action)();
                       return Json(nullptr);
                   } });
    };
    operation("window:start_drag", &DesktopWindow::start_drag);
    operation("window:toggle_maximize", &DesktopWindow::toggle_maximized);
    operation("window:minimize", &DesktopWindow::minimize);
    operation("window:close", &DesktopWindow::close);
    table.add({ "window:set_primary_selection", { { "text", ArgType::String } },
        [shell](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            if (!shell)
                return needs_desktop_window("window:set_primary_selection");
            shell->set_primary_selection(args.string("text"));
            return Json(nullptr);
        } });
}
