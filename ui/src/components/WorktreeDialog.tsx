// The small window that starts a terminal in a new worktree: its name, the
// base to branch from and the agent to start. A refusal shows the core's
// own text, and the window stays for another try.

import { useEffect, useId, useRef, useState } from "react";
import type { AgentKind } from "../agents/agentKind";
import { useCanvasStore } from "../hooks/useCanvasStore";
import "./settings.css";
import "./worktrees.css";

const AGENTS: readonly AgentKind[] = ["claude", "codex", "gemini"];

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

export function WorktreeDialog({ onClose }: { onClose: () => void }) {
  const store = useCanvasStore();
  const titleId = useId();
  const nameId = useId();
  const baseId = useId();
  const agentId = useId();
  const [name, setName] = useState("");
  const [base, setBase] = useState("");
  const [agent, setAgent] = useState<AgentKind | "">("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const nameRef = useRef<HTMLInputElement | null>(null);

  useEffect(() => {
    nameRef.current?.focus();
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", closeOnEscape);
    return () => window.removeEventListener("keydown", closeOnEscape);
  }, [onClose]);

  const create = async (event: React.FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setError("");
    try {
      await store.spawnInWorktree({ name: name.trim(), base: base.trim() || undefined, agent: agent || undefined });
      onClose();
    } catch (failure) {
      setError(failureText(failure));
      setBusy(false);
    }
  };

  return (
    <div className="settings-backdrop" data-drag-region="false" onPointerDown={(event) => event.target === event.currentTarget && onClose()}>
      <form className="settings-dialog worktree-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} onSubmit={create}>
        <h2 id={titleId}>New terminal in a worktree</h2>
        <div className="settings-row">
          <label htmlFor={nameId}>Name</label>
          <input
            id={nameId}
            ref={nameRef}
            type="text"
            data-role="worktree-name"
            placeholder="fix-login"
            spellCheck={false}
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
        </div>
        <div className="settings-row">
          <label htmlFor={baseId}>Base</label>
          <input
            id={baseId}
            type="text"
            data-role="worktree-base"
            placeholder="the current branch"
            spellCheck={false}
            value={base}
            onChange={(event) => setBase(event.target.value)}
          />
        </div>
        <div className="settings-row">
          <label htmlFor={agentId}>Agent</label>
          <select id={agentId} data-role="worktree-agent" value={agent} onChange={(event) => setAgent(event.target.value as AgentKind | "")}>
            <option value="">none</option>
            {AGENTS.map((kind) => (
              <option key={kind} value={kind}>
                {kind}
              </option>
            ))}
          </select>
        </div>
        {error && (
          <p className="settings-file-error" data-role="worktree-error" role="alert">
            {error}
          </p>
        )}
        <div className="settings-actions">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" data-role="create-worktree" disabled={busy || name.trim() === ""}>
            Create
          </button>
        </div>
      </form>
    </div>
  );
}
