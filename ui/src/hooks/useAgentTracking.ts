// Agent tracking for the life of the canvas: the typed-line detector listens to
// every typed line, and the binding poll and output sniffer run on
// their timers from mount to unmount. The restore uses what it returns.

import { useEffect, useRef, useState } from "react";
import type { AgentFields, AgentKind, TrackedWindow } from "../agents/agentKind";
import { AgentTracker, startAgentTimers } from "../agents/agentTracker";
import type { Invoke } from "../bridge/protocol";
import { createLaunchAgent, type LaunchAgent } from "../agents/launchAgent";
import { submitLine, type LinePort } from "../terminal/submitLine";
import type { TypingActivity } from "../terminal/typingActivity";
import { projectPlace } from "../hosts/projectPlace";

export type TrackedCanvas = {
  getWindows: () => readonly TrackedWindow[];
  updateWindow: (id: string, fields: AgentFields) => void;
  /** The project folder; locators are asked for the one current at each call. */
  projectPath: string;
};

export type TrackingSources = {
  invoke: Invoke;
  /** Another machine's core, for terminals there. */
  invokeOn: (host: string) => Invoke;
  getRecentOutput: (sessionId: string, n: number) => { text: string };
  /** The rows a session's emulator shows, scrollback included; null while none shows it. */
  getScreenText: (sessionId: string) => string | null;
  onOutput: LinePort["onOutput"];
  typingActivity: (sessionId: string) => TypingActivity | undefined;
  /** Subscribes to the lines typed in terminal windows; answers the unsubscribe. */
  subscribeTypedLines: (listener: (windowId: string, line: string) => void) => () => void;
};

export type AgentTracking = {
  launchAgent: LaunchAgent;
  /** The foreground program of a window's terminal is this agent. */
  foregroundAgent: (windowId: string, kind: AgentKind) => void;
  replaceKnownCodexIds: (ids: Iterable<string>) => void;
  /** The agent's own hook named its session in this window. */
  bindExactly: (windowId: string, kind: AgentKind, sessionId: string) => void;
};

export function useAgentTracking(canvas: TrackedCanvas, sources: TrackingSources): AgentTracking {
  // The tracker lives as long as the page's canvas and reads the latest
  // canvas through this ref, so its timers never see a stale window list.
  const latest = useRef(canvas);
  latest.current = canvas;
  const [tracking] = useState(() => {
    const port: LinePort = {
      writeSession: (id, data) => sources.invoke("write_session", { id, data }),
      onOutput: sources.onOutput,
    };
    const tracker = new AgentTracker({
      invoke: sources.invoke,
      getRecentOutput: sources.getRecentOutput,
      getScreenText: sources.getScreenText,
      submitLine: (sessionId, text) => submitLine(port, sessionId, text),
      typingActivity: sources.typingActivity,
      getWindows: () => latest.current.getWindows(),
      updateWindow: (id, fields) => latest.current.updateWindow(id, fields),
      getProjectPath: () => latest.current.projectPath,
      invokeOn: sources.invokeOn,
      projectFolderOn: (host) => {
        const place = projectPlace(latest.current.projectPath);
        return place.host === host ? place.path : undefined;
      },
      now: () => Date.now(),
    });
    const api: AgentTracking = {
      launchAgent: createLaunchAgent(port),
      replaceKnownCodexIds: (ids) => tracker.replaceKnownCodexIds(ids),
      foregroundAgent: (windowId, kind) => tracker.handleForegroundAgent(windowId, kind),
      bindExactly: (windowId, kind, sessionId) => tracker.bindExactly(windowId, kind, sessionId),
    };
    return { tracker, api };
  });
  const { tracker, api } = tracking;
  const { subscribeTypedLines } = sources;

  useEffect(() => {
    const stopTimers = startAgentTimers(tracker);
    const unsubscribe = subscribeTypedLines((windowId, line) => tracker.handleTypedLine(windowId, line));
    return () => {
      unsubscribe();
      stopTimers();
    };
  }, [tracker, subscribeTypedLines]);

  return api;
}
