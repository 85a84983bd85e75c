// The viewport maps canvas units to screen pixels: a canvas point (cx, cy)
// is drawn at (x + cx * scale, y + cy * scale) from the canvas element's
// top-left corner. Every function here returns a new transform.

export type Transform = { x: number; y: number; scale: number };

export type Point = { x: number; y: number };

/** The part of a DOMRect the conversions need. */
export type Box = { left: number; top: number; width: number; height: number };

export const MIN_SCALE = 0.25;
export const MAX_SCALE = 2.5;
export const ZOOM_STEP = 0.1;
export const INITIAL_TRANSFORM: Transform = { x: 80, y: 80, scale: 1 };

/**
 * The view a new canvas opens with: INITIAL_TRANSFORM moved right by what
 * covers the canvas's left edge (the open sidebar), so that the first
 * window is not half hidden under it.
 */
export function initialView(coveredLeft: number): Transform {
  return { ...INITIAL_TRANSFORM, x: INITIAL_TRANSFORM.x + coveredLeft };
}

// Before the first render there is no canvas element to measure.
const FALLBACK_VIEW_CENTRE: Point = { x: 160, y: 160 };

export function clampScale(scale: number): number {
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, scale));
}

/**
 * Wheel zoom about the pointer at (px, py), relative to the canvas element.
 * The canvas point under the pointer stays under it:
 *
 *   screen px = x + cx * scale = x' + cx * scale'
 *   =>  x' = px - (px - x) * (scale' / scale)
 */
export function zoomAboutPoint(transform: Transform, px: number, py: number, deltaY: number): Transform {
  const scale = clampScale(transform.scale * Math.exp(-deltaY * 0.002));
  const k = scale / transform.scale;
  return { x: px - (px - transform.x) * k, y: py - (py - transform.y) * k, scale };
}

/**
 * The zoom buttons step the scale and keep the offsets, so they zoom about the
 * screen position of the canvas origin.
 */
export function zoomByStep(transform: Transform, direction: 1 | -1): Transform {
  const scale =
    direction > 0
      ? Math.min(MAX_SCALE, transform.scale + ZOOM_STEP)
      : Math.max(MIN_SCALE, transform.scale - ZOOM_STEP);
  return { ...transform, scale };
}

/** Wheel deltas are taken as pixels whatever their unit. */
export function panBy(transform: Transform, deltaX: number, deltaY: number): Transform {
  return { ...transform, x: transform.x - deltaX, y: transform.y - deltaY };
}

export function zoomReadout(scale: number): string {
  return `${Math.round(scale * 100)}%`;
}

export function toCanvasPoint(transform: Transform, box: Box | null, clientX: number, clientY: number): Point {
  if (!box) return { x: 0, y: 0 };
  return {
    x: (clientX - box.left - transform.x) / transform.scale,
    y: (clientY - box.top - transform.y) / transform.scale,
  };
}

export function viewCentre(transform: Transform, box: Box | null): Point {
  if (!box) return { ...FALLBACK_VIEW_CENTRE };
  return toCanvasPoint(transform, box, box.left + box.width / 2, box.top + box.height / 2);
}

/** The background pan follows the pointer in screen pixels, whatever the zoom. */
export type PanGesture = { startX: number; startY: number; originX: number; originY: number };

export function panTo(transform: Transform, pan: PanGesture, clientX: number, clientY: number): Transform {
  return { ...transform, x: pan.originX + (clientX - pan.startX), y: pan.originY + (clientY - pan.startY) };
}

/**
 * The transform that shows `win` whole in the middle of the view: zoomed to
 * fill at most 80 % of the view and never above 100 %.
 */
export function frameWindow(box: Box, win: { x: number; y: number; width: number; height: number }): Transform {
  const scale = clampScale(Math.min(1, (0.8 * box.width) / win.width, (0.8 * box.height) / win.height));
  return {
    x: box.width / 2 - (win.x + win.width / 2) * scale,
    y: box.height / 2 - (win.y + win.height / 2) * scale,
    scale,
  };
}

/** Whether any part of `win` lies in the view. */
export function isWindowInView(
  transform: Transform,
  box: Box,
  win: { x: number; y: number; width: number; height: number },
): boolean {
  const left = transform.x + win.x * transform.scale;
  const top = transform.y + win.y * transform.scale;
  const right = left + win.width * transform.scale;
  const bottom = top + win.height * transform.scale;
  return right > 0 && bottom > 0 && left < box.width && top < box.height;
}

type Area = { x: number; y: number; width: number; height: number };

/** The smallest rectangle holding every one of `areas`; null for none. */
export function boundsOf(areas: readonly Area[]): Area | null {
  if (areas.length === 0) return null;
  const left = Math.min(...areas.map((a) => a.x));
  const top = Math.min(...areas.map((a) => a.y));
  const right = Math.max(...areas.map((a) => a.x + a.width));
  const bottom = Math.max(...areas.map((a) => a.y + a.height));
  return { x: left, y: top, width: right - left, height: bottom - top };
}

/**
 * The least pan, at the same zoom, that brings `win` into the view with
 * `margin` pixels around it (the top bar and the edges). A window larger than
 * the view shows its top-left corner.
 */
export function keepInView(transform: Transform, box: Box, win: Area, margin: number): Transform {
  const axis = (offset: number, start: number, size: number, viewSize: number) => {
    const low = offset + start * transform.scale;
    const high = low + size * transform.scale;
    if (high - low > viewSize - 2 * margin || low < margin) return offset + (margin - low);
    if (high > viewSize - margin) return offset - (high - (viewSize - margin));
    return offset;
  };
  return {
    scale: transform.scale,
    x: axis(transform.x, win.x, win.width, box.width),
    y: axis(transform.y, win.y, win.height, box.height),
  };
}
