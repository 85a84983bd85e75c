// Ties the canvas to its project folder: the saved-project list for the
// picker, the debounced autosave, and the load and restore that runs
// whenever the project path changes, with the first terminal of a folder
// that has no saved canvas.

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, linkFor } from "../browser/socket";
import { projectPlace } from "../hosts/projectPlace";
import { addLog } from "../browser/log";
import { Autosave } from "../projects/autosave";
import { FIRST_PROJECT_TERMINAL_AT, INITIAL_STACK, type CanvasWindow } from "../canvas/canvasWindow";
import type { CanvasStore } from "../canvas/canvasStore";
import { useStoreState } from "./useCanvasStore";
import { buildCanvasState, parseCanvasState } from "../projects/canvasState";
import { RestoreCancelled, restoreCanvas, type RestoreResult } from "../projects/restore";
import { openSession } from "../browser/openSession";
import { outputChunkCount, outputParsedSoFar } from "../browser/dataListener";
import { currentScreen, screenNeedsSerializing, showHistoryOnMount } from "../browser/liveScreens";
import { buildHistoryDocument, parseHistoryDocument, type SavedScreen } from "../terminal/screenHistory";
import { fitHistory, HISTORY_CHARS_IN_ALL, HISTORY_PART_CHARS, splitIntoParts } from "../terminal/historyBudget";
import { toSavedProjects, type SavedProject, type SavedProjectRecord } from "../projects/savedProjects";

/** The part of the canvas that persistence reads and drives. */
export type PersistenceCanvas = Pick<
  CanvasStore,
  | "getState"
  | "subscribe"
  | "getProjectPath"
  | "getWindows"
  | "getTransform"
  | "getActiveId"
  | "spawnTerminal"
  | "updateTransform"
  | "replaceWindows"
>;

export type PersistenceOptions = {
  /** Ends a core session whose window is gone. */
  closeSession: (sessionId: string) => void;
  /** Starts the agent again in a restored terminal that has a `terminalKind`. */
  launchAgent?: (win: CanvasWindow) => void;
  /** Receives the resume ids of the restored Codex terminals. */
  onCodexSessionIds?: (ids: string[]) => void;
  /** True for a project whose terminals came back from the core: its canvas is already there. */
  isReattachedProject?: (path: string) => boolean;
};

/** How often the terminals' screens are saved while output arrives (also with every canvas save and at quit). */
export const HISTORY_SAVE_MS = 15_000;
/**
 * How long the window's close waits for the output already sent to reach the
 * emulators before it saves the screens: well inside the time the window
 * gives the whole save.
 */
export const QUIT_OUTPUT_WAIT_MS = 1_500;

declare global {
  interface Window {
    /** Saves the canvas and the terminals' screens now; the desktop window awaits it before it closes. */
    __LOOMDECK_BEFORE_QUIT__?: () => Promise<void>;
  }
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** The saved folder of a terminal if it is still there on its host; the core would fall back to the home folder. */
async function startingFolder(saved: string | null, host = ""): Promise<string | null> {
  if (!saved) return null;
  try {
    await linkFor(host).invoke("list_dir", { path: saved });
    return saved;
  } catch {
    return null; // Gone or unreadable: the project folder serves.
  }
}

/** The saved screens of a project's terminals; none when the file is missing or unreadable (said in the log). */
async function loadHistory(projectPath: string): Promise<Map<string, SavedScreen>> {
  try {
    const text = await invoke<string | null>("load_terminal_history", { projectPath });
    return text ? parseHistoryDocument(text) : new Map();
  } catch (error) {
    addLog(`terminal history of ${projectPath} ignored: ${error instanceof Error ? error.message : String(error)}`);
    return new Map();
  }
}

export function useProjectPersistence(canvas: PersistenceCanvas, options: PersistenceOptions) {
  const projectPath = useStoreState(canvas, (state) => state.projectPath);
  const [savedProjects, setSavedProjects] = useState<SavedProject[]>([]);
  const [pickerVisible, setPickerVisible] = useState(true);
  // The load that currently owns the loading mark; a cancelled older load
  // ending late must not clear the mark of the newer one.
  const loading = useRef<object | null>(null);
  const firstTerminalDone = useRef(false);
  const latest = useRef({ canvas, options });
  latest.current = { canvas, options };

  // What the history file of a project holds, so that an unchanged screen is not written again.
  const savedHistory = useRef<{ path: string; screens: string; outputSeen: number } | null>(null);
  // The save in progress: a file sent in parts must not interleave with the next one's.
  const historySending = useRef<Promise<void>>(Promise.resolve());

  const isBlocked = () => latest.current.canvas.getProjectPath() === "" || loading.current !== null;

  // `spread`: the screens are serialized one per task, so that terminals and
  // input go on between them; the page going away cannot wait for that.
  const saveHistory = useCallback(async (spread = false): Promise<void> => {
    if (isBlocked()) return;
    const { canvas: current } = latest.current;
    const path = current.getProjectPath();
    const outputSeen = outputChunkCount();
    const terminals: { id: string; sessionId: string }[] = [];
    for (const win of current.getWindows())
      if (win.type === "terminal" && win.sessionId) terminals.push({ id: win.id, sessionId: win.sessionId });
    const sources = [];
    for (const { sessionId } of terminals) {
      if (spread && screenNeedsSerializing(sessionId)) await nextTask();
      sources.push({ screen: currentScreen(sessionId) ?? "", refit: (budget: number) => currentScreen(sessionId, budget) ?? "" });
    }
    const fitted = await fitHistory(sources, HISTORY_CHARS_IN_ALL, spread ? nextTask : undefined);
    const screens = terminals.map(({ id }, index) => [id, fitted[index]] as const);
    if (spread && (isBlocked() || latest.current.canvas.getProjectPath() !== path)) return;
    const key = JSON.stringify(screens);
    const last = savedHistory.current;
    if (last && last.path === path && last.screens === key) {
      last.outputSeen = outputSeen;
      // These screens may still be on their way from an earlier save: a
      // caller that waits (the window before it closes) waits for them too.
      await historySending.current;
      return;
    }
    savedHistory.current = { path, screens: key, outputSeen };
    const history = buildHistoryDocument(screens, Date.now());
    // A file larger than a message goes in parts, one message each, which
    // the core joins in the order they arrive. All are sent at once: the
    // page going away cannot wait for replies between them.
    const send = async () => {
      const parts = splitIntoParts(history, HISTORY_PART_CHARS);
      if (parts.length <= 1) return void (await invoke("save_terminal_history", { projectPath: path, history }));
      await Promise.all(
        parts.map((text, part) => invoke("save_terminal_history", { projectPath: path, history: text, part, parts: parts.length })),
      );
    };
    const sending = historySending.current.then(send);
    historySending.current = sending.catch(() => {});
    try {
      await sending;
    } catch (error) {
      savedHistory.current = null;
      console.warn("save terminal history failed", error);
    }
  }, []);

  const saveCanvas = useCallback(async (): Promise<void> => {
    const { canvas: current } = latest.current;
    const path = current.getProjectPath();
    const state = buildCanvasState(
      { projectPath: path, transform: current.getTransform(), activeId: current.getActiveId(), windows: current.getWindows() },
      Date.now(),
    );
    const saved = invoke("save_canvas_state", { projectPath: path, state }).catch((error) =>
      console.warn("save state failed", error),
    );
    // A window closed or added changes what the history keeps. Spread over
    // tasks: a click that moves a window must not wait while every flooding
    // terminal's screen is serialized in one go.
    await Promise.all([saved, saveHistory(true)]);
  }, [saveHistory]);

  const autosave = useRef<Autosave | null>(null);
  if (autosave.current === null) {
    autosave.current = new Autosave({ isBlocked, save: () => void saveCanvas() });
  }

  // Output changes the screens without changing the canvas: they are saved
  // on their own while it arrives, when the page goes, and before the
  // desktop window closes.
  useEffect(() => {
    const timer = setInterval(() => {
      if (savedHistory.current?.outputSeen !== outputChunkCount()) void saveHistory(true);
    }, HISTORY_SAVE_MS);
    const onPageHide = () => void saveHistory();
    window.addEventListener("pagehide", onPageHide);
    window.__LOOMDECK_BEFORE_QUIT__ = async () => {
      if (isBlocked()) return;
      autosave.current?.cancel();
      // The last output (a command's answer just before the close) may still
      // be on its way to its emulator; the screens are saved with it.
      await outputParsedSoFar(QUIT_OUTPUT_WAIT_MS);
      await saveCanvas();
    };
    return () => {
      clearInterval(timer);
      window.removeEventListener("pagehide", onPageHide);
      delete window.__LOOMDECK_BEFORE_QUIT__;
    };
  }, [saveHistory, saveCanvas]);

  useEffect(() => {
    invoke<SavedProjectRecord[]>("list_saved_projects")
      .then((records) => setSavedProjects(toSavedProjects(records)))
      .catch(() => {
        // Without the list the picker still offers a typed path and the home folder.
      });
  }, []);

  useEffect(() => () => autosave.current?.cancel(), []);

  // Every change that the document keeps asks for a save. A path change asks
  // as it happens, before the load below marks itself: a save that comes due
  // after a load that restored nothing stores the current windows under the
  // new path.
  useEffect(() => {
    const { canvas: store } = latest.current;
    let last = store.getState();
    autosave.current?.request();
    return store.subscribe(() => {
      const state = store.getState();
      const changed =
        state.windows !== last.windows ||
        state.transform !== last.transform ||
        state.activeId !== last.activeId ||
        state.projectPath !== last.projectPath;
      last = state;
      if (changed) autosave.current?.request();
    });
  }, []);

  useEffect(() => {
    if (projectPath !== "") setPickerVisible(false);
  }, [projectPath]);

  const spawnFirstTerminal = useCallback(() => {
    if (firstTerminalDone.current) return;
    firstTerminalDone.current = true;
    const { x, y } = FIRST_PROJECT_TERMINAL_AT;
    latest.current.canvas.spawnTerminal(x, y).catch((error) => console.error("spawn terminal failed", error));
  }, []);

  const apply = useCallback((result: RestoreResult) => {
    const { canvas: current, options: currentOptions } = latest.current;
    const replaced = current.getWindows();
    current.updateTransform(() => result.transform);
    current.replaceWindows(result.windows, result.activeId);
    currentOptions.onCodexSessionIds?.(result.codexSessionIds);
    // Their windows are gone; a shell without a window is unreachable.
    for (const win of replaced) if (win.type === "terminal" && win.sessionId) currentOptions.closeSession(win.sessionId);
  }, []);

  useEffect(() => {
    if (projectPath === "") return;
    if (latest.current.options.isReattachedProject?.(projectPath)) {
      firstTerminalDone.current = true;
      return;
    }
    const abort = new AbortController();
    const mark = {};
    loading.current = mark;
    const load = async () => {
      try {
        const text = await invoke<string | null>("load_canvas_state", { projectPath });
        if (abort.signal.aborted) return;
        let doc = null;
        try {
          doc = text ? parseCanvasState(text) : null;
        } catch (error) {
          console.warn("load state failed", error);
        }
        if (doc === null) return spawnFirstTerminal();
        firstTerminalDone.current = true;
        const screens = await loadHistory(projectPath);
        if (abort.signal.aborted) return;
        const { canvas: current, options: currentOptions } = latest.current;
        const result = await restoreCanvas(
          doc,
          {
            createSession: async (savedCwd, host) =>
              openSession(
                (await startingFolder(savedCwd, host)) ?? (host === projectPlace(projectPath).host ? projectPlace(projectPath).path || null : null),
                host,
              ),
            hostUnreachable: (host, reason) => addLog(`terminals on ${host} wait for their link: ${reason}`),
            closeSession: currentOptions.closeSession,
            launchAgent: (win) => latest.current.options.launchAgent?.(win),
            newId: () => crypto.randomUUID(),
            stackStart: Math.max(INITIAL_STACK, ...current.getWindows().map((win) => win.z)),
            showHistory: (sessionId, historyId) => {
              const saved = screens.get(historyId);
              if (saved) showHistoryOnMount(sessionId, saved);
            },
          },
          abort.signal,
        );
        if (abort.signal.aborted) {
          for (const win of result.windows) if (win.sessionId) latest.current.options.closeSession(win.sessionId);
          return;
        }
        apply(result);
      } catch (error) {
        if (!(error instanceof RestoreCancelled)) console.warn("load state failed", error);
      } finally {
        if (loading.current === mark) loading.current = null;
      }
    };
    void load();
    return () => abort.abort();
  }, [projectPath, apply, spawnFirstTerminal]);

  return { savedProjects, pickerVisible };
}
