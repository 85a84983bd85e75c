// The page's root: the canvas with its windows, the sidebar, the top bar, the
// zoom control, the sidebar handle and, at start, the project picker. Agent
// tracking and the voice controls plug into the `canvas` object that
// useCanvas gives.

import { useEffect, useRef } from "react";
import { installAddLog } from "./bridge/log";
import { buttonSpawnPosition } from "./canvas/canvasWindow";
import { useCanvas, type Canvas } from "./components/useCanvas";
import { CanvasView } from "./components/CanvasView";
import { TopBar } from "./components/TopBar";
import VoiceControls from "./voice/VoiceControls";
import { ZoomControl } from "./components/ZoomControl";
import { reportSpawnFailure } from "./components/useViewportGestures";
import { announceTypedLine, onTypedLine } from "./terminal/typedLineEvents";
import { endSession } from "./terminal/endSession";
import { getRecentOutput, getUnfinishedLine, onOutputAppended } from "./terminal/outputStore";
import { invoke, listen } from "./bridge";
import { addLog } from "./bridge/log";
import { hostCtlRequests } from "./ctl/ctlHost";
import type { CtlCanvas } from "./ctl/ctlRequests";
import { useAgentTracking } from "./agents/useAgentTracking";
import { liveEmulators } from "./components/useTerminal";
import { screenText } from "./terminal/screenText";
import { typingActivity } from "./terminal/typingActivity";
import { installDebugHandle } from "./debugHandle";
import { useProjectPersistence } from "./projects/useProjectPersistence";
import { useReattach } from "./components/useReattach";
import { useWorkingFolders } from "./components/useWorkingFolders";
import { ProjectPicker } from "./projects/ProjectPicker";
import { Sidebar } from "./sidebar/Sidebar";
import { useAttentionWiring } from "./attention/useAttentionWiring";
import { attention } from "./attention/liveAttention";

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

function ctlCanvas(canvas: Canvas): CtlCanvas {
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
  useEffect(() => hostCtlRequests(() => ctlCanvas(latestCanvas.current), { invoke, listen, log: addLog }), []);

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
