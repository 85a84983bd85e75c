import { describe, expect, it } from "vitest";
import { agentLaunchLine } from "./agentLaunchLine";
import { createLaunchAgent } from "./launchAgent";

const ID = "5e1c7a90-2b3d-4c5e-8f60-718293a4b5c6";

describe("agentLaunchLine", () => {
  it.each([
    ["claude", undefined, "claude"],
    ["claude", ID, "claude --resume " + ID],
    ["gemini", undefined, "gemini"],
    ["gemini", ID, "gemini --resume " + ID],
    ["codex", undefined, "codex"],
    ["codex", ID, "codex resume " + ID],
    ["codex", "", "codex"],
    ["aider", undefined, "codex"],
    ["aider", ID, "codex resume " + ID],
  ])("%s with resume id %j runs %j", (kind, resumeId, line) => {
    expect(agentLaunchLine(kind, resumeId)).toBe(line);
  });
});

describe("launchAgent", () => {
  // A shell that echoes what is typed, or a session that is gone.
  function recorder(fail = false) {
    const writes: [string, string][] = [];
    const listeners = new Set<(sessionId: string, data: string) => void>();
    const launch = createLaunchAgent({
      writeSession: async (id, data) => {
        if (fail) throw "no session with id s1";
        writes.push([id, data]);
        for (const listener of listeners) listener(id, data);
      },
      onOutput: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    });
    return { writes, launch };
  }

  it("types the resume line into the session, then Enter on its own", async () => {
    const { writes, launch } = recorder();
    await launch("s1", "gemini", ID);
    await launch("s2", "claude");
    expect(writes).toEqual([
      ["s1", "gemini --resume " + ID],
      ["s1", "\r"],
      ["s2", "claude"],
      ["s2", "\r"],
    ]);
  });

  it("does nothing without a kind", async () => {
    const { writes, launch } = recorder();
    await launch("s1", undefined, ID);
    await launch("s1", "", ID);
    expect(writes).toEqual([]);
  });

  it("swallows a failed write", async () => {
    const { writes, launch } = recorder(true);
    await expect(launch("s1", "codex", ID)).resolves.toBeUndefined();
    expect(writes).toEqual([]);
  });
});
