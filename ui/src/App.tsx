// The page's root: the canvas with its windows, the sidebar, the top bar, the
// zoom control, the sidebar handle and, at start, the project picker. Agent
// tracking and the voice controls plug into the `canvas` object that
// useCanvas gives.

import { useEffect, useRef } from "react";
import { installAddLog } from "./browser/log";
import { buttonSpawnPosition } from "./canvas/canvasWindow";
import { useCanvas, type Canvas } from "./hooks/useCanvas";
import { CanvasView } from "./CanvasView";
import { TopBar } from "./components/TopBar";
import { AgentHooksMenu } from "./components/AgentHooksMenu";
import VoiceControls from "./voice/VoiceControls";
import { ZoomControl } from "./components/ZoomControl";
import { reportSpawnFailure } from "./hooks/useViewportGestures";
import { announceTypedLine, onTypedLine } from "./terminal/typedLineEvents";
import { endSession } from "./browser/endSession";
import { getRecentOutput, getUnfinishedLine, onOutputAppended } from "./terminal/outputStore";
import { invoke, listen } from "./browser/socket";
import { addLog } from "./browser/log";
import { hostCtlRequests } from "./ctl/ctlHost";
import type { CtlCanvas } from "./ctl/ctlRequests";
import { useAgentTracking, type AgentTracking } from "./hooks/useAgentTracking";
import { liveEmulators } from "./hooks/useTerminal";
import { screenText } from "./browser/screenText";
import { typingActivity } from "./terminal/typingActivity";
import { installDebugHandle } from "./debugHandle";
import { useProjectPersistence } from "./hooks/useProjectPersistence";
import { useReattach } from "./hooks/useReattach";
import { useWorkingFolders } from "./hooks/useWorkingFolders";
import { ProjectPicker } from "./components/ProjectPicker";
import { Sidebar } from "./sidebar/Sidebar";
import { useAttentionWiring } from "./hooks/useAttentionWiring";
import { attention } from "./browser/liveAttention";

const persistenceOptions = {
  closeSession: (sessionId: string) => void endSession(sessionId),
};

// Enough rows for a status screen drawn over the scrollback's end.
const SCREEN_ROWS_READ = 200;

const trackingSources = {
  invoke,
  getRecentOutput,
  getScreenText: (sessionId: string) => {
    const term = liveEmulators.get(sessionId);
    return term ? screenText(term, SCREEN_ROWS_READ) : null;
  },
  onOutput: onOutputAppended,
  typingActivity,
  subscribeTypedLines: onTypedLine,
};

function ctlCanvas(canvas: Canvas, tracking: AgentTracking): CtlCanvas {
  return {
    getWindows: canvas.getWindows,
    getActiveId: canvas.getActiveId,
    spawnTerminal: canvas.spawnTerminal,
    focusTerminal: canvas.focusTerminal,
    renameTerminal: canvas.renameTerminal,
    closeTerminal: canvas.closeTerminal,
    getRecentOutput,
    writeSession: (id, data) => invoke("write_session", { id, data }),
    onOutput: onOutputAppended,
    log: addLog,
    spawnPosition: buttonSpawnPosition,
    projectPath: () => canvas.projectPath,
    getUnfinishedLine,
    getAttention: attention.getSnapshot,
    agentHooks: {
      bindExactly: tracking.bindExactly,
      agentSaid: (sessionId, state, message) => attention.agentSaid(sessionId, state, message),
    },
  };
}

export default function App() {
  const canvas = useCanvas();
  const tracking = useAgentTracking(canvas, trackingSources);
  const { isReattachedProject } = useReattach(canvas);
  useWorkingFolders(canvas);
  const { pickerVisible, savedProjects } = useProjectPersistence(canvas, {
    ...persistenceOptions,
    isReattachedProject,
    launchAgent: (win) => {
      if (win.sessionId) void tracking.launchAgent(win.sessionId, win.terminalKind, win.resumeSessionId);
    },
    onCodexSessionIds: tracking.replaceKnownCodexIds,
  });

  const attention = useAttentionWiring(canvas, tracking.foregroundAgent);

  useEffect(() => {
    installAddLog();
  }, []);

  // Its functions are stable; installing it once is enough.
  useEffect(() => installDebugHandle(canvas), []);

  // The command line (`tessaloom ctl`) drives this canvas.
  const latestCanvas = useRef(canvas);
  latestCanvas.current = canvas;
  useEffect(() => hostCtlRequests(() => ctlCanvas(latestCanvas.current, tracking), { invoke, listen, log: addLog }), []);

  const newTerminal = () => {
    const at = buttonSpawnPosition(canvas.getWindows().length);
    canvas.spawnTerminal(at.x, at.y).catch(reportSpawnFailure);
  };

  const sessions = canvas.windows
    .filter((win) => win.type === "terminal")
    .map((win) => ({
      id: win.id,
      name: win.name,
      active: win.id === canvas.activeId,
      attention: win.sessionId ? attention.states.get(win.sessionId) : undefined,
    }));

  return (
    <div className={canvas.sidebarOpen ? "app" : "app sidebar-collapsed"}>
      <CanvasView canvas={canvas} onTypedLine={announceTypedLine} />
      <Sidebar
        rootPath={canvas.projectPath}
        onRootChange={canvas.setProjectPath}
        onOpenPath={canvas.openFile}
        sessions={sessions}
        onSelectSession={canvas.focusTerminal}
        onRenameSession={canvas.renameTerminal}
        sidebarOpen={canvas.sidebarOpen}
        onToggleSidebar={() => canvas.setSidebarOpen(!canvas.sidebarOpen)}
      />
      <TopBar
        onNewTerminal={newTerminal}
        waitingCount={attention.waitingCount}
        onNextWaiting={attention.jumpToNextWaiting}
        left={<AgentHooksMenu invoke={invoke} />}
        right={
          <VoiceControls
            getWindows={canvas.getWindows}
            getActiveId={canvas.getActiveId}
            spawnTerminal={canvas.spawnTerminal}
            focusTerminal={canvas.focusTerminal}
            renameTerminal={canvas.renameTerminal}
            closeTerminal={canvas.closeTerminal}
            getRecentOutput={getRecentOutput}
            onOutput={onOutputAppended}
          />
        }
      />
      <ZoomControl scale={canvas.transform.scale} updateTransform={canvas.updateTransform} />
      {!canvas.sidebarOpen && (
        <button className="sidebar-handle" title="Show sidebar" onClick={() => canvas.setSidebarOpen(true)}>
          <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
            <path d="M2 3h12v10H2zM6 3v10" fill="none" stroke="currentColor" strokeWidth="1.3" />
          </svg>
        </button>
      )}
      {pickerVisible && <ProjectPicker projects={savedProjects} onOpen={canvas.setProjectPath} />}
    </div>
  );
}
