// The bar across the top: it moves the desktop window when dragged by its
// empty parts, and holds the canvas's main actions. The voice controls join
// its right-hand group.

import type { ReactNode } from "react";
import { NEXT_WAITING_SHORTCUT_LABEL } from "../attention/nextWaiting";

export type TopBarProps = {
  onNewTerminal: () => void;
  /** How many terminals wait for the user, and the way to the next of them. */
  waitingCount: number;
  onNextWaiting: () => void;
  left?: ReactNode;
  right?: ReactNode;
};

export function TopBar({ onNewTerminal, waitingCount, onNextWaiting, left, right }: TopBarProps) {
  return (
    <div className="topbar" data-drag-region="">
      <div className="topbar-left">{left}</div>
      <div className="topbar-center">
        <button className="btn primary" data-drag-region="false" onClick={onNewTerminal}>
          + Terminal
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
      <div className="topbar-right">{right}</div>
    </div>
  );
}
