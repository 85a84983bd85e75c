// Dragging a window by its title bar and resizing it by a lower corner.
// Pointer movement is in screen pixels; dividing by the zoom turns it into
// canvas units, so the window follows the pointer exactly at any zoom.

export type ResizeEdge = "right" | "left";

export type GestureOrigin = {
  x: number;
  y: number;
  w: number;
  h: number;
  mx: number;
  my: number;
  edge: ResizeEdge;
};

export const MIN_WINDOW_WIDTH = 280;
export const MIN_WINDOW_HEIGHT = 160;

export type Rect = { x: number; y: number; width: number; height: number };

function canvasDelta(origin: GestureOrigin, clientX: number, clientY: number, scale: number) {
  return { dx: (clientX - origin.mx) / scale, dy: (clientY - origin.my) / scale };
}

export function dragPosition(origin: GestureOrigin, clientX: number, clientY: number, scale: number) {
  const { dx, dy } = canvasDelta(origin, clientX, clientY, scale);
  return { x: origin.x + dx, y: origin.y + dy };
}

/**
 *   left handle                 right handle
 *   +-----------+               +-----------+
 *   |           |               |           |
 *   #-----------+  <- dragged   +-----------#
 *
 * The left handle moves the left edge and keeps the right edge in place; the
 * top edge never moves.
 */
export function resizeRect(origin: GestureOrigin, clientX: number, clientY: number, scale: number): Rect {
  const { dx, dy } = canvasDelta(origin, clientX, clientY, scale);
  const height = Math.max(MIN_WINDOW_HEIGHT, origin.h + dy);
  if (origin.edge === "right") {
    return { x: origin.x, y: origin.y, width: Math.max(MIN_WINDOW_WIDTH, origin.w + dx), height };
  }
  const width = Math.max(MIN_WINDOW_WIDTH, origin.w - dx);
  return { x: origin.x + (origin.w - width), y: origin.y, width, height };
}
