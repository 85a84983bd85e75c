#include "commands/hotkey_commands.h"
#include "commands/commands.h"
#include "commands/events.h"
#include "keys/fn_hotkey_monitor.h"
#include "keys/linux_key_source.h"
#include "base/log.h"
#include "base/main_loop.h"

#include <cstdlib>


namespace {

// Carries the monitor's events to every connected page. The key source
// thread may still be sending while the bridge server is being torn down
// (the monitor, which joins that thread, lives in the server's command
// table and goes last), so that thread never touches the sink: each event
// is queued for the main loop and delivered there only while the
// registration that owns `sink` is alive.
class BroadcastFnHotkeyEvents final : public FnHotkeyEvents {
public:
    explicit BroadcastFnHotkeyEvents(std::weak_ptr<EventSink*> sink)
        : m_sink(std::move(sink))
    {
    }

    void send_hotkey() override { send(FN_HOTKEY_EVENT, "null"); }
    void send_error(std::string const& message) override { send(FN_HOTKEY_ERROR_EVENT, Json(message).dump()); }

private:
    void send(std::string_view event, std::string payload_json)
    {
        post_to_main_loop([sink = m_sink, event, payload = std::move(payload_json)]() mutable {
            if (auto alive = sink.lock())
                (*alive)->broadcast(event, std::move(payload));
        });
    }

    std::weak_ptr<EventSink*> m_sink;
};

// Lives as long as the command table; member order makes the monitor join
// its thread before the rest goes.
struct HotkeyRegistration {
    HotkeyRegistration(EventSink& events, KeySourceStarter start_source)
        : sink(std::make_shared<EventSink*>(&events))
        , events(std::make_shared<BroadcastFnHotkeyEvents>(sink))
        , monitor(std::move(start_source))
    {
    }

    std::shared_ptr<EventSink*> sink;
    std::shared_ptr<FnHotkeyEvents> events;
    FnHotkeyMonitor monitor;
};

}

void register_hotkey_commands_watching(CommandTable& table, EventSink& events, std::filesystem::path device_folder)
{
    auto start_source = [folder = std::move(device_folder)](KeySourceCallbacks callbacks) -> std::unique_ptr<KeySource> {
        auto source = LinuxKeySource::start(folder, std::move(callbacks));
        if (!source) {
            log_line("fn hotkey: " + source.error().text);
            return nullptr;
        }
        return std::move(*source);
    };
    auto registration = std::make_shared<HotkeyRegistration>(events, std::move(start_source));
    table.add({ "set_fn_hotkey_mode", { { "mode", ArgType::String } },
        [registration](CommandContext const&, CommandArgs const& args) -> Result<Json> {
            registration->monitor.set_mode(registration->events, args.string("mode"));
            return Json(nullptr);
        } });
}

void register_hotkey_commands(CommandTable& table, EventSink& events)
{
    // Tests point the monitor at a folder of their own, so that the Fn key
    // is unavailable (or a fake keyboard is the only one) whatever the
    // machine has.
    char const* folder = std::getenv("TESSALOOM_INPUT_DEVICES");
    register_hotkey_commands_watching(table, events, folder && *folder ? folder : "/dev/input");
}
