/*
 * Answers the commands that read and change settings, and tells every page when the settings file
 * reads differently than before. A change command goes to the file and answers its caller only;
 * the broadcast comes later from the watch, which reads the file again. Both handlers share one
 * state object and keep it alive, and with it the watch.
 */
#include "base/log.h"
#include "commands/commands.h"
#include "commands/events.h"
#include "settings/settings_file.h"
#include "settings/settings_watch.h"

#include <memory>

namespace {

// What the pages were last told, so that the several events of one save
// reach them once.
struct SettingsBroadcast {
    std::string path;
    std::string last_sent;
    std::unique_ptr<SettingsWatch> watch;
};

}

void register_settings_commands(CommandTable& table, EventSink& events)
{
    auto path = settings_file_path();
    auto state = std::make_shared<SettingsBroadcast>();
    if (path) {
        state->path = *path;
        // Filled in before the watch exists, so a first event that leaves the settings as they
        // were is not broadcast.
        state->last_sent = read_settings(*path).reply().dump();
        // The file is the truth: whoever changes it, Loomdeck itself included,
        // the pages hear of it through this one watch.
        auto watch = SettingsWatch::create(*path, [weak = std::weak_ptr(state), &events] {
            // The state owns the watch, so a shared_ptr captured here would form a cycle and
            // neither would ever be freed.
            auto alive = weak.lock();
            if (!alive)
                return;
            auto reply = read_settings(alive->path).reply().dump();
            if (reply == alive->last_sent)
                return;
            // Copied before the next line moves `reply` away. If one save raises three events, the
            // second and third find the same text and stop above.
            alive->last_sent = reply;
            events.broadcast(SETTINGS_CHANGED_EVENT, std::move(reply));
        });
        if (watch)
            state->watch = std::move(*watch);
        else
            log_line("settings changed outside Loomdeck reach the page only after a restart: " + watch.error().text);
    }
    // A missing path does not stop registration: both commands exist and answer with this error,
    // before they touch the empty state->path.
    auto path_error = path ? std::optional<Error>() : std::optional<Error>(path.error());

    table.add({ "get_settings", {}, [state, path_error](CommandContext const&, CommandArgs const&) -> Result<Json> {
                   if (path_error)
                       return *path_error;
                   return read_settings(state->path).reply();
               } });
    table.add({ "set_setting", { { "key", ArgType::String }, { "value", ArgType::Any } },
        [state, path_error](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            if (path_error)
                return *path_error;
            auto changed = change_setting(state->path, args.string("key"), args.json("value"));
            if (!changed)
                return changed.release_error();
            return changed->reply();
        } });
}
