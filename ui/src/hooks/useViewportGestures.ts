// The canvas's own gestures: wheel pan and zoom, background drag pan and the
// double-click that spawns a terminal under the pointer. Presses and wheels
// inside a window belong to the window.

import { useCallback, useEffect, useRef, type RefObject } from "react";
import { panBy, panTo, zoomAboutPoint, type PanGesture } from "../canvas/viewport";
import { useCanvasStore } from "./useCanvasStore";
import { terminalHost } from "../browser/hostLinks";
import { reportHostProblem } from "./useHostProblem";

export function isInsideWindow(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(".terminal-window") !== null;
}

/**
 * A terminal that could not start; on another host the user is shown why, in
 * the core's words, and `retry` opens it once the server is installed there.
 */
export function reportSpawnFailure(error: unknown, host = "", retry?: () => void): void {
  console.error("spawn terminal failed", error);
  if (host !== "") reportHostProblem(host, error instanceof Error ? error.message : String(error), retry);
}

export function useViewportGestures(canvasRef: RefObject<HTMLDivElement | null>) {
  const { getTransform, updateTransform, toCanvasPoint, spawnTerminal } = useCanvasStore();
  const pan = useRef<PanGesture | null>(null);

  useEffect(() => {
    const element = canvasRef.current;
    if (!element) return;
    // React's wheel listener is passive and cannot keep the page from
    // scrolling or zooming, so this one is registered by hand.
    const onWheel = (event: WheelEvent) => {
      if (isInsideWindow(event.target)) return; // The window scrolls.
      event.preventDefault();
      if (event.ctrlKey || event.metaKey) {
        const box = element.getBoundingClientRect();
        const px = event.clientX - box.left;
        const py = event.clientY - box.top;
        updateTransform((transform) => zoomAboutPoint(transform, px, py, event.deltaY));
      } else {
        updateTransform((transform) => panBy(transform, event.deltaX, event.deltaY));
      }
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, [canvasRef, updateTransform]);

  // The pan follows the pointer anywhere in the page, so its listeners sit on
  // the page's window rather than on the canvas.
  useEffect(() => {
    const onMove = (event: PointerEvent) => {
      const gesture = pan.current;
      if (gesture) updateTransform((transform) => panTo(transform, gesture, event.clientX, event.clientY));
    };
    const onUp = () => {
      pan.current = null;
      canvasRef.current?.classList.remove("panning");
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
    };
  }, [canvasRef, updateTransform]);

  const onPointerDown = useCallback(
    (event: React.PointerEvent<HTMLDivElement>) => {
      if (event.button !== 0 || isInsideWindow(event.target)) return;
      const { x, y } = getTransform();
      pan.current = { startX: event.clientX, startY: event.clientY, originX: x, originY: y };
      event.currentTarget.classList.add("panning");
    },
    [getTransform],
  );

  const onDoubleClick = useCallback(
    (event: React.MouseEvent<HTMLDivElement>) => {
      if (isInsideWindow(event.target)) return;
      const at = toCanvasPoint(event.clientX, event.clientY);
      // On the host the top bar's pick names.
      const host = terminalHost.get();
      const spawn = () => void spawnTerminal(at.x, at.y, undefined, undefined, host).catch((error) => reportSpawnFailure(error, host, spawn));
      spawn();
    },
    [spawnTerminal, toCanvasPoint],
  );

  return { onPointerDown, onDoubleClick };
}
