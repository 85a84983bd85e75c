// A terminal window: the shared window chrome around an xterm.js emulator
// bound to one core session.

import { useEffect, useRef } from "react";
import { sinks } from "../terminal/dataListener";
import { AttentionMarks, attentionAttributes } from "../attention/AttentionBadge";
import { useAttentionStates } from "../attention/liveAttention";
import { exitText } from "../attention/noticeText";
import { useTerminal, type TerminalCallbacks } from "./useTerminal";
import { WindowFrame, type WindowProps } from "./WindowFrame";

export type TerminalWindowProps = WindowProps & {
  onRename: (id: string, name: string) => void;
  onCommand: (id: string, line: string) => void;
  /** Starts a new shell in this window, in place of one that exited. */
  onRestart: (id: string) => void;
};

export function TerminalWindow(props: TerminalWindowProps) {
  const { win, active, onFocus, onRename } = props;
  const sessionId = win.sessionId!;
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const callbacks = useRef<TerminalCallbacks>({ windowId: win.id, onCommand: props.onCommand });
  callbacks.current = { windowId: win.id, onCommand: props.onCommand };
  const termRef = useTerminal(sessionId, bodyRef, callbacks);
  const state = useAttentionStates().get(sessionId);

  // An inactive window holds its output and writes it in one go once active.
  useEffect(() => {
    sinks.setSinkPaused(sessionId, !active);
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
      titleExtras={<AttentionMarks state={state} />}
      dataAttributes={attentionAttributes(state)}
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
      {state?.attention === "exited" && (
        <div className="terminal-exited" onPointerDown={(event) => event.stopPropagation()}>
          <span className="terminal-exit-status">{exitText(state.exit)}</span>
          <button className="btn primary" data-role="restart" onClick={() => props.onRestart(win.id)}>
            Start a new shell
          </button>
        </div>
      )}
    </WindowFrame>
  );
}
