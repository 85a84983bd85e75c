// The page's root: the canvas store, and the canvas with its windows, the
// sidebar, the top bar, the zoom control, the sidebar handle and, at start,
// the project picker. Agent tracking, persistence, `ctl` and the voice
// controls drive the canvas through the store's operations.

import { useCallback, useEffect, useState } from "react";
import { installAddLog } from "./browser/log";
import { buttonSpawnPosition } from "./canvas/canvasWindow";
import { CanvasStore } from "./canvas/canvasStore";
import { SIDEBAR_WIDTH } from "./canvas/sidebarWidth";
import { CanvasView } from "./CanvasView";
import { TopBar } from "./components/TopBar";
import { SettingsDialog } from "./components/SettingsDialog";
import { WorktreeDialog } from "./components/WorktreeDialog";
import { changeSetting, startLiveSettings } from "./browser/liveSettings";
import { AgentHooksMenu } from "./components/AgentHooksMenu";
import VoiceControls from "./voice/VoiceControls";
import { ZoomControl } from "./components/ZoomControl";
import { reportSpawnFailure } from "./hooks/useViewportGestures";
import { onTypedLine } from "./terminal/typedLineEvents";
import { endSession } from "./browser/endSession";
import { openSession } from "./browser/openSession";
import { getRecentOutput, getUnfinishedLine, onOutputAppended } from "./terminal/outputStore";
import { invoke, linkFor, listen } from "./browser/socket";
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
import { useHostsInUse } from "./hooks/useHostsInUse";
import { ProjectPicker } from "./components/ProjectPicker";
import { HostProblemDialog } from "./components/HostProblemDialog";
import { ShortcutOverlay } from "./components/ShortcutOverlay";
import { useCanvasKeys } from "./hooks/useCanvasKeys";
import { Sidebar } from "./sidebar/Sidebar";
import { useAttentionWiring } from "./hooks/useAttentionWiring";
import { attention } from "./browser/liveAttention";
import { CanvasStoreContext, useStoreState } from "./hooks/useCanvasStore";

/** The page's one canvas. */
const canvas = new CanvasStore({
  openSession,
  endSession,
  invoke,
  invokeOn: (host) => linkFor(host).invoke,
  log: addLog,
  newId: () => crypto.randomUUID(),
  sidebarWidth: SIDEBAR_WIDTH,
  attention,
  changeSetting,
  onOutput: onOutputAppended,
});

const persistenceOptions = {
  closeSession: (sessionId: string) => void endSession(sessionId),
};

// Enough rows for a status screen drawn over the scrollback's end.
const SCREEN_ROWS_READ = 200;

const trackingSources = {
  invoke,
  invokeOn: (host: string) => linkFor(host).invoke,
  getRecentOutput,
  getScreenText: (sessionId: string) => {
    const term = liveEmulators.get(sessionId);
    return term ? screenText(term, SCREEN_ROWS_READ) : null;
  },
  onOutput: onOutputAppended,
  typingActivity,
  subscribeTypedLines: onTypedLine,
};

function ctlCanvas(tracking: AgentTracking): CtlCanvas {
  return {
    getWindows: canvas.getWindows,
    getActiveId: canvas.getActiveId,
    spawnTerminal: canvas.spawnTerminal,
    spawnInWorktree: canvas.spawnInWorktree,
    focusTerminal: canvas.focusTerminal,
    renameTerminal: canvas.renameTerminal,
    closeTerminal: canvas.closeTerminal,
    getRecentOutput,
    writeSession: canvas.writeToTerminal,
    onOutput: onOutputAppended,
    log: addLog,
    spawnPosition: buttonSpawnPosition,
    projectPath: canvas.getProjectPath,
    getUnfinishedLine,
    getAttention: attention.getSnapshot,
    agentHooks: {
      bindExactly: tracking.bindExactly,
      agentSaid: (sessionId, state, message) => attention.agentSaid(sessionId, state, message),
    },
  };
}

const trackedCanvas = {
  getWindows: canvas.getWindows,
  updateWindow: canvas.updateWindow,
  get projectPath() {
    return canvas.getProjectPath();
  },
};

// The root re-renders only when the sidebar opens or closes, the picker
// comes or goes, the shortcut list shows or the settings or worktree window opens: everything
// else subscribes to its own slice of the store.
export default function App() {
  const tracking = useAgentTracking(trackedCanvas, trackingSources);
  const { isReattachedProject } = useReattach(canvas);
  useWorkingFolders(canvas);
  useHostsInUse(canvas);
  const { pickerVisible, savedProjects } = useProjectPersistence(canvas, {
    ...persistenceOptions,
    isReattachedProject,
    launchAgent: (win) => {
      if (win.sessionId) void tracking.launchAgent(win.sessionId, win.terminalKind, win.resumeSessionId);
    },
    onCodexSessionIds: tracking.replaceKnownCodexIds,
  });

  const { jumpToNextWaiting } = useAttentionWiring(canvas, tracking.foregroundAgent);
  const sidebarOpen = useStoreState(canvas, (state) => state.sidebarOpen);
  const { helpOpen, closeHelp } = useCanvasKeys(canvas);

  useEffect(() => {
    installAddLog();
  }, []);

  useEffect(() => installDebugHandle(canvas), []);

  useEffect(() => startLiveSettings(addLog), []);

  // Ctrl+, opens the settings from anywhere, a focused terminal included:
  // the key is caught before the emulator can send it to the shell.
  const [settingsOpen, setSettingsOpen] = useState(false);
  useEffect(() => {
    const openOnShortcut = (event: KeyboardEvent) => {
      if (event.key !== "," || !event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
      event.preventDefault();
      event.stopPropagation();
      setSettingsOpen(true);
    };
    window.addEventListener("keydown", openOnShortcut, true);
    return () => window.removeEventListener("keydown", openOnShortcut, true);
  }, []);

  // The command line (`tessaloom ctl`) drives this canvas.
  useEffect(() => hostCtlRequests(() => ctlCanvas(tracking), { invoke, listen, log: addLog }), []);

  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const [worktreeDialogOpen, setWorktreeDialogOpen] = useState(false);
  const closeWorktreeDialog = useCallback(() => setWorktreeDialogOpen(false), []);

  const newTerminal = (host: string) => {
    const at = buttonSpawnPosition(canvas.getWindows().length);
    const spawn = () => void canvas.spawnTerminal(at.x, at.y, undefined, undefined, host).catch((error) => reportSpawnFailure(error, host, spawn));
    spawn();
  };

  return (
    <CanvasStoreContext.Provider value={canvas}>
      <div className={sidebarOpen ? "app" : "app sidebar-collapsed"}>
        <CanvasView />
        <Sidebar />
        <TopBar
          onNewTerminal={newTerminal}
          onNewWorktree={() => setWorktreeDialogOpen(true)}
          onNextWaiting={jumpToNextWaiting}
          onOpenSettings={() => setSettingsOpen(true)}
          left={<AgentHooksMenu />}
          right={
            <VoiceControls
              getWindows={canvas.getWindows}
              getActiveId={canvas.getActiveId}
              spawnTerminal={canvas.spawnTerminal}
              spawnInWorktree={canvas.spawnInWorktree}
              focusTerminal={canvas.focusTerminal}
              renameTerminal={canvas.renameTerminal}
              closeTerminal={canvas.closeTerminal}
              getRecentOutput={getRecentOutput}
              onOutput={onOutputAppended}
            />
          }
        />
        <ZoomControl />
        {!sidebarOpen && (
          <button className="sidebar-handle" title="Show sidebar" aria-label="Show sidebar" onClick={() => canvas.setSidebarOpen(true)}>
            <svg viewBox="0 0 16 16" width="16" height="16" aria-hidden="true">
              <path d="M2 3h12v10H2zM6 3v10" fill="none" stroke="currentColor" strokeWidth="1.3" />
            </svg>
          </button>
        )}
        {pickerVisible && <ProjectPicker projects={savedProjects} />}
        {helpOpen && <ShortcutOverlay onClose={closeHelp} />}
        {settingsOpen && <SettingsDialog onClose={closeSettings} />}
        {worktreeDialogOpen && <WorktreeDialog onClose={closeWorktreeDialog} />}
        <HostProblemDialog />
      </div>
    </CanvasStoreContext.Provider>
  );
}
