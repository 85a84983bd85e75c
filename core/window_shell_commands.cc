/*
 * Registers the window operations as bridge commands that call straight into the shell and answer
 * with JSON null. With a null shell they are still registered, but each call returns an error
 * naming the operation.
 */
#include "commands.h"
#include "window_shell.h"

// Window-shell operations carry a "window:" prefix, which no command of the
// table can have.
void register_window_shell_commands(CommandTable& table, WindowShell* shell)
{
    auto operation = [&table, shell](std::string name, void (WindowShell::*action)()) {
        // The handler copies the name and the shell pointer because it outlives this call; a
        // non-null shell must therefore live as long as the handlers can run.
        table.add({ name, {}, [shell, action, name](CommandContext const&, CommandArgs const&) -> Result<Json> {
                       if (!shell)
                           return Error { name + " needs the desktop window; it is not available in --serve mode" };
                       (shell->*action)();
                       return Json(nullptr);
                   } });
    };
    operation("window:start_drag", &WindowShell::start_drag);
    operation("window:toggle_maximize", &WindowShell::toggle_maximized);
    operation("window:minimize", &WindowShell::minimize);
    operation("window:close", &WindowShell::close);
}
