import { describe, expect, it } from "vitest";
import { makeTerminalWindow } from "./canvasWindow";
import { changedFolders } from "./workingFolders";

describe("terminal folders", () => {
  it("reports only windows whose folder changed, and keeps the last folder of a session that cannot answer", async () => {
    const windows = [
      { ...makeTerminalWindow("a", { x: 0, y: 0 }, 1, "a"), cwd: "/same" },
      makeTerminalWindow("b", { x: 0, y: 0 }, 2, "b"),
      { ...makeTerminalWindow("c", { x: 0, y: 0 }, 3, "c"), cwd: "/kept" },
    ];
    const folders: Record<string, string | null> = { a: "/same", b: "/tmp/x" };
    const read = async (id: string) => {
      if (!(id in folders)) throw "session not found";
      return folders[id];
    };
    expect(await changedFolders(windows, read)).toEqual([{ id: "b", cwd: "/tmp/x" }]);
  });
});
