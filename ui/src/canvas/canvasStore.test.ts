import { describe, expect, it, vi } from "vitest";
import { AttentionTracker } from "../attention/attentionTracker";
import type { CanvasWindow } from "./canvasWindow";
import { CanvasStore, type CanvasState } from "./canvasStore";

type Slice = keyof CanvasState;
const SLICES: Slice[] = ["windows", "transform", "activeId", "projectPath", "sidebarOpen", "canvasMode"];

function makeStore() {
  let sessions = 0;
  const calls: string[] = [];
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    calls.push(`${cmd} ${JSON.stringify(args)}`);
    return cmd === "list_dir" ? [{ name: "a", path: "/p/a", is_dir: false }] : null;
  });
  const store = new CanvasStore({
    openSession: async (folder, host) => {
      if (host === "down") throw "cannot reach down: ssh: connect to host down port 22: No route to host";
      calls.push(host ? `open ${folder} on ${host}` : `open ${folder}`);
      return `s${++sessions}`;
    },
    endSession: async (sessionId) => void calls.push(`end ${sessionId}`),
    invoke: invoke as never,
    invokeOn: (host) =>
      (async (cmd: string, args?: Record<string, unknown>) => {
        calls.push(`${host}: ${cmd} ${JSON.stringify(args)}`);
        return cmd === "read_file_text" ? `text of ${String(args?.path)} on ${host}` : null;
      }) as never,
    log: () => {},
    newId: () => `f${++sessions}`,
    sidebarWidth: 280,
    attention: new AttentionTracker({ now: () => 0, isLooking: () => false, shouldNotify: () => false, notify: () => {} }),
    changeSetting: async (key, value) => void calls.push(`setting ${key}=${JSON.stringify(value)}`),
    onOutput: () => () => {},
  });
  store.setViewBox(() => ({ left: 0, top: 0, width: 1000, height: 800 }));
  return { store, calls };
}

/** Two terminals and a file window, the second terminal active. */
async function withWindows() {
  const made = makeStore();
  await made.store.spawnTerminal(0, 0);
  await made.store.spawnTerminal(600, 0);
  made.store.openFile("/p/notes.md");
  made.store.focusTerminal("s2");
  made.calls.length = 0;
  return made;
}

/** Runs `operation` and answers which slices got a new value and how often listeners heard. */
async function slicesTouched(store: CanvasStore, operation: (store: CanvasStore) => unknown) {
  const before = store.getState();
  let heard = 0;
  const stop = store.subscribe(() => heard++);
  await operation(store);
  stop();
  const after = store.getState();
  return { touched: SLICES.filter((slice) => before[slice] !== after[slice]), heard };
}

describe("CanvasStore", () => {
  const cases: [string, (store: CanvasStore) => unknown, Slice[]][] = [
    ["a pan", (store) => store.updateTransform((t) => ({ ...t, x: t.x + 10 })), ["transform"]],
    ["a zoom", (store) => store.updateTransform((t) => ({ ...t, scale: 1.5 })), ["transform"]],
    ["a pan that changes nothing", (store) => store.updateTransform((t) => t), []],
    ["focusing another window", (store) => store.focusTerminal("s1"), ["windows", "activeId"]],
    ["focusing a window that is not there", (store) => store.focusTerminal("nope"), []],
    ["renaming", (store) => store.renameTerminal("s1", "build"), ["windows"]],
    ["moving a window", (store) => store.moveWindow("s1", 40, 50), ["windows"]],
    ["resizing a window", (store) => store.resizeWindow("s1", 700, 400), ["windows"]],
    ["closing an inactive window", (store) => store.closeTerminal("s1"), ["windows"]],
    ["closing the active window", (store) => store.closeTerminal("s2"), ["windows", "activeId"]],
    ["spawning a terminal", (store) => store.spawnTerminal(10, 10), ["windows", "activeId"]],
    ["opening a new file", (store) => store.openFile("/p/other.ts"), ["windows", "activeId"]],
    ["opening an open file at a line", (store) => store.openFile("/p/notes.md", 12), ["windows", "activeId"]],
    ["restarting a terminal", (store) => store.restartTerminal("s1"), ["windows"]],
    ["choosing the project", (store) => store.setProjectPath("/p"), ["projectPath"]],
    ["hiding the sidebar", (store) => store.setSidebarOpen(false), ["sidebarOpen"]],
    ["a restore", (store) => store.replaceWindows([], null), ["windows", "activeId"]],
    ["writing to a terminal", (store) => store.writeToTerminal("s1", "ls\r"), []],
    ["leaving the terminal for the canvas", (store) => store.enterCanvasMode(), ["canvasMode"]],
    ["selecting in canvas mode", (store) => store.selectWindow("s1"), ["windows", "activeId"]],
  ];

  it.each(cases)("%s changes only its slices and tells listeners once", async (_name, operation, expected) => {
    const { store } = await withWindows();
    const { touched, heard } = await slicesTouched(store, operation);
    expect(touched).toEqual(expected);
    expect(heard).toBe(expected.length === 0 ? 0 : 1);
  });

  it("keeps canvas mode while the keyboard selects and leaves it for typing", async () => {
    const { store } = await withWindows();
    store.closeTerminal("s2");
    // Nothing active: the topmost window becomes the selection.
    store.enterCanvasMode();
    const file = store.getWindows()[1];
    expect(store.getState()).toMatchObject({ canvasMode: true, activeId: file.id });
    store.selectWindow("s1");
    expect(store.getState()).toMatchObject({ canvasMode: true, activeId: "s1" });
    store.selectTopmost();
    expect(store.getActiveId()).toBe("s1");
    store.focusTerminal(file.id);
    expect(store.getState().canvasMode).toBe(false);
    store.enterCanvasMode();
    await store.spawnTerminal(0, 0);
    expect(store.getState().canvasMode).toBe(false);
    store.enterCanvasMode();
    store.leaveCanvasMode();
    expect(store.getState().canvasMode).toBe(false);
  });

  it("keeps the record of every window that an operation did not change", async () => {
    const { store } = await withWindows();
    const [first, , file] = store.getWindows();
    store.moveWindow("s2", 5, 5);
    store.renameTerminal("s2", "tests");
    const [firstAfter, second, fileAfter] = store.getWindows();
    expect(firstAfter).toBe(first);
    expect(fileAfter).toBe(file);
    expect(second).toMatchObject({ x: 5, y: 5, name: "tests" });
  });

  it("raises a focused window above the rest and stacks a restore above its highest window", async () => {
    const { store } = await withWindows();
    store.focusTerminal("s1");
    const z = (id: string) => store.getWindows().find((win) => win.id === id)!.z;
    expect(z("s1")).toBeGreaterThan(Math.max(z("s2"), z(store.getWindows()[2].id)));

    const restored = store.getWindows().map((win, i) => ({ ...win, z: 500 + i })) as CanvasWindow[];
    store.replaceWindows(restored, "s2");
    store.focusTerminal("s1");
    expect(z("s1")).toBe(503);
  });

  it("asks the core for what it does: sessions in the project folder, ends, writes, listings", async () => {
    const { store, calls } = await withWindows();
    store.setProjectPath("/p");
    await store.spawnTerminal(0, 0);
    await store.spawnTerminal(0, 0, "in src", "/p/src");
    await store.restartTerminal("s1");
    await store.closeTerminal("s2");
    store.openFile("/p/notes.md");
    await store.writeToTerminal("s3", "ls\r");
    expect(await store.listFolder("/p")).toEqual([{ name: "a", path: "/p/a", is_dir: false }]);
    expect(calls).toEqual([
      "open /p",
      "open /p/src",
      "open /p",
      "end s1",
      "end s2",
      'write_session {"id":"s3","data":"ls\\r"}',
      'list_dir {"path":"/p"}',
    ]);
    // The restarted window keeps its id, place and name with the new session.
    expect(store.getWindows().find((win) => win.id === "s1")).toMatchObject({ sessionId: "s6", name: "term-1", x: 0, y: 0 });
  });

  it("starts a host's terminals and reads its files on that host, never in this machine's project folder", async () => {
    const { store, calls } = makeStore();
    store.setProjectPath("/p");
    const remote = await store.spawnTerminal(0, 0, "remote", undefined, "build");
    await store.spawnTerminal(0, 0, "in srv", "/srv", "build");
    await store.restartTerminal(remote.id);
    store.openFile("/p/notes.md");
    store.openFile("/p/notes.md", undefined, "build");
    // The same path on the same host is the window already open.
    store.openFile("/p/notes.md", 3, "build");
    const files = store.getWindows().filter((win) => win.type === "file");
    expect(files.map((win) => [win.path, win.host, win.line])).toEqual([
      ["/p/notes.md", undefined, undefined],
      ["/p/notes.md", "build", 3],
    ]);
    expect(await store.loadFile(files[1])).toEqual({ status: "ready", text: "text of /p/notes.md on build" });
    await store.listFolder("/srv", "build");
    await store.homeFolder("build");
    expect(calls).toEqual([
      "open null on build",
      "open /srv on build",
      "open null on build",
      "end s1",
      'build: read_file_text {"path":"/p/notes.md","maxBytes":2000000}',
      'build: list_dir {"path":"/srv"}',
      "build: default_root undefined",
    ]);
    expect(store.getWindows().find((win) => win.id === remote.id)).toMatchObject({ host: "build", sessionId: "s3" });
  });

  it("opens a project on another host there: its terminals in its folder, its listing through its link, no worktrees", async () => {
    const { store, calls } = makeStore();
    store.setProjectPath("dev@build:2222:/srv/app");
    const first = await store.spawnTerminal(0, 0);
    // Another host asked for: its home, not this project's folder.
    await store.spawnTerminal(0, 0, undefined, undefined, "gpu");
    await store.restartTerminal(first.id);
    await store.listFolder("dev@build:2222:/srv/app");
    await expect(store.listWorktrees()).resolves.toEqual({ repo: "", worktrees: [] });
    await expect(store.spawnInWorktree({ name: "fix" })).rejects.toThrow("worktrees are made in a project on this machine");
    expect(calls).toEqual([
      "open /srv/app on dev@build:2222",
      "open null on gpu",
      "open /srv/app on dev@build:2222",
      "end s1",
      'dev@build:2222: list_dir {"path":"/srv/app"}',
    ]);
    expect(store.getWindows()[0]).toMatchObject({ host: "dev@build:2222" });
  });

  it("starts a waiting host terminal once its host answers, and leaves it waiting while it does not", async () => {
    const { store, calls } = makeStore();
    const waiting = (host: string) =>
      ({ id: `w-${host}`, type: "terminal", title: "Terminal", name: host, x: 0, y: 0, z: 11, width: 520, height: 320, host, cwd: "/srv" }) as CanvasWindow;
    store.replaceWindows([waiting("down"), waiting("build")], null);
    await expect(store.startWaitingTerminal("w-down")).rejects.toMatch(/^cannot reach down: /);
    await store.startWaitingTerminal("w-build");
    expect(store.getWindows().map((win) => win.sessionId)).toEqual([undefined, "s1"]);
    expect(calls).toEqual(["open /srv on build"]);
  });

  it("names and stacks overlapping spawns apart, and opens a file at the view's centre", async () => {
    const { store } = makeStore();
    const [a, b] = await Promise.all([store.spawnTerminal(0, 0), store.spawnTerminal(0, 0)]);
    expect(a.name).not.toBe(b.name);
    expect(a.z).not.toBe(b.z);
    store.updateTransform(() => ({ x: 0, y: 0, scale: 2 }));
    store.openFile("/p/readme.md");
    const file = store.getWindows().at(-1)!;
    expect(store.viewCentre()).toEqual({ x: 250, y: 200 });
    // Each further window is set off a little from the centre.
    expect(file).toMatchObject({ x: 250 + 2 * 18, y: 200 + 2 * 18 });
    expect(store.getActiveId()).toBe(file.id);
  });
});
