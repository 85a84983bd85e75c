// Bridge operations of the voice controls: the global shortcut facility of
// the desktop window and the voice settings. Names carry their own prefix
// ("window:", "voice:"), which no command of the table can have.

#include "voice/api_key_setting.h"
#include "commands/commands.h"
#include "keys/global_shortcuts.h"
#include "commands/desktop_window.h"
#include "commands/events.h"

#include <cstdlib>
#include <memory>

namespace {

// A variable that is set but empty counts as not set.
std::optional<std::string> environment_value(char const* name)
{
    char const* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

// The part both settings commands share. Missing values are written as null, so the keys are
// present either way; the get command then adds "baseUrl" and the set command removes "apiKey".
Json setting_reply(ApiKeySetting::Current const& current)
{
    Json reply = Json::object();
    reply["apiKey"] = current.key ? Json(*current.key) : Json(nullptr);
    reply["keySource"] = source_name(current.source);
    reply["notice"] = current.notice ? Json(*current.notice) : Json(nullptr);
    return reply;
}

// Adds the three shortcut commands whether or not there is a window. Without one the registry
// pointer stays null, and each call answers with an error that names the command.
void register_shortcut_operations(CommandTable& table, EventSink& events, DesktopWindow* shell)
{
    // One registry for the process: shortcuts belong to the window, not to
    // a connection, and a reloaded page finds its earlier registration.
    std::shared_ptr<GlobalShortcuts> shortcuts;
    if (shell) {
        // The callbacks keep the plain `shell` pointer and a reference to `events`, so both must
        // outlive the registry.
        shortcuts = std::make_shared<GlobalShortcuts>([shell] { return shell->key_grabber(); },
            [&events](ShortcutEvent const& event) {
                Json payload = { { "shortcut", event.shortcut }, { "id", event.id }, { "state", event.state } };
                events.broadcast(GLOBAL_SHORTCUT_EVENT, payload.dump());
            });
    }
    using Operation = Result<Json> (*)(GlobalShortcuts&, std::string const&);
    // An Operation is a plain function pointer, so the lambdas below capture nothing and get the
    // registry as an argument. `table` is captured by reference, which is fine because this helper
    // is used only during the registration.
    auto operation = [&table, shortcuts](std::string name, Operation run) {
        // Each handler holds its own shared_ptr, so the registry lives as long as any of the three
        // commands does.
        table.add({ name, { { "shortcut", ArgType::String } },
            [shortcuts, name, run](CommandContext const&, CommandArgs const& args) -> Result<Json> {
                if (!shortcuts)
                    return needs_desktop_window(name);
                return run(*shortcuts, args.string("shortcut"));
            } });
    };
    operation("window:register_shortcut", [](GlobalShortcuts& registry, std::string const& text) -> Result<Json> {
        if (auto done = registry.register_shortcut(text); !done)
            return done.release_error();
        // Success has nothing to report, so the reply is null.
        return Json(nullptr);
    });
    operation("window:unregister_shortcut", [](GlobalShortcuts& registry, std::string const& text) -> Result<Json> {
        if (auto done = registry.unregister_shortcut(text); !done)
            return done.release_error();
        return Json(nullptr);
    });
    operation("window:is_shortcut_registered", [](GlobalShortcuts& registry, std::string const& text) -> Result<Json> {
        return Json(registry.is_registered(text));
    });
}

void register_setting_operations(CommandTable& table, std::optional<std::string> environment_key)
{
    // An empty key is treated like a missing one, the same rule environment_value() follows.
    if (environment_key && environment_key->empty())
        environment_key.reset();
    // Both commands share this one object, and the keyring is opened once, at registration. The
    // callback returns the key captured here, so a later change of the environment does not reach
    // it.
    auto setting = std::make_shared<ApiKeySetting>(open_desktop_keyring(), [environment_key] { return environment_key; });
    // The page needs the key itself: the speech client runs in the page.
    table.add({ "voice:get_settings", {}, [setting](CommandContext const&, CommandArgs const&) -> Result<Json> {
                   auto reply = setting_reply(setting->current());
                   // Read anew on each call, unlike the key from the environment.
                   auto base_url = environment_value("TESSALOOM_GEMINI_BASE_URL");
                   reply["baseUrl"] = base_url ? Json(*base_url) : Json(nullptr);
                   return reply;
               } });
    table.add({ "voice:set_api_key", { { "key", ArgType::CString } },
        [setting](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            auto stored = setting->set(args.string("key"));
            if (!stored)
                return stored.release_error();
            auto reply = setting_reply(*stored);
            // The answer to a store gives only the source and the notice. A page that wants the
            // key in force asks voice:get_settings.
            reply.erase("apiKey");
            return reply;
        } });
}

}

// `shell` may be null: the shortcut commands then answer with an error while the settings commands
// work as usual. `events`, and `shell` if given, must outlive the commands in `table`, which reach
// them without owning them.
void register_voice_commands(CommandTable& table, EventSink& events, DesktopWindow* shell, std::optional<std::string> environment_key)
{
    register_shortcut_operations(table, events, shell);
    register_setting_operations(table, std::move(environment_key));
}
