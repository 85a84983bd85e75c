// A terminal of another host that has no session yet: its host was out of
// reach when the canvas came back, or its session was gone there. It shows
// its link's state and starts a shell in its folder once the link works.

import { memo, useEffect } from "react";
import { useCanvasStore } from "../hooks/useCanvasStore";
import { useLinkState } from "../hooks/useHostLink";
import { HostLinkNotice } from "./HostLinkNotice";
import { sameWindow, WindowFrame, type WindowProps } from "./WindowFrame";

export const WaitingTerminalWindow = memo(function WaitingTerminalWindow(props: WindowProps) {
  const { win } = props;
  const host = win.host ?? "";
  const store = useCanvasStore();
  const state = useLinkState(host);
  const linked = state.kind === "connected" || state.kind === "idle";

  useEffect(() => {
    if (!linked) return;
    // Idle: nothing has asked this host yet since the page started; this is the first ask.
    store.startWaitingTerminal(win.id).catch((error) => console.warn(`no shell on ${host} yet`, error));
  }, [linked, store, win.id, host]);

  return (
    <WindowFrame {...props} className="waiting-terminal">
      <div className="terminal-body waiting" />
      <HostLinkNotice host={host} waiting />
    </WindowFrame>
  );
}, sameWindow);
