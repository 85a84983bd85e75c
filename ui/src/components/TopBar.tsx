// The bar across the top: it moves the desktop window when dragged by its
// empty parts, and holds the canvas's main actions. The voice controls join
// its right-hand group.

import type { ReactNode } from "react";

export function TopBar({ onNewTerminal, right }: { onNewTerminal: () => void; right?: ReactNode }) {
  return (
    <div className="topbar" data-drag-region="">
      <div className="topbar-left" />
      <div className="topbar-center">
        <button className="btn primary" data-drag-region="false" onClick={onNewTerminal}>
          + Terminal
        </button>
      </div>
      <div className="topbar-right">{right}</div>
    </div>
  );
}
