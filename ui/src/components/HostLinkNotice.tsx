// The line over a window of another host while its link is not working:
// lost with the seconds to the next attempt and "Reconnect now", or the
// core's refusal as it is, with "Install on HOST…" when the server is missing
// there. While the link works it shows nothing.

import { linkNotice, notInstalledHost } from "../hosts/linkState";
import { reconnectHost, useLinkState, useNow } from "../hooks/useHostLink";
import { reportHostProblem } from "../hooks/useHostProblem";
import "./hosts.css";

export function HostLinkNotice({ host, waiting }: { host: string; waiting?: boolean }) {
  const state = useLinkState(host);
  const now = useNow(state.kind === "lost");
  const notice = linkNotice(host, state, now);
  if (notice === null) {
    if (!waiting) return null;
    return (
      <div className="host-notice" data-role="host-notice" role="status" onPointerDown={(event) => event.stopPropagation()}>
        <span>{state.kind === "connected" ? `starting a shell on ${host}…` : `connecting to ${host}…`}</span>
      </div>
    );
  }
  const missing = state.kind === "failed" && notInstalledHost(state.error) !== null;
  return (
    <div className="host-notice lost" data-role="host-notice" role="status" onPointerDown={(event) => event.stopPropagation()}>
      <span className="host-notice-text">{notice}</span>
      {missing ? (
        <button className="btn primary" data-role="offer-install" onClick={() => reportHostProblem(host, state.error)}>
          Install on {host}…
        </button>
      ) : (
        <button className="btn" data-role="reconnect-now" onClick={() => reconnectHost(host)}>
          Reconnect now
        </button>
      )}
    </div>
  );
}
