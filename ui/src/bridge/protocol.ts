// The page's side of the bridge protocol, in one place: every command the
// core's table accepts (its arguments and their types) and every event the
// page listens to. A browser test compares this list with the core's own
// description (`tessaloom --print-protocol`), so a renamed command or argument
// fails a test instead of a user. Plain data and types only: logic modules
// and their tests use them without a socket.

// The argument types of the core's command table; a trailing "?" marks an
// argument that may be left out or null.
// "object" takes a JSON object, "any" whatever JSON value is sent.
export type ArgType = "string" | "u16" | "u64" | "i64" | "object" | "any";
type ArgSpec = ArgType | `${ArgType}?`;

export const COMMANDS = {
  // Terminal sessions.
  create_session: { shell: "string?", cwd: "string?" },
  write_session: { id: "string", data: "string" },
  resize_session: { id: "string", cols: "u16", rows: "u16" },
  close_session: { id: "string" },
  attach_sessions: {},
  get_session_cwd: { id: "string" },
  // How far the caller has been handed each of its sessions' output: { id: offset }.
  output_offsets: {},
  // Sent as a notification (no id, no reply): the emulator has parsed the
  // session's output up to `offset` (the end offset of a terminal:data chunk).
  ack_session: { id: "string", offset: "u64" },
  // Accepted for pages of earlier versions, and changes nothing.
  ack_frames: { count: "u64" },
  // Files and the per-project canvas document.
  default_root: {},
  list_dir: { path: "string" },
  read_file_text: { path: "string", maxBytes: "u64?" },
  read_file_base64: { path: "string", maxBytes: "u64?" },
  load_canvas_state: { projectPath: "string" },
  save_canvas_state: { projectPath: "string", state: "string" },
  // The terminals' last screens, kept beside the canvas document ("" removes them).
  // A history larger than a message is sent as `parts` saves, `part` 0 first,
  // and saved once the last one is in.
  load_terminal_history: { projectPath: "string" },
  save_terminal_history: { projectPath: "string", history: "string", part: "u64?", parts: "u64?" },
  list_saved_projects: {},
  // The agents' own stores.
  get_claude_latest_session: { projectPath: "string" },
  get_claude_latest_session_after: { projectPath: "string", minTsMs: "i64" },
  get_codex_latest_session: {},
  get_codex_recent_sessions: { limit: "u64?" },
  get_codex_threads_after: { cwd: "string", minTsMs: "i64", limit: "u64?" },
  get_gemini_latest_session: { projectPath: "string" },
  get_gemini_latest_session_after: { projectPath: "string", minTsMs: "i64" },
  // Loomdeck's hooks in the agents' own settings: the change shown first, then
  // written if the file still is as shown (agent: claude|codex|gemini,
  // action: install|uninstall).
  preview_agent_hooks: { agent: "string", action: "string" },
  apply_agent_hooks: { agent: "string", action: "string", fingerprint: "string" },
  // The page's log, keys and voice.
  log_frontend: { message: "string" },
  get_log_level: {},
  set_fn_hotkey_mode: { mode: "string" },
  "voice:get_settings": {},
  "voice:set_api_key": { key: "string" },
  // The desktop window (they answer that they need it in --serve mode).
  "window:start_drag": {},
  "window:toggle_maximize": {},
  "window:minimize": {},
  "window:close": {},
  "window:set_primary_selection": { text: "string" },
  "window:register_shortcut": { shortcut: "string" },
  "window:unregister_shortcut": { shortcut: "string" },
  "window:is_shortcut_registered": { shortcut: "string" },
  "window:notify": { terminalId: "string", title: "string", body: "string" },
  // The command line (`tessaloom ctl`): the page that hosts the canvas
  // answers its requests.
  "ctl:host_canvas": {},
  "ctl:request": { verb: "string", args: "object?" },
  "ctl:reply": { requestId: "u64", result: "any?", error: "string?" },
  // The settings file: every key in force, and one key changed at a time
  // (answered with the same shape, or the core's text for a bad value).
  get_settings: {},
  set_setting: { key: "string", value: "any" },
  // Agents' worktrees, with the user's git: made on a branch loomdeck/NAME
  // (beside the repository unless worktrees.folder says), counted and diffed
  // against the merge-base with their base, merged (mode: merge|squash|rebase;
  // check: true only predicts), discarded only when nothing would be lost
  // unless confirm is true (repo: where to look when the folder is gone),
  // and the project's own listed.
  create_worktree: { project: "string", name: "string", base: "string?" },
  worktree_status: { path: "string", base: "string" },
  worktree_diff: { path: "string", base: "string" },
  merge_worktree: { path: "string", base: "string", mode: "string", check: "any?" },
  discard_worktree: { path: "string", confirm: "any?", repo: "string?" },
  list_worktrees: { project: "string" },
  // Other machines over ssh (host: an ssh Host alias or [user@]host[:port]):
  // the Host aliases of ~/.ssh/config and the hosts reached since start;
  // a link made and kept ready for the page's /host socket (answers the
  // host server's hello: { host, version, machine, libc }); this Loomdeck's
  // server copied to ~/.local/bin there (answers { path }).
  list_hosts: {},
  connect_host: { host: "string" },
  install_host_server: { host: "string" },
} as const satisfies Record<string, Record<string, ArgSpec>>;

export type CommandName = keyof typeof COMMANDS;

// The events the page listens to: {"event": <name>, "payload": ...}.
export const EVENTS = [
  "terminal:data", // a session's output, to its owner: { id, data, offset } (offset: UTF-8 bytes up to the chunk's end)
  "fn-hotkey", // the chosen Fn trigger was recognised
  "fn-hotkey-error", // the keyboard stream cannot be watched: the reason
  "global-shortcut", // a registered shortcut's key action: { shortcut, id, state }
  "terminal:process", // a session's foreground program changed, to its owner: { id, name, cmdline, pid }
  "terminal:exit", // a session's shell ended, to its owner: { id, code, signal }
  "notification:activated", // the user activated a desktop notice: { terminalId }
  "ctl:request", // a command-line request, to the hosting page: { requestId, verb, args }
  "settings:changed", // the settings file changed, whoever changed it, to every page: the get_settings shape
  "hosts:changed", // a link to another host came or went, to every page: { hosts: [{ name, connected }] }
] as const;

export type EventName = (typeof EVENTS)[number];

/**
 * `host`: the host whose link the event came on ("" for this machine);
 * `connection`: the number of that link's connection, unique across links.
 */
export type BridgeEvent<T> = { event: string; payload: T; host?: string; connection?: number };

// Sends one command; resolves with its result or rejects with the core's exact text.
export type Invoke = <T = unknown>(cmd: CommandName, args?: Record<string, unknown>) => Promise<T>;

// Subscribes to one event; answers the function that unsubscribes.
export type Listen = <T = any>(event: EventName, handler: (event: { payload: T }) => void) => () => void;

/** One entry of a `list_hosts` answer and of `hosts:changed`. */
export type HostEntry = { name: string; connected: boolean };

/** What `connect_host` answers once the host's server said hello. */
export type HostHello = { host: string; version: number | string; machine: string; libc: string };

/** One entry of a `list_dir` answer. */
export type FileEntry = { name: string; path: string; is_dir: boolean; size?: number; modified?: number };

/** A message from the core: a reply `{ id, ok | error }` or an event `{ event, payload }`. */
export type CoreMessage = {
  event?: string;
  payload?: any;
  id?: number | null;
  ok?: unknown;
  error?: string;
};
