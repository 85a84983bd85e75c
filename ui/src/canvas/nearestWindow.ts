// Moving the keyboard's selection between windows: from the selected
// window, the nearest one whose centre lies in the pressed direction.
// Distance along the direction counts once, distance across it twice, so a
// window straight ahead wins over a nearer one far off to the side.

export type Direction = "left" | "right" | "up" | "down";

export type Rect = { id: string; x: number; y: number; width: number; height: number };

const centre = (rect: Rect) => ({ x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 });

const ACROSS_WEIGHT = 2;

/** The id of the nearest window in `direction` from `fromId`, or null when none lies that way. */
export function nearestWindow(rects: readonly Rect[], fromId: string, direction: Direction): string | null {
  const from = rects.find((rect) => rect.id === fromId);
  if (!from) return null;
  const origin = centre(from);
  let best: { id: string; score: number } | null = null;
  for (const rect of rects) {
    if (rect.id === fromId) continue;
    const c = centre(rect);
    const dx = c.x - origin.x;
    const dy = c.y - origin.y;
    const along = direction === "left" ? -dx : direction === "right" ? dx : direction === "up" ? -dy : dy;
    const across = direction === "left" || direction === "right" ? Math.abs(dy) : Math.abs(dx);
    if (along <= 0) continue;
    const score = along + ACROSS_WEIGHT * across;
    if (!best || score < best.score) best = { id: rect.id, score };
  }
  return best?.id ?? null;
}
