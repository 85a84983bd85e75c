// Ties the canvas to its project folder: the saved-project list for the
// picker, the debounced autosave, and the load and restore that runs
// whenever the project path changes, with the first terminal of a folder
// that has no saved canvas.

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";
import { Autosave } from "./autosave";
import { FIRST_PROJECT_TERMINAL_AT, INITIAL_STACK, type CanvasWindow } from "../canvas/canvasWindow";
import type { Canvas } from "../components/useCanvas";
import { buildCanvasState, parseCanvasState } from "./canvasState";
import { RestoreCancelled, restoreCanvas, type RestoreResult } from "./restore";
import { openSession } from "../terminal/openSession";
import { toSavedProjects, type SavedProject, type SavedProjectRecord } from "./savedProjects";

/** The part of the canvas that persistence reads and drives. */
export type PersistenceCanvas = Pick<
  Canvas,
  | "windows"
  | "transform"
  | "activeId"
  | "projectPath"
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
};

export function useProjectPersistence(canvas: PersistenceCanvas, options: PersistenceOptions) {
  const { windows, transform, activeId, projectPath } = canvas;
  const [savedProjects, setSavedProjects] = useState<SavedProject[]>([]);
  const [pickerVisible, setPickerVisible] = useState(true);
  // The load that currently owns the loading mark; a cancelled older load
  // ending late must not clear the mark of the newer one.
  const loading = useRef<object | null>(null);
  const firstTerminalDone = useRef(false);
  const latest = useRef({ canvas, options });
  latest.current = { canvas, options };

  const autosave = useRef<Autosave | null>(null);
  if (autosave.current === null) {
    autosave.current = new Autosave({
      isBlocked: () => latest.current.canvas.projectPath === "" || loading.current !== null,
      save: () => {
        const { canvas: current } = latest.current;
        const path = current.projectPath;
        const state = buildCanvasState(
          { projectPath: path, transform: current.getTransform(), activeId: current.getActiveId(), windows: current.getWindows() },
          Date.now(),
        );
        invoke("save_canvas_state", { projectPath: path, state }).catch((error) => console.warn("save state failed", error));
      },
    });
  }

  useEffect(() => {
    invoke<SavedProjectRecord[]>("list_saved_projects")
      .then((records) => setSavedProjects(toSavedProjects(records)))
      .catch(() => {
        // Without the list the picker still offers a typed path and the home folder.
      });
  }, []);

  useEffect(() => () => autosave.current?.cancel(), []);

  // Declared before the load below so that a path change asks for its save
  // before the load marks itself: a save that comes due after a load that
  // restored nothing stores the current windows under the new path.
  useEffect(() => {
    autosave.current?.request();
  }, [windows, transform, activeId, projectPath]);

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
        const { canvas: current, options: currentOptions } = latest.current;
        const result = await restoreCanvas(
          doc,
          {
            createSession: () => openSession(projectPath || null),
            closeSession: currentOptions.closeSession,
            launchAgent: (win) => latest.current.options.launchAgent?.(win),
            newId: () => crypto.randomUUID(),
            stackStart: Math.max(INITIAL_STACK, ...current.getWindows().map((win) => win.z)),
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
