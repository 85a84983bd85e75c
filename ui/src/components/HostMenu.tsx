// The menu beside "+ Terminal" that picks the host a new terminal opens on:
// this machine, the core's hosts (its ssh config's aliases and those linked
// since start), or a typed user@host[:port]. A pick opens a terminal there
// and stays the top bar's pick for the next ones.

import { useEffect, useId, useRef, useState } from "react";
import { hostMenuEntries } from "../hosts/hostChoice";
import { hostLabel, hostNameError } from "../hosts/hostName";
import { useHostList } from "../hooks/useHostLink";
import "./hosts.css";

export type HostMenuProps = {
  picked: string;
  onPick: (host: string) => void;
  onClose: () => void;
};

// Up and down move between the hosts, as in any menu; Tab goes on to the field.
function moveAmongItems(event: React.KeyboardEvent<HTMLDivElement>) {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  event.preventDefault();
  const items = [...event.currentTarget.querySelectorAll<HTMLElement>('[role="menuitemradio"]')];
  const at = items.indexOf(document.activeElement as HTMLElement);
  const next = (at + (event.key === "ArrowDown" ? 1 : -1) + items.length) % items.length;
  items[next]?.focus();
}

export function HostMenu({ picked, onPick, onClose }: HostMenuProps) {
  const listed = useHostList();
  const fieldId = useId();
  const [typed, setTyped] = useState("");
  const [error, setError] = useState("");
  const menuRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    menuRef.current?.querySelector<HTMLElement>('[aria-checked="true"]')?.focus();
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    const closeOutside = (event: PointerEvent) => {
      if (!menuRef.current?.parentElement?.contains(event.target as Node)) onClose();
    };
    window.addEventListener("keydown", closeOnEscape);
    window.addEventListener("pointerdown", closeOutside, true);
    return () => {
      window.removeEventListener("keydown", closeOnEscape);
      window.removeEventListener("pointerdown", closeOutside, true);
    };
  }, [onClose]);

  const pickTyped = (event: React.FormEvent) => {
    event.preventDefault();
    const host = typed.trim();
    const problem = hostNameError(host);
    if (problem !== null) return setError(problem);
    onPick(host);
  };

  return (
    <div className="host-menu" data-role="host-menu" ref={menuRef} data-drag-region="false">
      <div role="menu" aria-label="Open a terminal on" onKeyDown={moveAmongItems}>
        {hostMenuEntries(listed, picked).map((entry) => (
          <button
            key={entry.name}
            role="menuitemradio"
            aria-checked={entry.name === picked}
            data-host={entry.name}
            onClick={() => onPick(entry.name)}
          >
            {hostLabel(entry.name)}
            {entry.name !== "" && entry.connected && (
              <span className="host-connected-mark" aria-label="connected">
                ●
              </span>
            )}
          </button>
        ))}
      </div>
      <form onSubmit={pickTyped} aria-label="Open a terminal on another host">
        <label htmlFor={fieldId} className="visually-hidden">
          Another host (user@host[:port])
        </label>
        <input
          id={fieldId}
          type="text"
          data-role="host-field"
          placeholder="user@host[:port]"
          spellCheck={false}
          value={typed}
          onChange={(event) => {
            setTyped(event.target.value);
            setError("");
          }}
        />
        <button type="submit" className="btn" data-role="host-field-open" disabled={typed.trim() === ""}>
          Open
        </button>
      </form>
      {error && (
        <div className="host-menu-error" role="alert" data-role="host-field-error">
          {error}
        </div>
      )}
    </div>
  );
}
