#pragma once

// The wire form of what sessions report besides their output:
// "terminal:process" when the terminal's foreground program changes and
// "terminal:exit" when its shell ends. Both go to the session's owner only.

#include "bridge/event_sink.h"
#include "sessions/session_observer.h"

#include <string>

// {"event":"terminal:process","payload":{"id":…,"name":…,"cmdline":…,"pid":…}}
std::string terminal_process_message(std::string const& session_id, ForegroundProcess const& process);
// {"event":"terminal:exit","payload":{"id":…,"code":<int or null>,"signal":<int or null>}}
std::string terminal_exit_message(std::string const& session_id, ShellExit const& exit);

// An observer that sends both events through `events`, which must outlive it.
SessionObserver session_event_observer(EventSink& events);
