// A file window on the canvas. FIXME: shows its frame only; the file viewer
// fills the body.

import type { CanvasWindow } from "../canvas/canvasWindow";
import { WindowFrame } from "./WindowFrame";

export type FileWindowProps = {
  win: CanvasWindow;
  scale: number;
  active: boolean;
  onMove: (id: string, x: number, y: number) => void;
  onResize: (id: string, width: number, height: number) => void;
  onFocus: (id: string) => void;
  onClose: (id: string) => void;
};

export function FileWindow(props: FileWindowProps) {
  return (
    <WindowFrame {...props} className="file-window">
      <div className="file-body" />
    </WindowFrame>
  );
}
