// The settings window: one labelled control per setting. Each change goes to
// the core, which checks it and writes the file; a refused value shows the
// core's own text beside its control. A file that cannot be read is shown
// with its error, and the defaults in force.

import { useEffect, useId, useRef, useState } from "react";
import { useSettings } from "../hooks/useSettings";
import type { SettingKey } from "../settings/settingsStore";
import "./settings.css";
import { useCanvasStore } from "../hooks/useCanvasStore";

type Control =
  | { kind: "text"; placeholder?: string }
  | { kind: "number"; step: number }
  | { kind: "choice"; choices: readonly string[] }
  | { kind: "switch" };

const ROWS: { key: SettingKey; label: string; control: Control }[] = [
  { key: "terminal.fontFamily", label: "Font", control: { kind: "text" } },
  { key: "terminal.fontSize", label: "Font size", control: { kind: "number", step: 1 } },
  { key: "terminal.lineHeight", label: "Line height", control: { kind: "number", step: 0.1 } },
  { key: "terminal.cursorStyle", label: "Cursor", control: { kind: "choice", choices: ["block", "underline", "bar"] } },
  { key: "terminal.cursorBlink", label: "Blinking cursor", control: { kind: "switch" } },
  { key: "terminal.scrollback", label: "Scrollback lines", control: { kind: "number", step: 100 } },
  { key: "terminal.shell", label: "Shell for new terminals", control: { kind: "text", placeholder: "your login shell" } },
  { key: "theme", label: "Theme", control: { kind: "choice", choices: ["system", "dark", "light"] } },
  { key: "terminal.screenReader", label: "Screen reader support", control: { kind: "switch" } },
  { key: "worktrees.folder", label: "Worktree folder", control: { kind: "text", placeholder: "<repository>.worktrees" } },
  { key: "worktrees.setup", label: "Setup line for new worktrees", control: { kind: "text", placeholder: "e.g. npm ci" } },
];

/** A typed number goes as a number; anything else as typed, for the core to refuse with its text. */
const typedValue = (text: string, control: Control): unknown =>
  control.kind === "number" && text.trim() !== "" && Number.isFinite(Number(text)) ? Number(text) : text;

function SettingRow({ settingKey, label, control, value }: { settingKey: SettingKey; label: string; control: Control; value: unknown }) {
  const id = useId();
  const [draft, setDraft] = useState(String(value));
  const [error, setError] = useState("");
  const { changeSetting } = useCanvasStore();
  useEffect(() => setDraft(String(value)), [value]);

  const commit = (next: unknown) => {
    if (next === value) return setError("");
    changeSetting(settingKey, next).then(
      () => setError(""),
      (reason) => setError(String(reason)),
    );
  };
  const onKey = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") commit(typedValue(draft, control));
  };

  let input;
  if (control.kind === "switch")
    input = <input id={id} type="checkbox" checked={value === true} onChange={(event) => commit(event.target.checked)} />;
  else if (control.kind === "choice")
    input = (
      <select id={id} value={String(value)} onChange={(event) => commit(event.target.value)}>
        {control.choices.map((choice) => (
          <option key={choice} value={choice}>
            {choice}
          </option>
        ))}
      </select>
    );
  else
    input = (
      <input
        id={id}
        type={control.kind === "number" ? "number" : "text"}
        step={control.kind === "number" ? control.step : undefined}
        placeholder={control.kind === "text" ? control.placeholder : undefined}
        value={draft}
        onChange={(event) => setDraft(event.target.value)}
        onKeyDown={onKey}
        onBlur={() => commit(typedValue(draft, control))}
      />
    );
  return (
    <div className="settings-row" data-setting={settingKey}>
      <label htmlFor={id}>{label}</label>
      {input}
      {error && (
        <p className="settings-error" data-role="setting-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

export function SettingsDialog({ onClose }: { onClose: () => void }) {
  const { settings, error, invalid, path } = useSettings();
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement | null>(null);

  useEffect(() => {
    dialogRef.current?.querySelector<HTMLElement>("input, select")?.focus();
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => window.removeEventListener("keydown", closeOnEscape);
  }, [onClose]);

  return (
    <div className="settings-backdrop" data-drag-region="false" onPointerDown={(event) => event.target === event.currentTarget && onClose()}>
      <div className="settings-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} ref={dialogRef}>
        <h2 id={titleId}>Settings</h2>
        {error && (
          <p className="settings-file-error" data-role="settings-file-error" role="alert">
            {error}. The defaults are in force, and changes cannot be saved until the file is fixed.
          </p>
        )}
        {invalid?.map((problem) => (
          <p key={problem} className="settings-file-error" role="alert">
            {problem}: its default is in force.
          </p>
        ))}
        {ROWS.map((row) => (
          <SettingRow key={row.key} settingKey={row.key} label={row.label} control={row.control} value={settings[row.key]} />
        ))}
        <p className="settings-path">
          Kept in <code>{path}</code>; <code>tessaloom ctl settings</code> reads and changes it too.
        </p>
        <div className="settings-actions">
          <button className="btn" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
