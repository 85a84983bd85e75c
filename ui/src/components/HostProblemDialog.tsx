// What a host said when the user asked for something there, in the core's
// words. When the server is missing there it offers to copy this Loomdeck's
// own ("Install on HOST"), and connects again once it is in place.

import { useEffect, useId, useRef, useState } from "react";
import { dismissHostProblem, installOnHost, useHostProblem, type HostProblem } from "../hooks/useHostProblem";
import "./settings.css";
import "./hosts.css";

const failureText = (failure: unknown) => (failure instanceof Error ? failure.message : String(failure));

export function HostProblemDialog() {
  const problem = useHostProblem();
  if (!problem) return null;
  return <ProblemDialog key={`${problem.host}\n${problem.error}`} {...problem} />;
}

function ProblemDialog({ host, error, notInstalled, retry }: HostProblem) {
  const titleId = useId();
  const [state, setState] = useState<{ kind: "asking" } | { kind: "installing" } | { kind: "failed"; error: string } | { kind: "done"; path: string }>({
    kind: "asking",
  });
  const firstButton = useRef<HTMLButtonElement | null>(null);

  useEffect(() => {
    firstButton.current?.focus();
    const closeOnEscape = (event: KeyboardEvent) => {
      if (event.key === "Escape") dismissHostProblem();
    };
    // Caught before a terminal that took the focus meanwhile can keep it.
    window.addEventListener("keydown", closeOnEscape, true);
    return () => window.removeEventListener("keydown", closeOnEscape, true);
  }, []);

  const install = async () => {
    setState({ kind: "installing" });
    try {
      const path = await installOnHost(host);
      if (retry) {
        // What the user asked for there, now that the server is: the new
        // terminal says it worked.
        dismissHostProblem();
        retry();
        return;
      }
      setState({ kind: "done", path });
    } catch (failure) {
      setState({ kind: "failed", error: failureText(failure) });
    }
  };

  return (
    <div className="settings-backdrop" data-drag-region="false" onPointerDown={(event) => event.target === event.currentTarget && dismissHostProblem()}>
      <div className="settings-dialog host-dialog" role="dialog" aria-modal="true" aria-labelledby={titleId} data-role="host-problem">
        <h2 id={titleId}>{notInstalled ? `Loomdeck's server on ${host}` : `Cannot open a terminal on ${host}`}</h2>
        <p data-role="host-error">{error}</p>
        {notInstalled && state.kind === "asking" && (
          <p>Loomdeck can copy its own server to ~/.local/bin/tessaloom-server on {host} and connect again.</p>
        )}
        {state.kind === "installing" && <p role="status">Installing on {host}…</p>}
        {state.kind === "done" && (
          <p role="status" data-role="host-installed">
            Installed at {state.path} on {host}; connecting again.
          </p>
        )}
        {state.kind === "failed" && (
          <p className="settings-file-error" role="alert" data-role="host-install-error">
            {state.error}
          </p>
        )}
        <div className="settings-actions">
          <button type="button" className="btn" ref={firstButton} onClick={dismissHostProblem}>
            {state.kind === "done" || !notInstalled ? "Close" : "Not now"}
          </button>
          {notInstalled && state.kind !== "done" && (
            <button type="button" className="btn primary" data-role="install-host-server" disabled={state.kind === "installing"} onClick={() => void install()}>
              Install on {host}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
