// The terminal windows in window-list order. Their positions, counted from
// 1, are the indices the voice controller's tools take. The list re-renders
// when a terminal comes, goes, is renamed or becomes active; each row
// re-renders alone when its terminal's attention changes.

import { memo } from "react";
import { AttentionMarks, attentionAttributes } from "../components/AttentionBadge";
import { useCanvasState, useCanvasStore, useSessionAttention } from "../hooks/useCanvasStore";
import type { CanvasState } from "../canvas/canvasStore";
import { askNewName } from "../browser/askNewName";

type SessionRow = { id: string; name: string; sessionId?: string };

const terminalRows = (state: CanvasState): SessionRow[] =>
  state.windows.filter((win) => win.type === "terminal").map(({ id, name, sessionId }) => ({ id, name, sessionId }));

const sameRows = (a: readonly SessionRow[], b: readonly SessionRow[]) =>
  a.length === b.length && a.every((row, i) => row.id === b[i].id && row.name === b[i].name && row.sessionId === b[i].sessionId);

export function SessionList() {
  const rows = useCanvasState(terminalRows, sameRows);
  const activeId = useCanvasState((state) => state.activeId);
  return (
    <div className="sidebar-sessions">
      <div className="sidebar-title">Sessions</div>
      <div className="session-list">
        {rows.length === 0 && <div className="session-empty">No sessions</div>}
        {rows.map((row, index) => (
          <SessionRowView key={row.id} index={index} id={row.id} name={row.name} sessionId={row.sessionId} active={row.id === activeId} />
        ))}
      </div>
    </div>
  );
}

type SessionRowProps = { index: number; id: string; name: string; sessionId?: string; active: boolean };

const SessionRowView = memo(function SessionRowView({ index, id, name, sessionId, active }: SessionRowProps) {
  const { focusTerminal, renameTerminal } = useCanvasStore();
  const attention = useSessionAttention(sessionId);
  const rename = () => {
    const answer = askNewName(name);
    if (answer) renameTerminal(id, answer);
  };
  return (
    <div
      className={active ? "session-row active" : "session-row"}
      title="Click to focus, double-click to rename"
      data-session-id={id}
      {...attentionAttributes(attention)}
      onClick={() => focusTerminal(id)}
      onDoubleClick={rename}
    >
      <span className="session-index">{index + 1}.</span>
      <span className="session-name">{name}</span>
      <AttentionMarks state={attention} />
    </div>
  );
});
