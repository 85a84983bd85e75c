// A terminal window: the shared window chrome around an xterm.js emulator
// bound to one core session.

import { useEffect, useRef } from "react";
import { sinks } from "../terminal/dataListener";
import { useTerminal, type TerminalCallbacks } from "./useTerminal";
import { WindowFrame, type WindowProps } from "./WindowFrame";

export type TerminalWindowProps = WindowProps & {
  onRename: (id: string, name: string) => void;
  onCommand: (id: string, line: string) => void;
};

export function TerminalWindow(props: TerminalWindowProps) {
  const { win, active, onFocus, onRename } = props;
  const sessionId = win.sessionId!;
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const callbacks = useRef<TerminalCallbacks>({ windowId: win.id, onCommand: props.onCommand });
  callbacks.current = { windowId: win.id, onCommand: props.onCommand };
  const termRef = useTerminal(sessionId, bodyRef, callbacks);

  // The active window's output goes first; the others still parse theirs.
  useEffect(() => {
    sinks.setSinkActive(sessionId, active);
    if (active) termRef.current?.focus();
  }, [active, sessionId, termRef]);

  const rename = (event: React.MouseEvent) => {
    event.stopPropagation();
    const answer = window.prompt("Rename session", win.name);
    const name = answer?.trim();
    if (name) onRename(win.id, name);
  };

  return (
    <WindowFrame
      {...props}
      onPress={() => termRef.current?.focus()}
      onTitleDoubleClick={rename}
      titleTooltip="Double-click to rename"
    >
      <div
        className="terminal-body"
        ref={bodyRef}
        onPointerDown={(event) => {
          // The emulator handles the press first (selection, mouse
          // reporting); focus follows once it has.
          event.stopPropagation();
          onFocus(win.id);
          setTimeout(() => termRef.current?.focus(), 0);
        }}
      />
    </WindowFrame>
  );
}
