#pragma once

// Every event the core sends to the page: {"event": <name>, "payload": ...}.
// Whoever sends one uses these names, and the protocol description lists
// them, so the page's own list is checked against this one.

#include <array>
#include <string_view>

// A session's output, for its owner only: {"id", "data"}.
inline constexpr std::string_view TERMINAL_DATA_EVENT = "terminal:data";
// The chosen Fn trigger was recognised; payload null.
inline constexpr std::string_view FN_HOTKEY_EVENT = "fn-hotkey";
// The keyboard stream cannot be watched; payload the reason.
inline constexpr std::string_view FN_HOTKEY_ERROR_EVENT = "fn-hotkey-error";
// A registered global shortcut was pressed; payload its accelerator.
inline constexpr std::string_view GLOBAL_SHORTCUT_EVENT = "global-shortcut";

// A session's foreground program changed, for its owner only: {"id", "name", "cmdline", "pid"}.
inline constexpr std::string_view TERMINAL_PROCESS_EVENT = "terminal:process";
// A session's shell ended on its own, for its owner only: {"id", "code", "signal"}.
inline constexpr std::string_view TERMINAL_EXIT_EVENT = "terminal:exit";
// The user activated a desktop notice about a terminal: {"terminalId"}.
inline constexpr std::string_view NOTIFICATION_ACTIVATED_EVENT = "notification:activated";

// A command-line request, for the page that hosts the canvas only:
// {"requestId", "verb", "args"}.
inline constexpr std::string_view CTL_REQUEST_EVENT = "ctl:request";

// The settings file changed, by whatever means: the get_settings answer,
// {"settings", "error"?, "invalid"?, "path"}, to every page.
inline constexpr std::string_view SETTINGS_CHANGED_EVENT = "settings:changed";

// A link to another host came or went: {"hosts": [{"name", "connected"}]}, to
// every page (the list_hosts answer).
inline constexpr std::string_view HOSTS_CHANGED_EVENT = "hosts:changed";

inline constexpr std::array<std::string_view, 10> CORE_EVENTS = {
    TERMINAL_DATA_EVENT,
    TERMINAL_PROCESS_EVENT,
    TERMINAL_EXIT_EVENT,
    NOTIFICATION_ACTIVATED_EVENT,
    FN_HOTKEY_EVENT,
    FN_HOTKEY_ERROR_EVENT,
    GLOBAL_SHORTCUT_EVENT,
    CTL_REQUEST_EVENT,
    SETTINGS_CHANGED_EVENT,
    HOSTS_CHANGED_EVENT,
};
