// The `?` list of every key the page answers, over the canvas.

import { useEffect, useRef } from "react";
import { SHORTCUTS } from "../canvas/canvasKeys";
import "./shortcutOverlay.css";

export function ShortcutOverlay({ onClose }: { onClose: () => void }) {
  const dialogRef = useRef<HTMLDivElement | null>(null);
  useEffect(() => dialogRef.current?.focus(), []);
  return (
    <div className="shortcut-overlay" onPointerDown={onClose}>
      <div
        className="shortcut-card"
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="shortcut-title"
        tabIndex={-1}
        onPointerDown={(event) => event.stopPropagation()}
        onKeyDown={(event) => {
          if (event.key === "Escape" || event.key === "?") {
            event.preventDefault();
            onClose();
          }
        }}
      >
        <h2 id="shortcut-title" className="shortcut-title">
          Keyboard shortcuts
        </h2>
        <table className="shortcut-table">
          <thead>
            <tr>
              <th scope="col">Keys</th>
              <th scope="col">Where</th>
              <th scope="col">Does</th>
            </tr>
          </thead>
          <tbody>
            {SHORTCUTS.map((row) => (
              <tr key={`${row.keys} ${row.where}`}>
                <td>
                  <kbd>{row.keys}</kbd>
                </td>
                <td>{row.where}</td>
                <td>{row.does}</td>
              </tr>
            ))}
          </tbody>
        </table>
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}
