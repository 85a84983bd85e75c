// Once per page: takes back the terminals the core kept for this page
// instance and puts them into their windows, in the project the page had open;
// afterwards keeps the live canvas in session storage and reattaches after a
// lost connection.

import { useEffect, useRef } from "react";
import { planReattach, readLiveCanvas, saveLiveCanvas, type AttachedOn } from "../browser/liveCanvas";
import { attachSessions, reattachOnReconnect } from "../browser/reattach";
import type { CanvasStore } from "../canvas/canvasStore";

function tabStorage(): Storage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null; // Storage switched off: a reload starts afresh.
  }
}

let started: Promise<void> | null = null;

export function useReattach(canvas: CanvasStore): { isReattachedProject: (path: string) => boolean } {
  const reattachedPath = useRef<string | null>(null);
  const ready = useRef(false);

  useEffect(() => {
    started ??= (async () => {
      const live = readLiveCanvas(tabStorage());
      let attached: AttachedOn[] = [];
      try {
        attached = await attachSessions();
      } catch (error) {
        console.warn("reattach failed", error);
      }
      // Each other host the canvas had terminals on, at once: one out of
      // reach leaves its windows waiting and keeps no other from coming back.
      const hosts = [...new Set((live?.windows ?? []).flatMap((win) => (win.type === "terminal" && win.host ? [win.host] : [])))];
      const fromHosts = await Promise.all(
        hosts.map((host) =>
          attachSessions(host).then(
            (sessions) => sessions.map((session) => ({ ...session, host })),
            (error) => (console.warn(`reattach on ${host} failed`, error), []),
          ),
        ),
      );
      const hadHostWindows = hosts.length > 0;
      attached = [...attached, ...fromHosts.flat()];
      const plan = planReattach(live, attached);
      if (plan.windows.length > 0 && (attached.length > 0 || hadHostWindows)) {
        canvas.updateTransform(() => plan.transform);
        canvas.replaceWindows(plan.windows, plan.activeId);
        reattachedPath.current = plan.projectPath;
      }
      if (plan.projectPath !== "") canvas.setProjectPath(plan.projectPath);
    })().finally(() => {
      ready.current = true;
      reattachOnReconnect();
    });
  }, []);

  useEffect(() => {
    let saved = canvas.getState();
    return canvas.subscribe(() => {
      const state = canvas.getState();
      const { windows, transform, activeId, projectPath } = state;
      if (windows === saved.windows && transform === saved.transform && activeId === saved.activeId && projectPath === saved.projectPath)
        return;
      // Until the reattach has run, the empty start canvas must not overwrite
      // what it is about to read.
      if (!ready.current) return;
      saved = state;
      saveLiveCanvas(tabStorage(), { projectPath, transform, activeId, windows: [...windows] });
    });
  }, [canvas]);

  return { isReattachedProject: (path) => path !== "" && reattachedPath.current === path };
}
