import { describe, expect, it } from "vitest";
import {
  buttonSpawnPosition,
  defaultTerminalName,
  findFileWindow,
  makeFileWindow,
  makeTerminalWindow,
  updateWindowIn,
} from "./canvasWindow";

describe("spawned terminals", () => {
  it.each([
    { windows: 0, name: "term-1", at: { x: 120, y: 120 } },
    { windows: 1, name: "term-2", at: { x: 144, y: 144 } },
    { windows: 4, name: "term-5", at: { x: 216, y: 216 } },
  ])("with $windows windows on the canvas the button gives $name at $at.x", ({ windows, name, at }) => {
    expect(defaultTerminalName(windows)).toBe(name);
    expect(buttonSpawnPosition(windows)).toEqual(at);
  });

  it("take the session id as window id and the default size", () => {
    expect(makeTerminalWindow("s-1", { x: 5, y: -7 }, 11, "term-1")).toEqual({
      id: "s-1",
      x: 5,
      y: -7,
      z: 11,
      title: "Terminal",
      name: "term-1",
      sessionId: "s-1",
      width: 520,
      height: 320,
      type: "terminal",
    });
  });
});

describe("file windows", () => {
  it("open at the view centre pushed 18 units per window, named by the path's last component", () => {
    const win = makeFileWindow("f-1", "/p/docs/guide.md", { x: 400, y: 300 }, 3, 14);
    expect(win).toEqual({
      id: "f-1",
      x: 454,
      y: 354,
      z: 14,
      title: "File",
      name: "guide.md",
      width: 520,
      height: 360,
      type: "file",
      path: "/p/docs/guide.md",
      fileKind: "text",
      fileMime: "text/plain",
    });
    expect("fileMime" in makeFileWindow("f-2", "/p/archive.tar.gz", { x: 0, y: 0 }, 0, 1)).toBe(false);
  });

  it("are found by exact path only, and never as a terminal", () => {
    const windows = [
      makeTerminalWindow("t", { x: 0, y: 0 }, 11, "/p/a.md"),
      makeFileWindow("f", "/p/a.md", { x: 0, y: 0 }, 1, 12),
    ];
    expect(findFileWindow(windows, "/p/a.md")?.id).toBe("f");
    expect(findFileWindow(windows, "/p/A.md")).toBeUndefined();
  });
});

describe("updateWindowIn", () => {
  it("merges fields into one window and never changes its id", () => {
    const windows = [makeTerminalWindow("a", { x: 0, y: 0 }, 11, "a"), makeTerminalWindow("b", { x: 0, y: 0 }, 12, "b")];
    const next = updateWindowIn(windows, "b", { x: 9, id: "zz", resumeSessionId: "r" });
    expect(next[1]).toMatchObject({ id: "b", x: 9, resumeSessionId: "r" });
    expect(next[0]).toBe(windows[0]);
  });
});
