// Keeps the links told which hosts the canvas has windows on, so a lost
// host link stops trying once its last window is gone.

import { useEffect } from "react";
import { setHostsInUse } from "../browser/socket";
import type { CanvasStore } from "../canvas/canvasStore";

export function useHostsInUse(canvas: Pick<CanvasStore, "getWindows" | "subscribe">): void {
  useEffect(() => {
    let last = "";
    const update = () => {
      const hosts = new Set(canvas.getWindows().flatMap((win) => (win.host ? [win.host] : [])));
      const key = [...hosts].sort().join("\n");
      if (key === last) return;
      last = key;
      setHostsInUse(hosts);
    };
    update();
    return canvas.subscribe(update);
  }, [canvas]);
}
