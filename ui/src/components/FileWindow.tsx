// A file window on the canvas. FIXME: shows its frame only; the file viewer
// fills the body.

import { WindowFrame, type WindowProps } from "./WindowFrame";

export function FileWindow(props: WindowProps) {
  return (
    <WindowFrame {...props} className="file-window">
      <div className="file-body" />
    </WindowFrame>
  );
}
