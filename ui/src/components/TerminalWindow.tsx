// A terminal window: the shared window chrome around an xterm.js emulator
// bound to one core session, with its find bar and right-click menu.

import { memo, useCallback, useEffect, useRef, useState } from "react";
import { sinks } from "../browser/dataListener";
import { AttentionMarks, attentionAttributes } from "./AttentionBadge";
import { exitText } from "../attention/noticeText";
import { announceTypedLine } from "../terminal/typedLineEvents";
import { useCanvasState, useCanvasStore, useSessionAttention } from "../hooks/useCanvasStore";
import { DRAGGED_PATH_TYPE } from "./draggedPath";
import { shellQuote } from "../terminal/shellQuote";
import { terminalBasics } from "../browser/terminalBasics";
import { TerminalContextMenu } from "./TerminalContextMenu";
import { askNewName } from "../browser/askNewName";
import { projectPlace } from "../hosts/projectPlace";
import { TerminalSearchBar } from "./TerminalSearchBar";
import { WorktreeTitle } from "./WorktreeTitle";
import { useTerminal, type TerminalCallbacks } from "../hooks/useTerminal";
import { sameWindow, WindowFrame, type WindowProps } from "./WindowFrame";
import "./terminalTools.css";

const reportFailure = (what: string) => (error: unknown) => console.error(`${what} failed`, error);
// Only the desktop window has a primary selection to set.
const hasPrimarySelection = window.__LOOMDECK_BRIDGE__ !== undefined;

/** How many times each terminal window has rendered, for the browser tests (see debugHandle). */
export const terminalWindowRenders = new Map<string, number>();

export const TerminalWindow = memo(function TerminalWindow(props: WindowProps) {
  const { win, active } = props;
  const sessionId = win.sessionId!;
  terminalWindowRenders.set(win.id, (terminalWindowRenders.get(win.id) ?? 0) + 1);
  const store = useCanvasStore();
  const { focusTerminal: onFocus, renameTerminal: onRename } = store;
  // The folder that relative paths printed in this terminal start from: on
  // its own host, the project's folder only when the project is there too.
  const host = win.host ?? "";
  const folder = useCanvasState((state) => {
    const project = projectPlace(state.projectPath);
    return win.cwd ?? (project.host === host ? project.path : "");
  });
  const bodyRef = useRef<HTMLDivElement | null>(null);
  const [searchOpen, setSearchOpen] = useState(false);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const callbacks = useRef<TerminalCallbacks>(null!);
  callbacks.current = {
    windowId: win.id,
    host,
    onTypedLine: announceTypedLine,
    basics: {
      folder: () => folder,
      openFile: (path, line) => store.openFile(path, line, host),
      openSearch: () => setSearchOpen(true),
      setPrimarySelection: hasPrimarySelection
        ? (text) => void store.setPrimarySelection(text).catch(reportFailure("primary selection"))
        : undefined,
    },
  };
  const termRef = useTerminal(sessionId, bodyRef, callbacks);
  const state = useSessionAttention(sessionId);

  // Active and not left for canvas mode: keys go to the shell.
  const typing = useCanvasState((state) => !state.canvasMode && state.activeId === win.id);

  // The active window's output goes first; the others still parse theirs.
  useEffect(() => {
    sinks.setSinkActive(sessionId, active);
  }, [active, sessionId]);

  useEffect(() => {
    if (typing) termRef.current?.focus();
  }, [typing, termRef]);

  const rename = (event: React.MouseEvent) => {
    event.stopPropagation();
    const name = askNewName(win.name);
    if (name) onRename(win.id, name);
  };

  const closeSearch = useCallback(() => {
    setSearchOpen(false);
    termRef.current?.focus();
  }, [termRef]);
  const closeMenu = useCallback(() => setMenuAt(null), []);

  const basics = terminalBasics.get(sessionId);
  const menuItems = [
    { label: "Copy", run: () => void basics?.copySelection().catch(reportFailure("copy")), disabled: !termRef.current?.hasSelection() },
    { label: "Paste", run: () => void basics?.paste().catch(reportFailure("paste")) },
    { label: "Select All", run: () => termRef.current?.selectAll() },
    { label: "Clear", run: () => termRef.current?.clear() },
    { label: "Find", run: () => setSearchOpen(true) },
  ];

  return (
    <WindowFrame
      {...props}
      onPress={() => termRef.current?.focus()}
      onTitleDoubleClick={rename}
      titleTooltip="Double-click to rename"
      titleExtras={
        <>
          <AttentionMarks state={state} />
          {win.worktree && <WorktreeTitle win={win} />}
        </>
      }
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
        onContextMenu={(event) => {
          event.preventDefault();
          event.stopPropagation();
          // The menu sits in the window, which the canvas zoom scales.
          const frame = (event.currentTarget.parentElement as HTMLElement).getBoundingClientRect();
          const { scale } = store.getTransform();
          setMenuAt({ x: (event.clientX - frame.left) / scale, y: (event.clientY - frame.top) / scale });
        }}
        onDragOver={(event) => {
          if (event.dataTransfer.types.includes(DRAGGED_PATH_TYPE)) event.preventDefault();
        }}
        onDrop={(event) => {
          const path = event.dataTransfer.getData(DRAGGED_PATH_TYPE);
          if (!path) return;
          event.preventDefault();
          onFocus(win.id);
          termRef.current?.focus();
          store.writeToTerminal(sessionId, shellQuote(path) + " ").catch(reportFailure("write_session"));
        }}
      />
      {state?.attention === "exited" && (
        <div className="terminal-exited" onPointerDown={(event) => event.stopPropagation()}>
          <span className="terminal-exit-status">{exitText(state.exit)}</span>
          <button className="btn primary" data-role="restart" onClick={() => void store.restartTerminal(win.id)}>
            Start a new shell
          </button>
        </div>
      )}
      {searchOpen && basics && <TerminalSearchBar search={basics.search} onClose={closeSearch} />}
      {menuAt && <TerminalContextMenu at={menuAt} items={menuItems} onClose={closeMenu} />}
    </WindowFrame>
  );
}, sameWindow);
