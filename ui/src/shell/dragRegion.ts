// The window's drag regions: an element carrying `data-drag-region` (any
// value but "false") moves the window when dragged with the left button and
// toggles maximised on a double click. The nearest marked ancestor decides,
// so an element marked "false" inside a region is not a handle.

export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

export type MarkedNode = {
  getAttribute(name: string): string | null;
  parentElement: MarkedNode | null;
};

export function isDragHandle(target: MarkedNode | null): boolean {
  for (let node = target; node; node = node.parentElement) {
    const mark = node.getAttribute(DRAG_REGION_ATTRIBUTE);
    if (mark !== null) return mark !== "false";
  }
  return false;
}
