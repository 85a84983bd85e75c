// The keyboard's way around the canvas (canvas/canvasKeys): the shortcut
// that leaves the focused window, and in canvas mode the keys that select,
// enter, open, close, rename and frame windows. A capture listener on the
// page's window sees the keys before the focused emulator does.

import { useCallback, useEffect, useState } from "react";
import { askNewName } from "../browser/askNewName";
import { canvasKeyAction, isCanvasModeShortcut, type CanvasKeyAction } from "../canvas/canvasKeys";
import type { CanvasStore } from "../canvas/canvasStore";
import { TERMINAL_SIZE } from "../canvas/canvasWindow";
import { nearestWindow } from "../canvas/nearestWindow";
import { SIDEBAR_WIDTH } from "../canvas/sidebarWidth";
import { boundsOf, frameWindow, keepInView, type Box, type Transform } from "../canvas/viewport";
import { reportSpawnFailure } from "./useViewportGestures";

// Room kept between a selected window and the view's edges; the top bar
// covers the top 44 pixels.
const VIEW_MARGIN = 56;

/** The part of the canvas element the sidebar does not cover. */
function uncoveredBox(store: CanvasStore): { box: Box; coveredLeft: number } | null {
  const box = store.currentViewBox();
  if (!box) return null;
  const coveredLeft = store.getState().sidebarOpen ? SIDEBAR_WIDTH : 0;
  return { box: { ...box, width: box.width - coveredLeft }, coveredLeft };
}

/** Runs a transform rule in the uncovered part of the view. */
function inUncoveredView(store: CanvasStore, rule: (transform: Transform, box: Box) => Transform): void {
  const view = uncoveredBox(store);
  if (!view) return;
  const { box, coveredLeft } = view;
  store.updateTransform((transform) => {
    const moved = rule({ ...transform, x: transform.x - coveredLeft }, box);
    return { ...moved, x: moved.x + coveredLeft };
  });
}

function showActive(store: CanvasStore): void {
  const win = store.getWindows().find((candidate) => candidate.id === store.getActiveId());
  if (win) inUncoveredView(store, (transform, box) => keepInView(transform, box, win, VIEW_MARGIN));
}

function run(store: CanvasStore, action: CanvasKeyAction, toggleHelp: () => void): void {
  const windows = store.getWindows();
  const active = windows.find((win) => win.id === store.getActiveId());
  switch (action.kind) {
    case "move": {
      if (!active) return;
      const next = nearestWindow(windows, active.id, action.direction);
      if (!next) return;
      store.selectWindow(next);
      showActive(store);
      return;
    }
    case "enter":
      store.leaveCanvasMode();
      // A terminal takes focus itself once it is active outside canvas
      // mode; a file or diff window's text is focused here so arrows scroll it.
      if (active?.type === "file" || active?.type === "diff") {
        document.querySelector<HTMLElement>(`[data-window-id="${CSS.escape(active.id)}"] :is(.file-body, .diff-body)`)?.focus();
      }
      return;
    case "new": {
      const centre = store.viewCentre();
      store.spawnTerminal(centre.x - TERMINAL_SIZE.width / 2, centre.y - TERMINAL_SIZE.height / 2).catch(reportSpawnFailure);
      return;
    }
    case "close":
      if (!active) return;
      void store.closeTerminal(active.id);
      store.selectTopmost();
      if (windows.length === 1) document.querySelector<HTMLElement>(".canvas")?.focus();
      return;
    case "rename": {
      if (!active) return;
      const name = askNewName(active.name);
      if (name) store.renameTerminal(active.id, name);
      return;
    }
    case "fitSelected":
      if (active) inUncoveredView(store, (_, box) => frameWindow(box, active));
      return;
    case "fitAll": {
      const all = boundsOf(windows);
      if (all) inUncoveredView(store, (_, box) => frameWindow(box, all));
      return;
    }
    case "help":
      toggleHelp();
  }
}

/** Installs the canvas's keys; answers whether the shortcut list is shown and how to close it. */
export function useCanvasKeys(store: CanvasStore): { helpOpen: boolean; closeHelp: () => void } {
  const [helpOpen, setHelpOpen] = useState(false);
  const closeHelp = useCallback(() => {
    setHelpOpen(false);
    // Back to where the keyboard was: the selection, or the canvas.
    const { canvasMode, activeId } = store.getState();
    if (!canvasMode) return;
    const selected = activeId && document.querySelector<HTMLElement>(`[data-window-id="${CSS.escape(activeId)}"]`);
    (selected || document.querySelector<HTMLElement>(".canvas"))?.focus({ preventScroll: true });
  }, [store]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isCanvasModeShortcut(event)) {
        event.preventDefault();
        event.stopPropagation();
        if (store.getState().canvasMode) return;
        store.enterCanvasMode();
        if (store.getActiveId()) showActive(store);
        else document.querySelector<HTMLElement>(".canvas")?.focus();
        return;
      }
      if (!store.getState().canvasMode || event.isComposing) return;
      // Keys typed into a field (the sidebar's, the picker's) are the field's.
      const target = event.target as HTMLElement | null;
      if (target?.closest("input, textarea, select, .shortcut-overlay")) return;
      const action = canvasKeyAction(event);
      if (!action) return;
      event.preventDefault();
      event.stopPropagation();
      run(store, action, () => setHelpOpen((open) => !open));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [store]);

  return { helpOpen, closeHelp };
}
