// The terminal windows in window-list order. Their positions, counted from
// 1, are the indices the voice controller's tools take.

import { AttentionMarks, attentionAttributes } from "../components/AttentionBadge";
import type { TerminalAttention } from "../attention/attentionState";

export type SidebarSession = { id: string; name: string; active: boolean; attention?: TerminalAttention };

export type SessionListProps = {
  sessions: readonly SidebarSession[];
  onSelectSession: (id: string) => void;
  onRenameSession: (id: string, name: string) => void;
};

export function SessionList({ sessions, onSelectSession, onRenameSession }: SessionListProps) {
  const rename = (session: SidebarSession) => {
    const answer = window.prompt("Rename session", session.name)?.trim();
    if (answer) onRenameSession(session.id, answer);
  };
  return (
    <div className="sidebar-sessions">
      <div className="sidebar-title">Sessions</div>
      <div className="session-list">
        {sessions.length === 0 && <div className="session-empty">No sessions</div>}
        {sessions.map((session, index) => (
          <div
            key={session.id}
            className={session.active ? "session-row active" : "session-row"}
            title="Click to focus, double-click to rename"
            data-session-id={session.id}
            {...attentionAttributes(session.attention)}
            onClick={() => onSelectSession(session.id)}
            onDoubleClick={() => rename(session)}
          >
            <span className="session-index">{index + 1}.</span>
            <span className="session-name">{session.name}</span>
            <AttentionMarks state={session.attention} />
          </div>
        ))}
      </div>
    </div>
  );
}
