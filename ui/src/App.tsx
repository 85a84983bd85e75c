// The page's root: the canvas with its windows, the top bar, the zoom control
// and the sidebar handle. Project persistence, agent tracking, the sidebar
// and the voice controls plug into the `canvas` object that useCanvas gives.

import { useEffect } from "react";
import { installAddLog } from "./log";
import { buttonSpawnPosition } from "./canvas/canvasWindow";
import { useCanvas } from "./components/useCanvas";
import { CanvasView } from "./components/CanvasView";
import { TopBar } from "./components/TopBar";
import { ZoomControl } from "./components/ZoomControl";
import { reportSpawnFailure } from "./components/useViewportGestures";
import { announceCommand, onCommand } from "./terminal/commandEvents";
import { getRecentOutput } from "./terminal/outputStore";
import { invoke } from "./bridge";
import { useAgentTracking } from "./agents/useAgentTracking";
import { installDebugHandle } from "./debugHandle";

const trackingSources = { invoke, getRecentOutput, subscribeCommands: onCommand };

export default function App() {
  const canvas = useCanvas();
  // FIXME: the restore does not exist yet; it is to take `launchAgent` and `replaceKnownCodexIds` from here.
  useAgentTracking(canvas, trackingSources);

  useEffect(() => {
    installAddLog();
  }, []);

  // Its functions are stable; installing it once is enough.
  useEffect(() => installDebugHandle(canvas), []);

  const newTerminal = () => {
    const at = buttonSpawnPosition(canvas.getWindows().length);
    canvas.spawnTerminal(at.x, at.y).catch(reportSpawnFailure);
  };

  return (
    <div className={canvas.sidebarOpen ? "app" : "app sidebar-collapsed"}>
      <CanvasView canvas={canvas} onCommand={announceCommand} />
      <TopBar onNewTerminal={newTerminal} />
      <ZoomControl scale={canvas.transform.scale} updateTransform={canvas.updateTransform} />
      {!canvas.sidebarOpen && (
        <button className="sidebar-handle" title="Show sidebar" onClick={() => canvas.setSidebarOpen(true)}>
          <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
            <path d="M2 3h12v10H2zM6 3v10" fill="none" stroke="currentColor" strokeWidth="1.3" />
          </svg>
        </button>
      )}
    </div>
  );
}
