// The canvas element and its panned and zoomed layer with every window in it.
// Windows are placed in canvas units inside the layer, so panning and zooming
// change neither their records nor a terminal's grid.

import type { Canvas } from "./hooks/useCanvas";
import { useViewportGestures } from "./hooks/useViewportGestures";
import { TerminalWindow } from "./components/TerminalWindow";
import { FileViewerWindow } from "./viewer/FileViewerWindow";

export function CanvasView({ canvas, onTypedLine }: { canvas: Canvas; onTypedLine: (id: string, line: string) => void }) {
  const { transform, windows, activeId, updateWindow, focusTerminal, closeTerminal, renameTerminal, restartTerminal } = canvas;
  const { onPointerDown, onDoubleClick } = useViewportGestures(canvas);
  const onMove = (id: string, x: number, y: number) => updateWindow(id, { x, y });
  const onResize = (id: string, width: number, height: number) => updateWindow(id, { width, height });
  const onClose = (id: string) => void closeTerminal(id);
  const onFocus = focusTerminal;
  return (
    <div className="canvas" ref={canvas.canvasRef} onPointerDown={onPointerDown} onDoubleClick={onDoubleClick}>
      <div
        className="canvas-grid"
        style={{ transform: `translate(${transform.x}px, ${transform.y}px) scale(${transform.scale})` }}
      >
        {windows.map((win) => {
          const shared = { win, scale: transform.scale, active: win.id === activeId, onMove, onResize, onFocus, onClose };
          return win.type === "terminal" ? (
            <TerminalWindow
              key={win.id}
              {...shared}
              onRename={renameTerminal}
              onTypedLine={onTypedLine}
              onOpenFile={canvas.openFile}
              folder={win.cwd ?? canvas.projectPath}
              onRestart={restartTerminal}
            />
          ) : (
            <FileViewerWindow key={win.id} {...shared} />
          );
        })}
      </div>
    </div>
  );
}
