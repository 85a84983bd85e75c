// Finds out which agent runs in each terminal and the id of the agent's own
// conversation, so a restored canvas can resume it.
//
// A typed line that starts an agent opens a pending binding for its window.
// The binding poll then asks the core's locator for the agent's store and
// reads the terminal's screen for a whole id, until the store gives one or
// the window closes. The store is the authority: an id read from the screen
// binds the window only until the store answers, and where the two differ the
// store's id wins. Where neither has an id yet, Claude is asked once for its
// status screen, never while the user is typing, and the screen is closed
// again once read. (Codex opens its status on a tab without the id, so it is
// not asked; its store has the thread once the first prompt is sent.) The
// output sniffer only names the kind of terminals where no launch line was
// seen.

import type { CommandName, Invoke } from "../bridge/protocol";
import type { TypingActivity } from "../terminal/typingActivity";
import type { AgentFields, AgentKind, TrackedWindow } from "./agentKind";
import { detectAgentLaunch } from "./detectAgent";
import { mentionsClaude, sniffAgentKind } from "./sniffOutput";
import { scrapeSessionId, scrapeSessionIds } from "./sessionIdPatterns";

export const BINDING_POLL_MS = 1500;
export const SNIFF_INTERVAL_MS = 2000;
export const SNIFF_LINES = 120;
export const SCRAPE_LINES = 200;
export const CODEX_THREAD_LIMIT = 50;
export const STATUS_PROBE = "/status";
export const FOREGROUND_SEEN_LATE_MS = 5000;
// No probe while the user types, nor this soon after their last key.
export const TYPING_QUIET_MS = 2000;
// A status screen whose id was never read is closed after this long.
export const PROBE_CLOSE_AFTER_MS = 3000;

// Closes the status dialog the probe opens.
const ESCAPE = "\x1b";

export type PendingBinding = { kind: AgentKind; startedAt: number };

type CodexThreadSummary = { session_id: string; created_at: number; cwd: string };

// What a binding has learnt so far.
type BindingProgress = {
  // Ids on the screen when the agent started: an older conversation's.
  passOver: Set<string>;
  // An id read from the screen while the store has none yet.
  scrapedId?: string;
  probed: boolean;
};

// A status screen asked for and not yet closed.
type OpenProbe = { sessionId: string; sentAt: number; passOver: Set<string> };

export type TrackerDependencies = {
  invoke: Invoke;
  getRecentOutput: (sessionId: string, n: number) => { text: string };
  /** The rows the session's emulator shows, scrollback included; null while no emulator shows it. */
  getScreenText: (sessionId: string) => string | null;
  /** Types a line into the session and submits it, Enter as a write of its own. */
  submitLine: (sessionId: string, text: string) => Promise<void>;
  typingActivity: (sessionId: string) => TypingActivity | undefined;
  getWindows: () => readonly TrackedWindow[];
  updateWindow: (id: string, fields: AgentFields) => void;
  getProjectPath: () => string;
  /**
   * Asks another machine's core: an agent in a terminal there keeps its
   * sessions in that machine's store. Without it every window counts as
   * this machine's.
   */
  invokeOn?: (host: string) => Invoke;
  /** The project's folder on `host`, or undefined when the project is on another machine. */
  projectFolderOn?: (host: string) => string | undefined;
  now: () => number;
};

export class AgentTracker {
  // Iterated in insertion order; replacing a window's binding keeps its place.
  private readonly pending = new Map<string, PendingBinding>();
  private readonly progress = new Map<string, BindingProgress>();
  private readonly openProbes = new Map<string, OpenProbe>();
  private knownCodexIds = new Set<string>();
  private passRunning = false;

  constructor(private readonly deps: TrackerDependencies) {}

  /** The typed-line detector: every line typed in a terminal window. */
  handleTypedLine(windowId: string, line: string): void {
    const kind = detectAgentLaunch(line);
    if (!kind) return;
    this.deps.updateWindow(windowId, { terminalKind: kind });
    this.startBinding(windowId, { kind, startedAt: this.deps.now() });
  }

  /**
   * The terminal's foreground program turned out to be an agent: the second
   * source of kinds, which sees agents started from scripts, aliases or
   * history. A window that already has this kind and its id keeps them (a
   * restored terminal resuming its agent, or one whose binding was done).
   */
  handleForegroundAgent(windowId: string, kind: AgentKind): void {
    if (this.pending.get(windowId)?.kind === kind) return;
    const win = this.findWindow(windowId);
    if (!win || (win.terminalKind === kind && win.resumeSessionId)) return;
    if (win.terminalKind !== kind) this.deps.updateWindow(windowId, { terminalKind: kind });
    // The program is seen a moment after it started and may have written
    // its session before that.
    this.startBinding(windowId, { kind, startedAt: this.deps.now() - FOREGROUND_SEEN_LATE_MS });
  }

  /**
   * The agent itself said which of its sessions runs in the window (its
   * hook, through `tessaloom ctl hook`): exact, so it replaces whatever the
   * screen or the store suggested and ends the binding under way, with no
   * status probe.
   */
  bindExactly(windowId: string, kind: AgentKind, sessionId: string): void {
    const win = this.findWindow(windowId);
    if (!win) return;
    if (kind === "codex") this.knownCodexIds.add(sessionId);
    if (win.terminalKind !== kind || win.resumeSessionId !== sessionId) this.deps.updateWindow(windowId, { terminalKind: kind, resumeSessionId: sessionId });
    this.endBinding(windowId);
  }

  /** Restoring a canvas: the Codex ids its terminals resume are taken. */
  replaceKnownCodexIds(ids: Iterable<string>): void {
    this.knownCodexIds = new Set(ids);
  }

  pendingBinding(windowId: string): PendingBinding | undefined {
    return this.pending.get(windowId);
  }

  /** Names the agent of every terminal that has no binding under way and still lacks a kind or an id. */
  sniffOutput(): void {
    for (const win of this.deps.getWindows()) {
      if (win.type !== "terminal" || !win.sessionId || this.pending.has(win.id)) continue;
      if (win.terminalKind && win.resumeSessionId) continue;
      const kind = sniffAgentKind(this.deps.getRecentOutput(win.sessionId, SNIFF_LINES).text);
      // Writing an unchanged kind would still change the window list and save the canvas again.
      if (kind && kind !== win.terminalKind) this.deps.updateWindow(win.id, { terminalKind: kind });
    }
  }

  /**
   * One pass over the pending bindings, one after another, then over the
   * status screens left open. A pass still awaiting the core when the timer
   * fires again is not run a second time: two passes would ask the same
   * locators twice and probe twice.
   */
  async runBindingPass(): Promise<void> {
    if (this.passRunning) return;
    this.passRunning = true;
    try {
      for (const windowId of [...this.pending.keys()]) {
        const binding = this.pending.get(windowId);
        if (!binding) continue;
        if (!this.findWindow(windowId)) {
          this.endBinding(windowId);
          continue;
        }
        await this.bindOnce(windowId, binding);
      }
      for (const [windowId, probe] of [...this.openProbes]) await this.closeProbeOnceRead(windowId, probe);
    } finally {
      this.passRunning = false;
    }
  }

  private startBinding(windowId: string, binding: PendingBinding): void {
    this.pending.set(windowId, binding);
    this.progress.set(windowId, { passOver: new Set(scrapeSessionIds(this.screenOf(windowId))), probed: false });
  }

  private async bindOnce(windowId: string, binding: PendingBinding): Promise<void> {
    const stored = await this.askStore(windowId, binding);
    if (!this.isStillWaiting(windowId, binding)) return;
    const progress = this.progress.get(windowId)!;
    if (binding.kind === "gemini") {
      if (stored.length > 0) this.bind(windowId, stored[0]);
      return;
    }
    const screen = this.screenOf(windowId);
    const scraped = scrapeSessionId(screen, progress.passOver);
    // Tested and claimed with no await between, so no two windows get one id.
    if (scraped !== null && stored.includes(scraped)) this.bind(windowId, scraped);
    else if (stored.length > 0) this.bind(windowId, stored[0]);
    else if (scraped !== null) this.bindUntilStored(windowId, binding, scraped);
    else if (binding.kind === "claude" && !progress.probed) await this.probe(windowId, screen);
  }

  /**
   * The ids the agent's store gives for this binding, best first, leaving out
   * those another window holds. Empty when the store has none yet or could
   * not be read (the next pass asks again).
   */
  private async askStore(windowId: string, binding: PendingBinding): Promise<string[]> {
    const ids: string[] = [];
    const invoke = this.storeOf(windowId);
    try {
      if (binding.kind === "codex") {
        const threads = await invoke<CodexThreadSummary[]>("get_codex_threads_after", {
          cwd: this.folderOf(windowId),
          minTsMs: binding.startedAt,
          limit: CODEX_THREAD_LIMIT,
        });
        if (Array.isArray(threads)) for (const thread of threads) ids.push(thread.session_id);
      } else {
        const command: CommandName =
          binding.kind === "claude" ? "get_claude_latest_session_after" : "get_gemini_latest_session_after";
        const id = await invoke(command, { projectPath: this.folderOf(windowId), minTsMs: binding.startedAt });
        if (typeof id === "string" && id !== "") ids.push(id);
      }
    } catch {
      // The store may be mid-write or absent yet.
    }
    return ids.filter((id) => !this.heldElsewhere(windowId, id));
  }

  // The folder the agent's store files the window's sessions under: an agent
  // in a worktree runs there, not in the project folder; one on another
  // machine than the project's runs where its terminal is.
  private folderOf(windowId: string): string {
    const win = this.findWindow(windowId);
    if (win?.worktree) return win.worktree.path;
    const host = win?.host ?? "";
    const projectFolder = this.deps.projectFolderOn
      ? this.deps.projectFolderOn(host)
      : host === ""
        ? this.deps.getProjectPath()
        : undefined;
    return projectFolder ?? win?.cwd ?? this.deps.getProjectPath();
  }

  // The core whose agent stores hold the window's sessions.
  private storeOf(windowId: string): Invoke {
    const host = this.findWindow(windowId)?.host ?? "";
    return host !== "" && this.deps.invokeOn ? this.deps.invokeOn(host) : this.deps.invoke;
  }

  // Whether another window resumes or was bound to `id`, or a restored Codex terminal resumes it.
  private heldElsewhere(windowId: string, id: string): boolean {
    if (this.knownCodexIds.has(id) && this.progress.get(windowId)?.scrapedId !== id) return true;
    return this.deps.getWindows().some((win) => win.id !== windowId && win.resumeSessionId === id);
  }

  /**
   * Once Claude's screen is up and the user is not typing, asks it for its
   * status screen, once per binding, so a later pass may read the id there.
   */
  private async probe(windowId: string, screen: string): Promise<void> {
    const sessionId = this.findWindow(windowId)?.sessionId;
    if (!sessionId || !mentionsClaude(screen) || this.userIsTyping(sessionId)) return;
    this.progress.get(windowId)!.probed = true;
    const passOver = new Set(scrapeSessionIds(screen));
    try {
      await this.deps.submitLine(sessionId, STATUS_PROBE);
      this.openProbes.set(windowId, { sessionId, sentAt: this.deps.now(), passOver });
    } catch {
      // A lost probe only means waiting for the store; it is not repeated.
    }
  }

  private userIsTyping(sessionId: string): boolean {
    const typed = this.deps.typingActivity(sessionId);
    return typed !== undefined && (typed.unfinishedLine || this.deps.now() - typed.at < TYPING_QUIET_MS);
  }

  /**
   * Closes the screen a probe opened once it shows an id, or once it has had
   * long enough. If the user typed since the probe, they have taken the
   * terminal over, and no key is sent into what they are doing.
   */
  private async closeProbeOnceRead(windowId: string, probe: OpenProbe): Promise<void> {
    const read = scrapeSessionId(this.deps.getScreenText(probe.sessionId) ?? "", probe.passOver) !== null;
    if (!read && this.deps.now() - probe.sentAt < PROBE_CLOSE_AFTER_MS) return;
    this.openProbes.delete(windowId);
    const typed = this.deps.typingActivity(probe.sessionId);
    if ((typed !== undefined && typed.at >= probe.sentAt) || !this.findWindow(windowId)) return;
    try {
      await this.deps.invoke("write_session", { id: probe.sessionId, data: ESCAPE });
    } catch {
      // The session ended; nothing is left open.
    }
  }

  /**
   * After an await: whether this binding is still the window's. A closed
   * window ends its binding, and an answer for a binding that a newer agent
   * launch line replaced belongs to the old agent, so it is dropped.
   */
  private isStillWaiting(windowId: string, binding: PendingBinding): boolean {
    if (!this.findWindow(windowId)) {
      this.endBinding(windowId);
      return false;
    }
    return this.pending.get(windowId) === binding;
  }

  /** The store's id (or the screen's, confirmed by the store): the binding is done. */
  private bind(windowId: string, resumeSessionId: string): void {
    const binding = this.pending.get(windowId);
    // Codex ids are claimed, so the locator never hands the same thread to another window.
    if (binding?.kind === "codex") this.knownCodexIds.add(resumeSessionId);
    if (this.findWindow(windowId)?.resumeSessionId !== resumeSessionId) this.deps.updateWindow(windowId, { resumeSessionId });
    this.endBinding(windowId);
  }

  /** An id read from the screen: the window resumes it unless the store, still asked, gives another. */
  private bindUntilStored(windowId: string, binding: PendingBinding, scrapedId: string): void {
    const progress = this.progress.get(windowId)!;
    if (progress.scrapedId === scrapedId) return;
    if (binding.kind === "codex") {
      if (progress.scrapedId !== undefined) this.knownCodexIds.delete(progress.scrapedId);
      this.knownCodexIds.add(scrapedId);
    }
    progress.scrapedId = scrapedId;
    this.deps.updateWindow(windowId, { resumeSessionId: scrapedId });
  }

  private endBinding(windowId: string): void {
    this.pending.delete(windowId);
    this.progress.delete(windowId);
  }

  private screenOf(windowId: string): string {
    const sessionId = this.findWindow(windowId)?.sessionId;
    if (!sessionId) return "";
    return this.deps.getScreenText(sessionId) ?? this.deps.getRecentOutput(sessionId, SCRAPE_LINES).text;
  }

  private findWindow(windowId: string): TrackedWindow | undefined {
    return this.deps.getWindows().find((win) => win.id === windowId);
  }
}

/** Runs the binding poll and the sniffer until the returned function is called. */
export function startAgentTimers(tracker: AgentTracker): () => void {
  const poll = setInterval(() => void tracker.runBindingPass(), BINDING_POLL_MS);
  const sniff = setInterval(() => tracker.sniffOutput(), SNIFF_INTERVAL_MS);
  return () => {
    clearInterval(poll);
    clearInterval(sniff);
  };
}
