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
  function recorder(fail = false) {
    const calls: [string, Record<string, unknown>][] = [];
    const invoke = async <T,>(cmd: string, args?: Record<string, unknown>) => {
      calls.push([cmd, args ?? {}]);
      if (fail) throw "no session with id s1";
      return null as T;
    };
    return { calls, launch: createLaunchAgent(invoke) };
  }

  it("writes the resume line and a carriage return into the session", async () => {
    const { calls, launch } = recorder();
    await launch("s1", "gemini", ID);
    await launch("s2", "claude");
    expect(calls).toEqual([
      ["write_session", { id: "s1", data: "gemini --resume " + ID + "\r" }],
      ["write_session", { id: "s2", data: "claude\r" }],
    ]);
  });

  it("does nothing without a kind", async () => {
    const { calls, launch } = recorder();
    await launch("s1", undefined, ID);
    await launch("s1", "", ID);
    expect(calls).toEqual([]);
  });

  it("swallows a failed write", async () => {
    const { calls, launch } = recorder(true);
    await expect(launch("s1", "codex", ID)).resolves.toBeUndefined();
    expect(calls).toHaveLength(1);
  });
});
