// The terminal windows in window-list order. Their positions, counted from
// 1, are the indices the voice controller's tools take. The list re-renders
// when a terminal comes, goes, is renamed or becomes active; each row
// re-renders alone when its terminal's attention changes.

import { memo, useState } from "react";
import { AttentionMarks, attentionAttributes } from "../components/AttentionBadge";
import { useCanvasState, useCanvasStore, useSessionAttention } from "../hooks/useCanvasStore";
import type { CanvasState } from "../canvas/canvasStore";
import { askNewName } from "../browser/askNewName";
import { groupByHost } from "./sessionGroups";
import { HostFolderTree } from "./HostFolderTree";
import { useLinkState } from "../hooks/useHostLink";

type SessionRow = { id: string; name: string; sessionId?: string; host?: string };

const terminalRows = (state: CanvasState): SessionRow[] =>
  state.windows.filter((win) => win.type === "terminal").map(({ id, name, sessionId, host }) => ({ id, name, sessionId, host }));

const sameRows = (a: readonly SessionRow[], b: readonly SessionRow[]) =>
  a.length === b.length &&
  a.every((row, i) => row.id === b[i].id && row.name === b[i].name && row.sessionId === b[i].sessionId && row.host === b[i].host);

// With terminals on this machine only, the list is one plain list; other
// hosts' terminals are grouped under their host.
export function SessionList() {
  const rows = useCanvasState(terminalRows, sameRows);
  const activeId = useCanvasState((state) => state.activeId);
  const groups = groupByHost(rows);
  const rowsOf = (group: (typeof groups)[number]) =>
    group.rows.map(({ row, index }) => (
      <SessionRowView key={row.id} index={index} id={row.id} name={row.name} sessionId={row.sessionId} active={row.id === activeId} />
    ));
  return (
    <div className="sidebar-sessions">
      <div className="sidebar-title">Sessions</div>
      <div className="session-list">
        {rows.length === 0 && <div className="session-empty">No sessions</div>}
        {groups.length === 1 && groups[0].host === ""
          ? rowsOf(groups[0])
          : groups.map((group) => (
              <HostSessions key={group.host} host={group.host}>
                {rowsOf(group)}
              </HostSessions>
            ))}
      </div>
    </div>
  );
}

const LINK_MARK: Record<string, string> = { connected: "connected", connecting: "connecting", lost: "lost", failed: "failed", idle: "not connected" };

function HostSessions({ host, children }: { host: string; children: React.ReactNode }) {
  const state = useLinkState(host);
  const [filesOpen, setFilesOpen] = useState(false);
  const label = host === "" ? "this machine" : host;
  return (
    <div className="session-host" role="group" aria-label={`Terminals on ${label}`} data-host={host}>
      <div className="session-host-header">
        <span className="session-host-name">{label}</span>
        {host !== "" && (
          <>
            <span className={`session-host-state ${state.kind}`} data-role="host-link-state">
              {LINK_MARK[state.kind]}
            </span>
            <button
              type="button"
              className="session-host-files"
              data-role="host-files"
              aria-expanded={filesOpen}
              aria-label={`Files on ${host}`}
              onClick={() => setFilesOpen((open) => !open)}
            >
              Files
            </button>
          </>
        )}
      </div>
      {filesOpen && <HostFolderTree host={host} />}
      {children}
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
