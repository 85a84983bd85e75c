// Moving a window by its title bar and resizing it by its lower corners. Each
// gesture captures the pointer on the element pressed and owns its listeners
// until the pointer is released.

import { useCallback, useRef } from "react";
import { dragPosition, resizeRect, type GestureOrigin, type ResizeEdge } from "../canvas/windowGesture";
import type { CanvasWindow } from "../canvas/canvasWindow";

export type WindowGestureProps = {
  win: CanvasWindow;
  scale: number;
  onMove: (id: string, x: number, y: number) => void;
  onResize: (id: string, width: number, height: number) => void;
};

type Kind = "drag" | "resize";

export function useWindowGesture(props: WindowGestureProps) {
  // Gestures outlive renders; they read the newest properties through this.
  const latest = useRef(props);
  latest.current = props;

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
    element.setPointerCapture(down.pointerId);
    element.addEventListener(
      "pointermove",
      (move) => {
        const { win: current, scale, onMove, onResize } = latest.current;
        if (kind === "drag") {
          const { x, y } = dragPosition(origin, move.clientX, move.clientY, scale);
          onMove(current.id, x, y);
          return;
        }
        const rect = resizeRect(origin, move.clientX, move.clientY, scale);
        if (edge === "left") onMove(current.id, rect.x, rect.y);
        onResize(current.id, rect.width, rect.height);
      },
      untilDone,
    );
    const end = (up: PointerEvent) => {
      gesture.abort();
      if (element.hasPointerCapture(up.pointerId)) element.releasePointerCapture(up.pointerId);
    };
    element.addEventListener("pointerup", end, untilDone);
    element.addEventListener("pointercancel", end, untilDone);
  }, []);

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
