// The bar across the top: it moves the desktop window when dragged by its
// empty parts, and holds the canvas's main actions. The voice controls join
// its right-hand group.

import { useCallback, useState, type ReactNode } from "react";
import { NEXT_WAITING_SHORTCUT_LABEL, waitingCount as countWaiting } from "../attention/nextWaiting";
import { useAttentionState, useCanvasState } from "../hooks/useCanvasStore";
import type { CanvasState } from "../canvas/canvasStore";
import { useTerminalHost } from "../hooks/useHostLink";
import { HostMenu } from "./HostMenu";

export const SETTINGS_SHORTCUT_LABEL = "Ctrl+,";

export type TopBarProps = {
  /** Opens a terminal on `host` ("" for this machine). */
  onNewTerminal: (host: string) => void;
  /** Opens the window that makes a worktree with a terminal in it. */
  onNewWorktree: () => void;
  /** The way to the next terminal that waits for the user. */
  onNextWaiting: () => void;
  onOpenSettings: () => void;
  left?: ReactNode;
  right?: ReactNode;
};

// The terminals, as the count needs them: a window that moves changes nothing here.
const terminals = (state: CanvasState) =>
  state.windows.filter((win) => win.type === "terminal").map(({ id, type, sessionId }) => ({ id, type, sessionId }));
const sameTerminals = (a: ReturnType<typeof terminals>, b: ReturnType<typeof terminals>) =>
  a.length === b.length && a.every((win, i) => win.id === b[i].id && win.sessionId === b[i].sessionId);

export function TopBar({ onNewTerminal, onNewWorktree, onNextWaiting, onOpenSettings, left, right }: TopBarProps) {
  const shown = useCanvasState(terminals, sameTerminals);
  const waitingCount = useAttentionState((states) => countWaiting(shown, states));
  const [host, setHost] = useTerminalHost();
  const [menuOpen, setMenuOpen] = useState(false);
  const closeMenu = useCallback(() => setMenuOpen(false), []);
  const pick = (picked: string) => {
    setHost(picked);
    setMenuOpen(false);
    onNewTerminal(picked);
  };
  return (
    <div className="topbar" data-drag-region="">
      <div className="topbar-left">{left}</div>
      <div className="topbar-center">
        <div className="new-terminal-group" data-drag-region="false">
          <button className="btn primary" data-drag-region="false" data-role="new-terminal" data-host={host} onClick={() => onNewTerminal(host)}>
            {host ? `+ Terminal on ${host}` : "+ Terminal"}
          </button>
          <button
            className="btn host-pick-btn"
            data-drag-region="false"
            data-role="pick-host"
            aria-label="Choose the host for new terminals"
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen((open) => !open)}
          >
            ▾
          </button>
          {menuOpen && <HostMenu picked={host} onPick={pick} onClose={closeMenu} />}
        </div>
        <button
          className="btn has-tooltip"
          data-drag-region="false"
          data-role="new-worktree"
          data-tooltip="A terminal in a git worktree of its own"
          onClick={onNewWorktree}
        >
          + Worktree
        </button>
        {waitingCount > 0 && (
          <button
            className="btn waiting-count has-tooltip"
            data-drag-region="false"
            data-count={waitingCount}
            data-tooltip={`Go to the next waiting terminal (${NEXT_WAITING_SHORTCUT_LABEL})`}
            onClick={onNextWaiting}
          >
            {waitingCount} waiting
          </button>
        )}
      </div>
      <div className="topbar-right">
        {right}
        <button
          className="btn has-tooltip"
          data-drag-region="false"
          data-role="open-settings"
          data-tooltip={`Settings (${SETTINGS_SHORTCUT_LABEL})`}
          onClick={onOpenSettings}
        >
          Settings
        </button>
      </div>
    </div>
  );
}
