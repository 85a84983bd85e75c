import { describe, expect, it } from "vitest";
import { makeDiffWindow, makeTerminalWindow, type CanvasWindow } from "../canvas/canvasWindow";
import { LIVE_CANVAS_KEY, planReattach, readLiveCanvas, saveLiveCanvas, type LiveCanvas } from "./liveCanvas";

const terminal = (sessionId: string, x: number): CanvasWindow => makeTerminalWindow(sessionId, { x, y: 40 }, 20 + x, sessionId);
const file: CanvasWindow = { ...terminal("f", 5), id: "file-1", type: "file", title: "File", sessionId: undefined, path: "/p/a.txt" };

const live: LiveCanvas = {
  projectPath: "/p",
  transform: { x: 3, y: 4, scale: 0.5 },
  activeId: "s2",
  windows: [terminal("s1", 1), file, terminal("s2", 2)],
};

describe("coming back to running terminals", () => {
  it("keeps each window whose terminal came back, in place, and the project and view", () => {
    const plan = planReattach(live, [{ id: "s2" }, { id: "s1" }]);
    expect(plan.windows.map((win) => win.id)).toEqual(["s1", "file-1", "s2"]);
    expect(plan.windows[0]).toEqual(live.windows[0]);
    expect(plan).toMatchObject({ projectPath: "/p", transform: live.transform, activeId: "s2" });
  });

  it("leaves out terminals whose session ended, and gives a window to a session the canvas did not know", () => {
    const plan = planReattach(live, [{ id: "s1" }, { id: "s9" }]);
    expect(plan.windows.map((win) => win.sessionId ?? win.id)).toEqual(["s1", "file-1", "s9"]);
    expect(plan.windows[2].z).toBeGreaterThan(Math.max(...live.windows.map((win) => win.z)));
    expect(plan.activeId).toBe("s1");
  });

  it("keeps a diff window with the terminal it reviews, and drops it with one whose session ended", () => {
    const withDiffs: LiveCanvas = {
      ...live,
      windows: [...live.windows, makeDiffWindow("d1", live.windows[0], 40), makeDiffWindow("d2", live.windows[2], 41)],
    };
    const plan = planReattach(withDiffs, [{ id: "s1" }]);
    expect(plan.windows.map((win) => win.id)).toEqual(["s1", "file-1", "d1"]);
  });

  it("keeps a host's terminals waiting when their sessions did not come back, and gives a host's new session its host", () => {
    const onBuild = (sessionId: string, x: number): CanvasWindow => ({ ...terminal(sessionId, x), host: "build" });
    const withHosts: LiveCanvas = { ...live, windows: [onBuild("r1", 7), onBuild("r2", 8), terminal("s1", 1), terminal("s2", 2)] };
    const plan = planReattach(withHosts, [{ id: "s1" }, { id: "r2", host: "build" }, { id: "r9", host: "build" }]);
    expect(plan.windows.map((win) => [win.id, win.sessionId, win.host])).toEqual([
      ["r1", undefined, "build"],
      ["r2", "r2", "build"],
      ["s1", "s1", undefined],
      ["r9", "r9", "build"],
    ]);
  });

  it("without a kept canvas still shows every session", () => {
    const plan = planReattach(null, [{ id: "a" }, { id: "b" }]);
    expect(plan.windows.map((win) => win.sessionId)).toEqual(["a", "b"]);
    expect(plan.projectPath).toBe("");
  });

  it("reads back what it kept, and nothing from damaged storage", () => {
    const values = new Map<string, string>();
    const storage = { getItem: (key: string) => values.get(key) ?? null, setItem: (key: string, value: string) => void values.set(key, value) };
    saveLiveCanvas(storage, live);
    expect(readLiveCanvas(storage)).toEqual(live);
    values.set(LIVE_CANVAS_KEY, "{not json");
    expect(readLiveCanvas(storage)).toBeNull();
  });
});
