import { invoke } from "../browser/socket";
import { isDragHandle, type MarkedNode } from "./dragRegion";

// Only the desktop window has a window to move; in a browser the marks do
// nothing.
export function installWindowShell(): void {
  if (!window.__LOOMDECK_BRIDGE__) return;
  const ignore = () => {
    // The window operation is best effort; the page goes on either way.
  };
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1) return;
    if (!isDragHandle(event.target as unknown as MarkedNode)) return;
    event.preventDefault();
    invoke("window:start_drag").catch(ignore);
  });
  document.addEventListener("dblclick", (event) => {
    if (event.button !== 0 || !isDragHandle(event.target as unknown as MarkedNode)) return;
    invoke("window:toggle_maximize").catch(ignore);
  });
}
