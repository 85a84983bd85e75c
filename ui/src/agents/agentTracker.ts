// Finds out which agent runs in each terminal and the id of the agent's own
// conversation, so a restored canvas can resume it.
//
// A typed line that starts an agent opens a pending binding for its window.
// The binding poll then looks for the id in the terminal's output (asking the agent once
// for its status screen) and asks the core's locator for the agent's store,
// until an id is found or the window closes. The output sniffer only names the
// kind of terminals where no launch line was seen.

import type { CommandName, Invoke } from "../bridge/protocol";
import type { AgentFields, AgentKind, TrackedWindow } from "./agentKind";
import { detectAgentLaunch } from "./detectAgent";
import { matchesCodexBanner, mentionsClaude, sniffAgentKind } from "./sniffOutput";
import { scrapeSessionId } from "./sessionIdPatterns";

export const BINDING_POLL_MS = 1500;
export const SNIFF_INTERVAL_MS = 2000;
export const SNIFF_LINES = 120;
export const SCRAPE_LINES = 200;
export const CODEX_THREAD_LIMIT = 50;
export const STATUS_PROBE = "/status\r";
export const FOREGROUND_SEEN_LATE_MS = 5000;

export type PendingBinding = { kind: AgentKind; startedAt: number };

type CodexThreadSummary = { session_id: string; created_at: number; cwd: string };

export type TrackerDependencies = {
  invoke: Invoke;
  getRecentOutput: (sessionId: string, n: number) => { text: string };
  getWindows: () => readonly TrackedWindow[];
  updateWindow: (id: string, fields: AgentFields) => void;
  getProjectPath: () => string;
  now: () => number;
};

export class AgentTracker {
  // Iterated in insertion order; replacing a window's binding keeps its place.
  private readonly pending = new Map<string, PendingBinding>();
  private knownCodexIds = new Set<string>();
  // Windows that have had "/status" during their current binding.
  private readonly probed: Record<"codex" | "claude", Set<string>> = { codex: new Set(), claude: new Set() };
  private passRunning = false;

  constructor(private readonly deps: TrackerDependencies) {}

  /** The typed-line detector: every line typed in a terminal window. */
  handleTypedLine(windowId: string, line: string): void {
    const kind = detectAgentLaunch(line);
    if (!kind) return;
    this.deps.updateWindow(windowId, { terminalKind: kind });
    this.pending.set(windowId, { kind, startedAt: this.deps.now() });
    // The probe flag belongs to a binding; a new launch line may probe again.
    this.forgetProbes(windowId);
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
    this.pending.set(windowId, { kind, startedAt: this.deps.now() - FOREGROUND_SEEN_LATE_MS });
    this.forgetProbes(windowId);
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
   * One pass over the pending bindings, one after another. A pass still
   * awaiting the core when the timer fires again is not run a second time:
   * two passes would ask the same locators twice and probe twice.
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
        if (binding.kind === "codex") await this.bindCodex(windowId, binding);
        else if (binding.kind === "claude") await this.bindClaude(windowId, binding);
        else await this.bindGemini(windowId, binding);
      }
    } finally {
      this.passRunning = false;
    }
  }

  private async bindCodex(windowId: string, binding: PendingBinding): Promise<void> {
    if (await this.scrapeOrProbe(windowId, binding, "codex", matchesCodexBanner)) return;
    let threads: CodexThreadSummary[] = [];
    try {
      const answer = await this.deps.invoke<CodexThreadSummary[]>("get_codex_threads_after", {
        cwd: this.deps.getProjectPath(),
        minTsMs: binding.startedAt,
        limit: CODEX_THREAD_LIMIT,
      });
      if (Array.isArray(answer)) threads = answer;
    } catch {
      // The store may be mid-write or absent yet; the next pass asks again.
    }
    if (!this.isStillWaiting(windowId, binding)) return;
    // Tested and claimed with no await between, so no two windows get one thread.
    const thread = threads.find((candidate) => !this.knownCodexIds.has(candidate.session_id));
    if (thread) this.bind(windowId, thread.session_id);
  }

  private async bindClaude(windowId: string, binding: PendingBinding): Promise<void> {
    if (await this.scrapeOrProbe(windowId, binding, "claude", mentionsClaude)) return;
    await this.askLatestSession(windowId, binding, "get_claude_latest_session_after");
  }

  private async bindGemini(windowId: string, binding: PendingBinding): Promise<void> {
    await this.askLatestSession(windowId, binding, "get_gemini_latest_session_after");
  }

  /**
   * Binds the window to an id its output shows. Otherwise, once the agent's
   * screen is up, sends "/status" a single time per binding so the next pass
   * may find the id there. Answers true when this pass is done with the
   * binding: bound, or ended or replaced while the probe was being sent.
   */
  private async scrapeOrProbe(
    windowId: string,
    binding: PendingBinding,
    kind: "codex" | "claude",
    agentOnScreen: (text: string) => boolean,
  ): Promise<boolean> {
    const sessionId = this.findWindow(windowId)?.sessionId;
    if (!sessionId) return false;
    const text = this.deps.getRecentOutput(sessionId, SCRAPE_LINES).text;
    const id = scrapeSessionId(text);
    if (id) {
      this.bind(windowId, id);
      return true;
    }
    if (this.probed[kind].has(windowId) || !agentOnScreen(text)) return false;
    this.probed[kind].add(windowId);
    try {
      await this.deps.invoke("write_session", { id: sessionId, data: STATUS_PROBE });
    } catch {
      // A lost probe only means waiting for the locator; it is not repeated.
    }
    return !this.isStillWaiting(windowId, binding);
  }

  private async askLatestSession(windowId: string, binding: PendingBinding, command: CommandName): Promise<void> {
    let id: unknown = null;
    try {
      id = await this.deps.invoke(command, { projectPath: this.deps.getProjectPath(), minTsMs: binding.startedAt });
    } catch {
      // Counts as nothing found; the next pass asks again.
    }
    if (!this.isStillWaiting(windowId, binding)) return;
    if (typeof id === "string" && id !== "") this.bind(windowId, id);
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

  private bind(windowId: string, resumeSessionId: string): void {
    const binding = this.pending.get(windowId);
    // Scraped Codex ids are claimed too, so the locator never hands the same thread to another window.
    if (binding?.kind === "codex") this.knownCodexIds.add(resumeSessionId);
    this.deps.updateWindow(windowId, { resumeSessionId });
    this.endBinding(windowId);
  }

  private endBinding(windowId: string): void {
    this.pending.delete(windowId);
    this.forgetProbes(windowId);
  }

  private forgetProbes(windowId: string): void {
    this.probed.codex.delete(windowId);
    this.probed.claude.delete(windowId);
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
