// Moving a window by its title bar and resizing it by its lower corners. Each
// gesture owns its listeners until the pointer is released, and captures the
// pointer on the element pressed only once the pointer really moves: a
// capture taken on press makes the browser send the click and double-click
// to that element, and the title inside the bar never sees its double-click.

import { useCallback, useRef } from "react";
import { dragPosition, resizeRect, type GestureOrigin, type ResizeEdge, type Size } from "../canvas/windowGesture";
import type { CanvasWindow } from "../canvas/canvasWindow";
import { useCanvasStore } from "./useCanvasStore";

export type WindowGestureProps = {
  win: CanvasWindow;
  /** The smallest size a resize gives; terminals' when absent. */
  minSize?: Size;
};

type Kind = "drag" | "resize";

// A press that moves less than this is a click (or half a double-click).
const CAPTURE_DISTANCE_PX = 3;

export function useWindowGesture(props: WindowGestureProps) {
  // Gestures outlive renders; they read the newest properties through this.
  const latest = useRef(props);
  latest.current = props;
  const store = useCanvasStore();

  const start = useCallback((down: React.PointerEvent<HTMLElement>, kind: Kind, edge: ResizeEdge) => {
    const element: HTMLElement = down.currentTarget;
    const { win } = latest.current;
    const origin: GestureOrigin = {
      x: win.x,
      y: win.y,
      w: win.width,
      h: win.height,
      mx: down.clientX,
      my: down.clientY,
      edge,
    };
    const gesture = new AbortController();
    const untilDone = { signal: gesture.signal };
    // Until the capture, moves and the release reach the element's window,
    // not the element, once the pointer leaves it.
    const view = element.ownerDocument.defaultView ?? window;
    const ours = (event: PointerEvent) => event.pointerId === down.pointerId;
    view.addEventListener(
      "pointermove",
      (move) => {
        if (!ours(move)) return;
        if (!element.hasPointerCapture(down.pointerId)) {
          if (Math.hypot(move.clientX - origin.mx, move.clientY - origin.my) < CAPTURE_DISTANCE_PX) return;
          element.setPointerCapture(down.pointerId);
        }
        const { win: current, minSize } = latest.current;
        // The zoom is read as the pointer moves: windows do not re-render when it changes.
        const { scale } = store.getTransform();
        const { moveWindow: onMove, resizeWindow: onResize } = store;
        if (kind === "drag") {
          const { x, y } = dragPosition(origin, move.clientX, move.clientY, scale);
          onMove(current.id, x, y);
          return;
        }
        const rect = resizeRect(origin, move.clientX, move.clientY, scale, minSize);
        if (edge === "left") onMove(current.id, rect.x, rect.y);
        onResize(current.id, rect.width, rect.height);
      },
      untilDone,
    );
    const end = (up: PointerEvent) => {
      if (!ours(up)) return;
      gesture.abort();
      if (element.hasPointerCapture(up.pointerId)) element.releasePointerCapture(up.pointerId);
    };
    view.addEventListener("pointerup", end, untilDone);
    view.addEventListener("pointercancel", end, untilDone);
  }, [store]);

  const onHeaderPointerDown = useCallback(
    (down: React.PointerEvent<HTMLElement>) => {
      if (down.button !== 0) return;
      if ((down.target as Element).closest('[data-role="close"]')) return;
      start(down, "drag", "right");
    },
    [start],
  );

  const onHandlePointerDown = useCallback(
    (down: React.PointerEvent<HTMLElement>, edge: ResizeEdge) => {
      if (down.button !== 0) return;
      start(down, "resize", edge);
    },
    [start],
  );

  return { onHeaderPointerDown, onHandlePointerDown };
}
