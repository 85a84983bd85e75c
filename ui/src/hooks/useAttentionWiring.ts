// Connects the attention tracker to the canvas: who looks at which terminal,
// notices for terminals that start to need the user, the jump to the next
// waiting terminal (top bar and shortcut), and the foreground agent as a
// source for agent tracking.

import { useCallback, useEffect, useRef } from "react";
import type { AgentKind } from "../agents/agentKind";
import type { CanvasStore } from "../canvas/canvasStore";
import { frameWindow, isWindowInView } from "../canvas/viewport";
import { visibleRows } from "../browser/liveScreens";
import { connectAttentionView, attention } from "../browser/liveAttention";
import { isNextWaitingShortcut, nextWaitingWindow } from "../attention/nextWaiting";
import { noticeFor } from "../attention/noticeText";
import { askNoticePermissionOnFirstGesture, listenForNoticeActivation, showNotice } from "../browser/notifier";

export type AttentionWiring = {
  jumpToNextWaiting: () => void;
};

export function useAttentionWiring(canvas: CanvasStore, foregroundAgent: (windowId: string, kind: AgentKind) => void): AttentionWiring {
  const latest = useRef(canvas);
  latest.current = canvas;
  const latestForeground = useRef(foregroundAgent);
  latestForeground.current = foregroundAgent;

  const windowOfSession = (sessionId: string) => latest.current.getWindows().find((win) => win.sessionId === sessionId);

  /** Pans and zooms to a window and focuses it. */
  const reveal = useCallback((windowId: string) => {
    const { getWindows, currentViewBox, updateTransform, focusTerminal } = latest.current;
    const win = getWindows().find((candidate) => candidate.id === windowId);
    const box = currentViewBox();
    if (!win) return;
    if (box) updateTransform(() => frameWindow(box, win));
    focusTerminal(win.id);
  }, []);

  const jumpToNextWaiting = useCallback(() => {
    const win = nextWaitingWindow(latest.current.getWindows(), attention.getSnapshot());
    if (win) reveal(win.id);
  }, [reveal]);

  useEffect(() => {
    const inView = (sessionId: string) => {
      const win = windowOfSession(sessionId);
      const box = latest.current.currentViewBox();
      return !win || !box || isWindowInView(latest.current.getTransform(), box, win);
    };
    const disconnect = connectAttentionView({
      isLooking: (sessionId) => {
        const win = windowOfSession(sessionId);
        return win !== undefined && win.id === latest.current.getActiveId() && inView(sessionId);
      },
      isInView: inView,
      notify: (sessionId, state) => {
        const win = windowOfSession(sessionId);
        if (win) void showNotice(noticeFor(win.id, win.name, state), reveal);
      },
      // What the user would see in the window: the rules read the emulator's rows, not the raw stream.
      screen: visibleRows,
    });
    const stopAsking = askNoticePermissionOnFirstGesture();
    const stopActivation = listenForNoticeActivation(reveal);
    // Coming back to the page is looking at its active terminal.
    const onFocus = () => {
      const active = latest.current.getWindows().find((win) => win.id === latest.current.getActiveId());
      if (active?.sessionId) attention.seen(active.sessionId);
    };
    const onKey = (event: KeyboardEvent) => {
      if (!isNextWaitingShortcut(event)) return;
      event.preventDefault();
      event.stopPropagation();
      jumpToNextWaiting();
    };
    window.addEventListener("focus", onFocus);
    // Capture: the focused emulator would otherwise take the keys.
    window.addEventListener("keydown", onKey, true);
    return () => {
      disconnect();
      stopAsking();
      stopActivation();
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("keydown", onKey, true);
    };
  }, [reveal, jumpToNextWaiting]);

  // Focusing a terminal is looking at it.
  useEffect(() => {
    const activeSession = () => {
      const { windows, activeId } = canvas.getState();
      return windows.find((win) => win.id === activeId)?.sessionId;
    };
    let last = activeSession();
    if (last) attention.seen(last);
    return canvas.subscribe(() => {
      const now = activeSession();
      if (now === last) return;
      last = now;
      if (now) attention.seen(now);
    });
  }, [canvas]);

  // Each time a terminal's foreground program becomes an agent, tracking hears of it.
  useEffect(() => {
    const seenAgents = new Map<string, AgentKind | null>();
    const check = () => {
      const states = attention.getSnapshot();
      for (const win of canvas.getWindows()) {
        if (win.type !== "terminal" || !win.sessionId) continue;
        const agent = states.get(win.sessionId)?.agent ?? null;
        if (seenAgents.get(win.sessionId) === agent) continue;
        seenAgents.set(win.sessionId, agent);
        if (agent) latestForeground.current(win.id, agent);
      }
    };
    check();
    const stopCanvas = canvas.subscribe(check);
    const stopAttention = attention.subscribe(check);
    return () => {
      stopCanvas();
      stopAttention();
    };
  }, [canvas]);

  return { jumpToNextWaiting };
}
