// The top bar's "Agent hooks" menu: for each agent, whether Loomdeck's hooks
// are in its settings, and the change to install or remove them, shown in
// full before anything is written. Nothing is written until the user
// presses "Write this change".

import { useCallback, useEffect, useRef, useState } from "react";
import type { AgentKind } from "../agents/agentKind";
import { AGENT_TITLES, type HookAction, type HookPreview, type HookStatus } from "../agents/hookSettings";
import { useCanvasStore } from "../hooks/useCanvasStore";
import "./agentHooks.css";

type Shown = { action: HookAction; preview: HookPreview } | null;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function AgentHooksMenu() {
  const { agentHookStatuses, previewAgentHooks, applyAgentHooks } = useCanvasStore();
  const [open, setOpen] = useState(false);
  const [statuses, setStatuses] = useState<HookStatus[]>([]);
  const [shown, setShown] = useState<Shown>(null);
  const [note, setNote] = useState("");
  const panelRef = useRef<HTMLDivElement | null>(null);

  const refresh = useCallback(() => {
    agentHookStatuses().then(setStatuses, (error) => setNote(errorText(error)));
  }, [agentHookStatuses]);

  useEffect(() => {
    if (!open) return;
    refresh();
    const closeOutside = (event: PointerEvent) => {
      if (!panelRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", closeOutside, true);
    return () => document.removeEventListener("pointerdown", closeOutside, true);
  }, [open, refresh]);

  const show = async (agent: AgentKind, action: HookAction) => {
    setNote("");
    try {
      setShown({ action, preview: await previewAgentHooks(agent, action) });
    } catch (error) {
      setNote(errorText(error));
    }
  };

  const write = async () => {
    if (!shown) return;
    try {
      await applyAgentHooks(shown.preview, shown.action);
      setNote(`Wrote ${shown.preview.file}. ${shown.preview.title} sessions started from now on ${shown.action === "install" ? "use the hooks" : "run without them"}.`);
    } catch (error) {
      setNote(errorText(error));
    }
    setShown(null);
    refresh();
  };

  return (
    <div className="agent-hooks" ref={panelRef} data-drag-region="false">
      <button className="btn" data-drag-region="false" onClick={() => setOpen(!open)} aria-expanded={open}>
        Agent hooks
      </button>
      {open && (
        <div className="agent-hooks-panel" role="dialog" aria-label="Agent hooks">
          <p className="agent-hooks-about">
            Hooks in an agent's own settings tell Loomdeck its session id, when it waits for you and when it finishes, at once and
            exactly.
          </p>
          {!shown &&
            statuses.map((status) => (
              <div className="agent-hooks-row" key={status.agent} data-agent={status.agent}>
                <span className="agent-hooks-name">{AGENT_TITLES[status.agent]}</span>
                {status.error !== undefined ? (
                  <span className="agent-hooks-error">{status.error}</span>
                ) : (
                  <>
                    <span className="agent-hooks-state">{status.installed ? "installed" : "not installed"}</span>
                    <button className="btn" onClick={() => void show(status.agent, status.installed ? "uninstall" : "install")}>
                      {status.installed ? "Remove…" : "Install…"}
                    </button>
                  </>
                )}
              </div>
            ))}
          {shown && (
            <div className="agent-hooks-change">
              <p>
                {shown.action === "install" ? "Loomdeck will change " : "Loomdeck will take its hooks out of "}
                <code>{shown.preview.file}</code>:
              </p>
              <pre className="agent-hooks-diff">{shown.preview.diff || "(nothing to change)"}</pre>
              {shown.preview.backup && (
                <p>
                  The file as it is now stays beside it as <code>{shown.preview.backup}</code>.
                </p>
              )}
              <div className="agent-hooks-actions">
                <button className="btn" onClick={() => setShown(null)}>
                  Cancel
                </button>
                <button className="btn primary" disabled={!shown.preview.changes} onClick={() => void write()}>
                  Write this change
                </button>
              </div>
            </div>
          )}
          {note && <p className="agent-hooks-note">{note}</p>}
        </div>
      )}
    </div>
  );
}
