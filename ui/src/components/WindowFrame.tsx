// The chrome that terminal, file and diff windows share: the framed box placed in
// canvas units, the title bar that drags it, the close button and the two
// lower resize handles. The body is the caller's.

import { useEffect, useRef, type ReactNode } from "react";
import type { CanvasWindow } from "../canvas/canvasWindow";
import type { Size } from "../canvas/windowGesture";
import { useCanvasState, useCanvasStore } from "../hooks/useCanvasStore";
import { useWindowGesture } from "../hooks/useWindowGesture";
import { HostLinkNotice } from "./HostLinkNotice";

/**
 * What the canvas gives every window, terminal or file: its record and
 * whether it is the active one. The rest (moving, focusing, closing, the
 * zoom) it takes from the store, so that a pan or another window's change
 * does not re-render it.
 */
export type WindowProps = {
  win: CanvasWindow;
  active: boolean;
};

export type WindowFrameProps = WindowProps & {
  className?: string;
  /** Runs after `onFocus` on every press in the window. */
  onPress?: () => void;
  onTitleDoubleClick?: (event: React.MouseEvent) => void;
  titleTooltip?: string;
  /** Shown in the title bar after the name. */
  titleExtras?: ReactNode;
  /** data-* attributes of the window's root element. */
  dataAttributes?: Record<`data-${string}`, string>;
  minSize?: Size;
  children: ReactNode;
};

const KIND_LABEL: Record<CanvasWindow["type"], string> = { terminal: "Terminal", file: "File", diff: "Diff" };

export function WindowFrame(props: WindowFrameProps) {
  const { win, active, onPress } = props;
  const { focusTerminal: onFocus, closeTerminal } = useCanvasStore();
  const onClose = (id: string) => void closeTerminal(id);
  const { onHeaderPointerDown, onHandlePointerDown } = useWindowGesture(props);
  // In canvas mode the selected window holds the page's focus, so the
  // keyboard's place is where a screen reader and the focus ring show it.
  const selected = useCanvasState((state) => state.canvasMode && state.activeId === win.id);
  const frameRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    if (selected) frameRef.current?.focus({ preventScroll: true });
  }, [selected]);
  const classes = ["terminal-window", props.className, active ? "active" : "", selected ? "keyboard-selected" : ""]
    .filter(Boolean)
    .join(" ");
  return (
    <div
      ref={frameRef}
      className={classes}
      role="group"
      aria-label={`${KIND_LABEL[win.type]} ${win.name}${win.host ? ` on ${win.host}` : ""}`}
      tabIndex={-1}
      data-window-id={win.id}
      {...props.dataAttributes}
      style={{ left: win.x, top: win.y, width: win.width, height: win.height, zIndex: win.z }}
      onPointerDown={() => {
        onFocus(win.id);
        onPress?.();
      }}
    >
      <div className="terminal-header" onPointerDown={onHeaderPointerDown}>
        {win.host && (
          <span className="window-host" data-role="window-host" title={`On ${win.host}`}>
            {win.host}
          </span>
        )}
        <span className="terminal-title" title={props.titleTooltip} onDoubleClick={props.onTitleDoubleClick}>
          {win.name}
        </span>
        {props.titleExtras}
        <div className="terminal-actions">
          <button
            className="close-btn"
            data-role="close"
            title="Close"
            aria-label={`Close ${win.name}`}
            onClick={() => onClose(win.id)}
          >
            ×
          </button>
        </div>
      </div>
      {props.children}
      {/* A terminal still without a session shows its own, waiting, notice. */}
      {win.host && (win.type !== "terminal" || win.sessionId) && <HostLinkNotice host={win.host} />}
      <div
        className="terminal-resize left"
        id={`resize-left-${win.id}`}
        onPointerDown={(event) => onHandlePointerDown(event, "left")}
      />
      <div className="terminal-resize" id={`resize-${win.id}`} onPointerDown={(event) => onHandlePointerDown(event, "right")} />
    </div>
  );
}

/** Equal records and activity draw the same window. */
export const sameWindow = (a: WindowProps, b: WindowProps) => a.win === b.win && a.active === b.active;
