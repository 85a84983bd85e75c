/*
 * Turns changes of a session's foreground process and the end of its shell into JSON event
 * messages, which the observer's two callbacks send to the connection that owns the session.
 */
#include "commands/session_events.h"
#include "base/json.h"
#include "commands/events.h"

std::string terminal_process_message(std::string const& session_id, ForegroundProcess const& process)
{
    Json payload = Json::object();
    payload["id"] = session_id;
    payload["name"] = process.name;
    payload["cmdline"] = process.command;
    payload["pid"] = process.pid;
    // A program may name itself in any bytes; invalid UTF-8 becomes U+FFFD.
    return make_event_message(TERMINAL_PROCESS_EVENT, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string terminal_exit_message(std::string const& session_id, ShellExit const& exit)
{
    Json payload = Json::object();
    payload["id"] = session_id;
    // Both keys are present in every message. A value the exit does not have becomes null, so a
    // shell that ended with code 0 gives "code":0 and stays distinct from one that has no code.
    payload["code"] = exit.code ? Json(*exit.code) : Json(nullptr);
    payload["signal"] = exit.signal ? Json(*exit.signal) : Json(nullptr);
    return make_event_message(TERMINAL_EXIT_EVENT, payload.dump());
}

SessionObserver session_event_observer(EventSink& events)
{
    return SessionObserver {
        [&events](ConnectionId owner, std::string const& id, ForegroundProcess const& process) {
            events.send_to(owner, terminal_process_message(id, process));
        },
        [&events](ConnectionId owner, std::string const& id, ShellExit const& exit) {
            events.send_to(owner, terminal_exit_message(id, exit));
        },
    };
}
