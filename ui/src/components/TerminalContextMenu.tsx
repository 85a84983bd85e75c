// The right-click menu of a terminal. It is placed in the window's own
// (unscaled) coordinates and closes on any press outside it or on Escape.

import { useEffect, useRef } from "react";

export type TerminalMenuItem = { label: string; run: () => void; disabled?: boolean };

export type TerminalContextMenuProps = {
  at: { x: number; y: number };
  items: TerminalMenuItem[];
  onClose: () => void;
};

export function TerminalContextMenu({ at, items, onClose }: TerminalContextMenuProps) {
  const menuRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const closeOutside = (event: PointerEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) onClose();
    };
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    document.addEventListener("pointerdown", closeOutside, true);
    document.addEventListener("keydown", closeOnEscape, true);
    return () => {
      document.removeEventListener("pointerdown", closeOutside, true);
      document.removeEventListener("keydown", closeOnEscape, true);
    };
  }, [onClose]);

  return (
    <div
      ref={menuRef}
      className="terminal-menu"
      role="menu"
      style={{ left: at.x, top: at.y }}
      onPointerDown={(event) => event.stopPropagation()}
    >
      {items.map((item) => (
        <button
          key={item.label}
          role="menuitem"
          className="terminal-menu-item"
          disabled={item.disabled}
          onClick={() => {
            onClose();
            item.run();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
