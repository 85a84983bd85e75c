// The canvas element and its panned and zoomed layer with every window in it.
// Windows are placed in canvas units inside the layer, so panning and zooming
// change neither their records nor a terminal's grid. Only the layer follows
// the viewport: the windows are the same elements whatever the pan, and each
// re-renders only when its own record or its being active changes.

import { useEffect, useRef, type ReactNode } from "react";
import { useCanvasState, useCanvasStore } from "./hooks/useCanvasStore";
import { useViewportGestures } from "./hooks/useViewportGestures";
import { TerminalWindow } from "./components/TerminalWindow";
import { WaitingTerminalWindow } from "./components/WaitingTerminalWindow";
import { FileViewerWindow } from "./viewer/FileViewerWindow";
import { DiffWindow } from "./review/DiffWindow";

function ViewportLayer({ children }: { children: ReactNode }) {
  const transform = useCanvasState((state) => state.transform);
  return (
    <div className="canvas-grid" style={{ transform: `translate(${transform.x}px, ${transform.y}px) scale(${transform.scale})` }}>
      {children}
    </div>
  );
}

export function CanvasView() {
  const store = useCanvasStore();
  const windows = useCanvasState((state) => state.windows);
  const activeId = useCanvasState((state) => state.activeId);
  const canvasRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => store.setViewBox(() => canvasRef.current?.getBoundingClientRect() ?? null), [store]);
  const { onPointerDown, onDoubleClick } = useViewportGestures(canvasRef);
  return (
    <div
      className="canvas"
      ref={canvasRef}
      role="region"
      aria-label="Canvas"
      // Canvas mode focuses the canvas itself when it has no window to select.
      tabIndex={-1}
      onPointerDown={onPointerDown}
      onDoubleClick={onDoubleClick}
    >
      <ViewportLayer>
        {windows.map((win) =>
          win.type === "terminal" ? (
            win.sessionId ? (
              <TerminalWindow key={win.id} win={win} active={win.id === activeId} />
            ) : (
              <WaitingTerminalWindow key={win.id} win={win} active={win.id === activeId} />
            )
          ) : win.type === "diff" ? (
            <DiffWindow key={win.id} win={win} active={win.id === activeId} />
          ) : (
            <FileViewerWindow key={win.id} win={win} active={win.id === activeId} />
          ),
        )}
      </ViewportLayer>
    </div>
  );
}
