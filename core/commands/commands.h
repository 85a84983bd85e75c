#pragma once

// Each subsystem adds its rows to the command table here. The subsystems
// themselves know nothing of the bridge; these functions turn their results
// into replies.

#include "bridge/command_table.h"
#include "bridge/event_sink.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class BridgeServer;
class DesktopWindow;

struct SessionCommandOptions {
    // How long the sessions of a page instance outlive its connection,
    // waiting for the instance to come back; 0 closes them with it.
    std::chrono::milliseconds detach_grace = std::chrono::seconds(60);
    // Handed a way to count the live sessions (detached ones too), for a
    // process that ends once it has none; valid while the table lives.
    std::function<void(std::function<std::size_t()> count_sessions)> expose_session_count;
};

void register_log_commands(CommandTable& table);
void register_session_commands(CommandTable& table, EventSink& events, SessionCommandOptions const& options = {});
void register_workspace_commands(CommandTable& table, EventSink& events);
void register_agent_commands(CommandTable& table);
void register_agent_hook_commands(CommandTable& table);
void register_hotkey_commands(CommandTable& table, EventSink& events);
// `shell` is null in --serve mode: the operations then answer that they need
// the desktop window.
void register_window_shell_commands(CommandTable& table, DesktopWindow* shell);
// `environment_key` is the GEMINI_API_KEY the process started with (taken
// out of its environment at start), which wins over the keyring's.
void register_voice_commands(CommandTable& table, EventSink& events, DesktopWindow* shell,
    std::optional<std::string> environment_key = std::nullopt);
void register_notification_commands(CommandTable& table, EventSink& events, DesktopWindow* shell);
void register_ctl_commands(CommandTable& table, EventSink& events);
// The settings file: read, changed one key at a time, and watched, so every
// page hears of each change ("settings:changed") whoever made it.
void register_settings_commands(CommandTable& table, EventSink& events);
// Agents' worktrees: made, counted, reviewed, merged and discarded with the
// user's git, each command answering once its git runs have ended.
void register_worktree_commands(CommandTable& table);
// Other machines over ssh: the host list, links made and kept ready, and
// Loomdeck's server copied there. `server` takes the page's /host sockets
// and joins them to the ready links; null where no page connects (the
// protocol description).
void register_host_commands(CommandTable& table, EventSink& events, BridgeServer* server);

inline void register_all_commands(CommandTable& table, EventSink& events, DesktopWindow* shell,
    SessionCommandOptions const& session_options = {}, std::optional<std::string> voice_key = std::nullopt)
{
    register_log_commands(table);
    register_session_commands(table, events, session_options);
    register_workspace_commands(table, events);
    register_agent_commands(table);
    register_agent_hook_commands(table);
    register_hotkey_commands(table, events);
    register_window_shell_commands(table, shell);
    register_voice_commands(table, events, shell, std::move(voice_key));
    register_notification_commands(table, events, shell);
    register_ctl_commands(table, events);
    register_settings_commands(table, events);
    register_worktree_commands(table);
}
