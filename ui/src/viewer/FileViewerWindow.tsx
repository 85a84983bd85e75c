// A file window on the canvas: the shared window frame around the file's
// viewer. Its name is fixed, so the title has no rename, and it may not be
// resized as small as a terminal.

import { memo } from "react";
import type { Size } from "../canvas/windowGesture";
import { sameWindow, WindowFrame, type WindowProps } from "../components/WindowFrame";
import { FileViewerBody } from "./FileViewerBody";

export const MIN_FILE_WINDOW_SIZE: Size = { width: 320, height: 200 };

export const FileViewerWindow = memo(function FileViewerWindow(props: WindowProps) {
  const { win } = props;
  return (
    <WindowFrame {...props} className="file-window" titleTooltip={win.path} minSize={MIN_FILE_WINDOW_SIZE}>
      <FileViewerBody
        path={win.path}
        fileKind={win.fileKind}
        fileMime={win.fileMime}
        host={win.host}
        name={win.name}
        line={win.line}
      />
    </WindowFrame>
  );
}, sameWindow);
