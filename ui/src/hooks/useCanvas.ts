// The canvas's state (viewport, window list, stacking counter, active window,
// project path) and the operations on it. The returned object is new on every
// render, but every function in it is stable and reads the latest state from
// refs, so the voice controller, the sidebar and persistence can hold them
// across renders and call them after an await.

import { useCallback, useRef, useState } from "react";
import { addLog } from "../browser/log";
import {
  INITIAL_STACK,
  defaultTerminalName,
  findFileWindow,
  makeFileWindow,
  makeTerminalWindow,
  updateWindowIn,
  type CanvasWindow,
} from "../canvas/canvasWindow";
import {
  initialView,
  toCanvasPoint as screenToCanvas,
  viewCentre as centreOfView,
  type Point,
  type Transform,
} from "../canvas/viewport";
import { SIDEBAR_WIDTH } from "../canvas/sidebarWidth";
import type { CanvasOperations } from "../canvas/canvasOperations";
import { openSession } from "../browser/openSession";
import { endSession } from "../browser/endSession";

export type Canvas = CanvasOperations<CanvasWindow> & {
  /** Starts the shell in `cwd`, or else in the project folder. */
  spawnTerminal: (x: number, y: number, name?: string, cwd?: string) => Promise<CanvasWindow>;
  windows: CanvasWindow[];
  transform: Transform;
  activeId: string | null;
  projectPath: string;
  sidebarOpen: boolean;
  canvasRef: React.RefObject<HTMLDivElement | null>;
  /** Opens (or focuses) the file's window, scrolled to `line` when one is given. */
  openFile: (path: string, line?: number) => void;
  /** Gives a terminal window whose shell ended a new session, in the same place, folder and name. */
  restartTerminal: (id: string) => Promise<void>;
  updateWindow: (id: string, fields: Partial<CanvasWindow>) => void;
  toCanvasPoint: (clientX: number, clientY: number) => Point;
  viewCentre: () => Point;
  getTransform: () => Transform;
  updateTransform: (change: (transform: Transform) => Transform) => void;
  setProjectPath: (path: string) => void;
  setSidebarOpen: (open: boolean) => void;
  /** Replaces the whole list (a restore) and raises the stacking counter above every `z` in it. */
  replaceWindows: (windows: CanvasWindow[], activeId: string | null) => void;
};

export function useCanvas(): Canvas {
  const [windows, setWindowsState] = useState<CanvasWindow[]>([]);
  // The sidebar starts open.
  const [transform, setTransformState] = useState<Transform>(() => initialView(SIDEBAR_WIDTH));
  const [activeId, setActiveState] = useState<string | null>(null);
  const [projectPath, setProjectPathState] = useState("");
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const windowsRef = useRef(windows);
  const transformRef = useRef(transform);
  const activeRef = useRef(activeId);
  const projectPathRef = useRef(projectPath);
  const stackRef = useRef(INITIAL_STACK);
  const canvasRef = useRef<HTMLDivElement | null>(null);

  const setWindows = useCallback((next: CanvasWindow[]) => {
    windowsRef.current = next;
    setWindowsState(next);
  }, []);
  const setActive = useCallback((id: string | null) => {
    activeRef.current = id;
    setActiveState(id);
  }, []);
  const updateTransform = useCallback((change: (transform: Transform) => Transform) => {
    transformRef.current = change(transformRef.current);
    setTransformState(transformRef.current);
  }, []);
  const setProjectPath = useCallback((path: string) => {
    projectPathRef.current = path;
    setProjectPathState(path);
  }, []);
  const getTransform = useCallback(() => transformRef.current, []);
  const nextZ = useCallback(() => ++stackRef.current, []);

  const canvasBox = () => canvasRef.current?.getBoundingClientRect() ?? null;
  const toCanvasPoint = useCallback(
    (clientX: number, clientY: number) => screenToCanvas(transformRef.current, canvasBox(), clientX, clientY),
    [],
  );
  const viewCentre = useCallback(() => centreOfView(transformRef.current, canvasBox()), []);

  const getWindows = useCallback(() => windowsRef.current, []);
  const getActiveId = useCallback(() => activeRef.current, []);

  const spawnTerminal = useCallback(
    async (x: number, y: number, name?: string, folder?: string) => {
      addLog("spawning terminal...");
      const id = await openSession(folder || projectPathRef.current || null);
      // Name and stacking come from the list as it is after the await, so
      // overlapping spawns get distinct values.
      const win = makeTerminalWindow(id, { x, y }, nextZ(), name ?? defaultTerminalName(windowsRef.current.length));
      setWindows([...windowsRef.current, win]);
      setActive(id);
      return win;
    },
    [nextZ, setActive, setWindows],
  );

  const focusTerminal = useCallback(
    (id: string) => {
      if (!windowsRef.current.some((win) => win.id === id)) return;
      setWindows(updateWindowIn(windowsRef.current, id, { z: nextZ() }));
      setActive(id);
    },
    [nextZ, setActive, setWindows],
  );

  const renameTerminal = useCallback(
    (id: string, name: string) => setWindows(updateWindowIn(windowsRef.current, id, { name })),
    [setWindows],
  );

  const updateWindow = useCallback(
    (id: string, fields: Partial<CanvasWindow>) => setWindows(updateWindowIn(windowsRef.current, id, fields)),
    [setWindows],
  );

  const closeTerminal = useCallback(
    async (id: string) => {
      const win = windowsRef.current.find((candidate) => candidate.id === id);
      if (!win) return;
      // The window goes at once whatever the core answers; a shell that
      // outlives a failed close has no window left to show it.
      setWindows(windowsRef.current.filter((candidate) => candidate.id !== id));
      if (activeRef.current === id) setActive(null);
      if (win.type !== "terminal" || !win.sessionId) return;
      await endSession(win.sessionId);
    },
    [setActive, setWindows],
  );

  const restartTerminal = useCallback(
    async (id: string) => {
      const old = windowsRef.current.find((win) => win.id === id);
      if (!old?.sessionId) return;
      const sessionId = await openSession(projectPathRef.current || null);
      // The window keeps its id, place, size and name; its emulator is set up
      // again for the new session.
      setWindows(updateWindowIn(windowsRef.current, id, { sessionId }));
      await endSession(old.sessionId);
    },
    [setWindows],
  );

  const openFile = useCallback(
    (path: string, line?: number) => {
      const open = findFileWindow(windowsRef.current, path);
      if (open) {
        if (line !== undefined) setWindows(updateWindowIn(windowsRef.current, open.id, { line }));
        return focusTerminal(open.id);
      }
      const win = makeFileWindow(crypto.randomUUID(), path, viewCentre(), windowsRef.current.length, nextZ());
      if (line !== undefined) win.line = line;
      setWindows([...windowsRef.current, win]);
      setActive(win.id);
    },
    [focusTerminal, nextZ, setActive, setWindows, viewCentre],
  );

  const replaceWindows = useCallback(
    (next: CanvasWindow[], nextActive: string | null) => {
      stackRef.current = Math.max(stackRef.current, ...next.map((win) => win.z));
      setWindows(next);
      setActive(nextActive);
    },
    [setActive, setWindows],
  );

  return {
    windows,
    transform,
    activeId,
    projectPath,
    sidebarOpen,
    canvasRef,
    getWindows,
    getActiveId,
    spawnTerminal,
    focusTerminal,
    renameTerminal,
    closeTerminal,
    openFile,
    restartTerminal,
    updateWindow,
    toCanvasPoint,
    viewCentre,
    getTransform,
    updateTransform,
    setProjectPath,
    setSidebarOpen,
    replaceWindows,
  };
}
