// The canvas: its windows, viewport, active window, project folder and
// sidebar, and every operation on them. The page has one store; voice, `ctl`,
// persistence and the components all change the canvas through its methods,
// and components draw the slices they select (hooks/useCanvasStore), so a pan
// redraws the viewport and not the windows.
//
// The state is replaced, never changed in place: a slice that did not change
// keeps its identity, which is what lets a selector tell that nothing it
// draws moved. Methods are bound once, so callers may keep them across
// renders and call them after an await.

import type { AgentKind } from "../agents/agentKind";
import { applyHooks, hookStatuses, previewHooks, type HookAction, type HookPreview, type HookStatus } from "../agents/hookSettings";
import type { TerminalAttention } from "../attention/attentionState";
import type { AttentionTracker } from "../attention/attentionTracker";
import type { FileEntry, Invoke } from "../bridge/protocol";
import type { CanvasOperations } from "./canvasOperations";
import { agentLaunchLine } from "../agents/agentLaunchLine";
import { submitLine, type LinePort } from "../terminal/submitLine";
import { reviewPrompt, type ReviewComment } from "../worktrees/reviewPrompt";
import { sameStatus } from "../worktrees/worktreeTitle";
import * as worktrees from "../worktrees/worktreeCommands";
import { worktreeName } from "../worktrees/worktree";
import type {
  CreatedWorktree,
  Discarded,
  ListedWorktree,
  MergeCheck,
  Merged,
  MergeMode,
  WorktreeDiff,
  WorktreeList,
  WorktreeRecord,
  WorktreeRequest,
} from "../worktrees/worktree";
import { loadFile, type LoadedFile, type ViewedFile } from "./loadFile";
import { projectPlace } from "../hosts/projectPlace";
import {
  INITIAL_STACK,
  buttonSpawnPosition,
  defaultTerminalName,
  findDiffWindow,
  findFileWindow,
  hostOf,
  makeDiffWindow,
  makeFileWindow,
  makeTerminalWindow,
  updateWindowIn,
  type CanvasWindow,
} from "./canvasWindow";
import { initialView, keepInView, toCanvasPoint, viewCentre, type Box, type Point, type Transform } from "./viewport";

export type CanvasState = {
  readonly windows: readonly CanvasWindow[];
  readonly transform: Transform;
  readonly activeId: string | null;
  /** The project folder; "" until one is chosen. */
  readonly projectPath: string;
  readonly sidebarOpen: boolean;
  /**
   * Keys move between windows instead of typing into the active one: the
   * active window is the keyboard's selection and holds the page's focus.
   */
  readonly canvasMode: boolean;
};

/** What the store needs of the world: the core, ids and the canvas element's place. */
export type CanvasServices = {
  /** Starts a shell in `folder` (the home folder for null) on `host` ("" for this machine); answers its session id. */
  openSession: (folder: string | null, host: string) => Promise<string>;
  /** Ends a session; never rejects. */
  endSession: (sessionId: string) => Promise<void>;
  /** The core, for the operations components ask of it (writing to a terminal, listing a folder). */
  invoke: Invoke;
  /** A host's core ("" for this machine's); this machine's `invoke` when not given. */
  invokeOn?: (host: string) => Invoke;
  log: (message: string) => void;
  newId: () => string;
  /** Where the left part of the page that the sidebar covers ends, for the first view. */
  sidebarWidth: number;
  /** The terminals' attention states, which windows and sidebar rows show. */
  attention: AttentionTracker;
  /** Changes one of the user's settings; rejects with the core's exact text. */
  changeSetting: (key: string, value: unknown) => Promise<void>;
  /** Every session's output as it arrives, which typing a line for the user watches for its echo. */
  onOutput: LinePort["onOutput"];
};

/** A new terminal in a new worktree. */
export type SpawnedInWorktree = { win: CanvasWindow; created: CreatedWorktree };

const NO_WORKTREE = "this window has no worktree";
const REMOTE_WORKTREE = "worktrees are made in a project on this machine";
// Room kept between a diff window brought into view and the view's edges (the top bar covers the top).
const DIFF_VIEW_MARGIN = 56;

type Listener = () => void;

export class CanvasStore implements CanvasOperations<CanvasWindow> {
  private state: CanvasState;
  private stack = INITIAL_STACK;
  private readonly listeners = new Set<Listener>();
  private viewBox: () => Box | null = () => null;

  constructor(private readonly services: CanvasServices) {
    this.state = {
      windows: [],
      // The sidebar starts open.
      transform: initialView(services.sidebarWidth),
      activeId: null,
      projectPath: "",
      sidebarOpen: true,
      canvasMode: false,
    };
  }

  // Reading and subscribing.

  getState = (): CanvasState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getWindows = (): CanvasWindow[] => this.state.windows as CanvasWindow[];
  getActiveId = (): string | null => this.state.activeId;
  getTransform = (): Transform => this.state.transform;
  getProjectPath = (): string => this.state.projectPath;

  /** Every terminal's attention, by session id; a new map after each change that shows. */
  getAttention = (): ReadonlyMap<string, TerminalAttention> => this.services.attention.getSnapshot();

  subscribeAttention = (listener: Listener): (() => void) => this.services.attention.subscribe(listener);

  /** The view installs where the canvas element sits on screen; points and centres are read through it. */
  setViewBox = (box: () => Box | null): (() => void) => {
    this.viewBox = box;
    return () => {
      if (this.viewBox === box) this.viewBox = () => null;
    };
  };

  currentViewBox = (): Box | null => this.viewBox();

  /** The canvas point under a point of the screen. */
  toCanvasPoint = (clientX: number, clientY: number): Point =>
    toCanvasPoint(this.state.transform, this.viewBox(), clientX, clientY);

  /** The canvas point at the centre of the view. */
  viewCentre = (): Point => viewCentre(this.state.transform, this.viewBox());

  // The viewport, the project and the sidebar.

  updateTransform = (change: (transform: Transform) => Transform): void => {
    this.set({ transform: change(this.state.transform) });
  };

  setProjectPath = (projectPath: string): void => this.set({ projectPath });

  setSidebarOpen = (sidebarOpen: boolean): void => this.set({ sidebarOpen });

  // Windows.

  /**
   * Starts a shell in `folder`, or else in the project folder, in a new
   * window at (x, y). On another `host` it starts in `folder`, or else in
   * that host's home folder: this machine's project folder is not there.
   */
  spawnTerminal = async (x: number, y: number, name?: string, folder?: string, host = ""): Promise<CanvasWindow> => {
    // A project on another host opens its terminals there, in its folder,
    // unless another host was asked for.
    const project = projectPlace(this.state.projectPath);
    if (host === "") host = project.host;
    this.services.log(host ? `spawning terminal on ${host}...` : "spawning terminal...");
    const id = await this.services.openSession(folder || (host === project.host ? project.path : "") || null, host);
    // Name and stacking come from the list as it is after the await, so
    // overlapping spawns get distinct values.
    const { windows } = this.state;
    const win = makeTerminalWindow(id, { x, y }, this.nextZ(), name ?? defaultTerminalName(windows.length), host);
    // A new terminal is for typing into.
    this.set({ windows: [...windows, win], activeId: id, canvasMode: false });
    return win;
  };

  /** Raises a window and makes it the active one, for typing into. */
  focusTerminal = (id: string): void => {
    if (!this.state.windows.some((win) => win.id === id)) return;
    this.set({ windows: updateWindowIn(this.state.windows, id, { z: this.nextZ() }), activeId: id, canvasMode: false });
  };

  /** Raises a window and makes it the keyboard's selection, staying in canvas mode. */
  selectWindow = (id: string): void => {
    if (!this.state.windows.some((win) => win.id === id)) return;
    this.set({ windows: updateWindowIn(this.state.windows, id, { z: this.nextZ() }), activeId: id });
  };

  /** Leaves the active window for the canvas; the topmost window is selected when none is active. */
  enterCanvasMode = (): void => {
    const { windows, activeId } = this.state;
    const active = windows.find((win) => win.id === activeId) ?? topmost(windows);
    this.set({ canvasMode: true, activeId: active?.id ?? null });
  };

  /** Goes back into the selected window. */
  leaveCanvasMode = (): void => this.set({ canvasMode: false });

  renameTerminal = (id: string, name: string): void => this.updateWindow(id, { name });

  updateWindow = (id: string, fields: Partial<CanvasWindow>): void => {
    this.set({ windows: updateWindowIn(this.state.windows, id, fields) });
  };

  moveWindow = (id: string, x: number, y: number): void => this.updateWindow(id, { x, y });

  resizeWindow = (id: string, width: number, height: number): void => this.updateWindow(id, { width, height });

  closeTerminal = async (id: string): Promise<void> => {
    const win = this.state.windows.find((candidate) => candidate.id === id);
    if (!win) return;
    // The window goes at once whatever the core answers; a shell that
    // outlives a failed close has no window left to show it. Its diff window
    // goes with it: there is no agent left to send comments to.
    const gone = (candidate: CanvasWindow) => candidate.id === id || (candidate.type === "diff" && candidate.terminalId === id);
    const active = this.state.windows.find((candidate) => candidate.id === this.state.activeId);
    this.set({
      windows: this.state.windows.filter((candidate) => !gone(candidate)),
      activeId: active && gone(active) ? null : this.state.activeId,
    });
    if (win.type !== "terminal" || !win.sessionId) return;
    await this.services.endSession(win.sessionId);
  };

  /** Gives a terminal window whose shell ended a new session, in the same place and name, in the project folder (or its worktree). */
  restartTerminal = async (id: string): Promise<void> => {
    const old = this.state.windows.find((win) => win.id === id);
    if (!old?.sessionId) return;
    // A worktree terminal starts again in its worktree while that is there.
    const inWorktree = old.worktree && old.worktreeStatus?.exists !== false ? old.worktree.path : "";
    const host = hostOf(old);
    const project = projectPlace(this.state.projectPath);
    const sessionId = await this.services.openSession(inWorktree || (host === project.host ? project.path : old.cwd ?? "") || null, host);
    // The window keeps its id, place, size and name; its emulator is set up
    // again for the new session.
    this.updateWindow(id, { sessionId });
    await this.services.endSession(old.sessionId);
  };

  /**
   * Gives a host's terminal that came back without a session (its host was
   * out of reach at the restore) a shell, in its folder, once its link is
   * back. Rejects with the link's reason while it is not.
   */
  startWaitingTerminal = async (id: string): Promise<void> => {
    const waiting = this.findWindow(id);
    if (!waiting || waiting.type !== "terminal" || waiting.sessionId) return;
    const sessionId = await this.services.openSession(waiting.cwd ?? null, hostOf(waiting));
    const now = this.findWindow(id);
    if (!now || now.sessionId) return void (await this.services.endSession(sessionId));
    this.updateWindow(id, { sessionId });
  };

  /** Opens (or focuses) the file's window (on `host`, "" for this machine), scrolled to `line` when one is given. */
  openFile = (path: string, line?: number, host = ""): void => {
    const open = findFileWindow(this.state.windows, path, host);
    if (open) {
      // Scrolled, raised and made active in one change.
      const fields = line !== undefined ? { line, z: this.nextZ() } : { z: this.nextZ() };
      this.set({ windows: updateWindowIn(this.state.windows, open.id, fields), activeId: open.id });
      return;
    }
    const { windows } = this.state;
    const win = makeFileWindow(this.services.newId(), path, this.viewCentre(), windows.length, this.nextZ(), host);
    if (line !== undefined) win.line = line;
    this.set({ windows: [...windows, win], activeId: win.id });
  };

  /** Replaces the whole list (a restore) and raises the stacking counter above every `z` in it. */
  replaceWindows = (windows: CanvasWindow[], activeId: string | null): void => {
    this.stack = Math.max(this.stack, ...windows.map((win) => win.z));
    this.set({ windows, activeId });
  };

  // Worktrees: a terminal in a git worktree of its own, its counts, its
  // review, merge and discard. The core runs git; its refusals reject with
  // its exact text.

  /**
   * Makes a worktree of the project and opens a terminal there, at `at` (the
   * "+ Terminal" button's place by default); the setup line, then the
   * agent's launch line, are typed into it.
   */
  spawnInWorktree = async (request: WorktreeRequest, at?: Point): Promise<SpawnedInWorktree> => {
    if (projectPlace(this.state.projectPath).host !== "") throw new Error(REMOTE_WORKTREE);
    const created = await worktrees.createWorktree(this.services.invoke, this.state.projectPath, request.name, request.base);
    const worktree: WorktreeRecord = { path: created.path, branch: created.branch, base: created.base, repo: created.repo };
    const place = at ?? buttonSpawnPosition(this.state.windows.length);
    const spawned = await this.spawnTerminal(place.x, place.y, request.windowName || request.name, created.path);
    const fields: Partial<CanvasWindow> = { worktree, cwd: created.path };
    if (request.agent) fields.terminalKind = request.agent;
    this.updateWindow(spawned.id, fields);
    const sessionId = spawned.sessionId!;
    if (created.setup) await submitLine(this.linePort, sessionId, created.setup);
    if (request.agent) await submitLine(this.linePort, sessionId, agentLaunchLine(request.agent));
    return { win: this.findWindow(spawned.id) ?? spawned, created };
  };

  /** Asks for a worktree terminal's counts again; the record changes only when they did. */
  refreshWorktreeStatus = async (id: string): Promise<void> => {
    const asked = this.findWindow(id)?.worktree;
    if (!asked) return;
    const status = await worktrees.worktreeStatus(this.services.invoke, asked);
    const win = this.findWindow(id);
    // The window may have gone, or been given another worktree, meanwhile.
    if (!win || win.worktree !== asked || sameStatus(win.worktreeStatus, status)) return;
    this.updateWindow(id, { worktreeStatus: status });
  };

  /** Opens (or raises) the diff window of a worktree terminal, beside it. */
  openDiff = (terminalId: string): void => {
    const terminal = this.findWindow(terminalId);
    if (!terminal?.worktree) return;
    const open = findDiffWindow(this.state.windows, terminalId);
    if (open) {
      this.selectOrFocus(open.id);
      return;
    }
    const win = makeDiffWindow(this.services.newId(), terminal, this.nextZ());
    // Beside a terminal near the view's edge it would open out of sight: the view pans to it.
    const box = this.viewBox();
    const transform = box ? keepInView(this.state.transform, box, win, DIFF_VIEW_MARGIN) : this.state.transform;
    this.set({ windows: [...this.state.windows, win], activeId: win.id, canvasMode: false, transform });
  };

  loadDiff = (terminalId: string): Promise<WorktreeDiff> =>
    worktrees.worktreeDiff(this.services.invoke, this.worktreeOf(terminalId));

  /** Types the comments into the terminal as one prompt and submits it; false when none had text. */
  sendReviewComments = async (terminalId: string, comments: readonly ReviewComment[]): Promise<boolean> => {
    const terminal = this.findWindow(terminalId);
    if (!terminal?.sessionId) throw new Error("the terminal of this review is gone");
    const prompt = reviewPrompt(comments);
    if (prompt === "") return false;
    this.services.log(`review comments -> ${terminal.name}`);
    await submitLine(this.linePort, terminal.sessionId, prompt);
    return true;
  };

  /** What a merge would meet, changing nothing. */
  checkMerge = (terminalId: string, mode: MergeMode): Promise<MergeCheck> =>
    worktrees.checkMerge(this.services.invoke, this.worktreeOf(terminalId), mode);

  merge = async (terminalId: string, mode: MergeMode): Promise<Merged> => {
    const merged = await worktrees.mergeWorktree(this.services.invoke, this.worktreeOf(terminalId), mode);
    void this.refreshWorktreeStatus(terminalId).catch(() => {});
    return merged;
  };

  /**
   * Removes the worktree and its branch; without `confirm` only when nothing
   * would be lost (the answer lists what would be). Once removed, its
   * terminal and diff window close.
   */
  discard = async (terminalId: string, confirm: boolean): Promise<Discarded> => {
    const answer = await worktrees.discardWorktree(this.services.invoke, this.worktreeOf(terminalId), confirm);
    if (answer.removed) await this.closeTerminal(terminalId);
    return answer;
  };

  /** The project's worktrees; none outside a git repository. */
  listWorktrees = (): Promise<WorktreeList> => {
    const project = this.state.projectPath;
    if (project === "" || projectPlace(project).host !== "") return Promise.resolve({ repo: "", worktrees: [] });
    return worktrees.listWorktrees(this.services.invoke, project);
  };

  /** Focuses the terminal that works in a listed worktree, or opens one there. */
  openWorktree = async (listed: ListedWorktree, repo: string): Promise<void> => {
    const open = this.state.windows.find((win) => win.type === "terminal" && win.worktree?.path === listed.path);
    if (open) return this.focusTerminal(open.id);
    const at = buttonSpawnPosition(this.state.windows.length);
    const spawned = await this.spawnTerminal(at.x, at.y, worktreeName(listed.branch), listed.exists ? listed.path : undefined);
    const worktree: WorktreeRecord = { path: listed.path, branch: listed.branch, base: listed.base, repo };
    this.updateWindow(spawned.id, { worktree, ...(listed.exists ? { cwd: listed.path } : {}) });
  };

  // What components ask of the core, on the canvas's behalf.

  /** Types `data` into a terminal as if the user had. */
  writeToTerminal = (sessionId: string, data: string): Promise<void> =>
    this.services.invoke("write_session", { id: sessionId, data });

  /** Sets the desktop's primary selection (the desktop window only). */
  setPrimarySelection = (text: string): Promise<void> => this.services.invoke("window:set_primary_selection", { text });

  /** Lists `path` on `host`; a `host:/path` project key lists there. */
  listFolder = (path: string, host = ""): Promise<FileEntry[]> => {
    const place = host === "" ? projectPlace(path) : { host, path };
    return this.invokeOn(place.host)<FileEntry[]>("list_dir", { path: place.path });
  };

  /** The folder a core starts in when none is chosen: its user's home on that host. */
  homeFolder = (host = ""): Promise<string> => this.invokeOn(host)<string>("default_root");

  loadFile = (file: ViewedFile): Promise<LoadedFile> => loadFile(file, this.invokeOn(file.host ?? ""));

  /** Changes one of the user's settings; every page hears of it through the core's watch on the file. */
  changeSetting = (key: string, value: unknown): Promise<void> => this.services.changeSetting(key, value);

  agentHookStatuses = (): Promise<HookStatus[]> => hookStatuses(this.services.invoke);

  previewAgentHooks = (agent: AgentKind, action: HookAction): Promise<HookPreview> =>
    previewHooks(this.services.invoke, agent, action);

  applyAgentHooks = (preview: HookPreview, action: HookAction): Promise<void> =>
    applyHooks(this.services.invoke, preview, action);

  /** After a close in canvas mode the keyboard's selection moves to the topmost window left. */
  selectTopmost = (): void => {
    const top = topmost(this.state.windows);
    if (top) this.selectWindow(top.id);
  };

  private invokeOn(host: string): Invoke {
    return host === "" || !this.services.invokeOn ? this.services.invoke : this.services.invokeOn(host);
  }

  private findWindow(id: string): CanvasWindow | undefined {
    return this.state.windows.find((win) => win.id === id);
  }

  private worktreeOf(terminalId: string): WorktreeRecord {
    const worktree = this.findWindow(terminalId)?.worktree;
    if (!worktree) throw new Error(NO_WORKTREE);
    return worktree;
  }

  // Raises a window and makes it active; the keyboard's selection stays in canvas mode.
  private selectOrFocus(id: string): void {
    if (this.state.canvasMode) this.selectWindow(id);
    else this.set({ windows: updateWindowIn(this.state.windows, id, { z: this.nextZ() }), activeId: id });
  }

  private readonly linePort: LinePort = {
    writeSession: (sessionId, data) => this.services.invoke("write_session", { id: sessionId, data }),
    onOutput: (listener) => this.services.onOutput(listener),
  };

  private nextZ(): number {
    return ++this.stack;
  }

  private set(change: Partial<CanvasState>): void {
    const next = { ...this.state, ...change };
    const keys = Object.keys(change) as (keyof CanvasState)[];
    if (keys.every((key) => next[key] === this.state[key])) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}

function topmost(windows: readonly CanvasWindow[]): CanvasWindow | undefined {
  return windows.reduce<CanvasWindow | undefined>((top, win) => (!top || win.z > top.z ? win : top), undefined);
}
